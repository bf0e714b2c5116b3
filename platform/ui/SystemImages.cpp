/*
 * Draws simple images with fill and stroke calls inside static initialisers, so that each is built
 * on its first request and returned again by later calls.
 */
#include "ui/SystemImages.h"

#include "graphics/GraphicsContext.h"

namespace plat {

Image cautionImage() {
    static const Image image = [] {
        Image made = Image::blank(Size{32, 32});
        made.lockFocus();
        // Without a current context the image stays blank but is still returned, and unlockFocus
        // still pairs with lockFocus.
        if (auto* ctx = GraphicsContext::current()) {
            ctx->setFillColor(Color::rgb(1.0, 0.8, 0.0));
            // Leaves a margin of 2 on every side: 2 + 28 = 30 of 32.
            ctx->fillRect(Rect(2, 2, 28, 28));
            ctx->setFillColor(Color::black());
            ctx->fillRect(Rect(14, 10, 4, 14));
        }
        made.unlockFocus();
        return made;
    }();
    return image;
}

Image goRightImage() {
    static const Image image = [] {
        Image made = Image::blank(Size{8, 12}, 2);
        made.lockFocus();
        if (auto* ctx = GraphicsContext::current()) {
            Path chevron;
            chevron.moveTo({2, 1.5});
            chevron.lineTo({6, 6});
            chevron.lineTo({2, 10.5});
            ctx->setStrokeColor(Color::calibratedWhite(0.45));
            ctx->setLineWidth(1.5);
            ctx->stroke(chevron);
        }
        made.unlockFocus();
        return made;
    }();
    return image;
}

}  // namespace plat
