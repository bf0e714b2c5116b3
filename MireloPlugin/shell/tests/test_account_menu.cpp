// The account menu of a plugin window: its items signed in and out, feedback, adding a project by
// link, the Simulator overlay switch seen on the bus and in the stored defaults, signing out after
// a confirmation, and opening a project just added from a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "browser/ProjectsListController.h"
#include "browser/SharedBundleController.h"
#include "dispatch/Dispatch.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "overlays/SimulatorOverlayBundleChooser.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/ProjectsService.h"
#include "service/ServiceConfiguration.h"
#include "shell/AboutController.h"
#include "shell/OrveltPluginController.h"
#include "shell/tests/ContentFixture.h"
#include "testing/PrivateBus.h"
#include "testing/service/ProjectRoutes.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/Workspace.h"
#include "utilities/defaults/OrveltUserDefaults.h"

// Every test here starts its own MenuWindow and goes on only if the panel exists. Menu items are
// performed by index, and separators take an index too, so the expected title lists also fix the
// numbers used: four rows signed out, nine signed in. Results are read outside the menu, from
// recorded workspace calls, scripted alerts, tracked events, the defaults file and what
// dbus-monitor wrote. Replies and main-queue work arrive only while the session is pumped, so a
// test waits for a state before it relies on it.
extern char** environ;

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// One plugin window open on the sign-in page.
struct MenuWindow {
    // Declared before the session, so it is built first and destroyed last, and the page tracker
    // outlives the windows that report to it.
    orvtest::ContentPagesScope pages;
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<OrveltViewController> content;
    std::shared_ptr<ControlPanelController> panel;

    // A constructor cannot use ASSERT, so a failed start returns early and leaves panel null.
    // Tests must check panel before calling pressMenu, which dereferences it.
    explicit MenuWindow(DesktopSession::Options options = {}) {
        session = std::make_unique<DesktopSession>(options);
        orvtest::useServiceAPIPath();
        if (!session->ready() || !session->openMainWindow(0)) return;
        content = orvtest::contentOf(session->plugins()[0]);
        panel = content ? content->controlPanelController() : nullptr;
    }
    std::shared_ptr<plat::Menu> pressMenu() {
        panel->menuButton->performClick();
        return panel->accountMenu();
    }
};

// Separators become "---", so one list comparison checks the titles, their order and the places of
// the separators.
std::vector<std::string> titlesOf(const plat::Menu& menu) {
    std::vector<std::string> titles;
    for (const auto& item : menu.items()) titles.push_back(item->isSeparatorItem() ? "---" : item->title());
    return titles;
}

// dbus-monitor on the bus at `address`, its output in a file; stopped with the test.
class BusMonitor {
public:
    BusMonitor(const std::string& address, const std::string& interfaceName)
        : output_(plat::fs::makeTemporaryDirectory() + "/monitor.txt") {
        std::vector<std::string> argv{"dbus-monitor", "--address", address,
                                      "type='signal',interface='" + interfaceName + "'"};
        // These pointers lead into the strings of argv, which must stay alive and unchanged until
        // the spawn returns. The null at the end is how the new process finds the end of its
        // arguments.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output goes to the file; error messages of dbus-monitor still appear in
        // the test's own output.
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawnp reports failure through its return value and may leave the pid unspecified,
        // hence the explicit -1 that started() and the destructor test for.
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BusMonitor() {
        // This check must come before the kill: a pid of -1 would signal every process the user
        // may signal, and 0 the test's own process group. The wait after the kill reaps the child
        // so that no zombie remains.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // True once the process exists, which does not mean it is listening on the bus yet; a caller
    // has to see a first signal arrive before it counts on later ones.
    bool started() const { return pid_ > 0; }
    // Reads the whole file again on each call, so the text grows over the test and may end in the
    // middle of a signal.
    std::string text() const { return plat::fs::readText(output_).value_or(""); }

private:
    std::string output_;
    pid_t pid_ = -1;
};

// The switch as the defaults file holds it once the store has written its changes back.
std::string storedOverlaySwitch() {
    // Another process reads the file next, so changes still held in memory have to be written
    // first.
    OrveltUserDefaults::standard().synchronize();
    // Python's plistlib parses the file independently of the store under test. repr gives "True"
    // or "False" for a boolean and "None" when the key is absent, so a missing switch differs from
    // one that is off.
    auto result = plat::runProcess("/usr/bin/python3",
                                   {"-c",
                                    "import plistlib,sys;d=plistlib.load(open(sys.argv[1],'rb'));"
                                    "print(repr(d.get('SimulatorOverlayEnabled')))",
                                    OrveltUserDefaults::standard().path()});
    // The failure texts can never equal "True" or "False", so a comparison fails and shows the
    // cause.
    if (!result) return "(python3 did not start)";
    if (result->exitStatus != 0)
        return "(unreadable, status " + std::to_string(result->exitStatus) + ": " + result->errorOutput + ")";
    // print ends its output with a newline: "True\n" is cut to "True" before it is compared.
    std::string out = result->output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

// Goes through the signed-out menu, the signed-in menu and a panel that stands alone. The bus has
// to be private before the window is made, and the monitor has to be listening before the switch
// is pressed.
TEST(AccountMenu, ItsItemsFollowTheSignInAndTheOverlaySwitchReachesTheBus) {
    // The suite's other test programs on the shared session are running copies too: a switch one
    // of them posts on would count here as this menu's announcement.
    ASSERT_TRUE(orvtest::moveDistributedNotificationsToPrivateBus("io.orvelt")) << orvtest::privateBusFailure();
    // On the system clock: the user record's request must not time out on a manual clock that the
    // window monitors' polling moves on while the reply is on its way.
    MenuWindow w(orvtest::onSystemClock());
    ASSERT_TRUE(w.panel) << w.session->failure();
    const std::string version = "Orvelt v." + AppVersion::shortVersion();

    auto menu = w.pressMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(plat::Menu::lastContextMenu(), menu);
    EXPECT_EQ(titlesOf(*menu), (std::vector<std::string>{version, "---", "Send feedback", "About Orvelt"}));
    EXPECT_EQ(menu->font().pointSize(), 12);
    // Dropping earlier calls makes the count of one below belong to the feedback item alone.
    plat::Workspace::shared().clearRecorded();
    // Row 2 is "Send feedback" here, after the version and a separator; in the signed-in menu the
    // same item is row 3.
    menu->performActionForItemAt(2);
    auto calls = plat::Workspace::shared().recorded();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (plat::Workspace::Call{"openURL", {*ServiceAddress::defaultAddress() + "/feedback"}}));
    menu->performActionForItemAt(3);
    ASSERT_TRUE(AboutController::shared()->aboutPanel);
    EXPECT_TRUE(AboutController::shared()->aboutPanel->isVisible()) << "About Orvelt";
    AboutController::shared()->closeAction(nullptr);

    ASSERT_TRUE(w.session->signIn());
    auto auth = w.session->controller()->auth();
    // The user record comes from the service after the sign-in.
    ASSERT_TRUE(w.session->pumpUntil([&] { return auth->user() && auth->user()->username; }));
    EXPECT_EQ(w.pressMenu()->itemAt(0)->title(), *auth->user()->username);
    // Clears the user record but not the sign-in: the menu keeps its nine rows and its first title
    // becomes empty.
    auth->setUser(nullptr);
    // Gives the switch a known start, so that Off below and "True" after the press do not depend
    // on what was stored before.
    setSimulatorOverlayEnabled(false);
    menu = w.pressMenu();
    ASSERT_EQ(titlesOf(*menu), (std::vector<std::string>{"", version, "---", "Send feedback", "Add project by link",
                                                         "Enable Simulator Overlay", "About Orvelt", "---", "Logout"}));
    for (const auto& item : menu->items()) EXPECT_EQ(item->keyEquivalent(), "") << item->title();
    EXPECT_EQ(menu->itemAt(5)->state(), plat::ControlState::Off);

    auto& bus = plat::DistributedNotificationCenter::forDomain("io.orvelt");
    BusMonitor monitor(orvtest::privateBusAddress(), bus.interfaceName());
    ASSERT_TRUE(monitor.started());
    // D-Bus does not keep signals for listeners that connect later, so a test signal is posted
    // again and again until the monitor has written one down. Without this the real announcement
    // could be sent before anyone listens.
    ASSERT_TRUE(w.session->pumpUntil(
        [&] {
            bus.post("test.warmUp.menu");
            return monitor.text().find("test.warmUp.menu") != std::string::npos;
        },
        20));
    // Inactive first, so that isActive() after the press shows that the item brought the
    // application forward.
    plat::Application::shared().deactivate();
    menu->performActionForItemAt(5);
    EXPECT_EQ(storedOverlaySwitch(), "True");
    EXPECT_TRUE(plat::Application::shared().isActive());
    // Counts over everything the monitor has written since its start, so the second announcement
    // is awaited with 2, not 1. It polls because the output arrives from another process with a
    // delay.
    auto announced = [&](int count) {
        return w.session->pumpUntil(
            [&] {
                const std::string text = monitor.text();
                int seen = 0;
                for (auto at = text.find("UserDidEnableSimulatorOverlay"); at != std::string::npos;
                     at = text.find("UserDidEnableSimulatorOverlay", at + 1)) {
                    // The body of one signal runs from its name to the next "signal " header, or
                    // to the end of the text for the last one. Without this limit, a value from a
                    // following signal could be counted for this one.
                    const auto end = text.find("signal ", at);
                    const std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                    if (body.find("string \"enabled\"") != std::string::npos &&
                        body.find("boolean true") != std::string::npos)
                        ++seen;
                }
                return seen >= count;
            },
            20);
    };
    EXPECT_TRUE(announced(1)) << monitor.text();
    EXPECT_TRUE(w.pressMenu()->itemAt(5)->state() == plat::ControlState::On) << "read again for the next menu";

    // A panel without an application controller behind it: shown off, nothing stored, still posted.
    setSimulatorOverlayEnabled(false);
    auto lone = std::make_shared<ControlPanelController>();
    lone->view();
    lone->onMenuAction(std::make_shared<plat::Button>(plat::Rect(0, 0, 20, 20), "menu"));
    EXPECT_FALSE(lone->accountMenu()) << "a button in no window opens nothing";
    // The menu is shown directly because a button in no window opens nothing. The last argument
    // gives the long menu, in which row 5 is the overlay switch.
    lone->showAccountMenu(plat::Event::mouse(plat::EventType::LeftMouseDown, {}, nullptr), lone->view(), true);
    ASSERT_TRUE(lone->accountMenu());
    EXPECT_EQ(lone->accountMenu()->itemAt(5)->state(), plat::ControlState::Off);
    lone->accountMenu()->performActionForItemAt(5);
    // The announcement still says true while the stored value stays False: without a controller
    // the press posts but does not store.
    EXPECT_EQ(storedOverlaySwitch(), "False");
    EXPECT_TRUE(announced(2)) << monitor.text();
}

TEST(AccountMenu, TheMenuButtonShowsItsImageInTheToolbar) {
    MenuWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    auto image = w.panel->menuButton->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image.pixelWidth(), 16);
    // Drawn: the button's picture holds the image's grey bars.
    auto drawn = w.panel->menuButton->renderImage(1.0);
    int grey = 0;
    for (int x = 0; x < drawn.pixelWidth(); ++x)
        for (int y = 0; y < drawn.pixelHeight(); ++y) {
            auto p = drawn.pixel(x, y);
            // Adds 1 for each opaque pixel with equal red, green and blue below 140, so coloured,
            // light or half-transparent pixels do not count.
            grey += p.a == 255 && p.r < 140 && p.r == p.g && p.g == p.b;
        }
    EXPECT_GT(grey, 20);
}

TEST(AccountMenu, TheSimulatorOverlaysChooserFindsTheUsersProjectsAndTheirDesignLists) {
    MenuWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    ASSERT_TRUE(w.session->signIn());
    w.session->projectRoutes()->setProjects(boost::json::array{boost::json::object{
        {"id", "p1"}, {"name", "Demo project"}, {"type", "ios"}, {"bundles", boost::json::array{}}}});
    auto chooser = std::make_shared<SimulatorOverlayBundleChooserViewController>();
    ASSERT_TRUE(chooser->projectsListController);
    ASSERT_TRUE(chooser->summaryChooserController);
    auto board = plat::Storyboard::named(kDesignChooserStoryboard);
    ASSERT_TRUE(board);
    // The cast checks that the storyboard's identifier gives a controller of the kind the chooser
    // needs, not just some controller.
    EXPECT_TRUE(std::dynamic_pointer_cast<BundleManagerControllerInterface>(
        board->instantiateController(kChooserBundleManagerIdentifier)));

    auto list = chooser->projectsListController;
    auto controller = w.session->controller();
    // The chooser is made by hand here, so its list gets the sign-in and the networking of the
    // running session before it can load anything.
    list->setAuth(controller->auth());
    list->setNetworking(controller->networking());
    int reloads = 0;
    list->setReloadProjectsHook([&] { ++reloads; });
    // The completion is left empty; the test polls the list itself, which shows that the loaded
    // project was really stored.
    list->loadProjects([] {});
    ASSERT_TRUE(w.session->pumpUntil([&] {
        auto projects = list->mireloProjectsList();
        return projects && projects->array().size() == 1;
    }));
    EXPECT_EQ(list->mireloProjectsList()->array()[0]->name.get(), std::optional<std::string>("Demo project"));
    list->reloadProjects();
    EXPECT_TRUE(w.session->pumpUntil([&] { return reloads > 0; }, 5));
}

TEST(AccountMenu, AddingAProjectByLinkNeedsTheServiceAndOpensTheWindowEmpty) {
    MenuWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    ASSERT_TRUE(w.session->signIn());
    auto shared = w.panel->sharedBundleController;
    ASSERT_TRUE(shared);
    // Called for its effect alone: bundleLink is looked at only after the window has been asked
    // for.
    shared->window();
    ASSERT_TRUE(shared->bundleLink);
    // Leftover text that tells the two cases apart: the offline press must leave it, the online
    // press must clear it.
    shared->bundleLink->setStringValue("https://example.invalid/p/old");
    auto& analytics = plat::reporting::AnalyticsClient::shared();
    analytics.reset();
    analytics.start("account-menu-test");

    w.session->reachability().setFlags({false, false, false});
    {
        std::vector<std::string> unanswered;
        plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });
        // The answer is queued before the press because the alert is asked and answered while the
        // item's action is still running.
        alerts.answer("OK");
        w.pressMenu()->performActionForItemAt(4);
        auto presented = alerts.presented();
        ASSERT_EQ(presented.size(), 1u);
        EXPECT_EQ(presented[0].informativeText, kOfflineMessage);
        EXPECT_EQ(presented[0].style, plat::AlertStyle::Critical);
        EXPECT_EQ(presented[0].buttons, std::vector<std::string>{"OK"});
        EXPECT_FALSE(shared->window()->isVisible()) << "no window offline";
        EXPECT_EQ(shared->bundleLink->stringValue(), "https://example.invalid/p/old");
    }
    w.session->reachability().setFlags({true, false, false});
    bool sawModal = false;
    // Has to be queued before the press: the modal window holds performActionForItemAt until it is
    // closed, and this block, run from inside the modal loop, closes it. Queued afterwards, it
    // would never be reached.
    plat::DispatchQueue::main()->async([&] {
        sawModal = plat::Application::shared().modalWindow() == shared->window();
        shared->close(nullptr);
    });
    w.pressMenu()->performActionForItemAt(4);
    EXPECT_TRUE(sawModal) << "ran modally";
    EXPECT_EQ(shared->bundleLink->stringValue(), "");
    // Two events for one opened window: the press is tracked even when the missing connection
    // stops it.
    EXPECT_EQ(std::count(w.pages.tracker->events.begin(), w.pages.tracker->events.end(), "opened-shared-window-xc"), 2);
    const auto tracked = analytics.trackedEvents();
    EXPECT_EQ(std::count(tracked.begin(), tracked.end(), "OpenShareWindow"), 2) << "offline and online";
    analytics.reset();
}

TEST(AccountMenu, LogoutAsksFirstAndOKEndsTheSessionOnce) {
    MenuWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    ASSERT_TRUE(w.session->signIn());
    auto list = w.content->projectsListController();
    auto auth = w.session->controller()->auth();
    // Both must be present first, or finding them empty after the log-out would prove nothing.
    ASSERT_TRUE(w.session->pumpUntil([&] { return list->mireloProjectsList != nullptr && auth->user() != nullptr; }));
    plat::fs::createDirectory(designCacheFolder(), true);
    // A cache file put there by hand, so that Cancel can be seen to keep it and OK to remove it.
    ASSERT_TRUE(plat::fs::writeAtomically(ProjectsService::cacheFilePath(), std::string_view("{}")));

    std::vector<std::string> unanswered;
    plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });
    plat::NotificationCenter::Recorder posted;
    alerts.answer("Cancel");
    // Row 8 is "Logout", the last of the nine signed-in rows.
    w.pressMenu()->performActionForItemAt(8);
    ASSERT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(alerts.presented()[0].messageText, "Orvelt Plugin logout");
    EXPECT_EQ(alerts.presented()[0].informativeText, "Are you sure you want to logout?");
    EXPECT_EQ(alerts.presented()[0].style, plat::AlertStyle::Informational);
    EXPECT_EQ(alerts.presented()[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_FALSE(alerts.presented()[0].asSheet);
    EXPECT_EQ(w.panel->state(), ControlPanelState::projects);
    EXPECT_NE(w.session->controller()->auth()->account(), nullptr);
    EXPECT_NE(auth->user(), nullptr) << "Cancel keeps the session";
    EXPECT_TRUE(plat::fs::exists(ProjectsService::cacheFilePath()));
    EXPECT_NE(list->mireloProjectsList, nullptr);

    alerts.answer("OK");
    w.pressMenu()->performActionForItemAt(8);
    w.session->pump();
    EXPECT_FALSE(plat::fs::exists(ProjectsService::cacheFilePath()));
    EXPECT_EQ(list->mireloProjectsList, nullptr);
    EXPECT_EQ(w.panel->state(), ControlPanelState::login);
    EXPECT_TRUE(std::dynamic_pointer_cast<orvtest::RecordedSignInPage>(orvtest::pageOf(*w.content)));
    EXPECT_EQ(w.session->controller()->auth()->account(), nullptr);
    EXPECT_EQ(auth->user(), nullptr) << "the ended session's user is forgotten";
    // The recorder has run since before the Cancel, so exactly one means that Cancel posted
    // nothing and OK posted once.
    EXPECT_EQ(posted.count(kDidLogOutNotification), 1u);
    EXPECT_EQ(std::count(w.pages.tracker->events.begin(), w.pages.tracker->events.end(), "logged-out-user-xc"), 1);
    // No alert came up beyond the two that were given an answer.
    EXPECT_TRUE(unanswered.empty());
}

TEST(AccountMenu, LogOutForgetsTheUserAndALateAccountReplyOfTheEndedSessionChangesNothing) {
    MenuWindow w;
    ASSERT_TRUE(w.panel) << w.session->failure();
    auto& service = *w.session->service();
    // "/account" answers only when the test lets it (bounded), then as the stand-in does.
    std::mutex mutex;
    std::condition_variable changed;
    // The steps of the held lookup: hold makes a request wait, arrived tells the test it is in,
    // released lets it go on. failing is checked first and turns each lookup into a 500.
    bool hold = false, arrived = false, released = false, failing = false;
    // Runs on a thread of the service while the test changes the flags, so both sides take the
    // mutex. The wait gives the lock up while it sleeps; otherwise the test could never set
    // released.
    service.routePattern("GET", "/api/account", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        if (failing) return orvtest::StandInService::replyJSON(res, 500, "{}");
        if (hold) {
            arrived = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        }
        orvtest::StandInService::passToEarlierRoute();
    });
    auto auth = w.session->controller()->auth();
    ASSERT_TRUE(w.session->signIn());
    ASSERT_TRUE(w.session->pumpUntil([&] { return auth->user() != nullptr; }));
    auto menu = w.pressMenu();
    EXPECT_EQ(menu->itemAt(0)->title(), DesktopSession::kUserEmail);

    w.content->renewSession();
    w.session->pump();
    EXPECT_EQ(auth->user(), nullptr) << "log-out forgets who was signed in";

    // Signed in again, the lookup held back; signed out before it answers.
    {
        // Held only for this block: the sign-in below leads to a request whose handler needs the
        // same mutex.
        std::lock_guard lock(mutex);
        hold = true;
    }
    ASSERT_TRUE(w.session->signIn());
    {
        std::unique_lock lock(mutex);
        // Signing out before the request has arrived would not test a late reply; from here on the
        // service is known to be holding one.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(15), [&] { return arrived; }));
    }
    w.content->renewSession();
    w.session->pump();
    {
        std::lock_guard lock(mutex);
        released = true;
        // Turned off together with the release, so that the next sign-in's lookup is not held.
        hold = false;
        changed.notify_all();
    }
    // The late answer arrives; it must change nothing, also not over a few seconds of real time.
    EXPECT_FALSE(w.session->pumpUntil([&] { return auth->user() != nullptr; }, 3)) << "a late answer set the user";

    // The next user's lookup fails: the menu names nobody rather than the one before.
    {
        std::lock_guard lock(mutex);
        failing = true;
    }
    // Capturing starts before the sign-in, so the line awaited below cannot be missed.
    plat::LogCapture log;
    ASSERT_TRUE(w.session->signIn());
    // A failed lookup leaves the user null, just as it was before, so there is no change of state
    // to wait for; the log line is the sign that the sign-in has finished.
    ASSERT_TRUE(w.session->pumpUntil([&] { return log.contains("Function: loginDidEnd(_:)"); }));
    EXPECT_EQ(auth->user(), nullptr);
    menu = w.pressMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->itemAt(0)->title(), "");
}

TEST(AccountMenu, ASharedProjectOpensOnlyWhenTheListHoldsItsId) {
    MenuWindow w(orvtest::onSystemClock());
    ASSERT_TRUE(w.panel) << w.session->failure();
    // Set before the sign-in, so the list that loads after it already holds both projects.
    w.session->projectRoutes()->setProjects(boost::json::array{
        boost::json::object{{"id", "p1"}, {"name", "One"}, {"type", "ios"}},
        boost::json::object{{"id", "p2"}, {"name", "Two"}, {"type", "ios"}},
    });
    ASSERT_TRUE(w.session->signIn());
    auto list = w.content->projectsListController();
    ASSERT_TRUE(w.session->pumpUntil([&] { return list->mireloProjectsList && list->mireloProjectsList->array().size() == 2; }));
    auto opened = [&] {
        return std::count(w.pages.tracker->events.begin(), w.pages.tracker->events.end(), "opened-project-xc");
    };

    // "p3" is not in the list, so nothing may open; the short advance gives a wrongly queued
    // opening time to show itself.
    w.panel->showSharedProject("p3");
    w.session->advance(0.2);
    EXPECT_EQ(opened(), 0);
    EXPECT_EQ(w.panel->state(), ControlPanelState::projects);

    w.panel->showSharedBundle("p2", "d9");
    EXPECT_EQ(opened(), 0) << "opened on the main queue, later";
    ASSERT_TRUE(w.session->pumpUntil([&] { return opened() > 0; }));
    // Time for a second opening to happen: the wait above ends at the first event, and only after
    // this does a count of exactly 1 mean something.
    w.session->advance(0.2);
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(w.panel->state(), ControlPanelState::designs);
    ASSERT_TRUE(w.content->mireloProjectItem());
    EXPECT_EQ(w.content->mireloProjectItem()->id, "p2");
}
