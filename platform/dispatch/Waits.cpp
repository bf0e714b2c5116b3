/*
 * Decides how long a thread may wait on work it does not own, and keeps the account of its
 * action's remaining time. A waiter asks waitAllowance() first, waits within that bound, then
 * passes the time spent to chargeWait(), as WorkLock::lock() does. The account is per thread, so
 * it needs no lock.
 */
#include "dispatch/Waits.h"

#include <algorithm>
#include <chrono>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"

namespace plat {

ThreadAction& threadAction() {
    thread_local ThreadAction action;
    return action;
}

bool waitsAsMainThread() { return threadAction().mainThread || isMainThread(); }

bool isApplicationWork() { return !isMainThread() || DispatchQueue::main()->isCurrent(); }

bool isWaitWatched() { return waitsAsMainThread() || DispatchQueue::currentLockQueue() != nullptr; }

std::optional<double> waitAllowance(std::string_view what) {
    // A lock queue's block that waits holds up whoever takes that lock, the main thread too.
    if (auto* lock = DispatchQueue::currentLockQueue()) {
        fault("main-thread wait", std::string(what) + " inside a block of lock queue \"" + lock->label() +
                                      "\", which the main thread may wait for");
        return std::nullopt;
    }
    if (!waitsAsMainThread()) return std::nullopt;
    const auto& action = threadAction();
    if (!action.open) {
        if (!isApplicationWork()) return std::nullopt;
        fault("main-thread wait", std::string(what) + " on the main thread outside an action");
        return std::nullopt;
    }
    if (!action.waitLeft) return std::nullopt;
    // A charge can exceed what was left: 0.5 s minus a wait of 0.6 s leaves -0.1, which becomes a
    // bound of 0.
    return std::max(0.0, *action.waitLeft);
}

void chargeWait(double seconds) {
    auto& action = threadAction();
    if (action.open && action.waitLeft && seconds > 0) *action.waitLeft -= seconds;
}

void WorkLock::lock() {
    if (!isWaitWatched()) return mutex_.lock();
    const std::string what = "take lock \"" + name_ + "\"";
    const auto bound = waitAllowance(what);
    if (!bound) return mutex_.lock();
    const auto start = std::chrono::steady_clock::now();
    const bool taken = mutex_.try_lock_for(std::chrono::duration<double>(*bound));
    // Charged before the throw, so a wait that failed also uses up the action's time. With a bound
    // of 0 a free lock can still be taken.
    chargeWait(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!taken) throw WaitDeadlineExceeded(what);
}

WaitDeadlineExceeded::WaitDeadlineExceeded(std::string what)
    : Exception(Error{kDomain, 1, what + ": the action's time ran out first", {}}) {}

}  // namespace plat
