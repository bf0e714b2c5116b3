// A window monitor whose application is still launching while others launch and quit: the retry
// of its scan stays one chain, however many workspace notifications arrive meanwhile.
#include <gtest/gtest.h>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "overlays/WindowMonitor.h"
#include "testing/desktop/RunningDesktop.h"
#include "ui/Window.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;

namespace {

class RetryFoundWindows : public mirelo::WindowMonitorDelegate {
public:
    void didFindWindow(mirelo::WindowMonitor&, std::shared_ptr<Marionet::AXWindow>) override { ++count; }
    int count = 0;
};

}  // namespace

TEST(WindowMonitorRetry, FiveLaunchesWhileOneApplicationIsStillLaunchingKeepOneRetryChain) {
    plat::Screen::setScreens(
        {std::make_shared<plat::Screen>(plat::Rect(0, 0, 1440, 900), plat::Rect(0, 0, 1440, 877), 1, 1)});
    plat::Workspace::shared().setRunningApplications({});
    plat::ManualClock::Scope clock;
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::LogCapture log;
    auto sim = startSimulator(4501, {.finishedLaunching = false});
    documentWindow(sim, "iPhone 8", {0, 0, 400, 722}, std::nullopt);
    auto found = std::make_shared<RetryFoundWindows>();
    mirelo::SimulatorAXWindowMonitor monitor;
    monitor.setDelegate(found);
    plat::RunLoop::drain();
    ASSERT_EQ(clock->pendingTimers(), 1u);

    std::vector<SimulatedApplication> others;
    for (pid_t pid = 4601; pid < 4606; ++pid) {
        others.push_back(startXcode(pid));
        plat::RunLoop::drain();
    }
    quit(others.front());
    plat::RunLoop::drain();
    EXPECT_EQ(clock->pendingTimers(), 1u) << "each launch or quit added a retry";
    for (int turn = 0; turn < 5; ++turn) {
        clock->advance(0.1);
        plat::RunLoop::drain();
        EXPECT_EQ(clock->pendingTimers(), 1u) << "turn " << turn;
    }

    plat::Workspace::shared().finishLaunching(4501);
    clock->advance(0.1);
    // The windows are asked on the monitor's queue and handed back to main.
    for (int i = 0; i < 3; ++i) {
        plat::RunLoop::drain();
        plat::waitForBackgroundWork(5);
    }
    plat::RunLoop::drain();
    // Left: the watch on the scan that answered, which then says nothing.
    clock->advance(mirelo::AXWindowMonitor::kSlowAnswer);
    plat::RunLoop::drain();
    EXPECT_EQ(clock->pendingTimers(), 0u);
    EXPECT_EQ(found->count, 1);
    EXPECT_EQ(monitor.watchedPids(), std::set<pid_t>{4501});
    plat::Workspace::shared().setRunningApplications({});
}
