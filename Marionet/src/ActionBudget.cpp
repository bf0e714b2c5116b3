#include "Marionet/ActionBudget.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "PlatformAccess.h"
#include "accessibility/AX.h"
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

ActionBudget::ActionBudget(const char* what) {
    auto& b = budget();
    if (b.depth++ == 0) b.what = what;
}

ActionBudget::~ActionBudget() {
    auto& b = budget();
    if (--b.depth == 0) {
        b.spent.clear();
        b.answered.clear();
    }
}

bool ActionBudget::isOpen() { return budget().depth > 0; }

bool ActionBudget::isSpent(pid_t pid) {
    auto& b = budget();
    return b.depth > 0 && b.spent.contains(pid);
}

void ActionBudget::spend(pid_t pid, double waited) {
    auto& b = budget();
    if (b.depth == 0 || !b.spent.insert(pid).second) return;
    ++b.stops;
    {
        std::lock_guard lock(hungMutex);
        foundHungApplications().insert(pid);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2g", waited);
    plat::log(applicationName(pid) + " did not answer accessibility requests within " + seconds +
              " s: its further requests in this " + b.what + " fail at once");
}

void ActionBudget::answered(pid_t pid) {
    auto& b = budget();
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
    int depth = 0;
    const char* what = "action";
    std::set<pid_t> spent;
    std::set<pid_t> answered;
};

ActionBudget::Interlude::Interlude() : saved_(std::make_unique<Saved>()) {
    auto& b = budget();
    saved_->depth = b.depth;
    saved_->what = b.what;
    saved_->spent = std::move(b.spent);
    saved_->answered = std::move(b.answered);
    b.depth = 0;
    b.spent.clear();
    b.answered.clear();
}

ActionBudget::Interlude::~Interlude() {
    auto& b = budget();
    b.depth = saved_->depth;
    b.what = saved_->what;
    b.spent = std::move(saved_->spent);
    b.answered = std::move(saved_->answered);
}

}  // namespace Marionet
