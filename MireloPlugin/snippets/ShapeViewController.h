#pragma once
// The modal "Snippet" window of a vector layer's drawing code: its SVG shape and style in Swift 2,
// Swift 3 or Objective-C, as drawing code or as a playground, highlighted, to copy.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quillary/CodeGeneratorService.h"
#include "Vectrine/SVGService.h"
#include "model/CodeGeneration.h"
#include "model/Layer.h"
#include "snippets/CodeWindowController.h"
#include "snippets/SnippetLanguage.h"
#include "ui/Controls.h"

namespace mirelo {

// The name the layer's path is drawn under: its variable name as an identifier of the code
// (identifierName), neither a keyword nor a name the drawing code declares itself ("context"
// gives "_context"), "path" when it has none.
std::string shapeCodeName(const Layer& layer);

class ShapeViewController : public CodeWindowController {
public:
    static constexpr const char* kClassName = "ShapeViewController";
    static constexpr const char* kNibName = "ShapeViewController";
    static constexpr const char* kTitle = "Snippet";
    // The baseline is the design's density; 1 when none is given.
    static std::shared_ptr<ShapeViewController> make(LayerPtr layer, std::string bundleId,
                                                     std::optional<double> swiftVersion,
                                                     std::optional<double> baseline);
    ShapeViewController(LayerPtr layer, std::string bundleId, std::optional<double> swiftVersion,
                        std::optional<double> baseline);
    std::string className() const override { return kClassName; }

    std::shared_ptr<plat::TextView> sourceTextView;
    // Segment 0: drawing code; any other: playground code.
    std::weak_ptr<plat::SegmentedControl> modeSegmentedControl;
    std::weak_ptr<plat::PopUpButton> langPopUpButton;
    const std::optional<double> swiftVersion;
    // The application's code notation, set by the creator.
    std::optional<CodeNotation> language;
    const std::unique_ptr<Vectrine::SVGService> svgService;
    const std::unique_ptr<Quillary::CodeGeneratorService> codeGeneratorService;
    const double baseline;
    const std::string bundleId;
    const LayerPtr layer;
    std::shared_ptr<Quillary::CodeGeneratorSource> source;
    std::shared_ptr<Quillary::CodeGeneratorContextOptions> contextOptions;
    // The shape's file or path is beyond the window's caps.
    bool tooLarge = false;

    // The entries of the language pop-up, which shows them (item i is the language of raw value i).
    const std::optional<std::vector<std::string>>& langs() const { return langs_; }
    void setLangs(std::optional<std::vector<std::string>> langs);

    // Reads the layer's SVG shape and makes its style; left as it was when the shape cannot be read.
    virtual void loadSource();
    // Loads the view and the source, and shows the drawing code in the language the project and
    // the notation suggest.
    virtual void prepare();
    // The highlighted code, or the error text in red without a source.
    virtual plat::AttributedString snippet(SnippetLanguage language, bool playMode);
    virtual void showWindow();
    virtual void close();
    virtual void changeMode(const std::shared_ptr<plat::SegmentedControl>& sender);
    virtual void selectLanguage(const std::shared_ptr<plat::PopUpButton>& sender);

    void actionClose(const plat::ObjectPtr& sender);
    void actionCopy(const plat::ObjectPtr& sender);
    void actionChangeMode(const plat::ObjectPtr& sender);
    void actionSelectLanguage(const plat::ObjectPtr& sender);

    // The nine comment lines shown when the layer's drawing code cannot be made.
    static std::string errorText();
    // Drawing code is made and coloured on the main thread: a shape whose code would pass this
    // many bytes (its path's elements each writing the name and eight bytes at least, counted
    // before the code is made) shows tooLargeText instead, with one log line.
    static constexpr std::size_t kMaxShapeCodeBytes = 512 * 1024;
    // An SVG file larger than this is not read for the window (its reading alone would hold the
    // main thread for a second and more): it shows tooLargeText too.
    static constexpr std::uintmax_t kMaxShapeFileBytes = 2 * 1024 * 1024;
    static std::string tooLargeText();

private:
    // Drawing code: Obj-C for that notation, else Swift 3 from Swift 3.0 on, else Swift 2.
    long drawingEntry() const;
    void show(plat::AttributedString code);
    std::optional<std::vector<std::string>> langs_;
};

}  // namespace mirelo
