#pragma once
// Small drawings of the canvas: the layout grid over the design, the numbered spot markers and the
// frame of a background preset swatch (the checkerboard behind transparent pictures is
// common/ChessView.h). Each saves the graphics state first and restores it before it returns.
#include <cstdint>
#include <optional>

#include "common/ChessView.h"
#include "graphics/Color.h"
#include "graphics/GraphicsContext.h"
#include "model/DesignFile.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace mirelo {

class LayoutRenderService {
public:
    // Columns of the grid; only the height of `rect` (the image view's frame) is used.
    static void drawColumns(plat::GraphicsContext& ctx, const MireloLayoutGrid& grid, double scale, const plat::Rect& rect);
    // Rows, and the horizontal lines when the grid asks for them.
    static void drawRows(plat::GraphicsContext& ctx, const MireloLayoutGrid& grid, double scale, const plat::Rect& rect);

    static const plat::Color& gridFillColor();
    static const plat::Color& gridLineColor();
};

class AnnotationRenderService {
public:
    // A 24-point circle with the number (or "?") at the point mapped by scale and offset.
    static void drawAnnotation(const plat::Color& fill, std::optional<std::int64_t> number, plat::GraphicsContext& ctx,
                               plat::Point point, double scale, plat::Point offset);
};

// The frame of a background preset swatch; the swatch colour is the button's own setup.
class BackgroundColorButton : public plat::Button {
public:
    using plat::Button::Button;
    std::string className() const override { return "BackgroundColorButton"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

}  // namespace mirelo
