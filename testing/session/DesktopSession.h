#pragma once
// The whole application in one process, for tests of every subsystem and for the run command:
// the stand-in service (all routes, the default user, the running version as the latest), a
// simulated Xcode in the window server, reachability, Info.plist's "OrveltHostURL" at the
// service, the application launched as the program launches it but without its run loop, and by
// default a manual clock. Everything it set up is undone when it ends: the application quits, and
// the work it queued ends before the desktop and the service go.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "net/Reachability.h"
#include "testing/desktop/XcodeReleaseFixtures.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/AuthRoutes.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/ProjectRoutes.h"
#include "testing/service/StandInService.h"

namespace mirelo {
class AppDelegate;
class MireloPlugin;
class OrveltPluginController;
}  // namespace mirelo

namespace orvtest {

class DesktopSession {
public:
    static constexpr const char* kUserEmail = "demo@orvelt.local";
    static constexpr const char* kUserPassword = "orvelt";

    struct Options {
        // An Xcode release of the fixtures: "8.2.1", "9.4.1", "10.3", "11.3", "12.5", "15.0".
        std::string xcode = "12.5";
        std::size_t workspaceWindows = 1;
        // False: the system clock (the run command).
        bool manualClock = true;
        // False: the process starts without the Accessibility permission.
        bool trusted = true;
        // An outside service (https, or http on loopback); none: the stand-in on a free port.
        std::optional<std::string> serviceURL;
        // Each reply of the service's latest-version route names this version; empty: the running one.
        std::string latestVersion;
        // False: plugin windows have a realtime connection that never connects. The stand-in service declines
        // WebSockets, and on the manual clock every advance past a reconnection timer would open
        // another real connection; the realtime tests run their own Socket.IO peer.
        bool realtime = false;
        // The main-thread watchdog, on real time less the time the main thread waited for a
        // processor that other processes held: the main queue left waiting longer than this,
        // while the main thread runs the application's work (a pump of the session's, or an
        // action: not the test's own work between its pumps), is the fault "main-thread block"
        // (test programs fail the test). A test of a hung or slow application may declare a
        // shorter bound, never a longer one. 0: no watchdog.
        double longestBlock = 7.0;
        // Called on the main thread once a block longer than `reportBlocksOver` seconds has ended,
        // with its length and the action that ran when it was seen (the run prints it).
        double reportBlocksOver = 0;
        std::function<void(double seconds, const std::string& action)> onBlock;
        // How long the session's end waits (real time) for the quit application's workers to stop:
        // one still queued or running then is the fault "worker outlived its session".
        double longestWorkAfterQuit = 20;
    };

    DesktopSession();
    explicit DesktopSession(Options options);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // False when the application did not come up (no controller, or fewer plugins than windows);
    // failure() says what.
    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // Seeding: the stand-in's routes (null with an outside service).
    StandInService* service() { return service_.get(); }
    AuthRoutes* authRoutes() { return authRoutes_.get(); }
    ProjectRoutes* projectRoutes() { return projectRoutes_.get(); }
    BundleRoutes* bundleRoutes() { return bundleRoutes_.get(); }
    ArchiveRoutes* archiveRoutes() { return archiveRoutes_.get(); }
    std::string serviceURL() const { return serviceURL_; }
    plat::ManualClock* clock() { return clock_ ? clock_->get().get() : nullptr; }
    plat::ReachabilitySimulation& reachability() { return *reachability_; }

    std::shared_ptr<mirelo::AppDelegate> delegate() const { return delegate_; }
    std::shared_ptr<mirelo::OrveltPluginController> controller() const;
    std::vector<std::shared_ptr<mirelo::MireloPlugin>> plugins() const;
    desktop::XcodeReleaseFixture& xcode(std::size_t index = 0) { return xcodes_.at(index); }
    std::size_t xcodeCount() const { return xcodes_.size(); }

    // Another workspace window (an Xcode process of its own); its index. Waits (bounded) for its
    // plugin.
    std::size_t addWorkspaceWindow();
    // Grants the Accessibility permission (a session started untrusted).
    void grantTrust();
    // Clicks the toolbar button of plugin i as the user would; true once its main window shows.
    bool openMainWindow(std::size_t i = 0);
    // Manual clock: advances it by `seconds`, running the main queue after each due timer. System
    // clock: runs the main queue for that long.
    void advance(double seconds);
    // Runs the main queue's pending blocks (and those they queue).
    void pump();
    // Runs the main queue until done() holds; bounded by `seconds` of real time.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 10);
    // Signs the default user in through the service's token endpoint, as the sign-in page would.
    bool signIn();

    // The longest the main queue has waited so far (seconds of real time), the block still under
    // way included.
    double longestMainThreadBlock() const;
    // Names what the main thread does from now on (the run's command), for the watchdog's
    // report; empty: nothing named.
    void nameAction(std::string action);

private:
    struct Scopes;
    class Watchdog;
    void start();
    bool waitForPlugins(std::size_t count);

    Options options_;
    std::string failure_;
    std::unique_ptr<Scopes> scopes_;
    std::optional<plat::ManualClock::Scope> clock_;
    std::unique_ptr<plat::ReachabilitySimulation> reachability_;
    std::unique_ptr<StandInService> service_;
    std::shared_ptr<AuthRoutes> authRoutes_;
    std::shared_ptr<ProjectRoutes> projectRoutes_;
    std::shared_ptr<BundleRoutes> bundleRoutes_;
    std::shared_ptr<ArchiveRoutes> archiveRoutes_;
    std::string serviceURL_;
    // A deque: a window handed out by xcode(i) stays where it is as others are added.
    std::deque<desktop::XcodeReleaseFixture> xcodes_;
    std::shared_ptr<mirelo::AppDelegate> delegate_;
    std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace orvtest
