// A plugin window while Xcode does not answer accessibility requests at all: opening and closing
// the main window each end within seconds of clock time, and Xcode is asked again on the next
// action.
#include <gtest/gtest.h>

#include <algorithm>

#include "accessibility/AX.h"
#include "foundation/Log.h"
#include "shell/MireloPlugin.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Application.h"

using namespace mirelo;
using orvtest::DesktopSession;

TEST(HungXcode, OpeningAndClosingTheMainWindowEachEndWithinTenSecondsOfClockTime) {
    orvtest::ContentPagesScope pages;
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    auto* clock = session.clock();
    ASSERT_TRUE(clock);
    auto plugin = session.plugins()[0];
    session.pump();
    plat::LogCapture log;
    session.xcode().app.element->hang();
    constexpr double kTimeout = plat::ax::kDefaultMessagingTimeout;

    // The toolbar button pressed as the user does: it opens the main window, pressed again it
    // closes it.
    auto press = [&] {
        auto button = plugin->toolbarButton();
        auto panel = button ? button->window() : nullptr;
        ASSERT_TRUE(panel);
        plat::Point at = button->convertPointToWindow(plat::Point{16, button->bounds().size.height / 2});
        auto& app = plat::Application::shared();
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, panel));
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, panel));
    };
    // The clock time an action took on the main thread (the overlay's own threads wait on the
    // same clock meanwhile, so the sleeps alone do not tell).
    auto action = [&](const std::function<void()>& step) {
        double start = clock->now();
        step();
        session.pump();
        return clock->now() - start;
    };
    // The overlays' layout passes on their own threads say "in this layout pass".
    const std::string gaveUp =
        "Xcode (4301) did not answer accessibility requests within 6 s: its further requests in this action";
    auto gaveUpCount = [&] {
        auto messages = log.messages();
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.find(gaveUp) != std::string::npos; });
    };
    EXPECT_LE(action(press), 10) << "opening";
    EXPECT_TRUE(plugin->existingWindowController());
    EXPECT_EQ(gaveUpCount(), 1) << log.text();

    // The next action asks Xcode again, and again gives up after one time-out.
    EXPECT_LE(action(press), 10) << "closing";
    EXPECT_EQ(gaveUpCount(), 2) << log.text();
    EXPECT_GE(action(press), kTimeout) << "opening again waits for Xcode once more";
}
