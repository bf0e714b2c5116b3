/*
 * Paints a checkerboard across the view's bounds and then lets the base view draw, so whatever the
 * base draws lands on top of the squares.
 */
#include "common/ChessView.h"

namespace mirelo {

void ChessView::drawChessboard(plat::GraphicsContext& ctx, const plat::Rect& bounds) {
    static const plat::Color square = plat::Color::deviceRGB(0.9, 0.9, 0.9, 1);
    ctx.saveGState();
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(bounds);
    ctx.restoreGState();
    // The side comes from the width alone: a width of 240 gives squares of 20, and 13 rows reach a
    // height of 260.
    const double s = bounds.width() / 12;
    ctx.saveGState();
    ctx.setFillColor(square);
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j)
            if ((i + j) % 2 == 1) ctx.fillRect(plat::Rect(s * i, s * j, s, s));
    ctx.restoreGState();
}

void ChessView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    drawChessboard(ctx, bounds());
    plat::View::draw(ctx, dirty);
}

}  // namespace mirelo
