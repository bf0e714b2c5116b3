#include "realtime/spots/SpotViews.h"

#include "graphics/GraphicsContext.h"
#include "graphics/Path.h"
#include "runtime/Runtime.h"
#include "utilities/ColorUtils.h"

namespace mirelo {

namespace {
constexpr const char* kSpotViewBackground = "#f6f6f6";
}  // namespace

SpotBubbleView::SpotBubbleView(const plat::Rect& frame) : plat::View(frame) {
    bubbleStrokeWidth = 10.0;
    bubbleWidth = 6.0;
    color = plat::Color::red();
    enabled = true;
}

void SpotBubbleView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    const double w = bounds().width(), h = bounds().height();
    // Not flipped: y grows upwards, so both sit at the top edge.
    const auto rectFromBottom = [&](double x, double y, double width, double height) {
        return isFlipped() ? plat::Rect(x, h - y - height, width, height) : plat::Rect(x, y, width, height);
    };
    ctx.saveGState();
    ctx.setFillColor(NSColor::fromHexString(kSpotViewBackground));
    ctx.fill(plat::Path::roundedRect(rectFromBottom(w - 11, h - 10, 10, 10), 5, 5));
    ctx.setFillColor(color);
    ctx.fill(plat::Path::roundedRect(rectFromBottom(w - 9, h - 8, 6, 6), 3, 3));
    ctx.restoreGState();
}

void ORVMessageSendView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    if (const auto& layer = this->layer()) {
        const auto background = NSColor::fromHexString(kSpotViewBackground);
        layer->backgroundColor = background;
        // The layer was painted before this drawing: show at once what it shows from now on.
        ctx.setFillColor(background);
        ctx.fillRect(bounds());
    }
    plat::View::draw(ctx, dirty);
}

void registerSpotViews() {
    static const bool registered = [] {
        plat::runtime::registerClass("SpotBubbleView", "NSView", [] { return plat::ObjectPtr(std::make_shared<SpotBubbleView>()); });
        plat::runtime::registerClass("ORVMessageSendView", "NSView",
                                     [] { return plat::ObjectPtr(std::make_shared<ORVMessageSendView>()); });
        return true;
    }();
    (void)registered;
}

namespace {
const bool gSpotViewsRegistered = [] {
    registerSpotViews();
    return true;
}();
}  // namespace

}  // namespace mirelo
