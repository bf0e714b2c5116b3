/*
 * Runs preview downloads against a local HTTP service and checks how each one ends: with image
 * bytes, with one failure, or silently when cancelled before the start. The fixture sets up the
 * routes, and Seen collects what the callbacks report from whichever thread they run on. Most
 * cases go through an operation queue, while the failure table calls start directly so that it can
 * tell failures reported on the calling thread from later ones. The last test covers the request's
 * address and headers and the shared manager's handling of its current task.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "cache/BundleRequestManager.h"
#include "dispatch/Operation.h"
#include "service/BundlePreviewOperation.h"
#include "service/UserAgent.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using orvtest::StandInService;
using namespace std::chrono_literals;

namespace {

constexpr char kImageBytes[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR-bytes-\xff\x00 end";
// The bytes contain zeros, so the length is passed explicitly; building the string from the
// pointer alone would stop at the first zero. The subtracted 1 leaves out the literal's
// terminator.
const std::string kImage(kImageBytes, sizeof kImageBytes - 1);

// What the callbacks of one operation saw.
struct Seen {
    // Guards the fields below inside the callbacks, which may run on another thread. The tests
    // read the fields without it once the operation has finished.
    std::mutex mutex;
    int successes = 0;
    std::vector<plat::Error> failures;
    plat::Data bytes;
    bool failedOnStartThread = false;

    void attach(BundlePreviewOperation& op) {
        // Taken when the callbacks are attached, so attach has to be called on the same thread
        // that later calls start for failedOnStartThread to mean anything.
        auto starter = std::this_thread::get_id();
        op.success = [this](const plat::Data& d) {
            std::lock_guard lock(mutex);
            ++successes;
            bytes = d;
        };
        op.failure = [this, starter](const plat::Error& e) {
            std::lock_guard lock(mutex);
            failures.push_back(e);
            failedOnStartThread = std::this_thread::get_id() == starter;
        };
    }
};

class BundlePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed system version makes the User-Agent text predictable: 10, 15, 7 appears as
        // 10.15.7. TearDown clears it again because the setting is process-wide.
        plat::ProcessInfo::setOperatingSystemVersion(plat::OperatingSystemVersion{10, 15, 7});
        UserAgent::setEnvironment({});
        service.route(
            "GET", "/blobs/v1/bundle/document.png",
            [](const httplib::Request&, httplib::Response& res) { res.set_content(kImage, "image/png"); });
        service.route("GET", "/blobs/empty/bundle/document.png",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("", "image/png"); });
        service.route("GET", "/blobs/slow/bundle/document.png",
                      [this](const httplib::Request&, httplib::Response& res) {
                          // Holds the reply back until TearDown opens the gate, so a test can
                          // cancel while the request is under way. The limit of ten seconds keeps
                          // a service thread from hanging if the gate stays shut.
                          release.wait_for(10s);
                          res.set_content(kImage, "image/png");
                      });
        ASSERT_TRUE(service.start());
    }
    void TearDown() override {
        // Lets a waiting slow route go on before the members are destroyed; otherwise joining the
        // service's threads would last until the route's own time limit. A promise accepts a value
        // once, so no test body may set it as well.
        gate.set_value();
        UserAgent::setEnvironment({});
        plat::ProcessInfo::setOperatingSystemVersion(std::nullopt);
    }

    std::shared_ptr<BundlePreviewOperation> operation(const std::string& prefix) {
        return std::make_shared<BundlePreviewOperation>(std::make_shared<BundlePreviewRequest>(prefix));
    }

    // The slow route waits on `release` on the service's threads: the service (which joins them)
    // is destroyed before the future it waits on.
    std::promise<void> gate;
    // Shared because the route may be entered by more than one request, and each of them has to be
    // able to wait on the same future.
    std::shared_future<void> release = gate.get_future().share();
    StandInService service;
    plat::OperationQueue queue{"previews"};
};

}  // namespace

// An operation cancelled while still waiting must nevertheless reach the finished state, or the
// queue would never drain. It makes no task, sends nothing and calls neither callback.
TEST_F(BundlePreviewTest, CancelledBeforeStartFinishesWithoutCallbackOrRequest) {
    auto op = operation(service.baseURL() + "/blobs/v1");
    Seen seen;
    seen.attach(*op);
    EXPECT_EQ(op->name(), "Network Operation");
    op->cancel();
    queue.addOperation(op);
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(10));
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    EXPECT_EQ(seen.successes, 0);
    EXPECT_TRUE(seen.failures.empty());
    EXPECT_FALSE(op->task());
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(BundlePreviewTest, FetchesTheDocumentImageWithItsOwnUserAgentOnly) {
    std::string prefix = service.baseURL() + "/blobs/v1";
    auto op = operation(prefix);
    Seen seen;
    seen.attach(*op);
    queue.addOperation(op);
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(10));
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    EXPECT_EQ(seen.successes, 1);
    EXPECT_TRUE(seen.failures.empty());
    // Compared by length and content, so a body cut off at one of the zero bytes would be noticed.
    EXPECT_EQ(std::string(seen.bytes.begin(), seen.bytes.end()), kImage);

    const auto& sent = op->task()->originalRequest();
    EXPECT_EQ(sent.url().absoluteString(), prefix + "/bundle/document.png");
    EXPECT_EQ(sent.httpMethod(), "GET");
    EXPECT_EQ(sent.timeoutInterval(), 30);
    EXPECT_EQ(sent.cachePolicy(), plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData);
    // The whole header map is compared, so an extra header set by the request would fail here. The
    // loop at the end looks for unwanted fields in what the service really received.
    EXPECT_EQ(sent.allHTTPHeaderFields(), (plat::HTTPHeaders{{"User-Agent", UserAgent::userAgent()}}));

    auto recorded = service.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "GET");
    EXPECT_EQ(recorded[0].target, "/blobs/v1/bundle/document.png");
    EXPECT_EQ(recorded[0].header("User-Agent"), "OrveltXcodePlugin/2.1 (Mac OS 10.15.7; 305)");
    for (const char* field : {"Authorization", "content-type", "Accept-Charset"})
        EXPECT_EQ(recorded[0].headerCount(field), 0u) << field;
}

// Whatever goes wrong, the operation must finish and report exactly one failure with the same
// domain and code. Only the HTTP status case carries a description; the others leave it empty. A
// prefix that gives no usable URL fails inside start, on the caller's thread, whereas the cases
// that reach the network fail on a different one.
TEST_F(BundlePreviewTest, FailuresEndFinished) {
    struct Case {
        std::string prefix;
        std::string description;
        bool onStartThread;
    } cases[] = {
        {service.baseURL() + "/blobs/missing", "Request failed with code 404", false},
        {service.baseURL() + "/blobs/empty", "", false},  // 200 with an empty body: no image
        {"no url here", "", true},
        {"http://127.0.0.1:1/closed", "", false},  // nothing listens: no HTTP reply
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        auto op = operation(c.prefix);
        // Declared after the operation and made afresh for each case, so the counts of one case do
        // not run into the next.
        Seen seen;
        seen.attach(*op);
        op->start();
        // Polls for at most 2000 times 5 ms, about ten seconds, since no queue is there to wait
        // on.
        for (int i = 0; i < 2000 && !op->isFinished(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->isExecuting());
        EXPECT_EQ(seen.successes, 0);
        ASSERT_EQ(seen.failures.size(), 1u);
        EXPECT_EQ(seen.failures[0].domain, "io.orvelt.BundlePreviewOperation");
        EXPECT_EQ(seen.failures[0].code, 0);
        EXPECT_EQ(seen.failures[0].localizedDescription(), c.description);
        EXPECT_EQ(seen.failedOnStartThread, c.onStartThread);
    }
}

TEST_F(BundlePreviewTest, CancellingARunningDownloadFailsOnceAndFinishes) {
    auto op = operation(service.baseURL() + "/blobs/slow");
    Seen seen;
    seen.attach(*op);
    queue.addOperation(op);
    // Cancelling only after the service has the request makes this a running download; cancelling
    // earlier could turn it into the silent case tested above.
    ASSERT_TRUE(service.waitForRequests(1, 10));
    EXPECT_TRUE(op->isExecuting());
    op->cancel();
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(10));
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(seen.successes, 0);
    // Unlike cancelling before the start, cancelling a running download is reported, and as a
    // failure.
    EXPECT_EQ(seen.failures.size(), 1u);
    op->start();  // runs once
    EXPECT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(seen.failures.size(), 1u);
}

TEST(BundlePreviewRequestTest, AddressHeadersAndTheSharedManager) {
    plat::ProcessInfo::setOperatingSystemVersion(plat::OperatingSystemVersion{11, 2, 0});
    UserAgent::setEnvironment({});
    BundlePreviewRequest request("https://cdn.example/v1/");
    // The path is appended as it is: a prefix ending in a slash gives a double slash, which the
    // request does not collapse.
    EXPECT_EQ(request.address(), "https://cdn.example/v1//bundle/document.png");
    EXPECT_EQ(request.method(), "GET");
    auto headers = request.headers();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers["User-Agent"], "OrveltXcodePlugin/2.1 (Mac OS 11.2.0; 305)");
    EXPECT_EQ(headers["User-Agent"], UserAgent::userAgent()) << "the suffix every API request carries";
    UserAgent::setEnvironment({});
    plat::ProcessInfo::setOperatingSystemVersion(std::nullopt);

    auto manager = ORVBundleRequestManager::shared();
    EXPECT_EQ(manager, ORVBundleRequestManager::shared());
    EXPECT_FALSE(manager->dataTask());
    // Clearing with no task set must be harmless.
    manager->clearDataTask();
    EXPECT_FALSE(manager->dataTask());

    // The task is never resumed, so it is still suspended when handed over. A different state
    // after clearing shows that the manager cancelled it and did not merely drop its reference.
    auto task = plat::URLSession::shared()->dataTask(*plat::URL::fromString("http://127.0.0.1:1/x"));
    manager->setDataTask(task);
    manager->clearDataTask();
    EXPECT_FALSE(manager->dataTask());
    EXPECT_NE(task->state(), plat::URLSessionTask::State::suspended) << "cancelled";
}
