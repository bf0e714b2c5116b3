/*
 * Helpers shared by the value panels: number and unit texts, colour conversion and swatches,
 * labels, copy buttons, and the flashing of a snippet area. Most are independent functions that
 * keep no state. The flashing is the exception: a reporter hops to the main queue, shows the
 * result bubble, scrolls the area into view and starts a timed blink, with the panel's blinking
 * flag keeping two blinks from overlapping. Delayed work holds panels weakly, so a closed panel
 * simply drops it.
 */
#include "inspector/ValuePanelSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdio>

#include "dispatch/Dispatch.h"
#include "inspector/InspectorFonts.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/SnippetWindows.h"
#include "model/CodeGeneration.h"

namespace mirelo {

std::string panelNumberText(double value) {
    if (auto text = DecimalFormatter::forCurrentThread()->stringFromNumber(value)) return *text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// Expects the topmost layer, whose type names the platform. The comparison is exact, and a missing
// or other type gives no unit, so numbers then appear bare.
std::string designUnitText(const LayerPtr& rootLayer) {
    if (!rootLayer || !rootLayer->type) return "";
    const std::string& type = *rootLayer->type;
    if (type == "ios") return "pt";
    if (type == "android") return "dp";
    if (type == "web") return "px";
    return "";
}

std::string designTextUnitText(const LayerPtr& rootLayer) {
    // Only Android separates text sizes from other lengths, "sp" against "dp". A layer without a
    // type compares unequal to "android" and falls through to the empty unit.
    return rootLayer && rootLayer->type == "android" ? "sp" : designUnitText(rootLayer);
}

// Reads the number a text begins with and ignores the rest: " +12.5pt" gives 12.5. Text without a
// leading number gives 0, and so does a number out of float's range.
float leadingFloat(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    // std::from_chars accepts neither leading white space nor a plus sign, so both are stepped
    // over by hand; a minus sign it reads itself.
    if (start < text.size() && text[start] == '+') ++start;
    float value = 0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (result.ec != std::errc()) return 0;
    return value;
}

const plat::Color& copyButtonBrandColor() {
    static const plat::Color brand = plat::Color::calibratedRGB(0.259, 0.62, 0.757, 1);
    return brand;
}

void styleCopyButton(plat::Button& button) {
    plat::TextAttributes attributes = plat::TextAttributes::withFont(plat::Font::systemFont(11));
    attributes.foregroundColor = copyButtonBrandColor();
    button.setAttributedTitle(plat::AttributedString("Copy", attributes));
}

void trackCopyArea(const std::shared_ptr<ORVInspectorHoverView>& area, const std::shared_ptr<plat::Button>& button) {
    if (!area) return;
    // The rectangle is taken from the frame once, at this call, so the area should have its final
    // frame before it is tracked.
    area->addTrackingArea(std::make_shared<plat::TrackingArea>(
        area->frame(),
        plat::TrackingOptions::MouseEnteredAndExited | plat::TrackingOptions::MouseMoved |
            plat::TrackingOptions::ActiveAlways,
        area));
    area->button = button;
}

plat::Color deviceColorOf(const RGBAColorModel& color) {
    // The colour channels run from 0 to 255 and are scaled to 0 to 1, so 255 becomes 1. Alpha is
    // already a fraction and is passed on unscaled.
    return plat::Color::deviceRGB(color.red / 255, color.green / 255, color.blue / 255, color.alpha);
}

void addColorSwatch(plat::View& swatch, const plat::Color& color, double cornerRadius) {
    // Must come first, since the layer is dereferenced on the next line.
    swatch.setWantsLayer(true);
    auto& layer = *swatch.layer();
    layer.borderWidth = 1;
    layer.borderColor = plat::Color::darkGray();
    layer.cornerRadius = cornerRadius;
    auto fill = std::make_shared<plat::Layer>();
    fill->frame = swatch.bounds();
    fill->backgroundColor = color;
    // Each call appends another fill above the earlier ones, so call this once for each swatch.
    layer.sublayers.push_back(fill);
    swatch.setNeedsDisplay(true);
}

std::string colorCopyText(const RGBAColorModel& color, std::optional<MireloColorMode> mode) {
    // An empty mode compares unequal to hex, so it gets the same text as the modes other than hex.
    if (mode == MireloColorMode::hex) return color.getColorHexString();
    return color.getNiceColorString();
}

std::shared_ptr<plat::TextField> panelLabel(const std::string& text, plat::Rect frame) {
    auto label = plat::TextField::label(text, frame);
    label->setFont(inspectorMediumFont());
    return label;
}

// Returns a reference to the stored function, so a caller can replace what is shown as well as
// call it.
std::function<void(const std::shared_ptr<XcodeProjectPlugin>&)>& layerExtensionsSnippet() {
    static std::function<void(const std::shared_ptr<XcodeProjectPlugin>&)> show = showLayerExtensionsSnippet;
    return show;
}

void addPanelLabel(plat::View& parent, const std::string& text, plat::Rect frame, std::weak_ptr<plat::TextField>& outlet) {
    auto label = panelLabel(text, frame);
    parent.addSubview(label);
    // The outlet is weak: the label lives on because the parent holds it as a subview.
    outlet = label;
}

void FlashingSnippetArea::scrollVisible(plat::View& view, plat::ScrollView& scroll) {
    auto clip = scroll.contentView();
    auto superview = view.superviewPtr();
    if (!clip || !superview) return;
    // A view's frame is in its superview's coordinates, so the conversion starts from the
    // superview and not from the view itself.
    clip->scrollRectToVisible(clip->convertRect(view.frame(), superview.get()));
}

std::function<void(BubbleState)> FlashingSnippetArea::flashingReporter(const std::shared_ptr<FlashingSnippetArea>& self,
                                                                      const std::weak_ptr<plat::View>& button,
                                                                      bool showResult) {
    // Returns a function that does nothing instead of an empty one, so callers can invoke the
    // result without testing it.
    if (!showResult) return [](BubbleState) {};
    std::weak_ptr<FlashingSnippetArea> weak = self;
    return [weak, button](BubbleState state) {
        // The bubble and the views belong to the main thread, whichever thread reports. Every
        // report shows its bubble, but a report during a blink neither scrolls nor starts a second
        // one.
        plat::DispatchQueue::main()->async([weak, button, state] {
            auto panel = weak.lock();
            if (!panel) return;
            showResultBubble(button.lock(), state);
            if (panel->blinking) return;
            panel->scrollIntoView();
            startFlash(panel);
        });
    };
}

void FlashingSnippetArea::startFlash(const std::shared_ptr<FlashingSnippetArea>& self) {
    if (!self || self->blinking) return;
    self->blinking = true;
    if (auto area = self->snippetInfoBackgroundView.lock()) area->setHidden(false);
    std::weak_ptr<FlashingSnippetArea> weak = self;
    // The area is shown at once, then odd steps hide it and even steps show it: hidden at 0.2 s,
    // shown at 0.4, hidden at 0.6, shown at 0.8, hidden at 1.0. The count must stay odd for the
    // area to end hidden, and the last step clears the flag so that a new blink can start.
    for (int step = 1; step <= 5; ++step) {
        plat::DispatchQueue::main()->after(0.2 * step, [weak, step] {
            auto panel = weak.lock();
            if (!panel) return;
            if (auto area = panel->snippetInfoBackgroundView.lock()) area->setHidden(step % 2 == 1);
            if (step == 5) panel->blinking = false;
        });
    }
}

}  // namespace mirelo
