/*
 * Lets code that knows only the IBPreviewPanel and IBCanvasSelection interfaces work with the real
 * preview panel and canvas. Each adapter holds its target weakly and locks it anew in every call;
 * once the target is gone, getters return null or an empty list and setters do nothing. The two
 * functions at the end are the way to get an adapter.
 */
#include "viewer/IBViewerAdapters.h"

#include "inspector/IBPanelAdapters.h"
#include "inspector/ORVApplyAllViewController.h"
#include "viewer/LayerImageView.h"

namespace mirelo {

namespace {

class PreviewPanelAdapter final : public IBPreviewPanel {
public:
    explicit PreviewPanelAdapter(const std::shared_ptr<PreviewPanelController>& panel) : panel_(panel) {}
    LayerPtr selectedLayer() const override {
        auto panel = panel_.lock();
        return panel ? panel->selectedLayer() : nullptr;
    }
    void setSelectedLayer(const LayerPtr& layer) override {
        if (auto panel = panel_.lock()) panel->setSelectedLayer(layer);
    }
    void showLayer(const LayerPtr& layer) override {
        if (auto panel = panel_.lock()) panel->showLayer(layer);
    }
    std::vector<IBInspectorSection> inspectorSections() const override {
        auto panel = panel_.lock();
        // The sections are built from the panel's controllers at each call, so the result reflects
        // the inspector as it is now.
        return panel ? ibInspectorSections(panel->inspectorViewControllers) : std::vector<IBInspectorSection>{};
    }
    std::vector<IBInspectorSection> applyAllSections() const override {
        auto applyAll = applyAllController();
        return applyAll ? ibInspectorSections(applyAll->controllers) : std::vector<IBInspectorSection>{};
    }
    std::shared_ptr<XcodeProjectPlugin> applyAllPlugin() const override {
        auto applyAll = applyAllController();
        return applyAll ? applyAll->plugin.lock() : nullptr;
    }

private:
    std::shared_ptr<ORVApplyAllViewController> applyAllController() const {
        auto panel = panel_.lock();
        // The cast yields null when the panel has no such controller or one of another type; the
        // callers then report no sections and no plugin.
        return panel ? std::dynamic_pointer_cast<ORVApplyAllViewController>(panel->applyAllViewController()) : nullptr;
    }
    std::weak_ptr<PreviewPanelController> panel_;
};

class CanvasSelectionAdapter final : public IBCanvasSelection {
public:
    explicit CanvasSelectionAdapter(const std::shared_ptr<LayerView>& canvas) : canvas_(canvas) {}
    LayerPtr currentLayer() const override {
        auto canvas = canvas_.lock();
        // The image view can be absent while the canvas exists, hence the second test.
        return canvas && canvas->layerImage ? canvas->layerImage->currentLayer : nullptr;
    }
    void selectOnly(const LayerPtr& layer) override {
        auto canvas = canvas_.lock();
        if (!canvas || !canvas->layerImage) return;
        canvas->layerImage->currentLayer = layer;
        // Choosing a list of one replaces a multiple selection; `currentLayer` is set beforehand
        // so that both agree on the layer.
        canvas->layerImage->choose({layer});
        canvas->layerImage->setNeedsDisplay(true);
        // The canvas and its image view are separate views, so each is marked for redrawing.
        canvas->setNeedsDisplay(true);
    }

private:
    std::weak_ptr<LayerView> canvas_;
};

}  // namespace

IBPreviewPanelPtr ibPreviewPanel(const std::shared_ptr<PreviewPanelController>& panel) {
    // Null in, null out: callers can test the adapter itself instead of getting one that never
    // answers.
    if (!panel) return nullptr;
    return std::make_shared<PreviewPanelAdapter>(panel);
}

std::shared_ptr<IBCanvasSelection> ibCanvasSelection(const std::shared_ptr<LayerView>& canvas) {
    if (!canvas) return nullptr;
    return std::make_shared<CanvasSelectionAdapter>(canvas);
}

}  // namespace mirelo
