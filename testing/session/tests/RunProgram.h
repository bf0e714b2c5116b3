#pragma once
// scripts/run started as a person starts it: its own process group, commands written to its
// standard input, everything it prints in a file, Ctrl-C to end it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Process.h"
#include "testing/TestSupport.h"

extern char** environ;

namespace runtest {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls (10 ms steps, bounded) until `found` holds.
inline bool waitFor(const std::function<bool()>& found, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (found()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found();
}

inline std::string identify(const std::string& file) {
    auto r = orvtest::runTool("/usr/bin/identify", {"-format", "%wx%h", file});
    return r && r->exitStatus == 0 ? r->output : "unreadable";
}

class RunProgram {
public:
    // scripts/run with the arguments; its output goes to `out`. With `terminal`, its standard input
    // is a terminal (a pseudo-terminal that echoes nothing), as for a person typing the commands:
    // alerts wait for `answer`.
    RunProgram(const std::vector<std::string>& arguments, const std::string& out, bool terminal = false) : out_(out) {
        // At most two runs at once on the machine (each draws its pictures four times a second),
        // held for the run's life; and one starting at a time, as each run's scripts/run sets up
        // and builds in the same tree first, held until it has started (below).
        waitFor([&] {
            for (int i = 0; i < kRunsAtOnce && slot_ < 0; ++i) {
                const int fd = open((orvtest::buildDir() + "/.run-program.slot" + std::to_string(i)).c_str(),
                                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) slot_ = fd;
                else if (fd >= 0) close(fd);
            }
            return slot_ >= 0;
        }, 3600);
        lock_ = open((orvtest::buildDir() + "/.run-program.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ >= 0) flock(lock_, LOCK_EX);
        int input[2] = {-1, -1};
        if (terminal ? !openTerminal(input) : pipe(input) != 0) return;
        std::string script = orvtest::sourceDir() + "/scripts/run";
        std::vector<std::string> args{script};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            std::string var = *e;
            // The run makes its own session bus and keyring.
            if (var.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) && var.rfind("ORV_BUILD_DIR=", 0) &&
                var.rfind("ORV_BUNDLE_DIR=", 0))
                envText.push_back(var);
        }
        envText.push_back("ORV_BUILD_DIR=" + orvtest::buildDir());
        envText.push_back("ORV_JOBS=2");
        std::vector<char*> env;
        for (auto& v : envText) env.push_back(v.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawn(&pid_, script.c_str(), &actions, &attr, argv.data(), env.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(input[0]);
        input_ = input[1];
        // Started: it printed where its pictures go, or it ended (bounded as a first build is).
        auto ended = [&] {
            siginfo_t info{};
            return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid_;
        };
        waitFor([&] { return output().find("\nPictures: ") != std::string::npos || ended(); }, pid_ > 0 ? 900 : 0);
        if (lock_ >= 0) close(std::exchange(lock_, -1));
    }
    ~RunProgram() {
        if (pid_ > 0 && !ended_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
        if (lock_ >= 0) close(lock_);
        if (slot_ >= 0) close(slot_);
    }
    RunProgram(const RunProgram&) = delete;
    RunProgram& operator=(const RunProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once the run ended by itself within `seconds`; nothing before.
    std::optional<int> exitStatus(double seconds) {
        int status = 0;
        if (pid_ <= 0 || !waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds)) return std::nullopt;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid() const { return pid_; }
    bool send(const std::string& line) {
        return input_ >= 0 && write(input_, line.data(), line.size()) == ssize_t(line.size());
    }
    std::string output() const { return readAll(out_); }
    // The output after `from` characters holds the text (bounded wait).
    bool printed(const std::string& text, double seconds, std::size_t from = 0) const {
        return waitFor([&] { auto o = output(); return o.size() > from && o.find(text, from) != std::string::npos; },
                       seconds);
    }
    // Ctrl-C reaches the whole foreground group; true when the run ended within 20 s.
    bool end() {
        if (pid_ <= 0) return false;
        kill(-pid_, SIGINT);
        int status = 0;
        ended_ = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 20);
        if (!ended_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            ended_ = true;
            return false;
        }
        return true;
    }
    // The number of the last picture printed for the pictures folder whose size is `size`; 0
    // when none.
    int pictureOfSize(const std::string& windows, const std::string& size) const {
        std::regex picture(windows + "/([0-9]+)-[^\n]*\\.png");
        std::string text = output();
        int number = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), picture); it != std::sregex_iterator(); ++it)
            if (identify((*it)[0]) == size) number = std::stoi((*it)[1]);
        return number;
    }
    // The toolbar button's picture number once the Simulator overlay's button shows too, as
    // README's first step waits: a panel that shows the first time takes the keys, so the main
    // window a click opens before the overlay's button shows would lose them to it. 0 when both
    // do not show within `seconds`.
    int toolbarButton(const std::string& windows, double seconds) const {
        int button = 0;
        waitFor([&] { return pictureOfSize(windows, "40x30") != 0 && (button = pictureOfSize(windows, "45x38")) != 0; },
                seconds);
        return pictureOfSize(windows, "40x30") != 0 ? button : 0;
    }
    // The path of picture `number` as last printed.
    std::string picturePath(const std::string& windows, int number) const {
        std::regex picture(windows + "/" + std::to_string(number) + "-[^\n]*\\.png");
        std::string text = output(), path;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), picture); it != std::sregex_iterator(); ++it)
            path = (*it)[0];
        return path;
    }

private:
    // A pseudo-terminal: [0] the side the run reads, [1] the side commands are written to.
    static bool openTerminal(int ends[2]) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0) return false;
        const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
        const int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
        termios mode{};
        if (slave < 0 || tcgetattr(slave, &mode) != 0) {
            close(master);
            if (slave >= 0) close(slave);
            return false;
        }
        // Lines as typed, nothing echoed back for nobody to read.
        mode.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        tcsetattr(slave, TCSANOW, &mode);
        ends[0] = slave;
        ends[1] = master;
        return true;
    }

    std::string out_;
    pid_t pid_ = 0;
    int input_ = -1;
    static constexpr int kRunsAtOnce = 2;
    int lock_ = -1, slot_ = -1;
    bool ended_ = false;
};

}  // namespace runtest
