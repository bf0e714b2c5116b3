// The control panel of a plugin window: its controls per page, typing into the lists' search,
// the versions button, and the end of a session rejected by the service in every window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "browser/BundleManagerController.h"
#include "browser/ProjectsListController.h"
#include "foundation/Files.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLSession.h"
#include "service/OrveltNetworking.h"
#include "service/ProjectsService.h"
#include "service/RestRequest.h"
#include "shell/OrveltPluginController.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Event.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// The canvas of an open design, as far as the panel reads it.
struct PanelTestCanvas : plat::ViewController, CanvasPage {
    MireloBundleItemPtr design;
    MireloBundleItemPtr currentBundleItem() const override { return design; }
    void startMonitors() override {}
    void stopMonitors() override {}
};

// The version list: counts its loads.
struct PanelTestVersions : plat::ViewController, VersionListPage {
    int loads = 0;
    std::shared_ptr<plat::ViewController> preview;
    std::shared_ptr<plat::ViewController> previewViewController() const override { return preview; }
    void setPreviewViewController(const std::shared_ptr<plat::ViewController>& p) override { preview = p; }
    void loadVersions(const MireloBundleItemPtr&, const MireloBundleItemPtr&) override { ++loads; }
};

MireloBundleItemPtr panelTestDesign(const std::string& id, const std::string& bundle, std::optional<std::string> version) {
    auto item = std::make_shared<MireloBundleItem>();
    item->id = std::optional<std::string>(id);
    item->bundle = std::optional<std::string>(bundle);
    item->name = std::optional<std::string>("Home");
    item->version = std::move(version);
    return item;
}

// One plugin window open, with the test's canvas and version list in it.
struct PanelWindow {
    orvtest::ContentPagesScope pages;
    std::shared_ptr<PanelTestCanvas> canvas = std::make_shared<PanelTestCanvas>();
    std::shared_ptr<PanelTestVersions> versions = std::make_shared<PanelTestVersions>();
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<OrveltViewController> content;
    std::shared_ptr<ControlPanelController> panel;

    PanelWindow() {
        plat::Storyboard::registerInitialController(kCanvasFile, [c = canvas] { return c; });
        plat::Storyboard::registerInitialController(kVersionFile, [v = versions] { return v; });
        session = std::make_unique<DesktopSession>();
        orvtest::useServiceAPIPath();
        if (!session->ready() || !session->openMainWindow(0)) return;
        content = orvtest::contentOf(session->plugins()[0]);
        panel = content ? content->controlPanelController() : nullptr;
    }
    ~PanelWindow() {
        plat::Storyboard::unregisterStoryboard(kCanvasFile);
        plat::Storyboard::unregisterStoryboard(kVersionFile);
    }
};

}  // namespace

TEST(ControlPanel, EachPageShowsItsControlsAndTheListsRefreshOnlyOnTheirPages) {
    PanelWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    auto& panel = *w.panel;
    w.canvas->design = panelTestDesign("d1", "b1", "2");
    struct Case {
        ControlPanelState state;
        // projects button, delimiter, project button, delimiter, design button, search, refresh, canvas controls
        std::vector<bool> hidden;
        double constant;
    } cases[] = {
        {ControlPanelState::login, {1, 1, 1, 1, 1, 1, 1, 1}, 0},
        {ControlPanelState::projects, {0, 1, 1, 1, 1, 0, 0, 1}, 0},
        {ControlPanelState::designs, {0, 0, 0, 1, 1, 0, 0, 1}, 0},
        {ControlPanelState::canvas, {0, 0, 0, 0, 0, 1, 1, 0}, 105.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        panel.setState(c.state);
        std::vector<bool> hidden;
        for (const auto& v : std::initializer_list<std::shared_ptr<plat::View>>{
                 panel.navigationProjectButton, panel.delimeterDesignView, panel.navigationDesignButton,
                 panel.delimeterCanvasView, panel.navigationCanvasButton, panel.searchButton(), panel.refreshButton(),
                 panel.canvasControls})
            hidden.push_back(v->isHidden());
        EXPECT_EQ(hidden, c.hidden);
        EXPECT_EQ(panel.canvasControlsConstraint->constant, c.constant);
    }

    // The designs page without a project: an empty breadcrumb element.
    panel.navigationDesignButton->setTitle("Old");
    panel.setState(ControlPanelState::designs);
    EXPECT_EQ(panel.navigationDesignButton->title(), "");
    EXPECT_EQ(panel.navigationDesignButton->toolTip(), "");

    // Refresh: nothing at all on the sign-in page and the canvas; the projects list runs it.
    for (auto state : {ControlPanelState::login, ControlPanelState::canvas, ControlPanelState::projects}) {
        panel.setState(state);
        int ran = 0;
        panel.refreshAction([&] { ++ran; });
        w.session->advance(0.5);
        EXPECT_EQ(ran > 0, state == ControlPanelState::projects) << int(state);
    }
}

TEST(ControlPanel, TypingOnTheProjectsPageOpensItsSearchAndEscapeClosesIt) {
    PanelWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    auto& panel = *w.panel;
    auto list = w.content->projectsListController();
    panel.setState(ControlPanelState::projects);
    auto key = [&](int code, const std::string& characters) {
        return panel.performKeyEquivalent(*plat::Event::key(plat::EventType::KeyDown, code, characters));
    };
    EXPECT_FALSE(key(0, "a-"));
    EXPECT_FALSE(key(27, "-"));
    EXPECT_FALSE(key(ControlPanelController::kTabKeyCode, "\t"));
    EXPECT_FALSE(key(0, ""));
    EXPECT_FALSE(list->searchOpened);
    EXPECT_TRUE(key(0, "a"));
    EXPECT_TRUE(list->searchOpened);
    EXPECT_EQ(list->searchField->stringValue(), "a");
    EXPECT_FALSE(key(1, "s")) << "with the search open only Escape is the panel's";
    EXPECT_TRUE(key(ControlPanelController::kEscapeKeyCode, "\x1b"));
    EXPECT_FALSE(list->searchOpened);
    panel.setState(ControlPanelState::login);
    EXPECT_FALSE(key(0, "a"));
}

TEST(ControlPanel, ADesignWithOneVersionHasNoVersionsPopover) {
    PanelWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    auto& panel = *w.panel;
    w.canvas->design = panelTestDesign("d1", "b1", "1");
    auto designs = w.content->bundleManagerController();
    for (std::optional<std::string> version : {"1", "2", "", "2.0", "01"}) {
        SCOPED_TRACE(*version);
        designs->mireloBundlesList = std::make_shared<MireloBundleCollection>(
            std::vector<MireloBundleItemPtr>{panelTestDesign("b1", "x", version)});
        panel.setState(ControlPanelState::canvas);
        int before = w.versions->loads;
        panel.onShowVersion(panel.versionButton);
        bool one = *version == "1" || *version == "01";
        EXPECT_EQ(w.versions->loads - before, one ? 0 : 1);
        EXPECT_EQ(w.versions->presentingViewController() == w.panel, !one);
        panel.onShowVersion(panel.versionButton);  // a second press closes what it opened
        EXPECT_EQ(w.versions->presentingViewController(), nullptr);
    }
}

TEST(ControlPanel, AnUnauthorizedReplyEndsTheSessionInEveryWindow) {
    orvtest::ContentPagesScope pages;
    DesktopSession::Options options;
    options.workspaceWindows = 2;
    DesktopSession session(options);
    ASSERT_TRUE(session.ready()) << session.failure();
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.openMainWindow(0));
    ASSERT_TRUE(session.openMainWindow(1));
    ASSERT_TRUE(session.signIn());
    std::vector<std::shared_ptr<OrveltViewController>> contents;
    for (const auto& plugin : session.plugins()) contents.push_back(orvtest::contentOf(plugin));
    for (const auto& content : contents) {
        ASSERT_TRUE(content);
        EXPECT_EQ(orvtest::pageOf(*content), content->projectsListController());
    }
    ASSERT_EQ(pages.tracker->events, (std::vector<std::string>{"logged-in-user-xc", "logged-in-user-xc"}));
    // Both lists have their projects (whose reply writes the cached list).
    ASSERT_TRUE(session.pumpUntil([&] {
        for (const auto& content : contents) {
            auto& state = content->projectsListController()->uiState();
            if (!state || state->kind == BrowserUIState::Case::loading) return false;
        }
        return true;
    }));

    // What the session leaves behind: the cached project list, a cookie, a request and a
    // download of the shared browser session, both held open by the service.
    plat::fs::createDirectory(designCacheFolder(), true);
    ASSERT_TRUE(plat::fs::writeAtomically(ProjectsService::cacheFilePath(), std::string_view("{}")));
    plat::HTTPCookieStorage::shared().setCookie(plat::HTTPCookie{"sid", "1", "127.0.0.1"});
    std::atomic<bool> release{false};
    auto hold = [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("x", "text/plain");
    };
    session.service()->route("GET", "/held-data", hold);
    session.service()->route("GET", "/held-download", hold);
    auto browser = session.controller()->networking()->browserSession();
    auto data = browser->dataTask(*plat::URL::fromString(session.serviceURL() + "/held-data"));
    auto download = browser->downloadTask(*plat::URL::fromString(session.serviceURL() + "/held-download"));
    auto before = session.service()->requestCount();
    data->resume();
    download->resume();
    ASSERT_TRUE(session.service()->waitForRequests(before + 2));

    plat::NotificationCenter::defaultCenter().post(kDidPerformUnauthorizedRequestNotification);
    for (const auto& content : contents) {
        auto page = std::dynamic_pointer_cast<orvtest::RecordedSignInPage>(orvtest::pageOf(*content));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status->stringValue(), "Sorry, your session is expired");
        EXPECT_EQ(page->status->textColor(), plat::Color::red());
        EXPECT_EQ(content->controlPanelController()->state(), ControlPanelState::login);
    }
    EXPECT_EQ(session.controller()->auth()->account(), nullptr);
    EXPECT_FALSE(plat::fs::exists(ProjectsService::cacheFilePath()));
    EXPECT_TRUE(plat::HTTPCookieStorage::shared().cookies().empty());
    EXPECT_TRUE(session.pumpUntil([&] { return data->state() == plat::URLSessionTask::State::completed; }, 5));
    EXPECT_EQ(download->state(), plat::URLSessionTask::State::running) << "downloads go on";
    EXPECT_EQ(pages.tracker->events.size(), 2u) << "no usage event on expiry";
    release = true;
    session.pumpUntil([&] { return download->state() == plat::URLSessionTask::State::completed; }, 5);
}
