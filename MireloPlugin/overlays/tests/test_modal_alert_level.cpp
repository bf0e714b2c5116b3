// Our modal alert among our floating windows: when one overlay goes to the background, the alert
// is lowered only once none of ours floats any more, whichever class made the floating window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Marionet/XCIDEWindow.h"
#include "clock/Clock.h"
#include "foundation/Log.h"
#include "overlays/AXProcessingOverlay.h"
#include "overlays/DesignOverlayWindowController.h"
#include "overlays/OverlayWindowController.h"
#include "testing/TestSupport.h"
#include "testing/desktop/RunningDesktop.h"
#include "ui/Alert.h"
#include "ui/ViewController.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;
using plat::Rect;

namespace {

// Without its update loop: the passes run when the test says.
class AlertLevelOverlay : public mirelo::OverlayWindowController {
public:
    using OverlayWindowController::OverlayWindowController;
    // Does nothing, so layout passes happen only where show() calls updateLayout.
    void startUpdateLoop() override {}
};

// The cover as its owner makes it, its panel within reach.
class AlertLevelCover : public mirelo::AXProcessingOverlay {
public:
    using AXProcessingOverlay::AXProcessingOverlay;
    using OverlayWindowController::panel;
};

// Sets up one Xcode window with our main overlay on it and a second application that can take the
// front. The tests move between the two by activating process 4711 or 4712.
class ModalAlertLevelTest : public ::testing::Test {
public:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
        // The workspace is shared by the whole process, so applications left by another test are
        // cleared here and again in TearDown.
        plat::Workspace::shared().setRunningApplications({});
        xcode = startXcode(4711);
        node = documentWindow(xcode, "App.xcodeproj", {100, 200, 800, 600}, "/work/App.xcodeproj");
        toolbar(node, {100, 200, 800, 52});
        target = Marionet::AXWindow::create<Marionet::XCIDEWindow>(node->handle(), node->windowNumber());
        controller = mirelo::OverlayWindowController::make<AlertLevelOverlay>(target);
        front = startXcode(4712);
        // Puts the Xcode with the document window in front after the second application has
        // started, so each test begins with the overlay's own application active.
        plat::Workspace::shared().activate(4711);
        plat::RunLoop::drain();
    }
    void TearDown() override {
        // The queue is taken before the controller is released, so that work still waiting on it
        // can be finished afterwards.
        auto queue = controller->queue();
        controller.reset();
        settle(queue);
        plat::RunLoop::drain();
        plat::Workspace::shared().setRunningApplications({});
    }
    // Waits for the work already on the queue. The blocking sync runs on a worker thread while
    // this one keeps pumping, because queued work may itself need the main thread; a sync from
    // here could then lock up. The empty block sent to main wakes the pump once the flag is set.
    void settle(const std::shared_ptr<plat::DispatchQueue>& queue) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            queue->sync([] {});
            done = true;
            plat::DispatchQueue::main()->async([] {});
        });
        EXPECT_TRUE(orvtest::pumpUntil([&] { return done.load(); }, 20));
        worker.join();
        plat::RunLoop::drain();
    }
    // Shows the overlay and runs one layout pass by hand in place of the update loop. It settles
    // twice after showWindow because work finished in the first round may queue more. The pass
    // runs on a worker for the same reason as in settle().
    void show() {
        controller->showWindow();
        settle(controller->queue());
        settle(controller->queue());
        std::atomic<bool> done{false};
        std::thread worker([&] {
            controller->updateLayout(std::nullopt);
            done = true;
            plat::DispatchQueue::main()->async([] {});
        });
        EXPECT_TRUE(orvtest::pumpUntil([&] { return done.load(); }, 20));
        worker.join();
        plat::RunLoop::drain();
        settle(controller->queue());
    }

    // Time moves only when a test advances it. The scopes come first among the members, so they
    // are destroyed last, after the controller that runs within them.
    plat::ManualClock::Scope clock;
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::LogCapture log;
    SimulatedApplication xcode, front;
    plat::ax::NodePtr node;
    std::shared_ptr<Marionet::XCIDEWindow> target;
    std::shared_ptr<mirelo::OverlayWindowController> controller;
};

}  // namespace

TEST_F(ModalAlertLevelTest, TheAlertStaysAboveAFloatingProcessingCoverAndAFloatingSimulatorOverlay) {
    struct Case {
        std::string what;
        // Makes a window of ours, floats it and returns it; its controller is left in the variable
        // below, which keeps it alive for the round.
        std::function<plat::WindowPtr()> floatOne;
    };
    std::shared_ptr<mirelo::OverlayWindowController> other;
    const Case cases[] = {
        {"the processing cover",
         [&] {
             auto cover = std::make_shared<AlertLevelCover>(target);  // made without its refresh loop
             other = cover;
             auto panel = cover->panel();
             cover->activateWindow(panel, plat::WindowLevel::Floating);
             return panel;
         }},
        {"the Simulator overlay",
         [&] {
             auto storyboard = plat::Storyboard::named("DesignOverlay");
             auto overlay = storyboard ? storyboard->instantiate<mirelo::DesignOverlayWindowController>("Button") : nullptr;
             other = overlay;
             // A missing scene gives a null window, which the first assertion in the loop reports.
             // The type is spelled out because both returns of the lambda must agree.
             if (!overlay) return plat::WindowPtr();
             overlay->activateWindow(overlay->window(), plat::WindowLevel::Floating);
             return overlay->window();
         }},
    };
    auto& application = plat::Application::shared();
    for (const auto& c : cases) {
        auto floating = c.floatOne();
        ASSERT_TRUE(floating) << c.what;
        ASSERT_TRUE(floating->isVisible()) << c.what;
        ASSERT_EQ(floating->level(), plat::WindowLevel::Floating) << c.what;

        auto alert = std::make_shared<plat::Alert>();
        // The session begins before show(), so the alert is already there when the overlay is laid
        // out and is raised to one above the floating level.
        auto session = application.beginModalSessionForWindow(alert->window());
        show();
        const auto alertWindow = alert->window();
        ASSERT_EQ(alertWindow->level(), plat::WindowLevel::Floating + 1) << c.what;
        // Another application comes to the front: our main overlay goes to the normal level, and
        // 0.3 s later the alert would follow it, were it not for the other window still floating.
        plat::Workspace::shared().activate(4712);
        plat::RunLoop::drain();
        settle(controller->queue());
        ASSERT_EQ(controller->window()->level(), plat::WindowLevel::Normal) << c.what;
        // Reaches the moment of the delayed lowering. The step may pass between main and
        // background work, so main is drained on both sides of the wait.
        clock->advance(0.3);
        plat::RunLoop::drain();
        ASSERT_TRUE(plat::waitForBackgroundWork(10));
        plat::RunLoop::drain();
        EXPECT_EQ(alertWindow->level(), plat::WindowLevel::Floating + 1) << c.what << " floats, the alert above it";
        // Ended here so that the next case starts with no modal alert left over.
        application.endModalSession(session);

        // Closed, the other window no longer counts.
        floating->close();
        plat::RunLoop::drain();
        // The main overlay is at the normal level, which is not above it, so only the window just
        // closed could make this true. Its controller is still held at this point: closing alone
        // must be enough.
        EXPECT_FALSE(mirelo::OverlayWindowController::anyOverlayWindowAbove(plat::WindowLevel::Normal)) << c.what;
        other.reset();
        // Back to the starting state, with our Xcode in front, for the next case.
        plat::Workspace::shared().activate(4711);
        plat::RunLoop::drain();
    }
}
