// The control panel of a plugin window: its controls per page, typing into the lists' search,
// the versions button, and the end of a session rejected by the service in every window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "browser/BundleManagerController.h"
#include "browser/ProjectsListController.h"
#include "browser/TagsViewController.h"
#include "foundation/Files.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLSession.h"
#include "service/OrveltNetworking.h"
#include "service/ProjectsService.h"
#include "service/RestRequest.h"
#include "shell/OrveltPluginController.h"
#include "shell/OrveltToolbarButton.h"
#include "shell/PopoverCloser.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Popover.h"
#include "web/URLCache.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// The canvas of an open design, as far as the panel reads it.
struct PanelTestCanvas : plat::ViewController, CanvasPage {
    MireloBundleItemPtr design;
    int starts = 0, stops = 0;
    MireloBundleItemPtr currentBundleItem() const override { return design; }
    void startMonitors() override { ++starts; }
    void stopMonitors() override { ++stops; }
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

TEST(ControlPanel, KeysTypedIntoTheWindowOnTheProjectsPageOpenItsSearchWithThem) {
    PanelWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    ASSERT_TRUE(w.session->signIn());
    auto projects = w.content->projectsListController();
    ASSERT_TRUE(w.session->pumpUntil([&] { return orvtest::pageOf(*w.content) == projects; }));
    auto window = w.content->view()->window();
    ASSERT_TRUE(window);
    // As a user types into the window: the first key reaches the panel, which opens the search
    // with it; the rest go into its field.
    for (char c : std::string("demo"))
        plat::Application::shared().sendEvent(plat::Event::key(plat::EventType::KeyDown, 0, std::string(1, c), window));
    w.session->pump();
    EXPECT_TRUE(projects->searchOpened);
    EXPECT_EQ(projects->searchField->stringValue(), "demo");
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
    plat::URLCache::shared().storeCachedResponse(*plat::URL::fromString(session.serviceURL() + "/logo.png"), plat::Data{1});
    // Shared with the service's threads, which may outlive this scope, and set however the test
    // ends, so they never wait out their bound.
    auto release = std::make_shared<std::atomic<bool>>(false);
    struct ReleaseAtEnd {
        std::shared_ptr<std::atomic<bool>> flag;
        ~ReleaseAtEnd() { *flag = true; }
    } releaseAtEnd{release};
    auto hold = [release](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 500 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    EXPECT_EQ(plat::URLCache::shared().count(), 0u);
    EXPECT_TRUE(session.pumpUntil([&] { return data->state() == plat::URLSessionTask::State::completed; }, 5));
    // The overlays' refresh loops sleep on the session's test clock and so move it on by
    // themselves: the held download can reach its own timeout, but never a cancellation.
    const auto downloadError = download->error();
    EXPECT_FALSE(downloadError && downloadError->code == plat::URLError::cancelled) << "downloads go on";
    EXPECT_EQ(pages.tracker->events.size(), 2u) << "no usage event on expiry";
    *release = true;
    session.pumpUntil([&] { return download->state() == plat::URLSessionTask::State::completed; }, 5);

    // Signed in again, a sign-out from one window returns both to the sign-in page, each
    // window's panel noting it.
    ASSERT_TRUE(session.signIn());
    for (const auto& content : contents) ASSERT_EQ(orvtest::pageOf(*content), content->projectsListController());
    contents[1]->renewSession();
    for (const auto& content : contents) {
        EXPECT_TRUE(std::dynamic_pointer_cast<orvtest::RecordedSignInPage>(orvtest::pageOf(*content)));
        EXPECT_EQ(content->controlPanelController()->state(), ControlPanelState::login);
    }
    EXPECT_EQ(std::count(pages.tracker->events.begin(), pages.tracker->events.end(), "logged-out-user-xc"), 2);
}

TEST(ControlPanel, TheTagsAndDesignsButtonsOpenTheirPopoversAndASecondPressClosesThem) {
    PanelWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    auto& panel = *w.panel;
    w.canvas->design = panelTestDesign("d1", "b1", "2");
    w.content->mireloBundleItem = w.canvas->design;
    panel.setState(ControlPanelState::canvas);
    struct Case {
        std::shared_ptr<plat::ViewController> popover;
        std::shared_ptr<plat::Button> button;
    } cases[] = {{w.content->tagsViewController(), panel.tagsButton},
                 {w.content->bundleManagerController(), panel.navigationCanvasButton}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popover->className());
        c.button->performClick();
        ASSERT_EQ(c.popover->presentingViewController(), w.panel);
        auto shown = c.popover->presentationPopover();
        ASSERT_TRUE(shown && shown->isShown());
        // Presented transient or semi-transient, taken over by the plugin's popover closer.
        EXPECT_EQ(shown->behavior(), plat::PopoverBehavior::ApplicationDefined);
        auto closer = std::dynamic_pointer_cast<PopoverCloser>(w.session->plugins()[0]->popoverCloser());
        ASSERT_TRUE(closer);
        EXPECT_EQ(closer->popovers(), std::vector<std::shared_ptr<plat::Popover>>{shown});
        EXPECT_EQ(shown->preferredEdge(), plat::RectEdge::MaxY);
        EXPECT_EQ(shown->positioningView(), c.button);
        EXPECT_EQ(shown->positioningRect(), c.button->bounds());
        EXPECT_EQ(c.popover->view()->appearanceName(), "NSAppearanceNameAqua");
        c.button->performClick();
        EXPECT_EQ(c.popover->presentingViewController(), nullptr);
        EXPECT_FALSE(shown->isShown());
    }

    // The designs list in its popover is a 600-point square of its own style; the project button
    // closes it and shows the list as the page.
    auto designs = w.content->bundleManagerController();
    panel.navigationCanvasButton->performClick();
    ASSERT_EQ(designs->presentingViewController(), w.panel);
    EXPECT_TRUE(designs->inPopover());
    EXPECT_EQ(designs->view()->frame().size, (plat::Size{600, 600}));
    panel.navigationDesignButton->performClick();
    EXPECT_EQ(designs->presentingViewController(), nullptr);
    EXPECT_EQ(orvtest::pageOf(*w.content), designs);
    EXPECT_FALSE(designs->inPopover());
    EXPECT_EQ(designs->view()->frame(), w.content->contentView()->bounds());
    EXPECT_EQ(panel.state(), ControlPanelState::designs);
    EXPECT_EQ(w.content->mireloBundleItem, nullptr);

    // Offline, the tags button only says so.
    w.session->reachability().setFlags({false, false, false});
    std::vector<std::string> unanswered;
    plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });
    alerts.answer("OK");
    panel.setState(ControlPanelState::canvas);
    panel.tagsButton->performClick();
    auto presented = alerts.presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].informativeText, kOfflineMessage);
    EXPECT_EQ(presented[0].style, plat::AlertStyle::Critical);
    EXPECT_EQ(presented[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(w.content->tagsViewController()->presentingViewController(), nullptr);
    EXPECT_TRUE(unanswered.empty());
}

TEST(ControlPanel, TheBreadcrumbGoesBackAndForgetsWhatItLeaves) {
    PanelWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    auto& panel = *w.panel;
    auto designs = w.content->bundleManagerController();
    auto projects = w.content->projectsListController();
    w.content->setMireloProjectItem(std::make_shared<MireloProjectItem>(
        "p1", std::nullopt, "Shop", "ios", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    w.content->mireloBundleItem = panelTestDesign("d1", "b1", "2");
    panel.setState(ControlPanelState::designs);
    EXPECT_EQ(panel.navigationDesignButton->title(), "Shop");
    EXPECT_EQ(designs->projectId, std::optional<std::string>("p1"));

    panel.navigationProjectButton->performClick();
    EXPECT_EQ(panel.state(), ControlPanelState::projects);
    EXPECT_EQ(orvtest::pageOf(*w.content), projects);
    EXPECT_EQ(w.content->mireloProjectItem(), nullptr);
    EXPECT_EQ(w.content->mireloBundleItem, nullptr);
    EXPECT_EQ(designs->projectId, std::nullopt);

    // On the projects page the button only closes what the panel presents.
    auto other = std::make_shared<plat::ViewController>();
    w.content->embedChild(other);
    panel.actionTags(panel.tagsButton);
    ASSERT_EQ(w.content->tagsViewController()->presentingViewController(), w.panel);
    panel.navigationProjectButton->performClick();
    EXPECT_EQ(w.content->tagsViewController()->presentingViewController(), nullptr);
    EXPECT_EQ(orvtest::pageOf(*w.content), other);
    EXPECT_EQ(panel.state(), ControlPanelState::projects);

    // The project button opens the designs page; pressed there again it changes nothing.
    panel.navigationDesignButton->performClick();
    EXPECT_EQ(panel.state(), ControlPanelState::designs);
    EXPECT_EQ(orvtest::pageOf(*w.content), designs);
    w.content->embedChild(other);
    panel.navigationDesignButton->performClick();
    EXPECT_EQ(orvtest::pageOf(*w.content), other);
}

TEST(ControlPanel, TheWindowButtonsDetachAndCloseAndTheCanvasMonitorsFollowTheWindow) {
    PanelWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    auto& panel = *w.panel;
    auto plugin = w.session->plugins()[0];
    auto window = plugin->existingWindowController();
    ASSERT_TRUE(window);
    w.canvas->design = panelTestDesign("d1", "b1", "2");
    auto shownAgain = [&] {
        return w.session->pumpUntil([&] { return window->window()->isVisible() && panel.isAppeared(); });
    };

    // The attach toggle closes what the panel presents, then moves the window, which goes and
    // comes back: on the canvas its monitors stop and start again, on another page they stay off.
    struct Case {
        ControlPanelState state;
        AttachState after;
        int starts;
    } cases[] = {{ControlPanelState::canvas, AttachState::detached, 1},
                 {ControlPanelState::projects, AttachState::attached, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        panel.setState(c.state);
        panel.actionTags(panel.tagsButton);
        ASSERT_EQ(w.content->tagsViewController()->presentingViewController(), w.panel);
        w.canvas->starts = w.canvas->stops = 0;
        panel.attachButton->performClick();
        EXPECT_EQ(window->attachState(), c.after);
        EXPECT_EQ(w.content->tagsViewController()->presentingViewController(), nullptr);
        ASSERT_TRUE(shownAgain());
        // The canvas monitors follow the window's showing. Detached, the window shown before stays
        // shown while Xcode's editor changes on the window's own queue: they neither stop nor
        // start. Attached again, it goes until it is laid over the editor: they stop, and start
        // again only on the canvas.
        if (c.after == AttachState::detached) {
            EXPECT_EQ(w.canvas->stops, 0);
            EXPECT_EQ(w.canvas->starts, 0);
        } else {
            EXPECT_GE(w.canvas->stops, 1);
            EXPECT_EQ(w.canvas->starts, c.starts);
        }
        EXPECT_EQ(panel.canvasControls->isHidden(), c.state != ControlPanelState::canvas);
    }

    // Closing: the toolbar button shows the window closed and the canvas's monitors stop.
    panel.setState(ControlPanelState::canvas);
    w.canvas->stops = 0;
    EXPECT_EQ(plugin->orveltToolbar()->pluginState(), 0);
    panel.closeButton->performClick();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_FALSE(panel.isAppeared());
    EXPECT_EQ(plugin->orveltToolbar()->pluginState(), 1);
    EXPECT_EQ(w.canvas->stops, 1);
}
