/*
 * Fills an outline with a search row, a group of active designs and the user's projects, and
 * passes the design the user clicks to the overlay's model, downloading it when it is not on disk.
 * A new represented object configures the projects list, whose reload hook rebuilds `projects`;
 * refreshRootRows then brings the outline into line with it. The designs of a project come from a
 * loader in `bundleItems`, made when first needed, and the data source methods choose design,
 * loading or error rows by the state of its promise. Row changes run on the main queue, and queued
 * blocks hold the chooser weakly, so a late answer does not keep it alive.
 */
#include "overlays/SimulatorOverlayBundleChooser.h"

#include <algorithm>

#include "cache/BatchDownload.h"
#include "dispatch/Operation.h"
#include "overlays/SimulatorOverlayHost.h"
#include "service/AuthController.h"
#include "service/OrveltNetworking.h"
#include "ui/Containers.h"
#include "ui/Workspace.h"
#include "utilities/WindowingExtensions.h"

namespace mirelo {

using chooser::BundleCellView;
using chooser::ChooserCellView;
using chooser::ErrorLoadingCellView;
using chooser::LoadingCellView;
using chooser::NameCellView;
using chooser::SearchFieldCell;
using plat::DispatchQueue;
using plat::ObjectPtr;
using plat::Rect;

namespace {

inline constexpr const char* kCurrentBundleDidChangeNotification = "CurrentBundleDidChangeNotification";

// Gives null both when the storyboard is missing and when the controller made for the identifier
// is not a T, so callers have to check the result.
template <class T>
std::shared_ptr<T> fromRegistry(const char* identifier) {
    auto storyboard = plat::Storyboard::named(kDesignChooserStoryboard);
    if (!storyboard) return nullptr;
    return std::dynamic_pointer_cast<T>(storyboard->instantiateController(identifier));
}

bool isDesign(const ObjectPtr& item) { return bool(std::dynamic_pointer_cast<MireloBundleItem>(item)); }
// A null item gives null too, which lets callers pass an outline parent without checking it first.
std::shared_ptr<MireloProjectItem> asProject(const ObjectPtr& item) {
    return std::dynamic_pointer_cast<MireloProjectItem>(item);
}

}  // namespace

SimulatorOverlayBundleChooserViewController::SimulatorOverlayBundleChooserViewController() {
    projectsListController = fromRegistry<ProjectsListControllerChooserInterface>(kChooserProjectsListIdentifier);
    summaryChooserController = fromRegistry<ORVSummaryChooserControllerInterface>(kChooserSummaryChooserIdentifier);
}

// The handlers hold the chooser weakly, but the notification centres would go on keeping them, so
// the tokens are given back here.
SimulatorOverlayBundleChooserViewController::~SimulatorOverlayBundleChooserViewController() { stopObservingChanges(); }

// Null until a represented object is set, and also when that object is not a design overlay model;
// the methods below check for both at once.
std::shared_ptr<DesignOverlayModelProtocol> SimulatorOverlayBundleChooserViewController::model() const {
    return representedObject().objectAs<DesignOverlayModelProtocol>();
}

void SimulatorOverlayBundleChooserViewController::loadView() {
    // The outline takes its rows' height and scrolls in the pane, the first row at its top.
    auto root = std::make_shared<plat::ScrollView>(Rect(0, 0, 300, 300));
    root->setHasVerticalScroller(true);
    root->setDrawsBackground(false);
    outlineView = std::make_shared<ClickThroughOutlineView>(Rect(0, 0, 300, 300));
    outlineView->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    outlineView->addTableColumn(std::make_shared<plat::TableColumn>("Designs"));
    auto self = me();
    outlineView->setDataSource(self);
    outlineView->setDelegate(self);
    // The cells the storyboard registers with the outline.
    // Weakly: the outline keeps its factories, and the chooser keeps the outline.
    std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = self;
    outlineView->registerViewFactory("BundleItemCell", [weak] {
        auto cell = std::make_shared<BundleCellView>(Rect(0, 0, 300, kDesignRowHeight));
        // If the chooser is already gone the cell is still made, just without an action on its
        // cancel button.
        if (auto chooser = weak.lock())
            cell->cancelButton->setTargetAction(chooser, &SimulatorOverlayBundleChooserViewController::cancelDownload);
        return plat::ViewPtr(cell);
    });
    outlineView->registerViewFactory("ProjectItemCell",
                                     [] { return plat::ViewPtr(std::make_shared<NameCellView>(Rect(0, 0, 300, kRowHeight))); });
    outlineView->registerViewFactory("LoadingCell",
                                     [] { return plat::ViewPtr(std::make_shared<LoadingCellView>(Rect(0, 0, 300, kRowHeight))); });
    outlineView->registerViewFactory(
        "ErrorLoadingCell", [] { return plat::ViewPtr(std::make_shared<ErrorLoadingCellView>(Rect(0, 0, 300, kRowHeight))); });
    outlineView->registerViewFactory(
        "SearchFieldCell", [] { return plat::ViewPtr(std::make_shared<SearchFieldCell>(Rect(0, 0, 300, kSearchRowHeight))); });
    root->setDocumentView(outlineView);
    setView(root);
}

void SimulatorOverlayBundleChooserViewController::viewDidLoad() {
    plat::ViewController::viewDidLoad();
    // The layer has to be asked for first, since the next line writes to it.
    outlineView->setWantsLayer(true);
    outlineView->layer()->backgroundColor = plat::Color::clear();
}

// Each new object runs the whole configuration again, so the observers and the projects list move
// to the new model's plugin controller.
void SimulatorOverlayBundleChooserViewController::setRepresentedObject(plat::Value object) {
    plat::ViewController::setRepresentedObject(std::move(object));
    configureProjectsList();
}

// ---- Loading projects ----

void SimulatorOverlayBundleChooserViewController::configureProjectsList() {
    auto m = model();
    auto host = m ? m->pluginController() : nullptr;
    if (!host || !projectsListController) return;
    // Called for its effect: it loads the view, so that `outlineView` exists before the reload and
    // the notifications below start to change rows.
    view();
    projectsListController->setAuth(host->auth());
    projectsListController->setNetworking(host->networking());
    std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
    // Set before the reload, so that changes reported by the very first load already rebuild the
    // rows.
    projectsListController->setReloadProjectsHook([weak] {
        if (auto self = weak.lock()) self->rebuildProjectRows();
    });
    // Configuration can run more than once. Without this the tokens of the earlier run would stay
    // and each notification would be handled twice.
    stopObservingChanges();
    reload();
    startObservingChanges();
}

// Reachable: the projects are loaded over the network and projectsDidLoad follows. Otherwise, or
// with no networking set, the cached projects are loaded; that call is given no completion, so
// projectsDidLoad does not run after it.
void SimulatorOverlayBundleChooserViewController::reload() {
    if (!projectsListController) return;
    auto networking = projectsListController->networking();
    if (networking && networking->isReachable()) {
        std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
        projectsListController->loadProjects([weak] {
            if (auto self = weak.lock()) self->projectsDidLoad();
        });
    } else {
        projectsListController->loadCachedProjects();
    }
}

// With projects in the list, the search is cleared on the main queue. With an empty or missing
// list the rows are rebuilt directly, so that the search row and the active designs appear even
// for a user without projects.
void SimulatorOverlayBundleChooserViewController::projectsDidLoad() {
    auto list = projectsListController->mireloProjectsList();
    if (list && !list->array().empty()) {
        std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
        DispatchQueue::main()->async([weak] {
            auto self = weak.lock();
            if (!self) return;
            // The field is emptied along with the list's own search because rebuildProjectRows
            // takes its filter text from the field; text left there would filter the new projects
            // again.
            if (auto field = self->projectsListController->searchField()) field->setStringValue("");
            self->projectsListController->clearSearch();
        });
    } else {
        rebuildProjectRows();
    }
}

// Makes the root rows in a fixed order: the search row, the active designs, then the projects that
// pass the filter. With no search text and 3 projects that is 5 rows; with a text that matches 1
// project it is 2, since the active designs are left out during a search.
void SimulatorOverlayBundleChooserViewController::rebuildProjectRows() {
    std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
    DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self || !self->projectsListController) return;
        auto& list = *self->projectsListController;
        std::optional<std::string> text;
        // There is no field until the outline has asked for the search cell; `text` then stays
        // unset and counts as no search.
        if (auto field = list.searchField()) text = field->stringValue();
        // Must come before the search array is read below, which holds what this filter found.
        list.filterProjects(text, list.sortProjectsBy(), list.sortDirectionAscending());
        std::vector<ObjectPtr> rows{std::make_shared<SearchFieldItem>()};
        if (!text || text->empty()) rows.push_back(self->activeDesignsItem);
        if (auto found = list.mireloProjectsSearchArray(); found)
            for (auto& project : *found) rows.push_back(project);
        self->projects = std::move(rows);
        // The main queue runs its blocks in order, so the root rows are in place before the active
        // designs, which are children of one of them, are inserted or removed.
        DispatchQueue::main()->async([weak] {
            if (auto s = weak.lock()) s->refreshRootRows();
        });
        DispatchQueue::main()->async([weak] {
            if (auto s = weak.lock()) s->reloadActiveDesigns();
        });
    });
}

// Expects `projects` to hold the new rows already, while the outline still shows the old ones.
// Keeps row 0 and replaces all the others.
void SimulatorOverlayBundleChooserViewController::refreshRootRows() {
    // Puts an empty map in place of the old one, so every loader is dropped, failed ones included,
    // and a project's designs are loaded afresh when next needed.
    bundleItems.emplace();
    if (outlineView->numberOfRows() == 0) {
        outlineView->reloadData();
    } else {
        // Row 0, the search row, stays: its field keeps the text and the focus while the user types.
        if (numberOfRootChildren >= 2) {
            // The range to remove comes from the count the outline had after the last refresh, not
            // from `projects`, which has changed since. Going from 5 rows to 3 removes rows 1 to 4
            // here and inserts rows 1 and 2 below.
            plat::IndexSet rows;
            for (long i = 1; i < numberOfRootChildren; ++i) rows.insert(i);
            outlineView->removeItems(rows, nullptr, plat::TableViewAnimation::None);
        }
        long count = projects ? long(projects->size()) : 0;
        if (count >= 2) {
            plat::IndexSet rows;
            for (long i = 1; i < count; ++i) rows.insert(i);
            outlineView->insertItems(rows, nullptr, plat::TableViewAnimation::None);
        }
    }
    // Read back from the outline, as the next refresh takes its range of rows to remove from this
    // number.
    numberOfRootChildren = outlineView->numberOfChildrenOfItem(nullptr);
}

void SimulatorOverlayBundleChooserViewController::clearProjects() {
    std::vector<ObjectPtr> rows;
    // The same search item is kept when there is one, because refreshRootRows leaves row 0 in the
    // outline and that row must go on standing for the item `projects` begins with.
    rows.push_back(projects && !projects->empty() ? projects->front() : std::make_shared<SearchFieldItem>());
    rows.push_back(activeDesignsItem);
    projects = std::move(rows);
    // The loaders of the user who left go with their rows: their late lists land nowhere.
    bundleItems.reset();
    refreshRootRows();
}

// Changes the group by differences instead of reloading it, so rows that stay are not touched.
// With A, B, C listed and B, D active now, rows 0 and 2 are removed, D is inserted at row 1, and
// the list becomes B, D.
void SimulatorOverlayBundleChooserViewController::reloadActiveDesigns() {
    std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
    DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto m = self->model();
        auto host = m ? m->pluginController() : nullptr;
        auto manager = host ? host->activeDesignsManager() : nullptr;
        if (!manager) return;
        auto fresh = manager->activeDesigns();
        auto& bundles = self->activeDesignsItem->bundles;
        plat::IndexSet removed;
        // Runs from the end so that an erase does not shift the entries still to be visited; the
        // indexes gathered in `removed` are therefore those of the old list, which the outline
        // still shows.
        for (long i = long(bundles.size()) - 1; i >= 0; --i) {
            auto it = std::find_if(fresh.begin(), fresh.end(),
                                   [&](const BundleDescriptor& d) { return d.bundleId == bundles[i].bundleId; });
            if (it != fresh.end()) {
                // A design already listed is struck from this local copy, so that only the new
                // ones remain in `fresh` after the loop.
                fresh.erase(it);
            } else {
                bundles.erase(bundles.begin() + i);
                removed.insert(i);
            }
        }
        plat::IndexSet inserted;
        // Counted from the list after the removals, so the outline must be told of the removals
        // first and of the insertions second, as below.
        for (std::size_t i = 0; i < fresh.size(); ++i) inserted.insert(long(bundles.size() + i));
        bundles.insert(bundles.end(), fresh.begin(), fresh.end());
        // `bundles` has its final content by now, so the outline finds the right counts and
        // children if it asks the data source during these two calls.
        self->outlineView->removeItems(removed, self->activeDesignsItem, plat::TableViewAnimation::SlideUp);
        self->outlineView->insertItems(inserted, self->activeDesignsItem, plat::TableViewAnimation::SlideDown);
    });
}

// Registers the loader in `bundleItems` before the load starts. Callers look there first, so a
// project has one load at a time, and the rows can read its state while it is pending.
DesignListPromise SimulatorOverlayBundleChooserViewController::makeBundleLoader(const std::string& projectId) {
    auto promise = Promise<std::vector<MireloBundleItemPtr>>::pending(DispatchQueue::main());
    auto controller = fromRegistry<BundleManagerControllerInterface>(kChooserBundleManagerIdentifier);
    if (!bundleItems) bundleItems.emplace();
    (*bundleItems)[projectId] = DesignLoader{controller, promise};
    // The rejected promise stays in the map: the project then shows an error row, and no new
    // attempt is made until the map is emptied by refreshRootRows or clearProjects.
    if (!controller) {
        promise->reject(plat::Error{"SimOverlay", 0, "No designs list", {}});
        return promise;
    }
    controller->setProjectId(projectId);
    auto m = model();
    if (auto host = m ? m->pluginController() : nullptr) {
        controller->setAuth(host->auth());
        controller->setNetworking(host->networking());
    }
    auto network = std::make_shared<plat::OperationQueue>("SimOverlay Network queue");
    // Up to three network operations of this project run at once, while its cache loads run one by
    // one. Each loader has its own pair of queues, so these limits are per project, not for the
    // whole chooser.
    network->setMaxConcurrentOperationCount(3);
    auto cache = std::make_shared<plat::OperationQueue>("SimOverlay Cache load queue");
    cache->setMaxConcurrentOperationCount(1);
    controller->setNetworkQueue(network);
    controller->setCacheLoadQueue(cache);
    // Weak, so that a completion kept by the controller does not keep the controller itself alive;
    // its owner is the entry in `bundleItems`.
    std::weak_ptr<BundleManagerControllerInterface> weakController = controller;
    // The account, networking and queues are all set before this call, as the load starts here.
    controller->reloadBundles([promise, weakController](const std::optional<plat::Error>& error) {
        if (error) return promise->reject(*error);
        std::vector<MireloBundleItemPtr> designs;
        // If the controller is gone, or has no list, the promise resolves with no designs instead
        // of failing, and the project shows no rows.
        if (auto c = weakController.lock())
            if (auto list = c->mireloBundlesList())
                if (auto all = list->array()) designs = std::move(*all);
        promise->resolve(std::move(designs));
    });
    return promise;
}

// ---- Outline ----

long SimulatorOverlayBundleChooserViewController::numberOfChildren(plat::OutlineView&, const ObjectPtr& item) {
    // A null item stands for the root of the outline.
    if (!item) return projects ? long(projects->size()) : 0;
    if (auto group = std::dynamic_pointer_cast<ActiveDesignsItem>(item)) return long(group->bundles.size());
    if (auto project = asProject(item)) {
        if (bundleItems)
            if (auto it = bundleItems->find(project->id); it != bundleItems->end()) {
                auto state = it->second.promise->state();
                if (auto v = state.valuePointer()) return long(v->size());
            }
        // One row for a project that is not loaded, still loading or failed: child() fills it with
        // a loading or an error item. A project loaded with no designs returned 0 above.
        return 1;
    }
    return 0;
}

// Has to agree with numberOfChildren: the index is checked against the same lists, and where that
// method answers 1 for an unfinished or failed project, a single placeholder is returned here.
ObjectPtr SimulatorOverlayBundleChooserViewController::child(plat::OutlineView&, long index, const ObjectPtr& item) {
    if (!item) return projects && index >= 0 && index < long(projects->size()) ? (*projects)[std::size_t(index)] : nullptr;
    if (std::dynamic_pointer_cast<ActiveDesignsItem>(item)) return activeDesignChild(index);
    if (auto project = asProject(item)) {
        if (bundleItems)
            if (auto it = bundleItems->find(project->id); it != bundleItems->end()) {
                auto state = it->second.promise->state();
                if (auto v = state.valuePointer())
                    return index >= 0 && index < long(v->size()) ? ObjectPtr((*v)[std::size_t(index)]) : nullptr;
                if (state.isRejected()) return std::make_shared<ErrorLoadingItem>();
            }
        return std::make_shared<LoadingItem>();
    }
    return nullptr;
}

// An active design is known only by its ids, so the design item is looked up in the loaded list of
// its project. Asking for a row may therefore start that project's load and show a loading row
// meanwhile.
ObjectPtr SimulatorOverlayBundleChooserViewController::activeDesignChild(long index) {
    auto& bundles = activeDesignsItem->bundles;
    if (index < 0 || index >= long(bundles.size())) return nullptr;
    BundleDescriptor d = bundles[std::size_t(index)];
    if (bundleItems)
        if (auto it = bundleItems->find(d.projectId); it != bundleItems->end()) {
            auto state = it->second.promise->state();
            if (auto v = state.valuePointer()) {
                for (auto& design : *v)
                    if (auto id = design->id.get(); id && *id == d.bundleId) return design;
                // The list has arrived but has no design with this id, so waiting longer would not
                // help: the row shows an error.
                return std::make_shared<ErrorLoadingItem>();
            }
            if (state.isRejected()) return std::make_shared<ErrorLoadingItem>();
            return std::make_shared<LoadingItem>();
        }
    // The new loader is in the map when this returns, so a second active design of the same
    // project finds it pending and shares the load.
    auto promise = makeBundleLoader(d.projectId);
    std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
    // The whole group is reloaded, since several of its rows may have been waiting for this
    // project. Success and failure both come here; the rows then read the outcome from the
    // promise.
    promise->always([weak](const Result<std::vector<MireloBundleItemPtr>>&) {
        if (auto self = weak.lock()) self->outlineView->reloadItem(self->activeDesignsItem, true);
    });
    return std::make_shared<LoadingItem>();
}

bool SimulatorOverlayBundleChooserViewController::isItemExpandable(plat::OutlineView&, const ObjectPtr& item) {
    return bool(asProject(item)) || bool(std::dynamic_pointer_cast<ActiveDesignsItem>(item));
}

bool SimulatorOverlayBundleChooserViewController::isGroupItem(plat::OutlineView& o, const ObjectPtr& item) {
    return isItemExpandable(o, item);
}

// Expanding a project is what starts its load.
bool SimulatorOverlayBundleChooserViewController::shouldExpandItem(plat::OutlineView&, const ObjectPtr& item) {
    if (std::dynamic_pointer_cast<ActiveDesignsItem>(item)) return true;
    auto project = asProject(item);
    if (!project) return false;
    // A loader that is present is left alone even if it failed, so closing and opening the project
    // does not load it again.
    if (!bundleItems || !bundleItems->count(project->id)) {
        auto promise = makeBundleLoader(project->id);
        std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
        ObjectPtr row = project;
        promise->always([weak, row](const Result<std::vector<MireloBundleItemPtr>>&) {
            if (auto self = weak.lock()) self->outlineView->reloadItem(row, true);
        });
    }
    // The project opens at once, on its loading row; the reload above replaces that row when the
    // promise settles.
    return true;
}

// Loading rows and the rows that expand refuse selection; designs accept it.
bool SimulatorOverlayBundleChooserViewController::shouldSelectItem(plat::OutlineView& o, const ObjectPtr& item) {
    if (std::dynamic_pointer_cast<LoadingItem>(item)) return false;
    return !isGroupItem(o, item);
}

std::optional<double> SimulatorOverlayBundleChooserViewController::heightOfRowByItem(plat::OutlineView&,
                                                                                     const ObjectPtr& item) {
    // These heights match the frames the cell factories in loadView use, so the two should be
    // changed together.
    if (isDesign(item)) return kDesignRowHeight;
    if (std::dynamic_pointer_cast<SearchFieldItem>(item)) return kSearchRowHeight;
    return kRowHeight;
}

std::shared_ptr<plat::TableRowView> SimulatorOverlayBundleChooserViewController::rowViewForItem(plat::OutlineView&,
                                                                                               const ObjectPtr& item) {
    if (isDesign(item)) return std::make_shared<SimulatorOverlayBundleChooserRow>();
    return std::make_shared<SimulatorOverlayTableRow>();
}

plat::ViewPtr SimulatorOverlayBundleChooserViewController::viewFor(plat::OutlineView& outline,
                                                                   const plat::TableColumnPtr&, const ObjectPtr& item) {
    // The names must be those registered in loadView. An item of no known kind gets no view.
    const char* identifier = nullptr;
    if (isDesign(item)) identifier = "BundleItemCell";
    else if (asProject(item) || std::dynamic_pointer_cast<ActiveDesignsItem>(item)) identifier = "ProjectItemCell";
    else if (std::dynamic_pointer_cast<LoadingItem>(item)) identifier = "LoadingCell";
    else if (std::dynamic_pointer_cast<ErrorLoadingItem>(item)) identifier = "ErrorLoadingCell";
    else if (std::dynamic_pointer_cast<SearchFieldItem>(item)) identifier = "SearchFieldCell";
    if (!identifier) return nullptr;
    auto view = outline.makeView(identifier, shared_from_this());
    auto cell = std::dynamic_pointer_cast<ChooserCellView>(view);
    // A view of another class is returned as it is, without being filled.
    if (!cell) return view;
    cell->objectValue = plat::Value(item);
    if (auto design = std::dynamic_pointer_cast<BundleCellView>(cell)) design->show(item);
    if (auto project = asProject(item)) cell->label->setStringValue(project->name.get().value_or(""));
    if (auto group = std::dynamic_pointer_cast<ActiveDesignsItem>(item)) cell->label->setStringValue(group->name);
    if (auto loading = std::dynamic_pointer_cast<LoadingCellView>(cell)) loading->spinner->startAnimation();
    // This is where the projects list gets the search field that rebuildProjectRows reads. The
    // field stays in use across refreshes because row 0 is not replaced.
    if (auto search = std::dynamic_pointer_cast<SearchFieldCell>(cell); search && projectsListController)
        projectsListController->setSearchField(search->searchField);
    return view;
}

// ---- Choosing and downloading ----

void SimulatorOverlayBundleChooserViewController::didClickItem(plat::OutlineView& outline, const ObjectPtr& item) {
    auto design = std::dynamic_pointer_cast<MireloBundleItem>(item);
    if (!design) return;
    auto parent = outline.parentForItem(item);
    std::optional<std::string> projectId;
    // Under a project the parent row gives the id. Under the active designs the parent is the
    // group, so the design's own project id is used; without either the click does nothing.
    if (auto project = asProject(parent)) projectId = project->id;
    else projectId = design->projectId.get();
    if (!projectId) return;
    auto m = model();
    if (!m) return;
    // Only index 0 is changed, to 1; a mode the user has already picked is kept.
    if (m->blendingModeButtonIndex() == 0) m->setBlendingModeButtonIndex(1);
    // Has to come before the download: its completion drops any result whose design is not the one
    // selected in the model.
    m->setSelectedBundleItem(design);
    // A design already on disk needs no download, so choosing it ends here.
    if (design->isExistsAtLocalPath() || !bundleItems) return;
    auto it = bundleItems->find(*projectId);
    if (it == bundleItems->end() || !it->second.controller) return;
    std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
    // The loader's controller does the download, as it already has the account, networking and
    // queues for this project.
    it->second.controller->downloadBundle(design, *projectId, [weak, m, design, parent](DesignDownloadError result) {
        auto self = weak.lock();
        // A later choice makes this result stale.
        if (!self || m->selectedBundleItem() != design) return;
        self->handleDownloadResult(result, design, parent);
    });
}

void SimulatorOverlayBundleChooserViewController::handleDownloadResult(DesignDownloadError result,
                                                                       const MireloBundleItemPtr& design,
                                                                       const ObjectPtr& parent) {
    std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
    DispatchQueue::main()->async([weak, result, design, parent] {
        auto self = weak.lock();
        if (!self) return;
        auto m = self->model();
        // Checked again because the user may have chosen another design between the completion and
        // this block.
        if (!m || m->selectedBundleItem() != design) return;
        switch (result) {
        case DesignDownloadError::none: {
            m->setSelectedBundleItem(design);
            // The parent's rows are reloaded before the design is selected, so that the selection
            // is made on the new rows.
            self->outlineView->reloadItem(parent, true);
            selectItemRevealingParents(*self->outlineView, design);
            break;
        }
        case DesignDownloadError::bundleError:
        case DesignDownloadError::accountError:
        case DesignDownloadError::noSpace:
            // These three failures are explained to the user. Without a plugin controller only the
            // alert is skipped; the selection is still cleared.
            if (auto host = m->pluginController()) {
                AlertRequest request;
                request.informativeText = designDownloadFailureText(result);
                request.buttons = {"OK"};
                request.style = plat::AlertStyle::Informational;
                request.sheet = true;
                host->showAlert(request);
            }
            m->setSelectedBundleItem(nullptr);
            break;
        // Any other result clears the selection without a message.
        default: m->setSelectedBundleItem(nullptr); break;
        }
    });
}

void SimulatorOverlayBundleChooserViewController::cancelDownload(const ObjectPtr& sender) {
    auto view = std::dynamic_pointer_cast<plat::View>(sender);
    if (!view || !outlineView) return;
    // The button does not know its row, so its own origin is converted to the outline's
    // coordinates and the row at that point is taken. This stays right after rows above have been
    // added or removed.
    long row = outlineView->rowAtPoint(outlineView->convertPoint(plat::Point{0, 0}, view.get()));
    if (row < 0) return;
    auto design = std::dynamic_pointer_cast<MireloBundleItem>(outlineView->itemAtRow(row));
    if (!design) return;
    // The download is held weakly by the design; if it has gone there is nothing to cancel.
    if (auto download = design->batchDownload.get().lock()) download->cancel();
    // Only this row is deselected, so cancelling one download leaves another selected design
    // alone.
    if (outlineView->selectedRow() == row) outlineView->deselectRow(row);
}

// ---- Observation ----

void SimulatorOverlayBundleChooserViewController::startObservingChanges() {
    auto m = model();
    auto host = m ? m->pluginController() : nullptr;
    if (!host) return;
    std::weak_ptr<SimulatorOverlayBundleChooserViewController> weak = me();
    // Shared by the notifications that can change the active designs. It may run on whatever
    // thread posts them, since reloadActiveDesigns moves to the main queue itself.
    auto reloadActive = [weak](const plat::Notification&) {
        if (auto self = weak.lock()) self->reloadActiveDesigns();
    };
    pluginsObservation_ = std::make_unique<plat::runtime::Observation>(
        host, kPluginsKey, plat::runtime::ObservingOptionNew, [weak](plat::Object&, const plat::runtime::KeyValueChange&) {
            if (auto self = weak.lock()) self->reloadActiveDesigns();
        });
    auto& center = plat::NotificationCenter::defaultCenter();
    for (const char* name : {kCurrentBundleDidChangeNotification, kActiveDesignsDidChangeNotification})
        defaultTokens_.push_back(center.addObserver(name, nullptr, nullptr, reloadActive));
    // The chooser is made with the Simulator's overlay, often before the user signs in: a chooser
    // that lists no project yet loads the user's projects once the user has signed in.
    defaultTokens_.push_back(center.addObserver(kLoginDidEndNotification, host->auth().get(), nullptr,
                                                [weak](const plat::Notification&) {
        // `projects` is read and changed on the main queue, so the check waits until it runs
        // there.
        DispatchQueue::main()->async([weak] {
            auto self = weak.lock();
            // Looks for a project row instead of an empty list, because the search row and the
            // active designs are there even when no project is.
            if (!self || (self->projects && std::any_of(self->projects->begin(), self->projects->end(),
                                                        [](const ObjectPtr& row) { return bool(asProject(row)); })))
                return;
            self->reload();
        });
    }));
    // Whoever signs in next sees their own projects only.
    defaultTokens_.push_back(center.addObserver(kDidLogOutNotification, host->auth().get(), nullptr,
                                                [weak](const plat::Notification&) {
        DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) self->clearProjects();
        });
    }));
    // The workspace has a notification centre of its own, so this token is kept apart: it must be
    // returned to the centre that issued it.
    workspaceTokens_.push_back(plat::Workspace::shared().notificationCenter().addObserver(
        plat::kWorkspaceDidTerminateApplicationNotification, nullptr, nullptr, reloadActive));
}

// Does nothing when nothing is observed, so it can be called before the first start and again from
// the destructor. Clearing the lists keeps a later call from removing the same tokens twice.
void SimulatorOverlayBundleChooserViewController::stopObservingChanges() {
    pluginsObservation_.reset();
    for (auto t : defaultTokens_) plat::NotificationCenter::defaultCenter().removeObserver(t);
    for (auto t : workspaceTokens_) plat::Workspace::shared().notificationCenter().removeObserver(t);
    defaultTokens_.clear();
    workspaceTokens_.clear();
}

}  // namespace mirelo
