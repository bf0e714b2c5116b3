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
    // Above this many square points the design is drawn from a copy scaled down to the zoom.
    static constexpr double kLargeImageArea = 4480000;
    // Zoomed in beyond this, the original is shown again.
    static constexpr double kLargeImageMaxScale = 1.01;

    // All fields at their initial values; the projection then gives itself and the root.
    LayerImageView() = default;
    std::string className() const override { return "LayerImageView"; }
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    bool needsPanelToBecomeKey() const override { return false; }

    std::vector<LayerPtr> highlightedLayers;
    std::weak_ptr<LayerProjection> projection;
    LayerPtr rootLayer;
    LayerPtr currentLayer;
    // The layers chosen on the canvas. Every change goes through choose(), which the layers
    // outline and the library's lists then mark, wherever the choice was made (a click on the
    // canvas, a row of either list, Interface Builder).
    std::vector<LayerPtr> chosenLayers;
    void choose(std::vector<LayerPtr> layers);
    // While choose() has the lists mark the layers: their own selection changes then choose
    // nothing.
    bool isChoosing() const { return choosing_; }
    double prevScaleFactor = -1.0;
    plat::Point offset;
    std::optional<plat::Image> originalImage;
    // View points per design pixel, kept within 0.05 and 100 by its writers.
    double scaleFactor = 1.0;

    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;

private:
    // A large image is shown scaled to the zoom once per scale change.
    void applyLargeImageRule();
    bool choosing_ = false;
};

// A flipped image view.
class PreviewImageView : public plat::ImageView {
public:
    using plat::ImageView::ImageView;
    std::string className() const override { return "PreviewImageView"; }
    bool isFlipped() const override { return true; }
};

// A flipped view filled with its background colour, a 10-point checkerboard unless set.
class PreviewView : public plat::View {
public:
    explicit PreviewView(plat::Rect frame = plat::Rect());
    std::string className() const override { return "PreviewView"; }
    bool isFlipped() const override { return true; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    plat::Color bgColor;
};

// Swallows presses, so that they reach neither the views behind it nor the responder chain.
class IgnoreMouseEventsView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "IgnoreMouseEventsView"; }
    void mouseDown(const plat::Event&) override {}
};

}  // namespace mirelo
