/*
 * Exercises queues, the run loop, groups, operations and work sessions with real threads and real
 * time. The test's own thread acts as the main thread, so a block sent there with async waits
 * until the test drains or runs the loop; several tests drain first to start with nothing pending.
 * Blocks record what they saw in atomics, under a mutex, or in plain variables confined to one
 * queue, and the test reads them after a sync, join or wait. Since blocks capture locals by
 * reference, a test has to see its blocks finished before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatch/Dispatch.h"
#include "dispatch/Operation.h"
#include "dispatch/WorkSession.h"
#include "foundation/Value.h"

using plat::DispatchQueue;
using plat::RunLoop;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits (real time) until pred holds; false on time-out.
template <class P>
bool eventually(P pred, double seconds = 10) {
    // The predicate is polled on the calling thread before the clock is looked at, so one that
    // already holds costs no sleep. Nothing here drains the main queue: called on the main thread,
    // it cannot wait for the effect of a main-queue block.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        sleepMs(1);
    }
    return true;
}

// Raises `max` to `value` when larger.
void raise(std::atomic<int>& max, int value) {
    // A failed exchange reloads seen, so the loop retries against the newer maximum or gives up.
    // With max 2 and value 3, if another thread stores 4 first, seen becomes 4 and 4 stays.
    int seen = max.load();
    while (value > seen && !max.compare_exchange_weak(seen, value)) {
    }
}

TEST(Dispatch, SyncToMainFromMainRunsInline) {
    ASSERT_TRUE(plat::isMainThread());
    RunLoop::drain();
    DispatchQueue::main()->async([] {});  // earlier pending block: sync does not wait for it
    bool ran = false;
    DispatchQueue::main()->sync([&] {
        EXPECT_TRUE(DispatchQueue::main()->isCurrent());
        EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main().get());
        DispatchQueue::main()->sync([&] { ran = true; });  // nested: inline as well
    });
    EXPECT_TRUE(ran);
    // Outside a block there is no current queue, even on the main thread.
    EXPECT_EQ(DispatchQueue::current(), nullptr);
    // The one block left is the empty one queued at the start: neither sync ran it on the way or
    // left an entry of its own.
    EXPECT_EQ(RunLoop::drain(), 1u);
}

TEST(Dispatch, SyncToMainFromWorkerCompletesWhenMainDrains) {
    RunLoop::drain();
    std::atomic<bool> started{false}, done{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        EXPECT_FALSE(plat::isMainThread());
        started = true;
        // The worker blocks here until the main thread drains. The test therefore has to drain
        // before it joins; the other way round both threads would wait for each other.
        int v = DispatchQueue::main()->syncResult([&] {
            ranOn = std::this_thread::get_id();
            return 42;
        });
        EXPECT_EQ(v, 42);
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return RunLoop::pending() == 1; }));
    // Gives a syncResult that returned too early time to set done, which the next check would then
    // catch.
    sleepMs(20);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(RunLoop::drain(), 1u);
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Dispatch, RunLoopNestsAndStopEndsTheInnermost) {
    RunLoop::drain();
    std::vector<int> steps;  // touched on the main thread only
    auto main = DispatchQueue::main();
    main->async([&] {
        steps.push_back(1);
        main->async([&] {
            steps.push_back(2);
            RunLoop::stop();  // ends the nested run
        });
        // Runs while the outer block is still on the stack. It executes the block that pushes 2,
        // whose stop ends this run alone, so control comes back here to push 3.
        RunLoop::run();
        steps.push_back(3);
        // The detour through a global queue means the outer run may find the main queue empty and
        // has to wait for the block to arrive. That block's stop then ends the outer run.
        DispatchQueue::global()->async([main, &steps] { main->async([&] { steps.push_back(4); RunLoop::stop(); }); });
    });
    RunLoop::run();
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));

    int n = 0;
    EXPECT_TRUE(RunLoop::runUntil([&] { return n == 0; }));  // holds already: returns at once
    main->async([&] { ++n; });
    main->async([&] { ++n; });
    main->async([&] { ++n; });
    // The predicate is tested between blocks: with three queued, the run stops after the second
    // and leaves the third pending.
    EXPECT_TRUE(RunLoop::runUntil([&] { return n == 2; }));
    EXPECT_EQ(RunLoop::pending(), 1u);
    main->async([&] { main->async([&] { ++n; }); });
    // The two are the leftover increment and the block that queues another. n is 3 here and
    // becomes 4 only with the drain that follows.
    EXPECT_EQ(RunLoop::drainOnce(), 2u);  // not the block queued meanwhile
    EXPECT_EQ(RunLoop::drain(), 1u);
    EXPECT_EQ(n, 4);
}

TEST(Dispatch, SerialQueueRunsOneAtATimeInOrder) {
    auto q = DispatchQueue::serial("test.serial");
    constexpr int kThreads = 4, kPer = 300;
    std::vector<std::pair<int, int>> log;  // guarded by the queue alone
    std::atomic<int> inside{0}, maxInside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPer; ++i) {
                auto block = [&, t, i] {
                    // Two blocks overlapping would make the incremented count 2, and the maximum
                    // keeps that even after both have left.
                    raise(maxInside, ++inside);
                    log.emplace_back(t, i);
                    EXPECT_TRUE(q->isCurrent());
                    --inside;
                };
                // Blocks 9, 19, 29 and so on go in by sync, so both ways of queueing are mixed and
                // a sync must still come after the nine async blocks its thread queued before it.
                if (i % 10 == 9) q->sync(block);
                else q->async(block);
            }
        });
    }
    for (auto& th : threads) th.join();
    // All threads are joined, so every block is already queued and this one runs behind them.
    // After it returns, nothing else touches log and it can be read without the queue.
    std::size_t size = q->syncResult([&] { return log.size(); });
    EXPECT_EQ(size, std::size_t(kThreads * kPer));
    EXPECT_EQ(maxInside.load(), 1);
    // Order is promised per queueing thread only, as the four interleave freely. next[t] holds the
    // index expected from thread t, so a lost, repeated or swapped block shows up as a mismatch.
    std::vector<int> next(kThreads, 0);
    for (auto [t, i] : log) {
        EXPECT_EQ(i, next[t]);
        next[t] = i + 1;
    }
}

TEST(Dispatch, ManySerialQueuesUsedWithSyncNeedNoThreads) {
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    for (int i = 0; i < 5000; ++i) queues.push_back(DispatchQueue::serial("q" + std::to_string(i)));
    int sum = 0;
    // The plain int suffices because each sync returns before the next begins.
    for (auto& q : queues) q->sync([&] { sum += 1; });
    EXPECT_EQ(sum, 5000);
}

TEST(Dispatch, ConcurrentQueueRunsInParallelAndBarriersAlone) {
    auto q = DispatchQueue::concurrent("test.concurrent");
    std::atomic<int> active{0}, maxActive{0}, done{0};
    std::atomic<bool> barrierActive{false};
    std::atomic<int> violations{0};

    // Two blocks that each wait for the other prove they run side by side.
    std::atomic<int> met{0};
    std::atomic<bool> bothMet{true};
    for (int i = 0; i < 2; ++i) {
        q->async([&] {
            ++met;
            // On a queue running one block at a time, the first would see met stay at 1 for the
            // full 5 seconds and clear bothMet.
            if (!eventually([&] { return met.load() == 2; }, 5)) bothMet = false;
        });
    }

    std::vector<int> order;  // written only by barriers
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 8; ++i) {
            q->async([&] {
                if (barrierActive) ++violations;
                raise(maxActive, ++active);
                sleepMs(2);
                --active;
                ++done;
            });
        }
        q->asyncBarrier([&, round] {
            barrierActive = true;
            // The exact count checks both directions: in round 1 done must be 16, so all earlier
            // blocks have finished and none queued after the barrier has slipped ahead.
            if (active != 0 || done != (round + 1) * 8) ++violations;
            order.push_back(round);
            sleepMs(2);
            barrierActive = false;
        });
    }
    int seen = -1;
    // Waits behind all five rounds, so 5 times 8 blocks are done. seen can be a plain int because
    // it is written before the call returns.
    q->syncBarrier([&] { seen = done.load(); });
    EXPECT_EQ(seen, 40);
    EXPECT_TRUE(bothMet.load());
    EXPECT_GT(maxActive.load(), 1);
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Dispatch, NestedSyncThroughAChainDoesNotDeadlock) {
    auto a = DispatchQueue::serial("a");
    auto b = DispatchQueue::serial("b");
    auto c = DispatchQueue::concurrent("c");
    int value = 0;
    a->sync([&] {
        b->sync([&] {
            // isCurrent also holds for a queue further up the chain of syncs, while current names
            // just the innermost one.
            EXPECT_TRUE(a->isCurrent());
            EXPECT_EQ(DispatchQueue::current(), b.get());
            // a is still busy with the outermost block, which waits for this one. Queueing behind
            // it would never end, so a sync to a queue already held by the chain has to run right
            // away.
            c->syncBarrier([&] { a->sync([&] { value = 1; }); });
        });
    });
    EXPECT_EQ(value, 1);

    // The same from workers, with b also entered from a concurrent queue meanwhile.
    std::atomic<int> result{0};
    plat::DispatchGroup g;
    for (int i = 0; i < 50; ++i) {
        // Here b is contended: blocks holding a and blocks from c both enter it. Each of the 50
        // rounds adds two increments, giving 100.
        g.async(a, [&] { b->sync([&] { a->sync([&] { ++result; }); }); });
        g.async(c, [&] { b->sync([&] { ++result; }); });
    }
    EXPECT_TRUE(g.wait(10));
    b->sync([] {});
    EXPECT_EQ(result.load(), 100);
}

TEST(Dispatch, GroupNotifiesOnceEmpty) {
    RunLoop::drain();
    plat::DispatchGroup g;
    std::atomic<int> count{0};
    int seenAtNotify = -1;
    // Keeps the group from becoming empty, so neither notify nor wait can complete before the
    // matching leave, even if all 20 blocks are done by then.
    g.enter();
    for (int i = 0; i < 20; ++i) g.async(DispatchQueue::global(), [&] { sleepMs(1); ++count; });
    g.notify(DispatchQueue::main(), [&] { seenAtNotify = count.load(); });
    EXPECT_FALSE(g.wait(0.05));  // still entered
    g.leave();
    EXPECT_TRUE(g.wait(10));
    // The notification may reach the main queue slightly after wait returns, so its arrival is
    // awaited before draining.
    ASSERT_TRUE(eventually([] { return RunLoop::pending() == 1; }));
    RunLoop::drain();
    EXPECT_EQ(seenAtNotify, 20);
    bool immediate = false;
    // The group is already empty, so the block is queued without waiting for another leave.
    g.notify(DispatchQueue::main(), [&] { immediate = true; });
    RunLoop::drain();
    EXPECT_TRUE(immediate);

    plat::OnceFlag flag;
    std::atomic<int> once{0};
    plat::DispatchGroup g2;
    for (int i = 0; i < 8; ++i) g2.async(DispatchQueue::global(), [&] { plat::once(flag, [&] { ++once; }); });
    g2.wait();
    EXPECT_EQ(once.load(), 1);
}

// ----------------------------------------------------------------------------------------------
// Operations

TEST(OperationQueue, RespectsMaxConcurrency) {
    plat::OperationQueue q("test.ops");
    q.setMaxConcurrentOperationCount(3);
    std::atomic<int> active{0}, maxActive{0}, ran{0}, completions{0};
    for (int i = 0; i < 15; ++i) {
        auto op = std::make_shared<plat::BlockOperation>([&] {
            raise(maxActive, ++active);
            // Keeps each slot occupied long enough for others to overlap; the test expects the
            // maximum to reach exactly 3, not just stay below it.
            sleepMs(5);
            --active;
            ++ran;
        });
        op->setCompletionBlock([&] { ++completions; });
        q.addOperation(op);
    }
    EXPECT_TRUE(q.waitUntilAllOperationsAreFinished(20));
    EXPECT_EQ(ran.load(), 15);
    // Read straight after the wait, so waiting has to cover the completion blocks as well as the
    // operations.
    EXPECT_EQ(completions.load(), 15);
    EXPECT_EQ(maxActive.load(), 3);
    EXPECT_EQ(q.operationCount(), 0u);
}

TEST(OperationQueue, StartsAnOperationOnceItsDependenciesFinished) {
    plat::OperationQueue q1, q2;
    std::mutex m;
    std::vector<std::string> order;
    auto record = [&](std::string s) { std::lock_guard<std::mutex> l(m); order.push_back(s); };
    // The sleep leaves room for b to record first if it were started before a had finished.
    auto a = std::make_shared<plat::BlockOperation>([&] { sleepMs(20); record("a"); });
    auto b = std::make_shared<plat::BlockOperation>([&] { record("b"); });
    auto c = std::make_shared<plat::BlockOperation>([&] { record("c"); });
    b->addDependency(a);
    c->addDependency(b);
    EXPECT_FALSE(b->isReady());
    q2.addOperation(c);
    q2.addOperation(b);  // in another queue than its dependency
    // Suspended before a is added, so a cannot start and both operations in q2 must stay queued
    // through the checks below.
    q1.setSuspended(true);
    q1.addOperation(a);
    sleepMs(20);
    EXPECT_EQ(q2.operationCount(), 2u);
    EXPECT_FALSE(c->isExecuting());
    q1.setSuspended(false);
    EXPECT_TRUE(q2.waitUntilAllOperationsAreFinished(10));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(OperationQueue, CancelledOperationIsStartedAndFinishesAtOnce) {
    plat::OperationQueue q;
    // Holds both operations back until they are cancelled; otherwise op could run its block first.
    q.setSuspended(true);
    std::atomic<bool> ran{false}, completed{false};
    std::vector<std::string> keys;  // observers run on the thread changing state: guard
    std::mutex m;
    auto op = std::make_shared<plat::BlockOperation>([&] { ran = true; });
    op->setCompletionBlock([&] { completed = true; });
    op->addStateObserver([&](plat::Operation&, const std::string& key) {
        std::lock_guard<std::mutex> l(m);
        keys.push_back(key);
    });
    auto blocked = std::make_shared<plat::BlockOperation>([] {});
    blocked->addDependency(std::make_shared<plat::BlockOperation>([] {}));  // never runs
    q.addOperation(op);
    q.addOperation(blocked);
    q.cancelAllOperations();
    q.setSuspended(false);
    EXPECT_TRUE(q.waitUntilAllOperationsAreFinished(10));
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(completed.load());
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(op->valueForKey("isFinished"), plat::Value(true));
    EXPECT_TRUE(blocked->isFinished());  // cancelling ignores unfinished dependencies
    std::lock_guard<std::mutex> l(m);
    // There is no "isExecuting" among the keys: a cancelled operation goes to finished without
    // entering its block.
    EXPECT_EQ(keys, (std::vector<std::string>{"isCancelled", "isReady", "isFinished"}));
}

// An operation that reports its own state, finishing later on another queue.
class AsyncOp : public plat::Operation {
public:
    // Keeps references to the test's counters, which must outlive the operation and its block on
    // the global queue.
    explicit AsyncOp(std::atomic<int>& active, std::atomic<int>& maxActive)
        : active_(active), maxActive_(maxActive) {}
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return executing_.load(); }
    bool isFinished() const override { return finished_.load(); }
    void start() override {
        raise(maxActive_, ++active_);
        executing_ = true;
        didChangeValueForKey("isExecuting");
        // The block holds a shared pointer, so the operation lives until its last report even if
        // the queue lets go of it. This requires the object to be owned by a shared_ptr.
        auto self = std::static_pointer_cast<AsyncOp>(shared_from_this());
        DispatchQueue::global()->async([self] {
            sleepMs(5);
            // Lowered before finishing is reported: that report frees the slot, and the next
            // operation could otherwise raise the count to 2.
            --self->active_;
            self->executing_ = false;
            self->didChangeValueForKey("isExecuting");
            // Stored before the report, so whoever reacts to it and asks isFinished already gets
            // true.
            self->finished_ = true;
            self->didChangeValueForKey("isFinished");
        });
    }

private:
    std::atomic<int>& active_;
    std::atomic<int>& maxActive_;
    std::atomic<bool> executing_{false}, finished_{false};
};

TEST(OperationQueue, AsynchronousOperationHoldsItsSlotUntilItReportsFinished) {
    plat::OperationQueue q;
    q.setMaxConcurrentOperationCount(1);
    std::atomic<int> active{0}, maxActive{0}, completions{0};
    std::vector<std::shared_ptr<AsyncOp>> ops;
    for (int i = 0; i < 4; ++i) {
        auto op = std::make_shared<AsyncOp>(active, maxActive);
        op->setCompletionBlock([&] { ++completions; });
        ops.push_back(op);
        q.addOperation(op);
    }
    EXPECT_TRUE(q.waitUntilAllOperationsAreFinished(10));
    // start returns long before the 5 ms of work end, so a queue that freed the slot on return
    // would let the count go above 1.
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_EQ(completions.load(), 4);
    for (auto& op : ops) EXPECT_TRUE(op->isFinished());
}

}  // namespace

// A block belongs to the session its queuer's block belongs to, whichever session is current when
// it runs, and so does the one a timer of that block queues: an ended session's work is told so
// and counted until it is gone; the next session's work is its own.
TEST(WorkSession, WorkOfAnEndedSessionIsToldAndCountedUntilItIsGone) {
    const std::uint64_t first = plat::startWorkSession();
    auto queue = DispatchQueue::serial("sessionsWorker");
    std::atomic<bool> release{false}, nestedEnded{false}, timedEnded{false}, nestedRan{false}, timedRan{false};
    std::atomic<bool> nextEnded{true};
    // Queued while the first session is current, then held until release, so it is still counted
    // when that session ends.
    queue->async([&] {
        while (!release) sleepMs(1);
        DispatchQueue::global()->async([&] {
            nestedEnded = plat::workEnded();
            nestedRan = true;
        });
        DispatchQueue::global()->after(0.01, [&] {
            timedEnded = plat::workEnded();
            timedRan = true;
        });
    });
    EXPECT_EQ(plat::workOfSession(first), std::vector<std::string>{"\"sessionsWorker\" (1 block)"});
    plat::endWorkSession(first);
    const std::uint64_t second = plat::startWorkSession();
    EXPECT_NE(first, second);
    DispatchQueue::global()->async([&] { nextEnded = plat::workEnded(); });
    // Released only after the second session has started, so the nested block and the timer are
    // queued while another session is current.
    release = true;
    // A timer waiting is no block yet: the one it queues is counted once it fires.
    ASSERT_TRUE(eventually([&] { return nestedRan && timedRan; }));
    // The flags are set inside the blocks, which may not have returned yet, so the count is given
    // time to reach zero.
    EXPECT_TRUE(plat::waitForWorkSession(first, 10).empty()) << ::testing::PrintToString(plat::workOfSession(first));
    EXPECT_TRUE(nestedEnded && timedEnded);
    EXPECT_TRUE(plat::waitForWorkSession(second, 10).empty());
    // Starts out true, so false shows that the block ran and asked.
    EXPECT_FALSE(nextEnded);
    plat::endWorkSession(second);
}
