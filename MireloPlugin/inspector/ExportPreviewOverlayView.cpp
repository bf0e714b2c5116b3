/*
 * Draws a chequered backdrop and four dashed guide lines around content centred in the view.
 * updateMargins computes the line positions from the bounds and the content's size and requests a
 * redraw; draw then paints the backdrop first and the lines over it. The positions are not
 * recomputed when the bounds change, so updateMargins has to be called again after a resize.
 */
#include "inspector/ExportPreviewOverlayView.h"

#include <cmath>

namespace mirelo {

namespace {
// One more than the 20 that divides the width, to cover what the division drops: a width of 250
// gives squares of 12, and 20 of them reach 240, 21 reach 252.
constexpr int kExportCheckerCells = 21;
}

void ExportPreviewOverlayView::updateMargins(plat::Size content) {
    const double W = bounds().width(), H = bounds().height();
    // For a width of 200 and content 100 wide, the lines fall at 49.5 and 150.5. Content larger
    // than the view puts them outside the bounds.
    lm = (W - content.width) / 2 - 0.5;
    rm = W - (W - content.width) / 2 + 0.5;
    tm = (H - content.height) / 2 - 0.5;
    bm = H - (H - content.height) / 2 + 0.5;
    setNeedsDisplay(true);
}

void ExportPreviewOverlayView::drawBackground(plat::GraphicsContext& ctx) {
    const plat::Rect b = bounds();
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(b);
    const double width = b.width();
    // A width that is no finite positive number draws no squares rather than a cast out of range.
    const long side = std::isfinite(width) && width > 0 && width < 1e9 ? long(width) / 20 : 0;
    ctx.setFillColor(plat::Color::lightGray());
    if (side > 0) {
        for (int i = 0; i < kExportCheckerCells; ++i)
            for (int j = 0; j < kExportCheckerCells; ++j)
                if ((i + j) % 2 == 1) ctx.fillRect(plat::Rect(double(i * side), double(j * side), double(side), double(side)));
    }
    ctx.setStrokeColor(plat::Color::lightGray());
    ctx.setLineWidth(2.0);
    ctx.strokeRect(b);
}

void ExportPreviewOverlayView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    drawBackground(ctx);
    const plat::Rect b = bounds();
    // A white dashed line under a thinner black one: visible on light and dark drawings alike.
    for (const auto& [lineWidth, color] : {std::pair{2.0, plat::Color::genericRGB(1, 1, 1, 1)},
                                           std::pair{1.0, plat::Color::genericRGB(0, 0, 0, 1)}}) {
        for (int line = 0; line < 4; ++line) {
            ctx.saveGState();
            ctx.setLineWidth(lineWidth);
            ctx.setLineDash(0, {4, 4});
            ctx.setStrokeColor(color);
            ctx.beginPath();
            if (line < 2) {
                const double x = line == 0 ? lm : rm;
                ctx.moveTo({x, b.minY()});
                ctx.lineTo({x, b.maxY()});
            } else {
                const double y = line == 2 ? tm : bm;
                ctx.moveTo({b.minX(), y});
                ctx.lineTo({b.maxX(), y});
            }
            ctx.strokePath();
            ctx.restoreGState();
        }
    }
}

}  // namespace mirelo
