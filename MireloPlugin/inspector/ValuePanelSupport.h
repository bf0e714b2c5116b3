#pragma once
// What the value panels (view, dimensions, fills, colours, gradients, corners, constraints,
// borders, shadows) share: their number and unit texts, the colour swatch, the copy button and its
// hover area, the copied colour text, labels built in code, and the flash of a panel's snippet
// area after an apply result.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graphics/Color.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "inspector/InspectorButtons.h"
#include "model/ApplicableValues.h"
#include "model/BubbleState.h"
#include "model/Layer.h"
#include "model/RGBAColorModel.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace mirelo {

// The design's number text: the current locale's decimal style with at most one fraction digit,
// "%.1f" when the formatter gives nothing.
std::string panelNumberText(double value);
// The unit the design's root layer measures in: "pt" for "ios", "dp" for "android", "px" for
// "web", none for any other type or none.
std::string designUnitText(const LayerPtr& rootLayer);
// The unit of the design's text sizes and spacings: "sp" for "android", else designUnitText.
std::string designTextUnitText(const LayerPtr& rootLayer);
// The number read at the start of a label's text, as the platform's float reading does: leading
// blanks skipped, 0 when the text does not start with a number.
float leadingFloat(const std::string& text);

// The colour of the copy buttons' titles.
const plat::Color& copyButtonBrandColor();
// "Copy" in the system font of 11 points and the brand colour.
void styleCopyButton(plat::Button& button);
// The hover area tracks the mouse over its own frame and shows the button only while it is inside.
void trackCopyArea(const std::shared_ptr<ORVInspectorHoverView>& area, const std::shared_ptr<plat::Button>& button);

// A device RGB colour of the model's components (red, green and blue / 255, its alpha).
plat::Color deviceColorOf(const RGBAColorModel& color);
// Frames the swatch (border 1 pt dark grey, corners `cornerRadius`) and lays a new layer of the
// colour over its layer's bounds.
void addColorSwatch(plat::View& swatch, const plat::Color& color, double cornerRadius = 7);
// What a colour's copy puts on the pasteboard: the upper-case hex with alpha in hex mode; in rgba
// mode (or none) the code of the stored code notation: Swift only when it is Swift.
std::string colorCopyText(const RGBAColorModel& color, std::optional<MireloColorMode> mode);

// A label of the panels' layouts: not editable, no border, the medium interface font.
std::shared_ptr<plat::TextField> panelLabel(const std::string& text, plat::Rect frame);
// Such a label added to `parent` and connected to its outlet.
void addPanelLabel(plat::View& parent, const std::string& text, plat::Rect frame, std::weak_ptr<plat::TextField>& outlet);

// Shows the "CALayer+Extensions" helper-file snippet of the border and shadow panels for the
// plugin's project, modally (showLayerExtensionsSnippet unless replaced).
std::function<void(const std::shared_ptr<XcodeProjectPlugin>& plugin)>& layerExtensionsSnippet();

// The snippet information area of the border and shadow panels, flashed after an apply result:
// shown, then hidden, shown, hidden, shown and hidden again at 0.2 s steps on the main queue, while
// `blinking` keeps a second result from starting another flash.
class FlashingSnippetArea {
public:
    virtual ~FlashingSnippetArea() = default;
    bool blinking = false;
    std::weak_ptr<plat::View> snippetInfoBackgroundView;

protected:
    // Brings the panel into view in the column around it, before a flash.
    virtual void scrollIntoView() = 0;
    // A command callback: with `showResult`, on the main queue and while the panel exists, the
    // state beside `button`, then a flash unless one runs; without it, nothing.
    static std::function<void(BubbleState)> flashingReporter(const std::shared_ptr<FlashingSnippetArea>& self,
                                                             const std::weak_ptr<plat::View>& button, bool showResult);
    // Scrolls `view` visible inside `scroll` (its frame from its superview into the clip view).
    static void scrollVisible(plat::View& view, plat::ScrollView& scroll);

private:
    // `self` is the panel, held weakly by every step.
    static void startFlash(const std::shared_ptr<FlashingSnippetArea>& self);
};

}  // namespace mirelo
