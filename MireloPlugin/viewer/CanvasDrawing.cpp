/*
 * Draws overlays of the canvas into a given graphics context: grid columns and rows, round number
 * markers and a swatch frame. The grid functions first check that the optional values they need
 * are present, then move the origin past the ruler and fill rectangles at a steady step, in design
 * units times the scale. Loops end at the frame's edge or at a step that does not advance. The
 * state saved at the start is restored at the end, so callers keep their own colours and origin.
 */
#include "viewer/CanvasDrawing.h"

#include <cmath>
#include <string>

#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "graphics/Path.h"

namespace mirelo {

// Built once on first use and shared; the reference stays valid for the rest of the program.
const plat::Color& LayoutRenderService::gridFillColor() {
    static const plat::Color color = plat::Color::genericRGB(0.098, 0.643, 0.727, 0.3);
    return color;
}

const plat::Color& LayoutRenderService::gridLineColor() {
    static const plat::Color color = plat::Color::genericRGB(0.098, 0.643, 0.727, 1.0);
    return color;
}

void LayoutRenderService::drawColumns(plat::GraphicsContext& ctx, const MireloLayoutGrid& grid, double scale,
                                      const plat::Rect& rect) {
    // One missing value leaves the columns undefined, so nothing is drawn, and the dereferences
    // below rely on this test.
    if (!grid.numberOfColumns || !grid.horizontalOffset || !grid.guttersOutside || !grid.gutterWidth ||
        !grid.columnWidth)
        return;
    const auto& ruler = grid.rulerData;
    // With gutters outside, half a gutter precedes the first column. Offset 10, gutter 20 and
    // scale 2 give (10 + 10) * 2 = 40.
    const double x0 = (*grid.horizontalOffset + (*grid.guttersOutside ? *grid.gutterWidth / 2 : 0)) * scale;
    // From one left edge to the next: gutter 20 and column 60 at scale 2 give 160, so columns
    // start at 40, 200, 360.
    const double step = (*grid.gutterWidth + *grid.columnWidth) * scale;
    const double height = rect.height() - ruler.vertical * scale;
    const double width = *grid.columnWidth * scale;
    // Past the frame's width no column can be seen: the count from the file cannot make the
    // redraw loop on.
    const double frameWidth = rect.width() - ruler.horizontal * scale;
    if (!std::isfinite(x0) || !std::isfinite(step) || !std::isfinite(height) || !std::isfinite(width)) return;
    ctx.saveGState();
    ctx.translate(ruler.horizontal * scale, ruler.vertical * scale);
    ctx.setFillColor(gridFillColor());
    for (std::int64_t i = 0; i < *grid.numberOfColumns; ++i) {
        const double x = x0 + double(i) * step;
        // With a frame width of 300 the column at 360 ends the loop. The first column is exempt
        // and is drawn wherever it lies.
        if (i > 0 && x > frameWidth) break;
        ctx.saveGState();
        ctx.translate(x, 0);
        ctx.beginPath();
        ctx.addRect(plat::Rect(0, 0, width, height));
        ctx.fillPath(plat::FillRule::Winding);
        ctx.restoreGState();
        // A step of zero or less would never pass the right edge, so the loop stops after one
        // column.
        if (step <= 0) break;
    }
    ctx.restoreGState();
}

namespace {

// Fills with the colour set by the caller, and undoes its own shift so that each `y` counts from
// the same origin.
void fillGridBand(plat::GraphicsContext& ctx, double y, double width, double height) {
    ctx.saveGState();
    ctx.translate(0, y);
    ctx.beginPath();
    ctx.addRect(plat::Rect(0, 0, width, height));
    ctx.fillPath(plat::FillRule::Winding);
    ctx.restoreGState();
}

// Whether a step read from the file moves the drawing on at all.
bool advances(double step) { return std::isfinite(step) && step > 0; }

}  // namespace

void LayoutRenderService::drawRows(plat::GraphicsContext& ctx, const MireloLayoutGrid& grid, double scale,
                                   const plat::Rect& rect) {
    if (!grid.gutterHeight || !grid.totalWidth || !grid.horizontalOffset || !grid.rowHeightMultiplication ||
        !grid.drawHorizontalLines)
        return;
    const auto& ruler = grid.rulerData;
    ctx.saveGState();
    ctx.translate(ruler.horizontal * scale, ruler.vertical * scale);
    ctx.saveGState();
    ctx.translate(*grid.horizontalOffset * scale, 0);
    const double width = *grid.totalWidth * scale;
    const double limit = rect.height() - ruler.vertical * scale;
    if (limit >= 0) {
        const double rowHeight = *grid.gutterHeight * *grid.rowHeightMultiplication * scale;
        // Gutter height 10 and factor 3 at scale 1 give rows 30 high and 40 apart, at 0, 40, 80.
        const double step = (*grid.gutterHeight + *grid.gutterHeight * *grid.rowHeightMultiplication) * scale;
        ctx.setFillColor(gridFillColor());
        // A step that does not advance draws the first row only.
        fillGridBand(ctx, 0, width, rowHeight);
        if (advances(step))
            for (double y = step; y <= limit; y += step) fillGridBand(ctx, y, width, rowHeight);
    }
    // Lines follow the gutter height, not the row step: every 10 points in the same example,
    // beginning at 10, each half a design unit thick.
    if (*grid.drawHorizontalLines) {
        const double lineStep = *grid.gutterHeight * scale;
        if (advances(lineStep) && lineStep <= rect.height()) {
            ctx.setFillColor(gridLineColor());
            for (double y = lineStep; y <= rect.height(); y += lineStep) fillGridBand(ctx, y, width, scale * 0.5);
        }
    }
    ctx.restoreGState();
    ctx.restoreGState();
}

void AnnotationRenderService::drawAnnotation(const plat::Color& fill, std::optional<std::int64_t> number,
                                             plat::GraphicsContext& ctx, plat::Point point, double scale,
                                             plat::Point offset) {
    static const plat::Color outline = plat::Color::genericRGB(1, 1, 1, 1);
    static const plat::Color shadow = plat::Color::genericRGB(0, 0, 0, 0.25);
    plat::TextAttributes attributes;
    attributes.font = plat::Font::boldSystemFont(10);
    attributes.foregroundColor = plat::Color::white();
    plat::AttributedString text(number ? std::to_string(*number) : std::string("?"), attributes);
    // Measured before drawing, because the number is centred by its own size.
    const plat::Size size = text.size();

    ctx.saveGState();
    ctx.setShadow({0, 0}, 2, shadow);
    ctx.setLineWidth(2);
    // Clears a dash pattern the caller may have left, which would break up the ring.
    ctx.setLineDash(0, {});
    ctx.setStrokeColor(outline);
    ctx.setFillColor(fill);
    // Only the position scales: point 50, scale 2 and offset 10 give 110, and the circle spans 98
    // to 122 at any zoom.
    const double cx = point.x * scale + offset.x;
    const double cy = point.y * scale + offset.y;
    // Circle and number cast one shadow together, as one fill-and-stroke drawing does.
    ctx.beginTransparencyLayer();
    const plat::Rect circle(cx - 12, cy - 12, 24, 24);
    ctx.fillEllipse(circle);
    ctx.strokeEllipse(circle);
    text.drawAtPoint(ctx, {cx - size.width / 2, cy - size.height / 2});
    ctx.endTransparencyLayer();
    ctx.restoreGState();
}

void BackgroundColorButton::draw(plat::GraphicsContext& ctx, const plat::Rect&) {
    // Half of the 4-point stroke falls outside the path, so an inset of 4 keeps it within the
    // bounds.
    const plat::Rect r = bounds().insetBy(4, 4);
    auto frame = plat::Path::roundedRect(r, 1, 1);
    ctx.saveGState();
    // Grey goes first and wide, then white at half the width on the same path, which leaves one
    // point of grey on either side. The other way round the white would be covered.
    ctx.setLineWidth(4);
    ctx.setStrokeColor(plat::Color::lightGray());
    ctx.stroke(frame);
    ctx.setLineWidth(2);
    ctx.setStrokeColor(plat::Color::white());
    ctx.stroke(frame);
    ctx.restoreGState();
}

}  // namespace mirelo
