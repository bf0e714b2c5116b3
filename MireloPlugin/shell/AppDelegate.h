#pragma once
// Where the application begins: the output goes to the log, the reporters start, the process
// waits for the Accessibility permission and only then makes the application controller. A quit
// asked for with the keyboard is refused.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/OrveltApplication.h"
#include "ui/Application.h"

namespace mirelo {

class OrveltPluginController;
class WindowMonitor;
struct LaunchedApplication;

inline constexpr const char* kPluginActivatedEvent = "Overlay_PluginActivated";
inline constexpr const char* kAnalyticsIdentifierKey = "OrveltAnalyticsIdentifier";
inline constexpr const char* kErrorReporterKey = "OrveltErrorReporterKey";
inline constexpr const char* kAccessibilityAlertTitle = "Please allow Accessibility access for Orvelt Plugin";
inline constexpr const char* kAccessibilityAlertText =
    "Click a lock in the bottom to allow making changes and set the checkmark near \"OrveltXcode8\".";

class AppDelegate : public plat::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    using ControllerFactory =
        std::function<std::shared_ptr<OrveltPluginController>(std::vector<std::shared_ptr<WindowMonitor>>)>;

    void applicationWillFinishLaunching(const plat::Notification&) override;
    void applicationDidFinishLaunching(const plat::Notification&) override;
    // False (cancel) while the current event is a key down; true (terminate now) otherwise.
    bool applicationShouldTerminate() override;
    // Ends the application's work session: its workers (the overlays' update loops, the Interface
    // Builder batches, the permission poll) stop at their next step. Whoever ends the process or
    // starts the next application waits for them (plat::waitForWorkSession).
    void applicationWillTerminate(const plat::Notification&) override;
    // The work session of this application, started at its launch.
    std::uint64_t workSession() const { return workSession_; }

    // The launch sequence (main thread); the permission check goes to a global queue.
    void startUp();

    // Set once the permission is confirmed; the only owner of the controller.
    std::shared_ptr<OrveltPluginController> orvelt() const { return orvelt_; }
    void setOrvelt(std::shared_ptr<OrveltPluginController> controller) { orvelt_ = std::move(controller); }

    // How the controller is made (tests); the program's makes an OrveltPluginController.
    static void setControllerFactory(ControllerFactory factory);
    static ControllerFactory controllerFactory();
    // Whether the first launch hook sends the output to the log (the run command and the
    // desktop session keep it where it is). True unless set.
    static void setRedirectsOutput(bool redirects);

private:
    friend LaunchedApplication launchApplication();
    std::shared_ptr<OrveltPluginController> orvelt_;
    std::uint64_t workSession_ = 0;
};

// Whether a debugger traces this process (TracerPid of /proc/self/status).
bool isProcessTraced();
// Unless traced: makes ~/.orvelt and appends standard error and output to its log.
void logOutputRedirect();
void accessibilityPermissionCheck(const std::shared_ptr<AppDelegate>& delegate);
// Returns once the process is trusted: one alert, one prompt, then a check every 1.0 s.
void waitForAccessibilityTrust();
void showAccessibilityAlert();
// Main queue: the Xcode window monitor and the controller over it. Without a service host the
// process logs "OrveltHostURL is missing in Info.plist" and ends with status 1.
void createPluginController(AppDelegate& delegate);

// The application object of the Info.plist's principal class with its delegate, launched but
// without its run loop (the run command and the tests drive the main queue themselves).
struct LaunchedApplication {
    std::shared_ptr<plat::Application> application;
    std::shared_ptr<AppDelegate> delegate;
};
LaunchedApplication launchApplication();
// The program: launches, runs the main run loop until the application terminates (Ctrl-C and
// SIGTERM ask it to) and returns the process's exit status.
int applicationMain(int argc, char** argv);
// The status applicationMain returns (1 after a start that could not go on).
int applicationExitStatus();

}  // namespace mirelo
