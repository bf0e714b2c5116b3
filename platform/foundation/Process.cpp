#include "foundation/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dispatch/Waits.h"

extern char** environ;

namespace plat {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

std::optional<ProcessResult> runProcess(const std::string& path, const std::vector<std::string>& args,
                                        const std::optional<std::string>& workingDirectory, bool errorIntoOutput) {
    // Waiting for another program: on the main thread bounded by its action (the program is ended
    // when the time runs out), and a fault outside one while the main thread runs a block of its
    // queue (the application's work; a test's own body starts the programs it reads its results
    // with as it likes).
    std::optional<double> bound;
    if (isWaitWatched()) bound = waitAllowance("wait for process " + path);
    const auto start = std::chrono::steady_clock::now();
    auto left = [&]() -> int {
        if (!bound) return -1;
        const double rest = *bound - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return rest > 0 ? int(rest * 1000) + 1 : 0;
    };
    struct Charge {
        const std::optional<double>& bound;
        std::chrono::steady_clock::time_point start;
        ~Charge() {
            if (bound) chargeWait(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    } charge{bound, start};
    int out[2], err[2];
    // Close-on-exec, so a process started at the same time by another thread does not inherit
    // our pipe ends and keep them open.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    Fd outRead{out[0]}, outWrite{out[1]};
    if (::pipe2(err, O_CLOEXEC) != 0) return std::nullopt;
    Fd errRead{err[0]}, errWrite{err[1]};

    FileActions fa;
    posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa.actions, errorIntoOutput ? outWrite.fd : errWrite.fd, STDERR_FILENO);
    if (workingDirectory) posix_spawn_file_actions_addchdir_np(&fa.actions, workingDirectory->c_str());

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // A bare name is looked up in PATH; either way the arguments go to the program as they are.
    bool search = path.find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, path.c_str(), &fa.actions, nullptr, argv.data(), environ)
                    : posix_spawn(&pid, path.c_str(), &fa.actions, nullptr, argv.data(), environ);
    outWrite.reset();
    errWrite.reset();
    if (rc != 0) return std::nullopt;

    ProcessResult result;
    // Read both pipes as they fill, so a child writing much to one never blocks on the other.
    pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errorOutput};
    int open = 2;
    char buffer[65536];
    bool outOfTime = false;
    while (open > 0) {
        const int ready = ::poll(fds, 2, left());
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            outOfTime = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open;
            }
        }
    }

    int status = 0;
    // A program still running when the time ran out is ended, so that it is reaped at once.
    if (outOfTime) ::kill(pid, SIGKILL);
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, bound && !outOfTime ? WNOHANG : 0);
        if (ended == pid) break;
        if (ended < 0) {
            if (errno == EINTR) continue;
            if (outOfTime) return std::nullopt;
            return result;
        }
        // Still running with its output closed: waited for while time is left.
        if (left() == 0) {
            outOfTime = true;
            ::kill(pid, SIGKILL);
            continue;
        }
        struct timespec pause {0, 5'000'000};
        ::nanosleep(&pause, nullptr);
    }
    if (outOfTime) return std::nullopt;
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
    return result;
}

}  // namespace plat
