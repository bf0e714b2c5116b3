// The request layer's one check: a reply lands only in the session and on the subject that asked
// for it. Over loopback to the stand-in service with held replies.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "service/AuthController.h"
#include "service/RequestScope.h"
#include "service/RestRequest.h"
#include "testing/TestSupport.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/StandInService.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;

namespace {

class RequestScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        routes = orvtest::BundleRoutes::install(service);
        routes->acceptAccessToken("access-1");
        routes->setReply("listing", "p1", {200, R"({"status":200,"data":[]})"});
        ASSERT_TRUE(service.start());
    }
    plat::URLRequest listing(bool authorized = true) const {
        auto url = *plat::URL::fromString(service.baseURL() + "/api/bundles?project=p1&limit=999");
        return authorized ? makeRequest(url, "Bearer", "access-1") : makePublicRequest(url);
    }
    // Sends in the scope; counts the completions that ran.
    std::shared_ptr<plat::URLSessionDataTask> send(const RequestScope& scope, plat::URLRequest request) {
        RequestScope::Use use(scope);
        return sendInScope(plat::URLSession::shared(), std::move(request),
                           [this](std::optional<plat::Data>, std::shared_ptr<plat::HTTPURLResponse>, std::optional<plat::Error>) {
                               ++completions;
                           });
    }
    bool settled(const std::shared_ptr<plat::URLSessionDataTask>& task) {
        return orvtest::pumpUntil([&] { return task->state() == plat::URLSessionTask::State::completed; }, 10);
    }
    static std::size_t lines(const plat::LogCapture& log, const std::string& part) {
        auto all = log.messages();
        return std::size_t(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }

    orvtest::StandInService service;
    std::shared_ptr<orvtest::BundleRoutes> routes;
    std::atomic<int> completions{0};
};

}  // namespace

TEST_F(RequestScopeTest, AReplyOfTheCurrentSessionAndSubjectRunsItsCompletionOnce) {
    auto slot = SubjectSlot::make("project");
    slot->show("p1");
    auto task = send(slot->scope("the design list of project p1"), listing());
    ASSERT_TRUE(task);
    ASSERT_TRUE(settled(task));
    EXPECT_TRUE(orvtest::pumpUntil([&] { return completions.load() == 1; }));
    slot->show("p1");  // the same subject again keeps what it asked for
    EXPECT_TRUE(slot->scope("again").isCurrent());
}

TEST_F(RequestScopeTest, TheEndOfItsSessionOrSubjectCancelsTheRequestAndDropsItsReplyWithOneLogLine) {
    struct Case {
        const char* name;
        std::function<void(SubjectSlot&)> moveOn;
        const char* logged;
    } cases[] = {
        {"log-out", [](SubjectSlot&) { SignInSession::begin(); }, "Dropped the design list of project p1: its sign-in session has ended"},
        {"another project", [](SubjectSlot& slot) { slot.show("p2"); }, "Dropped the design list of project p1: project p1 is no longer shown"},
        {"a reload", [](SubjectSlot& slot) { slot.renew("p1"); }, "Dropped the design list of project p1: project p1 is no longer shown"},
        {"the page left", [](SubjectSlot& slot) { slot.leave(); }, "Dropped the design list of project p1: project p1 is no longer shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::LogCapture log;
        completions = 0;
        auto slot = SubjectSlot::make("project");
        slot->show("p1");
        auto held = routes->hold("listing", "p1");
        const auto before = service.requestCount();
        const auto scope = slot->scope("the design list of project p1");
        auto task = send(scope, listing());
        ASSERT_TRUE(service.waitForRequests(before + 1));
        c.moveOn(*slot);
        ASSERT_TRUE(settled(task)) << "the request was not cancelled";
        ASSERT_TRUE(task->error());
        EXPECT_EQ(task->error()->code, plat::URLError::cancelled);
        held.reset();
        // The cancelled reply reaches the scope's check on the delegate queue, in its own time.
        EXPECT_TRUE(orvtest::pumpUntil([&] { return lines(log, c.logged) >= 1; }, 10)) << log.text();
        plat::RunLoop::drain();
        EXPECT_EQ(completions.load(), 0) << "the completion ran";
        EXPECT_EQ(lines(log, c.logged), 1u) << log.text();
        // Nothing more is sent in the old scope.
        const auto count = service.requestCount();
        EXPECT_EQ(send(scope, listing()), nullptr);
        EXPECT_EQ(service.requestCount(), count);
    }
}

TEST_F(RequestScopeTest, ARequestOfAnEndedScopeIsNotSentAndOneWithoutATokenBelongsToNoSession) {
    plat::LogCapture log;
    auto slot = SubjectSlot::make("design");
    slot->show("d1");
    const auto scope = slot->scope("the spots of design d1");
    SignInSession::begin();
    const auto before = service.requestCount();
    EXPECT_EQ(send(scope, listing()), nullptr);
    EXPECT_EQ(lines(log, "Dropped the spots of design d1: its sign-in session has ended"), 1u);
    // A public request (sign-in, the latest version, files) is answered in whatever session.
    auto task = send(scope, listing(false));
    ASSERT_TRUE(task);
    ASSERT_TRUE(settled(task));
    EXPECT_TRUE(orvtest::pumpUntil([&] { return completions.load() == 1; }));
    EXPECT_EQ(service.requestCount(), before + 1);
    EXPECT_FALSE(service.requests().back().header("Authorization"));
}

TEST_F(RequestScopeTest, WorkForTheMainQueueRunsOnlyWhileItsScopeAdmitsIt) {
    auto slot = SubjectSlot::make("project");
    slot->show("p1");
    const auto scope = slot->scope("the tags of project p1");
    int ran = 0;
    scope.onMain([&] { ++ran; });
    slot->show("p2");
    scope.onMain([&] { ++ran; });
    plat::RunLoop::drain();
    EXPECT_EQ(ran, 0) << "queued while p1 was shown, it ran after p2 was";
    EXPECT_FALSE(scope.onMainAndWait([&] { ++ran; }));
    auto current = slot->scope("the tags of project p2");
    EXPECT_TRUE(current.onMainAndWait([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    // A handler bound to the scope sees it as the ambient one (its own requests record it).
    bool ambient = false;
    current.bind([&] { ambient = RequestScope::hasAmbient() && RequestScope::ambient("").subject() == "p2"; })();
    EXPECT_TRUE(ambient);
    EXPECT_FALSE(RequestScope::hasAmbient());
}

// A request ends for what its page shows once, whatever becomes of it: its reply handled, its reply
// dropped, or the request never sent; the ended step runs on the main queue after what the handler
// queued there.
TEST_F(RequestScopeTest, TheEndedStepRunsOnceWhetherTheReplyLandsIsDroppedOrIsNeverSent) {
    struct Case {
        const char* name;
        bool endSessionBeforeSending, endSessionWhileHeld;
        int completions;
    } cases[] = {
        {"handled", false, false, 1},
        {"dropped", false, true, 0},
        {"never sent", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completions = 0;
        std::vector<std::string> order;
        auto slot = SubjectSlot::make("design");
        slot->show("d1");
        auto scope = slot->scope("the spots of design d1").whenEnded([&] { order.push_back("ended"); });
        std::shared_ptr<void> held;
        if (c.endSessionWhileHeld) held = routes->hold("listing", "p1");
        if (c.endSessionBeforeSending) SignInSession::begin();
        const auto before = service.requestCount();
        std::shared_ptr<plat::URLSessionDataTask> task;
        {
            RequestScope::Use use(scope);
            task = sendInScope(plat::URLSession::shared(), listing(),
                               [&](std::optional<plat::Data>, std::shared_ptr<plat::HTTPURLResponse>, std::optional<plat::Error>) {
                                   ++completions;
                                   plat::DispatchQueue::main()->async([&] { order.push_back("handled"); });
                               });
        }
        if (c.endSessionWhileHeld) {
            ASSERT_TRUE(service.waitForRequests(before + 1));
            SignInSession::begin();
            held.reset();
        }
        EXPECT_TRUE(orvtest::pumpUntil([&] { return !order.empty() && order.back() == "ended"; }, 10));
        orvtest::pumpUntil([] { return false; }, 0.2);
        EXPECT_EQ(completions.load(), c.completions);
        const std::vector<std::string> expected =
            c.completions ? std::vector<std::string>{"handled", "ended"} : std::vector<std::string>{"ended"};
        EXPECT_EQ(order, expected);
        EXPECT_EQ(task == nullptr, c.endSessionBeforeSending);
    }
}

// A handler that waits in a nested run loop (an alert's) leaves its scope to itself: the blocks that
// loop runs meanwhile send their requests in no scope of the handler's.
TEST_F(RequestScopeTest, BlocksANestedRunLoopRunsInsideAHandlerDoNotTakeItsScope) {
    auto slot = SubjectSlot::make("project");
    slot->show("p1");
    const auto scope = slot->scope("the tags of project p1");
    bool nestedBlockHadScope = true, handlerHadScopeAfter = false, done = false;
    scope.bind([&] {
        plat::DispatchQueue::main()->async([&] {
            nestedBlockHadScope = RequestScope::hasAmbient();
            done = true;
        });
        plat::RunLoop::runUntil([&] { return done; });
        handlerHadScopeAfter = RequestScope::hasAmbient() && RequestScope::ambient("").subject() == "p1";
    })();
    EXPECT_FALSE(nestedBlockHadScope);
    EXPECT_TRUE(handlerHadScopeAfter) << "the handler's own scope is back once the nested loop ends";
    EXPECT_FALSE(RequestScope::hasAmbient());
}

// Sign-ins and log-outs race with handlers that read the account and then ask their scope: an
// admitted handler always read the account of the session its scope belongs to, never the next
// user's.
TEST(SignInSessionRace, AnAdmittedHandlerReadTheAccountOfItsOwnSession) {
    orvtest::TempHome home;
    ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
    OrveltUserDefaults store(home.path());
    auto auth = std::make_shared<AuthController>(AuthController::Dependencies{&store, nullptr, {}});
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::map<std::uint64_t, std::set<std::string>> seen;
    std::atomic<int> admitted{0};
    std::vector<std::thread> handlers;
    for (int t = 0; t < 3; ++t)
        handlers.emplace_back([&] {
            while (!done) {
                const auto scope = RequestScope::ofSession("a race");
                auto account = auth->account();
                const std::string token = account && account->accessToken ? *account->accessToken : "none";
                if (!scope.isCurrent()) continue;
                ++admitted;
                std::lock_guard lock(mutex);
                seen[scope.session()].insert(token);
            }
        });
    for (int i = 0; i < 40; ++i) {
        auth->setNewAccount(std::make_shared<Account>("access-" + std::to_string(i), "refresh", 3600, "Bearer"));
        std::this_thread::yield();
        auth->logout();
    }
    done = true;
    for (auto& thread : handlers) thread.join();
    EXPECT_GT(admitted.load(), 0);
    for (const auto& [session, tokens] : seen)
        EXPECT_EQ(tokens.size(), 1u) << "session " << session << " saw " << ::testing::PrintToString(tokens);
}

// Every request the application sends with the user's token goes through the request layer: a new
// sender that calls the URL session itself shows up here. The files listed send no token of a
// session, or check the session themselves where they send.
TEST(RequestLayer, EveryRequestOfTheApplicationGoesThroughTheScopedSender) {
    const std::set<std::string> withoutSessionToken = {
        "service/RequestScope.cpp",            // the request layer itself
        "service/MireloOAuth.cpp",             // token endpoint: client credentials, checked on save
        "service/LoginViewController.cpp",     // sign-in, before any session
        "service/BundlePreviewOperation.cpp",  // previews from the file host, no token
        "service/MireloBundlesService.cpp",    // the design data file from the file host, no token
        "service/ProjectsService.cpp",         // the project invitation: its page checks its session
        "realtime/tracking/TrackerService.cpp",  // usage events: the session is checked before sending
        "assets/brandbook/MireloProjectService.cpp",  // the brand book: its callers bind the outcome
        "assets/fonts/FontsViewController.cpp",       // font files from the file host
        "shell/OrveltDownloadUpdateOperation.cpp",    // the update download, public
        "cache/BatchDownload.cpp",                    // design archives from the file host, no token
    };
    const std::filesystem::path root = std::filesystem::path(orvtest::sourceDir()) / "MireloPlugin";
    const std::regex direct(R"((->|\.)(dataTask|downloadTask)\()");
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto path = entry.path();
        if (path.extension() != ".cpp" || path.string().find("/tests/") != std::string::npos ||
            path.string().find("/fuzz/") != std::string::npos)
            continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const auto source = text.str();
        if (!std::regex_search(source, direct)) continue;
        const auto relative = std::filesystem::relative(path, root).generic_string();
        if (!withoutSessionToken.count(relative)) found.push_back(relative);
    }
    EXPECT_TRUE(found.empty()) << "sends requests outside the request layer: " << ::testing::PrintToString(found);
}
