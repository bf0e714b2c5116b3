// The projects page: its grid, sort and search, the states it shows, and loading against the
// loopback stand-in service with a manual clock and the real Secret Service.
#include <gtest/gtest.h>

#include "browser/ProjectCellView.h"
#include "browser/ProjectsListController.h"
#include "browser/tests/BrowserRecorders.h"
#include "cache/SyncProjectManager.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "foundation/TokenVault.h"
#include "net/Reachability.h"
#include "service/ServiceConfiguration.h"
#include "testing/TestSupport.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/ProjectRoutes.h"
#include "testing/service/StandInService.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Window.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using namespace browsertest;

namespace {

// Checks the projects page in three layers of fixtures. The first puts a list controller in a
// window with a recording host and hands it projects directly; the second adds a local service, a
// manual clock, a temporary home and a signed-in user; the third adds bundle replies and
// networking for the sync switches. A derived SetUp runs its base first, since it builds on the
// list and, in the third layer, on the started service. Loading and syncing finish later on the
// run loop, so those tests pump it until a condition holds before they read the state.
MireloProjectItemPtr project(const std::string& id, std::optional<std::string> name,
                             std::optional<double> updated = std::nullopt) {
    auto p = std::make_shared<MireloProjectItem>(id, std::nullopt, std::move(name), std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // Without an argument the date stays as the constructor left it, which gives the sort tests a
    // project with no date key.
    if (updated) p->bundlesUpdatedAtDate = std::optional<plat::Date>(plat::Date{*updated});
    return p;
}

// An unset list and an empty one both come out as an empty vector.
std::vector<std::string> ids(const std::optional<std::vector<MireloProjectItemPtr>>& projects) {
    std::vector<std::string> out;
    for (const auto& p : projects.value_or(std::vector<MireloProjectItemPtr>{})) out.push_back(p->id);
    return out;
}

class ProjectsList : public ::testing::Test {
protected:
    void SetUp() override {
        list = std::make_shared<ProjectsListController>();
        list->host = recorders.host();
        list->view();
        window->setContentView(list->view());
        // The view is in the window before it is told it will appear. The drain then runs what
        // these steps queued, so a test starts from a settled list.
        list->viewWillAppear();
        plat::RunLoop::drain();
    }
    // Runs work still queued while the list, window and recorders exist; the members are destroyed
    // after this returns.
    void TearDown() override { plat::RunLoop::drain(); }

    // Puts projects in place without a load. An earlier filter result is dropped, as the grid
    // would otherwise go on showing it instead of the new list.
    void show(std::vector<MireloProjectItemPtr> projects) {
        list->mireloProjectsList = std::make_shared<MireloProjectsCollection>(std::move(projects));
        list->mireloProjectsSearchArray.reset();
        list->projectsTableView->reloadData();
    }
    // The table is made 600 high so that a click under the last row still falls inside it: four
    // rows of 108 end at 432, and the test clicks at 482.
    void setWidth(double width) {
        list->view()->setFrame(plat::Rect(0, 0, width, 300));
        list->projectsTableView->setFrame(plat::Rect(0, 0, width, 600));
    }
    // A mouse-down in the grid at a point of the table.
    void click(plat::Point inTable) {
        // Mouse events carry window coordinates, so the table point is converted first. The event
        // goes straight to the table, without the search for the deepest view under the mouse.
        auto event = plat::Event::mouse(plat::EventType::LeftMouseDown,
                                        list->projectsTableView->convertPointToWindow(inTable), window);
        list->projectsTableView->mouseDown(*event);
    }
    std::string label() const { return list->loadingLabel->stringValue(); }

    RecordingHost recorders;
    std::shared_ptr<plat::Window> window = std::make_shared<plat::Window>(plat::Rect(0, 0, 600, 300));
    // Declared last, so the fixture lets go of the list before the window and the recorders that
    // its host refers to.
    std::shared_ptr<ProjectsListController> list;
};

TEST_F(ProjectsList, TheGridFillsRowsInReadingOrderAndEmptyPlacesOpenNothing) {
    struct Case {
        double width;
        std::size_t columns;
        double columnWidth;
    };
    // As many columns of at least 284 as fit, sharing the width: 600 holds two of 300 and 900
    // three of 300. A width of 200 holds none, yet one column stays, at the minimum of 284.
    for (auto c : {Case{600, 2, 300}, Case{200, 1, 284}, Case{900, 3, 300}}) {
        setWidth(c.width);
        const auto& columns = list->projectsTableView->tableColumns();
        ASSERT_EQ(columns.size(), c.columns) << c.width;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i]->identifier(), std::to_string(i + 1));
            EXPECT_DOUBLE_EQ(columns[i]->width(), c.columnWidth) << c.width;
            EXPECT_DOUBLE_EQ(columns[i]->minWidth(), 284);
        }
    }
    std::vector<MireloProjectItemPtr> projects;
    // The dates fall from 100 to 91, so a newest-first sort also leaves p0 to p9 in this order.
    for (int i = 0; i < 10; ++i) projects.push_back(project("p" + std::to_string(i), "P", 100.0 - i));
    show(projects);
    auto& table = *list->projectsTableView;
    // Ten projects in three columns need four rows, the last with one project.
    ASSERT_EQ(table.numberOfRows(), 4);
    const auto& columns = table.tableColumns();
    // The place is row * columns + column: 1 * 3 + 1 = 4 here, and 3 * 3 + 0 = 9 on the next line.
    EXPECT_EQ(list->objectValue(table, columns[1], 1).object(), projects[4]);
    EXPECT_EQ(list->objectValue(table, columns[0], 3).object(), projects[9]);
    // These places work out to 10 and 11, past the last project at 9, so they have neither a value
    // nor a view.
    for (int column : {1, 2}) {
        EXPECT_TRUE(list->objectValue(table, columns[std::size_t(column)], 3).isNothing());
        EXPECT_EQ(list->viewFor(table, columns[std::size_t(column)], 3), nullptr);
    }
    // It has the identifier of the first column but is another object, so matching by identifier
    // alone would wrongly find p0.
    EXPECT_TRUE(list->objectValue(table, std::make_shared<plat::TableColumn>("1"), 0).isNothing())
        << "a column the table does not hold";

    // Empty places of the last row, below the last row, right of the last column: nothing opens.
    for (plat::Point p : {plat::Point{450, 3 * 108 + 50}, plat::Point{750, 3 * 108 + 50}, plat::Point{150, 4 * 108 + 50},
                          plat::Point{950, 50}})
        click(p);
    EXPECT_TRUE(recorders.content->opened.empty());
    EXPECT_TRUE(recorders.tracker->events.empty());

    // x 450 lies in the second column (300 to 600) and y 158 in the second row (108 to 216), which
    // is p4.
    click({450, 108 + 50});
    ASSERT_EQ(recorders.content->opened.size(), 1u);
    EXPECT_EQ(recorders.content->opened[0], projects[4]);
    EXPECT_EQ(recorders.tracker->events, (std::vector<TrackedEvent>{{"opened-project-xc", "p4", std::nullopt}}));
    EXPECT_EQ(recorders.analytics->events, std::vector<std::string>{"OpenProject"});
    EXPECT_EQ(recorders.content->designs->resets, 1);
    EXPECT_EQ(recorders.content->embeds, 1);
    // The panel goes to its designs state before the reload; the comparison fixes that order.
    EXPECT_EQ(recorders.content->panel->calls, (std::vector<std::string>{"state designs", "reloadProjects"}));
}

// The mouse goes to the deepest view under it: a click on the card's name or its info line opens
// the project as one on the card's background does; the sync switch keeps its clicks.
TEST_F(ProjectsList, AClickOnACardsNameOrInfoLineOpensItsProject) {
    setWidth(600);
    auto one = project("p1", "One");
    show({one});
    auto& table = *list->projectsTableView;
    // Lays the table out first, because the presses below are aimed at the middle of the cell's
    // subviews and need their final frames.
    table.layout();
    auto cell = std::dynamic_pointer_cast<ProjectCellView>(table.viewAt(0, 0, true));
    ASSERT_TRUE(cell);
    // Sends the event through the application, so that hit testing picks the receiver; calling the
    // target's own mouseDown would skip the very step under test.
    auto press = [&](plat::View& target) {
        auto at = target.convertPointToWindow({target.bounds().midX(), target.bounds().midY()});
        plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, window));
    };
    press(*cell->syncButton);
    EXPECT_TRUE(recorders.content->opened.empty());
    std::size_t opened = 0;
    for (plat::View* target : {static_cast<plat::View*>(cell->projectName.get()), static_cast<plat::View*>(cell->info.get())}) {
        SCOPED_TRACE(target == cell->info.get() ? "info" : "name");
        press(*target);
        // The count goes up by one per press, so a press that opened the project twice would fail
        // too.
        ASSERT_EQ(recorders.content->opened.size(), ++opened);
        EXPECT_EQ(recorders.content->opened.back(), one);
    }
}

TEST_F(ProjectsList, SortsByNameOrDateWithMissingKeysAtTheEndAscending) {
    // "A" lacks a date and "n" lacks a name, so each sort key is missing from one project.
    show({project("b", "beta", 20), project("A", "Alpha"), project("a2", "alpha2", 30), project("n", std::nullopt, 10)});
    struct Case {
        ProjectsSortType by;
        bool ascending;
        std::vector<std::string> order;
    };
    // Descending is the exact reverse of ascending, missing keys included: by date, "A" is last
    // when ascending and first when descending.
    for (const auto& c : {Case{ProjectsSortType::Name, true, {"A", "a2", "b", "n"}},
                          Case{ProjectsSortType::Name, false, {"n", "b", "a2", "A"}},
                          Case{ProjectsSortType::Date, true, {"n", "b", "a2", "A"}},
                          Case{ProjectsSortType::Date, false, {"A", "a2", "b", "n"}}}) {
        list->filterProjects(std::nullopt, c.by, c.ascending);
        EXPECT_EQ(ids(list->mireloProjectsSearchArray), c.order) << int(c.by) << c.ascending;
    }

    // None of the four names contains "pro", so the result is empty.
    list->filterProjects(std::string("PRO"), ProjectsSortType::Name, true);
    EXPECT_TRUE(ids(list->mireloProjectsSearchArray).empty());
    show({project("m", "my project"), project("o", "other"), project("n", std::nullopt)});
    // The same arguments as before, but show() has replaced the list, so the filter must run
    // again. It ignores case, and a project without a name does not match.
    list->filterProjects(std::string("PRO"), ProjectsSortType::Name, true);
    EXPECT_EQ(ids(list->mireloProjectsSearchArray), std::vector<std::string>{"m"});
    // An empty search filters nothing out, so the project without a name is back, at the end.
    list->filterProjects(std::string(""), ProjectsSortType::Name, true);
    EXPECT_EQ(ids(list->mireloProjectsSearchArray), (std::vector<std::string>{"m", "o", "n"}));

    // Unchanged inputs do no work: a project added since is not seen until the list is marked new.
    list->mireloProjectsList->append(project("x", "my project x"));
    list->filterProjects(std::string(""), ProjectsSortType::Name, true);
    EXPECT_EQ(list->mireloProjectsSearchArray->size(), 3u);
    // Marks the list as changed; the same arguments then rebuild the result with the added
    // project, giving four.
    list->isNewProjectAvailable = true;
    list->filterProjects(std::string(""), ProjectsSortType::Name, true);
    EXPECT_EQ(list->mireloProjectsSearchArray->size(), 4u);
}

TEST_F(ProjectsList, NamesSortInLowerCaseHoweverTheirLettersAndAccentsWereTyped) {
    // Equal keys keep the service's order; the keys compare in code point order, so an accented
    // first letter comes after "z".
    struct Case {
        std::string id, name;
    } names[] = {{"É1", "\u00C9cran"},       {"zebra", "zebra"}, {"Apple", "Apple"},
                 {"é2", "e\u0301cran"},      {"Ecran", "Ecran"}, {"apple", "apple"},
                 {"É3", "E\u0301CRAN"},      {"öl", "\u00F6l"},  {"ÖL", "\u00D6l"}};
    std::vector<MireloProjectItemPtr> projects;
    for (const auto& c : names) projects.push_back(project(c.id, c.name));
    show(projects);
    list->filterProjects(std::nullopt, ProjectsSortType::Name, true);
    EXPECT_EQ(ids(list->mireloProjectsSearchArray),
              (std::vector<std::string>{"Apple", "apple", "Ecran", "zebra", "É1", "é2", "É3", "öl", "ÖL"}));
}

TEST_F(ProjectsList, EachStateShowsItsTextAndButtonsAndNothingChangesOnTheDesignsPage) {
    using Case = BrowserUIState::Case;
    struct Row {
        Case state;
        std::string text;
        bool gridShown, spinning, stripShown, search, refresh;
    };
    // A text that no state uses, so the first row proves that the label was written.
    list->loadingLabel->setStringValue("before");
    // The order of the rows matters. The browser state writes no text of its own, so its row
    // expects the "Loading..." left by the row before it.
    const std::vector<Row> rows = {
        {Case::loading, "Loading...", false, true, false, false, false},
        {Case::browser, "Loading...", true, false, true, true, true},
        {Case::networkError, "Unrecognized network problem. Try again.", false, false, false, false, true},
        {Case::error, "Loading error. Try again.", false, false, false, false, true},
        {Case::empty, "Project list is empty", false, false, false, false, true},
        {Case::unavailable, "Unable to load projects from server", false, false, false, false, true},
        {Case::unauthorized, "Please log in to load project list", false, false, false, false, true},
        {Case::searchIsEmpty, "Seems like you don't have any projects where name contains \"zz\".", false, false, true,
         true, false},
    };
    // Set before the loop because the last row's message quotes it.
    list->searchString = "zz";
    auto& panel = *recorders.content->panel;
    for (const auto& row : rows) {
        list->setUIState(BrowserUIState::of(row.state));
        SCOPED_TRACE(row.text);
        EXPECT_EQ(label(), row.text);
        EXPECT_EQ(list->projectsScrollView->isHidden(), !row.gridShown);
        // The loader view and the grid take turns: exactly one of them is visible in each state.
        EXPECT_EQ(list->loaderView->isHidden(), row.gridShown);
        EXPECT_EQ(list->loadingIndicator->isAnimating(), row.spinning);
        EXPECT_EQ(list->summaryChooserView->isHidden(), !row.stripShown);
        EXPECT_EQ(panel.search->isEnabled(), row.search);
        EXPECT_EQ(panel.refresh->isEnabled(), row.refresh);
    }
    // With the designs page in front, a state change must leave this page's controls alone: the
    // label keeps the last row's text, where loading would have written "Loading...".
    panel.current = ControlPanelState::designs;
    list->setUIState(BrowserUIState::of(Case::loading));
    EXPECT_EQ(label(), rows.back().text);
    EXPECT_TRUE(list->projectsScrollView->isHidden());
    EXPECT_FALSE(panel.refresh->isEnabled());

    // A search without a match, then one with.
    panel.current = ControlPanelState::projects;
    show({project("m", "my project")});
    // "zz" is not in "my project", so opening the search with it goes straight to the state for no
    // match.
    list->showSearch(true, "zz");
    EXPECT_TRUE(list->searchOpened);
    EXPECT_EQ(list->searchViewHeight, 29.0);
    EXPECT_FALSE(list->searchBar->isHidden());
    EXPECT_TRUE(list->uiState()->is(Case::searchIsEmpty));
    EXPECT_EQ(label(), rows.back().text);
    // Typing filters again at once; "PRO" matches without regard to case and brings the grid back.
    list->searchField->typeText("PRO");
    EXPECT_TRUE(list->uiState()->is(Case::browser));
    EXPECT_EQ(list->searchField->countText(), "1 project");
    // Done closes the bar and also drops the count and the search string, so no filter stays
    // behind unseen.
    list->onDoneAction();
    EXPECT_FALSE(list->searchOpened);
    EXPECT_TRUE(list->searchBar->isHidden());
    EXPECT_EQ(list->searchField->countText(), "");
    EXPECT_FALSE(list->searchString);
}

// ---- against the stand-in service ---------------------------------------------------------

class ProjectsLoading : public ProjectsList {
protected:
    void SetUp() override {
        ProjectsList::SetUp();
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
        // The store opens on the temporary home, after its settings folder has been made there.
        store = std::make_unique<OrveltUserDefaults>(home.path());
        routes = orvtest::ProjectRoutes::install(service);
        ASSERT_TRUE(service.start());
        // The token renewal needs both the client credentials and the refresh token known to the
        // service; signIn() uses the same "refresh-1".
        service.setClientCredentials(ClientCredentials::kClientId, ClientCredentials::clientSecret());
        service.addRefreshToken("refresh-1");
        // The base URL is read from the started service, and the page's requests go there from now
        // on.
        ServiceAddress::setInUse(service.baseURL());
        plat::fs::createDirectory(designCacheFolder(), true);
        // Two iOS projects and one web project: a loaded list of two shows that the web one was
        // left out.
        routes->setProjects(boost::json::array{
            boost::json::object{{"id", "p1"}, {"name", "One"}, {"type", "ios"}},
            boost::json::object{{"id", "p2"}, {"name", "Two"}, {"type", "ios"}},
            boost::json::object{{"id", "w1"}, {"name", "Web"}, {"type", "web"}},
        });
    }
    void TearDown() override {
        plat::RunLoop::drain();
        // The sync manager is shared by the whole process, so its account and session are taken
        // away here; otherwise they would outlive this test's service and store.
        ORVSyncProjectManager::shared()->setAccount(nullptr);
        ORVSyncProjectManager::shared()->setSession(nullptr);
        ProjectsList::TearDown();
    }

    // A signed-in user whose stored token set runs out `expiresAfter` seconds from now.
    void signIn(double expiresAfter) {
        auth = std::make_shared<AuthController>(AuthController::Dependencies{store.get(), nullptr, {}});
        auto account = std::make_shared<Account>("access-1", "refresh-1", 3600, "Bearer");
        auth->setNewAccount(account);
        // Written after setNewAccount(), so that this expiry is the one that stands and not one
        // based on the account's 3600 seconds. It is counted from the manual clock, which does not
        // move by itself.
        store->set(plat::Value(plat::Date{clock->now() + expiresAfter}), "expirationDate");
        routes->acceptAccessToken("access-1");
        list->auth = auth;
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }

    // Declared first among this fixture's members, so the manual clock is in force before the
    // others are built and until after they are gone.
    plat::ManualClock::Scope clock;
    orvtest::TempHome home;
    std::unique_ptr<OrveltUserDefaults> store;
    orvtest::StandInService service;
    std::shared_ptr<orvtest::ProjectRoutes> routes;
    std::shared_ptr<AuthController> auth;
    int completions = 0;
    // Counting the calls lets a test tell the early call, made before any reply, from the one that
    // follows a loaded list.
    std::function<void()> completion = [this] { ++completions; };
};

// Compared as a whole string with the recorded request, so the order of the query parameters
// counts as well.
const std::string kListTarget = "GET /api/projects?limit=999&type=ios&populate=company&select=-data";

TEST_F(ProjectsLoading, ATokenRunningOutWithinTenMinutesIsRenewedFirst) {
    struct Case {
        double expiresAfter;
        std::vector<std::string> requests;
    };
    // The limit is inclusive: with exactly 600 seconds left the token is renewed before the list
    // is asked for, with 660 the list is requested directly.
    for (const auto& c : {Case{600, {"POST /api/oauth/token", kListTarget}}, Case{660, {kListTarget}}}) {
        // Both passes share one service and one counter, so each starts by clearing what the last
        // one left.
        service.clearRequests();
        completions = 0;
        signIn(c.expiresAfter);
        list->loadProjects(completion);
        EXPECT_EQ(completions, 1) << "called before any reply";
        EXPECT_TRUE(list->uiState()->is(BrowserUIState::Case::loading));
        ASSERT_TRUE(orvtest::pumpUntil([&] { return completions == 2; })) << c.expiresAfter;
        EXPECT_EQ(targets(), c.requests);
        EXPECT_TRUE(list->uiState()->is(BrowserUIState::Case::browser));
        EXPECT_EQ(list->mireloProjectsList->array().size(), 2u);
        // A list that came from the server has its sync switches usable; one read from the cache
        // does not.
        for (const auto& p : list->mireloProjectsList->array()) EXPECT_TRUE(p->isSyncEnabled);
    }
}

TEST_F(ProjectsLoading, RepliesEndInTheirStatesAndOnlyAListCompletesAgain) {
    signIn(3600);
    routes->setProjects({});
    list->loadProjects(completion);
    // One call came at once and one with the list; an empty list still counts as a list.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return completions == 2; }));
    EXPECT_TRUE(list->uiState()->is(BrowserUIState::Case::empty));
    EXPECT_EQ(label(), "Project list is empty");

    // A rejected reply ends the session once.
    service.route("GET", "/api/projects", [](const httplib::Request&, httplib::Response& res) {
        orvtest::StandInService::replyJSON(res, 500, R"({"status":500})");
    });
    completions = 0;
    list->loadProjects(completion);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return list->uiState()->is(BrowserUIState::Case::unauthorized); }));
    // Gives a second completion or a second end of session the chance to happen, so that the
    // counts of one below mean something.
    plat::RunLoop::drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(recorders.content->renewals, 1);
    // The session data is cleared before the panel goes to login. That leaves the projects page,
    // which is why the panel is set back to projects for the next part.
    EXPECT_EQ(recorders.content->panel->calls, (std::vector<std::string>{"clearSessionData", "state login"}));
    EXPECT_FALSE(list->mireloProjectsList);

    // No server at all.
    recorders.content->panel->current = ControlPanelState::projects;
    // With the service stopped no reply comes at all, and this ends as a network error, unlike the
    // rejected reply above.
    service.stop();
    completions = 0;
    list->loadProjects(completion);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return list->uiState()->is(BrowserUIState::Case::networkError); }));
    EXPECT_EQ(label(), "Unrecognized network problem. Try again.");
    EXPECT_EQ(completions, 1);

    // Signed out: unauthorized at once, the completion still runs.
    list->auth = nullptr;
    list->loadProjects(completion);
    EXPECT_TRUE(list->uiState()->is(BrowserUIState::Case::unauthorized));
    // The counter was at 1, so signed out the completion runs just once more, with no later call
    // to wait for.
    EXPECT_EQ(completions, 2);
}

TEST_F(ProjectsLoading, OfflineTheCachedListIsShownWithItsSwitchesDisabled) {
    // With no cache file there is nothing to show, which must read as unavailable and not as an
    // empty list.
    plat::fs::removeItem(ProjectsService::cacheFilePath());
    list->loadCachedProjects();
    EXPECT_TRUE(list->uiState()->is(BrowserUIState::Case::unavailable));
    EXPECT_EQ(label(), "Unable to load projects from server");

    signIn(3600);
    // A successful load also writes the cache that the next call reads.
    list->loadProjects(completion);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return completions == 2; }));
    list->loadCachedProjects();
    EXPECT_TRUE(list->uiState()->is(BrowserUIState::Case::browser));
    ASSERT_EQ(list->mireloProjectsList->array().size(), 2u);
    for (const auto& p : list->mireloProjectsList->array()) EXPECT_FALSE(p->isSyncEnabled);

    routes->setProjects({});
    list->loadProjects(completion);
    // The counter is not reset here: two calls per load make 4 after the second one.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return completions == 4; }));
    list->loadCachedProjects();
    // A cached list without projects is a valid answer and shows as empty, unlike the missing file
    // at the start.
    EXPECT_TRUE(list->uiState()->is(BrowserUIState::Case::empty));
}

// ---- sync switches ------------------------------------------------------------------------

// "sync_project_ids" as python's plistlib reads it from the defaults file.
std::string storedSyncIds() {
    // Writes pending changes out first, since the other process sees nothing but the file.
    OrveltUserDefaults::standard().synchronize();
    // An independent plist reader checks the file's format as well as its content. The output is
    // JSON with a newline, such as ["p1"], or null when the key is absent.
    auto r = plat::runProcess("/usr/bin/python3",
                              {"-c",
                               "import plistlib,sys,json\n"
                               "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                               "print(json.dumps(d.get('sync_project_ids')))",
                               OrveltUserDefaults::standard().path()});
    EXPECT_TRUE(r && r->exitStatus == 0);
    return r ? r->output : "";
}

// Adds what a switch needs to start and stop syncing: bundle listings with replies the test
// chooses, networking, and a list in which one project appears twice.
class SyncSwitch : public ProjectsLoading {
protected:
    void SetUp() override {
        ProjectsLoading::SetUp();
        bundles = orvtest::BundleRoutes::install(service, "/api", "/bfiles");
        bundles->acceptAccessToken("access-1");
        networking = OrveltNetworking::make();
        list->networking = networking;
        // Removes ids that are still stored, so a test starts with no project marked as synced.
        for (const auto& id : MireloProjectItem::syncProjectIds()) MireloProjectItem::removeSyncState(id);
        signIn(3600);
        setWidth(600);
        // In two columns the first p1 is at (0, 0), p2 at (1, 0) and the second p1 at (0, 1),
        // index 2 of the list.
        show({project("p1", "One"), project("p2", "Two"), project("p1", "One again")});
        // show() bypasses the load that would have enabled the switches, so it is done by hand.
        for (const auto& p : list->mireloProjectsList->array()) p->isSyncEnabled = true;
    }
    // Flips the switch of the cell at that place, as the user does.
    MireloProjectItemPtr flip(long column, long row, bool on) {
        auto& table = *list->projectsTableView;
        auto cell = std::dynamic_pointer_cast<ProjectCellView>(table.viewAt(column, row, true));
        EXPECT_TRUE(cell);
        if (!cell) return nullptr;
        cell->syncButton->setState(on ? plat::ControlState::On : plat::ControlState::Off);
        // Setting the state does not stand for a click by itself; sending the action is what
        // reaches the code behind the switch.
        cell->syncButton->sendAction();
        return cell->objectValue();
    }
    void listing(const std::string& id, int status) {
        // The body is the same for success and failure, so it is the reply's HTTP status that
        // makes a listing fail.
        bundles->setReply("listing", id, orvtest::CannedReply{status, R"({"status":200,"data":[]})"});
    }

    // Built with the fixture, hence already in place when SetUp() makes the networking object that
    // watches it.
    plat::ReachabilitySimulation reachability;
    std::shared_ptr<orvtest::BundleRoutes> bundles;
    std::shared_ptr<OrveltNetworking> networking;
};

TEST_F(SyncSwitch, AnOfflineClickChangesNeitherTheProjectNorTheStoredList) {
    auto before = storedSyncIds();
    reachability.setFlags({false, false, false});
    // The change of flags reaches the networking object later, so the click waits until it knows
    // that it is offline.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return !networking->isReachable(); }));
    auto p = flip(0, 0, true);
    plat::RunLoop::drain();
    EXPECT_EQ(p->loaderState, ProjectLoaderState::unknown);
    EXPECT_TRUE(recorders.tracker->events.empty());
    EXPECT_EQ(storedSyncIds(), before);
}

TEST_F(SyncSwitch, OnThenOffThenAFailedOffKeepsTheSwitchTruthful) {
    listing("p1", 200);
    auto p = flip(0, 0, true);
    ASSERT_EQ(p->id, "p1");
    EXPECT_EQ(recorders.tracker->events, (std::vector<TrackedEvent>{{"added-sync-project-xc", std::nullopt, "p1"}}));
    EXPECT_EQ(recorders.analytics->events, std::vector<std::string>{"AddSyncProject"});
    // On at once, while the project syncs, on both entries of p1.
    EXPECT_TRUE(p->isSyncChecked);
    // The id is stored some time after the click, so the file is read again until it appears.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return storedSyncIds() == "[\"p1\"]\n"; })) << storedSyncIds();
    plat::RunLoop::drain();
    for (const auto& entry : list->mireloProjectsList->array())
        EXPECT_EQ(entry->isSyncChecked, entry->id == "p1") << "both entries of p1 change";

    // Off: on and unusable while the stop runs, then off, usable and gone from the list.
    list->showSearch(true, "One");
    // Changes the field without typing, so the list still searches for "One". Only applying the
    // search again can turn the search string into "again", and that is what the wait below looks
    // for.
    list->searchField->setStringValue("again");
    auto events = recorders.tracker->events.size();
    // Keeps the listing's reply back, so the state in the middle of the stop can be checked;
    // resetting the handle lets the reply go.
    auto held = bundles->hold("listing", "p1");
    flip(0, 0, false);
    EXPECT_EQ(p->loaderState, ProjectLoaderState::notSynched);
    EXPECT_TRUE(p->isSyncChecked);
    EXPECT_FALSE(p->isSyncEnabled);
    held.reset();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return p->isSyncEnabled.load(); }));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return list->searchString == std::optional<std::string>("again"); }))
        << "the open search is applied again";
    EXPECT_FALSE(p->isSyncChecked);
    EXPECT_EQ(storedSyncIds(), "[]\n");
    EXPECT_EQ(recorders.tracker->events.size(), events) << "stopping records no event";
    // The search for "again" matches just the second p1 entry; closing it ends that filter before
    // (0, 0) is flipped again.
    list->showSearch(false, "");

    // A stop whose listing fails leaves the project synced, and the switch says so.
    flip(0, 0, true);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return ORVSyncProjectManager::isProjectSynced("p1"); }));
    plat::RunLoop::drain();
    // Changed only once the project is synced, so that the failure hits the stop and not the
    // start.
    listing("p1", 500);
    auto twin = list->mireloProjectsList->array()[2];
    // p stays checked throughout a failing stop and so cannot show its end. The twin is unchecked
    // by hand instead, and turns checked again when the outcome is written to both p1 entries.
    twin->isSyncChecked = false;
    flip(0, 0, false);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return twin->isSyncChecked.load(); })) << "the stop has finished";
    plat::RunLoop::drain();
    EXPECT_TRUE(p->isSyncChecked);
    EXPECT_FALSE(p->isSyncEnabled);
    // After the failed stop the id is still in the stored list, in agreement with the checked
    // switch.
    EXPECT_EQ(storedSyncIds(), "[\"p1\"]\n");
}

}  // namespace

namespace {

TEST_F(ProjectsList, TheSearchFieldsEditorCompletesNothingAndPerformsEditingCommands) {
    auto editor = window->fieldEditor(true, list->searchField);
    editor->setString("abc");
    list->showSearch(true, "abc");
    // Opening the search puts the caret after the last character: location 3, length 0.
    EXPECT_EQ(editor->selectedRange(), (plat::Range{3, 0}));
    list->searchField->typeText("ab");
    EXPECT_TRUE(editor->lastCompletions().empty());
    // typeText() changed the field but not the editor, which still holds "abc" with the caret at
    // 3, so the deletion leaves "ab".
    EXPECT_TRUE(list->doCommandBySelector(*list->searchField, *editor, "deleteBackward:"));
    EXPECT_EQ(editor->string(), "ab");
    // An unknown command is reported as not handled, and neither flag may stay set after it.
    EXPECT_FALSE(list->doCommandBySelector(*list->searchField, *editor, "noSuchCommand:"));
    EXPECT_FALSE(list->commandHandling);
    EXPECT_FALSE(list->completePosting);
}

}  // namespace
