// Adding a project or design shared by a link, against the loopback stand-in service with a
// manual clock and the real Secret Service; the request body read back by jq.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "browser/SharedBundleController.h"
#include "browser/tests/BrowserRecorders.h"
#include "browser/tests/DownloadHelpers.h"
#include "clock/Clock.h"
#include "service/ServiceConfiguration.h"
#include "testing/TestSupport.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/ProjectRoutes.h"
#include "testing/service/StandInService.h"
#include "ui/Application.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using namespace browsertest;

namespace {

using orvtest::pumpUntil;
using Kind = SharedBundleController::LinkKind;

// Each link is read by readLink and compared with its case; an empty kind stands for a link that
// must be refused. The cases fix the rules: the component before the token decides, so "/b/p/T" is
// a project although "b" comes first. "Project" matches whatever its capital, a trailing slash is
// ignored, and the plurals "projects" and "designs" are not accepted.
TEST(SharedLinks, TheKindAndTokenComeFromTheLinksPathComponents) {
    const std::string host = "https://app.example";
    // The token is kept exactly as it stands after the last component, query included, so
    // "/b/T?x=1" gives "T?x=1". "/p/p" has a kind word where the token should be and gives no
    // link.
    struct Case {
        std::string link;
        std::optional<Kind> kind;
        std::string token;
    } cases[] = {
        {host + "/p/T", Kind::project, "T"},
        {host + "/bundle/T", Kind::design, "T"},
        {host + "/Project/T", Kind::project, "T"},
        {host + "/b/p/T", Kind::project, "T"},
        {host + "/p/T/", Kind::project, "T"},
        {host + "/b/T?x=1", Kind::design, "T?x=1"},
        {host + "/p/p", std::nullopt, ""},
        {host + "/projects/T", std::nullopt, ""},
        {host + "/designs/T", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto link = SharedBundleController::readLink(c.link);
        // Presence is asserted first because the lines below dereference both the link and the
        // expected kind.
        ASSERT_EQ(link.has_value(), c.kind.has_value()) << c.link;
        if (!link) continue;
        EXPECT_EQ(link->kind, *c.kind) << c.link;
        EXPECT_EQ(link->token, c.token) << c.link;
    }
    EXPECT_EQ(SharedBundleController::windowIdentifier(), "io.orvelt.SharedBundleController");
}

class SharedLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
        store = std::make_unique<OrveltUserDefaults>(home.path());
        // Both sets of routes are in place before the service starts, and its base URL is taken as
        // the address in use only after the start.
        projects = orvtest::ProjectRoutes::install(service, "/api");
        bundles = orvtest::BundleRoutes::install(service, "/api", "/bfiles");
        ASSERT_TRUE(service.start());
        // The renewal of a token needs these credentials and the refresh token; the other tests
        // sign in with "access-1", which both sets of routes accept.
        service.setClientCredentials(ClientCredentials::kClientId, ClientCredentials::clientSecret());
        service.addRefreshToken("refresh-1");
        projects->acceptAccessToken("access-1");
        bundles->acceptAccessToken("access-1");
        ServiceAddress::setInUse(service.baseURL());
        plugin->auth = std::make_shared<AuthController>(AuthController::Dependencies{store.get(), nullptr, {}});
        plugin->auth->setNewAccount(std::make_shared<Account>("access-1", "refresh-1", 3600, "Bearer"));
        // An hour is well beyond the ten minutes within which a token is renewed, so a test sees
        // no token request unless it shortens this.
        expireIn(3600);
        links = std::make_shared<SharedBundleController>();
        links->mireloPlugin = plugin;
        links->orveltViewController = recorders.content;
        links->host = recorders.host();
        links->loadWindow();
    }
    // Blocks still queued on the main queue run here, while the members they may refer to exist.
    void TearDown() override { plat::RunLoop::drain(); }
    // The stored date is absolute, reckoned from the manual clock, so the time left does not
    // shrink while a test waits.
    void expireIn(double seconds) {
        store->set(plat::Value(plat::Date{plat::clock().now() + seconds}), "expirationDate");
    }
    // Goes the way a user does: the link is put into the field and then submitted. Only the path
    // differs between tests, since the host must be the service in use.
    void add(const std::string& path) {
        links->bundleLink->setStringValue(service.baseURL() + path);
        links->addLink();
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    // A reference into the recorder, not a copy, so calls().size() grows while a test pumps the
    // queue.
    std::vector<std::string>& calls() { return recorders.content->panel->calls; }

    plat::ManualClock::Scope clock;
    orvtest::TempHome home;
    std::unique_ptr<OrveltUserDefaults> store;
    orvtest::StandInService service;
    std::shared_ptr<orvtest::ProjectRoutes> projects;
    std::shared_ptr<orvtest::BundleRoutes> bundles;
    std::shared_ptr<BrowserPlugin> plugin = std::make_shared<BrowserPlugin>();
    RecordingHost recorders;
    std::shared_ptr<SharedBundleController> links;
};

// Follows one successful project link from end to end: the invitation is applied, the alert shown,
// the projects page opened, the list refreshed, and only then the project shown.
TEST_F(SharedLinksTest, AnIOSProjectIsAddedWithItsTokenAndShownOnceListed) {
    projects->addInvitation("T", "p7", "ios");
    add("/p/T");
    // Showing the project is the last of the three steps, so waiting for the third call lets the
    // checks below see the whole sequence.
    ASSERT_TRUE(pumpUntil([&] { return calls().size() >= 3; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"projects page", "refresh with follow-up", "show project p7"}));
    EXPECT_EQ(recorders.alerts->shown,
              (std::vector<ShownAlert>{{"Project has been added to your projects list!", plat::AlertStyle::Informational, false}}));
    // One request and no token renewal, because the account has an hour left.
    EXPECT_EQ(paths(), std::vector<std::string>{"POST /api/invites/project/apply"});
    std::string body = home.path() + "/body.json";
    plat::fs::writeAtomically(body, std::string_view(service.requests()[0].body));
    // With -c jq prints the body on one line and ends it with a newline, so the comparison does
    // not depend on the spacing the client used.
    EXPECT_EQ(run("/usr/bin/jq", {"-c", ".", body}), "{\"token\":\"T\"}\n");

    // The service lists the project from then on (the answer comes on the session's queue).
    std::vector<std::string> listed;
    // The callback fills the list before it sets this flag, and the test reads the list only after
    // seeing the flag, so the two threads do not touch the vector at once.
    std::atomic<bool> answered{false};
    ProjectsService().receiveProjects(*ServiceAddress::restAddress("/projects?limit=999&type=ios"),
                                      plugin->auth->account(), [&](MireloProjectsCollectionPtr list, auto) {
                                          // A failed request gives no list; the vector then stays
                                          // empty and the comparison fails instead of a null
                                          // pointer being read.
                                          if (list)
                                              for (const auto& project : list->array()) listed.push_back(project->id);
                                          answered = true;
                                      });
    ASSERT_TRUE(pumpUntil([&] { return answered.load(); }));
    EXPECT_EQ(listed, std::vector<std::string>{"p7"});
}

TEST_F(SharedLinksTest, ATokenRunningOutWithinTenMinutesIsRenewedFirst) {
    projects->addInvitation("T", "p7", "ios");
    // Exactly 600 seconds is the edge of the ten minutes and still counts as running out, so the
    // token request has to come before the invitation is applied.
    expireIn(600);
    add("/p/T");
    ASSERT_TRUE(pumpUntil([&] { return calls().size() >= 3; }));
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/oauth/token", "POST /api/invites/project/apply"}));
}

// The steps share one fixture, so the recorders carry over: each check counts on what the steps
// before it left, or clears it first.
TEST_F(SharedLinksTest, OtherPlatformsAreOfferedOnTheWebAndFailuresSaySo) {
    // The slash in the id shows that it is escaped when it goes into the web address: "p/8"
    // becomes "p%2F8".
    projects->addInvitation("A", "p/8", "android");
    add("/p/A");
    ASSERT_TRUE(pumpUntil([&] { return !recorders.alerts->asked.empty(); }));
    EXPECT_EQ(recorders.alerts->asked[0].first,
              "The shared project is not meant for the iOS platform. Open it in web browser?");
    EXPECT_EQ(recorders.alerts->asked[0].second, (std::vector<std::string>{"Sure", "No"}));
    EXPECT_EQ(recorders.content->webLinks, std::vector<std::string>{service.baseURL() + "/app#!/projects/p%2F8"});

    bundles->setReply("invite", "", {200, R"({"status":200,"data":{"resourceType":"web","project":"P","bundle":"D"}})"});
    // From here the recorder answers 1001, which has to be taken as "No". The one web link left
    // over from the android project must stay the only one.
    recorders.alerts->answer = 1001;
    add("/b/B");
    // The first question is still recorded, so the second one brings the count to 2.
    ASSERT_TRUE(pumpUntil([&] { return recorders.alerts->asked.size() == 2; }));
    EXPECT_EQ(recorders.alerts->asked[1].first,
              "The shared design is not meant for the iOS platform. Open it in web browser?");
    EXPECT_EQ(recorders.content->webLinks.size(), 1u) << "No opens nothing";

    // An "ios" reply asks no question and goes straight to the page change. No earlier step
    // touched the panel, so its calls are counted from zero.
    bundles->setReply("invite", "", {200, R"({"status":200,"data":{"resourceType":"ios","project":"P","bundle":"D"}})"});
    add("/bundle/B");
    ASSERT_TRUE(pumpUntil([&] { return calls().size() >= 3; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"projects page", "refresh with follow-up", "show design P/D"}));

    struct Case {
        std::string path, message;
    } failures[] = {{"/p/unknown", "Unable to add shared project."},
                    {"/p/p", SharedBundleController::kExpiredLink}};
    // Affects design links only. The two project cases in the loop fail for their own reasons: a
    // token without an invitation, and a link with no token. The design link after the loop meets
    // this 500.
    bundles->setReply("invite", "", {500, R"({"status":500})"});
    for (const auto& c : failures) {
        // Cleared for each case, so that the wait cannot end on the alert of the case before and
        // shown[0] is the new one.
        recorders.alerts->shown.clear();
        add(c.path);
        ASSERT_TRUE(pumpUntil([&] { return !recorders.alerts->shown.empty(); })) << c.path;
        EXPECT_EQ(recorders.alerts->shown[0], (ShownAlert{c.message, plat::AlertStyle::Critical, false}));
    }
    recorders.alerts->shown.clear();
    add("/b/B");
    ASSERT_TRUE(pumpUntil([&] { return !recorders.alerts->shown.empty(); }));
    EXPECT_EQ(recorders.alerts->shown[0].text, "Unable to add shared design.");
}

// True once the shared session has answered every request to `path` (its delegate queue has
// handed the reply on to the main queue).
bool answeredAll(const std::string& path) {
    std::promise<bool> idle;
    plat::URLSession::shared()->getAllTasks([&](std::vector<std::shared_ptr<plat::URLSessionTask>> tasks) {
        // A task still listed with this path has not been finished. With no tasks at all none_of
        // is true, so an idle session counts as answered.
        idle.set_value(std::none_of(tasks.begin(), tasks.end(), [&](const auto& task) {
            return task->originalRequest().url().path() == path;
        }));
    });
    // Blocks until the callback has run, which keeps the captured path and promise alive for it.
    // The callback must therefore not depend on the calling thread.
    return idle.get_future().get();
}

// The reply is one that would normally show a design, so any call or alert recorded means that a
// reply for an ended session was acted on. Three moments are tried: before the reply arrives,
// before its queued page change runs, and before the list's reload ends.
TEST_F(SharedLinksTest, AReplyAfterALogOutOrAnotherSignInChangesNothing) {
    bundles->setReply("invite", "", {200, R"({"status":200,"data":{"resourceType":"ios","project":"P","bundle":"D"}})"});
    auto signIn = [&](const std::string& token) {
        ASSERT_TRUE(plugin->auth->setNewAccount(std::make_shared<Account>(token, "refresh-1", 3600, "Bearer")));
    };
    // The log-out round goes first and signs in again at its end, so the second round also starts
    // with an account.
    for (bool another : {false, true}) {
        SCOPED_TRACE(another ? "another sign-in" : "log-out");
        // Keeps the service from answering until the hold is reset, which lets the session end
        // while the request is under way.
        auto held = bundles->hold("invite", "");
        auto before = service.requestCount();
        add("/b/B");
        // The request must have reached the service before the log-out; otherwise the test would
        // show a request that was not sent rather than a late reply. The count is compared with
        // its value before, since it grows over both rounds.
        ASSERT_TRUE(pumpUntil([&] { return service.requestCount() > before; }));
        plugin->auth->logout();
        if (another) signIn("access-2");
        held.reset();
        // Without this wait the checks for "nothing happened" could pass merely because the reply
        // had not come yet. The drain after it runs what the reply put on the main queue.
        ASSERT_TRUE(pumpUntil([] { return answeredAll("/api/invites/bundle/apply"); }));
        plat::RunLoop::drain();
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(recorders.alerts->shown.empty());
        if (!another) signIn("access-1");
    }

    // The page change a reply queues is dropped as well when the session ends before it runs.
    std::string reply = R"({"status":200,"data":{"resourceType":"ios","project":"P","bundle":"D"}})";
    // Called directly, without the network, so that the log-out falls exactly between the handling
    // of the reply and the page change it queues.
    links->handleApplyBundleReply(std::nullopt, plat::Data(reply.begin(), reply.end()));
    plugin->auth->logout();
    plat::RunLoop::drain();
    // The alert was shown by the reply itself while the session still ran; only the page change is
    // dropped.
    EXPECT_EQ(recorders.alerts->shown.size(), 1u);
    EXPECT_TRUE(calls().empty());

    // So is the design the page change shows once the list has reloaded, when the reload ends
    // after a log-out and the next sign-in.
    signIn("access-1");
    // The panel now keeps the follow-up of a refresh instead of running it, so the test decides
    // when the reload ends.
    recorders.content->panel->holdFollowUps = true;
    links->handleApplyBundleReply(std::nullopt, plat::Data(reply.begin(), reply.end()));
    plat::RunLoop::drain();
    EXPECT_EQ(calls(), (std::vector<std::string>{"projects page", "refresh with follow-up"}));
    plugin->auth->logout();
    signIn("access-2");
    // Run under the second account, the held follow-up must not add "show design P/D" to the two
    // calls made before the log-out.
    for (auto& followUp : recorders.content->panel->heldFollowUps) followUp();
    EXPECT_EQ(calls(), (std::vector<std::string>{"projects page", "refresh with follow-up"}));
}

TEST_F(SharedLinksTest, AnAccountCheckAnsweredAfterALogOutClosesTheWindowAndSendsNothing) {
    auto window = links->window();
    // The window is put on screen first, or the check that it has closed would hold from the
    // start.
    window->makeKeyAndOrderFront();
    auto before = service.requestCount();
    // The log-out comes before the main queue is drained, so the answer to the account check finds
    // no account. The request count must stay where it was.
    add("/b/B");
    plugin->auth->logout();
    plat::RunLoop::drain();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(service.requestCount(), before);
    EXPECT_TRUE(calls().empty());
}

// A refused link leaves the window open for another try. The second half runs the window modally
// and closes it by its title bar button.
TEST_F(SharedLinksTest, ALinkOutsideTheServiceKeepsTheWindowAndTheTitleBarCloseEndsTheSession) {
    auto window = links->window();
    window->makeKeyAndOrderFront();
    links->bundleLink->setStringValue("https://elsewhere.example/p/T");
    links->addLink();
    plat::RunLoop::drain();
    EXPECT_EQ(recorders.alerts->shown,
              (std::vector<ShownAlert>{{SharedBundleController::kIncorrectLink, plat::AlertStyle::Critical, false}}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(service.requests().empty());

    // The modal run ends by the window's own close button; a watchdog ends it otherwise.
    std::atomic<bool> done{false}, rescued{false};
    std::thread watchdog([&] {
        // At most 200 waits of 50 ms, about ten seconds. If the modal run has not ended by then it
        // is aborted on the main queue, so the test fails instead of hanging.
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) plat::DispatchQueue::main()->async([&] {
            rescued = true;
            plat::Application::shared().abortModal();
        });
    });
    // Queued before runModal because that call does not return until the session ends; the click
    // has to run from inside it.
    plat::DispatchQueue::main()->async([window] { window->closeButton()->performClick(); });
    links->runModal();
    done = true;
    // Joined before done and rescued go out of scope, as the thread refers to both.
    watchdog.join();
    EXPECT_FALSE(rescued);
    EXPECT_EQ(window->identifier(), "io.orvelt.SharedBundleController");
    // Once the modal run is over the controller must have let go of its observer of the window.
    EXPECT_FALSE(links->windowObserver);
}

}  // namespace
