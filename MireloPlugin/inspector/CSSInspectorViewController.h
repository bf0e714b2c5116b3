#pragma once
// The "CSS" section of a web design's layer: the layer's CSS made from the property templates with
// the user's CSS options, without indentation, coloured; copied, offered in the snippet window,
// and made again when the options popover hands back new options (which are then stored).
#include <memory>
#include <optional>
#include <string>

#include "common/PluginDefaultsLocalStorage.h"
#include "inspector/InspectorButtons.h"
#include "inspector/ORVInspectorViewController.h"
#include "model/FontInspectorDelegate.h"
#include "model/Layer.h"
#include "snippets/SnippetProviders.h"
#include "ui/Controls.h"

namespace mirelo {

class CSSConfigViewController;
class CSSInspectorViewController;

// The panel's view: laid out at a new width, it has the panel lay its code out again at that width.
class CSSInspectorView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "CSSInspectorView"; }
    std::weak_ptr<CSSInspectorViewController> panel;
    void layout() override;
};

class CSSInspectorViewController : public ORVInspectorViewController, public SnippetProviderProtocol {
public:
    static constexpr const char* kIdentifier = "CSSInspector";
    // The scene "CSSInspector" of the "ORVInspector" storyboard, with the font provider (held
    // weakly) and the plugin set and the view loaded; the caller then calls setLayer.
    static std::shared_ptr<CSSInspectorViewController> make(
        const std::shared_ptr<InspectorPlugin>& plugin,
        const std::shared_ptr<FontInspectorDelegate>& fontProvider);
    // Registers the scene (make does it once).
    static void registerInStoryboard();
    std::string className() const override { return "CSSInspectorViewController"; }

    std::weak_ptr<FontInspectorDelegate> fontProvider;
    std::shared_ptr<plat::TextView> sourceTextView;
    std::weak_ptr<ORVInspectorButton> snippetButton;
    std::weak_ptr<plat::Button> copyButton;
    std::weak_ptr<plat::Button> setupButton;
    // The last generated code, before colouring; nothing when the templates gave none.
    std::optional<std::string> code;
    LayerPtr layer;
    LayerPtr rootLayer;
    // Where the CSS options and the colour notation are kept: every plugin window's store.
    std::shared_ptr<LocalStorage> localStorage;

    // Stores both and generates with the stored options.
    void setLayer(const LayerPtr& layer, const LayerPtr& rootLayer);
    // Generates, cleans, colours and shows the code; nothing without a layer.
    void regenerateCSS(const CSSConfig& config, MireloColorMode colorMode, double multiplier);
    void copyAction(const plat::ObjectPtr& sender);
    void snippetAction(const plat::ObjectPtr& sender);
    void actionSetup(const plat::ObjectPtr& sender);
    // The coloured code; empty without code.
    plat::AttributedString snippet(SnippetLanguage language) override;

    void loadView() override;

    // The code's area at the panel's narrowest width and the panel's height without it.
    // The code's area grows with the code up to kCodeMaximumHeight; longer code is cut there.
    static constexpr double kCodeWidth = 236, kCodeMinimumHeight = 124, kCodeMaximumHeight = 1200, kChromeHeight = 52;
    // Makes the panel as tall as its code laid out at the width the code is shown with: no line
    // is cut, and a wider pane leaves no blank space below the code.
    void fitCodeHeight();

private:
    double rootMultiplier() const;
    std::shared_ptr<plat::LayoutConstraint> heightConstraint_;
};

// The generated text with the white space after every line break removed: no indentation and no
// blank lines.
std::string cssWithoutIndentation(const std::string& text);

}  // namespace mirelo
