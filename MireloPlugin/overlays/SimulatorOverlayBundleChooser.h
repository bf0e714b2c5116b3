#pragma once
// The design chooser of the parameters window: one outline with a search row, "Active designs"
// (the designs open in any running copy of the application) and the user's projects, each
// expanding to its designs, loaded on demand. A click on a design lays it over the Simulator,
// downloading it first when it is not in the local cache.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/ActiveDesignsManager.h"
#include "cache/DesignListInterfaces.h"
#include "foundation/Notification.h"
#include "overlays/ClickThroughOutlineView.h"
#include "overlays/DesignOverlayModel.h"
#include "runtime/KeyValue.h"
#include "ui/ViewController.h"
#include "utilities/Promise.h"

namespace mirelo {

class SearchFieldItem : public plat::Object {
public:
    std::string className() const override { return "SearchFieldItem"; }
};
class LoadingItem : public plat::Object {
public:
    std::string className() const override { return "LoadingItem"; }
};
class ErrorLoadingItem : public plat::Object {
public:
    std::string className() const override { return "ErrorLoadingItem"; }
};
class ActiveDesignsItem : public plat::Object {
public:
    std::string className() const override { return "ActiveDesignsItem"; }
    std::string name = "Active designs";
    std::vector<BundleDescriptor> bundles;
};

using DesignListPromise = PromisePtr<std::vector<MireloBundleItemPtr>>;

// One project's designs: its own designs controller and the promise of their list.
struct DesignLoader {
    std::shared_ptr<BundleManagerControllerInterface> controller;
    DesignListPromise promise;
};

class SimulatorOverlayBundleChooserViewController : public plat::ViewController,
                                                    public plat::OutlineViewDataSource,
                                                    public plat::OutlineViewDelegate,
                                                    public ClickThroughOutlineViewDelegate {
public:
    SimulatorOverlayBundleChooserViewController();
    ~SimulatorOverlayBundleChooserViewController() override;
    std::string className() const override { return "SimulatorOverlayBundleChooserViewController"; }

    // Storyboard outlets: the browser's controllers from the registry, the outline made here.
    std::shared_ptr<ProjectsListControllerChooserInterface> projectsListController;
    std::shared_ptr<ORVSummaryChooserControllerInterface> summaryChooserController;
    std::shared_ptr<ClickThroughOutlineView> outlineView;
    std::shared_ptr<ActiveDesignsItem> activeDesignsItem = std::make_shared<ActiveDesignsItem>();
    long numberOfRootChildren = 0;  // top-level rows after the last refresh
    std::optional<std::vector<plat::ObjectPtr>> projects;
    std::optional<std::map<std::string, DesignLoader>> bundleItems;

    static constexpr double kDesignRowHeight = 44, kSearchRowHeight = 24, kRowHeight = 18;

    void loadView() override;
    void viewDidLoad() override;
    void setRepresentedObject(plat::Value object) override;
    std::shared_ptr<DesignOverlayModelProtocol> model() const;

    void reload();
    void projectsDidLoad();
    void rebuildProjectRows();
    void refreshRootRows();
    void reloadActiveDesigns();
    // After a log-out: the projects and their designs go, the search row and the group stay.
    void clearProjects();
    DesignListPromise makeBundleLoader(const std::string& projectId);
    void cancelDownload(const plat::ObjectPtr& sender);

    // Outline data source and delegate.
    long numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::ObjectPtr child(plat::OutlineView&, long index, const plat::ObjectPtr& item) override;
    bool isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) override;
    bool isGroupItem(plat::OutlineView&, const plat::ObjectPtr& item) override;
    bool shouldExpandItem(plat::OutlineView&, const plat::ObjectPtr& item) override;
    bool shouldSelectItem(plat::OutlineView&, const plat::ObjectPtr& item) override;
    std::optional<double> heightOfRowByItem(plat::OutlineView&, const plat::ObjectPtr& item) override;
    std::shared_ptr<plat::TableRowView> rowViewForItem(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::ViewPtr viewFor(plat::OutlineView&, const plat::TableColumnPtr&, const plat::ObjectPtr& item) override;
    void didClickItem(plat::OutlineView& outline, const plat::ObjectPtr& item) override;

private:
    std::shared_ptr<SimulatorOverlayBundleChooserViewController> me() {
        return std::static_pointer_cast<SimulatorOverlayBundleChooserViewController>(shared_from_this());
    }
    void configureProjectsList();
    void startObservingChanges();
    void stopObservingChanges();
    plat::ObjectPtr activeDesignChild(long index);
    void handleDownloadResult(DesignDownloadError result, const MireloBundleItemPtr& design,
                              const plat::ObjectPtr& parent);

    std::unique_ptr<plat::runtime::Observation> pluginsObservation_;
    std::vector<plat::NotificationCenter::Token> defaultTokens_, workspaceTokens_;
};

}  // namespace mirelo
