/*
 * Puts a design overlay on the windows its monitors find and keeps the controllers until they
 * close. A found window gets a controller, which is listed and shown; if the window's process is
 * waiting for activation, the item stored under its pid is then handed over. Showing that design
 * also ends the wait, and a closing overlay reports back to be dropped from the list.
 */
#include "overlays/DesignOverlayManager.h"

#include <algorithm>
#include <cstdio>

#include "Marionet/ActionBudget.h"
#include "foundation/Log.h"

namespace mirelo {

namespace {
std::string described(const char* type, const void* address) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<%s: %p>", type, address);
    return buf;
}
}  // namespace

std::shared_ptr<DesignOverlayManager> DesignOverlayManager::make() {
    return make({std::make_shared<SimulatorAXWindowMonitor>()});
}

std::shared_ptr<DesignOverlayManager> DesignOverlayManager::make(
    std::vector<std::shared_ptr<AppWindowMonitor>> monitors) {
    auto manager = std::shared_ptr<DesignOverlayManager>(new DesignOverlayManager());
    manager->monitors = std::move(monitors);
    // Done here and not in a constructor, because the monitors are given a shared pointer to the
    // manager, which exists only once it has been built.
    for (auto& monitor : manager->monitors) monitor->setDelegate(manager);
    return manager;
}

std::string DesignOverlayManager::description() const { return described("DesignOverlayManager", this); }

std::string DesignOverlayManager::description(const DesignOverlayWindowController& controller) {
    return described("DesignOverlayWindowController", &controller);
}

// Gives end() for a process that is not waiting. The iterator holds only until the list changes.
std::vector<plat::RunningApplication>::iterator DesignOverlayManager::waiting(pid_t pid) {
    return std::find_if(waitingForActivation.begin(), waitingForActivation.end(),
                        [pid](const plat::RunningApplication& app) { return app.processIdentifier == pid; });
}

void DesignOverlayManager::didFindWindow(WindowMonitor&, std::shared_ptr<Marionet::AXWindow> window) {
    // Attaching is one action on the main thread: a Simulator that stops answering costs it one
    // time-out, and the overlay's refresh asks again.
    Marionet::ActionBudget action;
    // Attaching follows the Simulator's window, not an act of the user's: a Simulator that did not
    // answer it is asked again by the overlay's refresh, and no message interrupts the user.
    struct Unsaid {
        // Being a destructor, this covers every early return below. It is declared after the
        // budget and so runs while the budget still exists.
        ~Unsaid() { Marionet::ActionBudget::sayRefusal(); }
    } unsaid;
    auto host = pluginController.lock();
    if (!host || !window) return;
    if (!host->simulatorOverlayEnabled()) return;
    auto target = std::dynamic_pointer_cast<Marionet::AXDesignOverlaidWindow>(window);
    if (!target) return;
    auto controller = DesignOverlayWindowController::makeFromStoryboard(target, host);
    if (!controller) return;
    // The delegate and the list entry come before showing, so a close reported while the window is
    // being shown already finds its controller.
    controller->delegate = shared_from_this();
    overlayWindowControllers.push_back(controller);
    controller->showWindow();

    std::optional<plat::RunningApplication> running;
    // A window that can't name its application keeps its overlay; it just gets no waiting design.
    try {
        running = window->runningApplication();
    } catch (const std::exception&) {
    }
    if (running && waiting(running->processIdentifier) != waitingForActivation.end()) {
        auto it = bundleItemForApp.find(running->processIdentifier);
        // A waiting process without a stored item still gets the call, with a null item.
        showWaitingDesign(controller, it == bundleItemForApp.end() ? nullptr : it->second);
    }
}

void DesignOverlayManager::overlayDidClose(DesignOverlayWindowController& controller) {
    auto it = std::find_if(overlayWindowControllers.begin(), overlayWindowControllers.end(),
                           [&](const auto& c) { return c.get() == &controller; });
    // A controller that is not listed is only logged, and its delegate stays as it is.
    if (it == overlayWindowControllers.end()) {
        plat::log(description() + ": Overlay " + description(controller) +
                  " did close, but I couldn't find it in my array");
        return;
    }
    plat::log(description() + ": Overlay closed: " + description(controller));
    auto kept = *it;  // the controller outlives its removal from the list
    overlayWindowControllers.erase(it);
    kept->delegate.reset();
}

void DesignOverlayManager::showWaitingDesign(const std::shared_ptr<DesignOverlayWindowController>& controller,
                                             const MireloBundleItemPtr& item) {
    if (!controller) return;
    // Shown before the process is looked up, so a failed lookup costs only the clean-up: the
    // design appears and the wait stays on record.
    controller->showOverlay(item);
    std::optional<plat::RunningApplication> running;
    try {
        if (auto target = controller->ideWindow()) running = target->runningApplication();
    } catch (const std::exception&) {
    }
    if (!running) return;
    if (auto it = waiting(running->processIdentifier); it != waitingForActivation.end()) {
        // Both records go together, so the next window of the same process is not handed this
        // design again.
        waitingForActivation.erase(it);
        bundleItemForApp.erase(running->processIdentifier);
    }
}

}  // namespace mirelo
