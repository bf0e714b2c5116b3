/*
 * Runs AppDelegate's start-up on a simulated desktop with a manual clock, so waiting for the
 * Accessibility grant takes no real time. startUp() only begins the work; the tests then pump the
 * run loop until the controller factory is called, and that call marks the end of a start. The
 * cases cover the grant arriving late or being there already, the launch event and error reporter,
 * quitting by key or mouse, and a start without a service address. Application, main bundle and
 * reporters are process-wide, so what a test replaces it has to put back.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "accessibility/Desktop.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "reporting/Reporting.h"
#include "service/ServiceConfiguration.h"
#include "shell/AppDelegate.h"
#include "testing/TestSupport.h"
#include "ui/Alert.h"
#include "ui/Menu.h"

using namespace mirelo;

namespace {

// A launched application over a simulated desktop and a manual clock; the controller factory
// records when (in manual-clock seconds) it is asked for the controller.
class StartUp : public ::testing::Test {
protected:
    // The application is made the shared one before the delegate is attached, so code that asks
    // for the shared application during a start finds this one. The factory is replaced last; it
    // returns null, so no real controller is built.
    void SetUp() override {
        app = std::make_shared<OrveltApplication>();
        plat::Application::setShared(app);
        delegate = std::make_shared<AppDelegate>();
        app->setDelegate(delegate);
        AppDelegate::setControllerFactory([this](auto monitors) {
            EXPECT_TRUE(plat::isMainThread());
            EXPECT_EQ(monitors.size(), 1u);
            // Stores the clock reading, not a flag, so a test can check both that the controller
            // was asked for and how long after the grant.
            createdAt = clock->monotonic();
            return nullptr;
        });
    }
    // The factory goes first because its lambda captures this fixture. The drain then runs work
    // still queued while the shared application is set, and only after that is the application
    // withdrawn.
    void TearDown() override {
        AppDelegate::setControllerFactory(nullptr);
        plat::RunLoop::drain();
        plat::Application::setShared(nullptr);
        plat::reporting::AnalyticsClient::shared().reset();
    }
    // The initial -1 means the factory was not called. Zero has to count as made, because a start
    // that never sleeps can reach the factory before the manual clock has moved.
    bool controllerMade() const { return createdAt.load() >= 0; }

    plat::ManualClock::Scope clock;
    plat::ax::Desktop::Scope desktop;
    std::shared_ptr<OrveltApplication> app;
    std::shared_ptr<AppDelegate> delegate;
    std::atomic<double> createdAt{-1};
    std::vector<std::string> failures;
};

}  // namespace

TEST_F(StartUp, UntrustedShowsOneAlertAndOnePromptThenPollsEverySecondUntilTheGrant) {
    plat::AlertScript script([&](const std::string& m) { failures.push_back(m); });
    script.answer("OK");
    plat::LogCapture log;
    // The grant comes at 3.0 on the manual clock. With one check per second the start sleeps three
    // times, 1.0 each, and finds the grant at the check after the third sleep, which gives the
    // exact list expected below.
    clock->schedule(3.0, [this] { desktop->setProcessTrusted(true); });
    delegate->startUp();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return controllerMade(); }));
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{1.0, 1.0, 1.0}));
    EXPECT_LE(createdAt.load(), 3.0 + 1.0) << "within a second of the grant";
    // One prompt over several polls shows that the polling checks the trust state without asking
    // the user again.
    EXPECT_EQ(desktop->trustPromptRequests(), 1u);
    ASSERT_EQ(script.presented().size(), 1u);
    EXPECT_EQ(script.presented()[0].messageText, "Please allow Accessibility access for Orvelt Plugin");
    EXPECT_EQ(script.presented()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(log.contains("Will ask user for Accessibility Permission"));
    EXPECT_TRUE(failures.empty());
}

TEST_F(StartUp, TrustedMakesTheControllerWithoutAlertOrPrompt) {
    plat::AlertScript script([&](const std::string& m) { failures.push_back(m); });
    desktop->setProcessTrusted(true);
    delegate->startUp();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return controllerMade(); }));
    EXPECT_TRUE(script.presented().empty());
    EXPECT_EQ(desktop->trustPromptRequests(), 0u);
    // No sleep at all means the trust check comes before the first wait, so a user who has already
    // granted access is not held up for a second.
    EXPECT_TRUE(clock->sleeps().empty());
    EXPECT_EQ(app->presentationOptions(), plat::PresentationOptions::AutoHideMenuBar);
    EXPECT_TRUE(failures.empty());
}

TEST_F(StartUp, LogsTheVersionAndRecordsTheLaunchEventAfterStartUpReturned) {
    // The start reads its reporter identifiers from the main bundle, so the test installs a copy
    // of the current one with two keys added. The same path is kept, and the other entries, such
    // as the version logged below, stay as they were.
    auto previous = plat::Bundle::main();
    auto info = previous->infoDictionary();
    info[kAnalyticsIdentifierKey] = plat::Value("orvelt-app");
    info[kErrorReporterKey] = plat::Value("reporter-key");
    plat::Bundle::setMain(plat::Bundle::withInfo(info, previous->bundlePath()));
    plat::reporting::ErrorReporter::shared().reset();
    desktop->setProcessTrusted(true);
    plat::LogCapture log;

    delegate->startUp();
    auto& client = plat::reporting::AnalyticsClient::shared();
    EXPECT_TRUE(client.isStarted());
    // The client is already started when startUp() returns, but the event is recorded by work that
    // needs the run loop. Pumping before this line would hide that order.
    EXPECT_TRUE(client.trackedEvents().empty()) << "queued, not yet run";
    ASSERT_TRUE(orvtest::pumpUntil([&] { return controllerMade(); }));
    EXPECT_EQ(client.trackedEvents(), std::vector<std::string>{"Overlay_PluginActivated"});
    EXPECT_TRUE(plat::reporting::ErrorReporter::shared().isStarted());
    EXPECT_FALSE(plat::reporting::ErrorReporter::shared().configuration().autoNotify);
    auto messages = log.messages();
    ASSERT_GE(messages.size(), 2u);
    // The positions matter: the version line has to be the very first message and the permission
    // check the second.
    EXPECT_EQ(messages[0], "Started! v.2.1 305");
    EXPECT_EQ(messages[1], "Checking AX permissions");
    plat::Bundle::setMain(previous);
    // The fixture's TearDown resets the analytics client but not the error reporter, so this test
    // clears the reporter itself.
    plat::reporting::ErrorReporter::shared().reset();
}

TEST_F(StartUp, WithoutReporterIdentifiersNeitherReporterStarts) {
    // The error reporter is shared by the whole process; resetting it first makes the final
    // expectation speak of this start alone.
    plat::reporting::ErrorReporter::shared().reset();
    desktop->setProcessTrusted(true);
    delegate->startUp();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return controllerMade(); }));
    EXPECT_FALSE(plat::reporting::AnalyticsClient::shared().isStarted());
    EXPECT_TRUE(plat::reporting::AnalyticsClient::shared().trackedEvents().empty());
    EXPECT_FALSE(plat::reporting::ErrorReporter::shared().isStarted());
}

TEST_F(StartUp, AQuitFromAKeyDownIsCancelledOneFromTheMouseGoesAhead) {
    // A view that asks for termination while a key event is being handled, which puts the quit
    // inside the dispatch of a KeyDown.
    struct QuitOnKey : plat::View {
        using plat::View::View;
        bool performKeyEquivalent(const plat::Event&) override {
            plat::Application::shared().terminate();
            return true;
        }
    };
    plat::NotificationCenter::Recorder recorder;
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 200, 100), plat::WindowStyle::Titled);
    window->setContentView(std::make_shared<QuitOnKey>(plat::Rect(0, 0, 200, 100)));
    window->makeKeyAndOrderFront();
    app->sendEvent(plat::Event::key(plat::EventType::KeyDown, 12, "q", window, plat::ModifierFlags::Command));
    // The will-terminate notification stands for a quit that went ahead. A count of 0 after the
    // key press therefore means that terminate() was called but cancelled.
    EXPECT_EQ(recorder.count(plat::kApplicationWillTerminateNotification), 0u);

    auto menu = std::make_shared<plat::Menu>();
    menu->addItem("Quit Orvelt Plugin", [](const plat::ObjectPtr&) { plat::Application::shared().terminate(); }, "q");
    // The mouse press is sent first so that the last event before the menu action is a mouse event
    // and no longer the KeyDown. The item keeps its "q" key equivalent, yet its quit goes ahead,
    // so the event decides and not the item.
    app->sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, plat::Point{10, 10}, window));
    menu->performActionForItemAt(0);
    EXPECT_EQ(recorder.count(plat::kApplicationWillTerminateNotification), 1u);
}

TEST_F(StartUp, WithoutAServiceHostTheStartLogsItAndEndsWithStatusOne) {
    auto previous = plat::Bundle::main();
    auto info = previous->infoDictionary();
    info.erase("OrveltHostURL");
    plat::Bundle::setMain(plat::Bundle::withInfo(info, previous->bundlePath()));
    // The service address is shared state, so it is reset after the bundle is swapped and once
    // more after the bundle is restored; an address belonging to one bundle is then not carried
    // over to the other.
    mirelo::ServiceAddress::reset();
    plat::LogCapture log;
    plat::NotificationCenter::Recorder recorder;
    // Called directly instead of through startUp(), so neither the permission check nor the run
    // loop takes part and the results can be read on the next lines.
    createPluginController(*delegate);
    EXPECT_TRUE(log.contains("OrveltHostURL is missing in Info.plist"));
    EXPECT_EQ(applicationExitStatus(), 1);
    EXPECT_EQ(recorder.count(plat::kApplicationWillTerminateNotification), 1u);
    EXPECT_FALSE(controllerMade());
    plat::Bundle::setMain(previous);
    mirelo::ServiceAddress::reset();
}
