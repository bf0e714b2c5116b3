// The application controller and the per-window plugins over the simulated desktop.
#include <gtest/gtest.h>

#include "clock/Clock.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "service/AuthController.h"
#include "service/SAML/SAMLServiceImpl.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltPluginController.h"
#include "shell/OrveltToolbarButton.h"
#include "testing/PrivateBus.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/session/DesktopSession.h"
#include "ui/Alert.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// Flattens a menu to its titles in order, with "-" for a separator, so that one comparison checks
// entries, order and grouping together. A menu of About, separator and Quit gives three strings.
std::vector<std::string> titles(const plat::Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items()) out.push_back(item->isSeparatorItem() ? "-" : item->title());
    return out;
}

// Counts the requests in the service's record whose whole target, query included, is the version
// request; each comparison adds 0 or 1. Calling it on two services tells which of them was asked.
std::size_t versionRequests(orvtest::StandInService& service) {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.target == "/api/versions/last?type=xcode";
    return n;
}

// Records what the controller asks of its Simulator overlay manager.
struct RecordedOverlays {
    // The counts live here and not in the manager, so they run on across managers: closing one and
    // making another leaves made at 2, whereas a count kept in the manager would start again.
    int made = 0, closed = 0, restarted = 0;
    double lastChange = 0;  // monotonic seconds of the last making or restart
    // Writes into the RecordedOverlays that made it through a plain pointer, so that object has to
    // outlive each manager.
    struct Manager : SimulatorOverlayManaging {
        RecordedOverlays* log;
        explicit Manager(RecordedOverlays* l) : log(l) {}
        void closeOverlayWindows() override { ++log->closed; }
        void restartMonitors() override {
            ++log->restarted;
            log->lastChange = plat::clock().monotonic();
        }
    };
    // The factory captures this object and has to be set before a session makes its controller, or
    // the first making goes uncounted. Making and restarting both stamp lastChange; closing does
    // not.
    RecordedOverlays() {
        setSimulatorOverlayFactory([this](const std::shared_ptr<SimulatorOverlayHost>&) {
            ++made;
            lastChange = plat::clock().monotonic();
            return std::make_shared<Manager>(this);
        });
    }
    // Takes the factory back, since it would otherwise keep a pointer to a destroyed object and be
    // called by the next test's controller.
    ~RecordedOverlays() { setSimulatorOverlayFactory(nullptr); }
};

// Sent as another running copy on this process's own bus. gdbus joins a bus named by --address
// without registering on it, and a bus passes on nothing from such a client: the address goes in
// the session variable.
bool emit(const std::string& userInfo) {
    // userInfo is in the text form gdbus parses: a dictionary whose values are variants, hence the
    // angle brackets in {'enabled': <true>}. The env program sets the address for gdbus alone and
    // leaves this process's environment as it is.
    auto r = plat::runProcess("/usr/bin/env", {"DBUS_SESSION_BUS_ADDRESS=" + orvtest::privateBusAddress(), "gdbus",
                                               "emit", "--session", "--object-path", "/io/orvelt/DistributedNotifications",
                                               "--signal", "io.orvelt.DistributedNotifications.Notification",
                                               "UserDidEnableSimulatorOverlay", userInfo});
    EXPECT_TRUE(r && r->exitStatus == 0) << (r ? r->errorOutput : "no gdbus");
    // The result is returned as well as expected, so that a caller can stop here and not wait for
    // a signal that was never sent.
    return r && r->exitStatus == 0;
}

}  // namespace

// Plugins are listed in the order of the Xcode windows. The middle one is made active and then
// closed, which tells "the first remaining" (index 0) apart from "the next one" (index 2).
TEST(PluginController, OnePluginPerWindowInOrderAndTheActiveMovesOnWhenItsWindowCloses) {
    DesktopSession::Options options;
    options.workspaceWindows = 3;
    DesktopSession session(options);
    ASSERT_TRUE(session.ready()) << session.failure();
    auto controller = session.controller();
    auto plugins = session.plugins();
    ASSERT_EQ(plugins.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(plugins[i]->hostWindow()->pid(), session.xcode(i).app.pid) << i;
    EXPECT_EQ(controller->activePlugin(), nullptr) << "none until a main window comes to the front";

    ASSERT_TRUE(session.openMainWindow(1));
    EXPECT_EQ(controller->activePlugin(), plugins[1]);
    orvtest::desktop::quit(session.xcode(1).app);
    // The condition itself moves the clock on by 0.1 s at each try, because the session's clock is
    // manual by default and stands still for anything timed unless it is advanced.
    ASSERT_TRUE(session.pumpUntil([&] {
        session.advance(0.1);
        return controller->pluginList().size() == 2;
    }));
    EXPECT_EQ(controller->pluginList(), (std::vector<std::shared_ptr<MireloPlugin>>{plugins[0], plugins[2]}));
    EXPECT_EQ(controller->activePlugin(), plugins[0]) << "the first remaining";

    controller->removePlugin(plugins[1]);  // no longer listed: nothing changes
    EXPECT_EQ(controller->pluginList().size(), 2u);
    // Takes away the active plugin and then the last one; with the list empty there is none to
    // move on to, so the active plugin has to become null.
    controller->removePlugin(plugins[0]);
    controller->removePlugin(plugins[2]);
    EXPECT_TRUE(controller->pluginList().empty());
    EXPECT_EQ(controller->activePlugin(), nullptr);
}

TEST(PluginController, AStoredCompanysAddressGetsTheVersionRequest) {
    orvtest::SecureStandInService company;
    ASSERT_TRUE(company.start());
    auto routes = orvtest::BundleRoutes::install(*company);
    routes->setReply("last", "", {200, R"({"status":200,"data":{"version":"2.1","files":{}}})"});
    // Saved before the session starts, so that the address is already stored when the plugin first
    // opens and sends its version request.
    SAMLServiceImpl().saveCompany(SAMLCompany{"Acme", "acme", company->baseURL(), company->baseURL() + "/sso"});
    {
        // On the system clock: an https request under the manual clock at times never reaches
        // the server (see the report); nothing here waits for a timer.
        DesktopSession::Options options;
        options.manualClock = false;
        DesktopSession session(options);
        ASSERT_TRUE(session.ready()) << session.failure();
        ASSERT_TRUE(session.openMainWindow(0));
        // Opening the window sends one version request to the company's server. The session's own
        // service then has to show none, which proves the stored address replaces the default one
        // and is not asked in addition.
        ASSERT_TRUE(session.pumpUntil([&] { return versionRequests(*company) == 1; }));
        EXPECT_EQ(versionRequests(*session.service()), 0u);
    }
    // Runs after the inner block has destroyed the session, and clears the stored company so that
    // later tests in this program talk to their own service again.
    SAMLServiceImpl().saveCompany(std::nullopt);
}

TEST(PluginController, TheOverlaySwitchFromAnyCopyClosesOrRestartsTheSimulatorOverlay) {
    // The suite's other test programs on the shared session are running copies too, and post the
    // switch (the account menu's test): the controller follows, and this test counts, only its own.
    ASSERT_TRUE(orvtest::moveDistributedNotificationsToPrivateBus("io.orvelt")) << orvtest::privateBusFailure();
    // Declared before the session on purpose: the factory is in place when the controller is made,
    // and the record is destroyed after the session that uses it.
    RecordedOverlays overlays;
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    auto controller = session.controller();
    ASSERT_EQ(overlays.made, 1) << "made whatever the stored switch says";
    // Observed after the controller: once this one has heard a signal, the controller has too.
    // Other threads' waits move the manual clock too, so delays are measured from the hearing.
    int heard = 0;
    double heardAt = 0;
    auto& center = plat::DistributedNotificationCenter::forDomain("io.orvelt");
    auto token = center.addObserver("UserDidEnableSimulatorOverlay", [&](const plat::Notification&) {
        ++heard;
        heardAt = plat::clock().monotonic();
    });
    // Remembers the count before sending and pumps until it rises, so each call waits for its own
    // signal and not an earlier one. If sending fails, the && skips the wait.
    auto emitted = [&](const std::string& userInfo) {
        int before = heard;
        return emit(userInfo) && session.pumpUntil([&] { return heard > before; });
    };

    ASSERT_TRUE(emitted("{'enabled': <true>}"));
    // 1.5 s takes the clock past the 1.0 s delay. The restart reuses the manager there is, so
    // restarted becomes 1 while made stays 1.
    session.advance(1.5);
    EXPECT_EQ(overlays.restarted, 1);
    // Not before 1.0 s; background waits may move the clock on before the main queue runs it.
    EXPECT_GE(overlays.lastChange - heardAt, 1.0 - 1e-9) << "1.0 s later";
    EXPECT_EQ(overlays.made, 1);

    // The text value goes first and the real "off" second, so a single close shows that only the
    // second one counted. The 2 s that follow are longer than the restart delay, so a restart set
    // off by the text would have shown up by then.
    ASSERT_TRUE(emitted("{'enabled': <'yes'>}"));
    ASSERT_TRUE(emitted("{'enabled': <false>}"));
    EXPECT_EQ(overlays.closed, 1);
    EXPECT_EQ(controller->simulatorOverlay(), nullptr) << "the manager is gone";
    session.advance(2);
    EXPECT_EQ(overlays.restarted, 1) << "a text is no switch";
    EXPECT_EQ(overlays.made, 1);

    // With the manager gone, switching on goes through the factory again instead of
    // restartMonitors. It keeps the same 1.0 s delay, and lastChange is now stamped by the
    // factory.
    ASSERT_TRUE(emitted("{'enabled': <true>}"));
    session.advance(1.5);
    EXPECT_EQ(overlays.made, 2) << "a new manager";
    // Not before 1.0 s; background waits may move the clock on before the main queue runs it.
    EXPECT_GE(overlays.lastChange - heardAt, 1.0 - 1e-9) << "1.0 s later";
    EXPECT_NE(controller->simulatorOverlay(), nullptr);
    // The observer refers to local variables of this test, so it has to go before they do.
    center.removeObserver(token);
}

TEST(PluginController, TheStoredSwitchIsOnUntilSetOff) {
    // An empty value stands for nothing stored, which reads as on. The same call at the end leaves
    // the key that way for the tests that follow.
    OrveltUserDefaults::standard().set(plat::Value(), "SimulatorOverlayEnabled");
    EXPECT_TRUE(simulatorOverlayEnabled());
    setSimulatorOverlayEnabled(false);
    EXPECT_FALSE(simulatorOverlayEnabled());
    // Written straight to the defaults to plant text under the key. The reader does not interpret
    // it: even "no" falls back to on.
    OrveltUserDefaults::standard().set(plat::Value("no"), "SimulatorOverlayEnabled");
    EXPECT_TRUE(simulatorOverlayEnabled()) << "not a truth value";
    OrveltUserDefaults::standard().set(plat::Value(), "SimulatorOverlayEnabled");
}

TEST(Plugin, TheMenuFollowsTheSignInAndEqualVersionsAreAskedForAtEveryOpening) {
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    auto plugin = session.plugins().at(0);
    auto menu = plugin->createDropDownMenu();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"About Orvelt Plugin", "-", "Quit Orvelt Plugin"}));
    EXPECT_EQ(menu->items().back()->keyEquivalent(), "q");

    // Opened twice with no newer version on offer: the check is not marked as done, so the second
    // opening asks again and the count reaches 2. A newer version, as in the next test, stops this
    // after one request.
    plugin->openPlugin();
    plugin->openPlugin();
    ASSERT_TRUE(session.pumpUntil([&] { return versionRequests(*session.service()) == 2; }));
    EXPECT_FALSE(session.controller()->auth()->loginViewController()->isVersionChecked());

    ASSERT_TRUE(session.signIn());
    // The menu is built afresh after the sign-in; the import entries are looked for in this new
    // menu, not in the one made before.
    menu = plugin->createDropDownMenu();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Import Assets", "Import Fonts", "-", "About Orvelt Plugin",
                                                       "-", "Quit Orvelt Plugin"}));
    // The two imports reach the window's content, which asks for a design first.
    std::vector<std::string> failures;
    // Two answers are queued, one for each alert expected below. The callback collects whatever
    // the script reports as a failure, and the test ends by checking that it reported nothing.
    plat::AlertScript alerts([&](const std::string& m) { failures.push_back(m); });
    alerts.answer("OK");
    alerts.answer("OK");
    // Index 0 is Import Assets and index 1 Import Fonts, as in the list above. Pumping after each
    // keeps the alerts in that order.
    menu->performActionForItemAt(0);
    session.pump();
    menu->performActionForItemAt(1);
    session.pump();
    ASSERT_EQ(alerts.presented().size(), 2u);
    EXPECT_EQ(alerts.presented()[0].informativeText, "Please open a design to import assets.");
    EXPECT_EQ(alerts.presented()[1].informativeText, "Please open a design to import fonts.");
    EXPECT_TRUE(failures.empty());
}

TEST(Plugin, ANewerVersionIsNotedOnceAndClosingAsksAgain) {
    DesktopSession::Options options;
    options.latestVersion = "9.0";
    DesktopSession session(options);
    ASSERT_TRUE(session.ready()) << session.failure();
    auto plugin = session.plugins().at(0);
    auto screen = session.controller()->auth()->loginViewController();
    plugin->openPlugin();
    ASSERT_TRUE(session.pumpUntil([&] { return screen->isVersionChecked(); }));
    plugin->openPlugin();
    // Gives a second request the chance to go out before the count is taken; without it, a count
    // of 1 would prove little.
    session.pump();
    EXPECT_EQ(versionRequests(*session.service()), 1u);
    // Closing resets the mark, which is what lets the next opening ask again. State 1 is the
    // closed plugin; an open one has state 0.
    plugin->closePlugin();
    EXPECT_FALSE(screen->isVersionChecked());
    EXPECT_EQ(plugin->orveltToolbar()->pluginState(), 1);
}

TEST(Plugin, AFailingAccountRequestAfterSignInIsLoggedWithItsFunction) {
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    // Replaces the account reply before the sign-in, so the sign-in itself succeeds and only the
    // request that follows it gets the 500.
    session.service()->route("GET", "/api/account", [](const httplib::Request&, httplib::Response& res) {
        orvtest::StandInService::replyJSON(res, 500, R"({"status":500,"message":"Server Error"})");
    });
    // Starts before the sign-in so that the line is not missed; it is then waited for, as it need
    // not be there when signIn returns.
    plat::LogCapture log;
    ASSERT_TRUE(session.signIn());
    ASSERT_TRUE(session.pumpUntil([&] { return log.contains("Function: loginDidEnd(_:)"); })) << log.text();
}

TEST(Plugin, AClickOutsideTheArrowOpensOnceOneOnTheArrowOnlyShowsTheMenu) {
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    auto plugin = session.plugins().at(0);
    auto toolbar = plugin->orveltToolbar();
    int opened = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowDidBecomeKeyNotification, nullptr, nullptr, [&](const plat::Notification&) { ++opened; });
    ASSERT_TRUE(session.openMainWindow(0));
    plat::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(toolbar->pluginState(), 0);
    EXPECT_EQ(toolbar->toolbarButton()->toolTip(), "Close Orvelt Plugin");
    EXPECT_FALSE(toolbar->toolbarButton()->menuHidden());

    // The arrow shows while open; it is drawn where menuRect says.
    auto button = toolbar->toolbarButton();
    button->renderImage();
    plat::Rect arrow = button->menuRect();
    ASSERT_FALSE(arrow.isEmpty());
    auto panel = plugin->buttonWindowController()->window();
    // The point is 3 to the left of the arrow's rectangle, so the button has to take clicks
    // slightly beside the drawn arrow too. For an arrow at x 50, y 4 it is 47, 6 in the button,
    // then converted because mouse events carry window coordinates.
    plat::Point inside = button->convertPointToWindow(plat::Point{arrow.x() - 3, arrow.y() + 2});
    auto& app = plat::Application::shared();
    app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, inside, panel));
    app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, inside, panel));
    session.pump();
    ASSERT_NE(button->lastMenu(), nullptr) << "the menu opened";
    EXPECT_EQ(titles(*button->lastMenu()).back(), "Quit Orvelt Plugin");
    // State 0 is still open: had the click also run the button's own action, the plugin would have
    // closed.
    EXPECT_EQ(toolbar->pluginState(), 0) << "no action";
    EXPECT_TRUE(plugin->existingWindowController()->window()->isVisible());
}
