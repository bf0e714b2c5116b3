/*
 * Paints fills, borders and shadows over a path through a GraphicsContext, and works out the
 * rectangle a styled path covers. Each painter saves the graphics state, adds the path, sets its
 * paint and restores the state, so clips, dashes and shadows do not reach the next painter. Fills
 * and borders share paintGradient, which covers whatever clip its caller has just set. Both shadow
 * painters share shadowGeometry, while the frame works from the unzoomed shadow values. Widths,
 * dashes, gradient points and shadow offsets are tested for finiteness before they reach the
 * context.
 */
#include "Pictavo/Renderers.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Pictavo {

using plat::GraphicsContext;
using plat::Point;

namespace {

// Both extension flags: the end colours continue beyond the gradient's ends.
constexpr unsigned kGradientOptions =
    plat::Gradient::DrawsBeforeStartLocation | plat::Gradient::DrawsAfterEndLocation;

// Fully opaque, so the silhouette casts its shadow at full strength; the shadow's own colour comes
// from setShadow.
plat::Color silhouetteColor() { return plat::Color::genericRGB(0, 0, 0, 1); }

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Style values come from design files. A width or dash pattern that cairo refuses would put the
// whole page's drawing into an error state, so such values draw as the platform's nearest sound
// form: no width, a solid stroke.
double strokeWidth(double width) { return std::isfinite(width) && width > 0 ? width : 0; }

// An all-zero pattern is refused as well as an empty one, since a dash has to advance along the
// line: {4, 2} sums to 6 and passes, {0} sums to 0 and fails, {0, 3} passes.
bool isDrawableDash(const std::vector<double>& lengths) {
    if (lengths.empty()) return false;
    bool allFinite =
        std::all_of(lengths.begin(), lengths.end(), [](double v) { return std::isfinite(v) && v >= 0; });
    return allFinite && std::accumulate(lengths.begin(), lengths.end(), 0.0) > 0;
}

// Leaves the context's dash as it was when the options are not dashed or the values are refused.
// Call it between saveGState and restoreGState, or the dash stays set for later strokes.
void setDash(const StyleBorderOptions& options, GraphicsContext& context) {
    if (!options.isDashed()) return;
    std::vector<double> lengths = options.dashPattern();
    double phase = options.lineDashPhase();
    if (isDrawableDash(lengths) && std::isfinite(phase)) context.setLineDash(phase, lengths);
}

// Paints the gradient over the current clip, its points measured from `origin`.
void paintGradient(const StyleGradient& style, Point origin, GraphicsContext& context) {
    plat::Gradient gradient = style.gradient();
    Point from = style.from();
    // Gradient points are relative to the box: from (10, 10) with a box origin of (100, 0) starts
    // at (110, 10).
    Point start{from.x + origin.x, from.y + origin.y};
    if (!isFinite(start)) return;
    if (style.gradientType() == StyleGradientType::linear) {
        Point to = style.to();
        Point end{to.x + origin.x, to.y + origin.y};
        if (isFinite(end)) context.drawLinearGradient(gradient, start, end, kGradientOptions);
        return;
    }
    // A radial gradient keeps its radius in angle() and does not read to(). Both circles share one
    // centre, growing from radius 0.
    double radius = style.angle();
    if (std::isfinite(radius) && radius >= 0)
        context.drawRadialGradient(gradient, start, 0, start, radius, kGradientOptions);
}

// Starts out invalid; a caller must test valid before it hands the numbers to a context.
struct ShadowGeometry {
    plat::Size offset;
    double blur = 0;
    bool valid = false;
};

// Offsets and blur in the page's untransformed space: y turned upwards, scaled by the zoom.
ShadowGeometry shadowGeometry(const StyleShadow& shadow, ZoomLevel zoom) {
    ShadowGeometry g;
    // With zoom {2, 4}, an offset of (1, 1) becomes (2, -4): design files count y downwards, the
    // page upwards.
    g.offset = {shadow.offsetX() * zoom.x, -shadow.offsetY() * zoom.y};
    // Blur is one number for both axes, so the larger zoom wins: radius 3 at zoom {2, 4} gives 12.
    g.blur = shadow.blurRadius() * std::max(zoom.x, zoom.y);
    // Testing the products rather than the inputs also catches a finite offset that overflows once
    // it is zoomed.
    g.valid = std::isfinite(g.offset.width) && std::isfinite(g.offset.height) && std::isfinite(g.blur);
    return g;
}

}  // namespace

// Overlapping parts of the path cancel out under the even-odd rule, for solid and gradient fills
// alike. boxOrigin matters to gradients alone. A gradient fill that holds no gradient paints
// nothing.
void StyleFillRenderer::render(const StyleFill& fill, const plat::Path& path, Point boxOrigin,
                               GraphicsContext& context) const {
    context.saveGState();
    context.beginPath();
    context.addPath(path);
    if (fill.fillType() == StyleFillType::solid) {
        context.setFillColor(fill.color());
        context.fillPath(plat::FillRule::EvenOdd);
    } else if (auto gradient = fill.gradient()) {
        context.clip(plat::FillRule::EvenOdd);
        paintGradient(*gradient, boxOrigin, context);
    }
    context.restoreGState();
}

// The width comes from the border's thickness, while joins, caps and dashes come from the shared
// options. A border without a fill leaves the page as it was.
void StyleBorderRenderer::render(const StyleBorder& border, const StyleBorderOptions& options,
                                 const plat::Path& path, Point boxOrigin, GraphicsContext& context) const {
    context.saveGState();
    context.setLineJoin(options.lineJoinStyle());
    context.setLineCap(options.lineCapStyle());
    context.setLineWidth(strokeWidth(border.thickness()));
    setDash(options, context);
    context.beginPath();
    context.addPath(path);
    if (auto fill = border.fill()) {
        if (fill->fillType() == StyleFillType::solid) {
            context.setStrokeColor(fill->color());
            context.strokePath();
        } else if (auto gradient = fill->gradient()) {
            // A gradient cannot be a stroke colour, so the stroke's outline becomes the clip and
            // the gradient is painted through it. Width, cap, join and dash must be set by now,
            // because they shape that outline.
            context.replacePathWithStrokedPath();
            context.clip(plat::FillRule::EvenOdd);
            paintGradient(*gradient, boxOrigin, context);
        }
    }
    context.restoreGState();
}

// Draws a black silhouette of the shape with its shadow. The silhouette itself stays on the page,
// so it shows through a translucent fill drawn over it later.
void StyleShadowRenderer::render(const StyleShadow& shadow, const StyleBorderOptions& options, bool hasFills,
                                 bool hasBorders, const plat::Path& path, ZoomLevel zoom,
                                 GraphicsContext& context) const {
    ShadowGeometry g = shadowGeometry(shadow, zoom);
    if (!g.valid) return;
    context.saveGState();
    context.beginPath();
    context.addPath(path);
    // Set before the layer begins, the shadow applies to the finished layer: fill and stroke cast
    // one joint shadow instead of one each, overlapping.
    context.setShadow(g.offset, g.blur, shadow.color());
    context.beginTransparencyLayer();
    if (hasFills) {
        context.setFillColor(silhouetteColor());
        context.fillPath(plat::FillRule::EvenOdd);
    }
    if (hasBorders) {
        context.setLineWidth(strokeWidth(options.lineWidth()));
        context.setLineCap(options.lineCapStyle());
        context.setLineJoin(options.lineJoinStyle());
        setDash(options, context);
        // Filling uses up the current path, so the outline is added again for the stroke.
        context.addPath(path);
        context.setStrokeColor(silhouetteColor());
        context.strokePath();
    }
    context.endTransparencyLayer();
    context.restoreGState();
}

void StyleInnerShadowRenderer::render(const std::vector<std::shared_ptr<StyleShadow>>& shadows,
                                      const plat::Path& path, ZoomLevel zoom,
                                      GraphicsContext& context) const {
    for (const auto& shadow : shadows) {
        if (!shadow) continue;
        ShadowGeometry g = shadowGeometry(*shadow, zoom);
        if (!g.valid) continue;
        context.saveGState();
        context.beginPath();
        context.addPath(path);
        context.clip(plat::FillRule::EvenOdd);
        plat::Color color = shadow->color();
        // A pattern has no alpha of its own to lift.
        if (color.isPattern()) {
            // The state was saved above, so it must be restored before moving on to the next
            // shadow.
            context.restoreGState();
            continue;
        }
        plat::Color opaque = color.withAlpha(1);
        // The alpha applies to the whole layer when it is composited. Inside, colours are opaque,
        // because a half-transparent shadow would knock out just half of the paint.
        context.setAlpha(color.alphaComponent());
        context.beginTransparencyLayer();
        context.setShadow(g.offset, g.blur, opaque);
        // The shape's own paint knocks out its shadow: what stays is the band the offset leaves.
        context.setBlendMode(plat::CompositeOp::SourceOut);
        context.setFillColor(opaque);
        context.addPath(path);
        context.fillPath(plat::FillRule::Winding);
        context.endTransparencyLayer();
        context.restoreGState();
    }
}

// Works in the drawing's own units with y downwards, so shadow offsets are used unflipped and
// unzoomed. The stroke width is the options' lineWidth, not a border's thickness.
plat::Rect StyleFrameCalculator::frame(const plat::Path& path, const Style& style,
                                       bool isDrawingShadows) const {
    auto options = style.borderOptions();
    plat::StrokeStyle stroke;
    if (options) {
        stroke.lineWidth = strokeWidth(options->lineWidth());
        stroke.cap = options->lineCapStyle();
        stroke.join = options->lineJoinStyle();
        double limit = options->miterLimit();
        stroke.miterLimit = std::isfinite(limit) ? limit : stroke.miterLimit;
    } else {
        stroke.lineWidth = 0;
    }
    plat::Rect outline = stroke.lineWidth > 0 ? path.strokedBoundingBox(stroke) : path.boundingBox();
    plat::Rect frame = outline;
    // An empty path has no outline to offset, so shadows add nothing to it.
    if (!isDrawingShadows || outline.isNull()) return frame;
    for (const auto& shadow : style.shadows()) {
        if (!shadow) continue;
        double dx = shadow->offsetX(), dy = shadow->offsetY(), blur = shadow->blurRadius();
        if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(blur)) continue;
        // Grows from the outline, not from the frame so far, so shadows do not add up. An outline
        // of (-1, -1, 22, 22) with offset (0, 10) and blur 2 gives a shadow box of (-3, 7, 26,
        // 26).
        frame = frame.unionWith(outline.offsetBy(dx, dy).insetBy(-blur, -blur));
    }
    return frame;
}

}  // namespace Pictavo
