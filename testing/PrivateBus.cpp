/*
 * Starts one dbus-daemon for the process on first use and points chosen notification centres at it
 * by changing an environment variable while they connect. The first call that needs the bus builds
 * a static PrivateBus, whose constructor forks the daemon and reads its address from a pipe, and
 * whose destructor stops it. The outcome is kept: after a failed start the address stays empty and
 * no new start is tried.
 */
#include "testing/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "foundation/DistributedNotificationCenter.h"

namespace orvtest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStartSeconds = 10;
constexpr double kStopSeconds = 5;
constexpr std::size_t kMaxAddressBytes = 4096;

// Resolves the full path before the fork, since execv does not search PATH. Empty PATH entries are
// skipped, not taken as the current folder; an empty result means not found.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

class PrivateBus {
public:
    PrivateBus() { start(); }
    ~PrivateBus() { stop(); }
    // After construction exactly one of `address` and `failure` is non-empty.
    std::string address;
    std::string failure;

private:
    void start() {
        const std::string program = findProgram("dbus-daemon");
        if (program.empty()) {
            failure = "no dbus-daemon on PATH";
            return;
        }
        int fds[2];
        // Close-on-exec keeps both ends out of other programs this process starts; the child makes
        // an inheritable descriptor 3 for itself.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            failure = "no pipe";
            return;
        }
        // Everything the child uses is made before the fork: between fork and exec it may only
        // make system calls, as other threads may hold the allocator's lock.
        std::vector<std::string> args{program, "--session", "--nofork", "--nopidfile", "--print-address=3"};
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // exec.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        const int writeEnd = fds[1];
        pid_ = ::fork();
        if (pid_ == 0) {
            // Ends with this process however it ends (a crash, ctest's kill on a time-out), so no
            // daemon outlives a test program.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before prctl took effect, the death signal would never come; a
            // changed parent id shows that.
            if (::getppid() != parent) ::_exit(127);
            // A signal mask survives exec. With SIGTERM blocked, the daemon would ignore stop()
            // until it is killed.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // dup2 clears close-on-exec on the copy but does nothing when both numbers are equal,
            // so then the flag is cleared by hand.
            if (writeEnd == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else if (::dup2(writeEnd, 3) != 3) {
                ::_exit(127);
            }
            // Its notes (such as a refused descriptor limit) are no part of any test's output.
            int quiet = ::open("/dev/null", O_RDWR);
            if (quiet >= 0) {
                ::dup2(quiet, 0);
                ::dup2(quiet, 1);
                ::dup2(quiet, 2);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(writeEnd);
        if (pid_ < 0) {
            ::close(fds[0]);
            failure = "fork failed";
            return;
        }
        // The daemon writes its address and a line end once it listens.
        std::string text;
        const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
        while (text.find('\n') == std::string::npos && text.size() < kMaxAddressBytes) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            // A time-out or an interrupted poll goes back to the top, where the time left is
            // worked out again.
            if (::poll(&p, 1, int(left)) <= 0) continue;
            char chunk[256];
            ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            // Zero is the end of the pipe, as when the daemon exits early. It can be seen only
            // because the parent closed its own write end.
            if (n <= 0) break;
            text.append(chunk, std::size_t(n));
        }
        ::close(fds[0]);
        auto newline = text.find('\n');
        if (newline == std::string::npos || newline == 0) {
            failure = "dbus-daemon gave no address: \"" + text.substr(0, 200) + "\"";
            stop();
            return;
        }
        address = text.substr(0, newline);
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto end = Clock::now() + std::chrono::duration<double>(kStopSeconds);
        int status = 0;
        // Zero means still running. Any other answer, an error included, ends the wait; after
        // kStopSeconds SIGKILL takes over.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Makes a second stop() do nothing, as when the destructor follows a failed start: the old
        // number may belong to another process by then.
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

PrivateBus& privateBus() {
    static PrivateBus bus;
    return bus;
}

}  // namespace

const std::string& privateBusAddress() { return privateBus().address; }
const std::string& privateBusFailure() { return privateBus().failure; }

// The lock keeps two calls from mixing up their changes to the variable. Only a domain that
// connected is remembered, so a repeated call for it returns early and a failed one asks the
// centre again.
bool moveDistributedNotificationsToPrivateBus(const std::string& reverseDomain) {
    static std::mutex mutex;
    static std::set<std::string> moved;
    std::lock_guard lock(mutex);
    if (moved.count(reverseDomain)) return true;
    const std::string& address = privateBusAddress();
    if (address.empty()) return false;
    // Copied, because setenv may invalidate the pointer getenv returned. An unset variable stays
    // distinct from an empty one and is unset again afterwards.
    std::optional<std::string> previous;
    if (const char* shared = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous = shared;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Returns once the centre has connected (or failed to), so the variable may go back at once.
    const bool connected = plat::DistributedNotificationCenter::forDomain(reverseDomain).isConnected();
    if (previous) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (connected) moved.insert(reverseDomain);
    return connected;
}

}  // namespace orvtest
