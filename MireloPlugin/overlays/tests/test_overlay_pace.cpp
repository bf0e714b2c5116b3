// The refresh loop's pace on the manual clock: after an event, while a title bar is dragged, and
// while Interface Builder commands run.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "Marionet/XCIDEWindow.h"
#include "clock/Clock.h"
#include "overlays/OverlayWindowController.h"
#include "testing/TestSupport.h"
#include "testing/desktop/RunningDesktop.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;
using plat::Rect;

namespace {

// Records the time of every pass instead of running it; the test runs the loop itself.
class PaceRecorder : public mirelo::OverlayWindowController {
public:
    using OverlayWindowController::OverlayWindowController;
    void startUpdateLoop() override {}
    // The base class's layout never runs; only the time of the call is kept, in seconds since
    // start. The hook is copied under the lock and called after it is released, because the mutex
    // is not recursive: a hook that reads passes() or brings about another pass would otherwise
    // deadlock.
    void updateLayout(std::optional<bool>) override {
        std::function<void(double)> hook;
        double now = plat::clock().monotonic() - start;
        {
            std::lock_guard lock(mutex);
            // Passes past the limit are dropped without calling the hook, so a loop that is still
            // running cannot change the number of times a test compares.
            if (times.size() >= limit) return;
            times.push_back(now);
            hook = onPass;
        }
        if (hook) hook(now);
    }
    std::vector<double> passes() {
        std::lock_guard lock(mutex);
        return times;
    }
    using OverlayWindowController::handleGlobalEvent;
    using OverlayWindowController::handleMouseMoved;
    using OverlayWindowController::panel;

    double start = 0;
    // Read under the mutex but written by the tests without it, so it and onPass are set before
    // startLoop().
    std::size_t limit = 14;
    std::function<void(double)> onPass;
    std::mutex mutex;
    std::vector<double> times;
};

class OverlayPaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
        plat::Workspace::shared().setRunningApplications({});
        xcode = startXcode(4601);
        node = documentWindow(xcode, "App.xcodeproj", {0, 25, 1200, 800}, "/work/App.xcodeproj");
        target = Marionet::AXWindow::create<Marionet::XCIDEWindow>(node->handle(), node->windowNumber());
        controller = mirelo::OverlayWindowController::make<PaceRecorder>(target);
        // Time zero for passes(). The manual clock stands still until the loop waits, so a first
        // pass made at once reads 0.0.
        controller->start = plat::clock().monotonic();
    }
    void TearDown() override {
        // The flag outlives the fixture, so it is cleared here for the next test.
        mirelo::isRunningIBCommands() = false;
        stopLoop();
        plat::Workspace::shared().setRunningApplications({});
    }
    void event(plat::EventType type, plat::Point screenPoint = {}) {
        auto e = plat::Event::mouse(type, screenPoint, nullptr);
        controller->handleGlobalEvent(e);
        // The empty block runs after the work queued before it, so the caller sees the event's
        // effects.
        controller->queue()->sync([] {});
    }
    void startLoop() {
        // The thread holds only a weak reference. A shared one would keep the controller alive
        // after stopLoop() resets it, and the join there would never return.
        std::weak_ptr<mirelo::OverlayWindowController> weak = controller;
        loop = std::thread([weak] { mirelo::OverlayWindowController::runUpdateLoop(weak); });
    }
    // The loop ends at its next tick once the controller is gone.
    void stopLoop() {
        controller.reset();
        if (loop.joinable()) loop.join();
    }
    bool waitForPasses(std::size_t count) {
        return orvtest::pumpUntil([&] { return controller->passes().size() >= count; }, 20);
    }

    // The three scopes are declared first and so destroyed last, after the controller and the
    // simulated windows that use them.
    plat::ManualClock::Scope clock;
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    SimulatedApplication xcode;
    plat::ax::NodePtr node;
    std::shared_ptr<Marionet::XCIDEWindow> target;
    std::shared_ptr<PaceRecorder> controller;
    std::thread loop;
};

void expectTimes(const std::vector<double>& got, const std::vector<double>& want) {
    // A failed size check returns from this helper before the loop can index past the end, but the
    // calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "pass " << i;
}

}  // namespace

TEST_F(OverlayPaceTest, OneEventGivesAFastThenMediumThenSlowPace) {
    event(plat::EventType::KeyDown);
    startLoop();
    ASSERT_TRUE(waitForPasses(14));
    // Three steps of 0.1 s, then eight of 0.4 s (0.3 to 3.5), then steps of 3 s.
    expectTimes(controller->passes(), {0.0, 0.1, 0.2, 0.3, 0.7, 1.1, 1.5, 1.9, 2.3, 2.7, 3.1, 3.5, 6.5, 9.5});
}

TEST_F(OverlayPaceTest, DraggingTheTitleBarKeepsTheFastPaceUntilMouseUp) {
    // The title bar of the target, in screen coordinates (y up from the bottom).
    event(plat::EventType::LeftMouseDown, {300, 900 - 30});
    // The press is 30 points below the screen's top, 5 points inside a window whose top is at 25.
    ASSERT_TRUE(controller->draggingMonitorEnabled());
    // With the default of 14, recording would end at 1.3 s and the hook would never see 2.0 s.
    controller->limit = 40;
    // The hook shares ownership of the flag because the loop can outlive this function's locals.
    // The flag keeps the release to one: the pass it asks for is also at 2.0 s and would match
    // again.
    auto released = std::make_shared<bool>(false);
    controller->onPass = [this, released](double now) {
        if (!*released && std::fabs(now - 2.0) < 1e-6) {
            *released = true;
            event(plat::EventType::LeftMouseUp);
        }
    };
    startLoop();
    ASSERT_TRUE(waitForPasses(40));
    auto times = controller->passes();
    // Every 0.1 s up to the release at 2.0 s (which itself asks for a pass at once) ...
    for (int i = 0; i <= 20; ++i) EXPECT_NEAR(times[i], i * 0.1, 1e-6);
    EXPECT_NEAR(times[21], 2.0, 1e-6);
    EXPECT_FALSE(controller->draggingMonitorEnabled());
    // ... then the pace that follows any event.
    for (int i = 22; i <= 24; ++i) EXPECT_NEAR(times[i], 2.0 + (i - 21) * 0.1, 1e-6);
    // From 2.3 s the step is 0.4 s, as from 0.3 s after a single event.
    EXPECT_NEAR(times[25], 2.7, 1e-6);
    EXPECT_NEAR(times[26], 3.1, 1e-6);
}

TEST_F(OverlayPaceTest, PressingOnAnotherWindowDoesNotHoldTheFastPace) {
    event(plat::EventType::LeftMouseDown, {300, 900 - 30});
    ASSERT_TRUE(controller->draggingMonitorEnabled());
    // A window in front of the target at the pointer.
    auto other = startXcode(4602);
    // It spans 200 to 600 across and 0 to 200 down, so the same point, 300 across and 30 down, now
    // lies in both windows.
    documentWindow(other, "Front", {200, 0, 400, 200}, std::nullopt);
    event(plat::EventType::LeftMouseDown, {300, 900 - 30});
    EXPECT_FALSE(controller->draggingMonitorEnabled());
}

TEST_F(OverlayPaceTest, RunningCommandsStopsLoopPassesButNotNotifications) {
    mirelo::isRunningIBCommands() = true;
    event(plat::EventType::KeyDown);
    startLoop();
    auto& manual = *clock;
    // Twenty simulated seconds are well past the 9.5 s in which one event otherwise gives 14
    // passes.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return manual.monotonic() - controller->start > 20; }, 20));
    EXPECT_TRUE(controller->passes().empty());

    // The flag is still set, so this pass can only come from the notification.
    node->post("AXMoved");
    ASSERT_TRUE(waitForPasses(1));
}

TEST_F(OverlayPaceTest, ThePointerOnTheTopEdgeOfThePanelsScreenAsksForAPassAtOnce) {
    auto panel = controller->panel();
    ASSERT_TRUE(panel);
    // This test never shows the panel, so its window is put on a space of display 1 by hand.
    plat::ws::addWindowsToSpaces(plat::ws::mainConnectionID(), {panel->windowNumber()},
                                 {server->displaySpaces(1).front()});
    auto moved = [&](double y) {
        controller->handleMouseMoved(plat::Event::mouse(plat::EventType::MouseMoved, {300, y}, nullptr));
        controller->queue()->sync([] {});
        return controller->instantUpdate();
    };
    // With y up on a 900 point high screen, 900 is the top edge and 899 is one point short of it.
    EXPECT_FALSE(moved(899));
    EXPECT_TRUE(moved(900));

    // The loop takes it at once, then keeps the fast pace.
    controller->limit = 2;
    startLoop();
    ASSERT_TRUE(waitForPasses(2));
    expectTimes(controller->passes(), {0.0, 0.1});
}
