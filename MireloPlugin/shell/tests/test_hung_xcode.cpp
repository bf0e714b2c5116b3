// A plugin window while Xcode does not answer accessibility requests at all: opening and closing
// the main window each end within seconds of clock time, the main thread waiting for Xcode on
// neither.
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
    // Neither opening nor closing waits for Xcode on the main thread: what asks Xcode runs on the
    // window's own queue, and gives up there.
    EXPECT_LE(action(press), 10) << "opening";
    EXPECT_TRUE(plugin->existingWindowController());
    EXPECT_LE(action(press), 10) << "closing";
    EXPECT_LE(action(press), 10) << "opening again";
    EXPECT_TRUE(plugin->existingWindowController());
}
