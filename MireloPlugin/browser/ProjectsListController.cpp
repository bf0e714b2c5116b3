/*
 * Runs a page that shows the user's projects as a grid of cards, with search, sorting, sync
 * switches and a status area for loading and errors. A load checks the account, asks the service
 * and hands the reply to a handler on the main queue, which keeps it as the full list. The table's
 * callbacks filter and sort that list into a second array and turn row and column into an index in
 * it. One stored state decides which views are visible. Closures kept by queues, buttons and
 * services hold the controller weakly. A wrapper at the end lets a chooser drive such a list
 * through an interface.
 */
#include "browser/ProjectsListController.h"

#include <algorithm>
#include <cmath>

#include "browser/ListOrder.h"
#include "browser/ProjectCellView.h"
#include "browser/TokenCheck.h"
#include "cache/DesignListInterfaces.h"
#include "cache/OrveltDatabaseService.h"
#include "cache/SyncProjectManager.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "service/MireloBundlesService.h"
#include "service/MireloOAuth.h"
#include "service/ServiceConfiguration.h"
#include "ui/Window.h"

namespace mirelo {

namespace {

// Compared by exact text with the domain of a failed projects request: a match ends the session,
// while an error of another domain is shown as a network problem.
constexpr const char* kAccountErrorDomain = "Account Error";

// A view that reports its frame changes, so the grid follows the page's width.
class FrameView : public plat::View {
public:
    using plat::View::View;
    std::function<void()> onFrameChange;
    void setFrame(const plat::Rect& frame) override {
        // The base takes the new frame first, because the hook reads the view's width again to lay
        // out the columns.
        plat::View::setFrame(frame);
        if (onFrameChange) onFrameChange();
    }
};

}  // namespace

ProjectsListController::ProjectsListController() = default;

ProjectsListController::~ProjectsListController() {
    // Needed although viewWillDisappear removes the observers too: that method returns early while
    // the view still has a superview, so tokens can be left when the controller goes.
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
}

void ProjectsListController::loadView() {
    auto root = std::make_shared<FrameView>(plat::Rect(0, 0, 600, 300));
    // The controller keeps this root view, so a strong reference in the view's hook would form a
    // cycle and neither would be freed.
    std::weak_ptr<plat::Object> weak = weak_from_this();
    root->onFrameChange = [weak] {
        if (auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock())) self->frameDidChange();
    };
    setView(root);

    searchBar = makeSearchBar();
    summaryChooserView = std::make_shared<ORVSummaryChooserView>(plat::Rect(0, 0, 600, kChooserStripHeight));
    auto grid = makeGrid(plat::Rect(0, 0, 600, 270), kRowHeight, kProjectCellIdentifier,
                         [] { return std::make_shared<ProjectCellView>(); });
    projectsTableView = grid.table;
    projectsScrollView = grid.scroll;
    makeStatusArea(plat::Rect(0, 0, 600, 270), plat::Rect(0, 120, 600, 17));
    for (const plat::ViewPtr& v : {searchBar, plat::ViewPtr(summaryChooserView), plat::ViewPtr(projectsScrollView), loaderView})
        root->addSubview(v);
    // The grid and the loader take the same area of the page. They can overlap because showState
    // hides exactly one of them for each state it draws.
    searchBarHeightConstraint = pinBrowserPage(root, searchBar, summaryChooserView, kChooserStripHeight,
                                               {projectsScrollView, loaderView});
    // The controller must already be owned by a shared_ptr when its view is loaded; otherwise
    // shared_from_this throws.
    auto self = std::dynamic_pointer_cast<ProjectsListController>(shared_from_this());
    projectsTableView->setDataSource(self);
    projectsTableView->setDelegate(self);
}

void ProjectsListController::viewWillAppear() {
    // Keeps a second appearance from adding the two observers again, which would refresh the list
    // twice for one notification. Only a completed viewWillDisappear clears the flag.
    if (isVisible) return;
    frameDidChange();
    std::weak_ptr<plat::Object> weak = weak_from_this();
    for (const char* name : {"NewMessageNotification", "HideBubbleNotification"}) {
        observers_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [weak](const plat::Notification&) {
                if (auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock()))
                    self->refreshProjectsFromDatabase();
            }));
    }
    projectsTableView->setIntercellSpacing(plat::Size{0, 0});
    isVisible = true;
    searchField->countItemIn = CountItemIn::projects;
    searchField->setNeedsDisplay(true);
    searchField->setDelegate(std::dynamic_pointer_cast<ProjectsListController>(shared_from_this()));
    showSearch(false, "");
    searchField->setStringValue("");
}

void ProjectsListController::viewWillDisappear() {
    // A view that still has a superview is treated as still in use: observers, flag and search
    // text stay, and the next viewWillAppear returns at once.
    if (view()->superview()) return;
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
    isVisible = false;
    if (searchOpened)
        showSearch(false, "");
    else
        searchField->setStringValue("");
}

// ---- state ------------------------------------------------------------------------------------

void ProjectsListController::setUIState(std::optional<BrowserUIState> state) {
    // The state is stored even when it can't be drawn yet. An empty one is stored as well, but
    // showState then leaves the views as they are.
    uiState_ = std::move(state);
    showState();
}

void ProjectsListController::setStateLater(BrowserUIState state) {
    std::weak_ptr<plat::Object> weak = weak_from_this();
    // The closure carries its own copy of the state and applies it in a later turn of the main
    // queue, after the current work there has finished.
    plat::DispatchQueue::main()->async([weak, state] {
        if (auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock())) self->setUIState(state);
    });
}

// Draws the stored state, but only while the control panel is on the projects page, so a late
// reply can't change the buttons of another page. The state isn't lost: reloadProjects calls this
// again and brings the views up to date.
void ProjectsListController::showState() {
    auto panel = controlPanel();
    if (panel && panel->state() != ControlPanelState::projects) return;
    if (!uiState_ || !isViewLoaded()) return;
    using Case = BrowserUIState::Case;
    // Each row below gives, in this order: label text, grid visible, spinner running, strip
    // visible, search button enabled, refresh button enabled. For example, searchIsEmpty hides the
    // grid and shows its message, but keeps the strip and the search button so that the user can
    // try another text.
    struct Look {
        const char* text;  // null: unchanged
        bool shown, spinning, strip, search, refresh;
    };
    // Declared outside the switch because look.text points into it until the label has been set; a
    // string local to the case would be gone by then.
    std::string searchText;
    Look look{};
    switch (uiState_->kind) {
        case Case::loading: look = {"Loading...", false, true, false, false, false}; break;
        case Case::browser: look = {nullptr, true, false, true, true, true}; break;
        case Case::networkError:
            look = {"Unrecognized network problem. Try again.", false, false, false, false, true};
            break;
        case Case::error: look = {"Loading error. Try again.", false, false, false, false, true}; break;
        case Case::empty: look = {"Project list is empty", false, false, false, false, true}; break;
        case Case::unavailable: look = {"Unable to load projects from server", false, false, false, false, true}; break;
        case Case::unauthorized: look = {"Please log in to load project list", false, false, false, false, true}; break;
        case Case::searchIsEmpty:
            searchText = "Seems like you don't have any projects where name contains \"" + searchString.value_or("") + "\".";
            look = {searchText.c_str(), false, false, true, true, false};
            break;
        case Case::noDesignsWithTags:
        case Case::reset: return;  // never a state of this list
    }
    loaderView->setHidden(look.shown);
    if (look.text) loadingLabel->setStringValue(look.text);
    if (look.spinning)
        loadingIndicator->startAnimation();
    else
        loadingIndicator->stopAnimation();
    summaryChooserView->setHidden(!look.strip);
    // Follows the grid and not the strip: after a search without matches the strip stays, but
    // there is nothing to sort.
    if (summaryChooserController) summaryChooserController->sortingButton->setHidden(!look.shown);
    projectsScrollView->setHidden(!look.shown);
    if (panel) {
        if (auto button = panel->searchButton()) button->setEnabled(look.search);
        if (auto button = panel->refreshButton()) button->setEnabled(look.refresh);
    }
}

void ProjectsListController::setupSummaryChooser() {
    if (!summaryChooserView) return;
    summaryChooserView->inPopover = true;
    summaryChooserView->setNeedsDisplay(true);
    auto board = plat::Storyboard::named(ORVSummaryChooserController::kStoryboard);
    summaryChooserController =
        board ? board->instantiate<ORVSummaryChooserController>(ORVSummaryChooserController::kIdentifier) : nullptr;
    // Without the storyboard, or without a controller in it, a plain one is made, so the code
    // below can rely on a controller being there.
    if (!summaryChooserController) summaryChooserController = std::make_shared<ORVSummaryChooserController>();
    auto chooserView = summaryChooserController->view();
    chooserView->setTranslatesAutoresizingMaskIntoConstraints(false);
    summaryChooserController->designsButton->setHidden(true);
    summaryChooserController->summaryButton->setHidden(true);
    summaryChooserController->delegate = std::dynamic_pointer_cast<ProjectsListController>(shared_from_this());
    summaryChooserView->addSubview(chooserView);
    using A = plat::LayoutAttribute;
    // Each edge equals the same edge of the strip with factor 1 and offset 0, so the chooser fills
    // the strip at any size. The frame set afterwards gives it that size at once.
    for (auto a : {A::Left, A::Right, A::Top, A::Bottom})
        summaryChooserView->addConstraint(
            plat::LayoutConstraint::make(chooserView, a, plat::LayoutRelation::Equal, summaryChooserView, a, 1, 0));
    chooserView->setFrame(summaryChooserView->bounds());
}

// ---- grid -------------------------------------------------------------------------------------

void ProjectsListController::frameDidChange() { layoutColumns(); }

void ProjectsListController::layoutColumns() {
    // The root view reports frame changes from the moment it is made, which can be before the
    // table exists.
    if (!projectsTableView) return;
    layoutEqualColumns(*projectsTableView, view()->frame().width(), kMinimumColumnWidth, kMinimumColumnWidth);
}

// Builds the array that the grid reads from the full list. The table's callbacks call this for
// every row count and every cell, so the criteria of the last run are kept and an unchanged
// request returns at once. A null array or isNewProjectAvailable forces a rebuild; code that
// replaces the list under the same criteria has to use one of the two.
void ProjectsListController::filterProjects(const std::optional<std::string>& searchText, ProjectsSortType sortBy,
                                            bool ascending) {
    if (searchText == currentSearchString_ && sortBy == currentSortProjectsBy_ &&
        ascending == currentSortDirectionAscending_ && mireloProjectsSearchArray && !isNewProjectAvailable)
        return;
    currentSearchString_ = searchText;
    currentSortProjectsBy_ = sortBy;
    currentSortDirectionAscending_ = ascending;
    // The criteria are already noted at this point. As long as the array is null, the next call
    // with a list still builds it, even for the same criteria.
    if (!mireloProjectsList) return;
    // A copy, so filtering and sorting leave the order and the content of the full collection
    // alone. The project items themselves are shared with it.
    auto projects = mireloProjectsList->array();
    if (searchText && !searchText->empty()) keepNamesContaining(projects, *searchText);
    if (sortBy == ProjectsSortType::Name) {
        sortByKey(projects, ascending, [](const MireloProjectItemPtr& p) { return nameSortKey(p->name.get()); });
    } else {
        sortByKey(projects, ascending, [](const MireloProjectItemPtr& p) {
            auto date = p->bundlesUpdatedAtDate.get();
            // NaN has no order: such a date counts as none.
            return date && !std::isnan(date->secondsSince1970) ? std::optional<double>(date->secondsSince1970)
                                                               : std::nullopt;
        });
    }
    mireloProjectsSearchArray = std::move(projects);
}

// Each table row holds one project per column, so the row count is the number of projects divided
// by the columns, rounded up. With 10 projects and 4 columns, (10 + 3) / 4 gives 3 rows, the last
// with two empty places. The column count is taken as at least 1 to avoid a division by zero.
long ProjectsListController::numberOfRows(plat::TableView& table) {
    filterProjects(searchString, sortProjectsBy, sortDirectionAscending);
    long k = mireloProjectsSearchArray ? long(mireloProjectsSearchArray->size()) : 0;
    if (k == 0) return 0;
    long c = std::max(1L, long(table.tableColumns().size()));
    return (k + c - 1) / c;
}

// Turns a grid place into an index, counting along each row. With 10 projects and 4 columns, row 2
// and column 1 give 2 * 4 + 1 = 9, the last project; column 2 gives 10, which is past the end and
// yields no index. The filter runs first so that the index is checked against the array the caller
// then reads.
std::optional<std::size_t> ProjectsListController::cellIndex(plat::TableView& table, const plat::TableColumnPtr& column,
                                                              long row) {
    filterProjects(searchString, sortProjectsBy, sortDirectionAscending);
    const auto& columns = table.tableColumns();
    auto at = std::find(columns.begin(), columns.end(), column);
    // A negative row has to be refused before the cast below, which would turn it into a huge
    // unsigned number.
    if (at == columns.end() || row < 0 || !mireloProjectsSearchArray) return std::nullopt;
    std::size_t i = std::size_t(row) * columns.size() + std::size_t(at - columns.begin());
    if (i >= mireloProjectsSearchArray->size()) return std::nullopt;
    return i;
}

plat::Value ProjectsListController::objectValue(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto i = cellIndex(table, column, row);
    if (!i) return {};
    return plat::Value((*mireloProjectsSearchArray)[*i]);
}

plat::ViewPtr ProjectsListController::viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto i = cellIndex(table, column, row);
    if (!i) return nullptr;
    auto cell = table.makeView(kProjectCellIdentifier, shared_from_this());
    if (auto projectCell = std::dynamic_pointer_cast<ProjectCellView>(cell)) {
        projectCell->setObjectValue((*mireloProjectsSearchArray)[*i]);
        std::weak_ptr<plat::Object> weak = weak_from_this();
        // Set on every request, so a cell that is used again has its action too. The cell belongs
        // to the controller's own table, hence the weak reference.
        projectCell->syncButton->setAction([weak](const plat::ObjectPtr& sender) {
            if (auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock()))
                self->syncButtonAction(std::dynamic_pointer_cast<plat::Button>(sender));
        });
    }
    return cell;
}

void ProjectsListController::tableViewDidClick(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto source = table.dataSource();
    if (!source) return;
    // Asks the data source by place, as the table does. An empty place in the last row gives an
    // empty value, the cast then gives null, and nothing opens.
    auto value = source->objectValue(table, column, row).object();
    if (auto project = std::dynamic_pointer_cast<MireloProjectItem>(value)) openProject(project);
}

// ---- reloads ----------------------------------------------------------------------------------

void ProjectsListController::reloadProjects() {
    std::weak_ptr<plat::Object> weak = weak_from_this();
    // Queued even when the caller is on the main queue, so the table reads the list, search text
    // and order only after the caller has finished changing them. The state is drawn last, which
    // also catches up on one set while another page was showing.
    plat::DispatchQueue::main()->async([weak] {
        auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock());
        if (!self) return;
        if (self->projectsTableView) self->projectsTableView->reloadData();
        self->configureSyncManager();
        self->showState();
    });
}

// The collection passed in is not taken over: the table goes on reading mireloProjectsList, and
// both overloads do the same reload.
void ProjectsListController::reloadProjects(const MireloProjectsCollectionPtr&) { reloadProjects(); }

void ProjectsListController::reloadTable() {
    std::weak_ptr<plat::Object> weak = weak_from_this();
    plat::DispatchQueue::main()->async([weak] {
        auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock());
        if (!self) return;
        // Set just for this reload, so that filterProjects rebuilds its array although text and
        // order are the same. This is what makes a change inside the list visible; reloadProjects
        // alone would reuse the old array.
        self->isNewProjectAvailable = true;
        if (self->projectsTableView) self->projectsTableView->reloadData();
        self->isNewProjectAvailable = false;
    });
}

void ProjectsListController::refreshProjectsFromDatabase() {
    OrveltDatabaseService::removeStaleProjects(mireloProjectsList, *this);
}

// The sync manager is shared, so this page hands it its own account and session on every reload
// and again before a switch is acted on. Without an account it is left as it was.
void ProjectsListController::configureSyncManager() {
    auto account = auth ? auth->account() : nullptr;
    if (!account) return;
    auto manager = ORVSyncProjectManager::shared();
    manager->setAccount(account);
    manager->setSession(networking ? networking->dataSession() : nullptr);
}

bool ProjectsListController::isReachable() const { return networking && networking->isReachable(); }

// ---- search -----------------------------------------------------------------------------------

void ProjectsListController::searchBarDidOpen(const std::shared_ptr<plat::Window>& window) {
    std::weak_ptr<plat::Window> weakWindow = window;
    // Waits for the next turn of the main queue, so the window becomes key after the code that
    // opened the search bar has returned. A window closed in between is skipped.
    plat::DispatchQueue::main()->async([weakWindow] {
        if (auto w = weakWindow.lock()) w->makeKeyWindow();
    });
}

// Filters right away instead of leaving it to the table, because the number of matches decides
// between the grid and the "no match" message. The text is stored first, since showState quotes it
// in that message. The queued reload then finds the same criteria and reuses the array.
void ProjectsListController::applySearch(const std::string& text) {
    searchString = text;
    filterProjects(searchString, sortProjectsBy, sortDirectionAscending);
    long count = mireloProjectsSearchArray ? long(mireloProjectsSearchArray->size()) : 0;
    showMatchCount(count);
    setUIState(BrowserUIState::of(count > 0 ? BrowserUIState::Case::browser : BrowserUIState::Case::searchIsEmpty));
    reloadProjects();
}

void ProjectsListController::clearSearch() {
    showMatchCount(0);
    // No text at all differs from the last search text, so the reload's filter sees changed
    // criteria and rebuilds the array from the whole list.
    searchString.reset();
    setUIState(BrowserUIState::of(BrowserUIState::Case::browser));
    reloadProjects();
}

void ProjectsListController::didToggleSortingType(SortBy sortBy, bool ascending) {
    // Anything but Name sorts by date. The array isn't touched here: the reload asks for the row
    // count, and that filters with the new order.
    sortProjectsBy = sortBy == SortBy::Name ? ProjectsSortType::Name : ProjectsSortType::Date;
    sortDirectionAscending = ascending;
    reloadProjects();
}

// ---- sync switches ----------------------------------------------------------------------------

void ProjectsListController::syncButtonAction(const std::shared_ptr<plat::Button>& sender) {
    if (!sender || !isReachable()) return;
    // The button lies in a holder and the holder in the cell, so the cell is two steps up. With
    // any other nesting the cast gives null and the click is ignored.
    auto* holder = sender->superview();
    auto* cell = holder ? dynamic_cast<ProjectCellView*>(holder->superview()) : nullptr;
    auto project = cell ? cell->objectValue() : nullptr;
    if (!project) return;
    bool start = sender->state() == plat::ControlState::On;
    if (start) {
        if (host.tracker) host.tracker->track("added-sync-project-xc", std::nullopt, project->id);
        if (host.analytics) host.analytics->send("AddSyncProject");
    }
    configureSyncManager();
    auto manager = ORVSyncProjectManager::shared();
    std::weak_ptr<plat::Object> weak = weak_from_this();
    // Common end of starting and stopping. It may be called from any queue and moves to the main
    // one; checked is what the switch shows from then on.
    auto finish = [weak](const MireloProjectItemPtr& done, bool checked) {
        plat::DispatchQueue::main()->async([weak, done, checked] {
            if (auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock()))
                self->syncDidFinish(done, checked);
        });
    };
    if (start) {
        // The switch stays on while the project syncs: a cell drawn again meanwhile (the list
        // reloaded, sorted or searched) shows it on, as the user left it, on every entry of the
        // project as its end does.
        project->isSyncChecked = true;
        if (mireloProjectsList)
            mireloProjectsList->forEachProject([id = project->id](const MireloProjectItemPtr& p) {
                if (p && p->id == id) p->isSyncChecked = true;
            });
        manager->syncProject(project, [finish](const MireloProjectItemPtr& done) { finish(done, true); });
        return;
    }
    project->loaderState = ProjectLoaderState::notSynched;
    project->isSyncEnabled = false;
    project->isSyncChecked = true;
    // Stopping needs the project's bundles, so they are loaded first and the manager finishes the
    // stop in the reply.
    loadBundles(project->id, manager->account(),
                [manager, project, finish](std::optional<std::string> projectId, MireloBundleCollectionPtr bundles,
                                           std::optional<plat::Error> error) {
                    // A load error is not handled here but passed on with the bundles, for the
                    // manager to report the end through the same callback. If the reply names no
                    // project, the id of the clicked one is used.
                    manager->finishUnsyncProject(projectId.value_or(project->id), bundles, error, project,
                                                 [finish](const MireloProjectItemPtr& done) {
                                                     // A stop that failed leaves the project synced:
                                                     // the switch must say so.
                                                     finish(done, done && ORVSyncProjectManager::isProjectSynced(done->id));
                                                 });
                });
}

void ProjectsListController::syncDidFinish(const MireloProjectItemPtr& project, bool checked) {
    if (!project) return;
    if (mireloProjectsList) {
        auto id = project->id;
        // Matches by id and not by pointer, because the collection may have been replaced during
        // the sync and can hold more than one entry for a project.
        mireloProjectsList->forEachProject([id, checked](const MireloProjectItemPtr& p) {
            if (p && p->id == id) p->isSyncChecked = checked;
        });
    }
    reloadProjects();
    // With the search bar open, the text in the field is applied again, which also brings the
    // match count and the state up to date.
    if (searchOpened) applySearch(searchField->stringValue());
}

// ---- opening ----------------------------------------------------------------------------------

void ProjectsListController::openProject(const MireloProjectItemPtr& project) {
    if (!project) return;
    // Counted before the content controller is looked up, so the opening is tracked even if that
    // controller is already gone.
    if (host.tracker) host.tracker->track("opened-project-xc", project->id, std::nullopt);
    if (host.analytics) host.analytics->send("OpenProject");
    auto content = host.contentController.lock();
    if (!content) return;
    auto designs = content->designList();
    // The design list is reset before the content gets the new project and embedded only after it,
    // so it doesn't appear with what belonged to the project before.
    if (designs) designs->resetForNewProject();
    content->setProjectItem(project);
    if (designs) content->embedDesignList();
    if (auto panel = content->controlPanel()) {
        panel->setState(ControlPanelState::designs);
        panel->reloadProjects();
    }
}

// ---- loading ----------------------------------------------------------------------------------

std::optional<std::string> ProjectsListController::currentUserId() const {
    // The signed-in user's account id is not part of the sign-in state yet.
    return std::nullopt;
}

void ProjectsListController::loadProjects(std::function<void()> completion) {
    // Without an account no request is made; the completion still runs, so a caller waiting for it
    // isn't left hanging.
    if (!auth || !auth->account()) {
        setUIState(BrowserUIState::of(BrowserUIState::Case::unauthorized));
        if (completion) completion();
        return;
    }
    // Both the list and the array made from it go. If only the list went, filterProjects would
    // find unchanged criteria and keep serving the old projects.
    mireloProjectsSearchArray.reset();
    mireloProjectsList.reset();
    setUIState(BrowserUIState::of(BrowserUIState::Case::loading));
    // Each load asks anew: a reply of the load before, or of a session that has ended since (a late
    // reply must not fill the next user's list), lands nowhere.
    shownPage_->renew("projects");
    // Taken after the renewal, so it stands for this load. The closures below carry it along to
    // tell their reply from one that belongs to an earlier load.
    const auto scope = shownPage_->scope("the projects list");
    auto weak = std::weak_ptr<plat::Object>(weak_from_this());
    auto expire = [weak] {
        plat::DispatchQueue::main()->async([weak] {
            if (auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock())) self->sessionExpired();
        });
    };
    withCheckedAccount(
        auth,
        [weak, scope, completion](std::shared_ptr<Account> account) {
            // A renewed account arrives on the session's queue; the request starts from the main queue.
            auto request = [weak, scope, account, completion] {
                auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock());
                if (self) self->requestProjects(account, scope, completion);
            };
            // On the main thread the request starts at once, provided the scope still admits it;
            // from another thread it goes through the scope to the main queue.
            if (plat::isMainThread()) {
                if (scope.admits()) request();
            } else {
                scope.onMain(request);
            }
        },
        expire);
    if (completion) completion();
}

void ProjectsListController::requestProjects(const std::shared_ptr<Account>& account, const RequestScope& scope,
                                             const std::function<void()>& completion) {
    std::string query = "/projects?limit=999";
    // The type is added only when the platform has a raw value: a value of "x" gives
    // "/projects?limit=999&type=x", an empty one leaves the query without a type. No further page
    // is requested after this one.
    if (auto type = rawValue(platform); !type.empty()) query += "&type=" + type;
    auto address = ServiceAddress::restAddress(query);
    if (!address) {
        setUIState(BrowserUIState::of(BrowserUIState::Case::error));
        return;
    }
    auto weak = std::weak_ptr<plat::Object>(weak_from_this());
    // Lives until the function returns, so it covers the start of the request; the reply brings
    // its own copy of the scope.
    RequestScope::Use use(scope);
    projectsService->receiveProjects(
        *address, account,
        [weak, scope, completion](MireloProjectsCollectionPtr collection, std::optional<plat::Error> error) {
            scope.onMain([weak, completion, collection, error] {
                auto self = std::dynamic_pointer_cast<ProjectsListController>(weak.lock());
                if (self) self->projectsHandler(collection, error, completion);
            });
        });
}

void ProjectsListController::projectsHandler(const MireloProjectsCollectionPtr& collection,
                                             const std::optional<plat::Error>& error,
                                             const std::function<void()>& completion) {
    using Case = BrowserUIState::Case;
    // Checked again because the user may have signed out while the request was under way. This
    // comes before the error and the list, so neither is shown to someone who is signed out.
    if (!auth || !auth->account()) {
        setUIState(BrowserUIState::of(Case::unauthorized));
        return;
    }
    if (error) {
        // An account error means that the session no longer holds, so it leads to a new sign-in
        // state and not to the "try again" text.
        if (error->domain == kAccountErrorDomain)
            sessionExpired();
        else
            setUIState(BrowserUIState::of(Case::networkError));
        return;
    }
    if (!collection) {
        setUIState(BrowserUIState::of(Case::error));
        return;
    }
    // The items are prepared before the collection becomes the page's list, so the table can't
    // read them half set up.
    collection->updateSharedMe(currentUserId());
    collection->updateSyncChecked();
    collection->setSyncEnabled(true);
    mireloProjectsList = collection;
    if (!collection->array().empty()) {
        setUIState(BrowserUIState::of(Case::browser));
        // The table isn't reloaded directly here; the controller is handed over together with the
        // collection.
        OrveltDatabaseService::removeStaleBundles(collection, *this, collection);
    } else {
        setUIState(BrowserUIState::of(Case::empty));
    }
    if (completion) completion();
}

// Reached on the main queue both from the account check and from a failed request. The page shows
// the sign-in text first, then the renewal starts with the content controller, which may be null
// by now.
void ProjectsListController::sessionExpired() {
    setUIState(BrowserUIState::of(BrowserUIState::Case::unauthorized));
    renewExpiredSession(host.contentController.lock());
}

void ProjectsListController::loadCachedProjects() {
    auto collection = ProjectsService::loadCachedProjects();
    if (!collection) {
        setUIState(BrowserUIState::of(BrowserUIState::Case::unavailable));
        mireloProjectsList.reset();
        reloadProjects();
        return;
    }
    collection->updateSharedMe(currentUserId());
    collection->updateSyncChecked();
    // A cached list has syncing turned off, while one that came from the service has it turned on.
    collection->setSyncEnabled(false);
    mireloProjectsList = collection;
    // The text and order may be the same as for the list before, so the array has to go for
    // filterProjects to build it from the cached projects.
    mireloProjectsSearchArray.reset();
    if (!collection->array().empty()) {
        setUIState(BrowserUIState::of(BrowserUIState::Case::browser));
        reloadProjects();
    } else {
        setUIState(BrowserUIState::of(BrowserUIState::Case::empty));
    }
}

// ---- the Simulator overlay's chooser --------------------------------------------------------

namespace {

// A projects list of its own whose every reload then runs the chooser's hook.
class HookedProjectsList final : public ProjectsListController {
public:
    std::function<void()> hook;
    // Virtual, so reloads started inside the base class, such as those of clearSearch or a changed
    // order, and the overload that takes a collection run the hook as well. reloadTable does not
    // pass through here.
    void reloadProjects() override {
        ProjectsListController::reloadProjects();
        // After the reload the base queued.
        std::weak_ptr<plat::Object> weak = weak_from_this();
        plat::DispatchQueue::main()->async([weak] {
            auto self = std::dynamic_pointer_cast<HookedProjectsList>(weak.lock());
            // Looked up when the closure runs, so a hook set or replaced after the reload was
            // queued is the one that is called.
            if (self && self->hook) self->hook();
        });
    }
    using ProjectsListController::reloadProjects;
};

// The user's projects as the chooser drives them; its search field filters them while typed into.
class ChooserProjectsList final : public plat::Object,
                                  public ProjectsListControllerChooserInterface,
                                  public plat::TextFieldDelegate {
public:
    std::string className() const override { return "ProjectsListController"; }
    void reloadTable() override { list_->reloadTable(); }
    void reloadProjects(const MireloProjectsCollectionPtr& projects) override { list_->reloadProjects(projects); }
    void setAuth(std::shared_ptr<AuthController> auth) override { list_->auth = std::move(auth); }
    void setNetworking(std::shared_ptr<OrveltNetworking> networking) override {
        list_->networking = std::move(networking);
    }
    std::shared_ptr<OrveltNetworking> networking() const override { return list_->networking; }
    void setSearchField(const std::shared_ptr<plat::TextField>& field) override {
        // Held weakly, since the field belongs to the chooser's views; searchField() returns null
        // once it is gone.
        field_ = field;
        if (field) field->setDelegate(std::dynamic_pointer_cast<plat::TextFieldDelegate>(shared_from_this()));
    }
    std::shared_ptr<plat::TextField> searchField() const override { return field_.lock(); }
    ProjectsSortType sortProjectsBy() const override { return list_->sortProjectsBy; }
    bool sortDirectionAscending() const override { return list_->sortDirectionAscending; }
    MireloProjectsCollectionPtr mireloProjectsList() const override { return list_->mireloProjectsList; }
    std::optional<std::vector<MireloProjectItemPtr>> mireloProjectsSearchArray() const override {
        // Returned by value, so the chooser gets a copy of the array that later filtering doesn't
        // change. It has no value until a filter has run on a loaded list.
        return list_->mireloProjectsSearchArray;
    }
    void loadProjects(std::function<void()> completion) override { list_->loadProjects(std::move(completion)); }
    void loadCachedProjects() override { list_->loadCachedProjects(); }
    void filterProjects(const std::optional<std::string>& searchText, ProjectsSortType sortBy,
                        bool ascending) override {
        list_->filterProjects(searchText, sortBy, ascending);
    }
    void clearSearch() override { list_->clearSearch(); }
    void reloadProjects() override { list_->reloadProjects(); }
    void setReloadProjectsHook(std::function<void()> hook) override { list_->hook = std::move(hook); }

    void controlTextDidChange(plat::TextField& field) override {
        const std::string text = field.stringValue();
        // An empty field means no search, so it takes the path that drops the search text and
        // shows the whole list again.
        if (text.empty()) return list_->clearSearch();
        list_->filterProjects(text, list_->sortProjectsBy, list_->sortDirectionAscending);
        list_->reloadProjects();
    }

private:
    // Loads the view at once, so the table exists before the chooser makes its first call. That
    // happens after make_shared because loadView needs the list to be owned already. The wrapper
    // keeps this one list for its whole life.
    const std::shared_ptr<HookedProjectsList> list_ = [] {
        auto list = std::make_shared<HookedProjectsList>();
        list->view();
        return list;
    }();
    std::weak_ptr<plat::TextField> field_;
};

// The designs/summary switch the chooser keeps.
class ChooserSummarySwitch final : public plat::Object, public ORVSummaryChooserControllerInterface {
public:
    std::string className() const override { return "ORVSummaryChooserController"; }
};

}  // namespace

void ProjectsListController::registerInChooserStoryboard() {
    // Has to run before the chooser asks the storyboard for these identifiers. The factory makes a
    // new wrapper on each call, and each wrapper has a projects list of its own, so two choosers
    // share no search or order.
    plat::Storyboard::registerController(kDesignChooserStoryboard, kChooserProjectsListIdentifier,
                                         [] { return std::make_shared<ChooserProjectsList>(); });
    plat::Storyboard::registerController(kDesignChooserStoryboard, kChooserSummaryChooserIdentifier,
                                         [] { return std::make_shared<ChooserSummarySwitch>(); });
}

}  // namespace mirelo
