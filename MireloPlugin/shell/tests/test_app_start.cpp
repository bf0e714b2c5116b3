/*
 * Launches the built program as a real child process with a temporary home folder and judges it
 * from outside, by its exit status, log text, files and permissions. The tests go through
 * runUntil(), directly or by way of startAndQuit(): it spawns the program, polls until a condition
 * on its output holds, sends SIGTERM and collects the status. Waiting for the condition matters,
 * since a signal sent too early would end the program before it had written what the test reads.
 * Each home is temporary, so log counts begin at zero for a new one.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"

extern char** environ;

namespace {

std::string program() { return orvtest::bundleDir() + "/Contents/MacOS/OrveltXcode8"; }

// With -c the script sees `arg` as sys.argv[1]. A failed run is recorded as a test failure with
// Python's error text, but the test goes on and gets whatever was printed, or an empty string when
// the process could not be run.
std::string python(const std::string& code, const std::string& arg) {
    auto r = plat::runProcess("/usr/bin/python3", {"-c", code, arg});
    EXPECT_TRUE(r && r->exitStatus == 0) << (r ? r->errorOutput : "no python3");
    return r ? r->output : "";
}

// A log that does not exist yet counts as zero starts, so this can be called before the first
// launch.
size_t startCount(const std::string& home) {
    auto log = plat::fs::readText(home + "/.orvelt/orvelt_xcode.log").value_or("");
    size_t n = 0;
    for (size_t at = log.find("Started! v."); at != std::string::npos; at = log.find("Started! v.", at + 1)) ++n;
    return n;
}

std::string readText(const std::string& path) { return plat::fs::readText(path).value_or(""); }

// Starts the program (under `wrapper` when given) in a process group of its own with HOME set,
// standard error into `errors`; waits (bounded, 20 s) until ready() holds, then sends the group
// SIGTERM. The program's exit status.
int runUntil(const std::string& home, const std::function<bool()>& ready, const std::vector<std::string>& wrapper = {},
             const std::string& errors = "/dev/null") {
    // The environment list below holds a pointer into this string, so it has to stay alive and
    // unchanged until posix_spawn has returned.
    std::string homeVar = "HOME=" + home;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        // The inherited HOME is dropped because a second entry would leave it open which one the
        // program reads. ORV_BUNDLE_DIR is dropped as well, so the value used by the tests does
        // not reach the program.
        if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("ORV_BUNDLE_DIR=", 0) != 0)
            env.push_back(*e);
    }
    env.push_back(homeVar.data());
    env.push_back(nullptr);
    // The wrapper's words come first and the program last, so argv[0] is either the wrapper or the
    // program. posix_spawn does not search PATH, which is why both are given as full paths.
    std::vector<std::string> args = wrapper;
    args.push_back(program());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose number is the child's own pid. The kill(-pid) further down
    // depends on it: it reaches the child and its descendants without hitting the test runner.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is standard error. Opening it inside the child leaves the test's own standard
    // error alone, and the file is created when missing, so ready() may read it while the program
    // runs.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return -1;
    // 2000 rounds of 10 ms give the 20 seconds. Running out of time is not reported here: the
    // program is still asked to quit, and the caller's checks on its output show what was not
    // reached.
    for (int i = 0; i < 2000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The program itself is asked to quit; under a tracer it is the tracer's child, and the tracer
    // ends with it.
    pid_t target = pid;
    if (!wrapper.empty()) {
        // A proc file reports no size: read it as a stream.
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child = 0;
        // If no child can be read, the signal goes to the spawned process itself.
        if (children >> child) target = child;
    }
    kill(target, SIGTERM);
    int status = 0;
    // Allows 500 times 10 ms, about 5 seconds, for the exit. WNOHANG makes waitpid return 0 while
    // the child is still running, so the loop can keep its own time.
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // When the loop has already collected the child, this call returns -1 and leaves `status` as
    // it was, so only a child that is still running enters the branch. It is then killed with its
    // whole group and collected, so no zombie is left, and -2 tells the caller that it did not
    // quit in time.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -2;
    }
    // Follows the shell's convention: a normal exit gives its own code, and a death by signal
    // gives 128 plus the signal, for example 143 for SIGTERM. An expected 0 therefore means that
    // the program handled SIGTERM and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the program, waits until it has logged its permission check and written its
// preferences, then asks it to quit.
int startAndQuit(const std::string& home) {
    // The count is taken before the launch because the log is appended to. On a second run
    // `starts` is 1, so the condition needs two start lines and two permission checks; the lines
    // left by the first run cannot satisfy it.
    size_t starts = startCount(home);
    auto log = home + "/.orvelt/orvelt_xcode.log";
    return runUntil(home, [&] {
        std::string text = readText(log);
        size_t checks = 0;
        for (size_t at = text.find("Checking AX permissions"); at != std::string::npos;
             at = text.find("Checking AX permissions", at + 1))
            ++checks;
        return startCount(home) > starts && checks > starts && plat::fs::exists(home + "/.orvelt/.defaults");
    });
}

mode_t modeOf(const std::string& path) {
    // The struct is zeroed, so a missing file gives mode 0 and fails the comparison with 0700 or
    // 0600. The mask leaves just the permission bits.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(AppStart, InfoPlistCarriesTheVersionsAndServiceKeys) {
    // Python reads the property list, so the test does not depend on how the file is encoded. Only
    // key names are printed, and each expected key is then searched for in that text.
    std::string out = python(
        "import plistlib,sys;d=plistlib.load(open(sys.argv[1],'rb'));"
        "print(sorted(k for k in d if k.startswith('Orvelt') or k.startswith('CFBundleS') or k=='CFBundleVersion'))",
        orvtest::bundleDir() + "/Contents/Info.plist");
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion", "OrveltHostURL", "OrveltAPIBaseURL"})
        EXPECT_NE(out.find(key), std::string::npos) << key;
}

TEST(AppStart, MakesTheDataFolderLogAndPreferencesAndQuitsCleanly) {
    orvtest::TempHome home;
    ASSERT_EQ(startAndQuit(home.path()), 0);
    std::string folder = home.path() + "/.orvelt";
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/orvelt_xcode.log"), 0600u);
    EXPECT_EQ(modeOf(folder + "/.defaults"), 0600u);
    // Naming the binary format makes the load fail for an XML property list, so this checks the
    // encoding as well as the content. The newline in the expected text comes from print.
    EXPECT_EQ(python("import plistlib,sys;d=plistlib.load(open(sys.argv[1],'rb'),fmt=plistlib.FMT_BINARY);"
                     "print(type(d).__name__)",
                     folder + "/.defaults"),
              "dict\n");

    ASSERT_EQ(startAndQuit(home.path()), 0);
    EXPECT_EQ(startCount(home.path()), 2u) << "the second start appends";
}

TEST(AppStart, LogsTheStartThenThePermissionCheckAndAppends) {
    orvtest::TempHome home;
    ASSERT_EQ(startAndQuit(home.path()), 0);
    ASSERT_EQ(startAndQuit(home.path()), 0);
    std::string log = readText(home.path() + "/.orvelt/orvelt_xcode.log");
    size_t first = log.find("Started! v.2.1 305\n");
    ASSERT_NE(first, std::string::npos) << log;
    size_t check = log.find("Checking AX permissions", first);
    size_t second = log.find("Started! v.2.1 305\n", first + 1);
    // A missing check line gives npos, the largest value, and fails here. A missing second start
    // would pass this line, but the search from npos on the next one then finds nothing and fails.
    EXPECT_LT(check, second) << log;
    EXPECT_NE(log.find("Checking AX permissions", second), std::string::npos) << log;
}

TEST(AppStart, UnderATracerNoLogFileIsMade) {
    orvtest::TempHome home;
    std::string errors = home.path() + "/stderr.txt";
    // No log file is expected, so readiness is read from standard error. The tracer's own output
    // goes to /dev/null, which keeps it out of the text being searched.
    int status = runUntil(home.path(), [&] { return readText(errors).find("Checking AX permissions") != std::string::npos; },
                          {"/usr/bin/strace", "-f", "-o", "/dev/null"}, errors);
    EXPECT_NE(readText(errors).find("Started! v.2.1 305"), std::string::npos) << "the output stays where it was";
    EXPECT_FALSE(plat::fs::exists(home.path() + "/.orvelt/orvelt_xcode.log"));
    // strace ends with the exit status of the program it ran, so 0 here speaks for the program and
    // not just for the tracer.
    EXPECT_EQ(status, 0);
}

// Fault: the log was opened following links and waiting on named pipes (a pipe there hung the
// start), and an existing log kept its permissions. A link or pipe at the log's place is left
// alone and the output stays where it was; an existing log is appended to and made owner-only.
TEST(AppStart, TheLogIsOnlyARegularFileReachedWithoutLinks) {
    enum class Planted { link, pipe, openLog };
    for (Planted planted : {Planted::link, Planted::pipe, Planted::openLog}) {
        SCOPED_TRACE(int(planted));
        orvtest::TempHome home;
        const std::string folder = home.path() + "/.orvelt", log = folder + "/orvelt_xcode.log";
        // The folder is made before the launch so that something can already be lying at the log's
        // path when the program first looks there.
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string elsewhere = home.path() + "/elsewhere.txt";
        ASSERT_TRUE(plat::fs::writeAtomically(elsewhere, std::string_view("theirs\n"), 0644));
        if (planted == Planted::link) { ASSERT_EQ(symlink(elsewhere.c_str(), log.c_str()), 0); }
        if (planted == Planted::pipe) { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }
        if (planted == Planted::openLog) { ASSERT_TRUE(plat::fs::writeAtomically(log, std::string_view("old line\n"), 0644)); }
        // For the link and the pipe the program writes no log, so startAndQuit(), which waits for
        // log lines, would run out its time. These two are watched through standard error instead.
        if (planted != Planted::openLog) {
            const std::string errors = home.path() + "/stderr.txt";
            const int status = runUntil(home.path(), [&] { return readText(errors).find("Checking AX permissions") != std::string::npos; },
                                        {}, errors);
            EXPECT_EQ(status, 0);
            EXPECT_NE(readText(errors).find("Started! v.2.1 305"), std::string::npos) << "the output stays where it was";
            // Writing through the link would have changed this file, so its unchanged text shows
            // that the link was not followed.
            EXPECT_EQ(readText(elsewhere), "theirs\n");
            struct stat st {};
            // lstat looks at the entry itself; stat would follow the link and report the regular
            // file behind it.
            ASSERT_EQ(lstat(log.c_str(), &st), 0);
            EXPECT_EQ(planted == Planted::link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode), true);
            continue;
        }
        ASSERT_EQ(startAndQuit(home.path()), 0);
        EXPECT_EQ(modeOf(log), 0600u);
        // rfind with start position 0 can match only at the beginning, so this is a prefix test:
        // the old line is still first and new text comes after it.
        EXPECT_EQ(readText(log).rfind("old line\n", 0), 0u);
        EXPECT_EQ(startCount(home.path()), 1u);
    }
}
