/*
 * Moves the preview panel to a layer and announces it, and resolves a plugin to the document,
 * window and delegate an edit transaction needs. Callers test the resolved target before opening a
 * transaction, because opening dereferences the document without a check.
 */
#include "ibautomation/drop/IBCollaborators.h"

#include "foundation/Notification.h"
#include "ibautomation/AXIDEService.h"

namespace mirelo {

void showInPreviewPanel(IBPreviewPanel& panel, const LayerPtr& layer, bool postAnyway) {
    // By object: two layers without identifiers are different layers here.
    const bool changed = panel.selectedLayer() != layer;
    if (changed) {
        panel.showLayer(layer);
        panel.setSelectedLayer(layer);
    }
    // One notice made once: conflict detection posts it for every layer it checks.
    static const plat::Notification selectionChanged{kLayerSelectionDidChangeNotification, nullptr, {}};
    // Posted after both panel calls, so observers already find the new layer selected.
    if (changed || postAnyway) plat::NotificationCenter::defaultCenter().post(selectionChanged);
}

std::shared_ptr<AXIBService> IBDocumentTarget::openTransaction(bool readonly) const {
    return AXIBService::service(document->url(), hostWindow, delegate, readonly);
}

IBDocumentTarget ibDocumentTarget(const std::shared_ptr<XcodeProjectPlugin>& plugin) {
    const auto ide = plugin ? plugin->ideService() : nullptr;
    const auto document = ide ? ide->document() : nullptr;
    // The three casts look at one object through different interfaces; if one fails, the result is
    // an empty target that tests false.
    auto ib = std::dynamic_pointer_cast<ORVIBDocument>(document);
    auto shown = std::dynamic_pointer_cast<AXIDEDocument>(document);
    auto delegate = std::dynamic_pointer_cast<AXIBServiceDelegate>(document);
    if (!ib || !shown || !shown->ideService || !delegate) return {};
    return {ib, shown->ideService->hostWindow, delegate};
}

}  // namespace mirelo
