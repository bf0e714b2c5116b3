// scripts/run as a person uses it: the pictures, a click on the toolbar button, signing in by
// typing into the main window, SIGUSR1 and Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Files.h"
#include "service/ServiceConfiguration.h"
#include "testing/session/tests/RunProgram.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/AuthRoutes.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/ProjectRoutes.h"
#include "testing/service/StandInService.h"

using runtest::identify;
using runtest::RunProgram;
using runtest::waitFor;

namespace {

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
    RunProgram run({"--home", home, "--windows", windows, "--service", service.baseURL()}, out);
    ASSERT_TRUE(run.started());
    auto send = [&](const std::string& line) { return run.send(line); };
    auto output = [&] { return run.output(); };
    auto end = [&] { return run.end(); };
    const pid_t pid = run.pid();

    // No terminal: the permission alert takes its first button; "answer OK" finds none waiting.
    ASSERT_TRUE(send("answer OK\n"));
    bool started = waitFor([&] { return output().find("Accessibility permission granted") != std::string::npos; }, 90);
    if (!started) {
        end();
        FAIL() << output();
    }
    std::string desktop = windows + "/desktop.png";
    ASSERT_TRUE(waitFor([&] { return plat::fs::exists(desktop); }, 10));
    EXPECT_EQ(identify(desktop), "1440x900");

    // The toolbar button's picture: the one 45 × 38 points large. It is written after the window
    // is logged, so it is waited for, with the Simulator overlay's button.
    std::regex picture(windows + "/([0-9]+)-[^\n]*\\.png");
    const int button = run.toolbarButton(windows, 30);
    ASSERT_NE(button, 0) << output();
    ASSERT_TRUE(send("click " + std::to_string(button) + " 16 19\n"));
    std::string mainPicture;
    ASSERT_TRUE(waitFor([&] {
        std::string now = output();
        for (auto it = std::sregex_iterator(now.begin(), now.end(), picture); it != std::sregex_iterator(); ++it)
            if (std::stoi((*it)[1]) > button && identify((*it)[0]) == "900x600") mainPicture = (*it)[0];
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
    EXPECT_TRUE(waitFor([&] { return kill(-pid, 0) != 0; }, 10)) << "a process of the run is left";
    EXPECT_NE(kill(program, 0), 0);
}

// Piped commands beyond the inbox's 1000 wait rather than being dropped: 1,500 lines then `quit`
// all arrive, in order, and the run ends. At the start an earlier run's pictures go (not other
// files); a click outside a window's picture is said.
TEST(RunCommand, NoPipedLineIsLostAnEarlierRunsPicturesGoAndAClickOutsideIsSaid) {
    orvtest::TempHome scratch;
    const std::string home = scratch.path() + "/home", windows = scratch.path() + "/pictures";
    ASSERT_TRUE(plat::fs::createDirectory(windows, true, 0700));
    for (const char* name : {"7-Old window.png", "desktop.png", "notes.txt", "x-7.png"})
        ASSERT_TRUE(plat::fs::writeAtomically(windows + "/" + name, "old"));
    RunProgram run({"--home", home, "--windows", windows}, scratch.path() + "/out.txt");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.printed("Removed 2 pictures of an earlier run", 30)) << run.output();
    EXPECT_FALSE(plat::fs::exists(windows + "/7-Old window.png"));
    EXPECT_TRUE(plat::fs::exists(windows + "/notes.txt"));
    EXPECT_TRUE(plat::fs::exists(windows + "/x-7.png"));

    int button = 0;
    ASSERT_TRUE(waitFor([&] { return (button = run.pictureOfSize(windows, "45x38")) != 0; }, 120)) << run.output();
    run.send("click " + std::to_string(button) + " 400 19\n");
    EXPECT_TRUE(run.printed("No window at 400 19: window " + std::to_string(button) + " is 45 x 38", 20)) << run.output();

    std::string lines;
    for (int i = 0; i < 1500; ++i) lines += "answer Line" + std::to_string(i) + "\n";
    lines += "quit\n";
    ASSERT_TRUE(run.send(lines));
    EXPECT_EQ(run.exitStatus(120), 0) << "the run did not end: a line was dropped";
    const std::string out = run.output();
    std::size_t said = 0;
    for (std::size_t at = 0; (at = out.find("No alert is waiting", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1500u);
}
