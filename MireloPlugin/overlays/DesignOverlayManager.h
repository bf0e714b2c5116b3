#pragma once
// Gives every iOS Simulator device window its design overlay while the Simulator overlay is on:
// the Simulator monitor reports each window once, on main, and the manager makes, shows and keeps
// one overlay controller for it until that controller closes.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "overlays/DesignOverlayWindowController.h"
#include "overlays/SimulatorOverlayHost.h"
#include "overlays/WindowMonitor.h"

namespace mirelo {

class DesignOverlayManager : public WindowMonitorDelegate,
                             public DesignOverlayDelegate,
                             public std::enable_shared_from_this<DesignOverlayManager> {
public:
    // With its Simulator monitor, whose first pass is queued on main.
    static std::shared_ptr<DesignOverlayManager> make();
    // With the monitors given (tests); each gets the manager as its delegate.
    static std::shared_ptr<DesignOverlayManager> make(std::vector<std::shared_ptr<AppWindowMonitor>> monitors);

    std::weak_ptr<SimulatorOverlayHost> pluginController;
    std::vector<std::shared_ptr<AppWindowMonitor>> monitors;
    std::vector<std::shared_ptr<DesignOverlayWindowController>> overlayWindowControllers;
    // Simulator processes waiting for a design, by pid; nothing adds to them.
    std::vector<plat::RunningApplication> waitingForActivation;
    std::map<pid_t, MireloBundleItemPtr> bundleItemForApp;

    void didFindWindow(WindowMonitor& monitor, std::shared_ptr<Marionet::AXWindow> window) override;
    void overlayDidClose(DesignOverlayWindowController& controller) override;
    void showWaitingDesign(const std::shared_ptr<DesignOverlayWindowController>& controller,
                           const MireloBundleItemPtr& item);

    // The type name and address, as the log lines show the manager and its controllers.
    std::string description() const;
    static std::string description(const DesignOverlayWindowController& controller);

private:
    DesignOverlayManager() = default;
    std::vector<plat::RunningApplication>::iterator waiting(pid_t pid);
};

}  // namespace mirelo
