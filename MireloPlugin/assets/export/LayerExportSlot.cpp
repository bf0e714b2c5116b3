// The inspector's size and multiple-selection panels open the export window through their host;
// the asset library fills that slot when it is loaded.
#include "assets/export/LayerExportViewController.h"
#include "inspector/InspectorHost.h"

namespace mirelo {

namespace {

bool showLayerExportWindow(const std::vector<LayerPtr>& layers, const std::string& bundleId) {
    auto controller = LayerExportViewController::make(layers, bundleId);
    if (!controller) return false;
    controller->show();
    return true;
}

const bool gLayerExportSlotFilled = (InspectorHost::shared().showLayerExport = showLayerExportWindow, true);

}  // namespace

}  // namespace mirelo
