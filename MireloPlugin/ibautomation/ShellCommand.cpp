/*
 * Runs a child process through plat::runProcess, either on the calling thread or on the global
 * queue. The blocking calls hand back trimmed output. The asynchronous ones append the raw output
 * to a buffer held by shared pointer, then hop to the main queue to build the error from the exit
 * status and call the completion. A mutex guards that buffer, because workers and the main queue
 * both touch it.
 */
#include "ibautomation/ShellCommand.h"

#include <memory>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Process.h"

namespace mirelo {

namespace {

const char* const kShellLaunchFailure = "launch path not accessible";

plat::Error shellLaunchError() {
    return plat::Error{kShellLaunchFailure, ShellCommand::kLaunchFailedCode, kShellLaunchFailure, {}};
}

// Text made of blanks alone gives an empty string. For "  a b\n" first is 2 and last is 4, so 3
// characters, "a b", remain; inner blanks stay.
std::string trimmedShellOutput(const std::string& text) {
    const char* blank = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blank);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(blank);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> ShellCommand::executeCommand(const std::string& path, const std::vector<std::string>& arguments,
                                                        plat::Error* error) {
    return executeCommand(path, arguments, std::nullopt, error);
}

std::optional<std::string> ShellCommand::executeCommand(const std::string& path, const std::vector<std::string>& arguments,
                                                        const std::optional<std::string>& workingDirectory,
                                                        plat::Error* error) {
    auto result = plat::runProcess(path, arguments, workingDirectory, true);
    if (!result) {
        if (error) *error = shellLaunchError();
        return std::nullopt;
    }
    // Cleared on success too, so an error left over from an earlier call is not taken for this
    // one's.
    if (error) *error = plat::Error{};
    return trimmedShellOutput(result->output);
}

void ShellCommand::executeCommand(const std::string& path, const std::vector<std::string>& arguments,
                                  Completion completion) {
    executeCommand(path, arguments, std::nullopt, std::move(completion));
}

void ShellCommand::executeCommand(const std::string& path, const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& workingDirectory, Completion completion) {
    // The child is started and read on a worker, so the caller never waits for it.
    auto done = std::make_shared<Completion>(std::move(completion));
    // The worker captures this pointer instead of the command object, which may be gone by the
    // time the child ends.
    auto output = taskOutput_;
    plat::DispatchQueue::global()->async([output, path, arguments, workingDirectory, done] {
        auto result = plat::runProcess(path, arguments, workingDirectory, true);
        if (!result) {
            plat::log("Shell command execution failed! " + std::string(kShellLaunchFailure) + ": " + path);
            if (*done) (*done)(std::nullopt, shellLaunchError());
            return;
        }
        {
            std::lock_guard lock(output->mutex);
            output->bytes += result->output;
        }
        const int status = result->exitStatus;
        plat::DispatchQueue::main()->async([output, status, done] {
            std::optional<plat::Error> error;
            // A failing tool still delivers its output: status 2 gives the text together with
            // "Task exited with status 2". Callers have to look at the error, not at whether there
            // is text.
            if (status != 0) {
                std::string text = "Task exited with status " + std::to_string(status);
                error = plat::Error{text, kExitStatusCode, text, {}};
            }
            std::string text;
            {
                std::lock_guard lock(output->mutex);
                text = output->bytes;
            }
            // An empty completion is allowed; the output is then still collected for taskOutput().
            if (*done) (*done)(std::move(text), error);
        });
    });
}

std::string ShellCommand::taskOutput() const {
    // A worker may be appending right now, so the copy is made under the lock.
    std::lock_guard lock(taskOutput_->mutex);
    return taskOutput_->bytes;
}

}  // namespace mirelo
