// The callers below the asset library reach the import coordinator through slots of their own;
// the library fills them when it is loaded.
#include "assets/import/MireloImportCoordinator.h"
#include "ibautomation/AXIBViewProxy.h"
#include "inspector/InspectorHost.h"
#include "inspector/ORVImageViewController.h"

namespace mirelo {

namespace {

// Pairs each item's view with its layer and applies the assets on a coordinator made for this one
// call. False means only that the coordinator threw its error, as it does when the import window
// is cancelled. True does not mean that every item was applied, since skipped items and a null
// bundle give it too.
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

// The comma expression stores the function in the slot and yields true; the constant exists so
// that this assignment runs during static initialization, when the library is loaded.
const bool gImagePanelSlotFilled = (ORVImageViewController::assetApplier() = applyAssetsOfImagePanel, true);

// The text and CSS panels' applies: their views are Interface Builder proxies, others are passed over.
class CoordinatorForInspector final : public ImportCoordinator {
public:
    explicit CoordinatorForInspector(std::shared_ptr<MireloImportCoordinator> coordinator)
        : coordinator_(std::move(coordinator)) {}

    void applyAssets(const std::vector<AssetApplyItem>& items, const MireloBundleItemPtr& bundle) override {
        std::vector<ViewLayerPair> pairs;
        for (const auto& item : items)
            if (auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(item.view)) pairs.push_back({proxy, item.asset});
        // A cancelled import window leaves this call as a MireloImportCoordinatorError, whereas
        // applyAssetsOfImagePanel turns the same error into false.
        coordinator_->applyAssets(pairs, bundle);
    }

    void applyTextStyles(const std::vector<TextStyleApplyItem>& items, const MireloProjectItemPtr& project,
                         const MireloBundleItemPtr& bundle) override {
        std::vector<ViewTextStyleItem> styles;
        // An item whose view is no AXIBViewProxy adds no entry, so the list passed on can be
        // shorter than the one received, or empty.
        for (const auto& item : items)
            if (auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(item.view))
                styles.push_back({proxy, item.textStyle, item.paragraphStyle, item.size});
        coordinator_->applyTextStyles(styles, project, bundle);
    }

    void applyTexts(const std::vector<TextApplyItem>& items, const MireloProjectItemPtr& project,
                    const MireloBundleItemPtr& bundle, const std::shared_ptr<FontInspectorDelegate>& fontProvider) override {
        std::vector<ViewLayerPair> pairs;
        for (const auto& item : items)
            if (auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(item.view)) pairs.push_back({proxy, item.layer});
        coordinator_->applyTexts(pairs, project, bundle, fontProvider);
    }

private:
    std::shared_ptr<MireloImportCoordinator> coordinator_;
};

// Filled at load time by the same comma expression as the image panel's slot. Each call of the
// stored function makes a new coordinator, so presenter and IDE service are those of that call.
const bool gInspectorCoordinatorFilled =
    (InspectorHost::shared().makeImportCoordinator =
         [](const std::shared_ptr<plat::ViewController>& presenter, const std::shared_ptr<ORVIDEService>& ideService) {
             return std::make_shared<CoordinatorForInspector>(MireloImportCoordinator::make(presenter, ideService));
         },
     true);

}  // namespace

}  // namespace mirelo
