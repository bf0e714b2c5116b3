#pragma once
// One user action's patience with an application that does not answer. Each accessibility request
// to a hung application waits the whole messaging time-out (6 s by default), and the safe query
// retries it: one action of the user (opening a window, closing it) made of a hundred requests
// would hold the thread for minutes. While a budget is open on a thread, the first request to an
// application that ends in a time-out spends that application's budget: every further request to
// it in the same action fails at once with cannotComplete, and polling loops over it end at once.
// The next action asks the application again.
#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "Marionet/Export.h"

namespace Marionet {

class MARIONET_EXPORT ActionBudget {
public:
    // Opens an action on the calling thread; a budget opened while one is open joins it, and the
    // action ends with the outermost. `what` names the action in the log ("action", "layout pass").
    explicit ActionBudget(const char* what = "action");
    ~ActionBudget();
    ActionBudget(const ActionBudget&) = delete;
    ActionBudget& operator=(const ActionBudget&) = delete;

    // Whether an action is open on the calling thread.
    static bool isOpen();
    // Whether the application timed out already in the calling thread's action.
    static bool isSpent(pid_t pid);
    // Records that a request to the application timed out after `waited` seconds; logs once per
    // action "<application> did not answer accessibility requests within <seconds> s: its further
    // requests in this <what> fail at once" (two significant digits, as the wait on a real clock
    // runs a little past the time-out). Nothing outside an action.
    static void spend(pid_t pid, double waited);
    // Records that the application answered a request of the calling thread's action. Nothing
    // outside an action.
    static void answered(pid_t pid);
    // How many times the calling thread's actions stopped waiting for an application so far: the
    // request that spent its budget and every request refused after it. A loop that retries or
    // polls and sees it grow during a pass stops there.
    static std::uint64_t stops();
    // Throws cannotComplete, counted as a stop.
    [[noreturn]] static void refuse();
    // Whether the last action that asked the application, on any thread, found it hung: it timed
    // out there. Work that is no user action of its own (following a selection) leaves such an
    // application alone; the next action asks it again, and its answer clears this.
    static bool foundHung(pid_t pid);

    // A modal session run inside an action (a window the action shows and waits for): the user's
    // actions in it are actions of their own, not part of the one that showed it. Sets the calling
    // thread's action aside while it lasts.
    class MARIONET_EXPORT Interlude {
    public:
        Interlude();
        ~Interlude();
        Interlude(const Interlude&) = delete;
        Interlude& operator=(const Interlude&) = delete;

    private:
        struct Saved;
        std::unique_ptr<Saved> saved_;
    };
};

}  // namespace Marionet
