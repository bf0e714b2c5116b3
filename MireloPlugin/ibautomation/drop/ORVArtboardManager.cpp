/*
 * Turns the recorded label map into queued edits: one pass queues a find for each label, then the
 * import runs, then each view gets its name and panel values. The steps share one transaction,
 * which the panel step joins by opening it again. A cancelled import takes another path: the drop
 * is undone and an exception leaves the transaction's block.
 */
#include "ibautomation/drop/ORVArtboardManager.h"

#include <exception>

#include "Marionet/ActionBudget.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "overlays/OverlayWindowController.h"

namespace mirelo {

namespace {
constexpr int kMaxDropUndos = 10;
constexpr double kDropUndoInterval = 0.1;

// False for a null layer and for a layer whose type is unset.
bool isDroppedLayerOfType(const LayerPtr& layer, std::string_view type) {
    return layer && layer->type && *layer->type == type;
}
}  // namespace

// Setting a, b, then a again leaves two entries, a with its new layer still ahead of b.
void ArtboardLabelMap::set(const std::string& label, const LayerPtr& layer) {
    for (auto& entry : entries_) {
        if (entry.first != label) continue;
        entry.second = layer;
        return;
    }
    entries_.emplace_back(label, layer);
}

ORVArtboardManager::ORVArtboardManager(IBPreviewPanelPtr previewPanelController,
                                       const std::shared_ptr<XcodeProjectPlugin>& plugin)
    : previewPanelController(std::move(previewPanelController)), plugin(plugin) {}

void ORVArtboardManager::dropArtboard() {
    isArtboardMode = false;
    if (layerIds.empty()) return;
    // One user action: an Xcode that does not answer costs the drop one time-out.
    Marionet::ActionBudget action;
    // Copied and cleared before the checks below, so a drop that stops there still uses up its
    // labels and the next drop cannot pick them up.
    const ArtboardLabelMap labels = layerIds;
    layerIds.clear();
    const auto target = ibDocumentTarget(plugin.lock());
    if (!target || isRunningIBCommands()) return;
    auto transaction = target.openTransaction(false);
    // A cancelled drop leaves the transaction cancelled, so that nothing it queued is sent.
    transaction->perform([&](AXIBService& service) { dropArtboardViews(service, labels); });
}

ORVArtboardManager::FoundViews ORVArtboardManager::findDroppedViews(AXIBService& transaction,
                                                                    const ArtboardLabelMap& labels) {
    FoundViews found;
    for (const auto& [label, layer] : labels.entries()) {
        found.views.emplace_back(transaction.findView(label), layer);
        // Ends as the label of the last entry, the one the rollback watches for; it stays empty
        // only for an empty map.
        found.lastLabel = label;
    }
    return found;
}

void ORVArtboardManager::dropArtboardViews(AXIBService& transaction, const ArtboardLabelMap& labels) {
    const auto found = findDroppedViews(transaction, labels);
    if (!found.lastLabel) return;
    // Comes before naming and panels, so a cancel throws before any of those are queued.
    if (!importAssetsAndTexts(found.views)) {
        rollBack(*found.lastLabel);
        throw ORVIBDocumentEditError::cancelled;
    }
    for (const auto& view : found.views) {
        transaction.setExplicitLabel(view.second ? view.second->name : std::nullopt, view.first);
        applyPanels(view);
    }
}

void ORVArtboardManager::applyPanels(const DroppedView& found) {
    if (!previewPanelController) return;
    auto& panel = *previewPanelController;
    showInPreviewPanel(panel, found.second, false);
    const auto target = ibDocumentTarget(panel.applyAllPlugin());
    if (!target || isRunningIBCommands()) return;
    // Joins the drop's transaction.
    auto joined = target.openTransaction(false);
    const auto applies = [](const IBInspectorPanelPtr& p) { return p && p->isAppliable() && !p->isImageOrTextPanel(); };
    const auto sections = panel.applyAllSections();
    // Sections go last to first, but panels inside a section keep their order: A with a1, a2 and B
    // with b1, b2 apply as B, b1, b2, A, a1, a2.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
        if (applies(it->section)) it->section->apply(found.first);
        for (const auto& each : it->panels)
            if (applies(each)) each->apply(found.first);
    }
}

bool ORVArtboardManager::importAssetsAndTexts(const std::vector<DroppedView>& views) {
    // Off the main thread the call repeats itself there and blocks for the answer, which keeps the
    // captured references valid. On the main thread this branch must be skipped, since a
    // synchronous dispatch to its own queue would deadlock.
    if (!plat::isMainThread()) {
        bool imported = true;
        plat::DispatchQueue::main()->sync([&] { imported = importAssetsAndTexts(views); });
        return imported;
    }
    std::vector<DroppedView> assets, texts;
    for (const auto& view : views) {
        if (isDroppedLayerOfType(view.second, layerkeys::kAsset)) assets.push_back(view);
        if (isDroppedLayerOfType(view.second, layerkeys::kTextLayer)) texts.push_back(view);
    }
    if (assets.empty() && texts.empty()) return true;
    const auto importer = makeImporter ? makeImporter() : nullptr;
    // Without an importer the drop counts as imported, so naming and panels still go ahead.
    if (!importer) return true;
    try {
        if (!assets.empty()) importer->applyAssets(assets);
        if (!texts.empty()) importer->applyTexts(texts);
    } catch (const std::exception& e) {
        plat::log(std::string("Artboard import cancelled: ") + e.what());
        return false;
    } catch (...) {
        plat::log("Artboard import cancelled");
        return false;
    }
    return true;
}

void ORVArtboardManager::rollBack(const std::string& lastLabel) {
    for (int step = 0; step < kMaxDropUndos; ++step) {
        // Looked up afresh on each pass, and the label is tested before each undo, so undoing
        // stops once the dropped view is gone. If the second undo removes it, the third pass
        // breaks and earlier edits stay.
        const auto target = ibDocumentTarget(plugin.lock());
        if (!target || !target.document->canvasHasItem(lastLabel)) break;
        target.document->undo();
        plat::clock().sleep(kDropUndoInterval);
    }
}

}  // namespace mirelo
