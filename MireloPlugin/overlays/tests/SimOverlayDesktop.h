#pragma once
// A Simulator device window on the simulated desktop with a design overlay controller over it,
// whose layout passes the test runs itself.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Marionet/AXSimulatorWindow.h"
#include "Marionet/AXWindow.h"
#include "accessibility/Desktop.h"
#include "foundation/Log.h"
#include "overlays/DesignOverlayWindowController.h"
#include "overlays/tests/SimOverlaySupport.h"
#include "testing/TestSupport.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "ui/Application.h"
#include "ui/Workspace.h"
#include "windowserver/WindowServer.h"

namespace simtest {

// Passes run only when the test asks.
class QuietOverlay : public mirelo::DesignOverlayWindowController {
public:
    void startUpdateLoop() override {}
};

class SimulatorOverlayTest : public ::testing::Test {
public:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(plat::Rect(0, 0, 1440, 1000), plat::Rect(0, 0, 1440, 977), 1, 1)});
        mirelo::registerDesignOverlayStoryboard([] { return std::make_shared<QuietOverlay>(); });
        host = std::make_shared<FakeHost>();
    }
    void TearDown() override {
        std::shared_ptr<plat::DispatchQueue> queue;
        if (controller) {
            controller->close();
            queue = controller->queue();
        }
        controller.reset();
        // A pass still queued may hold the controller; it ends before the simulated desktop goes.
        if (queue) settle(queue);
        plat::RunLoop::drain();
        plat::Workspace::shared().setRunningApplications({});
    }
    // A later Simulator window at (100, 50, 400, 800), its screen group below a 22 point bar.
    void later(const std::string& title = "iPhone 8 \u2013 11.2", plat::Rect frame = {100, 50, 400, 800}) {
        orvtest::desktop::LaterSimulatorWindowFixture::Options o;
        o.frame = frame;
        o.contentGroup = plat::Rect(frame.x(), frame.y() + 22, frame.width(), frame.height() - 22);
        o.title = title;
        auto f = orvtest::desktop::LaterSimulatorWindowFixture::make(xcode, o);
        node = f.window;
        target = Marionet::AXWindow::create<Marionet::AXSimulatorXC9Window>(f.window->handle(),
                                                                            f.window->windowNumber());
        make();
    }
    void make() {
        controller = std::dynamic_pointer_cast<QuietOverlay>(
            mirelo::DesignOverlayWindowController::makeFromStoryboard(target, host));
        ASSERT_TRUE(controller);
    }
    // Off the main thread the pass runs inline; main keeps serving what it waits for.
    void pass() {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            controller->updateLayout(std::nullopt);
            done = true;
            plat::DispatchQueue::main()->async([] {});
        });
        EXPECT_TRUE(orvtest::pumpUntil([&] { return done.load(); }, 20));
        worker.join();
        plat::RunLoop::drain();
    }
    void settle() { settle(controller->queue()); }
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

    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::LogCapture log;
    orvtest::desktop::FakeXcode xcode{"800.1"};
    std::shared_ptr<FakeHost> host;
    plat::ax::NodePtr node;
    std::shared_ptr<Marionet::AXDesignOverlaidWindow> target;
    std::shared_ptr<QuietOverlay> controller;
};

}  // namespace simtest
