/*
 * Computes the distances between a rectangle and a point or a second rectangle, and draws them as
 * ticked lines with a text tag. The margins methods work on each axis separately and yield signed
 * distances per edge; drawDistance turns one into a line, and drawDistanceLabel adds its number.
 * Drawing takes distances in zoomed canvas units: the scale is divided out first, then the
 * multiplier, which gives the number shown.
 */
#include "viewer/Measurment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/AttributedString.h"
#include "graphics/GraphicsContext.h"
#include "model/RGBAColorModel.h"
#include "viewer/OverlayText.h"

namespace mirelo {

namespace {

// Both distances of one axis of a point against the span [lo, hi].
void pointAxisMargins(double lo, double hi, double p, double& near, double& far) {
    near = 0;
    far = 0;
    if (p < lo) {
        near = lo - p;
    } else if (p > lo && p < hi) {
        near = lo - p;
        far = p - hi;
    } else if (p >= hi && p != lo) {
        far = p - hi;
    }
}

// Span [b0, b1] measured against the reference span [a0, a1].
void spanAxisMargins(double a0, double a1, double b0, double b1, double& low, double& high) {
    if (b0 < a0)
        low = 0;
    else if (b0 < a1)
        low = b0 - a0;
    else
        low = b0 - a1;
    if (b1 < a0)
        high = a0 - b1;
    else if (b1 < a1)
        high = a1 - b1;
    else
        high = 0;
}

const plat::TextAttributes& distanceTagAttributes() {
    static const plat::TextAttributes attributes = [] {
        auto a = plat::TextAttributes::withFont(plat::Font::boldSystemFont(10), plat::Color::white());
        plat::ParagraphStyle centred;
        centred.alignment = plat::TextAlignment::Center;
        a.paragraphStyle = centred;
        return a;
    }();
    return attributes;
}

}  // namespace

RectMargins RulerMeasurment::margins() const {
    RectMargins m;
    pointAxisMargins(rect.minX(), rect.maxX(), point.x, m.minX, m.maxX);
    pointAxisMargins(rect.minY(), rect.maxY(), point.y, m.minY, m.maxY);
    return m;
}

RectMargins Measurment::margins() const {
    RectMargins m;
    spanAxisMargins(r1.minX(), r1.maxX(), r2.minX(), r2.maxX(), m.minX, m.maxX);
    spanAxisMargins(r1.minY(), r1.maxY(), r2.minY(), r2.maxY(), m.minY, m.maxY);
    return m;
}

const plat::Color& measurementColor() {
    static const plat::Color red = plat::Color::deviceRGB(0.933, 0.271, 0.22, 1.0);
    return red;
}

std::string measurementNumberText(double value) {
    // One decimal is the fallback when the formatter returns nothing or an empty text, so 12.34
    // becomes "12.3".
    if (auto text = DecimalFormatter::forCurrentThread()->stringFromNumber(value); text && !text->empty()) return *text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string measurementUnitSuffix(const Layer* unitLayer) {
    if (!unitLayer || !unitLayer->type) return "";
    const std::string& type = *unitLayer->type;
    if (type == "ios") return "pt";
    if (type == "android") return "dp";
    if (type == "web") return "px";
    return "";
}

// The multiplier must not be 0. For an ios layer, 40 design pixels at multiplier 2 give the number
// 20 and the suffix "pt".
std::string measurementText(double designPixels, double multiplier, const Layer* unitLayer) {
    return measurementNumberText(designPixels / multiplier) + measurementUnitSuffix(unitLayer);
}

// A missing right or bottom falls back to the opposite edge, giving a size of 0 there: left 10
// without a right is a rectangle at x 10 with width 0.
plat::Rect canvasRect(const Bounds& bounds) {
    double left = bounds.left.value_or(0), top = bounds.top.value_or(0);
    return plat::Rect(left, top, bounds.right.value_or(left) - left, bounds.bottom.value_or(top) - top);
}

void drawDistance(RectEdge edge, double distance, const plat::Rect& rect, double scale, double multiplier,
                  plat::GraphicsContext& ctx, const Layer* unitLayer) {
    // A distance from damaged bounds (NaN, infinite) has nothing to show.
    if (distance == 0 || !std::isfinite(distance)) return;
    const double d = distance;
    // The sign only steers the line's direction; the text shows the size. A distance of -60 at
    // scale 1.5 is 40 design pixels.
    const double value = std::fabs(d) / scale;
    const double midX = rect.minX() + rect.width() / 2, midY = rect.minY() + rect.height() / 2;
    plat::Point from, to, anchor;
    switch (edge) {
    case RectEdge::MinX:
        from = {rect.minX() - d, midY};
        to = {rect.minX(), midY};
        // The anchor is the line's end with the greater coordinate for the Min edges and the
        // smaller one for the Max edges, whatever the sign. The label is then placed from there
        // back along the line.
        anchor = d < 0 ? from : to;
        break;
    case RectEdge::MaxX:
        from = {rect.maxX(), midY};
        to = {rect.maxX() + d, midY};
        anchor = d < 0 ? to : from;
        break;
    case RectEdge::MinY:
        from = {midX, rect.minY() - d};
        to = {midX, rect.minY()};
        anchor = d < 0 ? from : to;
        break;
    case RectEdge::MaxY:
        from = {midX, rect.maxY()};
        to = {midX, rect.maxY() + d};
        anchor = d < 0 ? to : from;
        break;
    }
    const bool horizontal = edge == RectEdge::MinX || edge == RectEdge::MaxX;
    ctx.saveGState();
    // The line and a tick across each end, stroked once.
    ctx.setLineWidth(1);
    ctx.setStrokeColor(measurementColor());
    // Clears a dash pattern the caller may have set, so the line is solid; the saved state brings
    // the pattern back afterwards.
    ctx.setLineDash(0, {});
    ctx.setLineCap(plat::LineCap::Square);
    ctx.beginPath();
    ctx.moveTo(from);
    ctx.lineTo(to);
    for (plat::Point end : {from, to}) {
        if (horizontal) {
            ctx.moveTo({end.x, end.y - 2});
            ctx.lineTo({end.x, end.y + 2});
        } else {
            ctx.moveTo({end.x - 2, end.y});
            ctx.lineTo({end.x + 2, end.y});
        }
    }
    ctx.strokePath();
    drawDistanceLabel(edge, value, anchor, multiplier, ctx, unitLayer);
    ctx.restoreGState();
}

// Expects a value already freed of the zoom scale and divides by the multiplier itself. For a text
// 20 wide and 12 high at MinX, anchored at (100, 50), the tag is 24 wide and starts at (71, 44).
void drawDistanceLabel(RectEdge edge, double value, plat::Point anchor, double multiplier, plat::GraphicsContext& ctx,
                       const Layer* unitLayer) {
    plat::AttributedString text(measurementText(value, multiplier, unitLayer), distanceTagAttributes());
    plat::Size measured = overlayTextSize(text, kDistanceTagStyle);
    const double w = measured.width + 4, h = measured.height;
    plat::Point origin;
    switch (edge) {
    case RectEdge::MinX: origin = {anchor.x - w - 5, anchor.y - h / 2}; break;
    case RectEdge::MinY: origin = {anchor.x - w / 2, anchor.y - h - 5}; break;
    case RectEdge::MaxX: origin = {anchor.x + 5, anchor.y - h / 2}; break;
    case RectEdge::MaxY: origin = {anchor.x - w / 2, anchor.y + 5}; break;
    }
    // A tag past the edge of what is shown would be read cut ("0pt" for "20pt"): it is kept inside
    // the area being drawn, over its line's end if need be.
    const plat::Rect shown = ctx.clipBoundingBox();
    // The clamp needs its lower bound at or below its upper one, so an axis too small for the tag
    // is left alone. With 0 to 200 shown and a width of 24, x stays within 0 to 176.
    if (shown.width() >= w) origin.x = std::clamp(origin.x, shown.minX(), shown.maxX() - w);
    if (shown.height() >= h) origin.y = std::clamp(origin.y, shown.minY(), shown.maxY() - h);
    plat::Rect tag(origin, {w, h});
    ctx.saveGState();
    ctx.setFillColor(measurementColor());
    ctx.beginPath();
    ctx.addPath(plat::Path::roundedRect(tag, 2, 2));
    ctx.fillPath(plat::FillRule::Winding);
    // The tag fits the text with 2 points on either side, so it is drawn there without a clip.
    drawOverlayText(ctx, text, {tag.minX() + 2, tag.minY()}, measured);
    ctx.restoreGState();
}

}  // namespace mirelo
