/*
 * Draws the ruler over the canvas and returns what it measured. Two lines and a circle mark the
 * crossing, two tags give its coordinates from the root layer's top-left corner, and distance
 * marks lead to the first chosen layer. Drawing happens in canvas coordinates, while the returned
 * point and margins are divided by the scale into design pixels. The multiplier affects only what
 * is shown, so a receiver of the result has to apply it itself.
 */
#include "viewer/RulerService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/AttributedString.h"
#include "graphics/GraphicsContext.h"
#include "viewer/MeasurmentService.h"
#include "viewer/OverlayText.h"

namespace mirelo {

namespace {

double rulerPixel(double v) { return std::round(v); }

const plat::Color& rulerTagFill() {
    static const plat::Color fill = plat::Color::white().withAlpha(0.44);
    return fill;
}

const plat::TextAttributes& rulerTagAttributes() {
    static const plat::TextAttributes a = plat::TextAttributes::withFont(plat::Font::boldSystemFont(10), plat::Color::black());
    return a;
}

// "12.0pt": one decimal and "pt" whatever the platform, unlike the distance tags.
std::string rulerCoordinateText(double value) {
    char buffer[64];
    // The size bounds the write: a longer number is cut to fit and still terminated.
    std::snprintf(buffer, sizeof buffer, "%.1fpt", value);
    return buffer;
}

// The X tag above and right of the crossing, the Y tag below and right of it.
void drawCoordinateTags(plat::GraphicsContext& ctx, double px, double py, plat::Point point, double multiplier,
                        double frameHeight) {
    // The point is in design pixels, so 25 with a multiplier of 2 reads "12.5pt".
    const std::string xText = rulerCoordinateText(point.x / multiplier);
    const std::string yText = rulerCoordinateText(point.y / multiplier);
    const auto& attributes = rulerTagAttributes();
    plat::Size xSize = overlayTextSize(plat::AttributedString(xText, attributes), "ruler tag");
    plat::Size ySize = overlayTextSize(plat::AttributedString(yText, attributes), "ruler tag");
    const double h = xSize.height;
    // Both boxes take the width of the wider text plus 4 on each side. Widths of 30 and 38 give a
    // half of 19 and a box of 45.
    const double half = std::max(xSize.width / 2, ySize.width / 2);
    const double boxWidth = rulerPixel(2 * (half + 4)) - 1, boxHeight = rulerPixel(h) - 1;

    ctx.setFillColor(rulerTagFill());
    ctx.setStrokeColor(rulerTagFill());
    ctx.beginPath();
    ctx.addPath(plat::Path::roundedRect({rulerPixel(px) + 0.5, rulerPixel(py - 15 - h) + 0.5, boxWidth, boxHeight}, 2, 2));
    ctx.addPath(plat::Path::roundedRect({rulerPixel(px + 19) + 0.5, rulerPixel(py) + 0.5, boxWidth, boxHeight}, 2, 2));
    ctx.fillPath();

    // Text is laid out in an upward space; any height flips it, the one of the frame is at hand.
    const double t = frameHeight;
    ctx.saveGState();
    ctx.translate(0, t);
    ctx.scaleBy(1, -1);
    // The flip turns a y of t - (py - 17) into py - 17 on the canvas, whatever t is.
    MeasurmentService::drawText(ctx, xText, attributes, {px + 4, t - (py - 17)}, false);
    MeasurmentService::drawText(ctx, yText, attributes, {px + 23, t - (py + h - 2)}, true);
    ctx.restoreGState();
}

}  // namespace

const plat::Color& RulerService::rulerColor() {
    static const plat::Color color = plat::Color::deviceRGB(0x00 / 255.0, 0xa3 / 255.0, 0xbb / 255.0, 1.0);
    return color;
}

std::optional<RulerResult> RulerService::drawRuler(plat::GraphicsContext& ctx, const std::optional<plat::Rect>& frame,
                                                   const std::vector<LayerPtr>& chosen, bool rulerShown,
                                                   const LayerPtr& root, double scale, double dx, double dy,
                                                   double rulerX, double rulerY) {
    // No result means the ruler is hidden or has no origin. A result without margins means only
    // the crossing could be measured.
    if (!rulerShown || !frame) return std::nullopt;
    // The ruler's position is relative to the drawing's offset, so the offset is added to get
    // canvas coordinates.
    const double px = dx + rulerX, py = dy + rulerY;
    const double width = frame->width(), height = frame->height();

    ctx.saveGState();
    // An empty pattern makes the lines solid even if earlier drawing left a dash set.
    ctx.setLineDash(0, {});
    ctx.setFillColor(rulerColor());
    ctx.setStrokeColor(rulerColor());
    // Two strokes: crossing lines in one path would make the stroke resolve their overlap.
    if (double length = height - 1; length > 0) {
        // Clamped so that a crossing at or beyond the left edge keeps its line at 0.5, inside the
        // canvas.
        double x = rulerPixel(std::max(px - 1, 0.0)) + 0.5;
        MeasurmentService::strokeLine(ctx, {x, 0}, {x, rulerPixel(length) - 1});
    }
    if (double length = width - 1; length > 0) {
        double y = rulerPixel(std::max(py - 1, 0.0)) + 0.5;
        MeasurmentService::strokeLine(ctx, {0, y}, {rulerPixel(length) - 1, y});
    }
    ctx.setLineWidth(1);
    // The box starts 16 before the crossing and is 30 wide, so its centre falls on the lines. For
    // a px of 100 it runs from 84.5 to 114.5, around the line at 99.5.
    ctx.strokeEllipse({rulerPixel(px - 16) + 0.5, rulerPixel(py - 16) + 0.5, 30, 30});

    // Without the root's top-left corner there is nothing to measure the crossing from.
    auto rootBounds = root ? root->projectedBounds(scale, dx, dy) : nullptr;
    // The lines and circle are already drawn and stay. The saved state must be restored on this
    // way out too.
    if (!rootBounds || !rootBounds->left || !rootBounds->top || !(scale > 0)) {
        ctx.restoreGState();
        return std::nullopt;
    }
    RulerResult result;
    // With px at 150, the root's left at 50 and a scale of 2, the crossing is at x 50 in the
    // design.
    result.point = {(px - *rootBounds->left) / scale, (py - *rootBounds->top) / scale};
    const double multiplier = root->multiplier();
    drawCoordinateTags(ctx, px, py, result.point, multiplier, height);

    // Further chosen layers are not measured.
    if (!chosen.empty() && chosen.front()) {
        if (auto bounds = chosen.front()->projectedDisplayBounds(scale, dx, dy)) {
            RulerMeasurment measurement{canvasRect(*bounds), {px, py}};
            RectMargins m = measurement.margins();
            const Layer* unit = root.get();
            drawDistance(RectEdge::MinX, m.minX, measurement.rect, scale, multiplier, ctx, unit);
            drawDistance(RectEdge::MaxX, m.maxX, measurement.rect, scale, multiplier, ctx, unit);
            drawDistance(RectEdge::MinY, m.minY, measurement.rect, scale, multiplier, ctx, unit);
            drawDistance(RectEdge::MaxY, m.maxY, measurement.rect, scale, multiplier, ctx, unit);
            // Only the scale is taken out here: a minX of 40 at scale 2 is returned as 20, and the
            // panel divides by the multiplier. Doing that here as well would apply it twice.
            result.margins = RectMargins{m.minX / scale, m.maxX / scale, m.minY / scale, m.maxY / scale};
        }
    }
    ctx.restoreGState();
    return result;
}

}  // namespace mirelo
