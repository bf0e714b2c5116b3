// The content controller of a plugin window: its pages, the start page around a stored account,
// and web links opened signed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "browser/BundleManagerController.h"
#include "browser/ProjectsListController.h"
#include "browser/SharedBundleController.h"
#include "clock/Clock.h"
#include "foundation/Process.h"
#include "service/AuthController.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltPluginController.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Alert.h"
#include "ui/Workspace.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// Adds up the token POSTs in the service's request log; each comparison counts as 0 or 1. The log
// also holds earlier requests, so a test clears it before the step it wants to measure.
std::size_t tokenRequests(orvtest::StandInService& service) {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.method == "POST" && r.path == "/api/oauth/token";
    return n;
}

// Gathers the addresses passed to openURL in the order they were opened, leaving out other
// recorded workspace operations. The record is shared by the whole process, so callers clear it
// before each step they check.
std::vector<std::string> openedURLs() {
    std::vector<std::string> urls;
    for (const auto& call : plat::Workspace::shared().recorded())
        if (call.operation == "openURL") urls.push_back(call.arguments.at(0));
    return urls;
}

}  // namespace

TEST(ContentController, EmbedChildLeavesOnlyTheLastPageFillingTheArea) {
    // Declared before the session and so destroyed after it: the session never outlives this
    // scope.
    orvtest::ContentPagesScope pages;
    int fontsMade = 0;
    // Registered before the window opens, so the count covers every time the fonts page is made
    // from here on. The factory holds the local counter by reference, which is why the
    // registration is taken back at the end.
    plat::Storyboard::registerInitialController(kFontsFile, [&] {
        ++fontsMade;
        return std::make_shared<plat::ViewController>();
    });
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    ASSERT_TRUE(session.openMainWindow(0));
    auto content = orvtest::contentOf(session.plugins()[0]);
    ASSERT_TRUE(content);
    auto area = content->contentView();
    ASSERT_TRUE(area);

    auto first = std::make_shared<plat::ViewController>();
    auto second = std::make_shared<plat::ViewController>();
    content->embedChild(first);
    content->embedChild(second);
    content->embedChild(second);  // again: the same end
    // Whole lists are compared, so a leftover first page or a second entry for the page embedded
    // twice would show. The views and the controllers are checked separately because embedding has
    // to keep both in step.
    EXPECT_EQ(area->subviews(), std::vector<plat::ViewPtr>{second->view()});
    EXPECT_EQ(content->children(), std::vector<plat::ViewControllerPtr>{second});
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(second->view()->frame(), area->bounds());

    auto root = content->view();
    // Nothing is embedded again after this, so the frames below can match only if the layout
    // carries the new size down. The check for more than 1000 makes sure the area itself has
    // grown; otherwise page and area could agree at the old size.
    root->setFrameSize(plat::Size{1200, 900});
    EXPECT_GT(area->bounds().width(), 1000);
    EXPECT_EQ(second->view()->frame(), area->bounds()) << "the page follows the window's size";
    EXPECT_EQ(content->controlPanelController()->view()->frame(), content->toolbarView()->bounds());

    // Two calls give one object, and the factory's count of 1 shows that it is made once and then
    // kept.
    EXPECT_EQ(content->fontsViewController(), content->fontsViewController());
    EXPECT_EQ(fontsMade, 1);
    plat::Storyboard::unregisterStoryboard(kFontsFile);
}

TEST(ContentController, AStoredAccountRunningOutWithinTenMinutesIsRenewedBeforeTheProjects) {
    struct Case {
        double expiresIn;
        bool refreshFails;
        std::size_t refreshes;
        // The margin is 600 seconds. With 599 left one refresh goes out, with 601 none does, and
        // in the last row the single refresh fails and leads to the sign-in page. The clock really
        // runs here, so 601 stays above the margin for about a second only: keep the steps between
        // storing the date and opening the window short.
        bool projects;  // else the sign-in page
    } cases[] = {{599, false, 1, true}, {601, false, 0, true}, {599, true, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        orvtest::ContentPagesScope pages;
        // On the system clock: waits of other threads move a manual clock on, past the margin
        // and past the refresh's time-out.
        DesktopSession::Options options;
        options.manualClock = false;
        DesktopSession session(options);
        ASSERT_TRUE(session.ready()) << session.failure();
        orvtest::useServiceAPIPath();
        ASSERT_TRUE(session.signIn());
        auto& store = OrveltUserDefaults::standard();
        // Signing in has stored a whole account; only its end date is replaced, and that before
        // the window opens and looks at it.
        store.set(plat::Value(plat::Date{plat::clock().now() + c.expiresIn}), "expirationDate");
        store.waitForQueue();
        // The failing reply is set up after signing in, so it can only meet the refresh.
        if (c.refreshFails)
            session.service()->route("POST", "/api/oauth/token", [](const httplib::Request&, httplib::Response& res) {
                orvtest::StandInService::replyJSON(res, 500, R"({"status":500})");
            });
        // Drops the sign-in's own requests, which would otherwise be counted as refreshes.
        session.service()->clearRequests();

        ASSERT_TRUE(session.openMainWindow(0));
        auto content = orvtest::contentOf(session.plugins()[0]);
        ASSERT_TRUE(content);
        auto projects = content->projectsListController();
        // The projects page is one kept object and is compared by identity; the sign-in page is
        // recognised by its type. Refreshes are counted only after the expected page is up.
        EXPECT_TRUE(session.pumpUntil([&] {
            auto page = orvtest::pageOf(*content);
            return c.projects ? page == projects : std::dynamic_pointer_cast<orvtest::RecordedSignInPage>(page) != nullptr;
        }));
        EXPECT_EQ(tokenRequests(*session.service()), c.refreshes);
        if (c.projects) {
            EXPECT_EQ(content->controlPanelController()->state(), ControlPanelState::projects);
        }
        session.controller()->auth()->logout();
    }
}

TEST(ContentController, WebLinksOpenSignedInWithTheTargetAsOneQueryValue) {
    orvtest::ContentPagesScope pages;
    DesktopSession session(orvtest::onSystemClock());
    ASSERT_TRUE(session.ready()) << session.failure();
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.openMainWindow(0));
    auto content = orvtest::contentOf(session.plugins()[0]);
    ASSERT_TRUE(content);
    const std::string target = "https://x/a?b=1&c#d";

    plat::Workspace::shared().clearRecorded();
    content->openWebLink("not an address");
    content->openWebLink(target);  // signed out
    session.pump();
    // One entry for two calls: the text that is no address opened nothing, and the signed-out link
    // opened unchanged.
    EXPECT_EQ(openedURLs(), std::vector<std::string>{target});

    ASSERT_TRUE(session.signIn());
    // The token holds a slash and a question mark, so it stays one path segment only if both are
    // escaped.
    session.service()->route("POST", "/api/auths", [](const httplib::Request&, httplib::Response& res) {
        orvtest::StandInService::replyJSON(res, 200, R"({"status":200,"data":{"token":"t/1?x"}})");
    });
    plat::Workspace::shared().clearRecorded();
    content->openWebLink(target);
    ASSERT_TRUE(session.pumpUntil([] { return !openedURLs().empty(); }));
    auto link = openedURLs().at(0);
    ASSERT_EQ(link.rfind(session.serviceURL() + "/auth/", 0), 0u) << link << " " << session.serviceURL();
    // A separate URL parser takes the link apart, so the escaping is not checked against the code
    // that made it. It prints the token, the target and the fragment on a line each; the empty
    // fragment accounts for the second newline at the end of the expected text.
    auto parsed = plat::runProcess(
        "/usr/bin/python3", {"-c",
                             "import sys, urllib.parse as p; u = p.urlsplit(sys.argv[1]); "
                             "print(p.unquote(u.path.split('/')[-1])); print(p.parse_qs(u.query)['url'][0]); print(u.fragment)",
                             link});
    ASSERT_TRUE(parsed && parsed->exitStatus == 0) << (parsed ? parsed->errorOutput : "no python3");
    EXPECT_EQ(parsed->output, "t/1?x\n" + target + "\n\n");

    // A token that arrives after the log-out opens only the page's own address.
    // Shared with the server's thread, which may still be answering when the test ends.
    auto release = std::make_shared<std::atomic<bool>>(false);
    session.service()->route("POST", "/api/auths", [release](const httplib::Request&, httplib::Response& res) {
        // Holds the reply until the test releases it, for at most 500 waits of 10 ms, about five
        // seconds, so the handler ends even if the test stops early.
        for (int i = 0; i < 500 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        orvtest::StandInService::replyJSON(res, 200, R"({"status":200,"data":{"token":"late"}})");
    });
    plat::Workspace::shared().clearRecorded();
    auto before = session.service()->requestCount();
    content->openWebLink(target);
    // The log-out must fall between request and reply. Waiting for the request to arrive, with its
    // reply still held, fixes that order.
    ASSERT_TRUE(session.service()->waitForRequests(before + 1));
    session.controller()->auth()->logout();
    *release = true;
    ASSERT_TRUE(session.pumpUntil([] { return !openedURLs().empty(); }));
    EXPECT_EQ(openedURLs(), std::vector<std::string>{target});
}

TEST(ContentController, TheAddByLinkWindowIsMadeWithTheWindowAndLeadsToTheProjects) {
    orvtest::ContentPagesScope pages;
    DesktopSession session(orvtest::onSystemClock());
    ASSERT_TRUE(session.ready()) << session.failure();
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.openMainWindow(0));
    auto content = orvtest::contentOf(session.plugins()[0]);
    ASSERT_TRUE(content);
    auto panel = content->controlPanelController();
    EXPECT_EQ(content->identifier(), "io.orvelt.OrveltViewController");
    auto links = panel->sharedBundleController;
    ASSERT_TRUE(links);
    EXPECT_EQ(links, content->sharedBundleController());
    // Checked before window() is called, so that call cannot be what made the window.
    ASSERT_TRUE(links->isWindowLoaded()) << "made with the window, not when first shown";
    EXPECT_EQ(links->window()->identifier(), "io.orvelt.SharedBundleController");
    EXPECT_FALSE(links->window()->isVisible());

    // A project link the service applies: the window's panel goes to the projects, asks the
    // service for them again and, once they are in, opens the shared project on its designs page.
    ASSERT_TRUE(session.signIn());
    ASSERT_TRUE(session.pumpUntil([&] { return orvtest::pageOf(*content) == content->projectsListController(); }));
    // Starts away from the projects, with both the panel's state and the page on the designs, so
    // the link itself has to cause the move there.
    panel->setState(ControlPanelState::designs);
    content->embedChild(content->bundleManagerController());
    session.projectRoutes()->addInvitation("T", "p7", "ios");
    // Collects alerts the script has no answer for; the check at the end wants none besides the
    // one answered with OK.
    std::vector<std::string> unanswered;
    plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });
    alerts.answer("OK");
    session.service()->clearRequests();
    links->bundleLink->setStringValue(session.serviceURL() + "/p/T");
    links->addLink();
    // In order after the apply: the projects asked for again, then the shared one's own requests.
    // The sign-in's own request may still arrive after the requests were cleared.
    auto afterApply = [&] {
        std::vector<std::string> lines;
        bool applied = false;
        for (const auto& r : session.service()->requests()) {
            auto line = r.method + " " + r.path;
            // Compares only the beginning of the line, so whatever follows in the path does not
            // matter. The apply request itself becomes the first line kept.
            if (line.rfind("POST /api/invites/project/apply", 0) == 0) applied = true;
            if (applied) lines.push_back(line);
        }
        return lines;
    };
    auto opened = [&] {
        auto project = content->mireloProjectItem();
        return project && project->id == "p7";
    };
    auto asked = [&](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // The project being set, the alert and the project's own request are awaited together, so the
    // checks below do not depend on which comes last.
    ASSERT_TRUE(session.pumpUntil(
        [&] { return opened() && !alerts.presented().empty() && asked(afterApply(), "GET /api/projects/p7"); }, 15));
    // Taken once, because the two positions found below can be compared only within the same
    // vector.
    auto lines = afterApply();
    // The panel reloads the projects only on the projects page: asked for again after the apply,
    // they show the page went there first.
    auto reload = std::find(lines.begin(), lines.end(), "GET /api/projects");
    // Both searches match whole lines, so the request for p7 is not mistaken for the list's
    // reload.
    auto project = std::find(lines.begin(), lines.end(), "GET /api/projects/p7");
    ASSERT_NE(reload, lines.end()) << "the projects were not asked for again after the apply";
    EXPECT_LT(reload, project) << "the shared project was opened before the projects were reloaded";
    // The test began in this state too, so the final page alone would not show the detour; the
    // order of requests above does.
    EXPECT_EQ(panel->state(), ControlPanelState::designs);
    EXPECT_EQ(orvtest::pageOf(*content), content->bundleManagerController());
    auto presented = alerts.presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].informativeText, "Project has been added to your projects list!");
    EXPECT_TRUE(unanswered.empty());
}
