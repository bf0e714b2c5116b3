#pragma once
// Maps the layer tree of one opened design onto the canvas of a plugin window: builds the canvas
// (a zooming scroll view holding the layer view and its image view), renders the design image,
// finds the layer and the spot under a design point, fits and anchors the zoom, carries the
// selection to the preview panel and composes what is drawn over the design. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/BitmapContext.h"
#include "graphics/Image.h"
#include "model/Layer.h"
#include "ui/Containers.h"
#include "ui/Event.h"
#include "viewer/CanvasCollaborators.h"
#include "viewer/LayerImageView.h"
#include "viewer/LayerView.h"

namespace mirelo {

class MireloCanvasController;

enum class CanvasFitMode { whole = 0, width = 1, height = 2 };

// The canvas scroll view: Option or Control with the scroll wheel zooms.
class MagnifyingScrollView : public plat::ScrollView {
public:
    using plat::ScrollView::ScrollView;
    std::string className() const override { return "MagnifyingScrollView"; }
    std::weak_ptr<MagnificationDelegate> magnificationDelegate;
    void scrollWheel(const plat::Event& event) override;
};

// The largest design bitmap drawn: a side of at most 32767 pixels and at most 2^26 pixels in all.
bool isDrawableBitmapSize(double width, double height);

class LayerProjection : public std::enable_shared_from_this<LayerProjection> {
public:
    virtual ~LayerProjection() = default;
    static std::shared_ptr<LayerProjection> make() { return std::shared_ptr<LayerProjection>(new LayerProjection()); }

    std::weak_ptr<LayerView> canvasView;
    std::weak_ptr<plat::ScrollView> scrollView;
    plat::GraphicsContext* inContext = nullptr;
    std::string treeMode = std::string(layerkeys::kAssetMode);
    std::shared_ptr<CanvasLayersOutline> layerTreeController;
    std::weak_ptr<MireloCanvasController> delegate;

    virtual void clearSelection(const std::vector<LayerPtr>& layers);
    virtual void setLayerTreeController(const std::shared_ptr<CanvasLayersOutline>& outline);
    virtual void showSelectedLayers(const std::vector<LayerPtr>& layers);
    virtual void drawChildren(const std::vector<LayerPtr>& children, const LayerPtr& renderRoot,
                              plat::GraphicsContext& ctx, bool passOn, bool visible);
    virtual void drawLayoutGrid(plat::GraphicsContext& ctx, double scale, const plat::Rect& frame);
    // The design image of the layer and everything below it; none when the size is not drawable.
    virtual std::optional<plat::Image> renderLayer(const LayerPtr& layer, bool skipClearing, bool passOn, double width,
                                                   double height);
    virtual void keepZoomAnchor(double oldWidth, double oldHeight, double newWidth, double newHeight,
                                std::optional<plat::Point> pointer);
    virtual int fitToView(CanvasFitMode mode);
    // The canvas for the root; a root it cannot draw gets an empty scroll view (see canvasBuilt).
    virtual std::shared_ptr<plat::ScrollView> makeScrollView(const LayerPtr& root, const plat::Rect& frame);
    virtual MireloSpotItemPtr spotAt(double x, double y);
    virtual LayerPtr layerAt(std::string_view mode, const LayerPtr& layer, double x, double y);

    // Re-renders the layer into the image view (visibility and tree-mode changes); false when
    // the layer's bounds give no drawable bitmap.
    bool showLayerImage(const LayerPtr& layer);
    void drawOverlays(plat::GraphicsContext& ctx, std::optional<plat::Rect> frame, double scale, double offsetX,
                      double offsetY);
    void drawLayer(plat::GraphicsContext& ctx, const LayerPtr& layer, const LayerPtr& renderRoot, bool visible);
    std::optional<plat::Image> loadLayerImage(const LayerPtr& layer);
    std::optional<plat::Image> layerBitmap(const Bounds& bounds, const LayerPtr& layer);
    static LayerPtr smallerLayer(const LayerPtr& current, const LayerPtr& challenger);

    std::shared_ptr<LayerImageView> imageView() const;
    // Whether the last makeScrollView built a canvas with the design image.
    bool canvasBuilt() const { return canvasBuilt_; }

protected:
    LayerProjection() = default;

private:
    bool buildCanvas(const std::shared_ptr<MagnifyingScrollView>& scroll, const LayerPtr& root, const plat::Rect& frame);
    bool canvasBuilt_ = false;
};

using LayerProjectionPtr = std::shared_ptr<LayerProjection>;

}  // namespace mirelo
