#pragma once
// The image view of the canvas: the rendered design, with the layout grid and the overlays the
// projection draws over it. It holds the canvas selection and the zoom factor, which the layer
// view, the outline, the projection and other subsystems read and write directly.
#include <memory>
#include <optional>
#include <vector>

#include "model/Layer.h"
#include "ui/Controls.h"

namespace mirelo {

class LayerProjection;

// The canvas zoom stays within these (view points per design pixel).
inline constexpr double kMinCanvasScale = 0.05, kMaxCanvasScale = 100;

class LayerImageView : public plat::ImageView {
public:
    // All fields at their initial values; the projection then gives itself and the root.
    LayerImageView() = default;
    std::string className() const override { return "LayerImageView"; }
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }

    std::vector<LayerPtr> highlightedLayers;
    std::weak_ptr<LayerProjection> projection;
    LayerPtr rootLayer;
    LayerPtr currentLayer;
    std::vector<LayerPtr> chosenLayers;
    double prevScaleFactor = -1.0;
    plat::Point offset;
    std::optional<plat::Image> originalImage;
    // View points per design pixel, kept within 0.05 and 100 by its writers.
    double scaleFactor = 1.0;

    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

}  // namespace mirelo
