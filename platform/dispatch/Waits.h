#pragma once
// The waits a thread makes on work it does not own: a block of another queue it syncs onto, a
// dispatch group, a lock another thread or process holds across its work, a process, another
// application. The main thread makes such a wait only inside a user action, which bounds all of
// them together (`ThreadAction::waitLeft`, the program's action budget keeps it: 6 s); a wait of
// the main thread outside an action is a fault of the program, as is a wait inside a block of a
// lock queue (the main thread may be waiting behind that block).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"

namespace plat {

// The calling thread's action, as the program's action budget (Marionet::ActionBudget) keeps it.
// Within an action that bounds its waits (`waitLeft`, seconds), every wait of the thread on work
// it does not own is charged to it: a wait that would take longer than the time left ends when it
// runs out. The accessibility layer charges its requests to it the same way.
struct ThreadAction {
    bool open = false;
    std::optional<double> waitLeft;
    // The thread runs work the main thread waits for (a getter of an element the main thread
    // asked for): its waits count as the main thread's.
    bool mainThread = false;
};
ThreadAction& threadAction();

// Whether the calling thread's waits count as the main thread's: it is the main thread, or runs
// work the main thread waits for.
bool waitsAsMainThread();

// Whether the calling thread runs the program's work: any thread but the main one, or the main
// thread running a block of its queue (the program's events and timers). A test's own body, which
// drives the program from outside its queue, waits and asks as it likes.
bool isApplicationWork();

// Whether a wait of the calling thread is watched at all (the main thread's, or one inside a block
// of a lock queue): cheap, for callers that would build `what` first.
bool isWaitWatched();

// Before the calling thread waits on work it does not own (`what` names the wait, "sync onto queue
// \"refreshBundleQueue\""): how long it may wait, in seconds of real time; nothing for no bound.
// Workers wait as long as it takes. The main thread within an action waits at most what the
// action has left. The main thread outside an action (running the program's work), and any thread
// inside a block of a lock queue, is the fault "main-thread wait" ("<what> on the main thread outside an action", "<what>
// inside a block of lock queue \"<label>\", which the main thread may wait for"): reported before
// the wait, which then runs unbounded as it did.
std::optional<double> waitAllowance(std::string_view what);
// After such a wait of `seconds` (real time): charged to the calling thread's action, if it
// bounds its waits.
void chargeWait(double seconds);

// What a bounded wait throws when the action's time ran out before the work it waited for came.
class WaitDeadlineExceeded : public Exception {
public:
    explicit WaitDeadlineExceeded(std::string what);
    static constexpr const char* kDomain = "plat.wait";
};

// A lock its holders may keep across work of any length (file input and output, another running
// copy's lock): taking it is a wait on work the taker does not own, so on the main thread it is
// bounded by the action (WaitDeadlineExceeded when the time ran out first) and outside one it is the
// fault "main-thread wait", whether or not another thread holds it then. try_lock never waits.
class WorkLock {
public:
    explicit WorkLock(std::string name) : name_(std::move(name)) {}
    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;
    void lock();
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    const std::string& name() const { return name_; }

private:
    std::timed_mutex mutex_;
    std::string name_;
};

// How many blocks the main queue has started so far (nested runs' blocks included): the main
// thread's turns. Main thread only.
std::uint64_t mainQueueTurn();

}  // namespace plat
