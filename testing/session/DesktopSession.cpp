#include "testing/session/DesktopSession.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "Marionet/ActionBudget.h"
#include "Marionet/SystemSettings.h"
#include "accessibility/Desktop.h"
#include "dispatch/Dispatch.h"
#include "dispatch/WorkSession.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/ProcessInfo.h"
#include "service/Account.h"
#include "service/AuthController.h"
#include "service/ServiceConfiguration.h"
#include "shell/AppDelegate.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltPluginController.h"
#include "shell/OrveltToolbarButton.h"
#include "shell/RealtimeWindow.h"
#include "shell/ShellHooks.h"
#include "ui/Application.h"
#include "ui/Workspace.h"
#include "windowserver/WindowServer.h"

namespace orvtest {

struct DesktopSession::Scopes {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    std::shared_ptr<plat::Bundle> previousBundle = plat::Bundle::main();
    double previousAppKit = Marionet::SystemSettings::appKitVersionNumber();
    std::shared_ptr<plat::Application> previousApplication = plat::Application::sharedPtr();
};

// Samples the main queue: a thread posts a sample, waits until it ran, and posts the next 20 ms
// later; the time a sample waited is a time the main queue was not served.
class DesktopSession::Watchdog {
public:
    Watchdog(double longest, double reportOver, std::function<void(double, const std::string&)> onBlock)
        : state_(std::make_shared<State>()) {
        state_->longest = longest;
        state_->reportOver = reportOver;
        state_->onBlock = std::move(onBlock);
        // Made by the session on the main thread.
        state_->mainThread = pid_t(::syscall(SYS_gettid));
        thread_ = std::thread([state = state_] { watch(state); });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(state_->mutex);
            state_->stop = true;
        }
        state_->wake.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    double longestBlock() const {
        std::lock_guard lock(state_->mutex);
        double open = state_->posted ? blocked(*state_) : 0;
        return std::max(state_->largest, open);
    }
    void nameAction(std::string action) {
        std::lock_guard lock(state_->mutex);
        state_->action = std::move(action);
    }
    // The session's pumps run the application's queue while one lives.
    struct Pumping {
        explicit Pumping(Watchdog* w) : watchdog(w) {
            if (watchdog) ++watchdog->state_->pumping;
        }
        ~Pumping() {
            if (watchdog) --watchdog->state_->pumping;
        }
        Watchdog* watchdog;
    };

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        double longest = 0, reportOver = 0, largest = 0;
        std::function<void(double, const std::string&)> onBlock;
        std::optional<Clock::time_point> posted;
        double queuedAtPost = 0;
        pid_t mainThread = 0;
        std::string action, blockAction;
        bool faulted = false;
        std::atomic<int> pumping{0};
    };
    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    // The seconds the thread has spent ready to run while others held its processor (the
    // kernel's schedstat); 0 where the kernel does not keep them.
    static double queuedSeconds(pid_t thread) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(thread));
        FILE* file = std::fopen(path, "r");
        if (!file) return 0;
        unsigned long long running = 0, queued = 0;
        const int read = std::fscanf(file, "%llu %llu", &running, &queued);
        std::fclose(file);
        return read == 2 ? double(queued) / 1e9 : 0;
    }
    // How long the block under way has held the main thread: its real time less the time the
    // main thread waited for a processor meanwhile. On a machine busier than its processors
    // other processes take the main thread's processor from it, and that is no wait of the
    // application's. Called with the mutex held.
    static double blocked(const State& state) {
        const double queued = queuedSeconds(state.mainThread) - state.queuedAtPost;
        return std::max(0.0, seconds(Clock::now() - *state.posted) - std::max(0.0, queued));
    }
    static std::string during(const std::string& action) {
        return action.empty() ? "while no command ran" : "during \"" + action + "\"";
    }

    static void watch(const std::shared_ptr<State>& state) {
        std::unique_lock lock(state->mutex);
        while (!state->stop) {
            if (!state->posted) {
                state->posted = Clock::now();
                state->queuedAtPost = queuedSeconds(state->mainThread);
                state->faulted = false;
                state->blockAction.clear();
                lock.unlock();
                plat::DispatchQueue::main()->async([state] { sampled(state); });
                lock.lock();
            }
            state->wake.wait_for(lock, std::chrono::milliseconds(20));
            if (!state->posted) continue;
            const double waited = blocked(*state);
            // While the main thread is blocked the action it runs cannot change: it is named now.
            double notice = state->longest;
            if (state->reportOver > 0 && (notice <= 0 || state->reportOver < notice)) notice = state->reportOver;
            if (waited > notice && state->blockAction.empty()) state->blockAction = during(state->action);
            // A test's own work between its pumps (reading a picture by OCR) is no block of the
            // application's: only a block while the main thread runs the application's queue (a
            // pump of the session's) or one of its actions counts.
            const bool inApplication = state->pumping > 0 || Marionet::ActionBudget::isOpenOnMainThread();
            if (state->longest > 0 && waited > state->longest && !state->faulted && inApplication) {
                state->faulted = true;
                char text[64];
                std::snprintf(text, sizeof text, "%g", state->longest);
                const std::string message = std::string("The main thread was blocked more than ") + text + " s " +
                                            state->blockAction;
                lock.unlock();
                plat::fault("main-thread block", message);
                lock.lock();
            }
        }
    }

    static void sampled(const std::shared_ptr<State>& state) {
        double waited = 0;
        std::string action;
        std::function<void(double, const std::string&)> report;
        {
            std::lock_guard lock(state->mutex);
            if (!state->posted) return;
            waited = blocked(*state);
            state->posted.reset();
            state->largest = std::max(state->largest, waited);
            action = state->blockAction.empty() ? during(state->action) : state->blockAction;
            if (state->reportOver > 0 && waited > state->reportOver) report = state->onBlock;
        }
        state->wake.notify_all();
        if (report) report(waited, action);
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

DesktopSession::DesktopSession() : DesktopSession(Options{}) {}

DesktopSession::DesktopSession(Options options) : options_(std::move(options)) { start(); }

void DesktopSession::start() {
    if (options_.manualClock) {
        clock_.emplace();
        // The overlays' refresh loops pause on workers for as long as the session runs; their
        // pauses must not run the test's time on.
        (*clock_)->setOtherThreadsWait(true);
    }
    // Without realtime the window still has its connection, as it would with a service that
    // takes no WebSockets, but it never connects: the tags popover's edits show the connection's
    // alert instead of vanishing.
    if (!options_.realtime)
        mirelo::shellHooks().makeRealtimeConnection = [](const std::string& host,
                                                         const std::shared_ptr<plat::ViewController>& controller) {
            return mirelo::makeWindowRealtimeConnection(host, controller, false);
        };
    else
        mirelo::shellHooks().makeRealtimeConnection = nullptr;  // the shell's own is filled in again
    scopes_ = std::make_unique<Scopes>();
    reachability_ = std::make_unique<plat::ReachabilitySimulation>();
    plat::Screen::setScreens({std::make_shared<plat::Screen>(plat::Rect(0, 0, 1440, 900), plat::Rect(0, 0, 1440, 877), 1, 1)});
    plat::ProcessInfo::setOperatingSystemVersion(plat::OperatingSystemVersion{11, 0, 0});

    // The service, and the bundle pointing at it.
    if (options_.serviceURL) {
        serviceURL_ = *options_.serviceURL;
    } else {
        service_ = std::make_unique<StandInService>();
        authRoutes_ = AuthRoutes::install(*service_);
        projectRoutes_ = ProjectRoutes::install(*service_);
        archiveRoutes_ = ArchiveRoutes::install(*service_);
        bundleRoutes_ = BundleRoutes::install(*service_, "/api", "/bundle-files");
        service_->addUser(kUserEmail, kUserPassword);
        if (!service_->start()) {
            failure_ = "the stand-in service cannot listen";
            return;
        }
        serviceURL_ = service_->baseURL();
    }
    auto info = scopes_->previousBundle ? scopes_->previousBundle->infoDictionary() : plat::Dictionary{};
    info["OrveltHostURL"] = plat::Value(serviceURL_);
    plat::Bundle::setMain(plat::Bundle::withInfo(info, scopes_->previousBundle ? scopes_->previousBundle->bundlePath() : ""));
    mirelo::ServiceAddress::reset();
    if (bundleRoutes_) {
        std::string latest = options_.latestVersion.empty() ? mirelo::AppVersion::shortVersion() : options_.latestVersion;
        bundleRoutes_->setReply("last", "",
                                {200, boost::json::serialize(boost::json::object{
                                          {"status", 200}, {"data", {{"version", latest}, {"files", boost::json::object{}}}}})});
    }

    // Xcode, then the application as the program launches it.
    xcodes_.push_back(desktop::XcodeReleaseFixture::make(options_.xcode));
    Marionet::SystemSettings::setAppKitVersionNumber(xcodes_.front().appKitVersion);
    for (std::size_t i = 1; i < options_.workspaceWindows; ++i) addWorkspaceWindow();
    scopes_->desktop->setProcessTrusted(options_.trusted);

    mirelo::AppDelegate::setRedirectsOutput(false);
    delegate_ = mirelo::launchApplication().delegate;
    // Watched from the launch on, also in a session started without the permission (the run).
    if (options_.longestBlock > 0 || options_.reportBlocksOver > 0)
        watchdog_ = std::make_unique<Watchdog>(options_.longestBlock, options_.reportBlocksOver, options_.onBlock);
    if (!options_.trusted) return;
    if (!pumpUntil([this] { return controller() != nullptr; })) {
        failure_ = "no application controller";
        return;
    }
    waitForPlugins(xcodes_.size());
}

double DesktopSession::longestMainThreadBlock() const { return watchdog_ ? watchdog_->longestBlock() : 0; }

void DesktopSession::nameAction(std::string action) {
    if (watchdog_) watchdog_->nameAction(std::move(action));
}

DesktopSession::~DesktopSession() {
    watchdog_.reset();
    // The application quits as the program quits it, and its work ends while the desktop and the
    // service it works against are still there: nothing of it runs on into the next session.
    const std::uint64_t work = delegate_ ? delegate_->workSession() : 0;
    if (auto app = plat::Application::sharedPtr(); delegate_ && app && app->delegate() == delegate_) app->terminate();
    if (delegate_) delegate_->setOrvelt(nullptr);
    delegate_.reset();
    pump();
    if (work) {
        // Also where the quit was refused (a key down under way).
        plat::endWorkSession(work);
        const auto left = plat::waitForWorkSession(work, options_.longestWorkAfterQuit);
        if (!left.empty()) {
            std::string running;
            for (const auto& queue : left) running += (running.empty() ? "" : ", ") + queue;
            char bound[32];
            std::snprintf(bound, sizeof bound, "%g", options_.longestWorkAfterQuit);
            plat::fault("worker outlived its session", "A worker outlived its session: " + running + " still ran " +
                                                           bound + " s after the application quit");
        }
        // What the last of its workers queued for the main thread runs now, against this session's
        // desktop and service, rather than in the next session of the process.
        pump();
    }
    if (auto* c = clock()) c->cancelAll();
    plat::Application::setShared(scopes_ ? scopes_->previousApplication : nullptr);
    xcodes_.clear();
    plat::Workspace::shared().setRunningApplications({});
    if (service_) service_->stop();
    if (scopes_) {
        plat::Bundle::setMain(scopes_->previousBundle);
        Marionet::SystemSettings::setAppKitVersionNumber(scopes_->previousAppKit);
    }
    mirelo::ServiceAddress::reset();
    mirelo::AppDelegate::setRedirectsOutput(true);
    plat::ProcessInfo::setOperatingSystemVersion(std::nullopt);
    reachability_.reset();
    scopes_.reset();
}

std::shared_ptr<mirelo::OrveltPluginController> DesktopSession::controller() const {
    return delegate_ ? delegate_->orvelt() : nullptr;
}

std::vector<std::shared_ptr<mirelo::MireloPlugin>> DesktopSession::plugins() const {
    auto c = controller();
    return c ? c->pluginList() : std::vector<std::shared_ptr<mirelo::MireloPlugin>>{};
}

bool DesktopSession::waitForPlugins(std::size_t count) {
    if (pumpUntil([&] { return plugins().size() >= count; })) return true;
    failure_ = "expected " + std::to_string(count) + " plugins, have " + std::to_string(plugins().size());
    return false;
}

std::size_t DesktopSession::addWorkspaceWindow() {
    const pid_t pid = desktop::XcodeReleaseFixture::kPid + pid_t(xcodes_.size());
    desktop::XcodeReleaseFixture::Options options;
    options.pid = pid;
    xcodes_.push_back(desktop::XcodeReleaseFixture::make(options_.xcode, options));
    // Each fixture starts as the only running Xcode: list them all again.
    std::vector<const desktop::SimulatedApplication*> running;
    for (const auto& x : xcodes_) running.push_back(&x.app);
    desktop::setRunning(running, 0);
    if (controller()) waitForPlugins(xcodes_.size());
    return xcodes_.size() - 1;
}

void DesktopSession::grantTrust() {
    scopes_->desktop->setProcessTrusted(true);
    if (auto* c = clock()) {
        // The poll sleeps on the manual clock: let it see the grant.
        pumpUntil([&] {
            c->advance(1.0);
            return controller() != nullptr;
        });
    } else {
        pumpUntil([&] { return controller() != nullptr; }, 5);
    }
    waitForPlugins(xcodes_.size());
}

bool DesktopSession::openMainWindow(std::size_t i) {
    auto list = plugins();
    if (i >= list.size()) return false;
    auto plugin = list[i];
    auto overlay = plugin->buttonWindowController();
    auto button = plugin->toolbarButton();
    auto panel = overlay ? overlay->window() : nullptr;
    if (!panel || !button) return false;
    // The middle of the button's image, left of its arrow.
    plat::Point at = button->convertPointToWindow(plat::Point{16, button->bounds().size.height / 2});
    auto& app = plat::Application::shared();
    app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, panel));
    app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, panel));
    pump();
    auto main = plugin->existingWindowController();
    if (!main) return false;
    return pumpUntil([&] { return main->window() && main->window()->isVisible(); }, 5);
}

void DesktopSession::advance(double seconds) {
    Watchdog::Pumping pumping(watchdog_.get());
    if (auto* c = clock()) {
        // In steps, so that blocks the timers queue run before later timers fire.
        double left = seconds;
        while (left > 1e-9) {
            double step = std::min(left, 0.05);
            c->advance(step);
            left -= step;
            pump();
        }
        return;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void DesktopSession::pump() {
    Watchdog::Pumping pumping(watchdog_.get());
    plat::RunLoop::drain();
}

bool DesktopSession::pumpUntil(const std::function<bool()>& done, double seconds) {
    Watchdog::Pumping pumping(watchdog_.get());
    // Real time: for work of other threads, never for timers of a manual clock.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        plat::RunLoop::drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool DesktopSession::signIn() {
    auto controller = this->controller();
    if (!controller) return false;
    httplib::Client client(serviceURL_);
    auto bundle = plat::Bundle::main();
    std::string secret = bundle ? bundle->objectForInfoDictionaryKey("OrveltClientSecret").stringValue().value_or("") : "";
    boost::json::object body{{"grant_type", "password"}, {"client_id", "mirelo-ps"}, {"client_secret", secret},
                             {"username", kUserEmail}, {"password", kUserPassword}};
    auto reply = client.Post("/api/oauth/token", boost::json::serialize(body), "application/json");
    if (!reply || reply->status != 200) return false;
    boost::system::error_code ec;
    auto parsed = boost::json::parse(reply->body, ec);
    if (ec || !parsed.is_object()) return false;
    // A password grant answers {"data": {"accessToken", "refreshToken", "tokenType", "expiresIn"}}.
    const auto* data = parsed.as_object().if_contains("data");
    if (!data || !data->is_object()) return false;
    const auto& tokens = data->as_object();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto* v = tokens.if_contains(key);
        return v && v->is_string() ? std::optional<std::string>(std::string(v->as_string())) : std::nullopt;
    };
    auto* lifetime = tokens.if_contains("expiresIn");
    auto account = std::make_shared<mirelo::Account>(text("accessToken"), text("refreshToken"),
                                                     lifetime && lifetime->is_int64() ? lifetime->as_int64() : 3600,
                                                     text("tokenType").value_or("Bearer"));
    controller->auth()->setNewAccount(account);
    pump();
    return controller->auth()->account() != nullptr;
}

}  // namespace orvtest
