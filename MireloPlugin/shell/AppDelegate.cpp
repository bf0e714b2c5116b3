#include "shell/AppDelegate.h"
#include "shell/AccountHooks.h"
#include "shell/OrveltViewController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "accessibility/AX.h"
#include "assets/library/ProjectSummaryViewController.h"
#include "clock/Clock.h"
#include "common/ORVAlertService.h"
#include "dispatch/Dispatch.h"
#include "dispatch/WorkSession.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "ibautomation/conflicts/ORVConflictList.h"
#include "ibautomation/drop/ORVProcessingWindow.h"
#include "overlays/WindowMonitor.h"
#include "reporting/Reporting.h"
#include "runtime/Runtime.h"
#include "service/ServiceConfiguration.h"
#include "shell/OrveltPluginController.h"
#include "shell/RealtimeWindow.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

namespace {
std::mutex gFactoryMutex;
AppDelegate::ControllerFactory& factorySlot() {
    static AppDelegate::ControllerFactory factory;
    return factory;
}
std::atomic<int> gExitStatus{0};
std::atomic<bool> gRedirectsOutput{true};

std::string infoText(const char* key) {
    auto bundle = plat::Bundle::main();
    return bundle ? bundle->objectForInfoDictionaryKey(key).stringValue().value_or("") : "";
}
}  // namespace

void AppDelegate::setControllerFactory(ControllerFactory factory) {
    std::lock_guard lock(gFactoryMutex);
    factorySlot() = std::move(factory);
}

AppDelegate::ControllerFactory AppDelegate::controllerFactory() {
    std::lock_guard lock(gFactoryMutex);
    return factorySlot();
}

void AppDelegate::setRedirectsOutput(bool redirects) { gRedirectsOutput = redirects; }

void AppDelegate::applicationWillFinishLaunching(const plat::Notification&) {
    if (gRedirectsOutput) logOutputRedirect();
}

void AppDelegate::applicationDidFinishLaunching(const plat::Notification&) { startUp(); }

bool AppDelegate::applicationShouldTerminate() {
    auto event = plat::Application::shared().currentEvent();
    return !(event && event->type() == plat::EventType::KeyDown);
}

void AppDelegate::applicationWillTerminate(const plat::Notification&) {
    if (workSession_) plat::endWorkSession(workSession_);
}

void AppDelegate::startUp() {
    plat::log("Started! v." + AppVersion::shortVersion() + " " + AppVersion::build());
    std::string analytics = infoText(kAnalyticsIdentifierKey);
    if (!analytics.empty()) plat::reporting::AnalyticsClient::shared().start(analytics);
    plat::DispatchQueue::main()->async([] { plat::reporting::AnalyticsClient::shared().track(kPluginActivatedEvent); });
    plat::reporting::ErrorReporterConfiguration configuration;
    configuration.autoNotify = false;
    configuration.apiKey = infoText(kErrorReporterKey);
    if (!configuration.apiKey.empty()) plat::reporting::ErrorReporter::shared().start(configuration);
    plat::Application::shared().setPresentationOptions(plat::PresentationOptions::AutoHideMenuBar);
    auto self = shared_from_this();
    plat::DispatchQueue::global(plat::QoS::Default)->async([self] { accessibilityPermissionCheck(self); });
}

bool isProcessTraced() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            try {
                return std::stol(line.substr(10)) != 0;
            } catch (...) {
                return false;
            }
        }
    }
    return false;
}

void logOutputRedirect() {
    if (isProcessTraced()) return;
    FilesystemUtils::ensureHomeFolder(".orvelt");
    std::string path = plat::fs::homeFolder() + "/.orvelt/orvelt_xcode.log";
    // Owner-only, appended to, never truncated; a failure leaves the output where it was. A link
    // planted there is not followed, and a named pipe or device is refused without waiting for a
    // reader: only a regular file becomes the log, and an existing one is made owner-only.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)) {
        close(fd);
        return;
    }
    fcntl(fd, F_SETFL, O_APPEND);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(fd, STDERR_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

void accessibilityPermissionCheck(const std::shared_ptr<AppDelegate>& delegate) {
    plat::log("Checking AX permissions");
    if (!plat::ax::isProcessTrustedWithOptions(false)) {
        plat::log("Will ask user for Accessibility Permission");
        waitForAccessibilityTrust();
    }
    // An application that quit while it waited makes no controller.
    if (plat::workEnded()) return;
    plat::DispatchQueue::main()->async([delegate] { createPluginController(*delegate); });
}

void waitForAccessibilityTrust() {
    plat::DispatchQueue::main()->sync([] { showAccessibilityAlert(); });
    plat::ax::isProcessTrustedWithOptions(true);
    while (!plat::workEnded() && !plat::ax::isProcessTrustedWithOptions(false)) plat::clock().sleep(1.0);
}

void showAccessibilityAlert() {
    ORVAlertService::showAlert(kAccessibilityAlertTitle, kAccessibilityAlertText, nullptr,
                               plat::AlertStyle::Informational, {"OK"}, false, [](long) {});
}

void createPluginController(AppDelegate& delegate) {
    if (!ServiceAddress::inUse()) {
        plat::log("OrveltHostURL is missing in Info.plist");
        gExitStatus = 1;
        plat::Application::shared().terminate();
        return;
    }
    std::vector<std::shared_ptr<WindowMonitor>> monitors{std::make_shared<XcodeAXWindowMonitor>()};
    auto factory = AppDelegate::controllerFactory();
    delegate.setOrvelt(factory ? factory(std::move(monitors)) : OrveltPluginController::make(std::move(monitors)));
}

LaunchedApplication launchApplication() {
    OrveltApplication::registerClass();
    installRealtimeWindows();
    OrveltViewController::install();
    installAccountHooks();
    // The processing cover shows the drop's progress box; the canvas makes its conflicts list.
    installProcessingContent();
    ORVConflictViewController::install();
    // The project summary's colours button opens the colour palette window.
    installSummaryColorPalette();
    std::string principal = infoText("NSPrincipalClass");
    auto app = std::dynamic_pointer_cast<plat::Application>(
        plat::runtime::allocClassNamed(principal.empty() ? "OrveltApplication" : principal));
    if (!app) app = std::make_shared<OrveltApplication>();
    plat::Application::setShared(app);
    auto delegate = std::make_shared<AppDelegate>();
    // Everything the launch queues off the main thread is this application's work.
    delegate->workSession_ = plat::startWorkSession();
    app->setDelegate(delegate);
    app->finishLaunching();
    return {app, delegate};
}

int applicationExitStatus() { return gExitStatus.load(); }

namespace {
int gQuitPipe[2] = {-1, -1};
// The longest a quit waits for the application's workers: a batch step against a hung Xcode
// takes at most one time-out.
constexpr double kQuitWorkBound = 8.0;
void onQuitSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = write(gQuitPipe[1], &byte, 1);
}
}  // namespace

int applicationMain(int, char**) {
    // A quit signal may land on any thread; the handler only wakes a thread that asks the
    // application to terminate on the main queue.
    if (pipe2(gQuitPipe, O_CLOEXEC) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::thread([] {
        char byte;
        while (read(gQuitPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        plat::DispatchQueue::main()->async([] { plat::Application::shared().terminate(); });
    }).detach();

    // Termination ends the main run loop even when it comes inside a nested (modal) run, whose
    // stop alone would leave the outer loop running.
    auto terminated = std::make_shared<std::atomic<bool>>(false);
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kApplicationWillTerminateNotification, nullptr, nullptr,
        [terminated](const plat::Notification&) { *terminated = true; });
    installDesktopFileOpener();
    LaunchedApplication launched = launchApplication();
    // After the launch made the data folder the store lives in.
    OrveltUserDefaults& defaults = OrveltUserDefaults::standard();
    if (gExitStatus == 0 && !*terminated) plat::RunLoop::runUntil([terminated] { return terminated->load(); });
    plat::NotificationCenter::defaultCenter().removeObserver(token);
    // A terminated application's workers stop at their next step: a batch or a write under way
    // ends before the process does, within a bound.
    if (launched.delegate) {
        plat::endWorkSession(launched.delegate->workSession());
        auto left = plat::waitForWorkSession(launched.delegate->workSession(), kQuitWorkBound);
        for (const auto& work : left) plat::log("Quit with work still running on " + work);
    }
    defaults.synchronize();
    // Threads of the permission poll and of the queues may still run: the process ends here
    // without running destructors under them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(gExitStatus.load());
}

}  // namespace mirelo
