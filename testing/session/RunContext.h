#pragma once
// What orvelt-run's commands work on: the session, the demo project, the pictures, the terminal
// and the menus shown last. main() makes it and hands it to every command and to the periodic
// look at the windows; nothing of it is global, and all of it lives on the main thread but the
// terminal.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace plat {
class Menu;
}

namespace orvtest {
class DesktopSession;
}

namespace orvtest::run {

class Pictures;
class TerminalPresenter;
struct DemoDesktop;

// The run's own lines go to the terminal the run started on, wherever the application's log goes.
class Terminal {
public:
    // Writes to a copy of `fd`, line-buffered.
    explicit Terminal(int fd);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // Any thread.
    void say(const std::string& line);

private:
    std::mutex mutex_;
    std::FILE* out_ = nullptr;
};

struct RunContext {
    orvtest::DesktopSession& session;
    Terminal& terminal;
    Pictures& pictures;
    TerminalPresenter& presenter;
    // `quit` was typed: the run ends once the main run loop is back at its own level.
    std::atomic<bool>& quitTyped;
    // Null without a project (--project).
    DemoDesktop* demo = nullptr;
    // The menu printed last, which `choose` picks from, and the menus last seen shown.
    std::shared_ptr<plat::Menu> shownMenu;
    std::weak_ptr<plat::Menu> lastContextMenu, lastArrowMenu;
    // The menu showings printed so far (plat::Menu::showings()).
    std::uint64_t menusSeen = 0;
    // The workspace's calls said so far (links and files opened).
    std::size_t workspaceCallsSeen = 0;

    void say(const std::string& line) { terminal.say(line); }
};

}  // namespace orvtest::run
