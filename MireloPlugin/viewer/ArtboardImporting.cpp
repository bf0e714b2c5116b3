/*
 * Hands the views of a drop to an import coordinator, as asset items or as text items. The
 * function from canvasImporterMaker does its gathering when it is called: it follows the canvas to
 * the service, panel, design and project, has a coordinator made and wraps it through
 * coordinatorImporter. A null importer is the answer whenever a needed part is absent.
 */
#include "viewer/ArtboardImporting.h"

#include "inspector/InspectorHost.h"
#include "viewer/MireloCanvasController.h"

namespace mirelo {

namespace {

class CoordinatorImporter final : public ArtboardImporter {
public:
    CoordinatorImporter(std::shared_ptr<ImportCoordinator> coordinator, MireloBundleItemPtr bundle,
                        MireloProjectItemPtr project, std::shared_ptr<FontInspectorDelegate> fontProvider)
        : coordinator_(std::move(coordinator)),
          bundle_(std::move(bundle)),
          project_(std::move(project)),
          fontProvider_(std::move(fontProvider)) {}

    // Both pass the coordinator's cancellation on: the drop undoes itself.
    void applyAssets(const std::vector<DroppedView>& assetViews) override {
        // Keeps the order of the dropped views, each paired with its layer.
        std::vector<AssetApplyItem> items;
        for (const auto& [view, layer] : assetViews) items.push_back({view, layer});
        coordinator_->applyAssets(items, bundle_);
    }
    void applyTexts(const std::vector<DroppedView>& textViews) override {
        std::vector<TextApplyItem> items;
        for (const auto& [view, layer] : textViews) items.push_back({view, layer});
        coordinator_->applyTexts(items, project_, bundle_, fontProvider_);
    }

private:
    // Never null: coordinatorImporter refuses to build the object without one, so both methods
    // call it unchecked.
    std::shared_ptr<ImportCoordinator> coordinator_;
    MireloBundleItemPtr bundle_;
    MireloProjectItemPtr project_;
    std::shared_ptr<FontInspectorDelegate> fontProvider_;
};

}  // namespace

std::shared_ptr<ArtboardImporter> coordinatorImporter(std::shared_ptr<ImportCoordinator> coordinator,
                                                      MireloBundleItemPtr bundle,
                                                      MireloProjectItemPtr project,
                                                      std::shared_ptr<FontInspectorDelegate> fontProvider) {
    if (!coordinator) return nullptr;
    return std::make_shared<CoordinatorImporter>(std::move(coordinator), std::move(bundle),
                                                 std::move(project), std::move(fontProvider));
}

std::function<std::shared_ptr<ArtboardImporter>()> canvasImporterMaker(
    std::weak_ptr<MireloCanvasController> weak) {
    // Captures the canvas weakly, so holding this function does not keep the canvas alive. The
    // locked pointers below last for one call.
    return [weak]() -> std::shared_ptr<ArtboardImporter> {
        auto canvas = weak.lock();
        auto plugin = canvas ? canvas->mireloPlugin.lock() : nullptr;
        auto ideService = plugin ? plugin->ideService() : nullptr;
        auto content = canvas ? canvas->delegate.lock() : nullptr;
        auto panel = content ? content->canvasPreviewPanel() : nullptr;
        auto bundle = canvas ? canvas->currentBundleItem() : nullptr;
        auto project = content ? content->openProject() : nullptr;
        // Read anew at each call, so a maker registered later is still found.
        const auto& make = InspectorHost::shared().makeImportCoordinator;
        // `make` is tested too, because calling an empty std::function throws.
        if (!ideService || !panel || !bundle || !project || !make) return nullptr;
        // A maker that returns null is covered as well: coordinatorImporter passes the null on.
        return coordinatorImporter(make(canvas, ideService), bundle, project, content->fontProvider());
    };
}

}  // namespace mirelo
