#pragma once
// Giving one Interface Builder label or button the style of one character run of a design text:
// its text, alignment, colour and font, and word wrapping with unlimited lines when the text does
// not fit on one line of the view. Only queues commands on the active edit transaction.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graphics/Font.h"
#include "graphics/Geometry.h"
#include "model/BubbleState.h"
#include "model/MireloTextModel.h"

namespace mirelo {

class AXIBViewProxy;
class ORVIBView;

// Queues, for `view`, on the active transaction: the run's text, the paragraph's alignment, the
// run's colour, then (when the text takes two lines or more in `containerSize`, or cannot be
// measured) word wrapping and unlimited lines, then the font. Only the font command reports to
// `callback`; Missing goes to it directly when there is no run, no font name (and none given) or
// no size (a size that is no finite number, not above 0 or beyond kMaxPanelValue counts as none).
// The colour is clamped to a XIB's ranges, and not applied when no view can hold it
// (applicableColor). A run whose range does not lie inside
// its text counts as no run. `postScriptName`, when given, is the font's name as it is. Without
// an active transaction the program stops ("Accessibility view proxy is modified without
// transaction being active").
void applyTextStyle(const std::shared_ptr<AXIBViewProxy>& view, const TextStyleModelPtr& textStyle,
                    const ParagraphStyleModelPtr& paragraphStyle,
                    const std::optional<std::string>& postScriptName,
                    std::function<void(BubbleState)> callback, plat::Size containerSize);
// The same for a view handle, which must be an AXIBViewProxy ("Wrong type of view" otherwise).
void applyTextStyle(const std::shared_ptr<ORVIBView>& view, const TextStyleModelPtr& textStyle,
                    const ParagraphStyleModelPtr& paragraphStyle,
                    const std::optional<std::string>& postScriptName,
                    std::function<void(BubbleState)> callback, plat::Size containerSize);

// The font name a run's font name and style name give: the style taken out of the name (case
// ignored) and put at its end, and the names of the system font made "SF-" names ("System Font",
// "Bold" gives "SF-Bold"; "SFProText-Semibold", "Semibold" "SF-Semibold").
std::string textStyleFontName(const std::string& fontName, const std::optional<std::string>& fontStyleName);

// The font the run's text is measured in: for an "SF" name the application's
// "SF-UI-Text-<Weight>" resource (.otf, else .ttf), the weight being the style name, else the
// name's last "-" part, when it is one of the weight words (else "Regular"); for any other name
// the installed font of that name. Nothing when there is none, or for a size that is not a
// positive finite number of at most kMaxMeasuredFontSize points.
std::optional<plat::Font> textStyleMeasuringFont(const std::string& fontName,
                                                 const std::optional<std::string>& fontStyleName,
                                                 double size);
inline constexpr double kMaxMeasuredFontSize = 4096;

// "SF-UI-Text-Medium": the resource name of the weight.
std::string systemFontResourceName(const std::string& fontName,
                                   const std::optional<std::string>& fontStyleName);

}  // namespace mirelo
