// The simulated desktop's windows as the window server sees them.
#include <gtest/gtest.h>

#include "Marionet/CGSWindow.h"
#include "accessibility/Desktop.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;
using plat::Rect;

namespace {

// The scopes and the fake installation are members, so they exist before SetUp sets the screen and
// before a fixture opens a window. The screen height of 900 is the number used in the frame
// conversions below.
class SimulatorDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
    }
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    FakeXcode xcode{"800.2"};
};

}  // namespace

TEST_F(SimulatorDesktopTest, EveryWindowHasOneNumberAndOneFrame) {
    auto sim = LaterSimulatorWindowFixture::make(xcode);
    ASSERT_NE(sim.number, 0u);
    // The fixture, the accessibility node and its handle must all give the same number, because
    // the number is what links the element to its window server entry.
    EXPECT_EQ(std::int64_t(sim.number), sim.window->windowNumber());
    EXPECT_EQ(sim.window->handle()->windowId(), std::int64_t(sim.number));

    auto cgs = Marionet::CGSWindow::windowWithWindowID(sim.number);
    ASSERT_NE(cgs, nullptr);
    EXPECT_EQ(cgs->frame(), Rect(0, 178, 400, 722));  // 900 - 0 - 722
    // The two views count y from opposite ends of the screen: 900 − 60 − 722 = 118. Each view is
    // moved in turn and read through the other, which shows that they share one frame.
    sim.window->setFrame(Rect(50, 60, 400, 722));
    EXPECT_EQ(cgs->frame(), Rect(50, 118, 400, 722));
    cgs->setFrame(Rect(0, 0, 400, 722));
    EXPECT_EQ(sim.window->frame(), Rect(0, 178, 400, 722));

    // Asking for a single window by number must yield one entry; the lines below index it without
    // a further check.
    plat::Array entries =
        plat::ws::windowListCopyWindowInfo(plat::ws::ListOption::IncludingWindow, sim.number);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][plat::ws::kWindowOwnerPID].integerValue(), LaterSimulatorWindowFixture::kPid);
    EXPECT_EQ(entries[0][plat::ws::kWindowName].stringValue(), "iPhone 8 - iOS 11.0");

    // Windows built without the server join it; those it lists stay as they are.
    auto basic = BasicWindowFixture::make();
    publishWindows();
    EXPECT_TRUE(server->hasWindow(plat::ws::WindowID(*basic.window->windowNumber())));
    // Publishing must not redraw a window the server already lists: its simulated screen and title
    // bar keep their colours.
    EXPECT_EQ(server->window(sim.number)->picture.pixel(10, 100), kSimulatedScreenColour);
    EXPECT_EQ(server->window(sim.number)->picture.pixel(10, 10), kTitleBarColour);
}

TEST_F(SimulatorDesktopTest, TheSimulatorRunsFromTheFakeInstallation) {
    auto sim = OlderSimulatorWindowFixture::make(xcode);
    // Holds a copy of the matching entry, so that it stays usable after the loop over the returned
    // list has ended.
    std::optional<plat::RunningApplication> running;
    for (auto& app : plat::Workspace::shared().runningApplications()) {
        if (app.processIdentifier == OlderSimulatorWindowFixture::kPid) running = app;
    }
    ASSERT_TRUE(running);
    EXPECT_EQ(running->bundleURL, xcode.simulatorPath());
    ASSERT_TRUE(running->bundle);
    // The version given to the fake installation must show through both routes, the workspace's
    // list of running applications and the fixture's own application.
    EXPECT_EQ(running->bundle->objectForInfoDictionaryKey("CFBundleVersion"), plat::Value("800.2"));
    EXPECT_EQ(sim.app.bundle->objectForInfoDictionaryKey("CFBundleVersion"), plat::Value("800.2"));
}
