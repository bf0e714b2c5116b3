#pragma once
// The ruler over the canvas: its crosshair, circle and coordinate tags, and its distances to the
// first chosen layer, handed back for the ruler panel.
#include <optional>
#include <vector>

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "model/Layer.h"
#include "viewer/Measurment.h"

namespace plat {
class GraphicsContext;
}

namespace mirelo {

struct RulerResult {
    // The ruler's distances to the first chosen layer in design pixels; none without a chosen
    // layer that has a rectangle.
    std::optional<RectMargins> margins;
    // The crossing in design pixels from the root layer's top-left corner.
    plat::Point point;
};

class RulerService {
public:
    RulerService() = delete;

    // Draws the ruler crossing at (rulerX, rulerY) of the image view, shifted by (dx, dy) into the
    // view being drawn. None when the ruler is hidden, without a frame, or when the root layer
    // has no top-left corner to measure from (the crosshair is drawn all the same).
    static std::optional<RulerResult> drawRuler(plat::GraphicsContext& ctx, const std::optional<plat::Rect>& frame,
                                                const std::vector<LayerPtr>& chosen, bool rulerShown,
                                                const LayerPtr& root, double scale, double dx, double dy, double rulerX,
                                                double rulerY);

    // "#00a3bbff".
    static const plat::Color& rulerColor();
};

}  // namespace mirelo
