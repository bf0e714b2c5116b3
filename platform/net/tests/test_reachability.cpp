/*
 * Drives Reachability first against a ReachabilitySimulation, whose flags and failures the test
 * sets, then against the kernel's real routes. The first test stores each report with the queue it
 * arrived on and drains the main RunLoop by hand, because the reports after the first are
 * delivered there. The last test starts and stops monitors on four threads and bounds the wait, so
 * that a stop that hangs becomes a failure and not a stuck run.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "net/Reachability.h"

using namespace plat;
using namespace std::chrono_literals;

namespace {

// The braces zero the address and port, so this names no particular host.
sockaddr_in anyAddress() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    return a;
}

struct Report {
    bool reachable;
    bool onMonitorQueue;
    bool onMain;
};

}  // namespace

TEST(ReachabilityTest, ReportsOnceAtStartThenEveryChangeFromTheMainQueue) {
    ReachabilitySimulation network({true, false, false});
    auto monitor = Reachability::create(anyAddress());
    ASSERT_TRUE(monitor);
    std::mutex mutex;
    std::vector<Report> reports;
    std::promise<void> first;
    // Builds a handler that stamps its report with the verdict it was installed for. That verdict
    // is captured by value, since the parameter is gone when the handler runs. The promise is set
    // at the first report alone, as a second set_value would throw.
    auto record = [&](bool reachable) {
        return [&, reachable](Reachability& r) {
            std::lock_guard lock(mutex);
            reports.push_back({reachable, r.queue()->isCurrent(), isMainThread()});
            if (reports.size() == 1) first.set_value();
        };
    };
    // Both handlers are in place before the start, which itself produces the first report.
    monitor->whenReachable = record(true);
    monitor->whenUnreachable = record(false);
    ASSERT_TRUE(monitor->startNotifier());
    ASSERT_EQ(first.get_future().wait_for(5s), std::future_status::ready);

    // Runs the main queue while waiting (at most 5 s) for n reports.
    auto reportsAfter = [&](std::size_t n) {
        for (int i = 0; i < 5000; ++i) {
            // Drained before the mutex is taken: handlers run inside drain() and lock the same
            // mutex.
            RunLoop::drain();
            std::lock_guard lock(mutex);
            if (reports.size() >= n) break;
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard lock(mutex);
        return reports;
    };
    // Of these four calls three give a report, which with the one at the start makes the four
    // awaited below.
    network.setFlags({true, true, true});   // reachable, but only through a transient connection
    network.setFlags({true, true, false});  // reachable again
    network.setFlags({true, false, false});  // another route, same verdict
    network.setFlags({true, false, false});  // no change: no report
    auto seen = reportsAfter(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].reachable && seen[0].onMonitorQueue && !seen[0].onMain);
    EXPECT_FALSE(seen[1].reachable);
    EXPECT_TRUE(seen[2].reachable);
    EXPECT_TRUE(seen[3].reachable);
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(seen[i].onMain) << i;
    // Nothing is left queued, so the repeated flags produced no fifth report.
    EXPECT_EQ(RunLoop::drain(), 0u);

    EXPECT_TRUE(monitor->isReachable());
    network.setFlags({false, false, false});
    EXPECT_FALSE(monitor->isReachable());
    monitor->stopNotifier();
}

TEST(ReachabilityTest, CreationAndStartCanFail) {
    ReachabilitySimulation network;
    network.setCreationFails(true);
    EXPECT_FALSE(Reachability::create(anyAddress()));
    network.setCreationFails(false);
    network.setStartFails(true);
    auto monitor = Reachability::create(anyAddress());
    ASSERT_TRUE(monitor);
    EXPECT_FALSE(monitor->startNotifier());
}

TEST(ReachabilityTest, KernelRoutesGiveFlags) {
    auto monitor = Reachability::create(anyAddress());
    ASSERT_TRUE(monitor) << "netlink is unavailable here";
    auto flags = monitor->flags();
    ASSERT_TRUE(flags);
    EXPECT_FALSE(flags->connectionRequired);
    EXPECT_FALSE(flags->transientConnection);
}

TEST(ReachabilityTest, MonitorsStartedAndStoppedOnSeveralThreadsAllStop) {
    // The last monitor to stop joins the watcher of the kernel's route events while another thread
    // may already start the next watcher; each stop must still end.
    struct Run {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 4;
    };
    // Shared by the test and its threads, so a thread detached below still has a valid mutex and
    // counter after the test returns.
    auto run = std::make_shared<Run>();
    std::vector<std::thread> threads;
    for (int t = 0; t < run->running; ++t)
        threads.emplace_back([run] {
            for (int i = 0; i < 150; ++i) {
                auto monitor = Reachability::create(anyAddress());
                if (!monitor) break;
                monitor->startNotifier();
                monitor->stopNotifier();
            }
            std::lock_guard lock(run->mutex);
            --run->running;
            run->ended.notify_all();
        });
    std::unique_lock lock(run->mutex);
    bool allEnded = run->ended.wait_for(lock, 60s, [&] { return run->running == 0; });
    lock.unlock();
    for (auto& thread : threads) allEnded ? thread.join() : thread.detach();
    EXPECT_TRUE(allEnded) << "a monitor's stop waits for a watcher that no longer hears its stop";
}
