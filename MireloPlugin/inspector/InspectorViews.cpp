/*
 * Draws the inspector's small views, mostly as a background colour on the layer and thin lines
 * along the edges. The draw methods call the base class first, and most then go through two shared
 * helpers, drawEdgeLine and setLayerBackground; the bordered view takes its line's colour and
 * indent from its style. The badge and the colour swatch paint themselves, and the resizing
 * helpers only add flags to the views given to them.
 */
#include "inspector/InspectorViews.h"

#include <algorithm>

#include "graphics/AttributedString.h"
#include "inspector/InspectorFonts.h"
#include "utilities/ColorUtils.h"

namespace mirelo {

namespace {
enum class ViewEdge { left, bottom, top };

// One 1-point line along an edge of the bounds, from `startX` for the bottom and top edges.
void drawEdgeLine(plat::GraphicsContext& ctx, const plat::Rect& bounds, ViewEdge edge, const plat::Color& color,
                  double startX = 0) {
    // Saved and restored so that the colour and width don't leak into later drawing in the same
    // context.
    ctx.saveGState();
    ctx.setStrokeColor(color);
    ctx.setLineWidth(1);
    ctx.beginPath();
    switch (edge) {
    case ViewEdge::left:
        ctx.moveTo({0, 0});
        ctx.lineTo({0, bounds.height()});
        break;
    // With a start of 8 in a 260-point view the line runs from 8 to 260; the left edge ignores
    // `startX`.
    case ViewEdge::bottom:
        ctx.moveTo({startX, 0});
        ctx.lineTo({bounds.width(), 0});
        break;
    case ViewEdge::top:
        ctx.moveTo({startX, bounds.height()});
        ctx.lineTo({bounds.width(), bounds.height()});
        break;
    }
    ctx.strokePath();
    ctx.restoreGState();
}

// Does nothing while the view has no layer, so the colour shows only in a layer-backed view.
void setLayerBackground(plat::View& view, const plat::Color& color) {
    if (view.layer()) view.layer()->backgroundColor = color;
}
}  // namespace

plat::Color borderedLineColor(BorderedViewStyle style) {
    switch (style) {
    // The line is still stroked for this style, in a clear colour, so nothing shows.
    case BorderedViewStyle::none: return plat::Color::clear();
    case BorderedViewStyle::bottomLineWithIndent: return plat::Color::lightGray();
    default: return plat::Color::darkGray();
    }
}

double borderedLineIndent(BorderedViewStyle style) { return style == BorderedViewStyle::bottomLineWithIndent ? 8 : 0; }

void growWithPanel(std::initializer_list<plat::ViewPtr> views) {
    // Or-ing keeps the flags a view already has, such as those set by keepToPanelRight; null views
    // are skipped.
    for (const auto& v : views)
        if (v) v->setAutoresizingMask(v->autoresizingMask() | plat::AutoresizingMask::WidthSizable);
}

void keepToPanelRight(std::initializer_list<plat::ViewPtr> views) {
    for (const auto& v : views)
        if (v) v->setAutoresizingMask(v->autoresizingMask() | plat::AutoresizingMask::MinXMargin);
}

ORVStackView::ORVStackView(plat::Rect frame) : plat::StackView(frame) {
    setOrientation(plat::Orientation::Vertical);
    setSpacing(0);
    // Sections span the inspector's width.
    setAlignment(int(plat::LayoutAttribute::Width));
}

void ORVBorderedView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    drawEdgeLine(ctx, bounds(), ViewEdge::bottom, borderedLineColor(style), borderedLineIndent(style));
}

void ORVInspectorView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    drawEdgeLine(ctx, bounds(), ViewEdge::left, plat::Color::darkGray());
}

void ORVInspectorChooserView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    setLayerBackground(*this, plat::Color::calibratedRGB(0.95, 0.95, 0.95, 1));
    drawEdgeLine(ctx, bounds(), ViewEdge::bottom, plat::Color::darkGray());
    drawEdgeLine(ctx, bounds(), ViewEdge::left, plat::Color::darkGray());
}

void ORVChooserView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    setLayerBackground(*this, plat::Color::white());
    drawEdgeLine(ctx, bounds(), ViewEdge::top, plat::Color::darkGray());
    drawEdgeLine(ctx, bounds(), ViewEdge::bottom, plat::Color::darkGray());
    drawEdgeLine(ctx, bounds(), ViewEdge::left, plat::Color::darkGray());
}

void ORVInspectorHeaderView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    setLayerBackground(*this, plat::Color::white());
    drawEdgeLine(ctx, bounds(), ViewEdge::bottom, plat::Color::darkGray());
    drawEdgeLine(ctx, bounds(), ViewEdge::left, plat::Color::darkGray());
}

void ORVInspectorPlaceholderView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    // Asked for before the colour is set, as setLayerBackground needs a layer.
    setWantsLayer(true);
    setLayerBackground(*this, plat::Color::calibratedRGB(242.0 / 255, 242.0 / 255, 242.0 / 255, 1));
    drawEdgeLine(ctx, bounds(), ViewEdge::left, plat::Color::darkGray());
}

void ORVColorView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    if (!layer()) return;
    layer()->backgroundColor = checkerboardColor(4);
    layer()->borderWidth = 0.5;
    layer()->borderColor = plat::Color::calibratedWhite(0, 0.2);
    layer()->cornerRadius = 4;
}

ORVBadgeView::ORVBadgeView(plat::Rect frame) : plat::View(frame) { setIdentifier("badgeView"); }

void ORVColorView::layout() {
    if (!layer()) return;
    // Bounds rather than frame: the sublayers are placed in this layer's own coordinates.
    for (const auto& sublayer : layer()->sublayers)
        if (sublayer) sublayer->frame = bounds();
}

// Measures the count in the bold font, sizes a red rounded box from it and draws the number
// centred across the box. The box ends 16 points from the right edge and 14 from the top. For a 7
// by 13 text in a 100 by 50 view, `side` is 13 and the box is 17 by 17 at (67, 19).
void ORVBadgeView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    if (count < 1) return;
    plat::TextAttributes attributes = plat::TextAttributes::withFont(inspectorBoldFont(), plat::Color::white());
    plat::ParagraphStyle centred;
    centred.alignment = plat::TextAlignment::Center;
    attributes.paragraphStyle = centred;
    const plat::AttributedString text(std::to_string(count), attributes);
    const plat::Size measured = text.size();
    // The larger measure sets the width, so a single narrow digit still gets a box at least as
    // wide as it is high.
    const double side = std::max(measured.width, measured.height);
    const plat::Rect b = bounds();
    const plat::Rect badge{b.width() - side - 20, b.height() - measured.height - 18, side + 4, measured.height + 4};
    ctx.saveGState();
    ctx.setFillColor(plat::Color::red());
    ctx.fill(plat::Path::roundedRect(badge, 10, 10));
    ctx.restoreGState();
    ctx.saveGState();
    const plat::Rect textBox{badge.x(), badge.y(), side + 4, measured.height};
    ctx.clipToRect(textBox);
    text.drawInRect(ctx, plat::Rect{textBox.x(), textBox.y() + 2, textBox.width(), textBox.height()});
    ctx.restoreGState();
}

// Passes the event up without calling the base class, so this view never takes the scroll; with no
// superview the event is dropped.
void ORVConstraintsScrollView::scrollWheel(const plat::Event& event) {
    if (auto next = superviewPtr()) next->scrollWheel(event);
}

// Draws no edge lines; the grey shows only if the view has a layer.
void ORVReplacementView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    setLayerBackground(*this, plat::Color::calibratedRGB(0.95, 0.95, 0.95, 1.0));
}

}  // namespace mirelo
