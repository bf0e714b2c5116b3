/*
 * Tests the plugin's shared shell: alerts, the application object with its modal runs, the key
 * forwarder, stored preferences and bundled resources. Tests that need an application open an
 * AppScope, which makes a fresh OrveltApplication the shared one until the test ends. Alerts are
 * answered by a script whose answers are queued before the alert is shown, and its complaints
 * gather in Failures, which should stay empty. Modal runs block, so work meant to happen inside
 * one goes onto the main queue beforehand.
 */
#include <gtest/gtest.h>

#include "common/ORVAlertService.h"
#include "common/OrveltApplication.h"
#include "common/PluginDefaultsLocalStorage.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "runtime/Runtime.h"
#include "testing/TestSupport.h"
#include "ui/Event.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;

namespace {

// The program's application object for one test; the platform's comes back at the end.
struct AppScope {
    std::shared_ptr<OrveltApplication> app = std::make_shared<OrveltApplication>();
    AppScope() { plat::Application::setShared(app); }
    // Draining comes first so that blocks still queued by the test run while its application is
    // the shared one, and do not leak into the next test.
    ~AppScope() {
        plat::RunLoop::drain();
        plat::Application::setShared(nullptr);
    }
};

// The sink captures `this`, so a Failures must stay in place and outlive the script it is handed
// to; tests declare it before the script, which is therefore destroyed first.
struct Failures {
    std::vector<std::string> list;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& m) { list.push_back(m); };
    }
};

}  // namespace

// With no title given the alert shows "Orvelt Plugin". Responses count up from 1000 in button
// order, so "Cancel", the second of the two, answers 1001.
TEST(ORVAlertService, TitleButtonsAndTheModalPath) {
    AppScope scope;
    Failures failures;
    plat::AlertScript script(failures.sink());
    // Queued before the alert because showAlert returns here only once the answer has been given.
    script.answer("Cancel");
    std::vector<long> responses;
    auto alert = ORVAlertService::showAlert(std::nullopt, "Are you sure you want to logout?", nullptr,
                                            plat::AlertStyle::Informational, {"OK", "Cancel"}, true,
                                            [&](long r) { responses.push_back(r); });
    // No window runs modally: the sheet request runs modally and answers before returning.
    EXPECT_EQ(responses, std::vector<long>{1001});
    ASSERT_EQ(script.presented().size(), 1u);
    auto seen = script.presented()[0];
    EXPECT_EQ(seen.messageText, "Orvelt Plugin");
    EXPECT_EQ(seen.informativeText, "Are you sure you want to logout?");
    EXPECT_FALSE(seen.asSheet);
    EXPECT_EQ(seen.style, plat::AlertStyle::Informational);
    EXPECT_FALSE(alert->icon().isNull()) << "the alert carries the logo";
    EXPECT_TRUE(failures.list.empty());
}

// An alert asked for as a sheet attaches to the running modal window, or to the sheet that window
// already carries, and delivers its response after showAlert has returned.
TEST(ORVAlertService, SheetGoesOnTheModalWindowsSheetAndAnswersLater) {
    AppScope scope;
    Failures failures;
    plat::AlertScript script(failures.sink());
    auto modal = std::make_shared<plat::Window>(plat::Rect(0, 0, 300, 200), plat::WindowStyle::Titled);
    auto sheet = std::make_shared<plat::Window>(plat::Rect(0, 0, 200, 100), plat::WindowStyle::Titled);
    std::vector<long> responses;
    std::vector<plat::WindowPtr> parents;
    // Queued ahead of the run, since runModalForWindow does not return until it is stopped; the
    // block then executes inside the modal loop.
    plat::DispatchQueue::main()->async([&] {
        script.answer("OK");
        ORVAlertService::showAlert("Title", "on the window", nullptr, plat::AlertStyle::Critical, {"OK"}, true,
                                   [&](long r) { responses.push_back(r); });
        EXPECT_TRUE(responses.empty()) << "the sheet path does not block";
        parents.push_back(script.presented().back().sheetParent.lock());
        // From here the modal window has a sheet of its own, so the second alert must pick that
        // sheet as its parent and not the window underneath.
        modal->beginSheet(sheet);
        script.answer("OK");
        ORVAlertService::showAlert("Title", "on the sheet", nullptr, plat::AlertStyle::Critical, {"OK"}, true, {});
        parents.push_back(script.presented().back().sheetParent.lock());
        modal->endSheet(sheet);
        // Stopping from a further block lets this one finish while the modal run is still going.
        plat::DispatchQueue::main()->async([&] { scope.app->stopModal(); });
    });
    scope.app->runModalForWindow(modal);
    // Runs what is still queued, so that the parents and responses are checked after late answers
    // have arrived.
    plat::RunLoop::drain();
    EXPECT_EQ(parents, (std::vector<plat::WindowPtr>{modal, sheet}));
    // One response for two alerts: the second was shown with an empty callback. 1000 is the first
    // button.
    EXPECT_EQ(responses, std::vector<long>{1000});
    EXPECT_TRUE(failures.list.empty());
}

// After a modal run returns, the closing flag stays up for one turn of the run loop, and in that
// time a window cannot be ordered above another.
TEST(OrveltApplication, ModalRunPostsBothNotificationsAndGuardsOrderingUntilTheNextTurn) {
    AppScope scope;
    installNonActivatingAlertGuard();
    plat::NotificationCenter::Recorder recorder;
    auto back = std::make_shared<plat::Window>(plat::Rect(0, 0, 100, 100), plat::WindowStyle::Titled);
    auto front = std::make_shared<plat::Window>(plat::Rect(0, 0, 100, 100), plat::WindowStyle::Titled);
    // The order matters: `front` ends up on top, so the later attempt to lift `back` over it has a
    // visible effect only when it is allowed.
    back->orderFront();
    front->orderFront();
    auto modal = std::make_shared<plat::Window>(plat::Rect(0, 0, 100, 100), plat::WindowStyle::Titled);
    // Runs inside the modal loop, by which time the opening notification is out and the
    // application is active. Code 5 becomes the return value of runModalForWindow.
    plat::DispatchQueue::main()->async([&] {
        EXPECT_EQ(recorder.count(kModalWillBeginNotification), 1u);
        EXPECT_TRUE(scope.app->isActive());
        scope.app->stopModalWithCode(5);
    });
    EXPECT_EQ(scope.app->runModalForWindow(modal), 5);
    auto ended = recorder.named(kModalDidEndNotification);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].notification.object, modal);
    EXPECT_EQ(recorder.named(kModalWillBeginNotification)[0].notification.object, modal);
    EXPECT_TRUE(scope.app->isClosingModalWindow());
    EXPECT_EQ(scope.app->valueForKey("isClosingModalWindow"), plat::Value(true));

    // Takes the modal window out of the list, so that the first ordered window is decided between
    // `front` and `back` alone.
    modal->orderOut();
    back->orderWindow(plat::WindowOrderingMode::Above, front->windowNumber());
    EXPECT_EQ(scope.app->orderedWindows().front(), front) << "no ordering above while the modal window closes";
    // A single turn is enough to lower the flag, after which the very same ordering call succeeds.
    plat::RunLoop::drainOnce();
    EXPECT_FALSE(scope.app->isClosingModalWindow());
    back->orderWindow(plat::WindowOrderingMode::Above, front->windowNumber());
    EXPECT_EQ(scope.app->orderedWindows().front(), back);
}

// A session, unlike a run, leaves the closing flag down, and its closing notification has no
// object although the opening one names the window.
TEST(OrveltApplication, ModalSessionPostsBothAndNeverRaisesTheFlag) {
    AppScope scope;
    plat::NotificationCenter::Recorder recorder;
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 100, 100), plat::WindowStyle::Titled);
    auto session = scope.app->beginModalSessionForWindow(window);
    EXPECT_EQ(recorder.named(kModalWillBeginNotification).at(0).notification.object, window);
    scope.app->endModalSession(session);
    EXPECT_FALSE(scope.app->isClosingModalWindow());
    auto ended = recorder.named(kModalDidEndNotification);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].notification.object, nullptr);
}

// Shown without asking for a sheet, the alert still yields exactly one opening and one closing
// notification, which shows that it passes through the application's own modal run.
TEST(OrveltApplication, AlertRunsInsideTheApplicationsModalRun) {
    AppScope scope;
    Failures failures;
    plat::AlertScript script(failures.sink());
    plat::NotificationCenter::Recorder recorder;
    script.answer("OK");
    ORVAlertService::showAlert("Please allow Accessibility access for Orvelt Plugin", "text", nullptr,
                               plat::AlertStyle::Informational, {"OK"}, false, {});
    EXPECT_EQ(recorder.count(kModalWillBeginNotification), 1u);
    EXPECT_EQ(recorder.count(kModalDidEndNotification), 1u);
    EXPECT_TRUE(failures.list.empty());
}

// Registration must precede the lookup by text; the cast then proves that the name produces this
// very type.
TEST(OrveltApplication, KnownToTheRuntimeByItsPrincipalClassName) {
    OrveltApplication::registerClass();
    auto made = plat::runtime::allocClassNamed("OrveltApplication");
    ASSERT_TRUE(std::dynamic_pointer_cast<OrveltApplication>(made));
    EXPECT_FALSE(std::dynamic_pointer_cast<OrveltApplication>(made)->isClosingModalWindow());
}

// Without a delegate the answer is false, and that first call does not count: the handler sees two
// of the three calls.
TEST(KeyPressForwarderView, AnswersWhatItsDelegateAnswers) {
    struct Handler : plat::View {
        bool answer = true;
        int calls = 0;
        // The comma counts the call and then yields `answer`.
        bool performKeyEquivalent(const plat::Event&) override { return ++calls, answer; }
    };
    auto forwarder = std::make_shared<KeyPressForwarderView>(plat::Rect(0, 0, 10, 10));
    auto event = plat::Event::key(plat::EventType::KeyDown, 12, "q", nullptr, plat::ModifierFlags::Command);
    EXPECT_FALSE(forwarder->performKeyEquivalent(*event));
    auto handler = std::make_shared<Handler>();
    forwarder->setDelegate(handler);
    EXPECT_TRUE(forwarder->performKeyEquivalent(*event));
    handler->answer = false;
    EXPECT_FALSE(forwarder->performKeyEquivalent(*event));
    EXPECT_EQ(handler->calls, 2);
}

TEST(PluginDefaultsLocalStorage, DefaultsKindsAndSharing) {
    orvtest::TempHome home;
    ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
    OrveltUserDefaults store(home.path());
    PluginDefaultsLocalStorage storage(store);
    EXPECT_EQ(storage.colorMode(), MireloColorMode::rgba);
    EXPECT_EQ(storage.cssConfig(), (CSSConfig{true, true, 17}));

    // The match is exact: "hex" selects hex, while "HEX" and the number 3 fall back to rgba.
    struct Case {
        plat::Value stored;
        MireloColorMode mode;
    } cases[] = {{plat::Value("hex"), MireloColorMode::hex}, {plat::Value("HEX"), MireloColorMode::rgba},
                 {plat::Value("rgba"), MireloColorMode::rgba}, {plat::Value(3), MireloColorMode::rgba}};
    for (auto& c : cases) {
        store.set(c.stored, kColorModeKey);
        EXPECT_EQ(storage.colorMode(), c.mode);
    }
    // The text "16" is not converted to a number, so the em value still reads 17.
    store.set(plat::Value("16"), kCSSEmValueKey);
    store.set(plat::Value(1), kCSSIsPositionKey);
    EXPECT_EQ(storage.cssConfig(), (CSSConfig{true, true, 17})) << "values of another kind read as defaults";

    storage.saveCSSConfig({false, false, 16});
    storage.setColorMode(MireloColorMode::hex);
    // Written out before a second store opens on the same home, which must then see the saved
    // values as another window would.
    store.synchronize();
    OrveltUserDefaults other(home.path());
    PluginDefaultsLocalStorage otherWindow(other);
    EXPECT_EQ(otherWindow.cssConfig(), (CSSConfig{false, false, 16}));
    EXPECT_EQ(otherWindow.colorMode(), MireloColorMode::hex);
    EXPECT_EQ(other.valueForKey(kColorModeKey), plat::Value("hex"));
}

// A font that is missing gives an empty optional. The colour component is compared exactly, so it
// has to be the quotient 246/255 and not a rounded decimal.
TEST(ShellResources, ImagesOfTheBundleFontsAbsentAndTheAccountError) {
    for (const char* name : {"big_logo", "tool_icon_regular", "tool_icon_active", "eye_hidden", "trailing_constraint"})
        EXPECT_FALSE(ShellResources::image(name).isNull()) << name;
    EXPECT_FALSE(ShellResources::font("SF-UI-Text-Medium", 11).has_value());
    auto error = ShellResources::missingAccountError();
    EXPECT_EQ(error.code, 10001);
    EXPECT_EQ(error.description, "Account is nil. Switch to online mode");
    EXPECT_EQ(ShellResources::contentBackgroundColor().redComponent(), 246.0 / 255.0);
}
