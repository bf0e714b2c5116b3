// A dropped reply ends its request for what the page shows, as a failed one does: through the
// run's own commands on its demo project (in one process, on the manual clock), the user asks for
// the design's spots, logs out while the reply is held, signs in again and opens the design; the
// held reply, released, is dropped, and the new user's "Spots" button works: the canvas's bar is
// drawn as before the click (the button enabled, no spinner), and a click on it shows the spot.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "foundation/Log.h"
#include "service/AuthController.h"
#include "shell/MireloPlugin.h"
#include "testing/TestSupport.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/session/DemoService.h"
#include "testing/session/DesktopSession.h"
#include "testing/session/RunCommands.h"
#include "testing/session/RunContext.h"
#include "testing/session/RunPictures.h"
#include "testing/session/TerminalPresenter.h"
#include "ui/Application.h"

namespace {

using namespace orvtest::run;

// The run in this process: its terminal writes to a file, alerts take their first button.
class InProcessRun {
public:
    InProcessRun() {
        out_ = home_.path() + "/run.txt";
        fd_ = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        terminal_ = std::make_unique<Terminal>(fd_);
        presenter_ = std::make_shared<TerminalPresenter>(*terminal_, false, [] { return false; });
        plat::ModalPresenter::setCurrent(presenter_);
        session_ = std::make_unique<orvtest::DesktopSession>();
        if (!session_->ready()) return;
        demo_ = serveDemoProject(*session_, orvtest::sourceDir(), *terminal_);
        pictures_ = std::make_unique<Pictures>(home_.path() + "/windows", *terminal_);
        context_ = std::make_unique<RunContext>(
            RunContext{*session_, *terminal_, *pictures_, *presenter_, quit_, nullptr, {}, {}, {}});
    }
    ~InProcessRun() {
        // The token would stay in the keyring for the next session of this process.
        if (session_ && session_->ready())
            for (const auto& plugin : session_->plugins())
                if (plugin && plugin->auth()) plugin->auth()->logout();
        context_.reset();
        session_.reset();
        plat::ModalPresenter::setCurrent(nullptr);
        if (fd_ >= 0) ::close(fd_);
    }
    bool ready() const { return context_ && demo_; }
    orvtest::DesktopSession& session() { return *session_; }

    // A command as typed, then a moment for what it set going.
    void run(const std::string& line) {
        pictures_->refresh(false);
        runCommand(*context_, line);
        settle(0.3);
    }
    void settle(double seconds) {
        session_->advance(seconds);
        session_->pumpUntil([] { return false; }, 0.05);
    }
    bool waitUntil(const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            settle(0.1);
        }
        return true;
    }
    std::string printed() const {
        std::ifstream in(out_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int number(const plat::WindowPtr& window) {
        pictures_->refresh(false);
        return pictures_->number(*window);
    }
    // Where `find` prints the first control of that title in the window: its middle, from the
    // picture's top left.
    std::optional<plat::Point> find(int window, const std::string& title) {
        const std::size_t from = printed().size();
        run("find " + std::to_string(window) + " " + title);
        const std::string out = printed().substr(from);
        const std::string found = "Found \"" + title + "\" in window " + std::to_string(window) + " at ";
        const auto at = out.find(found);
        if (at == std::string::npos) return std::nullopt;
        double x = 0, y = 0, w = 0, h = 0;
        if (!(std::istringstream(out.substr(at + found.size())) >> x >> y >> w >> h)) return std::nullopt;
        return plat::Point{x + w / 2, y + h / 2};
    }
    void click(int window, plat::Point at) {
        run("click " + std::to_string(window) + " " + std::to_string(at.x) + " " + std::to_string(at.y));
    }

private:
    orvtest::TempHome home_;
    std::string out_;
    int fd_ = -1;
    std::atomic<bool> quit_{false};
    std::unique_ptr<Terminal> terminal_;
    std::shared_ptr<TerminalPresenter> presenter_;
    std::unique_ptr<orvtest::DesktopSession> session_;
    std::optional<DemoService> demo_;
    std::unique_ptr<Pictures> pictures_;
    std::unique_ptr<RunContext> context_;
};

// The bytes of what the window draws in a rectangle (from its picture's top left).
std::string drawnIn(const plat::WindowPtr& window, const plat::Rect& part) {
    const auto image = window->renderImage(1.0);
    std::string bytes;
    for (int y = int(part.minY()); y < int(part.maxY()); ++y)
        for (int x = int(part.minX()); x < int(part.maxX()); ++x) {
            const auto p = image.pixel(x, y);
            bytes += {char(p.r), char(p.g), char(p.b), char(p.a)};
        }
    return bytes;
}

}  // namespace

TEST(RunSpots, AfterALogOutASignInAndADroppedSpotsReplyTheNewUsersSpotsButtonWorks) {
    InProcessRun run;
    ASSERT_TRUE(run.ready()) << run.printed();
    auto& session = run.session();
    auto plugin = session.plugins()[0];
    // The toolbar button, once attaching to Xcode shows it, opens the main window.
    int toolbar = 0;
    ASSERT_TRUE(run.waitUntil([&] {
        auto button = plugin->buttonWindowController();
        if (button && button->isWindowLoaded() && button->window()->isVisible())
            toolbar = run.number(button->window());
        return toolbar > 0;
    }, 15)) << run.printed();
    run.click(toolbar, {16, 19});
    ASSERT_TRUE(run.waitUntil([&] {
        auto main = plugin->existingWindowController();
        return main && main->isWindowLoaded() && main->window()->isVisible();
    }, 15)) << run.printed();
    auto mainWindow = plugin->existingWindowController()->window();
    const int main = run.number(mainWindow);
    // Signs in and opens the demo design, as README's trial does.
    auto signInAndOpenTheDesign = [&] {
        run.run("type " + std::string(orvtest::DesktopSession::kUserEmail));
        run.run("key tab");
        run.run("type " + std::string(orvtest::DesktopSession::kUserPassword));
        run.run("key return");
        ASSERT_TRUE(run.waitUntil([&] { return run.find(main, "Demo project").has_value(); }, 20)) << run.printed();
        run.click(main, {120, 110});
        ASSERT_TRUE(run.waitUntil([&] { return run.find(main, "Fixture").has_value(); }, 20)) << run.printed();
        run.click(main, {90, 115});
        ASSERT_TRUE(run.waitUntil([&] { return run.find(main, "Spots").has_value(); }, 30)) << run.printed();
    };
    signInAndOpenTheDesign();
    const auto spots = run.find(main, "Spots");
    ASSERT_TRUE(spots);
    // The canvas's bar, from its left to past the Spots button: drawn with the button ready.
    const plat::Rect bar(0, spots->y - 16, spots->x + 60, 32);
    const std::string ready = drawnIn(mainWindow, bar);

    // The spots are asked for; the reply is held while the user logs out and signs in again.
    auto& service = *session.service();
    const std::size_t before = service.requestCount();
    auto held = session.bundleRoutes()->hold("spots", "d1");
    run.click(main, *spots);
    ASSERT_TRUE(run.waitUntil([&] {
        const auto all = service.requests();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].path == "/api/spots" && all[i].status == 0) return true;
        return false;
    }, 15)) << "the spots were not asked for";
    EXPECT_NE(drawnIn(mainWindow, bar), ready) << "the click showed nothing (a disabled button, a spinner)";
    plat::LogCapture log;
    run.run("menu account");
    run.run("choose Logout");
    ASSERT_TRUE(run.waitUntil([&] { return run.find(main, "Sign in to Orvelt").has_value(); }, 15)) << run.printed();
    signInAndOpenTheDesign();
    held.reset();
    ASSERT_TRUE(run.waitUntil([&] { return log.contains("Dropped the spots of design d1"); }, 20)) << log.text();
    run.settle(1);

    // The dropped reply ended its request: the bar is drawn as it was, the button ready.
    EXPECT_EQ(drawnIn(mainWindow, bar), ready) << "the Spots button or its spinner stayed as the held request left them";
    // And it works: the new user's click asks for the spots and the canvas shows them.
    const std::size_t asked = service.requestCount();
    run.click(main, *spots);
    EXPECT_TRUE(run.waitUntil([&] {
        const auto all = service.requests();
        for (std::size_t i = asked; i < all.size(); ++i)
            if (all[i].path == "/api/spots" && all[i].status == 200) return true;
        return false;
    }, 15)) << "the Spots button asked for nothing";
}
