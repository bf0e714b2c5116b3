#include "foundation/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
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
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
    return result;
}

}  // namespace plat
