#include "Marionet/ActionBudget.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "ActionCarry.h"
#include "PlatformAccess.h"
#include "accessibility/AX.h"
#include "dispatch/Dispatch.h"
#include "dispatch/Waits.h"
#include "foundation/Log.h"

namespace Marionet {

namespace {

struct ThreadBudget {
    int depth = 0;
    const char* what = "action";
    std::set<pid_t> spent;
    // Applications that answered in this action, so that each is recorded once per action.
    std::set<pid_t> answered;
    std::uint64_t stops = 0;
    // A main-thread action: its total wait is bounded, and once it ran out every further request
    // of the action fails at once; it is logged once.
    bool bounded = false;
    bool logged = false;
    // The first application the action gave up on, for the message that says why it ended.
    pid_t refusedBy = 0;
    // A user's action (not a layout pass, a snapshot): its refusal is said to the user.
    bool userAction = false;
};

ThreadBudget& budget() {
    thread_local ThreadBudget b;
    return b;
}

// What the last action that asked each application learnt of it, whichever thread ran it.
std::mutex hungMutex;
std::set<pid_t>& foundHungApplications() {
    static std::set<pid_t> applications;
    return applications;
}

std::string applicationName(pid_t pid) {
    if (auto app = detail::runningApplication(pid)) {
        if (app->localizedName && !app->localizedName->empty()) return *app->localizedName + " (" + std::to_string(pid) + ")";
        if (app->bundleIdentifier) return *app->bundleIdentifier + " (" + std::to_string(pid) + ")";
    }
    return "process " + std::to_string(pid);
}

}  // namespace

namespace {

void logGivingUp(ThreadBudget& b, pid_t pid, double waited) {
    if (b.refusedBy == 0) b.refusedBy = pid;
    if (b.bounded && std::exchange(b.logged, true)) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2g", waited);
    plat::log(applicationName(pid) + " did not answer accessibility requests within " + seconds +
              " s: its further requests in this " + b.what + " fail at once");
}

void noteFoundHung(pid_t pid) {
    std::lock_guard lock(hungMutex);
    foundHungApplications().insert(pid);
}

// Whether the main-thread action has waited all it may.
bool outOfTime(const ThreadBudget& b) {
    if (!b.bounded || b.depth == 0) return false;
    const auto& left = plat::ax::threadAction().waitLeft;
    return left && *left <= 0;
}

// The application whose request found the action out of time: its further requests in the action
// fail at once; the first such application is named in the log. Other applications are still
// asked, and the accessibility layer ends at once a request to one that takes any time.
void giveUpForTime(ThreadBudget& b, pid_t pid) {
    if (pid <= 0 || !b.spent.insert(pid).second) return;
    ++b.stops;
    noteFoundHung(pid);
    logGivingUp(b, pid, ActionBudget::kDeadline);
}

// The main thread's turn: budgets opened one after another within one block of the main queue (or,
// outside any, before the main thread runs its queue again) handle one event of the user's (a click
// whose selection change several outlines report): they share one deadline, one log line and one
// message saying why. The next block, an event queued behind this one among them, starts afresh.
// Another thread's budget has none (mainTurn()).
struct MainTurn {
    bool carrying = false;
    std::uint64_t turn = 0;
    double left = ActionBudget::kDeadline;
    bool logged = false;
    pid_t refusedBy = 0;
    // Shared with the check queued behind the turn, which gives the fallback message when no site
    // said why.
    std::shared_ptr<std::atomic<bool>> refusalSaid = std::make_shared<std::atomic<bool>>(false);
    bool refusalChecked = false;
};
MainTurn& mainTurn() {
    // Another thread's budget never carries a turn: it sees one of its own that never starts, and
    // never resets the main thread's under it.
    if (!plat::isMainThread()) {
        thread_local MainTurn none;
        return none;
    }
    static MainTurn turn;
    if (turn.carrying && turn.turn != plat::mainQueueTurn()) turn = MainTurn{};
    return turn;
}

std::atomic<int> mainThreadActions{0};

std::mutex refusalHandlerMutex;
std::function<void(pid_t)>& refusalHandler() {
    static auto* handler = new std::function<void(pid_t)>;
    return *handler;
}

// Once per turn that refused an action: unless a site said why by the time the main queue comes
// back to it, the program's fallback message says it.
void queueRefusalCheck(MainTurn& turn) {
    if (turn.refusedBy == 0 || std::exchange(turn.refusalChecked, true)) return;
    std::function<void(pid_t)> handler;
    {
        std::lock_guard lock(refusalHandlerMutex);
        handler = refusalHandler();
    }
    if (!handler) return;
    plat::DispatchQueue::main()->async([said = turn.refusalSaid, pid = turn.refusedBy, handler] {
        if (!said->exchange(true)) handler(pid);
    });
}

}  // namespace

ActionBudget::ActionBudget(const char* what) {
    auto& b = budget();
    if (b.depth++ > 0) return;
    b.what = what;
    b.userAction = std::strcmp(what, "action") == 0;
    // Only the main thread's part of an action has a deadline: the work an action hands to a
    // queue of its own (a command batch) may take as long as the application takes.
    b.bounded = plat::isMainThread();
    auto& action = plat::ax::threadAction();
    action.open = true;
    action.waitLeft = std::nullopt;
    b.logged = false;
    b.refusedBy = 0;
    if (!b.bounded) return;
    ++mainThreadActions;
    const auto& turn = mainTurn();
    b.logged = turn.carrying && turn.logged;
    b.refusedBy = turn.carrying ? turn.refusedBy : 0;
    action.waitLeft = turn.carrying ? turn.left : kDeadline;
}

ActionBudget::~ActionBudget() {
    auto& b = budget();
    if (--b.depth == 0) {
        if (b.bounded) {
            --mainThreadActions;
            // What is left carries over to the next budget of this turn; the turn ends once the
            // main thread runs its queue again.
            auto& turn = mainTurn();
            turn.left = plat::ax::threadAction().waitLeft.value_or(kDeadline);
            turn.logged = b.logged;
            turn.refusedBy = b.refusedBy;
            turn.turn = plat::mainQueueTurn();
            // The turn ends with this block, or once the main thread runs its queue again.
            if (!std::exchange(turn.carrying, true)) plat::DispatchQueue::main()->async([] {});
            if (b.userAction) queueRefusalCheck(turn);
        }
        b.spent.clear();
        b.answered.clear();
        b.bounded = b.logged = false;
        b.refusedBy = 0;
        plat::ax::threadAction() = {};
    }
}

bool ActionBudget::isOpen() { return budget().depth > 0; }

bool ActionBudget::isOpenOnMainThread() { return mainThreadActions > 0; }

bool ActionBudget::isSpent(pid_t pid) {
    auto& b = budget();
    return b.depth > 0 && b.spent.contains(pid);
}

bool ActionBudget::isOutOfTime() { return outOfTime(budget()); }

void ActionBudget::spend(pid_t pid, double waited) {
    auto& b = budget();
    if (b.depth == 0) return;
    if (outOfTime(b)) return giveUpForTime(b, pid);
    if (!b.spent.insert(pid).second) return;
    ++b.stops;
    noteFoundHung(pid);
    logGivingUp(b, pid, waited);
}

void ActionBudget::answered(pid_t pid) {
    auto& b = budget();
    // A slow answer may use up what the action had left.
    if (outOfTime(b)) return giveUpForTime(b, pid);
    // An answer after the time-out (a request that was already under way) does not undo it.
    if (b.depth == 0 || b.spent.contains(pid) || !b.answered.insert(pid).second) return;
    std::lock_guard lock(hungMutex);
    foundHungApplications().erase(pid);
}

std::uint64_t ActionBudget::stops() { return budget().stops; }

void ActionBudget::refuse() {
    ++budget().stops;
    throw plat::ax::AXException(plat::ax::AXError::cannotComplete);
}

bool ActionBudget::foundHung(pid_t pid) {
    std::lock_guard lock(hungMutex);
    return foundHungApplications().contains(pid);
}

pid_t ActionBudget::refusedBy() {
    const auto& b = budget();
    if (b.depth > 0 && b.refusedBy) return b.refusedBy;
    if (!plat::isMainThread()) return b.depth > 0 ? b.refusedBy : 0;
    const auto& turn = mainTurn();
    return turn.carrying ? turn.refusedBy : 0;
}

std::string ActionBudget::applicationTitle(pid_t pid) {
    auto app = pid > 0 ? detail::runningApplication(pid) : std::nullopt;
    if (!app) return "an application";
    if (app->bundleIdentifier == "com.apple.dt.Xcode") return "Xcode";
    if (app->bundleIdentifier == "com.apple.iphonesimulator") return "the Simulator";
    if (app->localizedName && !app->localizedName->empty()) return *app->localizedName;
    return "an application";
}

bool ActionBudget::sayRefusal() {
    if (!plat::isMainThread()) return true;
    return !mainTurn().refusalSaid->exchange(true);
}

void ActionBudget::setRefusalHandler(std::function<void(pid_t)> handler) {
    std::lock_guard lock(refusalHandlerMutex);
    refusalHandler() = std::move(handler);
}

void ActionBudget::reportRefusal(pid_t pid) {
    std::function<void(pid_t)> handler;
    {
        std::lock_guard lock(refusalHandlerMutex);
        handler = refusalHandler();
    }
    if (handler && pid > 0) plat::DispatchQueue::main()->async([handler, pid] { handler(pid); });
}

struct ActionBudget::Interlude::Saved {
    ThreadBudget budget;
    plat::ax::ThreadAction action;
};

ActionBudget::Interlude::Interlude() : saved_(std::make_unique<Saved>()) {
    auto& b = budget();
    const auto stops = b.stops;
    saved_->budget = std::exchange(b, ThreadBudget{});
    b.stops = stops;
    saved_->action = std::exchange(plat::ax::threadAction(), {});
}

ActionBudget::Interlude::~Interlude() {
    auto& b = budget();
    const auto stops = b.stops;
    b = std::move(saved_->budget);
    b.stops = stops;
    plat::ax::threadAction() = saved_->action;
}

}  // namespace Marionet

// ---------------------------------------------------------------------------------------------

namespace Marionet::detail {

struct LentAction::State {
    // The lender's own, which it does not touch while it waits for the work.
    ThreadBudget* budget = nullptr;
    plat::ax::ThreadAction* action = nullptr;
    bool mainThread = false;
};

struct LentAction::Borrow::Saved {
    bool swapped = false;
    ThreadBudget budget;
    plat::ax::ThreadAction action;
};

LentAction::LentAction() : state_(std::make_unique<State>()) {
    state_->budget = &budget();
    state_->action = &plat::ax::threadAction();
    state_->mainThread = plat::isMainThread();
}

LentAction::~LentAction() = default;

LentAction::Borrow::Borrow(LentAction& lent) : lent_(lent), saved_(std::make_unique<Saved>()) {
    if (lent_.state_->action == &plat::ax::threadAction()) return;  // the lender's own thread
    saved_->swapped = true;
    saved_->budget = std::exchange(budget(), std::move(*lent_.state_->budget));
    auto carried = *lent_.state_->action;
    carried.mainThread = carried.mainThread || lent_.state_->mainThread;
    saved_->action = std::exchange(plat::ax::threadAction(), carried);
}

LentAction::Borrow::~Borrow() {
    if (!saved_->swapped) return;
    const bool lenderMainThread = lent_.state_->action->mainThread;
    *lent_.state_->budget = std::exchange(budget(), std::move(saved_->budget));
    *lent_.state_->action = std::exchange(plat::ax::threadAction(), saved_->action);
    lent_.state_->action->mainThread = lenderMainThread;
}

}  // namespace Marionet::detail
