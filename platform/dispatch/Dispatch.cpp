#include "dispatch/Dispatch.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "dispatch/Waits.h"
#include "dispatch/WorkSession.h"
#include "foundation/Log.h"

namespace plat {

namespace {

// ---------------------------------------------------------------------------------------------
// The calling thread's stack of queues it is running (innermost last).

std::vector<DispatchQueue*>& currentStack() {
    thread_local std::vector<DispatchQueue*> stack;
    return stack;
}

struct CurrentMark {
    explicit CurrentMark(DispatchQueue* q) { currentStack().push_back(q); }
    ~CurrentMark() { currentStack().pop_back(); }
    CurrentMark(const CurrentMark&) = delete;
    CurrentMark& operator=(const CurrentMark&) = delete;
};

// The process's initial thread: the shared library is loaded, and this initialiser runs, there.
const std::thread::id gMainThread = std::this_thread::get_id();

// ---------------------------------------------------------------------------------------------
// The shared worker pool. Starts up to a soft limit of threads at once; past it, a monitor adds a
// thread whenever queued jobs made no progress for a while (workers blocked in sync or waits), up
// to a hard limit. Never destroyed: detached workers may outlive static destruction.

class WorkerPool {
public:
    static WorkerPool& shared() {
        static WorkerPool* pool = new WorkerPool;
        return *pool;
    }

    // True once no job is queued or running; waits at most `seconds` of real time for that.
    bool waitUntilIdle(double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return idleCv_.wait_for(lock, std::chrono::duration<double>(seconds),
                                [this] { return jobs_.empty() && running_ == 0; });
    }

    void submit(Block job) {
        std::unique_lock<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_ < softLimit_) spawnLocked();
        if (!monitorStarted_) {
            monitorStarted_ = true;
            std::thread([this] { monitor(); }).detach();
        }
        lock.unlock();
        cv_.notify_one();
        monitorCv_.notify_one();
    }

private:
    WorkerPool() {
        unsigned n = std::thread::hardware_concurrency();
        softLimit_ = std::max<std::size_t>(8, 2 * static_cast<std::size_t>(n));
        // A process made by fork has only the thread that forked: there the pool starts again
        // without workers (and without the parent's queued jobs), so that work it queues gets
        // threads of its own rather than waiting on workers that are not there.
        ::pthread_atfork([] { shared().mutex_.lock(); }, [] { shared().mutex_.unlock(); },
                         [] { shared().startAgainAfterFork(); });
    }

    void startAgainAfterFork() {
        jobs_.clear();
        running_ = threads_ = idle_ = 0;
        monitorStarted_ = false;
        new (&cv_) std::condition_variable();
        new (&monitorCv_) std::condition_variable();
        new (&idleCv_) std::condition_variable();
        mutex_.unlock();
    }

    void spawnLocked() {
        ++threads_;
        std::thread([this] { work(); }).detach();
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                ++idle_;
                bool woke = cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !jobs_.empty(); });
                --idle_;
                if (!woke && threads_ > softLimit_) {
                    --threads_;
                    return;
                }
                continue;
            }
            Block job = std::move(jobs_.front());
            jobs_.pop_front();
            ++taken_;
            ++running_;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            if (--running_ == 0 && jobs_.empty()) idleCv_.notify_all();
        }
    }

    void monitor() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            monitorCv_.wait(lock, [this] { return !jobs_.empty(); });
            std::uint64_t before = taken_;
            monitorCv_.wait_for(lock, std::chrono::milliseconds(5));
            if (!jobs_.empty() && taken_ == before && idle_ == 0 && threads_ < hardLimit_) {
                spawnLocked();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable monitorCv_;
    std::condition_variable idleCv_;
    std::deque<Block> jobs_;
    std::size_t running_ = 0;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::uint64_t taken_ = 0;
    std::size_t softLimit_ = 8;
    std::size_t hardLimit_ = 512;
    bool monitorStarted_ = false;
};

// A caller of sync waiting for its turn. A caller whose wait is bounded withdraws when its time
// runs out: the queue then passes over it.
struct SyncWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    enum class State { waiting, granted, withdrawn } state = State::waiting;

    // Hands the caller its turn; false when it has withdrawn (the turn goes on to the next item).
    bool grant() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (state == State::withdrawn) return false;
            state = State::granted;
        }
        cv.notify_all();
        return true;
    }
    // True once granted; false when `bound` (seconds of real time) ran out first.
    bool wait(std::optional<double> bound) {
        std::unique_lock<std::mutex> lock(mutex);
        auto granted = [this] { return state == State::granted; };
        if (!bound) {
            cv.wait(lock, granted);
            return true;
        }
        if (cv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, *bound)), granted)) return true;
        state = State::withdrawn;
        return false;
    }
};

struct Item {
    Block block;
    bool barrier = false;
    std::shared_ptr<SyncWaiter> waiter;  // set for sync: the caller runs the block itself
};

// ---------------------------------------------------------------------------------------------
// Serial queues: one owner at a time (a drain job on the pool, or a sync caller); FIFO.

class SerialQueue final : public DispatchQueue {
public:
    SerialQueue(std::string label, QueueUse use) : DispatchQueue(std::move(label), Kind::Serial, use) {}

protected:
    void enqueue(Block block, bool) override {
        std::unique_lock<std::mutex> lock(mutex_);
        items_.push_back(Item{std::move(block), false, nullptr});
        if (!busy_) {
            busy_ = true;
            lock.unlock();
            scheduleDrain();
        }
    }

    bool runSync(const Block& block, bool, std::optional<double> bound) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!busy_ && items_.empty()) {
            busy_ = true;
        } else {
            auto waiter = std::make_shared<SyncWaiter>();
            items_.push_back(Item{nullptr, false, waiter});
            lock.unlock();
            // Ownership is handed to us by the drain job, which passes over us once we withdraw.
            if (!waiter->wait(bound)) return false;
            lock.lock();
        }
        lock.unlock();
        struct Release {
            SerialQueue* q;
            ~Release() { q->release(); }
        } release{this};
        CurrentMark mark(this);
        block();
        return true;
    }

private:
    void scheduleDrain() {
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        WorkerPool::shared().submit([self] { self->drain(); });
    }

    // Called by the owner when done: hands the queue on, or marks it idle.
    void release() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.empty()) {
            busy_ = false;
            return;
        }
        lock.unlock();
        scheduleDrain();
    }

    void drain() {
        for (int ran = 0;; ++ran) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (items_.empty()) {
                busy_ = false;
                return;
            }
            if (ran == 64) {  // let other work on the pool through
                lock.unlock();
                scheduleDrain();
                return;
            }
            Item item = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            if (item.waiter) {
                if (item.waiter->grant()) return;  // the sync caller owns the queue now
                continue;                          // it gave up waiting
            }
            {
                CurrentMark mark(this);
                item.block();
            }
            item.block = nullptr;
        }
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    bool busy_ = false;
};

// ---------------------------------------------------------------------------------------------
// Concurrent queues: blocks start in FIFO order and run side by side; a barrier waits for every
// earlier block, then runs alone. Global queues ignore barriers, as the platform's do.

class ConcurrentQueue final : public DispatchQueue {
public:
    ConcurrentQueue(std::string label, bool honourBarriers, QueueUse use = QueueUse::work)
        : DispatchQueue(std::move(label), Kind::Concurrent, use), honourBarriers_(honourBarriers) {}

protected:
    void enqueue(Block block, bool barrier) override {
        std::vector<Item> start;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(Item{std::move(block), barrier && honourBarriers_, nullptr});
            pumpLocked(start);
        }
        launch(start);
    }

    bool runSync(const Block& block, bool barrier, std::optional<double> bound) override {
        barrier = barrier && honourBarriers_;
        std::unique_lock<std::mutex> lock(mutex_);
        bool free = items_.empty() && !barrierRunning_ && (!barrier || running_ == 0);
        if (free) {
            if (barrier) barrierRunning_ = true;
            else ++running_;
            lock.unlock();
        } else {
            auto waiter = std::make_shared<SyncWaiter>();
            items_.push_back(Item{nullptr, barrier, waiter});
            std::vector<Item> start;
            pumpLocked(start);
            lock.unlock();
            launch(start);
            // Counted as running when granted; a waiter that withdrew is passed over.
            if (!waiter->wait(bound)) return false;
        }
        struct Done {
            ConcurrentQueue* q;
            bool barrier;
            ~Done() { q->finished(barrier); }
        } done{this, barrier};
        CurrentMark mark(this);
        block();
        return true;
    }

private:
    // Moves the items that may start now into `start`, counting them as running.
    void pumpLocked(std::vector<Item>& start) {
        while (!items_.empty() && !barrierRunning_) {
            Item& front = items_.front();
            if (front.barrier) {
                if (running_ != 0) break;
                barrierRunning_ = true;
            } else {
                ++running_;
            }
            start.push_back(std::move(front));
            items_.pop_front();
        }
    }

    void launch(std::vector<Item>& start) {
        if (start.empty()) return;
        auto self = std::static_pointer_cast<ConcurrentQueue>(shared_from_this());
        for (Item& item : start) {
            if (item.waiter) {
                // A caller that gave up waiting frees the place it was counted in.
                if (!item.waiter->grant()) finished(item.barrier);
                continue;
            }
            bool barrier = item.barrier;
            WorkerPool::shared().submit([self, barrier, block = std::move(item.block)]() mutable {
                {
                    CurrentMark mark(self.get());
                    block();
                }
                block = nullptr;
                self->finished(barrier);
            });
        }
    }

    void finished(bool barrier) {
        std::vector<Item> start;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (barrier) barrierRunning_ = false;
            else --running_;
            pumpLocked(start);
        }
        launch(start);
    }

    const bool honourBarriers_;
    std::mutex mutex_;
    std::deque<Item> items_;
    std::size_t running_ = 0;
    bool barrierRunning_ = false;
};

// ---------------------------------------------------------------------------------------------
// The main queue and its run loop.

std::mutex& mainBlockHooksMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<MainBlockHook>& mainBlockHooks() {
    static auto* hooks = new std::vector<MainBlockHook>;
    return *hooks;
}

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("com.apple.main-thread", Kind::Main) {}

    static MainQueue& instance() { return static_cast<MainQueue&>(*holder()); }
    static std::shared_ptr<DispatchQueue>& holder() {
        static auto* q = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
        return *q;
    }

    // Runs one block with the main queue marked current, the program's hooked state set aside.
    void runBlock(Block& block) {
        turns.fetch_add(1, std::memory_order_relaxed);
        std::vector<std::function<void()>> restore;
        {
            std::lock_guard<std::mutex> lock(mainBlockHooksMutex());
            for (const auto& hook : mainBlockHooks()) restore.push_back(hook());
        }
        struct Restore {
            std::vector<std::function<void()>>& restore;
            ~Restore() {
                for (auto it = restore.rbegin(); it != restore.rend(); ++it)
                    if (*it) (*it)();
            }
        } restoring{restore};
        CurrentMark mark(this);
        block();
    }

    std::atomic<std::uint64_t> turns{0};

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Block> blocks;
    std::vector<bool> stopFlags;  // one per nested run, innermost last

protected:
    void enqueue(Block block, bool) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            blocks.push_back(std::move(block));
        }
        cv.notify_all();
    }

    bool runSync(const Block& block, bool, std::optional<double>) override {
        if (isMainThread()) {
            runBlockConst(block);
            return true;
        }
        struct State {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
            std::exception_ptr error;
        };
        auto state = std::make_shared<State>();
        enqueue(
            [state, &block] {
                try {
                    block();
                } catch (...) {
                    state->error = std::current_exception();
                }
                {
                    std::lock_guard<std::mutex> lock(state->mutex);
                    state->done = true;
                }
                state->cv.notify_all();
            },
            false);
        std::unique_lock<std::mutex> lock(state->mutex);
        state->cv.wait(lock, [&] { return state->done; });
        if (state->error) std::rethrow_exception(state->error);
        return true;
    }

private:
    void runBlockConst(const Block& block) {
        CurrentMark mark(this);
        block();
    }
};

// ---------------------------------------------------------------------------------------------
// Work sessions: each block queued off the main queue counts against its session until it has run
// (or was dropped unrun), by its queue's label.

struct WorkSessions {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t current = 1;
    std::vector<std::uint64_t> ended;
    std::map<std::uint64_t, std::map<std::string, long>> live;

    static WorkSessions& shared() {
        static auto* sessions = new WorkSessions;
        return *sessions;
    }
    bool endedLocked(std::uint64_t session) const {
        return std::find(ended.begin(), ended.end(), session) != ended.end();
    }
};

// The session of the block the calling thread runs; 0 outside one.
thread_local std::uint64_t tCurrentWork = 0;

struct WorkMark {
    explicit WorkMark(std::uint64_t session) : previous(tCurrentWork) { tCurrentWork = session; }
    ~WorkMark() { tCurrentWork = previous; }
    WorkMark(const WorkMark&) = delete;
    WorkMark& operator=(const WorkMark&) = delete;
    std::uint64_t previous;
};

std::uint64_t callersWorkSession() {
    if (tCurrentWork) return tCurrentWork;
    auto& sessions = WorkSessions::shared();
    std::lock_guard<std::mutex> lock(sessions.mutex);
    return sessions.current;
}

// Counts one block of a session on a queue for as long as it lives.
struct WorkTicket {
    WorkTicket(std::uint64_t s, std::string l) : session(s), label(std::move(l)) {
        auto& sessions = WorkSessions::shared();
        std::lock_guard<std::mutex> lock(sessions.mutex);
        ++sessions.live[session][label];
    }
    ~WorkTicket() {
        auto& sessions = WorkSessions::shared();
        {
            std::lock_guard<std::mutex> lock(sessions.mutex);
            auto& labels = sessions.live[session];
            if (--labels[label] <= 0) labels.erase(label);
            if (labels.empty()) sessions.live.erase(session);
        }
        sessions.changed.notify_all();
    }
    WorkTicket(const WorkTicket&) = delete;
    WorkTicket& operator=(const WorkTicket&) = delete;
    std::uint64_t session;
    std::string label;
};

// The block as its session's: counted while it waits and runs, run under its session's mark.
Block sessionsBlock(Block block, const std::string& label) {
    auto ticket = std::make_shared<WorkTicket>(callersWorkSession(), label);
    return [ticket, block = std::move(block)] {
        WorkMark mark(ticket->session);
        block();
    };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DispatchQueue

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, QueueUse use) {
    return std::make_shared<SerialQueue>(std::move(label), use);
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label, QueueUse use) {
    return std::make_shared<ConcurrentQueue>(std::move(label), true, use);
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() { return MainQueue::holder(); }

std::shared_ptr<DispatchQueue> DispatchQueue::global(QoS qos) {
    static auto* queues = new std::vector<std::shared_ptr<DispatchQueue>>{
        std::make_shared<ConcurrentQueue>("com.apple.root.background-qos", false),
        std::make_shared<ConcurrentQueue>("com.apple.root.utility-qos", false),
        std::make_shared<ConcurrentQueue>("com.apple.root.default-qos", false),
        std::make_shared<ConcurrentQueue>("com.apple.root.user-initiated-qos", false),
        std::make_shared<ConcurrentQueue>("com.apple.root.user-interactive-qos", false),
    };
    return (*queues)[static_cast<std::size_t>(qos)];
}

void DispatchQueue::async(Block block) {
    enqueue(kind_ == Kind::Main ? std::move(block) : sessionsBlock(std::move(block), label_), false);
}

void DispatchQueue::asyncBarrier(Block block) {
    enqueue(kind_ == Kind::Main ? std::move(block) : sessionsBlock(std::move(block), label_), true);
}

void DispatchQueue::sync(const Block& block) {
    if (isCurrent()) {
        block();
        return;
    }
    syncWatched(block, false);
}

void DispatchQueue::syncBarrier(const Block& block) {
    if (isCurrent()) {
        block();
        return;
    }
    syncWatched(block, true);
}

void DispatchQueue::syncWatched(const Block& block, bool barrier) {
    // A lock queue's blocks are short and wait on nothing: syncing onto one is taking a lock. The
    // main thread syncing onto its own queue runs the block itself: it waits for nobody.
    if (guardsState() || !isWaitWatched() || (isMainThread() && this == main().get())) {
        runSync(block, barrier, std::nullopt);
        return;
    }
    const std::string what = "sync onto queue \"" + label_ + "\"";
    const auto bound = waitAllowance(what);
    const auto start = std::chrono::steady_clock::now();
    bool ran = false;
    {
        // Charged for the wait for its turn only: the block's own work is the caller's.
        struct Charge {
            std::chrono::steady_clock::time_point start;
            bool& ran;
            ~Charge() {
                if (!ran) chargeWait(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        } charge{start, ran};
        ran = runSync(
            [&] {
                ran = true;
                chargeWait(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                block();
            },
            barrier, bound);
    }
    if (!ran) throw WaitDeadlineExceeded(what);
}

void DispatchQueue::after(double seconds, Block block) {
    auto self = shared_from_this();
    // The block is the setter's session's work, whichever thread fires the timer.
    plat::clock().schedule(seconds, [self, session = callersWorkSession(), block = std::move(block)]() mutable {
        WorkMark mark(session);
        self->async(std::move(block));
    });
}

bool DispatchQueue::isCurrent() const {
    const auto& stack = currentStack();
    return std::find(stack.begin(), stack.end(), this) != stack.end();
}

DispatchQueue* DispatchQueue::current() {
    const auto& stack = currentStack();
    return stack.empty() ? nullptr : stack.back();
}

DispatchQueue* DispatchQueue::currentLockQueue() {
    const auto& stack = currentStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if ((*it)->guardsState()) return *it;
    return nullptr;
}

std::uint64_t mainQueueTurn() { return MainQueue::instance().turns.load(std::memory_order_relaxed); }

bool waitForBackgroundWork(double seconds) { return WorkerPool::shared().waitUntilIdle(seconds); }

bool isMainThread() { return std::this_thread::get_id() == gMainThread; }

void releaseOnMainThread(std::shared_ptr<const void> object) {
    if (!object || isMainThread()) return;
    DispatchQueue::main()->async([object = std::move(object)]() mutable { object.reset(); });
}

bool onMainThreadOnly(const char* what) {
    if (isMainThread()) return true;
    fault("off-main-thread", std::string(what) + " reached off the main thread");
    return false;
}

std::uint64_t currentWorkSession() { return callersWorkSession(); }

std::uint64_t startWorkSession() {
    auto& sessions = WorkSessions::shared();
    std::lock_guard<std::mutex> lock(sessions.mutex);
    return ++sessions.current;
}

void endWorkSession(std::uint64_t session) {
    auto& sessions = WorkSessions::shared();
    std::lock_guard<std::mutex> lock(sessions.mutex);
    if (!sessions.endedLocked(session)) sessions.ended.push_back(session);
    // What the program queues from now on (the end's own clearing up) is no longer the ended
    // session's work.
    if (sessions.current == session) ++sessions.current;
}

bool workEnded() {
    if (!tCurrentWork) return false;
    auto& sessions = WorkSessions::shared();
    std::lock_guard<std::mutex> lock(sessions.mutex);
    return sessions.endedLocked(tCurrentWork);
}

std::vector<std::string> workOfSession(std::uint64_t session) {
    auto& sessions = WorkSessions::shared();
    std::lock_guard<std::mutex> lock(sessions.mutex);
    std::vector<std::string> out;
    auto found = sessions.live.find(session);
    if (found == sessions.live.end()) return out;
    for (const auto& [label, count] : found->second)
        out.push_back("\"" + label + "\" (" + std::to_string(count) + (count == 1 ? " block)" : " blocks)"));
    return out;
}

std::vector<std::string> waitForWorkSession(std::uint64_t session, double seconds) {
    auto& sessions = WorkSessions::shared();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const bool onMain = isMainThread();
    for (;;) {
        // A worker's sync onto the main queue is served meanwhile.
        if (onMain) RunLoop::drain();
        std::unique_lock<std::mutex> lock(sessions.mutex);
        if (!sessions.live.count(session) || std::chrono::steady_clock::now() >= end) break;
        sessions.changed.wait_for(lock, std::chrono::milliseconds(onMain ? 2 : 50));
    }
    return workOfSession(session);
}

void addMainBlockHook(MainBlockHook hook) {
    std::lock_guard<std::mutex> lock(mainBlockHooksMutex());
    mainBlockHooks().push_back(std::move(hook));
}

// ---------------------------------------------------------------------------------------------
// RunLoop

namespace {

// Runs main-queue blocks until the innermost level is stopped or `pred` holds after a block.
bool runLevel(const std::function<bool()>* pred) {
    MainQueue& q = MainQueue::instance();
    if (pred && (*pred)()) return true;
    std::unique_lock<std::mutex> lock(q.mutex);
    q.stopFlags.push_back(false);
    const std::size_t level = q.stopFlags.size() - 1;
    bool held = false;
    for (;;) {
        q.cv.wait(lock, [&] { return q.stopFlags[level] || !q.blocks.empty(); });
        if (q.stopFlags[level]) break;
        Block block = std::move(q.blocks.front());
        q.blocks.pop_front();
        lock.unlock();
        q.runBlock(block);
        block = nullptr;
        if (pred && (*pred)()) {
            held = true;
            lock.lock();
            break;
        }
        lock.lock();
    }
    q.stopFlags.pop_back();
    return held;
}

}  // namespace

void RunLoop::run() { runLevel(nullptr); }

bool RunLoop::runUntil(const std::function<bool()>& pred) { return runLevel(&pred); }

void RunLoop::stop() {
    MainQueue& q = MainQueue::instance();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.stopFlags.empty()) return;
        q.stopFlags.back() = true;
    }
    q.cv.notify_all();
}

std::size_t RunLoop::drain(std::size_t maxBlocks) {
    MainQueue& q = MainQueue::instance();
    std::size_t ran = 0;
    while (ran < maxBlocks) {
        Block block;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.blocks.empty()) break;
            block = std::move(q.blocks.front());
            q.blocks.pop_front();
        }
        q.runBlock(block);
        ++ran;
    }
    return ran;
}

std::size_t RunLoop::drainOnce() {
    MainQueue& q = MainQueue::instance();
    std::size_t count;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        count = q.blocks.size();
    }
    return drain(count);
}

std::size_t RunLoop::pending() {
    MainQueue& q = MainQueue::instance();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.blocks.size();
}

// ---------------------------------------------------------------------------------------------
// DispatchGroup

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, Block>> notifies;

    void leave() {
        std::vector<std::pair<std::shared_ptr<DispatchQueue>, Block>> due;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (count == 0) return;  // unbalanced leave: ignored
            if (--count != 0) return;
            due.swap(notifies);
        }
        cv.notify_all();
        for (auto& [queue, block] : due) queue->async(std::move(block));
    }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() { state_->leave(); }

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, Block block) {
    enter();
    queue->async([state = state_, block = std::move(block)] {
        struct Leave {
            State* s;
            ~Leave() { s->leave(); }
        } leave{state.get()};
        block();
    });
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, Block block) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->count != 0) {
            state_->notifies.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

bool DispatchGroup::wait(double timeoutSeconds) {
    std::optional<double> bound;
    if (timeoutSeconds >= 0) bound = timeoutSeconds;
    std::optional<double> allowed;
    if (isWaitWatched()) allowed = waitAllowance("wait for a dispatch group");
    if (allowed) bound = bound ? std::min(*bound, *allowed) : *allowed;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto empty = [this] { return state_->count == 0; };
    bool emptied = true;
    if (!bound) state_->cv.wait(lock, empty);
    else emptied = state_->cv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, *bound)), empty);
    lock.unlock();
    if (allowed) chargeWait(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return emptied;
}

}  // namespace plat
