// scripts/run as a person uses it: the pictures, a click on the toolbar button, signing in by
// typing into the main window, SIGUSR1 and Ctrl-C.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "service/ServiceConfiguration.h"
#include "testing/TestSupport.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/AuthRoutes.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/ProjectRoutes.h"
#include "testing/service/StandInService.h"

extern char** environ;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls (10 ms steps, bounded) until the output holds what `found` looks for.
bool waitFor(const std::function<bool()>& found, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (found()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found();
}

std::string identify(const std::string& file) {
    auto r = plat::runProcess("/usr/bin/identify", {"-format", "%wx%h", file});
    return r && r->exitStatus == 0 ? r->output : "unreadable";
}

// ImageMagick's count of white pixels below the top `top` rows of a PNG.
int whitePixelsBelow(const std::string& file, int top) {
    auto r = plat::runProcess("/usr/bin/convert", {file, "-crop", "+0+" + std::to_string(top), "+repage", "-colorspace",
                                                   "gray", "-threshold", "99%", "-format", "%[fx:int(mean*w*h+0.5)]", "info:"});
    return r && r->exitStatus == 0 ? std::atoi(r->output.c_str()) : -1;
}

}  // namespace

TEST(RunCommand, PicturesAClickASignInSigusr1AndCtrlC) {
    orvtest::TempHome scratch;
    std::string home = scratch.path() + "/home", windows = scratch.path() + "/pictures", out = scratch.path() + "/out.txt";
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    // The run's service is this test's stand-in, so that what the application sends is seen here.
    orvtest::StandInService service;
    orvtest::AuthRoutes::install(service);
    orvtest::ProjectRoutes::install(service);
    orvtest::ArchiveRoutes::install(service);
    auto bundles = orvtest::BundleRoutes::install(service, "/api", "/bundle-files");
    bundles->setReply("last", "", {200, R"({"status":200,"data":{"version":")" + mirelo::AppVersion::shortVersion() +
                                            R"(","files":{}}})"});
    service.addUser("demo@orvelt.local", "orvelt");
    ASSERT_TRUE(service.start());
    auto grants = [&] {
        std::size_t n = 0;
        for (const auto& r : service.requests())
            n += r.method == "POST" && r.path == "/api/oauth/token" && r.body.find("\"password\"") != std::string::npos;
        return n;
    };
    std::string script = orvtest::sourceDir() + "/scripts/run";
    std::vector<std::string> args{script, "--home", home, "--windows", windows, "--service", service.baseURL()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        // The run makes its own session bus and keyring.
        if (var.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) && var.rfind("ORV_BUILD_DIR=", 0) && var.rfind("ORV_BUNDLE_DIR=", 0))
            envText.push_back(var);
    }
    envText.push_back("ORV_BUILD_DIR=" + orvtest::buildDir());
    envText.push_back("ORV_JOBS=2");
    std::vector<char*> env;
    for (auto& v : envText) env.push_back(v.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, script.c_str(), &actions, &attr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(input[0]);
    auto send = [&](const std::string& line) { return write(input[1], line.data(), line.size()) == ssize_t(line.size()); };
    auto output = [&] { return readAll(out); };
    auto end = [&] {
        kill(-pid, SIGINT);  // Ctrl-C reaches the whole foreground group
        int status = 0;
        bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20);
        if (!ended) kill(-pid, SIGKILL), waitpid(pid, &status, 0);
        return ended;
    };

    // No terminal: the permission alert takes its first button; "answer OK" finds none waiting.
    ASSERT_TRUE(send("answer OK\n"));
    bool started = waitFor([&] { return output().find("New window ") != std::string::npos; }, 90);
    if (!started) {
        end();
        FAIL() << output();
    }
    std::string desktop = windows + "/desktop.png";
    ASSERT_TRUE(waitFor([&] { return plat::fs::exists(desktop); }, 10));
    EXPECT_EQ(identify(desktop), "1440x900");

    // The toolbar button's picture: the one 45 × 38 points large. It is written after the window
    // is logged, so it is waited for.
    std::regex picture(windows + "/([0-9]+)-[^\n]*\\.png");
    int button = 0;
    waitFor([&] {
        std::string text = output();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), picture); it != std::sregex_iterator(); ++it)
            if (identify((*it)[0]) == "45x38") button = std::stoi((*it)[1]);
        return button != 0;
    }, 10);
    ASSERT_NE(button, 0) << output();
    ASSERT_TRUE(send("click " + std::to_string(button) + " 16 19\n"));
    std::string mainPicture;
    ASSERT_TRUE(waitFor([&] {
        std::string now = output();
        for (auto it = std::sregex_iterator(now.begin(), now.end(), picture); it != std::sregex_iterator(); ++it)
            if (std::stoi((*it)[1]) > button) mainPicture = (*it)[0];
        return !mainPicture.empty();
    }, 20)) << output();
    EXPECT_NE(identify(mainPicture), "unreadable");

    // The main window shows the sign-in page: its white panel on the grey content area below the
    // 40-point toolbar. Typed into as a user, it sends one password grant and the projects page
    // (grey, no panel) follows.
    EXPECT_TRUE(waitFor([&] { return whitePixelsBelow(mainPicture, 40) > 80000; }, 20))
        << whitePixelsBelow(mainPicture, 40) << " white pixels\n" << output();
    for (const char* line : {"type demo@orvelt.local\n", "key tab\n", "type orvelt\n", "key return\n"})
        ASSERT_TRUE(send(line));
    EXPECT_TRUE(waitFor([&] { return grants() == 1 && whitePixelsBelow(mainPicture, 40) < 5000; }, 30))
        << grants() << " grants, " << whitePixelsBelow(mainPicture, 40) << " white pixels\n" << output();

    std::regex process("Process ([0-9]+)");
    std::smatch match;
    std::string text = output();
    ASSERT_TRUE(std::regex_search(text, match, process)) << text;
    const pid_t program = std::stoi(match[1]);
    std::size_t lines = std::count(text.begin(), text.end(), '\n');
    ASSERT_EQ(kill(program, SIGUSR1), 0);
    EXPECT_TRUE(waitFor([&] {
        std::string now = output();
        return std::size_t(std::count(now.begin(), now.end(), '\n')) >= lines + 2 &&
               now.rfind(desktop) > text.size();
    }, 10)) << "every picture written again";

    EXPECT_TRUE(end()) << output();
    close(input[1]);
    EXPECT_TRUE(waitFor([&] { return kill(-pid, 0) != 0; }, 10)) << "a process of the run is left";
    EXPECT_NE(kill(program, 0), 0);
}
