// The waits a thread makes on work it does not own, each kind as the main thread meets it: outside
// an action it is the fault "main-thread wait"; within one it ends when the action's time runs
// out and is charged to it; a worker waits as long as it takes; a lock queue is a lock, which may
// be taken from anywhere, and a wait inside one of its blocks is the fault.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/Dispatch.h"
#include "dispatch/Waits.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The faults reported while it lives, instead of failing the test.
class Faults {
public:
    Faults() {
        previous_ = plat::setFaultHandler([this](const std::string& kind, const std::string& message) {
            std::lock_guard lock(mutex_);
            seen_.push_back(kind + ": " + message);
        });
    }
    ~Faults() { plat::setFaultHandler(previous_); }
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
    plat::FaultHandler previous_;
};

// The calling thread in an action with so many seconds left, as the action budget opens one.
class InAction {
public:
    explicit InAction(double left) : saved_(plat::threadAction()) { plat::threadAction() = {true, left, false}; }
    ~InAction() { plat::threadAction() = saved_; }
    double left() const { return *plat::threadAction().waitLeft; }

private:
    plat::ThreadAction saved_;
};

// Work another party holds for `seconds` (or until released), and the wait on it.
struct Held {
    std::function<void()> wait;  // the wait under test; may throw WaitDeadlineExceeded
    std::function<void()> release;
};

struct WaitKind {
    const char* name;
    // What the fault names.
    const char* fault;
    std::function<Held()> hold;
};

std::vector<WaitKind> waitKinds(const std::string& folder) {
    return {
        {"a sync onto a busy work queue", "sync onto queue \"busy queue\"",
         [] {
             auto queue = plat::DispatchQueue::serial("busy queue");
             auto go = std::make_shared<std::atomic<bool>>(false);
             auto started = std::make_shared<std::atomic<bool>>(false);
             queue->async([go, started] {
                 *started = true;
                 for (int i = 0; i < 3000 && !*go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
             });
             while (!*started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
             return Held{[queue] { queue->sync([] {}); }, [go] { *go = true; }};
         }},
        {"a dispatch group", "wait for a dispatch group",
         [] {
             auto group = std::make_shared<plat::DispatchGroup>();
             group->enter();
             return Held{[group] { group->wait(); }, [group] { group->leave(); }};
         }},
        {"a work lock another thread holds", "take lock \"held lock\"",
         [] {
             auto lock = std::make_shared<plat::WorkLock>("held lock");
             auto go = std::make_shared<std::atomic<bool>>(false);
             auto taken = std::make_shared<std::atomic<bool>>(false);
             std::thread([lock, go, taken] {
                 std::lock_guard hold(*lock);
                 *taken = true;
                 for (int i = 0; i < 3000 && !*go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
             }).detach();
             while (!*taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
             return Held{[lock] {
                             std::lock_guard hold(*lock);
                         },
                         [go] { *go = true; }};
         }},
        {"a file lock another running copy holds", "lock ",
         [folder] {
             const std::string path = folder + "/held.lock";
             // Another open file description stands for the other copy: flock sets them apart.
             const int other = plat::fs::openLockFile(path);
             EXPECT_TRUE(plat::fs::lockExclusively(other, path, plat::fs::LockWait::none));
             return Held{[path] {
                             const int fd = plat::fs::openLockFile(path);
                             plat::fs::lockExclusively(fd, path);
                             ::close(fd);
                         },
                         [other] { ::close(other); }};
         }},
        {"a process", "wait for process /bin/sleep",
         [] { return Held{[] { plat::runProcess("/bin/sleep", {"1"}); }, [] {}}; }},
    };
}

class MainThreadWait : public ::testing::TestWithParam<std::size_t> {
protected:
    orvtest::TempHome home;
    WaitKind kind() const { return waitKinds(home.path())[GetParam()]; }
};

}  // namespace

// Outside an action the main thread's wait is a fault of the program, named as the wait; it
// then waits as it always did.
TEST_P(MainThreadWait, OutsideAnActionIsTheFault) {
    ASSERT_TRUE(plat::isMainThread());
    const auto kind = this->kind();
    auto held = kind.hold();
    std::thread releaser([release = held.release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release();
    });
    Faults faults;
    // As the application's work runs: a block of the main queue.
    plat::DispatchQueue::main()->async([&] { held.wait(); });
    plat::RunLoop::drain();
    releaser.join();
    const auto seen = faults.seen();
    ASSERT_EQ(seen.size(), 1u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[0].rfind(std::string("main-thread wait: ") + kind.fault, 0), 0u) << seen[0];
    EXPECT_NE(seen[0].find("on the main thread outside an action"), std::string::npos) << seen[0];
}

// Within an action the wait ends once the action's time has run out, and the action is charged
// for it: the holder never lets go here.
TEST_P(MainThreadWait, WithinAnActionEndsWhenItsTimeRunsOut) {
    const auto kind = this->kind();
    auto held = kind.hold();
    Faults faults;
    const auto start = Clock::now();
    double left = 0;
    {
        InAction action(0.3);
        try {
            held.wait();
        } catch (const plat::WaitDeadlineExceeded&) {
        }
        left = action.left();
    }
    const double took = since(start);
    held.release();
    EXPECT_GE(took, 0.29);
    EXPECT_LT(took, 2.0);
    EXPECT_LE(left, 0.0);
    EXPECT_TRUE(faults.seen().empty()) << ::testing::PrintToString(faults.seen());
}

// A worker waits for the holder as long as it takes, and nothing is reported.
TEST_P(MainThreadWait, AWorkerWaitsAsLongAsItTakes) {
    const auto kind = this->kind();
    auto held = kind.hold();
    Faults faults;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        held.wait();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const bool early = done;
    held.release();
    worker.join();
    EXPECT_FALSE(early) << "the worker waited for the holder";
    EXPECT_TRUE(done);
    EXPECT_TRUE(faults.seen().empty()) << ::testing::PrintToString(faults.seen());
}

static std::string waitKindName(const ::testing::TestParamInfo<std::size_t>& info) {
    static const char* names[] = {"SyncOntoAWorkQueue", "DispatchGroup", "WorkLock", "FileLock", "Process"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainThreadWait, ::testing::Range<std::size_t>(0, 5), waitKindName);

// A sync onto a work queue is a wait even when the queue is idle: the check sees the hop itself,
// not the chance that it waited.
TEST(MainThreadWaits, ASyncOntoAnIdleWorkQueueIsAWaitAndOntoALockQueueIsNone) {
    auto work = plat::DispatchQueue::serial("idle work queue");
    auto lock = plat::DispatchQueue::serial("a lock queue", plat::QueueUse::lock);
    Faults faults;
    // As the application's work runs: a block of the main queue.
    plat::DispatchQueue::main()->async([&] {
        lock->sync([] {});
        EXPECT_TRUE(faults.seen().empty());
        work->sync([] {});
    });
    plat::RunLoop::drain();
    ASSERT_EQ(faults.seen().size(), 1u);
    EXPECT_EQ(faults.seen()[0],
              "main-thread wait: sync onto queue \"idle work queue\" on the main thread outside an action");
}

// A block of a lock queue waits on nothing: whoever takes that lock, the main thread too, would
// wait behind it.
TEST(MainThreadWaits, AWaitInsideALockQueuesBlockIsTheFaultOnAnyThread) {
    auto lock = plat::DispatchQueue::serial("state lock", plat::QueueUse::lock);
    auto work = plat::DispatchQueue::serial("other work");
    Faults faults;
    std::thread([&] { lock->sync([&] { work->sync([] {}); }); }).join();
    ASSERT_EQ(faults.seen().size(), 1u);
    EXPECT_EQ(faults.seen()[0], "main-thread wait: sync onto queue \"other work\" inside a block of lock queue "
                                "\"state lock\", which the main thread may wait for");
}

// A caller whose wait ended is passed over: the queue goes on with what comes after it, in order.
TEST(MainThreadWaits, AQueuePassesOverASyncCallerThatGaveUp) {
    auto queue = plat::DispatchQueue::serial("passes over");
    std::atomic<bool> go{false};
    std::vector<int> ran;
    std::mutex mutex;
    queue->async([&] {
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    {
        InAction action(0.1);
        EXPECT_THROW(queue->sync([&] {
            std::lock_guard lock(mutex);
            ran.push_back(1);
        }),
                     plat::WaitDeadlineExceeded);
    }
    queue->async([&] {
        std::lock_guard lock(mutex);
        ran.push_back(2);
    });
    go = true;
    std::thread([&] { queue->sync([] {}); }).join();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, std::vector<int>{2});
}
