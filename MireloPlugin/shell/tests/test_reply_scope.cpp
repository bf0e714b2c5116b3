// A reply lands only in the session and on the subject that asked for it: each reply of the
// stand-in service whose handler touches what the user sees or what is stored is held while the
// user (a) logs out, signs in again and opens another project or design, or (b) switches to
// another project or design; released, nothing of the old subject shows, no request goes out for
// it with the new token, and the stores keep only what the current session asked for.
#include <gtest/gtest.h>

#include <algorithm>

#include "browser/BundleManagerController.h"
#include "browser/ProjectCellView.h"
#include "browser/ProjectsListController.h"
#include "cache/OrveltDatabaseService.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "service/AuthController.h"
#include "service/MireloBundlesService.h"
#include "service/OrveltNetworking.h"
#include "shell/OrveltPluginController.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Menu.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/tests/ViewerFixtures.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

using Case = BrowserUIState::Case;

const char* const kListingP1 =
    R"({"status":200,"data":[{"id":"d1","bundle":"d1","status":"ready","name":"Old","project":"p1"}]})";
const char* const kListingP2 =
    R"({"status":200,"data":[{"id":"d2","bundle":"d2","status":"ready","name":"New","project":"p2"}]})";
const char* const kMetadataP1 =
    R"({"status":200,"data":{"metadata":{"bundles":[{"id":"d1","projectId":"p1","tags":["old-tag"]}]}}})";
const char* const kMetadataP2 = R"({"status":200,"data":{"metadata":{"bundles":[]}}})";
const char* const kSpotsD1 =
    R"({"status":200,"data":[{"id":"s1","bundle":"d1","title":"Old spot","color":"#FF0000","x":10,"y":10}]})";

MireloBundleItemPtr openedDesign(const std::string& id, const std::string& project) {
    auto item = std::make_shared<MireloBundleItem>();
    item->id = std::optional<std::string>(id);
    item->bundle = std::optional<std::string>(id);
    item->projectId = std::optional<std::string>(project);
    return item;
}

// The whole application in one window, two projects with a design each, on the system clock (the
// requests go to real threads).
struct ScopeWindow {
    orvtest::ContentPagesScope pages;
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<OrveltViewController> content;
    std::shared_ptr<ControlPanelController> panel;

    explicit ScopeWindow(std::size_t windows = 1) {
        MireloCanvasController::install();
        PreviewPanelController::install();
        DesktopSession::Options options;
        options.manualClock = false;
        options.workspaceWindows = windows;
        session = std::make_unique<DesktopSession>(options);
        orvtest::useServiceAPIPath();
        if (!session->ready()) return;
        for (std::size_t i = 0; i < windows; ++i)
            if (!session->openMainWindow(i)) return;
        content = orvtest::contentOf(session->plugins()[0]);
        panel = content ? content->controlPanelController() : nullptr;
        session->projectRoutes()->setProjects(boost::json::array{
            boost::json::object{{"id", "p1"}, {"name", "Old project"}, {"type", "ios"}},
            boost::json::object{{"id", "p2"}, {"name", "New project"}, {"type", "ios"}}});
        auto* bundles = session->bundleRoutes();
        bundles->setReply("listing", "p1", {200, kListingP1});
        bundles->setReply("listing", "p2", {200, kListingP2});
        bundles->setReply("members", "p1", {200, R"({"status":200,"data":[]})"});
        bundles->setReply("members", "p2", {200, R"({"status":200,"data":[]})"});
        bundles->setReply("metadata", "p1", {200, kMetadataP1});
        bundles->setReply("metadata", "p2", {200, kMetadataP2});
        bundles->setReply("spots", "d1", {200, kSpotsD1});
        bundles->setReply("spots", "d2", {200, R"({"status":200,"data":[]})"});
        EXPECT_TRUE(viewertest::writeFixtureDesign("d1"));
        EXPECT_TRUE(viewertest::writeFixtureDesign("d2"));
    }

    std::shared_ptr<ProjectsListController> projects(std::size_t window = 0) const {
        auto c = orvtest::contentOf(session->plugins()[window]);
        return c ? c->projectsListController() : nullptr;
    }
    std::shared_ptr<BundleManagerController> designs(std::size_t window = 0) const {
        auto c = orvtest::contentOf(session->plugins()[window]);
        return c ? c->bundleManagerController() : nullptr;
    }
    std::shared_ptr<MireloCanvasController> canvas() const {
        return std::dynamic_pointer_cast<MireloCanvasController>(content->mireloCanvasController());
    }
    std::string token() const {
        auto account = session->controller()->auth()->account();
        return account && account->accessToken ? *account->accessToken : std::string();
    }

    bool signInAndWaitForProjects() {
        if (!session->signIn()) return false;
        auto list = projects();
        return session->pumpUntil([&] { return list->mireloProjectsList && list->mireloProjectsList->array().size() == 2; }, 15);
    }
    // A click on the project's card in the projects grid, as the user opens it.
    bool clickProject(const std::string& id, std::size_t window = 0) {
        auto list = projects(window);
        auto& table = *list->projectsTableView;
        table.layout();
        for (long row = 0; row < table.numberOfRows(); ++row)
            for (long column = 0; column < long(table.tableColumns().size()); ++column) {
                auto cell = std::dynamic_pointer_cast<ProjectCellView>(table.viewAt(column, row, true));
                if (!cell || !cell->objectValue() || cell->objectValue()->id != id) continue;
                auto& name = *cell->projectName;
                auto at = name.convertPointToWindow({name.bounds().midX(), name.bounds().midY()});
                plat::Application::shared().sendEvent(
                    plat::Event::mouse(plat::EventType::LeftMouseDown, at, list->view()->window()));
                return true;
            }
        return false;
    }
    // The account menu's "Logout", answered OK.
    void logOut() {
        plat::AlertScript alerts([](const std::string&) {});
        alerts.answer("OK");
        panel->menuButton->performClick();
        panel->accountMenu()->performActionForItemAt(8);
        session->pump();
    }
    std::vector<std::string> shownDesigns(std::size_t window = 0) const {
        std::vector<std::string> ids;
        auto list = designs(window);
        auto all = list && list->mireloBundlesList ? list->mireloBundlesList->array() : std::nullopt;
        for (const auto& d : all.value_or(std::vector<MireloBundleItemPtr>{})) ids.push_back(d->id.get().value_or("?"));
        return ids;
    }
    // Whether the recorded request asked for `subject` ("p1" or "d1").
    static bool asksFor(const orvtest::RecordedRequest& request, const std::string& subject) {
        for (const auto& form : {"project=" + subject, "/projects/" + subject, "bundle=" + subject})
            if (request.target.find(form) != std::string::npos) return true;
        return false;
    }
};

struct Row {
    const char* name;
    const char* kind;  // the held route: "listing", "members", "metadata" (project p1) or "spots" (design d1)
    bool logOut;       // (a) log-out, sign-in, another subject; (b) another subject in the same session
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class HeldReply : public ::testing::TestWithParam<Row> {};

TEST_P(HeldReply, LandsOnlyInItsSessionAndOnItsSubject) {
    const Row row = GetParam();
    const bool spots = std::string(row.kind) == "spots";
    ScopeWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    ASSERT_TRUE(w.signInAndWaitForProjects());
    auto& service = *w.session->service();
    plat::LogCapture log;

    // The old subject asked for, its reply held.
    std::shared_ptr<void> held;
    std::size_t heldAt = 0;
    const std::string heldPath = spots                                     ? "/api/spots"
                                 : std::string(row.kind) == "listing" ? "/api/bundles"
                                 : std::string(row.kind) == "members" ? "/api/projects/p1/users"
                                                                      : "/api/projects/p1";
    // The project's other requests share the metadata's path (its brand book): one of them, not
    // yet answered on a loaded machine, is not the held one.
    const bool metadata = std::string(row.kind) == "metadata";
    auto waitForHeld = [&] {
        return w.session->pumpUntil([&] {
            auto all = service.requests();
            for (std::size_t i = 0; i < all.size(); ++i)
                if (all[i].path == heldPath && ScopeWindow::asksFor(all[i], spots ? "d1" : "p1") && all[i].status == 0 &&
                    (!metadata || all[i].target.find("select=metadata") != std::string::npos)) {
                    heldAt = i;
                    return true;
                }
            return false;
        }, 15);
    };
    if (!spots) held = w.session->bundleRoutes()->hold(row.kind, "p1");
    ASSERT_TRUE(w.clickProject("p1"));
    if (spots) {
        ASSERT_TRUE(w.session->pumpUntil([&] { return w.shownDesigns() == std::vector<std::string>{"d1"}; }, 15));
        w.content->openBundle(openedDesign("d1", "p1"));
        auto canvas = w.canvas();
        ASSERT_TRUE(canvas);
        ASSERT_TRUE(w.session->pumpUntil([&] { return w.content->projection->scrollView.lock() != nullptr; }, 15));
        auto networking = w.session->plugins()[0]->networking();
        ASSERT_TRUE(w.session->pumpUntil([&] { return networking->isReachable(); }, 10));
        held = w.session->bundleRoutes()->hold("spots", "d1");
        canvas->showSpotsButton.lock()->performClick();
    }
    ASSERT_TRUE(waitForHeld()) << "the old subject's request never arrived";
    const std::string oldToken = w.token();

    // The user moves on.
    if (row.logOut) {
        w.logOut();
        ASSERT_EQ(w.panel->state(), ControlPanelState::login);
        w.session->authRoutes()->setAccount("u2", "second@orvelt.local");
        ASSERT_TRUE(w.signInAndWaitForProjects());
    } else if (!spots) {
        w.panel->navigationProjectButton->performClick();
        w.session->pump();
    }
    const std::string newToken = w.token();
    const std::size_t movedAt = service.requestCount();
    if (spots) {
        w.content->openBundle(openedDesign("d2", "p2"));
        ASSERT_TRUE(w.session->pumpUntil([&] { return w.content->projection->scrollView.lock() != nullptr; }, 15));
    } else {
        ASSERT_TRUE(w.clickProject("p2"));
        ASSERT_TRUE(w.session->pumpUntil([&] { return w.shownDesigns() == std::vector<std::string>{"d2"}; }, 15));
    }

    // Released: the late reply arrives and has its time to land.
    held.reset();
    ASSERT_TRUE(w.session->pumpUntil([&] { return service.requests()[heldAt].status != 0; }, 15));
    w.session->pumpUntil([] { return false; }, 1.5);
    // On a loaded machine the reply may reach the scope's check later still: what is looked at
    // below is looked at once it has.
    w.session->pumpUntil([&] { return log.contains("Dropped "); }, 15);

    if (spots) {
        auto canvas = w.canvas();
        EXPECT_EQ(w.content->mireloBundleItem->id.get(), std::optional<std::string>("d2"));
        EXPECT_NE(canvas->state(), MireloCanvasState::spot) << "the old design's spots switched the canvas to spots";
        auto panel = std::dynamic_pointer_cast<PreviewPanelController>(w.content->previewPanelController());
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->spots().empty()) << "the old design's spots are on the canvas";
        // The dropped reply ended its request for what the canvas shows, as a failed one does: the
        // Spots button works again and its spinner has stopped.
        auto button = canvas->showSpotsButton.lock();
        ASSERT_TRUE(button);
        EXPECT_TRUE(w.session->pumpUntil([&] { return button->isEnabled(); }, 5)) << "the Spots button stays disabled";
        auto spinner = canvas->progressIndicator.lock();
        EXPECT_TRUE(!spinner || spinner->isHidden()) << "the spinner still turns";
    } else {
        auto list = w.designs();
        EXPECT_EQ(w.shownDesigns(), std::vector<std::string>{"d2"}) << "the old project's designs show";
        EXPECT_EQ(list->numberOfRows(*list->bundlesTableView()), 1);
        EXPECT_TRUE(list->uiState() && list->uiState()->is(Case::browser));
        EXPECT_EQ(w.content->projectItem()->id, "p2");
        for (const auto& tag : list->tags())
            EXPECT_NE(tag->tagText, std::optional<std::string>("old-tag")) << "the old project's tags show";
    }
    auto all = service.requests();
    for (std::size_t i = movedAt; i < all.size(); ++i) {
        if (!ScopeWindow::asksFor(all[i], spots ? "d1" : "p1")) continue;
        ADD_FAILURE() << "a request for the old subject after the user moved on: " << all[i].target
                      << (all[i].header("Authorization") == "Bearer " + newToken ? " with the new token" : "");
    }
    if (row.logOut) {
        // The ended session's held reply is not stored: neither its listing nor its spots.
        if (std::string(row.kind) == "listing") {
            EXPECT_FALSE(cachedBundleListPath("p1") && plat::fs::exists(*cachedBundleListPath("p1")));
        }
        auto database = OrveltDatabaseService::load();
        auto* project = database ? (*database)["p1"].dictionary() : nullptr;
        auto* designs = project ? (*project)["bundles"].dictionary() : nullptr;
        auto* design = designs ? (*designs)["d1"].dictionary() : nullptr;
        EXPECT_FALSE(design && (*design)["spots"].dictionary() && !(*design)["spots"].dictionary()->empty())
            << "the ended session's spots were stored";
        EXPECT_NE(oldToken, newToken);
    }
    EXPECT_TRUE(log.contains("Dropped ")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Routes, HeldReply,
    ::testing::Values(Row{"DesignListAfterLogOut", "listing", true}, Row{"DesignListAfterSwitch", "listing", false},
                      Row{"MembersAfterLogOut", "members", true}, Row{"MembersAfterSwitch", "members", false},
                      Row{"MetadataAfterLogOut", "metadata", true}, Row{"MetadataAfterSwitch", "metadata", false},
                      Row{"SpotsAfterLogOut", "spots", true}, Row{"SpotsAfterSwitch", "spots", false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Logged out in one window and signed in as another user, every window shows only the new user's
// lists, before any of their replies has arrived.
TEST(SessionLists, AfterLogOutAndANewSignInEveryWindowShowsOnlyTheNewUsersLists) {
    ScopeWindow w(2);
    ASSERT_TRUE(w.panel) << w.session->failure();
    ASSERT_TRUE(w.signInAndWaitForProjects());
    ASSERT_TRUE(w.session->pumpUntil([&] {
        auto list = w.projects(1);
        return list->mireloProjectsList && list->mireloProjectsList->array().size() == 2;
    }, 15));
    ASSERT_TRUE(w.clickProject("p1"));
    ASSERT_TRUE(w.session->pumpUntil([&] { return w.shownDesigns() == std::vector<std::string>{"d1"}; }, 15));
    // The second window has the same project open.
    ASSERT_TRUE(w.clickProject("p1", 1));
    ASSERT_TRUE(w.session->pumpUntil([&] { return w.shownDesigns(1) == std::vector<std::string>{"d1"}; }, 15));

    auto held = w.session->projectRoutes()->holdList();
    w.logOut();
    w.session->authRoutes()->setAccount("u2", "second@orvelt.local");
    ASSERT_TRUE(w.session->signIn());
    w.session->pump();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto projects = w.projects(i);
        EXPECT_TRUE(!projects->mireloProjectsList || projects->mireloProjectsList->array().empty())
            << "the ended session's projects show";
        EXPECT_EQ(projects->projectsTableView->numberOfRows(), 0);
        EXPECT_TRUE(w.shownDesigns(i).empty()) << "the ended session's designs show";
    }
    held.reset();
    EXPECT_TRUE(w.session->pumpUntil([&] {
        auto list = w.projects(1);
        return list->mireloProjectsList && list->mireloProjectsList->array().size() == 2;
    }, 15));
}

}  // namespace
