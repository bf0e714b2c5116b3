#pragma once
// What the stand-in service serves in the trial run: one project, "Demo project" (iOS, @1x), with
// one design, "Fixture" (the tests' fixture design with its text, its shape and its divider group,
// archived as the application downloads it, with its preview), its two versions, its members (the
// user alone), no spots, and a brand book with one font the design uses, DejaVu Sans, served
// from the system's file.
#include <memory>
#include <optional>
#include <string>

namespace orvtest {
class DesktopSession;
class FileRoutes;
}

namespace orvtest::run {

class Terminal;

// The routes the run keeps while it serves them.
struct DemoService {
    std::shared_ptr<orvtest::FileRoutes> files;
};

// Nothing, with the reason on the terminal, when the design cannot be made (python3 and tar).
std::optional<DemoService> serveDemoProject(orvtest::DesktopSession& session, const std::string& sourceDir,
                                            Terminal& terminal);

}  // namespace orvtest::run
