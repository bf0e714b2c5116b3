// orvelt-run: the application over the stand-in service and a simulated Xcode, on the system
// clock, for a person at a terminal. Every shown window of ours is kept as a picture in a folder;
// commands on standard input drive the windows (see README, "Running the application"). The
// application's log goes to its log file (HOME/.orvelt/orvelt_xcode.log), or with --verbose to the
// terminal; the run's own lines always go to the terminal.
//   orvelt-run [--xcode VERSION] [--service URL] [--windows DIR] [--project DIR] [--verbose]
//   orvelt-run --commands        prints the command table of docs/run.md
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "accessibility/Desktop.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "net/URL.h"
#include "overlays/WindowMonitor.h"
#include "shell/AppDelegate.h"
#include "shell/MireloPlugin.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/session/DemoDesktop.h"
#include "testing/session/DemoService.h"
#include "testing/session/DesktopSession.h"
#include "testing/session/RunCommands.h"
#include "testing/session/RunContext.h"
#include "testing/session/RunPictures.h"
#include "testing/session/TerminalPresenter.h"
#include "ui/Application.h"

namespace {

using namespace orvtest::run;

// What a signal handler may touch: flags and the pipe that wakes the main thread.
std::atomic<bool> gSignalledQuit{false};
std::atomic<bool> gSignalledShot{false};
int gWakePipe[2] = {-1, -1};

void onSignal(int signal) {
    if (signal == SIGUSR1) gSignalledShot = true;
    else gSignalledQuit = true;
    char byte = 1;
    [[maybe_unused]] auto n = write(gWakePipe[1], &byte, 1);
}

// The lines read from standard input, handed to the main thread one at a time. The reading thread
// holds this alone; main() sets the handler and takes it away before what it calls goes. At most
// 1000 lines wait: the reader then waits for the main thread to take one, so no line is lost
// (piped commands beyond that wait their turn); a line longer than 4 KiB is said and dropped.
class Inbox : public std::enable_shared_from_this<Inbox> {
public:
    static constexpr std::size_t kMostWaiting = 1000, kLongestLine = 4096;
    // Reading thread.
    void post(std::string line) {
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return lines_.size() < kMostWaiting || closed_; });
            if (closed_) return;
            lines_.push_back(std::move(line));
        }
        plat::DispatchQueue::main()->async([weak = weak_from_this()] {
            if (auto inbox = weak.lock()) inbox->deliver();
        });
    }
    // Main thread; null stops the delivery (and a reader waiting for room stops waiting).
    void setHandler(std::function<void(const std::string&)> handler) {
        std::lock_guard lock(mutex_);
        closed_ = !handler;
        handler_ = std::move(handler);
        room_.notify_all();
    }

private:
    void deliver() {
        std::function<void(const std::string&)> handler;
        std::string line;
        {
            std::lock_guard lock(mutex_);
            if (lines_.empty() || !handler_) return;
            line = std::move(lines_.front());
            lines_.pop_front();
            handler = handler_;
            room_.notify_all();
        }
        handler(line);
    }

    std::mutex mutex_;
    std::condition_variable room_;
    std::deque<std::string> lines_;
    std::function<void(const std::string&)> handler_;
    bool closed_ = false;
};

// Ctrl-C ends the run at once: it ends the session bus and the keyring beside the program, so the
// modal runs open then are aborted, innermost first, rather than waited for as a typed quit is.
void abortModalRuns() {
    auto& app = plat::Application::shared();
    if (!gSignalledQuit || !app.modalWindow()) return;
    app.abortModal();
    plat::DispatchQueue::main()->async(abortModalRuns);
}

bool serviceAllowed(const std::string& text) {
    auto url = plat::URL::fromString(text);
    if (!url || url->host().empty()) return false;
    if (url->scheme() == "https") return true;
    const std::string& host = url->host();
    return url->scheme() == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]");
}

// The application's button in Xcode's window shows.
bool toolbarButtonShows(orvtest::DesktopSession& session) {
    auto plugins = session.plugins();
    auto button = plugins.empty() ? nullptr : plugins.front()->toolbarButton();
    auto window = button ? button->window() : nullptr;
    return window && window->isVisible();
}

struct Options {
    orvtest::DesktopSession::Options session;
    std::string windows = plat::fs::homeFolder() + "/windows";
    std::string project;
    bool verbose = false;
};

constexpr const char* kUsage = "[--xcode VERSION] [--service URL] [--windows DIR] [--project DIR] [--verbose]";

// 0 when the options read; else the exit status, said on standard error.
int readOptions(int argc, char** argv, Options& options) {
    options.session.manualClock = false;
    options.session.trusted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--verbose") {
            options.verbose = true;
            continue;
        }
        const bool known = option == "--xcode" || option == "--windows" || option == "--project" || option == "--service";
        if (!known || i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s %s\n", argv[0], kUsage);
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--xcode") options.session.xcode = value;
        else if (option == "--windows") options.windows = value;
        else if (option == "--project") options.project = value;
        else if (serviceAllowed(value)) options.session.serviceURL = value;
        else {
            std::fprintf(stderr, "orvelt-run: --service takes https, or http on 127.0.0.1, localhost or ::1\n");
            return 2;
        }
    }
    const auto& versions = orvtest::desktop::XcodeReleaseFixture::versions();
    if (std::find(versions.begin(), versions.end(), options.session.xcode) == versions.end()) {
        std::string known;
        for (const auto& v : versions) known += " " + v;
        std::fprintf(stderr, "orvelt-run: no simulated Xcode %s; there are:%s\n", options.session.xcode.c_str(), known.c_str());
        return 2;
    }
    return 0;
}

// Runs the application until a quit; the exit status.
int run(const Options& options, Terminal& terminal) {
    std::atomic<bool> quitTyped{false};
    const auto quitting = [&quitTyped] { return quitTyped.load() || gSignalledQuit.load(); };
    auto presenter = std::make_shared<TerminalPresenter>(terminal, isatty(STDIN_FILENO), quitting);
    plat::ModalPresenter::setCurrent(presenter);
    // The watchdog's line: the main thread held more than 2 s, and by which command.
    auto sessionOptions = options.session;
    sessionOptions.longestBlock = 0;
    sessionOptions.reportBlocksOver = 2;
    sessionOptions.onBlock = [&terminal](double seconds, const std::string& action) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", seconds);
        terminal.say(std::string("The main thread was blocked ") + text + " s " + action);
    };
    orvtest::DesktopSession session(sessionOptions);
    if (!session.failure().empty()) {
        terminal.say("orvelt-run: " + session.failure());
        return 1;
    }
    std::optional<DemoService> served;
    if (session.service() && !(served = serveDemoProject(session, ORV_SOURCE_DIR, terminal))) return 1;
    std::unique_ptr<DemoDesktop> demo;
    if (!options.project.empty()) {
        // The Simulator starts once the application's button shows in Xcode (below), so that its
        // overlay's button always comes after it: the windows' numbers are the same in every run.
        demo = openDemoProject(session, options.project, terminal, false);
        if (!demo) return 1;
        terminal.say("Project: " + options.project + "/Demo.xcodeproj, Demo/Main.xib in Interface Builder");
    }
    orvtest::desktop::SimulatedWindowPictures simulated(getpid());
    terminal.say("Process " + std::to_string(getpid()) + " (kill -USR1 rewrites every picture)");
    terminal.say("Service: " + session.serviceURL());
    terminal.say("Pictures: " + options.windows);
    Pictures pictures(options.windows, terminal);
    pictures.removeEarlier();
    presenter->setWindowNumbers([&pictures](const plat::WindowPtr& window) { return pictures.numberFor(window); });
    RunContext context{session, terminal, pictures, *presenter, quitTyped, demo.get(), {}, {}, {}};

    // Standard input: a line at a time to the main thread, also while a modal window runs (its
    // own loop runs the main queue), so that the commands that close it arrive.
    auto inbox = std::make_shared<Inbox>();
    inbox->setHandler([&context](const std::string& line) {
        if (line == "\n") return context.say("A line of at most 4096 characters, please");
        runCommand(context, line);
    });
    std::thread([inbox] {
        // A line longer than the cap is kept no further and handed on as a lone line feed.
        std::string line;
        bool tooLong = false;
        for (int c; (c = std::cin.get()) != EOF;) {
            if (c == '\n') {
                inbox->post(tooLong ? "\n" : line);
                line.clear();
                tooLong = false;
            } else if (line.size() < Inbox::kLongestLine) {
                line += char(c);
            } else {
                tooLong = true;
            }
        }
    }).detach();
    // Signals wake the main thread; a quit also ends a wait for an answer.
    std::thread([presenter] {
        char byte;
        while (read(gWakePipe[0], &byte, 1) > 0) {
            presenter->wake();
            plat::DispatchQueue::main()->async(abortModalRuns);
        }
    }).detach();

    // An application slow to say which windows it has holds up what is made of them (Xcode's toolbar
    // button): said once, so that nobody wonders why nothing shows.
    auto waitingSaid = std::make_shared<bool>(false);
    auto waitingObserver = plat::NotificationCenter::defaultCenter().addObserver(
        mirelo::kWindowMonitorWaitsForApplicationNotification, nullptr, plat::DispatchQueue::main(),
        [&terminal, waitingSaid](const plat::Notification& n) {
            if (std::exchange(*waitingSaid, true)) return;
            auto it = n.userInfo.find("application");
            const std::string* name = it == n.userInfo.end() ? nullptr : it->second.string();
            const std::string who = name ? *name : "the application";
            terminal.say("Waiting for " + who + ": it answers slowly, and what the application shows over it waits for " +
                         who + "'s answer");
        });
    // The user grants the Accessibility permission 2 s after the system asked.
    auto desktop = plat::ax::Desktop::current();
    bool grantScheduled = false;
    // A request the stand-in has no reply for is one its demo content lacks: said, once each.
    std::size_t requestsSeen = 0;
    auto sayUnanswered = [&] {
        if (!session.service()) return;
        const auto requests = session.service()->requests();
        for (; requestsSeen < requests.size() && requests[requestsSeen].status != 0; ++requestsSeen)
            if (requests[requestsSeen].status == 404)
                terminal.say("The stand-in service has nothing at " + requests[requestsSeen].method + " " +
                             requests[requestsSeen].target + " (404)");
    };
    std::function<void()> tick = [&] {
        if (quitting()) return;
        if (!grantScheduled && desktop->trustPromptRequests() > 0) {
            grantScheduled = true;
            plat::DispatchQueue::main()->after(2.0, [desktop, &terminal] {
                desktop->setProcessTrusted(true);
                terminal.say("Accessibility permission granted");
            });
        }
        if (context.demo && !context.demo->simulator && toolbarButtonShows(session)) context.demo->startSimulator(terminal);
        reportShownMenus(context);
        reportOpenedLinks(context);
        sayUnanswered();
        if (context.demo) context.demo->layCanvas();
        pictures.refresh(gSignalledShot.exchange(false), [&] {
            simulated.refresh([&context](plat::GraphicsContext& ctx, const plat::ax::NodePtr& element, const plat::Rect& rect) {
                if (context.demo) context.demo->paint(ctx, element, rect);
            });
        });
        plat::DispatchQueue::main()->after(0.25, tick);
    };
    plat::DispatchQueue::main()->async(tick);
    // A quit waits for the modal windows' own loops to end: it is seen once back at this level.
    plat::RunLoop::runUntil(quitting);
    plat::NotificationCenter::defaultCenter().removeObserver(waitingObserver);
    terminal.say("Quitting");
    inbox->setHandler(nullptr);
    plat::Application::shared().terminate();
    plat::ModalPresenter::setCurrent(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--commands") {
        std::fputs(commandTable().c_str(), stdout);
        return 0;
    }
    Options options;
    if (int status = readOptions(argc, argv, options)) return status;
    bool isFolder = false;
    if (!plat::fs::createDirectory(options.windows, true, 0755) && !(plat::fs::exists(options.windows, &isFolder) && isFolder)) {
        std::fprintf(stderr, "orvelt-run: cannot make %s\n", options.windows.c_str());
        return 1;
    }
    if (pipe(gWakePipe) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaction(s, &action, nullptr);

    // The run's lines stay on the terminal; the application's log goes to its file, as it does
    // where it runs for real, unless asked for here.
    Terminal terminal(STDOUT_FILENO);
    if (!options.verbose) {
        mirelo::logOutputRedirect();
        terminal.say("Log: " + plat::fs::homeFolder() + "/.orvelt/orvelt_xcode.log (--verbose shows it here)");
    }
    const int status = run(options, terminal);
    std::fflush(stdout);
    std::fflush(stderr);
    // The reader of standard input may still wait for a line: end without destructors.
    std::_Exit(status);
}
