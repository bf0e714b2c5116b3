#include "Marionet/ActionBudget.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "ActionCarry.h"
#include "PlatformAccess.h"
#include "accessibility/AX.h"
#include "dispatch/Dispatch.h"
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

// The main thread's turn: budgets opened one after another before the main thread runs its queue
// again handle one event of the user's (a click whose selection change several outlines report):
// they share one deadline, and one log line. Main thread only.
struct MainTurn {
    bool carrying = false;
    double left = ActionBudget::kDeadline;
    bool logged = false;
};
MainTurn& mainTurn() {
    static MainTurn turn;
    return turn;
}

std::atomic<int> mainThreadActions{0};

}  // namespace

ActionBudget::ActionBudget(const char* what) {
    auto& b = budget();
    if (b.depth++ > 0) return;
    b.what = what;
    // Only the main thread's part of an action has a deadline: the work an action hands to a
    // queue of its own (a command batch) may take as long as the application takes.
    b.bounded = plat::isMainThread();
    if (b.bounded) ++mainThreadActions;
    const auto& turn = mainTurn();
    b.logged = b.bounded && turn.carrying && turn.logged;
    auto& action = plat::ax::threadAction();
    action.open = true;
    action.waitLeft = b.bounded ? std::optional<double>(turn.carrying ? turn.left : kDeadline) : std::nullopt;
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
            if (!std::exchange(turn.carrying, true))
                plat::DispatchQueue::main()->async([] { mainTurn() = MainTurn{}; });
        }
        b.spent.clear();
        b.answered.clear();
        b.bounded = b.logged = false;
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
    ThreadBudget budget;
    plat::ax::ThreadAction action;
    std::uint64_t ownStops = 0;
    bool ownMainThread = false;
};

struct LentAction::Borrow::Saved {
    ThreadBudget budget;
    plat::ax::ThreadAction action;
};

LentAction::LentAction() : state_(std::make_unique<State>()) {
    state_->budget = std::exchange(budget(), ThreadBudget{});
    state_->ownStops = std::exchange(state_->budget.stops, 0);
    state_->action = std::exchange(plat::ax::threadAction(), {});
    state_->ownMainThread = state_->action.mainThread;
    state_->action.mainThread = state_->action.mainThread || plat::isMainThread();
}

LentAction::~LentAction() {
    budget() = std::move(state_->budget);
    // The stops of the work it waited for are the calling thread's too: its loops end on them.
    budget().stops += state_->ownStops;
    state_->action.mainThread = state_->ownMainThread;
    plat::ax::threadAction() = state_->action;
}

LentAction::Borrow::Borrow(LentAction& lent) : lent_(lent), saved_(std::make_unique<Saved>()) {
    saved_->budget = std::exchange(budget(), std::move(lent_.state_->budget));
    saved_->action = std::exchange(plat::ax::threadAction(), lent_.state_->action);
}

LentAction::Borrow::~Borrow() {
    lent_.state_->budget = std::exchange(budget(), std::move(saved_->budget));
    lent_.state_->action = std::exchange(plat::ax::threadAction(), saved_->action);
}

}  // namespace Marionet::detail
