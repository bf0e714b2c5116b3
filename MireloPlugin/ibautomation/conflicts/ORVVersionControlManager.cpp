#include "ibautomation/conflicts/ORVVersionControlManager.h"

#include "Marionet/ActionBudget.h"
#include "foundation/Notification.h"
#include "ibautomation/IdentificationCommands.h"
#include "utilities/When.h"

namespace mirelo {

ORVVersionControlManager::ORVVersionControlManager(LayerPtr rootLayer, const std::shared_ptr<IBCanvasSelection>& canvasView,
                                                   IBPreviewPanelPtr previewPanelController,
                                                   const std::shared_ptr<XcodeProjectPlugin>& plugin)
    : previewPanelController(std::move(previewPanelController)),
      canvasView(canvasView),
      rootLayer(std::move(rootLayer)),
      plugin(plugin) {}

std::vector<LayerPtr> ORVVersionControlManager::flattenLayers(const LayerPtr& layer) {
    std::vector<LayerPtr> flat;
    if (!layer) return flat;
    // Depth first without recursion: a design's tree may be deeper than the stack allows. Each
    // entry is a layer and whether its children have been listed already.
    std::vector<std::pair<LayerPtr, bool>> pending;
    for (auto it = layer->layers.rbegin(); it != layer->layers.rend(); ++it)
        if (*it) pending.emplace_back(*it, false);
    while (!pending.empty()) {
        auto [next, expanded] = pending.back();
        pending.pop_back();
        if (expanded || next->layers.empty()) {
            flat.push_back(next);
            continue;
        }
        pending.emplace_back(next, true);
        for (auto it = next->layers.rbegin(); it != next->layers.rend(); ++it)
            if (*it) pending.emplace_back(*it, false);
    }
    return flat;
}

// The answers hold a null for every matching panel: only the conflicts are kept.
static ConflictList presentConflicts(const std::vector<ORVConflictItemPtr>& answers) {
    ConflictList present;
    for (const auto& item : answers)
        if (item) present.push_back(item);
    return present;
}

PromisePtr<ConflictList> ORVVersionControlManager::findConflicts(const std::vector<LayerPtr>& layers) {
    // Every panel check of every layer in one list, in layer and then panel order, waited for at
    // once: a combined promise per layer would cost one more promise and its bookkeeping per layer.
    std::vector<PromisePtr<ORVConflictItemPtr>> checks;
    // One user action: an Xcode that does not answer costs the check one time-out.
    Marionet::ActionBudget action;
    if (const auto target = ibDocumentTarget(plugin.lock())) {
        auto transaction = target.openTransaction(true);
        for (const auto& layer : layers) {
            if (!layer || !layer->identifier) continue;
            auto proxy = std::make_shared<AXIBViewProxy>(*layer->identifier);
            transaction->commands.push_back(std::make_shared<FindViewWithAccessibilityIdentifierAXIBCommand>(
                *layer->identifier, [proxy](const std::optional<std::string>& viewID) {
                    if (viewID) proxy->setId(*viewID);
                }));
            // The checks join the transaction held here (nothing else runs on the main thread
            // meanwhile), without asking for it again.
            if (!previewPanelController) continue;
            showForChecking(layer);
            appendPanelChecks(proxy, layer, checks);
        }
        // Letting the transaction go here sends the batch: the finds and the checks, layer by layer.
    }
    return when(checks)->then(instantQueue(), presentConflicts);
}

void ORVVersionControlManager::selectOnCanvas(const LayerPtr& layer) {
    layer->selected = true;
    auto canvas = canvasView.lock();
    if (!canvas) return;
    if (auto current = canvas->currentLayer()) current->selected = false;
    canvas->selectOnly(layer);
}

PromisePtr<ConflictList> ORVVersionControlManager::checkLayer(const LayerPtr& layer,
                                                             const std::shared_ptr<AXIBViewProxy>& proxy) {
    std::vector<PromisePtr<ORVConflictItemPtr>> checks;
    Marionet::ActionBudget action;
    if (previewPanelController) {
        showForChecking(layer);
        if (const auto target = ibDocumentTarget(plugin.lock())) {
            auto transaction = target.openTransaction(true);
            appendPanelChecks(proxy, layer, checks);
        }
    }
    return when(checks)->then(instantQueue(), presentConflicts);
}

void ORVVersionControlManager::showForChecking(const LayerPtr& layer) {
    selectOnCanvas(layer);
    showInPreviewPanel(*previewPanelController, layer, true);
}

std::vector<PromisePtr<ORVConflictItemPtr>> ORVVersionControlManager::checkPanels(
    const std::shared_ptr<AXIBViewProxy>& proxy, const LayerPtr& layer) {
    std::vector<PromisePtr<ORVConflictItemPtr>> promises;
    appendPanelChecks(proxy, layer, promises);
    return promises;
}

void ORVVersionControlManager::appendPanelChecks(const std::shared_ptr<AXIBViewProxy>& proxy, const LayerPtr& layer,
                                                 std::vector<PromisePtr<ORVConflictItemPtr>>& promises) {
    if (!previewPanelController) return;
    const auto sections = previewPanelController->inspectorSections();
    for (const auto& section : sections) {
        for (const auto& panel : section.panels) {
            if (!panel || !panel->isChecking()) continue;
            auto promise = Promise<ORVConflictItemPtr>::pending();
            promises.push_back(promise);
            // Answers come on the batch's queue, possibly twice: only the first one counts, as only
            // the first settling call of a promise does (atomically).
            panel->checkApplied(proxy, [promise, description = panel->conflictDescription(), layer, proxy](bool matches) {
                if (matches) {
                    promise->resolve(nullptr);
                    return;
                }
                auto item = std::make_shared<ORVConflictItem>();
                item->conflictDescription = description;
                item->layer = layer;
                item->view = proxy;
                promise->resolve(item);
            });
        }
    }
}

void ORVVersionControlManager::selectRootLayer() {
    auto canvas = canvasView.lock();
    if (canvas) {
        if (auto current = canvas->currentLayer()) current->selected = false;
        canvas->selectOnly(rootLayer);
    }
    if (previewPanelController) {
        showInPreviewPanel(*previewPanelController, rootLayer, true);
    } else {
        plat::NotificationCenter::defaultCenter().post(kLayerSelectionDidChangeNotification, nullptr);
    }
}

}  // namespace mirelo
