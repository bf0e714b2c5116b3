#pragma once
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct ProcessResult {
    int exitStatus = -1;   // exit code, or 128 + signal
    std::string output;    // standard output
    std::string errorOutput;
};

// Starts `path` with argv = path, args... through posix_spawn (never a shell) and waits for it.
// Nothing when it could not be started. Waiting for it is a wait on work the caller does not own
// (dispatch/Waits.h): on the main thread within an action it is ended when the action's time runs
// out (nothing then), and outside one, in a block of the main queue, it is the fault "main-thread
// wait". With errorIntoOutput the child's standard error goes
// into the same pipe as its standard output (`output` holds both, interleaved as written).
std::optional<ProcessResult> runProcess(const std::string& path, const std::vector<std::string>& args,
                                        const std::optional<std::string>& workingDirectory = std::nullopt,
                                        bool errorIntoOutput = false);

}  // namespace plat
