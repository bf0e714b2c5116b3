#include "Marionet/ActionBudget.h"

#include <cstdio>
#include <set>
#include <string>

#include "PlatformAccess.h"
#include "accessibility/AX.h"
#include "foundation/Log.h"

namespace Marionet {

namespace {

struct ThreadBudget {
    int depth = 0;
    std::set<pid_t> spent;
    std::uint64_t refusals = 0;
};

ThreadBudget& budget() {
    thread_local ThreadBudget b;
    return b;
}

std::string applicationName(pid_t pid) {
    if (auto app = detail::runningApplication(pid)) {
        if (app->localizedName && !app->localizedName->empty()) return *app->localizedName + " (" + std::to_string(pid) + ")";
        if (app->bundleIdentifier) return *app->bundleIdentifier + " (" + std::to_string(pid) + ")";
    }
    return "process " + std::to_string(pid);
}

}  // namespace

ActionBudget::ActionBudget() { ++budget().depth; }

ActionBudget::~ActionBudget() {
    auto& b = budget();
    if (--b.depth == 0) b.spent.clear();
}

bool ActionBudget::isOpen() { return budget().depth > 0; }

bool ActionBudget::isSpent(pid_t pid) {
    auto& b = budget();
    return b.depth > 0 && b.spent.contains(pid);
}

void ActionBudget::spend(pid_t pid, double waited) {
    auto& b = budget();
    if (b.depth == 0 || !b.spent.insert(pid).second) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", waited);
    plat::log(applicationName(pid) + " did not answer accessibility requests within " + seconds +
              " s: its further requests in this action fail at once");
}

std::uint64_t ActionBudget::refusals() { return budget().refusals; }

void ActionBudget::refuse() {
    ++budget().refusals;
    throw plat::ax::AXException(plat::ax::AXError::cannotComplete);
}

}  // namespace Marionet
