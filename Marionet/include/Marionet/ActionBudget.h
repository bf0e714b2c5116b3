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

#include "Marionet/Export.h"

namespace Marionet {

class MARIONET_EXPORT ActionBudget {
public:
    // Opens an action on the calling thread; a budget opened while one is open joins it, and the
    // action ends with the outermost.
    ActionBudget();
    ~ActionBudget();
    ActionBudget(const ActionBudget&) = delete;
    ActionBudget& operator=(const ActionBudget&) = delete;

    // Whether an action is open on the calling thread.
    static bool isOpen();
    // Whether the application timed out already in the calling thread's action.
    static bool isSpent(pid_t pid);
    // Records that a request to the application timed out after `waited` seconds; logs once per
    // action "<application> did not answer accessibility requests within <seconds> s: its further
    // requests in this action fail at once". Nothing outside an action.
    static void spend(pid_t pid, double waited);
    // How many requests the calling thread's budgets refused so far (a polling loop that sees it
    // grow during a pass stops there).
    static std::uint64_t refusals();
    // Throws cannotComplete, counted as a refusal.
    [[noreturn]] static void refuse();
};

}  // namespace Marionet
