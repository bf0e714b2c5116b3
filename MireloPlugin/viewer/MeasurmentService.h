#pragma once
// What the canvas draws over the design image: outlines of highlighted layers, the hover and
// selection overlay with its automatic measurements and guides, and the text drawing they share.
// Canvas coordinates throughout (design pixels × scale + offset, y downward); the context is the
// flipped view's.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "model/BubbleState.h"
#include "model/Layer.h"
#include "viewer/Measurment.h"

namespace plat {
class GraphicsContext;
}

namespace mirelo {

class MeasurmentService {
public:
    MeasurmentService() = delete;

    // The four distances of `measured` against `reference`, drawn on the measured layer's
    // display rectangle; nothing when either layer has no complete display rectangle.
    static void drawMeasurement(plat::GraphicsContext& ctx, const LayerPtr& reference, const LayerPtr& measured,
                                const LayerPtr& unitLayer, double scale, double dx, double dy);
    // Dashed red outlines of the layers the image view holds as highlighted.
    static void drawHighlightedLayers(plat::GraphicsContext& ctx, const std::vector<LayerPtr>& layers, double scale,
                                      double dx, double dy);
    // The hover outline, the automatic measurement, the chosen layers' outlines and the guides of
    // the first. `chosen` null is "no chosen list" (only the hover outline is drawn); outlines and
    // guides only when `drawsOutlines` (the image view's own pass).
    static void drawSelection(plat::GraphicsContext& ctx, const LayerPtr& hovered, const std::vector<LayerPtr>* chosen,
                              bool rulerShown, bool rulerMoving, const LayerPtr& root, bool drawsOutlines, double scale,
                              double dx, double dy);
    // One line of text whose baseline starts at `origin` of the context's current space, taken as
    // y upward. `attributes` must hold a font. With `dimLabels` the first "x:", "y:", "w:", "h:"
    // and the arrows ↔ ↕ are drawn smaller and grey.
    static void drawText(plat::GraphicsContext& ctx, const std::string& text, const plat::TextAttributes& attributes,
                         plat::Point origin, bool dimLabels);

    // The apply-result bubble of an inspector bubble view in `rect` (y upward): the inspector's
    // one drawing of it, so both show the same pill.
    static void drawBubble(plat::GraphicsContext& ctx, BubbleState state, const plat::Rect& rect);

    // The red of outlines ("#EE4538"), the guides' grey, and the dash of both (2 on, 4 off, phase 2).
    static const plat::Color& outlineColor();
    static const plat::Color& guideColor();
    static const std::vector<double>& dashLengths();
    static constexpr double kDashPhase = 2;

    // A layer's display rectangle in canvas coordinates: `selectionBounds`, else a complete
    // `boundsActual`, else `bounds`; none without a left and top edge.
    static std::optional<plat::Rect> displayRect(const Layer& layer, double scale, double dx, double dy);
    // A canvas rectangle stroked on whole pixels: ([x] + 0.5, [y] + 0.5, [w] − 1, [h] − 1).
    static void strokeAligned(plat::GraphicsContext& ctx, const plat::Rect& rect);
    // A straight line of width 1 with square caps, in the current colour and dash.
    static void strokeLine(plat::GraphicsContext& ctx, plat::Point from, plat::Point to);
    // Straight lines of one style as one path, stroked once: each stroke has a cost of its own
    // beyond its length, and a redraw draws dozens of short lines.
    struct Segment {
        plat::Point from, to;
    };
    static void strokeLines(plat::GraphicsContext& ctx, std::initializer_list<Segment> segments);
};

}  // namespace mirelo
