// The whole application over the simulated desktop: the main window opens from a click on the
// toolbar button, with no real sleep; the session's watchdog of the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltPluginController.h"
#include "shell/OrveltToolbarButton.h"
#include "testing/session/DesktopSession.h"

TEST(DesktopSession, OpensTheMainWindowFromTheToolbarButton) {
    orvtest::DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    ASSERT_EQ(session.plugins().size(), 1u);
    ASSERT_TRUE(session.openMainWindow(0));
    auto plugin = session.plugins()[0];
    EXPECT_EQ(plugin->orveltToolbar()->pluginState(), 0);
    EXPECT_EQ(plugin->orveltToolbar()->toolbarButton()->toolTip(), "Close Orvelt Plugin");
    ASSERT_NE(session.clock(), nullptr) << "every wait went by the manual clock";
}

// The watchdog: a block of the main thread longer than the report's bound is reported once it
// ends, with the action named then; one longer than the session's bound is the fault "main-thread
// block" while it lasts (test programs fail the test on it; here it is caught instead).
TEST(DesktopSession, TheWatchdogNamesTheActionThatBlockedTheMainThreadAndFaultsPastItsBound) {
    std::vector<std::pair<double, std::string>> reports;
    orvtest::DesktopSession::Options options;
    options.longestBlock = 1.0;
    options.reportBlocksOver = 0.5;
    options.onBlock = [&](double seconds, const std::string& action) { reports.emplace_back(seconds, action); };
    orvtest::DesktopSession session(options);
    ASSERT_TRUE(session.ready()) << session.failure();
    std::vector<std::string> faults;
    std::mutex mutex;
    auto previous = plat::setFaultHandler([&](const std::string& kind, const std::string& message) {
        std::lock_guard lock(mutex);
        if (kind == "main-thread block") faults.push_back(message);
    });
    session.pump();
    auto blockFor = [&](double seconds) {
        plat::DispatchQueue::main()->async(
            [seconds] { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
        session.pump();
    };
    session.nameAction("click 4 840 154");
    blockFor(0.7);
    session.nameAction({});
    EXPECT_TRUE(session.pumpUntil([&] { return !reports.empty(); }, 5));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GE(reports[0].first, 0.65);  // the main queue is sampled, not timed to the microsecond
    EXPECT_EQ(reports[0].second, "during \"click 4 840 154\"");
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(faults.empty()) << "within the session's bound";
    }
    blockFor(1.5);
    EXPECT_TRUE(session.pumpUntil([&] { return reports.size() == 2; }, 5));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].second, "while no command ran");
    EXPECT_GE(session.longestMainThreadBlock(), 1.45);
    plat::setFaultHandler(previous);
    std::lock_guard lock(mutex);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "The main thread was blocked more than 1 s while no command ran");
}
