#pragma once
// One user action's patience with applications that do not answer, or answer slowly. Each
// accessibility request to a hung application waits the whole messaging time-out (6 s by
// default), and the safe query retries it: one action of the user (opening a window, closing it)
// made of a hundred requests would hold the thread for minutes. While a budget is open on a
// thread, the first request to an application that ends in a time-out spends that application's
// budget: every further request to it in the same action fails at once with cannotComplete, and
// polling loops over it end at once. On the main thread the budget is also a deadline: all the
// action's requests together wait at most kDeadline for other applications (a slow answer counts
// as much as a time-out; the accessibility layer ends a request when it runs out); the
// application being asked then is given up as a hung one, logged once per action, and every
// request that would wait after it fails at once. Work that takes longer runs on a queue of its own (as command batches do). The
// next action asks the applications again.
//
// A request to another application on the main thread outside an action is a fault: the
// accessibility layer reports it (plat::ax::setStrayCallHandler), and tests fail on it.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

    // The longest an action's main-thread part waits on other applications in total: one
    // messaging time-out.
    static constexpr double kDeadline = 6.0;

    // Whether an action is open on the calling thread.
    static bool isOpen();
    // Whether an action is open on the main thread, asked from any thread (a watchdog's).
    static bool isOpenOnMainThread();
    // Whether the application timed out already in the calling thread's action, or was being
    // asked when the action's deadline ran out.
    static bool isSpent(pid_t pid);
    // Whether the calling thread's action is a main-thread one that has waited all it may.
    static bool isOutOfTime();
    // Records that a request to the application timed out after `waited` seconds, or ran into the
    // action's deadline; logs once per action and application (on the main thread once per action)
    // "<application> did not answer accessibility requests within <seconds> s: its further
    // requests in this <what> fail at once" (two significant digits, as the wait on a real clock
    // runs a little past the time-out; the deadline's 6 s when that ran out). Nothing outside an
    // action.
    static void spend(pid_t pid, double waited);
    // Records that the application answered a request of the calling thread's action; an answer
    // that used up the deadline gives up on the application as a time-out does. Nothing outside
    // an action.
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

    // A refused action says what refused it. The application the calling thread's action gave up
    // on first (on the main thread, also after the action ended, until the main queue's next
    // block: the turn's actions), 0 when none.
    static pid_t refusedBy();
    // The application as a message names it: "Xcode", "the Simulator", else its name, else "an
    // application".
    static std::string applicationTitle(pid_t pid);
    // A site that tells the user why its action ended (its failure bubble or alert) says so here,
    // so that the turn says it once: false when it was said already.
    static bool sayRefusal();
    // Called on the main queue after a turn in which a main-thread action of the user's (a budget
    // named "action", not a layout pass) gave up on an application and no site said why: the
    // program's one message for it (null: none).
    static void setRefusalHandler(std::function<void(pid_t)> handler);
    // From any thread: that message, for work of the user's that ran on a queue of its own and
    // gave up on the application.
    static void reportRefusal(pid_t pid);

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
