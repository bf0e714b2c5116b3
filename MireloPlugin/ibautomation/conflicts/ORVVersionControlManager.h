#pragma once
// Conflict detection: compares the design open in the viewer with the storyboard or XIB open in
// Xcode. Each layer with an identifier is matched to the view whose accessibility identifier is
// that identifier; every checking inspector panel of the layer asks whether the view already has
// its value, and each "no" is one conflict named by the panel. The viewer itself does the work:
// each layer is selected in turn so that the preview panel builds its panels. Main thread; the
// checks' answers arrive from the command batch.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Image.h"
#include "ibautomation/drop/IBCollaborators.h"
#include "utilities/Promise.h"

namespace mirelo {

// One difference between a layer and its view.
class ORVConflictItem final : public plat::Object {
public:
    std::string className() const override { return "ORVConflictItem"; }
    // The description of the panel that found it ("Opacity", "Fill Color", ...).
    std::optional<std::string> conflictDescription;
    LayerPtr layer;
    // Reserved for a picture of the difference; detection leaves it empty.
    std::optional<plat::Image> previewImage;
    std::shared_ptr<ORVIBView> view;
};
using ORVConflictItemPtr = std::shared_ptr<ORVConflictItem>;
using ConflictList = std::vector<ORVConflictItemPtr>;

class ORVVersionControlManager final : public plat::Object {
public:
    ORVVersionControlManager(LayerPtr rootLayer, const std::shared_ptr<IBCanvasSelection>& canvasView,
                             IBPreviewPanelPtr previewPanelController, const std::shared_ptr<XcodeProjectPlugin>& plugin);
    std::string className() const override { return "ORVVersionControlManager"; }

    IBPreviewPanelPtr previewPanelController;
    std::weak_ptr<IBCanvasSelection> canvasView;
    LayerPtr rootLayer;
    std::weak_ptr<XcodeProjectPlugin> plugin;

    // Every layer below `layer`, children before their parents, in the order of `layers`.
    static std::vector<LayerPtr> flattenLayers(const LayerPtr& layer);
    // The conflicts of the layers, in layer order and within a layer in panel order, fulfilled on
    // the main queue once every check has answered; at once empty without a plugin, a storyboard or
    // XIB, or a layer with an identifier.
    PromisePtr<ConflictList> findConflicts(const std::vector<LayerPtr>& layers);
    // One layer: selected on the canvas and in the preview panel, then its panels checked
    // against the proxy's view.
    PromisePtr<ConflictList> checkLayer(const LayerPtr& layer, const std::shared_ptr<AXIBViewProxy>& proxy);
    // One promise per checking panel of the layer shown now; each takes its check's first answer.
    std::vector<PromisePtr<ORVConflictItemPtr>> checkPanels(const std::shared_ptr<AXIBViewProxy>& proxy,
                                                            const LayerPtr& layer);
    // The root layer as the viewer's selection again.
    void selectRootLayer();

private:
    void selectOnCanvas(const LayerPtr& layer);
    // Selects the layer on the canvas and in the preview panel, which then shows its panels.
    void showForChecking(const LayerPtr& layer);
    // checkPanels, appending to a list the caller keeps.
    void appendPanelChecks(const std::shared_ptr<AXIBViewProxy>& proxy, const LayerPtr& layer,
                           std::vector<PromisePtr<ORVConflictItemPtr>>& promises);
};

}  // namespace mirelo
