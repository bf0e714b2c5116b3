// The callers below the asset library reach the import coordinator through slots of their own;
// the library fills them when it is loaded.
#include "assets/import/MireloImportCoordinator.h"
#include "ibautomation/AXIBViewProxy.h"
#include "inspector/ORVImageViewController.h"

namespace mirelo {

namespace {

bool applyAssetsOfImagePanel(const std::shared_ptr<plat::ViewController>& presenter,
                             const std::shared_ptr<ORVIDEService>& ideService,
                             const std::vector<ORVImageViewController::AssetItem>& items, const MireloBundleItemPtr& bundle) {
    std::vector<ViewLayerPair> pairs;
    for (const auto& item : items)
        if (auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(item.view)) pairs.push_back({proxy, item.layer});
    try {
        MireloImportCoordinator::make(presenter, ideService)->applyAssets(pairs, bundle);
    } catch (MireloImportCoordinatorError) {
        return false;
    }
    return true;
}

const bool gImagePanelSlotFilled = (ORVImageViewController::assetApplier() = applyAssetsOfImagePanel, true);

}  // namespace

}  // namespace mirelo
