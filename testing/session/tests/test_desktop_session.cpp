// The whole application over the simulated desktop: the main window opens from a click on the
// toolbar button, with no real sleep; the session's watchdog of the main thread; the application's
// workers end with its session.
#include <gtest/gtest.h>

#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/Dispatch.h"
#include "dispatch/WorkSession.h"
#include "foundation/Log.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltPluginController.h"
#include "shell/OrveltToolbarButton.h"
#include "testing/TestSupport.h"
#include "testing/session/DesktopSession.h"

namespace {

// The faults "main-thread block" while one lives, caught instead of failing the test.
class FaultsOf {
public:
    explicit FaultsOf(std::string kind)
        : previous_(plat::setFaultHandler([this, kind = std::move(kind)](const std::string& seen, const std::string& message) {
              std::lock_guard lock(mutex_);
              if (seen == kind) faults_.push_back(message);
          })) {}
    ~FaultsOf() { plat::setFaultHandler(previous_); }
    std::vector<std::string> faults() const {
        std::lock_guard lock(mutex_);
        return faults_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> faults_;
    plat::FaultHandler previous_;
};

}  // namespace

TEST(DesktopSession, OpensTheMainWindowFromTheToolbarButton) {
    orvtest::DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    ASSERT_EQ(session.plugins().size(), 1u);
    ASSERT_TRUE(session.openMainWindow(0));
    auto plugin = session.plugins()[0];
    EXPECT_EQ(plugin->orveltToolbar()->pluginState(), 0);
    EXPECT_EQ(plugin->orveltToolbar()->toolbarButton()->toolTip(), "Close Orvelt Plugin");
    ASSERT_NE(session.clock(), nullptr) << "every wait went by the manual clock";
}

// The watchdog: a block of the main thread longer than the report's bound is reported once it
// ends, with the action named then; one longer than the session's bound is the fault "main-thread
// block" while it lasts (test programs fail the test on it; here it is caught instead).
TEST(DesktopSession, TheWatchdogNamesTheActionThatBlockedTheMainThreadAndFaultsPastItsBound) {
    std::vector<std::pair<double, std::string>> reports;
    orvtest::DesktopSession::Options options;
    options.longestBlock = 1.0;
    options.reportBlocksOver = 0.5;
    options.onBlock = [&](double seconds, const std::string& action) { reports.emplace_back(seconds, action); };
    orvtest::DesktopSession session(options);
    ASSERT_TRUE(session.ready()) << session.failure();
    FaultsOf caught("main-thread block");
    session.pump();
    auto blockFor = [&](double seconds) {
        plat::DispatchQueue::main()->async(
            [seconds] { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
        session.pump();
    };
    session.nameAction("click 4 840 154");
    blockFor(0.7);
    session.nameAction({});
    EXPECT_TRUE(session.pumpUntil([&] { return !reports.empty(); }, 5));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GE(reports[0].first, 0.65);  // the main queue is sampled, not timed to the microsecond
    EXPECT_EQ(reports[0].second, "during \"click 4 840 154\"");
    EXPECT_TRUE(caught.faults().empty()) << "within the session's bound";
    blockFor(1.5);
    EXPECT_TRUE(session.pumpUntil([&] { return reports.size() == 2; }, 5));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].second, "while no command ran");
    EXPECT_GE(session.longestMainThreadBlock(), 1.45);
    const auto faults = caught.faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "The main thread was blocked more than 1 s while no command ran");
}

// A block is the time the application held the main thread: time the main thread waited for a
// processor that others held does not count, as on a machine busier than its processors. Here
// three threads that only count share the main thread's one processor while the main queue
// computes for 1 s of the main thread's own processor time.
TEST(DesktopSession, TheWatchdogCountsNoTimeTheMainThreadWaitedForAProcessor) {
    orvtest::DesktopSession::Options options;
    options.longestBlock = 2.0;
    orvtest::DesktopSession session(options);
    ASSERT_TRUE(session.ready()) << session.failure();
    FaultsOf caught("main-thread block");
    session.pump();
    cpu_set_t usable, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> counters;
    for (int i = 0; i < 3; ++i)
        counters.emplace_back([&] {
            sched_setaffinity(0, sizeof one, &one);
            volatile std::uint64_t n = 0;
            while (!stop.load(std::memory_order_relaxed)) n = n + 1;
        });
    const auto threadSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    double wall = 0;
    plat::DispatchQueue::main()->async([&] {
        const auto start = std::chrono::steady_clock::now();
        const double before = threadSeconds();
        volatile std::uint64_t n = 0;
        while (threadSeconds() - before < 1.0) n = n + 1;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    session.pump();
    stop = true;
    for (auto& counter : counters) counter.join();
    sched_setaffinity(0, sizeof usable, &usable);
    EXPECT_GT(wall, 2.0) << "the counters did not share the main thread's processor";
    EXPECT_LT(session.longestMainThreadBlock(), 2.0);
    EXPECT_EQ(caught.faults(), std::vector<std::string>{});
}

// The application's quit ends its work: a worker that goes on past the session's end is a fault
// that fails the test, whichever queue it runs on, and the work of the next session is its own.
TEST(DesktopSession, AWorkerThatOutlivesItsSessionFailsTheTest) {
    FaultsOf caught("worker outlived its session");
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    {
        orvtest::DesktopSession::Options options;
        options.longestWorkAfterQuit = 0.5;
        orvtest::DesktopSession session(options);
        ASSERT_TRUE(session.ready()) << session.failure();
        // A worker that stops at its next step once the application quits, and one that does not.
        plat::DispatchQueue::serial("aStoppingWorker")->async([stopped] {
            for (int i = 0; i < 2000 && !plat::workEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            *stopped = plat::workEnded();
        });
        plat::DispatchQueue::serial("aWorkerThatGoesOn")->async([release] {
            for (int i = 0; i < 2000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    *release = true;
    const auto faults = caught.faults();
    EXPECT_TRUE(*stopped);
    ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
    EXPECT_NE(faults[0].find("\"aWorkerThatGoesOn\" (1 block)"), std::string::npos) << faults[0];
    EXPECT_EQ(faults[0].find("aStoppingWorker"), std::string::npos) << faults[0];
}

// Every worker of the application runs on the platform's queues, whose work the session's end
// waits for: a thread or a timer of its own would pass that by. A source scan finds a new one.
TEST(DesktopSession, TheApplicationStartsItsWorkersOnlyOnThePlatformsQueues) {
    // Each file allowed with its reason.
    const std::map<std::string, std::string> reasons{
        {"MireloPlugin/shell/AccountHooks.cpp", "reaps the browser it started, which outlives the application"},
        {"MireloPlugin/shell/AppDelegate.cpp", "reads the quit signal for the program's life"},
    };
    std::vector<std::string> allowed;
    for (const auto& [file, reason] : reasons) allowed.push_back(file);
    const auto found = orvtest::applicationSourcesMatching(
        R"(std::j?thread\s*[\(\{]|std::j?thread\s+\w+\s*[\(\{]|\bpthread_create\b|std::async\b|clock\(\)\.schedule\()", allowed);
    EXPECT_TRUE(found.empty()) << "workers started past the platform's queues: " << ::testing::PrintToString(found);
}
