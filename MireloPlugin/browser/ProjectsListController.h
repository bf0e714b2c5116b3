#pragma once
// The page of a plugin window that lists the signed-in user's projects: loaded from the service,
// or from the cached list while offline; shown as a grid of project cells that a search text
// filters and the sort menu orders; a click on a cell opens the project's design list.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "browser/BrowserListController.h"
#include "browser/BrowserTableView.h"
#include "browser/BrowserUIState.h"
#include "browser/SummaryChooser.h"
#include "cache/ProjectsListControllerInterface.h"
#include "model/ORVPlatrofmType.h"
#include "service/AuthController.h"
#include "service/OrveltNetworking.h"
#include "service/ProjectsService.h"
#include "service/RequestScope.h"
#include "ui/Containers.h"
#include "ui/ViewController.h"

namespace mirelo {

class ProjectsListController : public BrowserListController,
                               public plat::TableViewDataSource,
                               public plat::TableViewDelegate,
                               public BrowserTableAction,
                               public ORVSummaryChooserControllerDelegate,
                               public ProjectsListControllerInterface {
public:
    static constexpr double kMinimumColumnWidth = 284.0;
    static constexpr double kRowHeight = 108.0;
    // A stored token that runs out sooner than this is renewed before the request.
    static constexpr double kTokenMargin = 600.0;
    static constexpr const char* kProjectCellIdentifier = "ProjectCell";
    static constexpr ORVPlatrofmType platform = ORVPlatrofmType::iOS;

    ProjectsListController();
    ~ProjectsListController() override;
    // Registers, for the Simulator overlay's design chooser, a projects list of its own and the
    // designs/summary switch ("DesignOverlay").
    static void registerInChooserStoryboard();
    std::string className() const override { return "ProjectsListController"; }

    // Set by the window before the page is used.
    std::shared_ptr<AuthController> auth;
    std::shared_ptr<OrveltNetworking> networking;

    std::shared_ptr<ProjectsService> projectsService = std::make_shared<ProjectsService>();
    MireloProjectsCollectionPtr mireloProjectsList;
    std::optional<std::vector<MireloProjectItemPtr>> mireloProjectsSearchArray;
    ProjectsSortType sortProjectsBy = ProjectsSortType::Date;
    bool sortDirectionAscending = false;
    bool isNewProjectAvailable = false;
    bool isVisible = false;

    const std::optional<BrowserUIState>& uiState() const { return uiState_; }
    // Every assignment shows the state (unless the window shows another page).
    void setUIState(std::optional<BrowserUIState> state);

    // Outlets, made by loadView.
    std::shared_ptr<plat::ScrollView> projectsScrollView;
    std::shared_ptr<BrowserTableView> projectsTableView;
    std::shared_ptr<plat::View> searchBar;
    std::shared_ptr<ORVSummaryChooserView> summaryChooserView;
    std::shared_ptr<ORVSummaryChooserController> summaryChooserController;

    // Embeds the sort chooser in its strip (sort menu only: Date and Name).
    void setupSummaryChooser();

    void loadView() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // The completion runs once when the request has been started (or the state set), and once
    // more when the reply brings a list.
    void loadProjects(std::function<void()> completion = {});
    void loadCachedProjects();
    void filterProjects(const std::optional<std::string>& searchText, ProjectsSortType sortBy, bool ascending);
    // Queued on the main queue: reloads the grid, hands the account to the sync manager and
    // shows the state again.
    virtual void reloadProjects();
    void reloadProjects(const MireloProjectsCollectionPtr& projects) override;
    void reloadTable() override;
    void refreshProjectsFromDatabase();
    void configureSyncManager();

    void applySearch(const std::string& text) override;
    void clearSearch() override;
    void didToggleSortingType(SortBy sortBy, bool ascending) override;
    void openProject(const MireloProjectItemPtr& project);
    // The sync switch of a project cell was clicked (ignored offline).
    void syncButtonAction(const std::shared_ptr<plat::Button>& sender);
    // Every entry of the project shows the switch as `checked`; the grid and search follow.
    void syncDidFinish(const MireloProjectItemPtr& project, bool checked);
    // Lays the grid out for the view's width.
    void frameDidChange();

    // Grid data source and delegate.
    long numberOfRows(plat::TableView&) override;
    plat::Value objectValue(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    void tableViewDidClick(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;

    // A completion request of the search field shows nothing.
    std::vector<std::string> completions(plat::TextField&, plat::TextView&, plat::Range) override { return {}; }

    // The network counts as reachable (also the gate of the sync switches).
    bool isReachable() const;

protected:
    // The window becomes key once the main queue comes round, so typing goes to the field.
    void searchBarDidOpen(const std::shared_ptr<plat::Window>& window) override;

private:
    void showState();
    std::optional<std::size_t> cellIndex(plat::TableView& table, const plat::TableColumnPtr& column, long row);
    void layoutColumns();
    void requestProjects(const std::shared_ptr<Account>& account, const RequestScope& scope,
                         const std::function<void()>& completion);
    void projectsHandler(const MireloProjectsCollectionPtr& collection, const std::optional<plat::Error>& error,
                         const std::function<void()>& completion);
    void sessionExpired();
    void setStateLater(BrowserUIState state);
    std::optional<std::string> currentUserId() const;

    std::optional<BrowserUIState> uiState_;
    std::optional<std::string> currentSearchString_;
    ProjectsSortType currentSortProjectsBy_ = ProjectsSortType::Date;
    bool currentSortDirectionAscending_ = false;
    // The page the list shows, the subject of its loads: each load renews it.
    const std::shared_ptr<SubjectSlot> shownPage_ = SubjectSlot::make("page");
    std::vector<std::uint64_t> observers_;
};

}  // namespace mirelo
