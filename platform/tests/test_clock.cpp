#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"

namespace {

TEST(ManualClock, FiresDueTimersInDeadlineOrderIncludingOnesScheduledOnTheWay) {
    plat::ManualClock c;
    std::vector<std::string> fired;
    c.schedule(0.3, [&] { fired.push_back("0.3"); });
    c.schedule(0.1, [&] {
        fired.push_back("0.1a");
        EXPECT_DOUBLE_EQ(c.monotonic(), 0.1);  // time stands at the deadline while it fires
        c.schedule(0.05, [&] { fired.push_back("0.15"); });
    });
    c.schedule(0.2, [&] { fired.push_back("0.2"); });
    c.schedule(0.1, [&] { fired.push_back("0.1b"); });  // tie: schedule order
    auto cancelled = c.schedule(0.05, [&] { fired.push_back("cancelled"); });
    c.cancel(cancelled);
    c.cancel(12345);  // unknown: ignored

    c.advance(0.25);
    EXPECT_EQ(fired, (std::vector<std::string>{"0.1a", "0.1b", "0.15", "0.2"}));
    EXPECT_DOUBLE_EQ(c.monotonic(), 0.25);
    EXPECT_EQ(c.pendingTimers(), 1u);
    c.advance(0.05);
    EXPECT_EQ(fired.back(), "0.3");
    EXPECT_EQ(c.pendingTimers(), 0u);
}

TEST(ManualClock, SleepIsRecordedAndAdvances) {
    plat::ManualClock c(1000.0);
    bool fired = false;
    c.schedule(0.5, [&] { fired = true; });
    c.sleep(0.2);
    EXPECT_FALSE(fired);
    c.sleep(0.3);
    EXPECT_TRUE(fired);
    EXPECT_EQ(c.sleeps(), (std::vector<double>{0.2, 0.3}));
    EXPECT_DOUBLE_EQ(c.now(), 1000.5);
    c.setNow(2000.0);
    EXPECT_DOUBLE_EQ(c.now(), 2000.0);
    EXPECT_DOUBLE_EQ(c.monotonic(), 0.5);
    c.clearSleeps();
    EXPECT_TRUE(c.sleeps().empty());
}

// A worker pausing in a loop (an overlay's refresh) once ran a test's clock on by thousands of
// seconds within real seconds on a loaded machine, past the test's request time-outs.
TEST(ManualClock, AnotherThreadsSleepCanLeaveTheClockToTheTest) {
    plat::ManualClock c;
    std::thread([&] { c.sleep(0.25); }).join();
    EXPECT_DOUBLE_EQ(c.monotonic(), 0.25) << "by default every sleep advances";
    c.setOtherThreadsWait(true);
    c.clearSleeps();
    const double start = c.monotonic();
    bool fired = false;
    c.schedule(0.5, [&] { fired = true; });
    std::thread([&] {
        for (int i = 0; i < 3; ++i) c.sleep(0.001);
    }).join();
    EXPECT_DOUBLE_EQ(c.monotonic(), start);
    EXPECT_FALSE(fired);
    EXPECT_EQ(c.sleeps().size(), 3u);

    // A long pause ends as soon as the test moves the clock past it.
    std::atomic<bool> woke{false};
    std::thread worker([&] {
        c.sleep(3000);
        woke = true;
    });
    while (c.sleeps().size() < 4) std::this_thread::yield();
    c.advance(1000);
    EXPECT_FALSE(woke.load());
    c.advance(2000);
    worker.join();
    EXPECT_TRUE(woke.load());
    EXPECT_DOUBLE_EQ(c.monotonic(), start + 3000.0);

    // And when the test's clock goes.
    std::optional<plat::ManualClock::Scope> scope(std::in_place);
    auto held = scope->get();
    held->setOtherThreadsWait(true);
    std::thread late([held] { held->sleep(3000); });
    while (held->sleeps().empty()) std::this_thread::yield();
    scope.reset();
    late.join();
    EXPECT_DOUBLE_EQ(held->monotonic(), 0.0);
}

TEST(ManualClock, ScopeInstallsAndRestores) {
    auto before = plat::currentClock();
    {
        plat::ManualClock::Scope scope;
        EXPECT_EQ(plat::currentClock().get(), scope.get().get());
        plat::clock().sleep(3);
        EXPECT_EQ(scope->sleeps(), std::vector<double>{3});
    }
    EXPECT_EQ(plat::currentClock(), before);
}

TEST(ManualClock, AfterOnMainRunsOnceClockPassedAndMainDrained) {
    plat::ManualClock::Scope clock;
    plat::RunLoop::drain();
    int ran = 0;
    plat::DispatchQueue::main()->after(0.15, [&] {
        EXPECT_TRUE(plat::DispatchQueue::main()->isCurrent());
        ++ran;
    });
    clock->advance(0.1);
    EXPECT_EQ(plat::RunLoop::drain(), 0u);
    clock->advance(0.049);
    plat::RunLoop::drain();
    EXPECT_EQ(ran, 0);
    clock->advance(0.001);
    EXPECT_EQ(ran, 0);  // queued on main, not run until main drains
    EXPECT_EQ(plat::RunLoop::pending(), 1u);
    EXPECT_EQ(plat::RunLoop::drain(), 1u);
    EXPECT_EQ(ran, 1);
}

TEST(SystemClock, SchedulesInOrderAndCancels) {
    plat::SystemClock c;
    std::mutex m;
    std::vector<int> fired;
    std::atomic<int> count{0};
    double t0 = c.monotonic();
    // Deadlines far enough apart that a busy machine pausing this thread between the calls
    // cannot reorder them, nor let the cancelled one fire before it is cancelled (0.2 s apart
    // were reordered once on a loaded 8-core machine).
    c.schedule(1.0, [&] { std::lock_guard<std::mutex> l(m); fired.push_back(2); ++count; });
    c.schedule(0.2, [&] { std::lock_guard<std::mutex> l(m); fired.push_back(1); ++count; });
    auto id = c.schedule(0.6, [&] { std::lock_guard<std::mutex> l(m); fired.push_back(99); });
    c.cancel(id);
    for (int i = 0; i < 10000 && count < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(count.load(), 2);
    EXPECT_GE(c.monotonic() - t0, 1.0);
    c.sleep(0.02);  // a cancelled timer would have fired by now
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_NEAR(c.now(), std::chrono::duration<double>(
                             std::chrono::system_clock::now().time_since_epoch()).count(), 1.0);
}

}  // namespace
