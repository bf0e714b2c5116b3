// The Simulator overlay manager: one overlay per Simulator window the monitor reports while the
// overlay is on, each with its own model, kept until it closes.
#include "overlays/DesignOverlayManager.h"
#include "overlays/tests/SimOverlayDesktop.h"

using namespace simtest;
using plat::Rect;

namespace {

// Holds the simulated windows and the manager under test. Tests launch windows first, then make
// the manager and give it the host, and wait for its monitors to report.
class ManagerTest : public SimulatorOverlayTest {
public:
    // The content group leaves out a 22 point strip at the top of the window: a frame of {100, 50,
    // 400, 800} gives a group of {100, 72, 400, 778}. The fixture is kept so that a test can reach
    // its window later.
    void launch(pid_t pid, const std::string& title, Rect frame) {
        orvtest::desktop::LaterSimulatorWindowFixture::Options o;
        o.frame = frame;
        o.contentGroup = Rect(frame.x(), frame.y() + 22, frame.width(), frame.height() - 22);
        o.title = title;
        fixtures.push_back(orvtest::desktop::LaterSimulatorWindowFixture::make(xcode, o, pid));
    }
    void TearDown() override {
        if (manager)
            for (auto& c : std::vector(manager->overlayWindowControllers)) c->close();
        manager.reset();
        SimulatorOverlayTest::TearDown();
    }
    std::vector<orvtest::desktop::LaterSimulatorWindowFixture> fixtures;
    std::shared_ptr<mirelo::DesignOverlayManager> manager;
};

TEST_F(ManagerTest, OneOverlayPerSimulatorWindowWhileSwitchedOn) {
    launch(4401, "iPhone 8 \u2013 11.2", {100, 50, 400, 800});
    launch(4402, "iPhone X (11.0)", {600, 50, 400, 800});
    manager = mirelo::DesignOverlayManager::make();
    manager->pluginController = host;
    ASSERT_TRUE(orvtest::pumpUntil([&] { return manager->overlayWindowControllers.size() == 2; }, 10));
    // A reference to the live list, so the sizes checked after close() are current.
    auto& list = manager->overlayWindowControllers;
    EXPECT_NE(list[0]->model(), list[1]->model());
    EXPECT_EQ(list[0]->model()->pluginController(), host);
    for (auto& c : list) {
        EXPECT_TRUE(c->enabled());
        EXPECT_FALSE(c->overlayShown());
    }

    // Closing one leaves the other.
    auto first = list[0];
    first->close();
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(first->delegate.lock());
    EXPECT_TRUE(log.contains(manager->description() + ": Overlay closed: " +
                             mirelo::DesignOverlayManager::description(*first)));

    // A closing report of a controller not in the list only logs.
    manager->overlayDidClose(*first);
    EXPECT_TRUE(log.contains(": Overlay " + mirelo::DesignOverlayManager::description(*first) +
                             " did close, but I couldn't find it in my array"));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(ManagerTest, SwitchedOffWindowsAreIgnored) {
    host->enabled = false;
    launch(4403, "iPhone 8 \u2013 11.2", {100, 50, 400, 800});
    manager = mirelo::DesignOverlayManager::make();
    manager->pluginController = host;
    std::size_t reported = 0;
    // Waits until the monitor knows the window. Only then does an empty controller list mean that
    // the window was ignored, not that it had yet to be seen.
    ASSERT_TRUE(orvtest::pumpUntil(
        [&] {
            reported = manager->monitors[0]->knownWindows(4403).size();
            return reported == 1;
        },
        10));
    plat::RunLoop::drain();
    EXPECT_TRUE(manager->overlayWindowControllers.empty());

    // Without an application controller nothing is made either.
    host->enabled = true;
    manager->pluginController.reset();
    auto window = Marionet::AXWindow::create<Marionet::AXSimulatorXC9Window>(
        fixtures[0].window->handle(), fixtures[0].window->windowNumber());
    manager->didFindWindow(*manager->monitors[0], window);
    EXPECT_TRUE(manager->overlayWindowControllers.empty());
    manager->pluginController = host;
    // The same call with the host back makes an overlay, which shows that the window itself was
    // acceptable before.
    manager->didFindWindow(*manager->monitors[0], window);
    EXPECT_EQ(manager->overlayWindowControllers.size(), 1u);
}

// The application makes overlays from the storyboard without anyone registering it first.
TEST(DesignOverlayStoryboard, ItsScenesAreThereWithTheLibrary) {
    auto storyboard = plat::Storyboard::named(mirelo::kDesignOverlayStoryboard);
    ASSERT_TRUE(storyboard);
    auto button = storyboard->instantiate<mirelo::DesignOverlayWindowController>("Button");
    // The window has to be loaded by instantiation alone, with nobody asking for it first.
    ASSERT_TRUE(button && button->isWindowLoaded());
    for (const char* scene : {"Overlay", "Parameters"}) {
        auto controller = storyboard->instantiate<plat::WindowController>(scene);
        EXPECT_TRUE(controller && controller->window()) << scene;
    }
}

}  // namespace
