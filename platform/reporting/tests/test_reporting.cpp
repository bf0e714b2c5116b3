/*
 * Checks that the two recorders stay silent until started, and that a crash leaves a log, a
 * SIGABRT status and one readable report. The crash case runs in a forked child, and the parent
 * inspects the files after it ends. The recorders are process-wide singletons, so tests reset them
 * to avoid depending on each other's state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "reporting/Reporting.h"
#include "testing/TestSupport.h"

using namespace plat::reporting;

TEST(Reporting, ClientAndErrorReporterRecordOnlyOnceStartedWithAnIdentifier) {
    auto& client = AnalyticsClient::shared();
    client.reset();
    client.start("");
    client.track("Overlay_PluginActivated");
    EXPECT_FALSE(client.isStarted());
    EXPECT_TRUE(client.trackedEvents().empty());
    client.start("app-id");
    client.track("Overlay_PluginActivated");
    EXPECT_EQ(client.trackedEvents(), std::vector<std::string>{"Overlay_PluginActivated"});
    client.reset();

    auto& reporter = ErrorReporter::shared();
    reporter.reset();
    // autoNotify is false here because its default is true; the later check then proves the passed
    // configuration was stored.
    reporter.start({false, ""});
    EXPECT_FALSE(reporter.isStarted());
    reporter.start({false, "key"});
    EXPECT_TRUE(reporter.isStarted());
    EXPECT_FALSE(reporter.configuration().autoNotify);
    reporter.reset();
}

// The handler ends the process; a child process shows what it leaves behind.
TEST(Reporting, UncaughtExceptionLogsTheStackAndWritesAReportProtocReads) {
    // Made before the fork, so parent and child work with the same folder.
    orvtest::TempHome home;
    std::string logPath = home.path() + "/child.log";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Sends the child's standard error to the file that the parent searches below.
        dup2(fd, STDERR_FILENO);
        AnalyticsClient::shared().start("app-id");
        installUncaughtExceptionHandler();
        // Thrown outside the test's own catch, as on any thread of the program.
        std::thread([] { throw std::runtime_error("the design went away"); }).join();
        // Reached only if the exception failed to end the process; status 0 then fails the SIGABRT
        // check. _exit keeps the child from running the parent's exit handlers.
        _exit(0);
    }
    int status = 0;
    // The files are complete only once the child has ended, so this wait precedes all reads.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "the process still ends";
    std::string log = plat::fs::readText(logPath).value_or("");
    EXPECT_NE(log.find("Uncaught exception: the design went away"), std::string::npos) << log;
    EXPECT_NE(log.find(" \n"), std::string::npos) << "stack symbols, each followed by a blank and a line break";

    std::string folder = home.path() + "/.orvelt/crashes";
    std::vector<std::string> reports;
    for (auto& entry : std::filesystem::directory_iterator(folder)) reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(reports[0].c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The path travels as $1, with "sh" filling $0, so the shell doesn't parse its characters. Raw
    // decoding prints field numbers instead of names, so the checks below pin fields 1 and 3.
    auto decoded = plat::runProcess("/bin/sh", {"-c", "protoc --decode_raw < \"$1\"", "sh", reports[0]});
    ASSERT_TRUE(decoded && decoded->exitStatus == 0) << (decoded ? decoded->errorOutput : "no protoc");
    EXPECT_NE(decoded->output.find("1: \"app-id\""), std::string::npos) << decoded->output;
    EXPECT_NE(decoded->output.find("3: \"Uncaught exception: the design went away\""), std::string::npos);
}

TEST(Reporting, NoReportWhileTheClientIsOff) {
    orvtest::TempHome home;
    AnalyticsClient::shared().reset();
    EXPECT_FALSE(writeCrashReport("x", {"frame"}).has_value());
    // The identifier is tested before the folder is made, so even the folder must be absent.
    EXPECT_FALSE(plat::fs::exists(home.path() + "/.orvelt/crashes"));
}
