/*
 * Paints two see-through overlay views for a drag. In each, draw first erases an area to
 * transparent, then paints its shapes from the back forwards, so the order of the passes decides
 * what shows on top. The line view works from optional points and an optional text that other code
 * sets and clears, and it skips a part whose inputs are empty; the highlight view depends on its
 * bounds and constants alone. Shadow, clip and blend mode are changed between a save and a restore
 * of the graphics state, so one pass does not leak into the next.
 */
#include "ibautomation/drop/ORVDragViews.h"

#include "graphics/AttributedString.h"
#include "graphics/Gradient.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Path.h"

namespace mirelo {

using plat::Color;
using plat::Point;
using plat::Rect;

namespace {

// A gradient filling the path from its bottom edge (first colour) to its top (last): the
// platform's gradient drawn in a path at 90 degrees.
void dragFillPathWithUpwardGradient(plat::GraphicsContext& ctx, const plat::Path& path, const plat::Gradient& gradient) {
    // The box supplies the gradient's axis: both ends share midX, so the axis is vertical. A box
    // from y 10 to y 32 runs the colours from 10 up to 32.
    const Rect box = path.pathBoundingBox();
    ctx.saveGState();
    ctx.beginPath();
    ctx.addPath(path);
    // Without the clip the gradient would spill outside the path, since the two options extend the
    // end colours past the axis. The restore below lifts the clip again.
    ctx.clip();
    ctx.drawLinearGradient(gradient, Point{box.midX(), box.minY()}, Point{box.midX(), box.maxY()},
                           plat::Gradient::DrawsBeforeStartLocation | plat::Gradient::DrawsAfterEndLocation);
    ctx.restoreGState();
}

Rect dragCircleAround(Point centre, double diameter) {
    // A diameter of 7 around (50, 20) gives the square at (46.5, 16.5) with sides of 7.
    return Rect{centre.x - diameter / 2, centre.y - diameter / 2, diameter, diameter};
}

// Leaves its width and stroke colour set in the context, so callers wrap it in a save and restore.
// beginPath drops any path left from earlier drawing.
void dragStrokeLine(plat::GraphicsContext& ctx, Point from, Point to, double width, const Color& color) {
    ctx.setLineWidth(width);
    ctx.setStrokeColor(color);
    ctx.beginPath();
    ctx.moveTo(from);
    ctx.lineTo(to);
    ctx.strokePath();
}

}  // namespace

ORVConnectionLineView::ORVConnectionLineView(Rect frame)
    : plat::View(frame),
      TARGET_BUBBLE_FONT(plat::Font::systemFont(12)),
      TARGET_BUBBLE_FONT_COLOR(Color::white()),
      TARGET_BUBBLE_FILL_COLOR(Color::black().withAlpha(0.5)),
      TARGET_BUBBLE_STROKE_COLOR(Color::white()),
      TARGET_BUBBLE_STROKE_WIDTH(1.0),
      TARGET_BUBBLE_OFFSET(200.0),
      TARGET_BUBBLE_WIDTH(96.0),
      TARGET_BUBBLE_HEIGHT(22.0),
      TARGET_BUBBLE_RADIUS(4.0),
      TARGET_BUBBLE_SHADOW_OPACITY(0.5),
      TARGET_BUBBLE_OPACITY(0.1),
      TARGET_RADIUS(3.5),
      LINE_END_WHITE_RADIUS(3.5),
      LINE_END_BLUE_RADIUS(2.75),
      BLUE_LINE_COLOR(Color::calibratedRGB(60.0 / 255, 173.0 / 255, 252.0 / 255, 1)),
      LINE_WIDTH(4.0),
      TARGET_COLOR(Color::calibratedRGB(0.314, 0.459, 0.851, 1)),
      DARK_TARGET_COLOR(Color::calibratedRGB(0.176, 0.396, 0.839, 1)),
      CONNECTION_COLOR(Color::calibratedRGB(0.235, 0.678, 0.988, 1)),
      SHADOW_COLOR(Color::black()),
      SHADOW_BLUR_RADIUS(5.0),
      SHADOW_OFFSET{0, -1},
      LINE_SHADOW_COLOR(Color::deviceRGB(160.0 / 255, 150.0 / 255, 190.0 / 255, 0.5)),
      LINE_SHADOW_BLUR_RADIUS(2.0),
      LINE_SHADOW_OFFSET{0, 0} {}

std::shared_ptr<ORVConnectionLineView> ORVConnectionLineView::fromArchive() {
    return std::make_shared<ORVConnectionLineView>();
}

void ORVConnectionLineView::draw(plat::GraphicsContext& ctx, const Rect& dirty) {
    plat::View::draw(ctx, dirty);
    ctx.saveGState();
    // Copy replaces the pixels instead of blending, which is what lets a clear fill erase; with
    // normal blending it would change nothing. The restore brings blending back for the shapes
    // below.
    ctx.setBlendMode(plat::CompositeOp::Copy);
    ctx.setFillColor(Color::clear());
    ctx.fillRect(bounds());
    ctx.restoreGState();

    if (startPoint && endPoint) {
        const Point s = *startPoint, e = *endPoint;
        ctx.saveGState();
        // With no offset the blur spreads evenly to all sides as a halo. It covers the white line
        // and both white dots, and ends with the restore so that the blue pass casts none.
        ctx.setShadow(LINE_SHADOW_OFFSET, LINE_SHADOW_BLUR_RADIUS, LINE_SHADOW_COLOR);
        dragStrokeLine(ctx, s, e, LINE_WIDTH, Color::white());
        ctx.setFillColor(Color::white());
        // 7 is twice the 3.5 of LINE_END_WHITE_RADIUS, as 5.5 below is twice the 2.75 of
        // LINE_END_BLUE_RADIUS.
        ctx.fillEllipse(dragCircleAround(s, 7));
        ctx.fillEllipse(dragCircleAround(e, 7));
        ctx.restoreGState();

        ctx.saveGState();
        // Blue goes over white: a 2 wide line on a 4 wide one leaves 1 of white on either side,
        // and a 5.5 dot on a 7 dot leaves a ring of 0.75.
        dragStrokeLine(ctx, s, e, 2, BLUE_LINE_COLOR);
        ctx.setFillColor(BLUE_LINE_COLOR);
        ctx.fillEllipse(dragCircleAround(s, 5.5));
        ctx.fillEllipse(dragCircleAround(e, 5.5));
        ctx.restoreGState();
    }

    if (targetStartPoint && targetEndPoint) {
        const Point t = *targetStartPoint, u = *targetEndPoint;
        ctx.saveGState();
        // The line starts at the right edge of the circle drawn below, which spans t.x + 3.5 to
        // t.x + 10.5, so it does not cross the ring. The 3 wide dark stroke leaves an edge of 0.5
        // on either side of the 2 wide lighter one.
        dragStrokeLine(ctx, Point{t.x + 10.5, t.y}, u, 3, DARK_TARGET_COLOR);
        dragStrokeLine(ctx, Point{t.x + 10.5, t.y}, u, 2, TARGET_COLOR);
        ctx.setLineWidth(2);
        ctx.setStrokeColor(TARGET_COLOR);
        ctx.strokeEllipse(Rect{t.x + 3.5, t.y - 3.5, 7, 7});
        ctx.restoreGState();
    }

    // Needs no target start, so a bubble can show without the target line. It comes last to lie
    // over both lines.
    if (targetEndPoint && bubble) drawTargetBubble(ctx, *bubble, *targetEndPoint);
}

void ORVConnectionLineView::drawTargetBubble(plat::GraphicsContext& ctx, const std::string& text, Point point) {
    // For a point at (100, 50) the box covers x 100 to 196 and y 32 to 54: the point sits on the
    // left edge, 4 below the top.
    const Rect r{point.x, point.y - TARGET_BUBBLE_HEIGHT + 4, TARGET_BUBBLE_WIDTH, TARGET_BUBBLE_HEIGHT};
    const plat::Path path = plat::Path::roundedRect(r, TARGET_BUBBLE_RADIUS, TARGET_BUBBLE_RADIUS);
    ctx.saveGState();
    ctx.setFillColor(TARGET_BUBBLE_FILL_COLOR);
    ctx.fill(path);

    // The shadow is made current before the save, so it stays for the rest of the bubble.
    ctx.setShadow(SHADOW_OFFSET, SHADOW_BLUR_RADIUS, SHADOW_COLOR);
    ctx.saveGState();
    ctx.beginTransparencyLayer();
    dragFillPathWithUpwardGradient(ctx, path,
                               plat::Gradient(Color::black().withAlpha(0.1), Color::darkGray().withAlpha(0.1)));
    ctx.endTransparencyLayer();
    ctx.restoreGState();

    ctx.setStrokeColor(TARGET_BUBBLE_STROKE_COLOR);
    ctx.setLineWidth(TARGET_BUBBLE_STROKE_WIDTH);
    ctx.stroke(path);

    plat::TextAttributes attributes = plat::TextAttributes::withFont(TARGET_BUBBLE_FONT, TARGET_BUBBLE_FONT_COLOR);
    plat::ParagraphStyle paragraph;
    paragraph.alignment = plat::TextAlignment::Center;
    attributes.paragraphStyle = paragraph;
    const plat::AttributedString string(text, attributes);
    // Measures the text wrapped at the box's width; the huge height only keeps the measuring from
    // being cut short.
    const double h = string.boundingRect(plat::Size{r.width(), 1e7}, plat::UsesLineFragmentOrigin).height();

    ctx.saveGState();
    // Text taller than the box is cut at both ends. With h 14 the text starts 6 above the box's
    // bottom, (22 - 14) / 2 + 2; with h 30 it starts 2 below it.
    ctx.clipToRect(r);
    string.drawInRect(ctx, Rect{r.minX(), r.minY() + (r.height() - h) / 2 + 2, r.width(), h});
    ctx.restoreGState();
    // Pairs with the save at the top of the method and so ends the bubble's shadow.
    ctx.restoreGState();
}

ORVCodeHighlightView::ORVCodeHighlightView(Rect frame)
    : plat::View(frame),
      GRADIENT_DARK_COLOR(Color::deviceRGB(0, 139.0 / 255, 252.0 / 255, 0.22)),
      GRADIENT_LIGHT_COLOR(Color::deviceRGB(0, 128.0 / 255, 252.0 / 255, 0.05)),
      OUTER_STROKE_INSET(1.0),
      OUTER_STROKE_WIDTH(1.0),
      OUTER_STROKE_COLOR(Color::deviceRGB(151.0 / 255, 177.0 / 255, 214.0 / 255, 1)),
      INNER_STROKE_WIDTH(1.0),
      INNER_STROKE_COLOR(Color::calibratedWhite(240.0 / 255, 1)),
      INNER_STROKE_RADIUS(3.0),
      OUTER_STROKE_RADIUS(4.0) {}

std::shared_ptr<ORVCodeHighlightView> ORVCodeHighlightView::fromArchive() {
    return std::make_shared<ORVCodeHighlightView>();
}

void ORVCodeHighlightView::draw(plat::GraphicsContext& ctx, const Rect& dirty) {
    plat::View::draw(ctx, dirty);
    // Bounds of 100 × 40 give an outer box of 98 × 38 at (1, 1) and an inner one of 96 × 36 at (2,
    // 2). Strokes are centred on their paths, so the outer one covers 0.5 to 1.5 from the edge,
    // inside the view, and the inner one 1.5 to 2.5, touching it.
    const Rect outer = bounds().insetBy(OUTER_STROKE_INSET, OUTER_STROKE_INSET);
    const Rect inner = outer.insetBy(INNER_STROKE_WIDTH, INNER_STROKE_WIDTH);
    ctx.saveGState();
    ctx.setBlendMode(plat::CompositeOp::Copy);
    ctx.setFillColor(Color::clear());
    ctx.fillRect(inner);
    ctx.restoreGState();

    const plat::Path innerPath = plat::Path::roundedRect(inner, INNER_STROKE_RADIUS, INNER_STROKE_RADIUS);
    ctx.saveGState();
    ctx.beginTransparencyLayer();
    dragFillPathWithUpwardGradient(ctx, innerPath, plat::Gradient(GRADIENT_DARK_COLOR, GRADIENT_LIGHT_COLOR));
    ctx.endTransparencyLayer();
    ctx.restoreGState();

    ctx.saveGState();
    ctx.setLineWidth(1);
    ctx.setStrokeColor(OUTER_STROKE_COLOR);
    // The outer radius of 4 is the inner 3 plus the inset of 1, which keeps the corners
    // concentric. Both strokes follow the fill so that the gradient does not tint them.
    ctx.stroke(plat::Path::roundedRect(outer, OUTER_STROKE_RADIUS, OUTER_STROKE_RADIUS));
    ctx.setStrokeColor(INNER_STROKE_COLOR);
    ctx.stroke(innerPath);
    ctx.restoreGState();
}

}  // namespace mirelo
