/*
 * Drives a RemoteFileSynchronizer through registrations, state reports and passes on a
 * hand-stepped clock, so that a pass runs when a test lets it. Tests add a DownloadAction whose
 * closure only counts calls, read the stored action back by key and report delivery states
 * themselves, since no real transfer does. The usual order is to add or report, let the register's
 * queue run, step one pass and then look at counts and states. The clock is installed globally, so
 * the fixture sees the register destroyed before it puts the old clock back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "cache/RemoteFileSynchronizer.h"
#include "cache/tests/SteppedClock.h"
#include "clock/Clock.h"

using namespace mirelo;
using namespace std::chrono_literals;

namespace {

// Calls of an action's download closure.
struct Fetches {
    // Atomic so that a call made on another thread is counted correctly while the test reads the
    // number.
    std::atomic<int> count{0};
    DownloadAction::Handler handler() {
        // Captures the counter's address, so copies of an action all count into the same Fetches.
        return [this](std::optional<DownloadAction>) { ++count; };
    }
};

class DownloadSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = plat::currentClock();
        plat::setClock(clock);
    }
    // Once the register is gone no pass of it can run or queue another on a later test's clock.
    void TearDown() override {
        // Has to come before the wait below: a pass still asleep on the stepped clock would have
        // nothing else to wake it.
        clock->open();
        // Watches the register without owning it, so expired() turns true only when queued work
        // has let go of it as well.
        std::weak_ptr<RemoteFileSynchronizer> gone = scheduler;
        scheduler.reset();
        // Gives up after 5000 sleeps of at least 1 ms, about five seconds, so a register that
        // stays alive fails the expectation instead of hanging the run.
        for (int i = 0; i < 5000 && !gone.expired(); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(gone.expired());
        plat::setClock(previous);
    }

    // By default the action is up to date, has no isActive closure and lies in bucket "project".
    // The fixed timestamp "t1" is what later calls to requireUpdate are compared with.
    DownloadAction action(const std::string& key, SynchronizationPriority priority, Fetches& fetches,
                          bool isUpToDate = true, std::function<bool()> isActive = nullptr,
                          const std::string& bucket = "project") {
        return DownloadAction(bucket, key, "https://cdn.test/" + key + "/bundle.tar.gz", "t1", false,
                              isUpToDate, fetches.handler(), nullptr, std::move(isActive), priority);
    }
    // The register's state once what was queued on its queue has run.
    std::optional<DownloadAction> registered(const std::string& key) {
        // Returns a copy, but copies share the downloadDelivery object, so a state reported later
        // also shows in copies taken earlier.
        return scheduler->downloadActionBy(key);
    }
    // Lets the register's queue run what was handed to it (registrations queue passes), then
    // lets one pass run.
    bool step() {
        scheduler->bucketCounts();
        return clock->step(scheduler->processingQueue());
    }

    std::shared_ptr<orvtest::SteppedClock> clock = std::make_shared<orvtest::SteppedClock>();
    std::shared_ptr<plat::Clock> previous;
    // Each test gets a register of its own; the one behind shared() would carry actions over from
    // test to test.
    std::shared_ptr<RemoteFileSynchronizer> scheduler = RemoteFileSynchronizer::makeUnshared();
};

}  // namespace

// The lookup is case-sensitive: "Queued" gives the state, "queued" an empty optional rather than a
// default.
TEST(DeliveryStateNames, OnlyTheExactNamesMakeAState) {
    EXPECT_EQ(deliveryStateFromRawValue("Queued"), DeliveryState::Queued);
    EXPECT_FALSE(deliveryStateFromRawValue("queued"));
    EXPECT_FALSE(deliveryStateFromRawValue(""));
}

// A main action is fetched within its registration. Pass one finds it Queued and keeps it, the
// test reports Delivered, pass two removes it, and with the register empty no third pass follows.
TEST_F(DownloadSchedulerTest, AMainActionStartsAtOnceAndTheNextPassDropsItOnceSettled) {
    Fetches fetches;
    scheduler->addDownloadAction(action("m", SynchronizationPriority::main, fetches));
    auto first = registered("m");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->downloadDelivery->deliveryState, DeliveryState::Queued);
    EXPECT_EQ(fetches.count, 1) << "called during the registration";

    // A pass is queued even though the register was empty; it keeps the unsettled action.
    ASSERT_TRUE(step());
    EXPECT_TRUE(registered("m"));
    scheduler->deliveryState(first, DeliveryState::Delivered);
    ASSERT_TRUE(step());
    EXPECT_FALSE(registered("m"));
    EXPECT_TRUE(scheduler->bucketCounts().empty());
    EXPECT_EQ(scheduler->processingQueue().operationCount(), 0u) << "the chain ends with the register empty";
    // One sleep of 1 is recorded for each pass, so a third entry would mean a pass too many.
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{1, 1}));
    EXPECT_EQ(fetches.count, 1);
}

// The count of the stale action follows the passes: 1 after the first, still 1 while Queued, 2
// after Cancelled, still 2 when "t1" is sent again, 3 after "t2".
TEST_F(DownloadSchedulerTest, BackgroundActionsAreFetchedOnPassesWhenStaleCancelledOrUpdated) {
    Fetches stale, current;
    scheduler->addDownloadAction(action("stale", SynchronizationPriority::background, stale, false));
    ASSERT_TRUE(registered("stale"));
    EXPECT_EQ(stale.count, 0) << "not on registration";
    ASSERT_TRUE(step());
    EXPECT_EQ(stale.count, 1) << "a lone stale action is fetched on the first pass";
    // The pass set this state; the counting closure reports nothing, so it stays Queued until the
    // test says otherwise.
    EXPECT_EQ(registered("stale")->downloadDelivery->deliveryState, DeliveryState::Queued);
    scheduler->addDownloadAction(action("current", SynchronizationPriority::background, current, true));

    // While its fetch runs nothing starts it again; a cancelled fetch is started again.
    ASSERT_TRUE(step());
    EXPECT_EQ(stale.count, 1);
    // The report is queued on the register, and step() flushes that queue first, so the pass is
    // sure to see Cancelled.
    scheduler->deliveryState(registered("stale"), DeliveryState::Cancelled);
    ASSERT_TRUE(step());
    EXPECT_EQ(stale.count, 2);

    // The stored timestamp changes nothing; a new one fetches the settled action again.
    scheduler->deliveryState(registered("stale"), DeliveryState::Delivered);
    // Sends a different address with the stored timestamp, which shows that the address alone
    // causes no fetch.
    scheduler->requireUpdate(registered("stale"), "t1", "https://cdn.test/other");
    ASSERT_TRUE(step());
    EXPECT_EQ(stale.count, 2);
    scheduler->requireUpdate(registered("stale"), "t2", "https://cdn.test/stale/bundle.tar.gz?t=2");
    ASSERT_TRUE(step());
    EXPECT_EQ(stale.count, 3);
    // Read afresh, since copies taken earlier still hold the old address and flag.
    auto updated = registered("stale");
    EXPECT_EQ(updated->downloadingFileURL, "https://cdn.test/stale/bundle.tar.gz?t=2");
    EXPECT_FALSE(updated->requireDownload) << "cleared when the fetch starts";

    EXPECT_EQ(current.count, 0) << "an up-to-date action that needs nothing is never fetched";
    EXPECT_TRUE(registered("current"));
}

// Actions a and b share one flag, c has its own in another bucket. With the flag false, b leaves
// at once, while a stays as long as it is Downloading and leaves on the pass after its Error.
TEST_F(DownloadSchedulerTest, UnwantedSettledActionsLeaveAndThePassesEndWithTheLast) {
    Fetches fetches;
    std::atomic<bool> wanted{true}, otherWanted{true};
    auto isActive = [&wanted] { return wanted.load(); };
    scheduler->addDownloadAction(action("a", SynchronizationPriority::background, fetches, true, isActive));
    scheduler->addDownloadAction(action("b", SynchronizationPriority::background, fetches, true, isActive));
    scheduler->addDownloadAction(action(
        "c", SynchronizationPriority::background, fetches, true,
        [&otherWanted] { return otherWanted.load(); }, "other"));
    EXPECT_EQ(scheduler->bucketCounts(), (std::map<std::string, std::int64_t>{{"other", 1}, {"project", 2}}));

    wanted = false;
    scheduler->deliveryState(registered("a"), DeliveryState::Downloading);
    ASSERT_TRUE(step());
    EXPECT_TRUE(registered("a")) << "a fetch in progress keeps it";
    EXPECT_FALSE(registered("b"));
    EXPECT_EQ(scheduler->bucketCounts(), (std::map<std::string, std::int64_t>{{"other", 1}, {"project", 1}}));

    scheduler->deliveryState(registered("a"), DeliveryState::Error);
    otherWanted = false;
    ASSERT_TRUE(step());
    EXPECT_FALSE(registered("a"));
    EXPECT_FALSE(registered("c"));
    // An emptied bucket loses its entry, so the map is empty rather than holding zeros.
    EXPECT_TRUE(scheduler->bucketCounts().empty());
    // The passes the additions queued still run once each; none queues another.
    for (int i = 0; i < 5 && scheduler->processingQueue().operationCount() > 0; ++i) ASSERT_TRUE(step());
    EXPECT_EQ(scheduler->processingQueue().operationCount(), 0u);
    EXPECT_FALSE(clock->sleeping());
    EXPECT_EQ(fetches.count, 0);
}

// The delivery object tells the two cases apart. While a fetch runs, the stored action keeps its
// own and only takes over the new timestamp; once settled, it gives way to the added action and
// that one's delivery object.
TEST_F(DownloadSchedulerTest, AMainAdditionUnderARestingKeyStartsAndUnderABusyOneOnlyUpdates) {
    Fetches first, second, third;
    scheduler->addDownloadAction(action("k", SynchronizationPriority::main, first));
    auto running = registered("k");
    auto busy = action("k", SynchronizationPriority::main, second);
    busy.timestamp = "t2";
    scheduler->addDownloadAction(busy);
    EXPECT_EQ(registered("k")->timestamp, "t2");
    EXPECT_EQ(second.count, 0) << "the fetch in progress goes on";
    EXPECT_EQ(registered("k")->downloadDelivery, running->downloadDelivery);

    scheduler->deliveryState(running, DeliveryState::Delivered);
    auto next = action("k", SynchronizationPriority::main, third);
    scheduler->addDownloadAction(next);
    EXPECT_EQ(registered("k")->downloadDelivery, next.downloadDelivery) << "the resting action was replaced";
    EXPECT_EQ(third.count, 1);
    // The register's copy shares its delivery object with next, so the start shows here too.
    EXPECT_EQ(next.downloadDelivery->deliveryState, DeliveryState::Queued);
}

// The register grows to 100 actions, yet only one pass is ever waiting, since an addition queues a
// pass only if none is pending.
TEST_F(DownloadSchedulerTest, AdditionsShareOnePendingPass) {
    Fetches fetches;
    for (int i = 0; i < 100; ++i)
        scheduler->addDownloadAction(action("k" + std::to_string(i), SynchronizationPriority::background, fetches));
    EXPECT_EQ(scheduler->bucketCounts().at("project"), 100);
    EXPECT_EQ(scheduler->processingQueue().operationCount(), 1u);
    for (int i = 0; i < 100; ++i)
        scheduler->addDownloadAction(action("k" + std::to_string(i), SynchronizationPriority::background, fetches));
    EXPECT_EQ(scheduler->bucketCounts().at("project"), 100);
    EXPECT_EQ(scheduler->processingQueue().operationCount(), 1u) << "re-added keys queue no other pass";

    // The pass queues the next one; an addition while that one waits queues none either.
    ASSERT_TRUE(step());
    scheduler->addDownloadAction(action("k0", SynchronizationPriority::background, fetches));
    // Called for its wait, not its result: k0 has been handled when it returns, so a second pass
    // would already be counted.
    scheduler->bucketCounts();
    EXPECT_EQ(scheduler->processingQueue().operationCount(), 1u);
    ASSERT_TRUE(step());
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{1, 1}));
}

// A state report or update queued on the register keeps it alive until it has run, however the
// register's owners let go of it meanwhile.
TEST_F(DownloadSchedulerTest, QueuedReportsHoldTheRegister) {
    Fetches fetches;
    scheduler->addDownloadAction(action("k", SynchronizationPriority::background, fetches));
    auto registeredAction = registered("k");
    std::promise<void> gate;
    // Blocks the register's queue until the gate opens, so the report and the update are still
    // waiting when the test drops its pointer. share() makes the captured future copyable along
    // with the closure.
    scheduler->concurrentQueue()->async([opened = gate.get_future().share()] { opened.wait(); });
    scheduler->deliveryState(registeredAction, DeliveryState::Delivered);
    scheduler->requireUpdate(registeredAction, "t9", "https://cdn.test/k/bundle.tar.gz?t=9");
    std::weak_ptr<RemoteFileSynchronizer> weak = scheduler;
    scheduler.reset();
    EXPECT_FALSE(weak.expired()) << "held by what is queued on it";
    gate.set_value();
    for (int i = 0; i < 5000 && !weak.expired(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(weak.expired()) << "let go once it has run";
    // Readable after the register is gone because this copy shares the delivery object; Delivered
    // shows that the report ran and was not dropped.
    EXPECT_EQ(registeredAction->downloadDelivery->deliveryState, DeliveryState::Delivered);
}
