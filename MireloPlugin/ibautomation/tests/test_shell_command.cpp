/*
 * Runs real system tools through both forms of ShellCommand. The static calls wait and return the
 * trimmed output; the member call returns at once and hands the untrimmed output to a callback on
 * the main queue. Both join standard output and standard error. A tool that cannot start gives no
 * output and code 667 in either form, but a nonzero exit status is an error, 666, only in the
 * callback form.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "ibautomation/ShellCommand.h"
#include "testing/TestSupport.h"

namespace {

using mirelo::ShellCommand;

TEST(ShellCommandTest, WaitedRunsAnswerTheTrimmedOutputOfBothStreams) {
    struct Case {
        std::string tool;
        std::vector<std::string> arguments;
        std::string expected;
    };
    // The doubled backslash leaves a backslash and an n in the argument, and printf itself makes
    // the newline. The last row exits with 4 and still counts as a success here.
    const std::vector<Case> cases = {
        {"/usr/bin/printf", {"a\\n\\n"}, "a"},
        {"/usr/bin/printf", {" \\t a b\\n"}, "a b"},
        // Arguments reach the tool as they are; nothing is read by a shell.
        {"/bin/echo", {"x; rm -rf y", "$HOME"}, "x; rm -rf y $HOME"},
        {"/bin/sh", {"-c", "printf out; printf err >&2; exit 4"}, "outerr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // Filled beforehand, to show that a successful run clears an old error instead of leaving
        // it.
        plat::Error error{"stale", 1, "stale", {}};
        EXPECT_EQ(ShellCommand::executeCommand(c.tool, c.arguments, &error), c.expected);
        EXPECT_EQ(error, plat::Error{});
    }
    // The folder becomes the tool's working directory, and the newline pwd prints is trimmed away.
    // A null error pointer is allowed.
    orvtest::TempHome dir;
    EXPECT_EQ(ShellCommand::executeCommand("/bin/pwd", {}, dir.path(), nullptr), dir.path());
}

TEST(ShellCommandTest, AToolThatCannotStartGivesNothingAndCode667) {
    plat::Error error;
    EXPECT_EQ(ShellCommand::executeCommand("/nonexistent/tool", {"a"}, &error), std::nullopt);
    EXPECT_EQ(error.code, 667);
    EXPECT_FALSE(error.domain.empty());
    // The tool exists but its folder does not, which also counts as a failed start.
    EXPECT_EQ(ShellCommand::executeCommand("/bin/pwd", {}, std::string("/nonexistent/folder"), nullptr), std::nullopt);
}

TEST(ShellCommandTest, RunsWithoutWaitingReportTheStatusOnTheMainQueue) {
    plat::LogCapture log;
    struct Outcome {
        bool called = false, onMain = false;
        std::optional<std::string> output;
        std::optional<plat::Error> error;
    };
    auto run = [](ShellCommand& shell, std::string tool, std::vector<std::string> arguments) {
        // The callback shares ownership, so it can still write its result if the pumping below
        // gives up first.
        auto outcome = std::make_shared<Outcome>();
        shell.executeCommand(tool, arguments, [outcome](std::optional<std::string> output, std::optional<plat::Error> error) {
            outcome->called = true;
            outcome->onMain = plat::isMainThread();
            outcome->output = std::move(output);
            outcome->error = std::move(error);
        });
        // The callback comes on the main queue, so this thread has to keep pumping; a plain
        // blocking wait would hold it back.
        EXPECT_TRUE(orvtest::pumpUntil([&] { return outcome->called; }));
        return *outcome;
    };

    ShellCommand shell;
    auto failed = run(shell, "/bin/sh", {"-c", "printf 'a\\n'; printf b >&2; exit 3"});
    EXPECT_TRUE(failed.onMain);
    EXPECT_EQ(failed.output, "a\nb");  // as printed, not trimmed
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, 666);
    EXPECT_EQ(failed.error->domain, "Task exited with status 3");
    EXPECT_EQ(failed.error->description, "Task exited with status 3");
    EXPECT_EQ(shell.taskOutput(), "a\nb");

    ShellCommand fresh;
    auto fine = run(fresh, "/usr/bin/printf", {"ok\\n"});
    EXPECT_EQ(fine.output, "ok\n");
    EXPECT_FALSE(fine.error);

    // Reuses an instance that has already finished a run. The failed start is reported through the
    // callback too, with no output rather than an empty string.
    auto missing = run(fresh, "/nonexistent/tool", {});
    EXPECT_EQ(missing.output, std::nullopt);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code, 667);
    EXPECT_TRUE(log.contains("Shell command execution failed! "));
}

}  // namespace
