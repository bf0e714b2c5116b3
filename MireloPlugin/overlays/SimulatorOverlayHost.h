#pragma once
// What the Simulator overlay asks of the application controller: its services, the Simulator
// overlay setting and its alert service. The controller is observable under "plugins", whose
// changes it announces (on any thread) when Xcode windows open or close.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/ActiveDesignsManager.h"
#include "cache/PluginChain.h"
#include "foundation/Object.h"
#include "ui/Alert.h"
#include "ui/View.h"

namespace mirelo {

class AuthController;
class OrveltNetworking;

inline constexpr const char* kPluginsKey = "plugins";
inline constexpr const char* kSimulatorOverlayEnabledKey = "SimulatorOverlayEnabled";
inline constexpr const char* kUserDidEnableSimulatorOverlayNotification = "UserDidEnableSimulatorOverlay";

// One alert of the application's alert service.
struct AlertRequest {
    // The service's default title when absent.
    std::optional<std::string> messageText;
    std::string informativeText;
    plat::ViewPtr accessoryView;
    plat::AlertStyle style = plat::AlertStyle::Warning;
    // In order; the first answers 1000.
    std::vector<std::string> buttons;
    // Shown as a sheet on the modal window's attached sheet or the main window when one qualifies;
    // otherwise run modally, the completion called after it.
    bool sheet = false;
    std::function<void(long response)> completion;
};

class SimulatorOverlayHost : public plat::Object, public OrveltPluginControllerInterface {
public:
    std::string className() const override { return "OrveltPluginController"; }

    virtual std::shared_ptr<AuthController> auth() const = 0;
    virtual std::shared_ptr<OrveltNetworking> networking() const = 0;
    virtual std::shared_ptr<ActiveDesignsManager> activeDesignsManager() const = 0;

    // "SimulatorOverlayEnabled" of the application's own defaults; true when missing or not a truth
    // value.
    virtual bool simulatorOverlayEnabled() const = 0;
    // Stored synchronously on the defaults store's queue.
    virtual void setSimulatorOverlayEnabled(bool enabled) = 0;

    // ORVAlertService.showAlert: builds the alert with the buttons in order and shows it.
    virtual std::shared_ptr<plat::Alert> showAlert(const AlertRequest& request) = 0;
};

}  // namespace mirelo
