#pragma once
// The one application controller of a running copy: what all Xcode windows share (sign-in state,
// networking, spot service, Simulator overlay, the designs open in every copy) and one plugin per
// Xcode workspace window its monitor reports.
#include <memory>
#include <optional>
#include <vector>

#include "dispatch/Operation.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/UserNotificationCenter.h"
#include "overlays/SimulatorOverlayHost.h"
#include "overlays/WindowMonitor.h"
#include "shell/MireloPlugin.h"

namespace mirelo {

// The one message of an action that the application (Xcode, the Simulator) did not answer, where no
// window of the action's own says it: "<Application> did not answer", "Nothing was changed. ...".
void showRefusal(pid_t pid);

// The stored Simulator overlay switch: true when missing or not a truth value.
bool simulatorOverlayEnabled();
// Stores the switch, synchronously on the defaults store's queue; posts nothing.
void setSimulatorOverlayEnabled(bool enabled);

// What the controller needs of the Simulator overlay manager.
class SimulatorOverlayManaging {
public:
    virtual ~SimulatorOverlayManaging() = default;
    // Closes every overlay window, in list order.
    virtual void closeOverlayWindows() = 0;
    // Sets the manager as the delegate of each of its monitors again, which restarts them.
    virtual void restartMonitors() = 0;
};
using SimulatorOverlayFactory =
    std::function<std::shared_ptr<SimulatorOverlayManaging>(const std::shared_ptr<SimulatorOverlayHost>&)>;
// How the manager is made (tests); without a factory, the overlays library's DesignOverlayManager.
void setSimulatorOverlayFactory(SimulatorOverlayFactory factory);

class OrveltPluginController final : public SimulatorOverlayHost,
                                     public WindowMonitorDelegate,
                                     public plat::UserNotificationCenterDelegate,
                                     public MireloPluginDelegate {
public:
    // The only way to make one; main thread. Without a service host it cannot be made: the
    // caller checks ServiceAddress first.
    static std::shared_ptr<OrveltPluginController> make(std::vector<std::shared_ptr<WindowMonitor>> monitors);
    ~OrveltPluginController() override;

    // The plugins in the order their windows were reported; observable under "plugins".
    const std::vector<std::shared_ptr<MireloPlugin>>& pluginList() const { return plugins_; }
    std::vector<std::shared_ptr<MireloPluginInterface>> plugins() const override;
    plat::Value valueForKey(const std::string& key) const override;
    std::shared_ptr<MireloPlugin> activePlugin() const { return activePlugin_.lock(); }
    void setActivePlugin(const std::shared_ptr<MireloPlugin>& plugin) override { activePlugin_ = plugin; }

    std::shared_ptr<AuthController> auth() const override { return auth_; }
    std::shared_ptr<OrveltNetworking> networking() const override { return networking_; }
    std::shared_ptr<ActiveDesignsManager> activeDesignsManager() const override { return activeDesignsManager_; }
    std::shared_ptr<plat::Object> spotAPIProvider() const { return spotAPIProvider_; }
    const std::shared_ptr<SimulatorOverlayManaging>& simulatorOverlay() const { return simulatorOverlay_; }
    const std::vector<std::shared_ptr<WindowMonitor>>& monitors() const { return monitors_; }
    const std::shared_ptr<plat::OperationQueue>& networkQueue() const { return networkQueue_; }
    const std::shared_ptr<plat::OperationQueue>& cacheLoadQueue() const { return cacheLoadQueue_; }

    bool simulatorOverlayEnabled() const override { return mirelo::simulatorOverlayEnabled(); }
    void setSimulatorOverlayEnabled(bool enabled) override { mirelo::setSimulatorOverlayEnabled(enabled); }
    std::shared_ptr<plat::Alert> showAlert(const AlertRequest& request) override;

    // A new plugin for each workspace window (other windows are ignored).
    void didFindWindow(WindowMonitor& monitor, std::shared_ptr<Marionet::AXWindow> window) override;
    // Called by a plugin whose window went away; the first remaining plugin becomes active when
    // it was the active one.
    void removePlugin(const std::shared_ptr<MireloPlugin>& plugin) override;
    // "UserDidEnableSimulatorOverlay": false closes the overlays and drops the manager at once,
    // true restarts or remakes it 1.0 s later; anything else is ignored.
    void didEnableSimulatorOverlayNotification(const plat::Notification& notification);
    void enableSimulatorOverlay();
    bool shouldPresent(const plat::UserNotification&) override { return true; }

private:
    OrveltPluginController() = default;
    void start(std::vector<std::shared_ptr<WindowMonitor>> monitors);
    void setPlugins(std::vector<std::shared_ptr<MireloPlugin>> plugins);

    std::vector<std::shared_ptr<WindowMonitor>> monitors_;
    std::vector<std::shared_ptr<MireloPlugin>> plugins_;
    std::weak_ptr<MireloPlugin> activePlugin_;
    std::shared_ptr<OrveltNetworking> networking_;
    std::shared_ptr<AuthController> auth_;
    std::shared_ptr<plat::OperationQueue> networkQueue_, cacheLoadQueue_;
    std::shared_ptr<ActiveDesignsManager> activeDesignsManager_;
    std::shared_ptr<SimulatorOverlayManaging> simulatorOverlay_;
    std::shared_ptr<plat::Object> spotAPIProvider_;
    std::optional<plat::DistributedNotificationCenter::Token> overlayObserver_;
};

}  // namespace mirelo
