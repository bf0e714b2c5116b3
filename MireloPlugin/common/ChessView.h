#pragma once
// The light checkerboard behind transparent pictures: the asset views (the pictures of the asset
// import window's catalog rows) lie on it.
#include <string>

#include "graphics/GraphicsContext.h"
#include "ui/View.h"

namespace mirelo {

// 13 × 13 squares a twelfth of the view's width, laid from its origin: white, and light grey where
// column and row add up to an odd number.
class ChessView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ChessView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    static void drawChessboard(plat::GraphicsContext& ctx, const plat::Rect& bounds);
};

}  // namespace mirelo
