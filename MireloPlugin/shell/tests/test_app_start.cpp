#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"

extern char** environ;

namespace {

std::string program() { return orvtest::bundleDir() + "/Contents/MacOS/OrveltXcode8"; }

std::string python(const std::string& code, const std::string& arg) {
    auto r = plat::runProcess("/usr/bin/python3", {"-c", code, arg});
    EXPECT_TRUE(r && r->exitStatus == 0) << (r ? r->errorOutput : "no python3");
    return r ? r->output : "";
}

size_t startCount(const std::string& home) {
    auto log = plat::fs::readText(home + "/.orvelt/orvelt_xcode.log").value_or("");
    size_t n = 0;
    for (size_t at = log.find("Started! v."); at != std::string::npos; at = log.find("Started! v.", at + 1)) ++n;
    return n;
}

// Starts the program, waits (bounded) until it has logged its start and written its preferences,
// then asks it to quit.
int startAndQuit(const std::string& home) {
    size_t starts = startCount(home);
    std::string homeVar = "HOME=" + home;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("ORV_BUNDLE_DIR=", 0) != 0)
            env.push_back(*e);
    }
    env.push_back(homeVar.data());
    env.push_back(nullptr);
    std::string path = program();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    for (int i = 0; i < 500 && !(startCount(home) > starts && plat::fs::exists(home + "/.orvelt/.defaults")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(AppStart, InfoPlistCarriesTheVersionsAndServiceKeys) {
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
    EXPECT_EQ(python("import plistlib,sys;d=plistlib.load(open(sys.argv[1],'rb'),fmt=plistlib.FMT_BINARY);"
                     "print(type(d).__name__)",
                     folder + "/.defaults"),
              "dict\n");

    ASSERT_EQ(startAndQuit(home.path()), 0);
    EXPECT_EQ(startCount(home.path()), 2u) << "the second start appends";
}
