#pragma once
// Queues in the manner of the platform's dispatch library. Serial queues run one block at a time
// in order; concurrent queues run blocks side by side, and a barrier block runs alone; the main
// queue is drained by the main run loop on the main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "clock/Clock.h"

namespace plat {

using Block = std::function<void()>;

enum class QoS { Background, Utility, Default, UserInitiated, UserInteractive };

// What a queue is for. A work queue runs work of any length, and a sync onto it is a wait on that
// work (dispatch/Waits.h: bounded on the main thread by its action, a fault outside one). A lock
// queue stands for a lock over the state its blocks read and write: they are short and wait on
// nothing (a wait inside one is the fault "main-thread wait"), so any thread may sync onto it, the
// main thread too.
enum class QueueUse { work, lock };

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { Serial, Concurrent, Main };

    static std::shared_ptr<DispatchQueue> serial(std::string label, QueueUse use = QueueUse::work);
    static std::shared_ptr<DispatchQueue> concurrent(std::string label, QueueUse use = QueueUse::work);
    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(QoS qos = QoS::Default);

    virtual ~DispatchQueue() = default;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    // A lock queue (QueueUse::lock).
    bool guardsState() const { return use_ == QueueUse::lock; }

    void async(Block block);
    // On a concurrent queue, runs once every earlier block has ended and before any later one
    // starts. On a serial queue it is a plain async.
    void asyncBarrier(Block block);
    // Runs the block and returns when it has run. Inline when the calling thread is already
    // running this queue (so sync to main from main cannot deadlock). A sync onto a work queue is
    // a wait on its work (dispatch/Waits.h): on the main thread within an action it waits at most
    // what the action has left, and throws WaitDeadlineExceeded (the block not run) when that runs
    // out first.
    void sync(const Block& block);
    void syncBarrier(const Block& block);
    // Runs block after `seconds` of the current clock's time.
    void after(double seconds, Block block);

    template <class F>
    auto syncResult(F&& f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            sync([&] { f(); });
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(f()); });
            return std::move(*out);
        }
    }

    // True when the calling thread is running a block of this queue (directly or through sync).
    bool isCurrent() const;
    // The innermost queue the calling thread is running, or null.
    static DispatchQueue* current();
    // A lock queue whose block the calling thread is running (the innermost), or null.
    static DispatchQueue* currentLockQueue();

protected:
    DispatchQueue(std::string label, Kind kind, QueueUse use = QueueUse::work)
        : label_(std::move(label)), kind_(kind), use_(use) {}
    virtual void enqueue(Block block, bool barrier) = 0;
    // `bound`: the longest the caller waits for its turn (seconds of real time); false when it
    // ran out first and the block was not run.
    virtual bool runSync(const Block& block, bool barrier, std::optional<double> bound) = 0;

private:
    void syncWatched(const Block& block, bool barrier);

    std::string label_;
    Kind kind_;
    QueueUse use_;
};

bool isMainThread();

// For state the main thread's blocks share without a lock (a static list of windows, the main
// thread's turn): a reach from another thread would race them, so it is a fault
// ("off-main-thread", naming `what`), which fails the test that caused it. Says whether the
// caller is the main thread.
bool onMainThreadOnly(const char* what);

// Drops `object` on the main thread: at once there, else in a block of the main queue. For user
// interface objects whose owner's last reference may drop on a worker (a layout pass held it).
void releaseOnMainThread(std::shared_ptr<const void> object);

// Thread state of the program's own (the request scope a reply's handler runs under) that each
// block of the main queue starts without, so that a block run by a nested run loop (an alert's
// modal run inside a handler) does not take it from the block it runs within. A hook sets its
// state aside before each block and returns what puts it back after it. Hooks are added once, at
// start.
using MainBlockHook = std::function<std::function<void()>()>;
void addMainBlockHook(MainBlockHook hook);

// Waits, at most `seconds` of real time, until no block of any queue but main is queued or
// running; true when none is. A program calls it before it ends, so that work still running cannot
// meet the static objects its end destroys.
bool waitForBackgroundWork(double seconds);

// The main run loop: runs main-queue blocks on the main thread until stopped. Runs may nest
// (modal sessions); stop() ends the innermost.
class RunLoop {
public:
    static void run();
    // Runs until pred() holds after a block, or stop(); true when pred() held.
    static bool runUntil(const std::function<bool()>& pred);
    static void stop();
    // Test helper: runs pending main-queue blocks on the calling thread, including blocks they
    // queue, up to maxBlocks; returns how many ran.
    static std::size_t drain(std::size_t maxBlocks = 100000);
    // Runs only the blocks pending when called.
    static std::size_t drainOnce();
    static std::size_t pending();
};

class DispatchGroup {
public:
    DispatchGroup();
    void enter();
    void leave();
    void async(const std::shared_ptr<DispatchQueue>& queue, Block block);
    // Block goes to queue once the group is empty (at once when it already is).
    void notify(const std::shared_ptr<DispatchQueue>& queue, Block block);
    // Waits at most timeout seconds of real time (negative: forever); true when the group emptied.
    // A wait on work the caller does not own (dispatch/Waits.h): on the main thread within an
    // action also at most what the action has left.
    bool wait(double timeoutSeconds = -1);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// One-time initialisation safe against concurrent first calls.
using OnceFlag = std::once_flag;
template <class F>
void once(OnceFlag& flag, F&& f) {
    std::call_once(flag, std::forward<F>(f));
}

}  // namespace plat
