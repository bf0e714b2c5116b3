#pragma once
// scripts/run started as a person starts it: its own process group, commands written to its
// standard input, everything it prints in a file, Ctrl-C to end it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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
    auto r = plat::runProcess("/usr/bin/identify", {"-format", "%wx%h", file});
    return r && r->exitStatus == 0 ? r->output : "unreadable";
}

class RunProgram {
public:
    // scripts/run with the arguments; its output goes to `out`.
    RunProgram(const std::vector<std::string>& arguments, const std::string& out) : out_(out) {
        int input[2];
        if (pipe(input) != 0) return;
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
    }
    ~RunProgram() {
        if (pid_ > 0 && !ended_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
    }
    RunProgram(const RunProgram&) = delete;
    RunProgram& operator=(const RunProgram&) = delete;

    bool started() const { return pid_ > 0; }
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
    // The path of picture `number` as last printed.
    std::string picturePath(const std::string& windows, int number) const {
        std::regex picture(windows + "/" + std::to_string(number) + "-[^\n]*\\.png");
        std::string text = output(), path;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), picture); it != std::sregex_iterator(); ++it)
            path = (*it)[0];
        return path;
    }

private:
    std::string out_;
    pid_t pid_ = 0;
    int input_ = -1;
    bool ended_ = false;
};

}  // namespace runtest
