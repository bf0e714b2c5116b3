// The progress object: what its counts give, what observers hear, and cancellation that runs its
// handler exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/KeyValue.h"
#include "runtime/Progress.h"

using namespace plat;

// A total of 0 with nothing completed is indeterminate, yet 0 with 5 completed is not. A negative
// count on either side makes it indeterminate with fraction 0, and 8 of 4 is capped at 1.
TEST(ProgressTest, CountsGiveTheFractionAndIndeterminateState) {
    struct Case {
        std::int64_t total, completed;
        double fraction;
        bool indeterminate;
    } cases[] = {{0, 0, 0, true}, {-1, 3, 0, true}, {10, -1, 0, true}, {4, 1, 0.25, false},
                 {4, 8, 1, false}, {1, 0, 0, false}, {0, 5, 0, false}};
    for (const auto& c : cases) {
        Progress p(c.total);
        p.setCompletedUnitCount(c.completed);
        EXPECT_DOUBLE_EQ(p.fractionCompleted(), c.fraction) << c.total << "/" << c.completed;
        EXPECT_EQ(p.isIndeterminate(), c.indeterminate) << c.total << "/" << c.completed;
    }
}

TEST(ProgressTest, ObserversHearEachChangeAndTheCurrentValueAtOnce) {
    auto p = std::make_shared<Progress>(4);
    p->setCompletedUnitCount(2);
    std::vector<Value> fractions, descriptions;
    // The Initial option calls the handler while the observation is being made, so 2 of 4 gives
    // the first entry, 0.5, before any later change.
    runtime::Observation fraction(p, "fractionCompleted", runtime::ObservingOptionNew | runtime::ObservingOptionInitial,
                                  [&](Object&, const runtime::KeyValueChange& c) { fractions.push_back(c.newValue); });
    runtime::Observation description(p, "localizedDescription", runtime::ObservingOptionNew,
                                     [&](Object&, const runtime::KeyValueChange& c) { descriptions.push_back(c.newValue); });
    p->setCompletedUnitCount(3);
    // Changing the total also changes the fraction: 3 of 4 gave 0.75, and 3 of 6 gives 0.5, the
    // third entry.
    p->setTotalUnitCount(6);
    p->setLocalizedDescription("Downloading");
    EXPECT_EQ(fractions, (std::vector<Value>{Value(0.5), Value(0.75), Value(0.5)}));
    EXPECT_EQ(descriptions, std::vector<Value>{Value("Downloading")});
}

TEST(ProgressTest, CancellationRunsTheHandlerOnceAcrossThreads) {
    for (int round = 0; round < 50; ++round) {
        auto p = std::make_shared<Progress>(1);
        std::atomic<int> runs{0};
        p->setCancellationHandler([&] { ++runs; });
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        // The threads spin until go is set, so that their cancels overlap instead of running one
        // after another as each thread starts.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                p->cancel();
            });
        go = true;
        // Joining first means every cancel has returned before runs is read, and no thread still
        // uses this round's locals.
        for (auto& t : threads) t.join();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(p->isCancelled());
        // A handler set afterwards runs at once.
        p->setCancellationHandler([&] { ++runs; });
        EXPECT_EQ(runs, 2);
    }
}
