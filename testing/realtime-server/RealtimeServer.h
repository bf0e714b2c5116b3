/*
 * Runs a node child process with its standard input and output on two pipes and turns what it
 * prints into a list of lines that tests can search. The reader thread appends to that list under
 * a mutex, and the query methods work on copies of it. A command is written to the child, then
 * waited for as a new line in the list. Shutdown has a fixed order: the child ends first, which
 * ends the reader's input, and only then is the thread joined.
 */
#pragma once
// Starts testing/realtime-server/server.js (node, Socket.IO 4) on 127.0.0.1 and steers it: commands
// go to its standard input, its lines are collected by a reader thread. Waiting runs the main queue,
// so handlers the client queues there run meanwhile.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestSupport.h"

extern char** environ;

namespace orvtest {

struct RealtimeServerOptions {
    int port = 0;
    std::string certificateFile, keyFile;  // TLS when both are set
    int pingIntervalMs = 25000;
    int pingTimeoutMs = 20000;
};

class RealtimeServer {
public:
    using Options = RealtimeServerOptions;

    explicit RealtimeServer(const Options& options = {}) {
        std::vector<std::string> argv{"node", sourceDir() + "/testing/realtime-server/server.js", "--port",
                                      std::to_string(options.port), "--ping-interval",
                                      std::to_string(options.pingIntervalMs), "--ping-timeout",
                                      std::to_string(options.pingTimeoutMs)};
        if (!options.certificateFile.empty()) argv.insert(argv.end(), {"--tls", options.certificateFile, options.keyFile});
        int in[2], out[2];
        // O_CLOEXEC keeps the pipe's own descriptors out of every program spawned from here; the
        // copies made by dup2 at 0 and 1 lack the flag and survive. If a pipe cannot be made, no
        // thread starts and port() stays 0.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        // These pointers lead into the strings of argv, which must stay unchanged until the spawn
        // is done.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, "node", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        // The parent then closes its copies of the child's ends. If out[1] stayed open here, the
        // reader would not see end of file when the server exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toServer_ = in[1];
        fromServer_ = out[0];
        reader_ = std::thread([this] { readLines(); });
        // The prefix is 10 characters long, so "listening 40123" gives 40123. Without such a line
        // in 15 seconds port_ stays 0.
        if (auto line = waitFor("listening ", 15)) port_ = std::stoi(line->substr(10));
    }

    // The descriptor is closed after the join, so the reader cannot be reading from a number that
    // has been given up.
    ~RealtimeServer() {
        stop();
        if (reader_.joinable()) reader_.join();
        ::close(fromServer_);
    }
    RealtimeServer(const RealtimeServer&) = delete;
    RealtimeServer& operator=(const RealtimeServer&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string url(bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    }

    void send(const std::string& command) {
        std::string text = command + "\n";
        if (toServer_ >= 0) (void)!::write(toServer_, text.data(), text.size());
    }

    // Ends the server and waits for it; its lines stay readable.
    void stop() {
        // Makes a second call do nothing, and keeps -1 from reaching kill(), where it addresses
        // every process the caller may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (toServer_ >= 0) ::close(toServer_);
        toServer_ = -1;
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (auto& line : lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    // The first line from `from` on that starts with the prefix, waiting at most `seconds` while
    // running the main queue.
    std::optional<std::string> waitFor(const std::string& prefix, double seconds = 10, std::size_t from = 0) {
        std::optional<std::string> found;
        pumpUntil(
            [&] {
                auto all = lines();
                for (std::size_t i = from; i < all.size(); ++i)
                    if (all[i].rfind(prefix, 0) == 0) {
                        found = all[i];
                        return true;
                    }
                return false;
            },
            seconds);
        return found;
    }
    // Sends a command and waits for the server to confirm it.
    bool command(const std::string& text, double seconds = 10) {
        // Counted before sending, so an earlier confirmation of the same command is not taken for
        // this one.
        auto from = lines().size();
        send(text);
        // "emit a b" waits for "done emit"; without a space find() gives npos and the whole text
        // is the word.
        auto word = text.substr(0, text.find(' '));
        return waitFor("done " + word, seconds, from).has_value();
    }

private:
    void readLines() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fromServer_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, std::size_t(n));
            std::size_t at;
            // One read may hold several lines or part of one: "abc\nde" adds "abc" and keeps "de"
            // until its newline arrives.
            while ((at = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, at));
                pending.erase(0, at + 1);
            }
        }
    }

    pid_t pid_ = -1;
    int toServer_ = -1, fromServer_ = -1;
    int port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace orvtest
