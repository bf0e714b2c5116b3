/*
 * Draws the measuring overlay over the design image: layer outlines, guide lines, dimension lines
 * between two layers, and single lines of text. drawSelection is the main path: it turns layers
 * into canvas rectangles, picks which pair to measure, passes it to drawMeasurement, and strokes
 * guides and outlines through the path helpers. What the functions share is the context's current
 * colour, dash, width and path, so a style has to be set before the stroke it is meant for, and
 * one path must be stroked before the next begins. The statics here hold just constant colours,
 * dashes and text attributes, each built on first use.
 */
#include "inspector/MeasurmentBubble.h"
#include "viewer/MeasurmentService.h"

#include <cmath>

#include "graphics/GraphicsContext.h"
#include "graphics/KeptTextLayouts.h"
#include "utilities/ColorUtils.h"
#include "viewer/OverlayText.h"

namespace mirelo {

namespace {

// Whole canvas pixels, halves away from zero.
double pixel(double v) { return std::round(v); }

// Width and cap are left to the caller. The solid case resets the dash explicitly, because
// drawSelection comes here for solid outlines right after the dashed guides, in the same graphics
// state.
void setOutlineStyle(plat::GraphicsContext& ctx, const plat::Color& color, bool dashed) {
    ctx.setFillColor(color);
    ctx.setStrokeColor(color);
    if (dashed)
        ctx.setLineDash(MeasurmentService::kDashPhase, MeasurmentService::dashLengths());
    else
        ctx.setLineDash(0, {});
}

// Eight dashed lines from the chosen rectangle c out to the root rectangle r, each nudged onto
// whole pixels so that the dashes stay crisp beside the outline. One path: each line starts its
// own dash pattern all the same.
void drawGuides(plat::GraphicsContext& ctx, const plat::Rect& c, const plat::Rect& r) {
    // The grey dashed style stays on the context after this function returns, so the caller has to
    // set its own style again before stroking anything else.
    setOutlineStyle(ctx, MeasurmentService::guideColor(), true);
    using Segment = MeasurmentService::Segment;
    // The half pixel puts the guide on the same line as the outline's side. For a rectangle from x
    // 100 to 200 the guides run at 100.5 and 199.5, and addAlignedRect strokes its sides at 100.5
    // and 100.5 + 99.
    auto vertical = [&](double x, double y0, double y1, double dxPixel, double dyPixel) {
        double px = pixel(x) + dxPixel;
        return Segment{{px, pixel(y0) + dyPixel}, {px, pixel(y1) + dyPixel}};
    };
    auto horizontal = [&](double y, double x0, double x1, double dyPixel, double dxPixel) {
        double py = pixel(y) + dyPixel;
        return Segment{{pixel(x0) + dxPixel, py}, {pixel(x1) + dxPixel, py}};
    };
    // Two guides per side, above, below, left and right, each extending an edge of c. Where c is
    // flush with the root on a side, both ends of the guides there coincide.
    MeasurmentService::strokeLines(ctx, {vertical(c.minX(), r.minY(), c.minY(), 0.5, -1),
                                         vertical(c.maxX(), r.minY(), c.minY(), -0.5, 1),
                                         vertical(c.minX(), c.maxY(), r.maxY(), 0.5, -1),
                                         vertical(c.maxX(), c.maxY(), r.maxY(), -0.5, 1),
                                         horizontal(c.minY(), r.minX(), c.minX(), 0.5, -1),
                                         horizontal(c.maxY(), r.minX(), c.minX(), -0.5, 1),
                                         horizontal(c.minY(), c.maxX(), r.maxX(), 0.5, -1),
                                         horizontal(c.maxY(), c.maxX(), r.maxX(), -0.5, 1)});
}

// The aligned outline path of strokeAligned, without stroking it.
void addAlignedRect(plat::GraphicsContext& ctx, const plat::Rect& r) {
    // A line of width 1 covers whole pixels only when its centre lies on a half. Taking 1 off the
    // size keeps the right and bottom strokes inside: x 10 and width 20 give sides at 10.5 and
    // 29.5, covering pixels 10 to 29.
    ctx.addRect(plat::Rect(pixel(r.x()) + 0.5, pixel(r.y()) + 0.5, pixel(r.size.width) - 1, pixel(r.size.height) - 1));
}

// The root's rectangle the guides reach: a complete `boundsActual`, else a complete `bounds`.
std::optional<plat::Rect> rootCanvasRect(const LayerPtr& root, double scale, double dx, double dy) {
    // Without a root, or with one lacking an edge, the result is empty, and drawSelection then
    // leaves out the guides but still strokes the outlines.
    if (!root) return std::nullopt;
    auto projected = root->projectedBounds(scale, dx, dy);
    if (!projected || !projected->isComplete()) return std::nullopt;
    return canvasRect(*projected);
}

const plat::TextAttributes& dimLabelAttributes() {
    static const plat::TextAttributes a = plat::TextAttributes::withFont(plat::Font::boldSystemFont(8), plat::Color::gray());
    return a;
}

const plat::TextAttributes& dimArrowAttributes() {
    static const plat::TextAttributes a = plat::TextAttributes::withFont(plat::Font::boldSystemFont(9), plat::Color::gray());
    return a;
}

}  // namespace

const plat::Color& MeasurmentService::outlineColor() {
    static const plat::Color red = NSColor::fromHexString("#EE4538");
    return red;
}

const plat::Color& MeasurmentService::guideColor() {
    static const plat::Color grey = plat::Color::gray();
    return grey;
}

const std::vector<double>& MeasurmentService::dashLengths() {
    static const std::vector<double> lengths{2, 4};
    return lengths;
}

// The offset moves the origin but not the size: left 10, top 20 and width 30 at scale 2 with
// offset (5, 5) give origin (25, 45) and width 60.
std::optional<plat::Rect> MeasurmentService::displayRect(const Layer& layer, double scale, double dx, double dy) {
    auto bounds = layer.displayBounds();
    if (!bounds || !bounds->left || !bounds->top) return std::nullopt;
    return plat::Rect(*bounds->left * scale + dx, *bounds->top * scale + dy, bounds->width() * scale,
                      bounds->height() * scale);
}

// Colour and dash come from whatever the caller set last; width and cap stay changed afterwards,
// as no state is saved here.
void MeasurmentService::strokeAligned(plat::GraphicsContext& ctx, const plat::Rect& r) {
    ctx.setLineWidth(1);
    ctx.setLineCap(plat::LineCap::Square);
    ctx.beginPath();
    addAlignedRect(ctx, r);
    ctx.strokePath();
}

void MeasurmentService::strokeLine(plat::GraphicsContext& ctx, plat::Point from, plat::Point to) {
    strokeLines(ctx, {{from, to}});
}

// The moveTo before each lineTo keeps the segments from being joined to one another.
void MeasurmentService::strokeLines(plat::GraphicsContext& ctx, std::initializer_list<Segment> segments) {
    ctx.setLineWidth(1);
    ctx.setLineCap(plat::LineCap::Square);
    ctx.beginPath();
    for (const Segment& s : segments) {
        ctx.moveTo(s.from);
        ctx.lineTo(s.to);
    }
    ctx.strokePath();
}

void MeasurmentService::drawMeasurement(plat::GraphicsContext& ctx, const LayerPtr& reference, const LayerPtr& measured,
                                        const LayerPtr& unitLayer, double scale, double dx, double dy) {
    // Null layers are accepted so that drawSelection can pass the root without checking it first.
    if (!reference || !measured) return;
    auto a = reference->projectedDisplayBounds(scale, dx, dy);
    auto b = measured->projectedDisplayBounds(scale, dx, dy);
    if (!a || !b) return;
    // Both rectangles went through the same scale and offset, so the margins are canvas distances;
    // drawDistance therefore gets the scale as well.
    Measurment measurement{canvasRect(*a), canvasRect(*b)};
    RectMargins m = measurement.margins();
    const double multiplier = unitLayer ? unitLayer->multiplier() : 1.0;
    const Layer* unit = unitLayer.get();
    drawDistance(RectEdge::MinX, m.minX, measurement.r2, scale, multiplier, ctx, unit);
    drawDistance(RectEdge::MaxX, m.maxX, measurement.r2, scale, multiplier, ctx, unit);
    drawDistance(RectEdge::MinY, m.minY, measurement.r2, scale, multiplier, ctx, unit);
    drawDistance(RectEdge::MaxY, m.maxY, measurement.r2, scale, multiplier, ctx, unit);
}

void MeasurmentService::drawHighlightedLayers(plat::GraphicsContext& ctx, const std::vector<LayerPtr>& layers,
                                              double scale, double dx, double dy) {
    if (layers.empty()) return;
    // The restore below undoes colour, dash, width and cap, so the dashes do not carry over to
    // later drawing.
    ctx.saveGState();
    setOutlineStyle(ctx, outlineColor(), true);
    ctx.setLineWidth(1);
    ctx.setLineCap(plat::LineCap::Square);
    ctx.beginPath();
    for (const auto& layer : layers) {
        if (!layer) continue;
        if (auto rect = displayRect(*layer, scale, dx, dy)) addAlignedRect(ctx, *rect);
    }
    ctx.strokePath();
    ctx.restoreGState();
}

// Works in a fixed order: hover outline, automatic measurement, guides and outlines of the chosen
// layers, then the measurement between exactly two chosen layers. Measurements do not depend on
// drawsOutlines.
void MeasurmentService::drawSelection(plat::GraphicsContext& ctx, const LayerPtr& hovered,
                                      const std::vector<LayerPtr>* chosen, bool rulerShown, bool rulerMoving,
                                      const LayerPtr& root, bool drawsOutlines, double scale, double dx, double dy) {
    ctx.saveGState();
    // Computed even when no outline is drawn, because it also decides below whether the hovered
    // layer counts for measuring.
    std::optional<plat::Rect> hoveredRect = hovered ? displayRect(*hovered, scale, dx, dy) : std::nullopt;
    if (hoveredRect) {
        setOutlineStyle(ctx, outlineColor(), true);
        if (drawsOutlines) strokeAligned(ctx, *hoveredRect);
    }
    // This early way out needs its own restore to balance the save above.
    if (!chosen) {
        ctx.restoreGState();
        return;
    }

    // The automatic measurement: what the pointer rests on against the chosen layer or the root.
    const std::vector<LayerPtr>& list = *chosen;
    const LayerPtr hoveredPresent = hoveredRect ? hovered : nullptr;
    if (list.empty()) {
        if (hoveredPresent) drawMeasurement(ctx, root, hoveredPresent, root, scale, dx, dy);
    } else if (list.size() == 1 && !rulerShown) {
        const LayerPtr& c0 = list[0];
        // The null test has to come first, as it guards the calls after it. With A chosen and the
        // pointer on A, on the root or on nothing measurable, A is measured against the root; with
        // the pointer on B, B is measured against A.
        bool overChosenOrRoot = !hoveredPresent || hoveredPresent->isEqual(c0) || hoveredPresent->isEqual(root);
        if (overChosenOrRoot)
            drawMeasurement(ctx, root, c0, root, scale, dx, dy);
        else
            drawMeasurement(ctx, c0, hoveredPresent, root, scale, dx, dy);
    }

    // The first chosen layer's guides, then every chosen layer's outline in one stroke.
    bool first = true, outlined = false;
    for (const auto& layer : list) {
        if (!layer || !drawsOutlines) continue;
        auto rect = displayRect(*layer, scale, dx, dy);
        if (!rect) continue;
        // Guides must come before beginPath below: drawGuides strokes a path of its own and leaves
        // the guide style behind. The first layer is the first one with a rectangle, not
        // necessarily list[0].
        if (first && !rulerMoving) {
            if (auto rootRect = rootCanvasRect(root, scale, dx, dy)) drawGuides(ctx, *rect, *rootRect);
        }
        if (first) {
            setOutlineStyle(ctx, outlineColor(), false);
            ctx.setLineWidth(1);
            ctx.setLineCap(plat::LineCap::Square);
            ctx.beginPath();
        }
        first = false;
        addAlignedRect(ctx, *rect);
        outlined = true;
    }
    // A path was begun only if some layer had a rectangle.
    if (outlined) ctx.strokePath();

    // The second chosen layer is measured against the first, whether or not the ruler is shown.
    if (list.size() == 2) drawMeasurement(ctx, list[0], list[1], root, scale, dx, dy);
    ctx.restoreGState();
}

void MeasurmentService::drawText(plat::GraphicsContext& ctx, const std::string& text,
                                 const plat::TextAttributes& attributes, plat::Point origin, bool dimLabels) {
    plat::AttributedString string(text, attributes);
    if (dimLabels) {
        // Searching the UTF-16 text gives positions in the units the attribute ranges use: in "x:
        // 10 y: 20" the labels get {0, 2} and {6, 2}. Each arrow is a single unit, hence length 1
        // below.
        const std::u16string& units = string.utf16();
        for (std::u16string_view label : {u"x:", u"y:", u"w:", u"h:"}) {
            if (auto at = units.find(label); at != std::u16string::npos)
                string.setAttributes(dimLabelAttributes(), {at, label.size()});
        }
        for (char16_t arrow : {u'\u2194', u'\u2195'}) {
            if (auto at = units.find(arrow); at != std::u16string::npos)
                string.setAttributes(dimArrowAttributes(), {at, 1});
        }
    }
    // Texts whose size only their font and characters decide are measured once per thread.
    const bool plainLine = attributes.font && !attributes.kern && !attributes.baselineOffset && !attributes.paragraphStyle;
    // The key names everything besides the text that affects the size; "/dim" keeps the same text
    // with smaller labels from sharing an entry with the plain one.
    plat::Size size = plainLine ? overlayTextSize(string, attributes.font->fontName() + "/" +
                                                              std::to_string(attributes.font->pointSize()) +
                                                              (dimLabels ? "/dim" : ""))
                                : string.size();
    const plat::Font& font = attributes.font ? *attributes.font : plat::Font::systemFont(plat::Font::systemFontSize());
    // The descender, negative for ordinary fonts, takes the frame from the baseline down to the
    // bottom of the line. Origin (10.2, 20.7), descender -3 and size 31.4 × 13.2 give x 10.5, y
    // 18.5, width 32, height 14.
    plat::Rect frame(pixel(origin.x) + 0.5, pixel(origin.y) + 0.5 + font.descender(), std::ceil(size.width),
                     std::ceil(size.height));
    ctx.record("drawText", {frame.x(), frame.y(), frame.size.width, frame.size.height}, text);
    auto recorder = ctx.recorder();
    // With the recorder detached, the text is recorded as the one drawText entry above and not
    // again by the drawing below. It has to be put back at the end, or later drawing would go
    // unrecorded.
    ctx.setRecorder(nullptr);
    // The frame's first line hangs from its top, which is max y in this upward space.
    ctx.saveGState();
    ctx.setFlipped(false);
    plat::textlayout::drawKept(ctx, string, {frame.minX(), frame.maxY()});
    ctx.restoreGState();
    ctx.setRecorder(recorder);
}

void MeasurmentService::drawBubble(plat::GraphicsContext& ctx, BubbleState state, const plat::Rect& rect) {
    drawMeasurmentBubble(ctx, state, rect);
}

}  // namespace mirelo
