#pragma once
// Runs a tool as a child process (posix_spawn with the arguments as they are, never through a
// shell) and returns what it printed on standard output and standard error together. There is no
// run with administrator rights: nothing calls one, and running any tool as root at a caller's
// word is not something this program offers.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"

namespace mirelo {

class ShellCommand {
public:
    static constexpr std::int64_t kLaunchFailedCode = 667;
    static constexpr std::int64_t kExitStatusCode = 666;

    // Waits for the tool; answers its output trimmed of white space and line breaks at both ends
    // (the exit status is not looked at). When it cannot be started: nothing, and `error` (when
    // given) gets code 667 with the reason as its domain; otherwise `error` is cleared.
    static std::optional<std::string> executeCommand(const std::string& path, const std::vector<std::string>& arguments,
                                                     plat::Error* error = nullptr);
    static std::optional<std::string> executeCommand(const std::string& path, const std::vector<std::string>& arguments,
                                                     const std::optional<std::string>& workingDirectory,
                                                     plat::Error* error);

    // The run without waiting: the completion gets the output as printed (not trimmed) on the main
    // queue, with an error of code 666 "Task exited with status N" when the status is not 0. A
    // tool that cannot be started is logged and reported with no text and code 667.
    using Completion = std::function<void(std::optional<std::string> output, std::optional<plat::Error> error)>;
    void executeCommand(const std::string& path, const std::vector<std::string>& arguments, Completion completion);
    void executeCommand(const std::string& path, const std::vector<std::string>& arguments,
                        const std::optional<std::string>& workingDirectory, Completion completion);

    // What the asynchronous runs collected.
    std::string taskOutput() const;

private:
    // Shared with running children, so a run may outlive this object and still report.
    struct Output {
        std::mutex mutex;
        std::string bytes;
    };
    std::shared_ptr<Output> taskOutput_ = std::make_shared<Output>();
};

}  // namespace mirelo
