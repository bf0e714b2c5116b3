// The run's own lines for what a window shows only for a moment: every window takes its picture's
// number as it comes on the screen, however soon it goes; what a window announces (a result
// bubble, a status that fades) is printed as a line naming that window; an alert's line names
// its picture. And every view of the application that goes away by itself announces what it said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"
#include "testing/session/RunContext.h"
#include "testing/session/RunPictures.h"
#include "testing/session/TerminalPresenter.h"
#include "testing/session/tests/ControlSweep.h"
#include "ui/Alert.h"
#include "ui/Announcement.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The run's terminal into a file, and its pictures.
struct Lines {
    orvtest::TempHome home;
    std::string out = home.path() + "/run.txt";
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    orvtest::run::Terminal terminal{fd};
    orvtest::run::Pictures pictures{home.path(), terminal};
    ~Lines() { ::close(fd); }
    std::string printed() const { return fileText(out); }
};

plat::WindowPtr shownWindow(const std::string& title) {
    auto window = std::make_shared<plat::Window>(plat::Rect(100, 100, 300, 200));
    window->setTitle(title);
    window->orderFront();
    return window;
}

}  // namespace

TEST(RunLines, AWindowShownForAMomentTakesItsNumberAndWhatItAnnouncesIsSaid) {
    Lines lines;
    auto first = shownWindow("First");
    // Shown and gone between two looks at the windows: its number is taken all the same.
    auto moment = shownWindow("Progress");
    moment->orderOut();
    auto bubbled = shownWindow("Bubbled");
    lines.pictures.refresh(false);
    EXPECT_EQ(lines.pictures.number(*first), 1);
    EXPECT_EQ(lines.pictures.number(*bubbled), 3);

    auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 50, 20));
    bubbled->contentView()->addSubview(view);
    plat::announce(*view, "Please select views");
    plat::announce(*view, "");
    // A window that is not shown has no picture to name.
    auto hidden = std::make_shared<plat::Window>(plat::Rect(0, 0, 10, 10));
    auto inHidden = std::make_shared<plat::View>(plat::Rect(0, 0, 5, 5));
    hidden->contentView()->addSubview(inHidden);
    plat::announce(*inHidden, "Copied");
    plat::RunLoop::drain();
    const std::string printed = lines.printed();
    EXPECT_NE(printed.find("Window 3 shows \"Please select views\" for a moment\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("A window not shown shows \"Copied\" for a moment\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("shows \"\""), std::string::npos) << "an empty text is no announcement";
    for (const auto& window : {first, bubbled}) window->orderOut();
}

// An alert that waits for its answer at the terminal names the picture it shows in.
TEST(RunLines, AnAlertsLineNamesItsWindow) {
    Lines lines;
    auto earlier = shownWindow("Main");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto presenter = std::make_shared<orvtest::run::TerminalPresenter>(
        lines.terminal, true, [&] { return std::chrono::steady_clock::now() > deadline; });
    presenter->setWindowNumbers([&](const plat::WindowPtr& window) { return lines.pictures.numberFor(window); });
    plat::ModalPresenter::setCurrent(presenter);
    auto alert = std::make_shared<plat::Alert>();
    alert->setMessageText("Import assets");
    alert->setInformativeText("Done!");
    // Answered once it waits: queued behind the alert's own presentation.
    plat::DispatchQueue::main()->async([presenter] {
        plat::DispatchQueue::main()->async([presenter] { EXPECT_TRUE(presenter->answer("OK")); });
    });
    alert->runModal();
    plat::ModalPresenter::setCurrent(nullptr);
    const std::string printed = lines.printed();
    EXPECT_NE(printed.find("Alert \"Import assets\": Done! [OK] in window 2 -- type: answer <button>\n"), std::string::npos)
        << printed;
    earlier->orderOut();
}

// The views that go away by themselves (faded out, or removed or hidden by a timer) are the ones
// that say something for a moment: each file that makes one announces what it shows, so that the
// run prints it and no reader has to catch the moment.
TEST(RunLines, EveryViewThatGoesAwayByItselfIsAnnounced) {
    const std::regex timed(R"((runAnimationGroup|->after|\.after|->schedule|\.schedule)\s*\()");
    const std::regex gone(R"(removeFromSuperview|removeView\(|removeChildWindow|orderOut|setAlphaValue\([^;]*,\s*0(\.0)?\)|setHidden\(true\)|->close\(\)|performClose)");
    std::vector<std::string> silent;
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(orvtest::sourceDir() + "/MireloPlugin")) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".cpp" || path.find("/tests/") != std::string::npos ||
            path.find("/fuzz") != std::string::npos)
            continue;
        const std::string text = fileText(path);
        bool goesAway = false;
        for (std::sregex_iterator m(text.begin(), text.end(), timed), end; m != end && !goesAway; ++m) {
            // The call's arguments, to its closing parenthesis.
            std::size_t at = std::size_t(m->position() + m->length());
            for (int depth = 1; at < text.size() && depth; ++at) depth += text[at] == '(' ? 1 : text[at] == ')' ? -1 : 0;
            const std::size_t from = std::size_t(m->position() + m->length());
            goesAway = std::regex_search(text.begin() + long(from), text.begin() + long(at), gone);
        }
        if (!goesAway) continue;
        ++found;
        if (text.find("plat::announce(") == std::string::npos) silent.push_back(path);
    }
    EXPECT_GE(found, 3u) << "the result bubble, the copy bubble and the processing box at least";
    EXPECT_TRUE(silent.empty()) << "views that go away by themselves without announcing what they showed:\n"
                                << ::testing::PrintToString(silent);
}

// The run's commands on the whole application (in one process, on the manual clock): after
// "Close", typing into the toolbar button's window, which takes no keys, is said; a menu is
// printed with its ticks; a link the application opens is said; `rows` names the layers.
TEST(RunLines, KeysThatGoNowhereTicksLinksAndTheLayersRowsAreSaid) {
    std::unique_ptr<sweeptest::Sweep> s;
    auto window = sweeptest::reachPage(s, 3);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    std::size_t from = s->printed().size();
    s->run("rows " + w);
    const std::string rows = s->printed().substr(from);
    EXPECT_NE(rows.find("\"red\" 0 "), std::string::npos) << rows;
    EXPECT_EQ(rows.find("\"Layer\""), std::string::npos) << rows;

    from = s->printed().size();
    s->run("menu account");
    s->run("choose Send feedback");
    // It asks the service for a signed-in address first.
    s->waitUntil([&] { return s->printed().find("Opened link", from) != std::string::npos; }, 60);
    std::string printed = s->printed().substr(from);
    EXPECT_NE(printed.find("[\u2713 Enable Simulator Overlay]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Opened link http"), std::string::npos) << printed;

    from = s->printed().size();
    ASSERT_TRUE(sweeptest::clickTitled(*s, window, "Close"));
    ASSERT_FALSE(window->isVisible());
    s->run("type hello");
    printed = s->printed().substr(from);
    EXPECT_NE(printed.find("No key window takes them: nothing in window "), std::string::npos) << printed;
}

// Export's save panel, as a person completes it: the run prints what it takes, `file` chooses
// the file (refused where its folder does not exist), and the layer's PDF is written there (read
// back by pdfinfo).
TEST(RunLines, ExportsSavePanelTakesTheFileTyped) {
    std::unique_ptr<sweeptest::Sweep> s;
    auto main = sweeptest::reachPage(s, 3);
    ASSERT_TRUE(main);
    s->closeModals = false;
    s->waitForAnswers();
    s->run("click " + std::to_string(s->number(main)) + " 300 290");
    const std::string target = s->home() + "/badge.pdf";
    // Steps taken inside the modal runs that the clicks open, each once it can be (looked for at each
    // pass of the main queue: the session's manual clock stands still meanwhile).
    auto step = [](std::function<bool()> ready, std::function<void()> action) {
        auto at = std::make_shared<std::function<void()>>();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        *at = [ready, action, giveUp, weak = std::weak_ptr<std::function<void()>>(at)] {
            if (ready()) return action();
            if (std::chrono::steady_clock::now() < giveUp)
                if (auto again = weak.lock()) plat::DispatchQueue::main()->async(*again);
        };
        plat::DispatchQueue::main()->async(*at);
        return at;
    };
    auto& app = plat::Application::shared();
    auto exportWindow = [&]() -> plat::WindowPtr {
        auto modal = app.modalWindow();
        return modal && modal->title() == "Export" ? modal : nullptr;
    };
    const auto first = step([&] { return exportWindow() && s->printed().find("Save panel") == std::string::npos; },
                            [&] { sweeptest::clickTitled(*s, exportWindow(), "Export"); });
    const auto second = step([&] { return s->presenter().waitingAlert() == "Save panel"; }, [&] {
        s->run("file nowhere/badge");
        s->run("file badge");
    });
    // The window closes itself once the file is written; a minute at most.
    const auto third = step([&] { return plat::fs::exists(target) || !exportWindow(); }, [&] {
        if (auto window = exportWindow()) window->performClose();
    });
    ASSERT_TRUE(sweeptest::clickTitled(*s, main, "Export"));
    const std::string printed = s->printed();
    EXPECT_NE(printed.find("Save panel: a file to write ending .pdf [Save] [Cancel] -- type: file <path> or answer Cancel"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("The panel does not take it: there is no folder " + s->home() + "/nowhere"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Chose file " + target), std::string::npos) << printed;
    auto info = plat::runProcess("/usr/bin/pdfinfo", {target});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->exitStatus, 0) << info->errorOutput;
}
