// orvelt-run: the application over the stand-in service and a simulated Xcode, on the system
// clock, for a person at a terminal. Every shown window of ours is kept as a picture in a folder;
// commands on standard input drive the windows (see README, "Running the application").
//   orvelt-run [--xcode VERSION] [--service URL] [--windows DIR]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "accessibility/Desktop.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "net/URL.h"
#include "testing/design-fixture/DesignFixture.h"
#include "testing/session/DesktopSession.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/WindowCapture.h"
#include "windowserver/WindowServer.h"

namespace {

std::atomic<bool> gQuit{false};
std::atomic<bool> gShot{false};
int gWakePipe[2] = {-1, -1};

void onSignal(int signal) {
    if (signal == SIGUSR1) gShot = true;
    else gQuit = true;
    char byte = 1;
    [[maybe_unused]] auto n = write(gWakePipe[1], &byte, 1);
}

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Alerts wait for "answer <button>" from standard input; without a terminal the first button.
class TerminalPresenter : public plat::ModalPresenter {
public:
    explicit TerminalPresenter(bool interactive) : interactive_(interactive) {}

    plat::ModalAnswer present(const plat::PresentedModal& m) override {
        std::vector<std::string> buttons = m.buttons;
        if (buttons.empty()) buttons.push_back(m.kind == plat::PresentedModal::Kind::Alert ? "OK" : "Cancel");
        std::string line = "Alert \"" + m.messageText + "\"";
        if (!m.informativeText.empty()) line += ": " + m.informativeText;
        line += " [";
        for (std::size_t i = 0; i < buttons.size(); ++i) line += (i ? "] [" : "") + buttons[i];
        line += "]";
        plat::ModalAnswer answer;
        answer.button = m.kind == plat::PresentedModal::Kind::Alert ? buttons.front() : "Cancel";
        if (!interactive_) {
            say(line + " (answered \"" + answer.button + "\": no terminal)");
            return answer;
        }
        say(line + " -- type: answer <button>");
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.wait(lock, [&] {
            if (gQuit) return true;
            for (const auto& b : buttons)
                if (pending_ && *pending_ == b) return true;
            if (pending_) {
                say("No button \"" + *pending_ + "\"");
                pending_.reset();
            }
            return false;
        });
        if (pending_) answer.button = *pending_;
        pending_.reset();
        waiting_ = false;
        return answer;
    }

    // False when no alert waits.
    bool answer(const std::string& button) {
        std::lock_guard lock(mutex_);
        if (!waiting_) return false;
        pending_ = button;
        changed_.notify_all();
        return true;
    }
    void wake() { changed_.notify_all(); }

private:
    bool interactive_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    std::optional<std::string> pending_;
};

std::string fileTitle(const std::string& title) {
    std::string out;
    for (char c : title) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
                     c == '_' || c == '-';
        out += plain ? c : '_';
        if (out.size() >= 60) break;
    }
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
    return out.empty() ? "window" : out;
}

// Keeps <number>-<title>.png for each shown window of ours and desktop.png for the screen.
class Pictures {
public:
    explicit Pictures(std::string folder) : folder_(std::move(folder)) {}

    // Main thread.
    void refresh(bool force) {
        auto& app = plat::Application::shared();
        std::map<const plat::Window*, bool> seen;
        for (const auto& window : app.orderedWindows()) {
            if (!window->isVisible()) continue;
            seen[window.get()] = true;
            auto& entry = entries_[window.get()];
            if (!entry.number) entry.number = ++lastNumber_;
            entry.window = window;
            plat::Image image = window->renderImage(1.0);
            if (!image) continue;
            std::string path = folder_ + "/" + std::to_string(entry.number) + "-" + fileTitle(window->title()) + ".png";
            auto bytes = image.pngData();
            if (!force && path == entry.path && bytes == entry.png) continue;
            if (!entry.path.empty() && entry.path != path) plat::fs::removeItem(entry.path);
            if (plat::fs::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644)) {
                entry.path = path;
                entry.png = std::move(bytes);
                say(path);
            }
        }
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (seen.count(it->first)) {
                ++it;
                continue;
            }
            if (!it->second.path.empty()) {
                plat::fs::removeItem(it->second.path);
                say("removed " + it->second.path);
            }
            it = entries_.erase(it);
        }
        desktop(force);
    }

    plat::WindowPtr window(int number) const {
        for (const auto& [_, entry] : entries_)
            if (entry.number == number) return entry.window.lock();
        return nullptr;
    }

private:
    struct Entry {
        int number = 0;
        std::weak_ptr<plat::Window> window;
        std::string path;
        plat::Bytes png;
    };

    void desktop(bool force) {
        std::vector<std::uint32_t> numbers;
        for (const auto& window : plat::Application::shared().orderedWindows())
            if (window->isVisible()) numbers.push_back(window->windowNumber());
        for (const auto& info : plat::ws::windowListCopyWindowInfo(plat::ws::ListOption::OnScreenOnly, 0)) {
            const std::int64_t* n = info[plat::ws::kWindowNumber].integer();
            if (n && std::find(numbers.begin(), numbers.end(), std::uint32_t(*n)) == numbers.end())
                numbers.push_back(std::uint32_t(*n));
        }
        plat::Image screen = plat::windowListImage(numbers, plat::WindowImageOption::NominalResolution,
                                                   plat::Rect(0, 0, 1440, 900));
        if (!screen) screen = plat::Image::blank(plat::Size{1440, 900}, 1.0);
        auto bytes = screen.pngData();
        if (!force && bytes == desktopPNG_) return;
        std::string path = folder_ + "/desktop.png";
        if (plat::fs::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644)) {
            desktopPNG_ = std::move(bytes);
            say(path);
        }
    }

    std::string folder_;
    std::map<const plat::Window*, Entry> entries_;
    int lastNumber_ = 0;
    plat::Bytes desktopPNG_;
};

bool serviceAllowed(const std::string& text) {
    auto url = plat::URL::fromString(text);
    if (!url || url->host().empty()) return false;
    if (url->scheme() == "https") return true;
    const std::string& host = url->host();
    return url->scheme() == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]");
}

void sendKey(int keyCode, const std::string& characters) {
    auto& app = plat::Application::shared();
    auto window = app.keyWindow();
    if (!window) {
        say("No key window");
        return;
    }
    app.sendEvent(plat::Event::key(plat::EventType::KeyDown, keyCode, characters, window));
    app.sendEvent(plat::Event::key(plat::EventType::KeyUp, keyCode, characters, window));
}

void runCommand(const std::string& line, Pictures& pictures) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "click") {
        int number = 0;
        double x = 0, y = 0;
        if (!(in >> number >> x >> y)) return say("usage: click <number> <x> <y>");
        auto window = pictures.window(number);
        if (!window) return say("No window " + std::to_string(number));
        // Points from the picture's top left; the window's own from its bottom left.
        plat::Point at(x, window->frame().size.height - y);
        auto& app = plat::Application::shared();
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, window));
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, window));
    } else if (verb == "type") {
        std::string text;
        std::getline(in, text);
        if (!text.empty() && text.front() == ' ') text.erase(text.begin());
        for (char c : text) sendKey(0, std::string(1, c));
    } else if (verb == "key") {
        std::string name;
        in >> name;
        if (name == "return") sendKey(plat::KeyCode::Return, "\r");
        else if (name == "tab") sendKey(plat::KeyCode::Tab, "\t");
        else if (name == "escape") sendKey(plat::KeyCode::Escape, "\x1b");
        else say("usage: key return|tab|escape");
    } else if (verb == "shot") {
        pictures.refresh(true);
    } else if (verb == "quit") {
        gQuit = true;
    } else if (!verb.empty()) {
        say("Commands: click <number> <x> <y> | type <text> | key return|tab|escape | answer <button> | shot | quit");
    }
}

// The stand-in serves one project, "Demo project", with one design, "Fixture": the fixture design
// of the tests (a 200 x 200 iOS design with a red and a blue square asset), archived as the
// application downloads it, with its preview. False, with the reason on standard error, when the
// design cannot be made.
bool serveDemoProject(orvtest::DesktopSession& session) {
    const std::string project = "demo", design = "d1", updatedAt = "2026-01-02T00:00:00.000Z";
    std::string work = plat::fs::makeTemporaryDirectory("orvelt-demo");
    bool made = !work.empty() && orvtest::writeDesignFixture(ORV_SOURCE_DIR, work, design, {"--updated-at", updatedAt, "--preview"});
    auto tar = made ? plat::runProcess("/usr/bin/tar", {"czf", work + "/bundle.tar.gz", "-C", work + "/" + design, "bundle"})
                    : std::nullopt;
    auto archive = tar && tar->exitStatus == 0 ? plat::fs::readText(work + "/bundle.tar.gz") : std::nullopt;
    auto preview = archive ? plat::fs::readText(work + "/" + design + "/bundle/document.png") : std::nullopt;
    // The service's data file is the design alone; the application wraps it in the design's record.
    auto stored = archive ? plat::fs::readText(work + "/" + design + "/bundle/data.json") : std::nullopt;
    boost::system::error_code ec;
    auto parsed = stored ? boost::json::parse(*stored, ec) : boost::json::value();
    const auto* record = !ec && parsed.is_object() ? parsed.as_object().if_contains("data") : nullptr;
    const auto* root = record && record->is_object() ? record->as_object().if_contains("data") : nullptr;
    if (!work.empty()) plat::fs::removeItem(work);
    if (!archive || !preview || !root) {
        std::fprintf(stderr, "orvelt-run: cannot make the demo design (python3 and tar)\n");
        return false;
    }
    auto* archives = session.archiveRoutes();
    archives->put(design + "/bundle.tar.gz", *archive, "application/gzip");
    archives->put(design + "/bundle/document.png", *preview, "image/png");
    archives->put(design + "/bundle/data.json", boost::json::serialize(*root), "application/json");
    session.projectRoutes()->setProjects(
        boost::json::array{boost::json::object{{"id", project},
                                                {"name", "Demo project"},
                                                {"type", "ios"},
                                                {"baseline", "@1x"},
                                                {"bundles", boost::json::array{design}},
                                                {"bundlesCount", 1},
                                                {"updatedAt", updatedAt},
                                                {"bundlesUpdatedAt", updatedAt}}});
    auto* bundles = session.bundleRoutes();
    boost::json::object listed{{"id", design},     {"bundle", design},       {"status", "ready"},
                               {"name", "Fixture"}, {"updatedAt", updatedAt}, {"blobUrlPrefix", archives->prefix(design)}};
    bundles->setReply("listing", project,
                      {200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", boost::json::array{listed}}})});
    bundles->setReply("members", project,
                      {200, boost::json::serialize(boost::json::object{
                                {"status", 200},
                                {"data", boost::json::array{boost::json::object{
                                             {"email", orvtest::DesktopSession::kUserEmail}, {"profile", {{"name", "Demo"}}}}}}})});
    bundles->setReply("metadata", project, {200, R"({"status":200,"data":{"metadata":{"bundles":[]}}})"});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    orvtest::DesktopSession::Options options;
    options.manualClock = false;
    options.trusted = false;
    std::string windows = plat::fs::homeFolder() + "/windows";
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s [--xcode VERSION] [--service URL] [--windows DIR]\n", argv[0]);
            return 2;
        }
        std::string value = argv[++i];
        if (option == "--xcode") options.xcode = value;
        else if (option == "--windows") windows = value;
        else if (option == "--service") {
            if (!serviceAllowed(value)) {
                std::fprintf(stderr, "orvelt-run: --service takes https, or http on 127.0.0.1, localhost or ::1\n");
                return 2;
            }
            options.serviceURL = value;
        } else {
            std::fprintf(stderr, "usage: %s [--xcode VERSION] [--service URL] [--windows DIR]\n", argv[0]);
            return 2;
        }
    }
    const auto& versions = orvtest::desktop::XcodeReleaseFixture::versions();
    if (std::find(versions.begin(), versions.end(), options.xcode) == versions.end()) {
        std::string known;
        for (const auto& v : versions) known += " " + v;
        std::fprintf(stderr, "orvelt-run: no simulated Xcode %s; there are:%s\n", options.xcode.c_str(), known.c_str());
        return 2;
    }
    bool isFolder = false;
    if (!plat::fs::createDirectory(windows, true, 0755) && !(plat::fs::exists(windows, &isFolder) && isFolder)) {
        std::fprintf(stderr, "orvelt-run: cannot make %s\n", windows.c_str());
        return 1;
    }

    if (pipe(gWakePipe) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaction(s, &action, nullptr);

    auto presenter = std::make_shared<TerminalPresenter>(isatty(STDIN_FILENO));
    plat::ModalPresenter::setCurrent(presenter);
    int status = 0;
    {
        orvtest::DesktopSession session(options);
        if (!session.failure().empty()) {
            std::fprintf(stderr, "orvelt-run: %s\n", session.failure().c_str());
            return 1;
        }
        if (session.service() && !serveDemoProject(session)) return 1;
        say("Process " + std::to_string(getpid()) + " (kill -USR1 rewrites every picture)");
        say("Service: " + session.serviceURL());
        say("Pictures: " + windows);
        Pictures pictures(windows);

        // Standard input: answers go straight to a waiting alert (the main thread waits in it);
        // everything else runs on the main queue.
        std::thread([presenter, &pictures] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line.rfind("answer ", 0) == 0) {
                    if (!presenter->answer(line.substr(7))) say("No alert is waiting");
                    continue;
                }
                plat::DispatchQueue::main()->async([line, &pictures] { runCommand(line, pictures); });
                if (line == "quit") break;
            }
        }).detach();
        // Signals wake the main queue.
        std::thread([presenter] {
            char byte;
            while (read(gWakePipe[0], &byte, 1) > 0) {
                presenter->wake();
                plat::DispatchQueue::main()->async([] {});
            }
        }).detach();

        // The user grants the Accessibility permission 2 s after the system asked.
        auto desktop = plat::ax::Desktop::current();
        bool grantScheduled = false;
        std::function<void()> tick = [&] {
            if (gQuit) return;
            if (!grantScheduled && desktop->trustPromptRequests() > 0) {
                grantScheduled = true;
                plat::DispatchQueue::main()->after(2.0, [desktop] {
                    desktop->setProcessTrusted(true);
                    say("Accessibility permission granted");
                });
            }
            pictures.refresh(gShot.exchange(false));
            plat::DispatchQueue::main()->after(0.25, tick);
        };
        plat::DispatchQueue::main()->async(tick);
        plat::RunLoop::runUntil([] { return gQuit.load(); });
        say("Quitting");
        plat::Application::shared().terminate();
    }
    plat::ModalPresenter::setCurrent(nullptr);
    // Not fflush(nullptr): the reader of standard input holds that stream's lock.
    std::fflush(stdout);
    std::fflush(stderr);
    // Background threads (stdin, the permission poll) may still run: end without destructors.
    std::_Exit(status);
}
