/*
 * Exercises Promise and when() by driving the main queue by hand: a test builds a promise,
 * attaches callbacks, settles it, and then drains plat::RunLoop so that the queued update runs and
 * the callbacks fire. Promises on instantQueue() settle inside the call and need no drain. Where
 * another thread takes part, settle() keeps draining until the outcome arrives. The last test
 * races two real threads over thousands of promises and counts what ran for each. Callbacks
 * capture test locals by reference, so a test has to let them run before those locals go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dispatch/Dispatch.h"
#include "utilities/Promise.h"
#include "utilities/When.h"

using namespace mirelo;

namespace {

// Tests tell failures apart by the code alone, so each failure in a test gets its own number:
// error(3) carries code 3 and the text "failure 3".
plat::Error error(std::int64_t code) { return plat::Error{"test", code, "failure " + std::to_string(code), {}}; }

// The main queue is shared by the whole process. Draining it on both sides of a test keeps a
// leftover block from running in the next one, where the locals it captured by reference are gone.
class PromiseTest : public ::testing::Test {
protected:
    void SetUp() override { plat::RunLoop::drain(); }
    void TearDown() override { plat::RunLoop::drain(); }
};

// Drains the main queue until the promise has settled; other threads may be involved.
template <class T>
bool settle(const PromisePtr<T>& promise) {
    // Sleeps only when a drain returned 0, so queued work is run without delay. The 2000 passes
    // are a bound: a promise that never settles ends as a failed assertion after a few seconds
    // instead of a hang.
    for (int i = 0; i < 2000 && promise->state().isPending(); ++i) {
        if (plat::RunLoop::drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // False means the wait gave up. Callers wrap this in ASSERT_TRUE because they go on to
    // dereference valuePointer() or errorPointer(), which needs a settled state.
    return !promise->state().isPending();
}

}  // namespace

TEST_F(PromiseTest, CallbacksRunOnceInOrderAfterADrain) {
    struct Case {
        bool succeed;
        std::vector<std::string> expected;
    };
    // The promise's own callbacks come first and the chained step last. On success the then body
    // logs 7 + 1 as "observer 8"; on failure that body is skipped and the error reaches the fail
    // on the chained promise, which logs plain "observer".
    for (const auto& c : {Case{true, {"done 7", "always", "observer 8"}}, Case{false, {"fail 3", "always", "observer"}}}) {
        std::vector<std::string> calls;
        auto promise = Promise<int>::pending();
        promise->done([&](const int& v) { calls.push_back("done " + std::to_string(v)); })
            ->fail([&](const plat::Error& e) { calls.push_back("fail " + std::to_string(e.code)); })
            ->always([&](const Result<int>&) { calls.push_back("always"); });
        // The chained step uses the instant queue so that it finishes within the same drain as the
        // promise it hangs on.
        auto next = promise->then(instantQueue(), [&](const int& v) {
            calls.push_back("observer " + std::to_string(v + 1));
            return v + 1;
        });
        next->fail([&](const plat::Error&) { calls.push_back("observer"); });
        c.succeed ? promise->resolve(7) : promise->reject(error(3));
        // Made while the first settling is still queued. It must change nothing: the success case
        // still reports 7, not 9, and the failure case stays rejected.
        promise->resolve(9);
        EXPECT_TRUE(calls.empty()) << "nothing runs inside the settling call";
        // Settling only queues the update, so the state too is still pending until the drain.
        EXPECT_TRUE(promise->state().isPending());
        plat::RunLoop::drain();
        EXPECT_EQ(calls, c.expected);
        // All four slots are emptied after firing, which lets go of whatever the callbacks
        // captured and rules out a second run.
        EXPECT_FALSE(promise->doneHandler() || promise->failureHandler() || promise->completionHandler() ||
                     promise->observer());
        EXPECT_EQ(promise->state().isResolved(), c.succeed);
        EXPECT_EQ(promise->key().size(), 36u);
    }
}

TEST_F(PromiseTest, InstantQueueSettlesInsideTheCall) {
    int done = 0;
    auto promise = Promise<int>::pending(instantQueue());
    promise->done([&](const int& v) { done = v; });
    promise->resolve(4);
    EXPECT_EQ(done, 4);
    EXPECT_TRUE(promise->state().isResolved());
    // An empty main queue shows that the instant queue did the work itself and posted nothing for
    // later.
    EXPECT_EQ(plat::RunLoop::pending(), 0u);
}

TEST_F(PromiseTest, FirstSettlingCallWins) {
    auto promise = Promise<int>::pending();
    int done = 0;
    std::vector<std::int64_t> failures;
    promise->done([&](const int&) { done++; })->fail([&](const plat::Error& e) { failures.push_back(e.code); });
    // All three calls come before the drain, so the winner is decided by the order of the calls
    // and not by which update happens to run last.
    promise->reject(error(1));
    promise->resolve(2);
    promise->reject(error(3));
    plat::RunLoop::drain();
    EXPECT_TRUE(promise->state().isRejected());
    EXPECT_EQ(promise->state().errorPointer()->code, 1);
    EXPECT_EQ(done, 0);
    // One entry, code 1: the later rejection with code 3 neither replaces the error nor fires the
    // callback again.
    EXPECT_EQ(failures, std::vector<std::int64_t>{1});
}

TEST_F(PromiseTest, SecondCallbackReplacesTheFirstAndLateOnesWaitForAChain) {
    std::vector<std::string> calls;
    // Starts out resolved, so no settling call will ever trigger the callbacks; what triggers them
    // here is the then further down.
    auto promise = Promise<std::string>::create(plat::DispatchQueue::main(), State<std::string>::Resolved("x"));
    promise->done([&](const std::string&) { calls.push_back("first"); });
    // There is one slot for each kind of callback, so this overwrites "first", which must never be
    // heard from.
    promise->done([&](const std::string& v) { calls.push_back("second " + v); });
    plat::RunLoop::drain();
    EXPECT_TRUE(calls.empty()) << "a promise made settled fires only when chained";

    // Chaining makes the settled promise fire: the stored done runs with "x", and the body passes
    // on the length, 1.
    auto next = promise->then(plat::DispatchQueue::main(), [](const std::string& v) { return v.size(); });
    ASSERT_TRUE(settle(next));
    EXPECT_EQ(calls, std::vector<std::string>{"second x"});
    EXPECT_EQ(*next->state().valuePointer(), 1u);

    // A second then takes the observer: the first chain's promise never settles.
    auto source = Promise<int>::pending();
    auto abandoned = source->then(instantQueue(), [](const int& v) { return v; });
    // Takes over the single observer slot of source, so only this chain hears about 21 and yields
    // 42.
    auto kept = source->then(instantQueue(), [](const int& v) { return v * 2; });
    source->resolve(21);
    plat::RunLoop::drain();
    EXPECT_TRUE(abandoned->state().isPending());
    EXPECT_EQ(*kept->state().valuePointer(), 42);
}

TEST_F(PromiseTest, ThenCarriesValuesErrorsAndInnerPromises) {
    // A plat::Exception thrown in a then body becomes the rejection of the chained promise, with
    // the error it carried intact.
    auto thrown = Promise<int>::create(plat::DispatchQueue::main(), [] { return 1; })
                      ->then(instantQueue(), [](const int&) -> int { throw plat::Exception(error(5)); });
    ASSERT_TRUE(settle(thrown));
    EXPECT_EQ(thrown->state().errorPointer()->code, 5);

    // Here the first body throws. The then body after it is passed over, and error 6 travels down
    // the chain unchanged.
    auto failedBody = Promise<int>::create(plat::DispatchQueue::main(), []() -> int { throw plat::Exception(error(6)); });
    auto passed = failedBody->then(instantQueue(), [](const int& v) { return v; });
    ASSERT_TRUE(settle(passed));
    EXPECT_EQ(passed->state().errorPointer()->code, 6);

    auto inner = Promise<std::string>::pending();
    // The body returns a promise rather than a value, so the chained promise is a
    // Promise<std::string> that takes its outcome from inner.
    auto outer = Promise<int>::create(plat::DispatchQueue::main(), [] { return 3; })
                     ->then(plat::DispatchQueue::main(), [inner](const int&) { return inner; });
    plat::RunLoop::drain();
    // The body has run by now, but outer has to wait for inner; finishing the body alone does not
    // settle it.
    EXPECT_TRUE(outer->state().isPending());
    inner->reject(error(8));
    ASSERT_TRUE(settle(outer));
    EXPECT_EQ(outer->state().errorPointer()->code, 8);

    // Starts as true so that a false afterwards proves the body ran, and ran off the main thread.
    // It is atomic because another thread writes it.
    std::atomic<bool> onMain{true};
    auto background = Promise<int>::create(plat::DispatchQueue::main(), [] { return 20; })->thenInBackground([&](const int& v) {
        onMain = plat::isMainThread();
        return v + 1;
    });
    // A single drain would not do here, since the body runs on another thread at its own pace.
    ASSERT_TRUE(settle(background));
    EXPECT_FALSE(onMain);
    EXPECT_EQ(*background->state().valuePointer(), 21);

    auto voided = Promise<int>::create(plat::DispatchQueue::main(), [] { return 1; })->toVoid();
    ASSERT_TRUE(settle(voided));
    EXPECT_TRUE(voided->state().isResolved());
}

TEST_F(PromiseTest, WhenKeepsThePartsOrder) {
    std::vector<PromisePtr<int>> parts{Promise<int>::pending(), Promise<int>::pending(), Promise<int>::pending()};
    auto all = when(parts);
    std::vector<std::vector<int>> results;
    all->done([&](const std::vector<int>& values) { results.push_back(values); });
    // The parts settle in the order 2, 0, 1 with values 3, 1, 2, yet the result must read 1, 2, 3:
    // each value goes to the place of its part, not to the place of its arrival.
    for (int index : {2, 0, 1}) {
        parts[std::size_t(index)]->resolve(index + 1);
        // Draining in every round makes each part's update take effect before the next part
        // settles.
        plat::RunLoop::drain();
    }
    // A single entry in the outer list also shows that the combined promise fired once, and not
    // after each part.
    EXPECT_EQ(results, (std::vector<std::vector<int>>{{1, 2, 3}}));

    // With no parts there is nothing to wait for, so the combined promise succeeds with an empty
    // list.
    auto none = when(std::vector<PromisePtr<int>>{});
    bool fired = false;
    none->done([&](const std::vector<int>& values) { fired = values.empty(); });
    // Even then done does not run inside the attaching call; it takes one pass of the main queue.
    EXPECT_FALSE(fired);
    plat::RunLoop::drainOnce();
    EXPECT_TRUE(fired);
}

TEST_F(PromiseTest, CallbacksAttachedAfterTheUpdateRunOnItsQueue) {
    auto settled = Promise<int>::pending();
    settled->resolve(5);
    // Lets the update take effect while no callback is attached. Unlike a promise created in a
    // settled state, this one needs no then to make late callbacks fire.
    plat::RunLoop::drain();
    std::vector<std::string> calls;
    settled->done([&](const int& v) { calls.push_back("done " + std::to_string(v)); })
        ->fail([&](const plat::Error&) { calls.push_back("fail"); })
        ->always([&](const Result<int>&) { calls.push_back("always"); });
    EXPECT_TRUE(calls.empty()) << "on the promise's queue, later";
    plat::RunLoop::drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"done 5", "always"}));
    // A further drain must find nothing left to run: the late callbacks have been used up.
    plat::RunLoop::drain();
    EXPECT_EQ(calls.size(), 2u);

    // So the array form of when counts a part that settled before the call.
    auto pending = Promise<int>::pending();
    auto all = when(std::vector<PromisePtr<int>>{settled, pending});
    pending->resolve(6);
    ASSERT_TRUE(settle(all));
    EXPECT_EQ(*all->state().valuePointer(), (std::vector<int>{5, 6}));
}

TEST_F(PromiseTest, WhenFailsOnceWithTheFirstFailure) {
    std::vector<PromisePtr<int>> parts{Promise<int>::pending(), Promise<int>::pending(), Promise<int>::pending()};
    auto all = when(parts);
    std::vector<std::int64_t> failures;
    int done = 0;
    all->done([&](const std::vector<int>&) { done++; })->fail([&](const plat::Error& e) { failures.push_back(e.code); });
    // First in time, though second in position, so its code 2 becomes the combined failure. The
    // success of part 0 and the later code 3 must not add anything.
    parts[1]->reject(error(2));
    parts[0]->resolve(1);
    parts[2]->reject(error(3));
    plat::RunLoop::drain();
    EXPECT_EQ(failures, std::vector<std::int64_t>{2});
    EXPECT_EQ(done, 0);
}

TEST_F(PromiseTest, WhenOverTwoAndThreeTakesSettledParts) {
    auto number = Promise<int>::create(plat::DispatchQueue::main(), [] { return 1; });
    plat::RunLoop::drain();  // settled before the call
    auto text = Promise<std::string>::pending();
    auto pair = when(number, text);
    text->resolve("b");
    ASSERT_TRUE(settle(pair));
    EXPECT_EQ(*pair->state().valuePointer(), std::make_tuple(1, std::string("b")));

    auto flag = Promise<bool>::pending();
    // The double part never settles. One rejection is enough to fail the whole, without waiting
    // for the rest.
    auto triple = when(Promise<int>::create(plat::DispatchQueue::main(), [] { return 1; }), Promise<double>::pending(), flag);
    flag->reject(error(9));
    ASSERT_TRUE(settle(triple));
    EXPECT_EQ(triple->state().errorPointer()->code, 9);
}

// A part that never settles, once nobody else holds it, is freed together with the callbacks when()
// stored on it, the other parts and the combined promise.
TEST_F(PromiseTest, WhenFreesPartsThatNeverSettleOnceTheyAreLetGo) {
    // Weak pointers watch the promises without keeping them alive, so expired() tells whether a
    // reference cycle was left behind.
    std::weak_ptr<Promise<int>> never, resolved;
    std::weak_ptr<Promise<std::vector<int>>> all;
    {
        auto pending = Promise<int>::pending();
        auto settled = Promise<int>::pending();
        auto combined = when(std::vector<PromisePtr<int>>{settled, pending});
        // With one part settled and one not, the combined promise is halfway, holding a collected
        // value while still waiting.
        settled->resolve(1);
        plat::RunLoop::drain();
        // The tuple of shared pointers is a temporary that dies with this statement, leaving the
        // block's locals as the test's only owners.
        std::tie(never, resolved, all) = std::make_tuple(pending, settled, combined);
    }
    // Runs whatever is still queued, since a queued block may hold the last reference to a
    // promise.
    plat::RunLoop::drain();
    EXPECT_TRUE(never.expired());
    EXPECT_TRUE(resolved.expired());
    EXPECT_TRUE(all.expired());

    std::weak_ptr<Promise<std::string>> neverText;
    std::weak_ptr<Promise<std::tuple<int, std::string>>> pair;
    std::weak_ptr<Promise<std::tuple<int, std::string, bool>>> triple;
    {
        auto number = Promise<int>::pending();
        auto text = Promise<std::string>::pending();
        auto combinedPair = when(number, text);
        // The bool part is a temporary, so from here on the test itself holds no reference to it.
        auto combinedTriple = when(number, text, Promise<bool>::pending());
        number->resolve(2);
        plat::RunLoop::drain();
        std::tie(neverText, pair, triple) = std::make_tuple(text, combinedPair, combinedTriple);
    }
    plat::RunLoop::drain();
    EXPECT_TRUE(neverText.expired());
    EXPECT_TRUE(pair.expired());
    EXPECT_TRUE(triple.expired());
}

TEST_F(PromiseTest, KeysAreVersion4UUIDsInUpperCase) {
    auto first = Promise<int>::pending();
    auto second = Promise<int>::pending();
    const std::string key = first->key();
    ASSERT_EQ(key.size(), 36u);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // The hyphens that split the 36 characters into groups of 8, 4, 4, 4 and 12.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(key[i], '-') << key;
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(key[i])) || (key[i] >= 'A' && key[i] <= 'F')) << key;
    }
    // Character 14 opens the third group and gives the UUID version.
    EXPECT_EQ(key[14], '4') << key;
    // Character 19 opens the fourth group. Its top two bits are fixed as binary 10, which leaves
    // only 8, 9, A and B.
    EXPECT_NE(std::string("89AB").find(key[19]), std::string::npos) << key;
    EXPECT_EQ(first->key(), key) << "one key for the promise's life";
    EXPECT_NE(second->key(), key);
}

namespace {

// Two threads that meet at the start of every round, spinning, so that what each does next
// really happens at the same time.
class Rendezvous {
public:
    // The count is never reset: round 0 waits for 2 arrivals, round 1 for 4. It relies on exactly
    // two threads, each calling once per round with rounds counted up from 0. A thread that runs
    // ahead only raises the count, so it cannot hold back the other one.
    void meet(int round) {
        arrived_.fetch_add(1);
        for (long spins = 0; arrived_.load() < 2 * (round + 1); ++spins)
            if (spins > 1000) std::this_thread::yield();
    }

private:
    std::atomic<int> arrived_{0};
};

// Atomic because the callbacks may run on the settling thread, the attaching thread or the serial
// queue's thread.
struct RaceCounts {
    std::atomic<int> done{0}, fail{0}, always{0}, then{0};
};

}  // namespace

// One thread settles each promise while another attaches done, fail, always and a then to it: every
// continuation that can run does, exactly once, whichever side gets there first.
TEST_F(PromiseTest, CallbacksAttachedWhileAnotherThreadSettlesRunOnce) {
    // Every round is a meeting of the two threads, which on a loaded machine of two processors may
    // cost a time slice each: the rounds come in short attempts, bounded in number and in time,
    // so that the test ends well inside its time-out however busy the machine is.
    constexpr int kRounds = 2000;
    // Both limits are checked only between attempts, so an attempt that has begun runs to its end.
    constexpr int kMaxAttempts = 10;
    constexpr auto kAttemptBudget = std::chrono::seconds(30);
    const auto serial = plat::DispatchQueue::serial("promise-race");
    for (const auto& queue : {instantQueue(), serial}) {
        SCOPED_TRACE(queue == serial ? "serial queue" : "instant queue");
        // On a loaded machine the serial queue's thread can lag behind every round of one attempt,
        // so that no settling is seen before the attaching: the rounds run again until they have
        // interleaved both ways.
        bool interleaved = false;
        const auto start = std::chrono::steady_clock::now();
        for (int attempt = 0;
             attempt < kMaxAttempts && !interleaved && std::chrono::steady_clock::now() - start < kAttemptBudget;
             ++attempt) {
            std::vector<PromisePtr<int>> promises;
            promises.reserve(kRounds);
            // All promises are made before the threads start, so the threads only read the vector
            // and need no lock around it.
            for (int i = 0; i < kRounds; ++i) promises.push_back(Promise<int>::pending(queue));
            // Sized at once and never grown: atomics cannot be moved, and the callbacks keep
            // references to the elements.
            std::vector<RaceCounts> counts(kRounds);
            // Rounds in which the settling took effect before, during or after the attaching.
            std::atomic<int> settledBefore{0}, settledDuring{0}, settledAfter{0};
            // New for every attempt, because its count has to start from zero along with the
            // rounds.
            Rendezvous rendezvous;

            std::thread settler([&] {
                for (int i = 0; i < kRounds; ++i) {
                    rendezvous.meet(i);
                    // Even rounds resolve and odd ones reject, which lets the check below work out
                    // the expected outcome from the index.
                    i % 2 ? promises[i]->reject(error(i)) : promises[i]->resolve(i);
                }
            });
            std::thread attacher([&] {
                for (int i = 0; i < kRounds; ++i) {
                    rendezvous.meet(i);
                    auto& c = counts[i];
                    // The state is read on both sides of the attaching. Already settled here
                    // counts as before, still pending at the second read as after, and a change
                    // between the two as during.
                    bool pendingBefore = promises[i]->state().isPending();
                    promises[i]
                        ->done([&c](const int&) { ++c.done; })
                        ->fail([&c](const plat::Error&) { ++c.fail; })
                        ->always([&c](const Result<int>&) { ++c.always; });
                    promises[i]->then(queue, [&c](const int&) { ++c.then; });
                    bool pendingAfter = promises[i]->state().isPending();
                    (!pendingBefore ? settledBefore : pendingAfter ? settledAfter : settledDuring)++;
                }
            });
            settler.join();
            attacher.join();

            // Waits on always because it runs for either outcome, so a round without it is
            // unfinished.
            auto complete = [&] {
                for (int i = 0; i < kRounds; ++i)
                    if (counts[i].always.load() == 0) return false;
                return true;
            };
            // Bounded to 10000 short sleeps: a lost callback shows up in the counts below instead
            // of hanging the test.
            for (int i = 0; i < 10000 && !complete(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // What the callbacks queued on the serial queue has run once two barriers have passed.
            for (int pass = 0; pass < 2; ++pass) serial->sync([] {});

            int wrong = 0;
            // Stops after five bad rounds so that a systematic fault does not flood the log with
            // thousands of failures.
            for (int i = 0; i < kRounds && wrong < 5; ++i) {
                const auto& c = counts[i];
                bool resolved = i % 2 == 0;
                // Round 4 resolves and must show done 1, fail 0, always 1, then 1; round 5 rejects
                // and must show 0, 1, 1, 0. A 2 anywhere means a callback ran twice.
                bool right = c.done == int(resolved) && c.fail == int(!resolved) && c.always == 1 &&
                             c.then == int(resolved);
                if (!right) {
                    ++wrong;
                    ADD_FAILURE() << "round " << i << ": done " << c.done << ", fail " << c.fail << ", always "
                                  << c.always << ", then " << c.then;
                }
            }
            EXPECT_EQ(wrong, 0);
            std::printf("settled before %d, during %d, after the attaching %d\n", settledBefore.load(),
                        settledDuring.load(), settledAfter.load());
            // Both orders must have been seen at least once. The number settled during the
            // attaching is printed but not required.
            interleaved = settledBefore.load() > 0 && settledAfter.load() > 0;
            promises.clear();
            plat::RunLoop::drain();  // the chained promises' updates
        }
        // The rounds interleaved both ways, and in some the promise settled while callbacks went on.
        EXPECT_TRUE(interleaved);
    }
}
