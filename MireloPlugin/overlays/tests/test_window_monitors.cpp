// Window monitors against the simulated desktop, the window server and the workspace.
#include <gtest/gtest.h>

#include "Marionet/ActionBudget.h"
#include "Marionet/AXSimulatorWindow.h"
#include "Marionet/XCIDEWindow.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "overlays/WindowMonitor.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/desktop/XcodeReleaseFixtures.h"
#include "ui/Window.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;
using plat::Rect;

namespace {

// Runs window monitors against simulated Xcode and Simulator processes and records which windows
// they report, with which model class and on which thread. Assigning a delegate starts a monitor,
// but nothing is reported until pump() runs the main queue and the monitors' background work in
// turn. Time stands still unless a test advances the manual clock, so a retry can be checked to
// the exact moment. The list of running applications is process-wide and is emptied before and
// after each test.
struct Found {
    std::string className;
    std::int64_t number;
    bool onMain;
};

class Recorder : public mirelo::WindowMonitorDelegate {
public:
    // Copies out what the tests compare and doesn't keep the window. The thread is noted inside
    // the call, since that is the thread under test.
    void didFindWindow(mirelo::WindowMonitor&, std::shared_ptr<Marionet::AXWindow> window) override {
        found.push_back({window->className(), window->windowId(), plat::isMainThread()});
    }
    std::vector<Found> found;
};

class WindowMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
        plat::Workspace::shared().setRunningApplications({});
    }
    void TearDown() override { plat::Workspace::shared().setRunningApplications({}); }
    // The main queue, what the monitors ask on their own queues, and what that hands back to main.
    void pump() {
        // Main work can queue background work, which can hand blocks back to main, so one round
        // may stop halfway. The last drain delivers what the third round's background work handed
        // back.
        for (int i = 0; i < 3; ++i) {
            plat::RunLoop::drain();
            plat::waitForBackgroundWork(5);
        }
        plat::RunLoop::drain();
    }

    // Retry timers fire when a test advances this clock, not with real time.
    plat::ManualClock::Scope clock;
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::LogCapture log;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(WindowMonitorTest, EachXcodeDocumentWindowIsReportedOnceOnMain) {
    auto xcode = startXcode(4401);
    auto document = documentWindow(xcode, "App.xcodeproj", {0, 25, 1200, 800}, "/work/App.xcodeproj");
    // It has no document, so the count of 1 below also shows that such a window is passed over.
    documentWindow(xcode, "Welcome", {100, 100, 600, 400}, std::nullopt);
    mirelo::XcodeAXWindowMonitor monitor;
    monitor.setDelegate(recorder);
    EXPECT_TRUE(recorder->found.empty()) << "nothing before the main queue runs";
    pump();
    ASSERT_EQ(recorder->found.size(), 1u);
    EXPECT_EQ(recorder->found[0].className, "XCIDEWindow");
    EXPECT_EQ(recorder->found[0].number, *document->windowNumber());
    EXPECT_TRUE(recorder->found[0].onMain);
    EXPECT_TRUE(log.contains("Starting observing 4401"));

    monitor.setDelegate(recorder);
    // The monitor remembers what it has reported, so a full round after the second assignment adds
    // nothing.
    pump();
    EXPECT_EQ(recorder->found.size(), 1u) << "a second assignment reports nothing again";

    // A second Xcode is watched on its own; a new window of the first is reported alone.
    auto other = startXcode(4402, {.bundleVersion = "9000", .shortVersion = "15.0"});
    auto second = documentWindow(other, "Other.xcworkspace", {0, 25, 800, 600}, "/work/Other.xcworkspace");
    // Pumped before the third window appears, which fixes the order of the reports checked below.
    pump();
    EXPECT_TRUE(log.contains("Starting observing 4402"));
    auto third = documentWindow(xcode, "Lib.xcodeproj", {50, 50, 800, 600}, "/work/Lib.xcodeproj");
    pump();
    ASSERT_EQ(recorder->found.size(), 3u);
    EXPECT_EQ(recorder->found[1].number, *second->windowNumber());
    EXPECT_EQ(recorder->found[2].number, *third->windowNumber());
    EXPECT_EQ(monitor.processObservers().size(), 2u);
    // The two windows with documents; the Welcome window isn't counted.
    EXPECT_EQ(monitor.windowIds().at(4401).size(), 2u);

    // Quitting forgets the process within one pass.
    quit(other);
    pump();
    EXPECT_EQ(monitor.pids(), std::set<pid_t>{4401});
    EXPECT_FALSE(monitor.windowIds().contains(4402));
    // Losing a process reports nothing: the delegate still has its three windows.
    EXPECT_EQ(recorder->found.size(), 3u);
}

TEST_F(WindowMonitorTest, EachReleasesWorkspaceWindowIsReportedWithItsDocument) {
    for (const auto& version : XcodeReleaseFixture::versions()) {
        SCOPED_TRACE(version);
        auto xcode = XcodeReleaseFixture::make(version);
        // Its own recorder for each release, so the expected count is 1 in each turn.
        auto found = std::make_shared<Recorder>();
        mirelo::XcodeAXWindowMonitor monitor;
        monitor.setDelegate(found);
        pump();
        ASSERT_EQ(found->found.size(), 1u);
        EXPECT_EQ(found->found[0].number, *xcode.window->windowNumber());
        // The recorder keeps no window, so the document is read through a new model of the same
        // simulated window.
        auto target = Marionet::AXWindow::create<Marionet::XCIDEWindow>(xcode.window->handle(),
                                                                        xcode.window->windowNumber());
        {
            Marionet::ActionBudget action;  // read as an action of the application reads it
            EXPECT_EQ(target->document(), xcode.documentURL);
        }
        // Makes sure that the comparison above was with a real document and not with two empty
        // values.
        EXPECT_TRUE(xcode.documentURL.ends_with("/Main.storyboard"));
        // The application quits before the next release starts, so the next monitor finds a single
        // Xcode.
        quit(xcode.app);
        pump();
    }
}

TEST_F(WindowMonitorTest, AWindowWithoutDocumentIsReportedOnceItsTitleChangesWithOne) {
    auto xcode = startXcode(4401);
    auto window = documentWindow(xcode, "Welcome", {0, 25, 800, 600}, std::nullopt);
    mirelo::XcodeAXWindowMonitor monitor;
    monitor.setDelegate(recorder);
    pump();
    EXPECT_TRUE(recorder->found.empty());

    // Both attributes are in place before the notification is posted, because the monitor looks at
    // the window again when it arrives.
    window->set("AXDocument", "/work/App.xcodeproj");
    window->set("AXTitle", "App.xcodeproj");
    window->post("AXTitleChanged");
    pump();
    ASSERT_EQ(recorder->found.size(), 1u);
    EXPECT_EQ(recorder->found[0].number, *window->windowNumber());
    EXPECT_TRUE(log.contains("New window "));
}

TEST_F(WindowMonitorTest, OurOwnApplicationAndOurToolbarButtonAreNotReported) {
    // A process whose menu bar shows our item is ours, whatever its bundle says.
    auto ours = startXcode(4401, {.menuBarItems = {"Orvelt", "Edit"}});
    documentWindow(ours, "App.xcodeproj", {0, 25, 800, 600}, "/work/App.xcodeproj");
    auto xcode = startXcode(4402);
    // This window has a document and would be reported but for the button in its toolbar.
    auto tooled = documentWindow(xcode, "Lib.xcodeproj", {0, 25, 800, 600}, "/work/Lib.xcodeproj");
    auto bar = toolbar(tooled, {0, 25, 800, 52});
    button(bar, "Orvelt Plugin", {700, 30, 30, 30});
    mirelo::XcodeAXWindowMonitor monitor;
    monitor.setDelegate(recorder);
    pump();
    EXPECT_TRUE(recorder->found.empty());
    // The process is still remembered although its window isn't reported.
    EXPECT_TRUE(monitor.pids().contains(4401));
}

TEST_F(WindowMonitorTest, SimulatorWindowModelFollowsTheBundleVersion) {
    struct Case {
        std::string version;
        std::string className;
    };
    // The parts of the version are compared as numbers: 745.9 comes before 745.10, which is the
    // last to get the older model. Compared as text or as a decimal fraction, 745.9 would come
    // after 745.11 and get the wrong class.
    const Case cases[] = {{"745.10", "AXSimulatorWindow"},
                          {"745.9", "AXSimulatorWindow"},
                          {"745.11", "AXSimulatorXC9Window"},
                          {"800", "AXSimulatorXC9Window"}};
    pid_t pid = 4500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Counted up before use, so the cases run as processes 4501 to 4504 and share no state
        // kept by process.
        auto sim = startSimulator(++pid, {.bundleVersion = c.version});
        documentWindow(sim, "iPhone 8", {0, 0, 400, 722}, std::nullopt);
        auto found = std::make_shared<Recorder>();
        mirelo::SimulatorAXWindowMonitor monitor;
        monitor.setDelegate(found);
        pump();
        ASSERT_EQ(found->found.size(), 1u);
        EXPECT_EQ(found->found[0].className, c.className);
        quit(sim);
        pump();
    }
}

TEST_F(WindowMonitorTest, ASimulatorStillLaunchingIsRetriedAfterATenthOfASecond) {
    auto sim = startSimulator(4501, {.bundleVersion = "800", .finishedLaunching = false});
    documentWindow(sim, "iPhone 8", {0, 0, 400, 722}, std::nullopt);
    mirelo::SimulatorAXWindowMonitor monitor;
    const mirelo::AppWindowMonitor& app = monitor;
    monitor.setDelegate(recorder);
    pump();
    EXPECT_TRUE(log.contains("App com.apple.iphonesimulator didn't finish launching"));
    EXPECT_TRUE(app.watchedPids().empty());
    // Exactly one retry is waiting, and the process isn't watched until that retry succeeds.
    EXPECT_EQ(clock->pendingTimers(), 1u);

    plat::Workspace::shared().finishLaunching(4501);
    // The end of the launch alone reports nothing. Halfway through the wait the list is still
    // empty, and the second step of 0.05 completes the 0.1 after which the scan runs again.
    clock->advance(0.05);
    pump();
    EXPECT_TRUE(recorder->found.empty());
    clock->advance(0.05);
    pump();
    ASSERT_EQ(recorder->found.size(), 1u);
    EXPECT_EQ(app.watchedPids(), std::set<pid_t>{4501});
    EXPECT_EQ(app.knownWindows(4501).size(), 1u);
}

TEST_F(WindowMonitorTest, AnObserverThatCannotBeMadeSkipsTheProcessWhileItRuns) {
    // Listed by the workspace but gone from the desktop: no observer can be made.
    auto xcode = startXcode(4401);
    // Removes the process from the desktop but not from the workspace's list, so the monitor still
    // finds it and fails when it makes the observer.
    plat::ax::Desktop::current()->terminate(4401);
    mirelo::XcodeAXWindowMonitor monitor;
    monitor.setDelegate(recorder);
    pump();
    EXPECT_TRUE(log.contains("Couldn't create observer for process 4401"));
    // The failed process is remembered all the same, which is what keeps the next scan from trying
    // it again.
    EXPECT_TRUE(monitor.pids().contains(4401));
    // Without this the message of the first attempt would still be there and fail the last check.
    log.clear();
    monitor.startObserving();
    EXPECT_FALSE(log.contains("Couldn't create observer"));
}
