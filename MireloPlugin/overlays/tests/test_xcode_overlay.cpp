// The plugin's main window over Xcode's assistant editor: its frame, opening and closing the
// assistant editor, the detached window and its activation.
#include <atomic>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include <unistd.h>

#include "Marionet/CGSWindow.h"
#include "Marionet/SystemSettings.h"
#include "clock/Clock.h"
#include "foundation/Log.h"
#include "testing/OverlayHosts.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/TestSupport.h"
#include "testing/desktop/XcodeReleaseFixtures.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;
using mirelo::AttachState;
using plat::Rect;

namespace {

// Runs the main queue until the window's queue has run what it holds (its editor changes).
template <class Controller>
void editorChanged(Controller& controller) {
    // The block goes behind the editor changes already queued, so it marks their end. The flag is
    // shared because the block may run after this function has given up, which it does after 1000
    // turns, at least 5 s.
    auto done = std::make_shared<std::atomic<bool>>(false);
    controller.queue()->async([done] { *done = true; });
    for (int i = 0; i < 1000 && !*done; ++i) {
        // The main queue keeps running during the wait, so queued work that needs the main thread
        // can finish; a blocking sync here would hold it up.
        plat::RunLoop::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Runs what the queue handed to main just before it set the flag.
    plat::RunLoop::drain();
}


const Rect kXcodeWindowFrame(100, 50, 1200, 800);  // accessibility coordinates
// The editor reaches x 1300, the window's right edge, and y 820. The jump bar runs from y 100 to
// 124 and so overlaps the editor's top by 4 points.
const Rect kAssistant(700, 120, 600, 700), kAssistantJumpBar(700, 100, 600, 24);

// Runs the main overlay against a simulated Xcode, one release at a time. open() starts the
// process and builds the model and controller, show() brings Xcode to the front and runs a pass,
// and the tests then compare the panel, the journal of what was pressed in Xcode and the calls the
// delegate received.
class XcodeOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
        // The delegate adds this text to each call it records, so an entry such as "close shown,
        // assistant" tells what was true at the moment of the call, not afterwards. The window is
        // asked for only once it is loaded, so that looking doesn't build it.
        delegate->state = [this] {
            return std::string(controller && controller->isWindowLoaded() && controller->window()->isVisible()
                                   ? "shown"
                                   : "hidden") +
                   (xcode.assistantShown() ? ", assistant" : "");
        };
    }
    void TearDown() override {
        // The controller goes first and its remaining main work is run while the desktop, server
        // and delegate still exist.
        controller.reset();
        plat::RunLoop::drain();
        Marionet::SystemSettings::setAppKitVersionNumber(savedAppKit);
        plat::Workspace::shared().setRunningApplications({});
    }

    // Each opening starts a new Xcode process.
    template <class C = orvtest::MainOverlay>
    void open(const std::string& release, bool assistantShown = true) {
        // The old controller goes before its simulated Xcode is replaced below.
        controller.reset();
        XcodeReleaseFixture::Options options;
        // A table test opens several times within one desktop, so a new pid keeps what belonged to
        // the last process apart from this one.
        options.pid = nextPid++;
        options.assistantShown = assistantShown;
        xcode = XcodeReleaseFixture::make(release, options);
        Marionet::SystemSettings::setAppKitVersionNumber(xcode.appKitVersion);
        xcode.window->setFrame(kXcodeWindowFrame);
        xcode.toolbar->setFrame({kXcodeWindowFrame.x(), kXcodeWindowFrame.y(), kXcodeWindowFrame.width(), 52});
        xcode.setAssistantFrames(kAssistant, kAssistantJumpBar);
        ide = Marionet::AXWindow::create<Marionet::XCIDEWindow>(xcode.window->handle(),
                                                                xcode.window->windowNumber());
        // The controller type can be chosen so that a test can put in its own subclass, as
        // FlakyOverlay does.
        controller = mirelo::OverlayWindowController::make<C>(ide);
        controller->setDelegate(delegate);
    }
    // Shown over Xcode in front.
    void show() {
        // Activated before showing, so that the first pass already finds Xcode in front and gives
        // the panel the floating level.
        plat::Workspace::shared().activate(xcode.app.pid);
        orvtest::showAndPass(*controller);
    }
    plat::WindowPtr panel() { return controller->window(); }

    double savedAppKit = Marionet::SystemSettings::appKitVersionNumber();
    pid_t nextPid = XcodeReleaseFixture::kPid;
    plat::ManualClock::Scope clock;
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::LogCapture log;
    XcodeReleaseFixture xcode;
    std::shared_ptr<Marionet::XCIDEWindow> ide;
    std::shared_ptr<orvtest::RecordingDelegate> delegate = std::make_shared<orvtest::RecordingDelegate>();
    std::shared_ptr<mirelo::XcodeOverlayWindowController> controller;
};

// Opening the assistant editor fails as often as asked, then opens it as Xcode would.
class FlakyOverlay : public orvtest::MainOverlay {
public:
    using MainOverlay::MainOverlay;
    void openAssistantEditor() override {
        ++tries;
        // With failures at 2 the first two calls throw and the third opens the editor. The count
        // goes on below zero afterwards, which still means no failure.
        if (failures-- > 0) throw OverlayError::assistantNotFound();
        MainOverlay::openAssistantEditor();
    }
    int failures = 0, tries = 0;
};

}  // namespace

TEST_F(XcodeOverlayTest, AttachedTheWindowLiesOverTheAssistantEditor) {
    struct Case {
        const char* release;
        Rect frame;  // window coordinates, the screen 900 high
    };
    // From 12.0 from the top of the jump bar; before, 4 points of the editor left visible.
    const Case cases[] = {{"12.5", Rect(700, 80, 600, 720)}, {"11.3", Rect(704, 80, 596, 700)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        open(c.release);
        show();
        ASSERT_TRUE(panel()->isVisible());
        EXPECT_EQ(panel()->frame(), c.frame);
        EXPECT_EQ(panel()->styleMask(), plat::WindowStyle::NonactivatingPanel);
        EXPECT_FALSE(panel()->ignoresMouseEvents());
        EXPECT_EQ(panel()->level(), plat::WindowLevel::Floating);
    }
}

// The window lies over the assistant editor wherever the user drags Xcode's window, also onto
// another screen, where it lives on that screen's space.
TEST_F(XcodeOverlayTest, TheWindowFollowsAMovedXcodeWindowOntoAnotherScreen) {
    open("12.5");
    show();
    ASSERT_EQ(panel()->frame(), Rect(700, 80, 600, 720));
    xcode.window->setFrame({150, 80, 1200, 800});  // 50 points right, 30 down
    orvtest::layoutPass(*controller);
    EXPECT_TRUE(panel()->isVisible());
    // 700 + 50 = 750, and 30 points down in accessibility coordinates turn 80 into 50.
    EXPECT_EQ(panel()->frame(), Rect(750, 50, 600, 720));

    plat::Screen::setScreens({std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1),
                              std::make_shared<plat::Screen>(Rect(1440, 0, 1440, 900), Rect(1440, 0, 1440, 877), 1, 2)});
    // The second screen must exist before the window moves there. The window is back at y 50, so
    // only x differs from the first frame: 700 + 1440 = 2140.
    xcode.window->setFrame({1540, 50, 1200, 800});
    orvtest::layoutPass(*controller);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->frame(), Rect(2140, 80, 600, 720));
    EXPECT_EQ(Marionet::NSWindow::spaces(*panel()), server->displaySpaces(2));
}

TEST_F(XcodeOverlayTest, BeforeXcode11TheSegmentSwitchedOffClosesTheWindowOnTheNextPass) {
    open("10.3");
    show();
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->frame(), Rect(704, 80, 596, 700));
    EXPECT_EQ(controller->assistantEditorState(), true);

    // The user picks the standard editor: the assistant segment is a radio button again.
    {
        orvtest::AllowMainThreadRequests user;  // the user's click in Xcode, not the application's
        xcode.editorModes->children().front()->handle()->performAction("AXPress");
    }
    EXPECT_EQ(xcode.editorModes->find("AXRadioButton", "AXDescription", plat::Value("Assistant editor"))->role(),
              "AXRadioButton");
    // The state is read from Xcode and changes at once, while the panel closes with the next pass.
    EXPECT_EQ(controller->assistantEditorState(), false);
    // Drops the activation recorded by show(), so the list below holds what the pass causes.
    delegate->calls.clear();
    orvtest::layoutPass(*controller);
    EXPECT_TRUE(log.contains("assistantClosed"));
    EXPECT_FALSE(controller->enabled());
    EXPECT_FALSE(panel()->isVisible());
    // The plugin is told while the panel is still visible; the assistant editor isn't named
    // because the user has already closed it.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"close shown"});
}

TEST_F(XcodeOverlayTest, ShowingOpensTheAssistantEditorAsEachReleaseDoes) {
    struct Case {
        const char* release;
        bool shownBefore;
        bool menuEnabled;
        std::vector<std::string> journal;
    };
    // 12.5 works through menu items and falls back to another one when the Assistant item is
    // disabled, while 10.3 selects a segment of the toolbar. With the editor already open nothing
    // is pressed.
    const Case cases[] = {
        {"12.5", false, true, {"press Assistant"}},
        {"12.5", false, false, {"press Editor"}},  // File › New › Editor
        {"12.5", true, true, {}},
        {"10.3", false, true, {"select Assistant editor"}},
        {"10.3", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.release) + (c.shownBefore ? " shown" : " hidden") +
                     (c.menuEnabled ? "" : ", menu item disabled"));
        open(c.release, c.shownBefore);
        xcode.assistantMenuItem->set("AXEnabled", c.menuEnabled);
        // Clears what opening the fixture may have written, so the journal holds the presses made
        // by showing.
        xcode.journal->lines.clear();
        show();
        EXPECT_EQ(xcode.journal->lines, c.journal);
        EXPECT_TRUE(xcode.assistantShown());
        EXPECT_TRUE(panel()->isVisible());
        // Retries sleep on the manual clock, so an empty list means that the first attempt worked.
        EXPECT_TRUE(clock->sleeps().empty());
    }
}

TEST_F(XcodeOverlayTest, OpeningIsTriedThreeTimesAPointOneSecondApartAndTheWindowShowsRegardless) {
    struct Case {
        int failures;
        std::vector<double> sleeps;
        bool assistant;
    };
    // Each failed attempt is followed by a sleep, the last one too. Two failures give two sleeps
    // and a third attempt that succeeds; five failures allowed give three attempts, three sleeps
    // and no assistant editor.
    const Case cases[] = {{2, {0.1, 0.1}, true}, {5, {0.1, 0.1, 0.1}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        open<FlakyOverlay>("12.5", false);
        auto& flaky = static_cast<FlakyOverlay&>(*controller);
        // Set before showing, since showing is what starts the attempts.
        flaky.failures = c.failures;
        clock->clearSleeps();
        // Shown without a pass, so that the attempts on the window's queue can be waited for and
        // counted before the layout runs.
        controller->showWindow();
        editorChanged(*controller);  // Xcode's editor changes on the window's queue
        EXPECT_EQ(clock->sleeps(), c.sleeps);
        // The attempts are the sleeps plus the one that succeeded: 2 + 1 = 3 or 3 + 0 = 3.
        EXPECT_EQ(flaky.tries, int(c.sleeps.size()) + (c.assistant ? 1 : 0));
        EXPECT_EQ(xcode.assistantShown(), c.assistant);
        orvtest::layoutPass(*controller);
        EXPECT_TRUE(controller->enabled());
        EXPECT_TRUE(panel()->isVisible());
    }
}

TEST_F(XcodeOverlayTest, ClosingAttachedTellsThePluginThenGivesXcodeItsStandardEditor) {
    struct Case {
        const char* release;
        const char* pressed;
    };
    const Case cases[] = {{"12.5", "press Close Editor"}, {"10.3", "select Standard editor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        open(c.release);
        show();
        // Leaves out the activation call that show() caused.
        delegate->calls.clear();
        xcode.journal->lines.clear();
        controller->close();
        editorChanged(*controller);  // Xcode's editor changes on the window's queue
        // The entry proves the order: the plugin hears of the close while the panel is visible and
        // the assistant editor open, and Xcode's editor changes after that.
        EXPECT_EQ(delegate->calls, std::vector<std::string>{"close shown, assistant"});
        EXPECT_EQ(xcode.journal->lines, std::vector<std::string>{c.pressed});
        EXPECT_FALSE(xcode.assistantShown());
        EXPECT_FALSE(panel()->isVisible());
        EXPECT_FALSE(controller->enabled());
    }
}

TEST_F(XcodeOverlayTest, DetachedTheWindowIsAFreeTitledPanelAndXcodeKeepsItsStandardEditor) {
    open("12.5");
    show();
    const Rect attached = panel()->frame();
    auto& layer = panel()->contentView()->layer();
    ASSERT_TRUE(layer);
    // A mask put on by hand, so that its absence below shows that detaching removed it.
    layer->mask = std::make_shared<plat::Layer>();
    xcode.journal->lines.clear();

    controller->toggleAttachment();
    editorChanged(*controller);  // Xcode's editor changes on the window's queue
    EXPECT_EQ(controller->attachState(), AttachState::detached);
    EXPECT_EQ(panel()->styleMask(), plat::WindowStyle::Titled | plat::WindowStyle::Closable |
                                        plat::WindowStyle::Resizable | plat::WindowStyle::NonactivatingPanel);
    EXPECT_TRUE(panel()->hasShadow());
    EXPECT_TRUE(panel()->isMovable());
    EXPECT_FALSE(layer->mask);
    EXPECT_EQ(xcode.journal->lines, std::vector<std::string>{"press Close Editor"});
    EXPECT_FALSE(xcode.assistantShown());
    // How often the window is raised isn't fixed, only that it happens at least once.
    EXPECT_EQ(xcode.window->calls(plat::ax::Call::performAction, "AXRaise") > 0, true);

    // The content stays where it was; passes leave the panel there and put no mask on it.
    orvtest::layoutPass(*controller);
    ASSERT_TRUE(panel()->isVisible());
    const Rect detached = panel()->frame();
    EXPECT_EQ(detached.origin, attached.origin);
    // The content keeps the attached size; the panel's whole frame isn't compared, as it now has a
    // title bar as well.
    EXPECT_EQ(controller->window()->contentView()->frame().size, attached.size);
    // While attached, the move would shift the panel and the popover, which lies within the
    // panel's area, could mask it. Detached, neither may have an effect.
    xcode.window->setFrame({150, 60, 1200, 800});
    popoverWindow(xcode.app, {700, 200, 300, 200});
    orvtest::layoutPass(*controller);
    orvtest::layoutPass(*controller);
    EXPECT_EQ(panel()->frame(), detached);
    EXPECT_FALSE(layer->mask);

    // And back: the assistant editor opens again and the panel lies over it.
    controller->toggleAttachment();
    // Opening the assistant editor runs on the window's queue too, so it has to finish before
    // Xcode is looked at.
    editorChanged(*controller);
    EXPECT_TRUE(xcode.assistantShown());
    EXPECT_EQ(panel()->styleMask(), plat::WindowStyle::NonactivatingPanel);
    EXPECT_FALSE(panel()->hasShadow());
    EXPECT_FALSE(panel()->isMovable());
}

TEST_F(XcodeOverlayTest, ADetachedWindowIsKeptBelowTheTopOfTheScreen) {
    struct Case {
        Rect moved, kept;
    };
    // Visible frame (0, 0, 1440, 877): tops stay at or below 857.
    const Case cases[] = {
        {Rect(100, 700, 600, 300), Rect(100, 557, 600, 300)},
        {Rect(100, 100, 600, 900), Rect(100, 0, 600, 857)},
        {Rect(100, 300, 600, 500), Rect(100, 300, 600, 500)},
    };
    open("12.5");
    show();
    controller->setAttachState(AttachState::detached);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.moved.origin.y));
        panel()->setFrame(c.moved);
        // The frame is corrected by work on the main queue, not within setFrame(), so it is
        // checked after a drain.
        plat::RunLoop::drain();
        EXPECT_EQ(panel()->frame(), c.kept);
    }
}

TEST_F(XcodeOverlayTest, DetachedInTheBackgroundItStaysJustAboveTheToolbarButton) {
    open("12.5");
    show();
    controller->setAttachState(AttachState::detached);
    // Built on the same Xcode window as the panel, so both overlays follow one target.
    auto button = mirelo::OverlayWindowController::make<orvtest::ButtonOverlay>(ide);
    orvtest::showAndPass(*button);
    ASSERT_TRUE(button->window()->isVisible());

    startXcode(4702);
    // Another Xcode in front puts the first one, and with it both overlays, in the background.
    plat::Workspace::shared().activate(4702);
    plat::RunLoop::drain();
    // The button takes its pass first, so the panel then places itself against the button's final
    // position.
    orvtest::layoutPass(*button);
    orvtest::layoutPass(*controller);
    EXPECT_EQ(panel()->level(), plat::WindowLevel::Normal);
    EXPECT_FALSE(panel()->isKeyWindow());
    auto order = plat::Application::shared().orderedWindows();
    auto at = [&](const plat::WindowPtr& w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    // The list runs from front to back: the panel comes directly before the button, with nothing
    // between them.
    EXPECT_EQ(at(panel()) + 1, at(button->window()));
}

TEST_F(XcodeOverlayTest, ActivationTellsThePluginBeforeThePanelComesToTheFront) {
    open("12.5");
    show();
    // The single call was made while the panel was still hidden, so the plugin can prepare before
    // it appears.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"activate hidden, assistant"});
    EXPECT_TRUE(panel()->isVisible());

    // Xcode was the last application activated: the window leaves it where it is, unlike the base.
    startXcode(4702);
    plat::Workspace::shared().activate(4702);
    // Xcode is activated last, so the controller remembers it as the last activated application.
    plat::Workspace::shared().activate(xcode.app.pid);
    plat::RunLoop::drain();
    ASSERT_EQ(controller->lastActivatedApp()->processIdentifier, xcode.app.pid);
    auto apps = plat::Workspace::shared().runningApplications();
    // Changes the active marks in a copied list and puts it back, which moves the front to 4702
    // without an activation. The last activated application remains Xcode although it is no longer
    // in front.
    for (auto& app : apps) app.active = app.processIdentifier == 4702;
    plat::Workspace::shared().setRunningApplications(apps);
    controller->activateTargetApplication();
    EXPECT_EQ(plat::Workspace::shared().frontmostApplication()->processIdentifier, 4702);
    // Naming the base class bypasses the override, so this runs the general version, which does
    // bring Xcode forward.
    controller->OverlayWindowController::activateTargetApplication();
    EXPECT_EQ(plat::Workspace::shared().frontmostApplication()->processIdentifier, xcode.app.pid);
}

TEST_F(XcodeOverlayTest, ShowingTheShownWindowAgainBringsItBackOnTheNextPass) {
    open("12.5");
    show();
    ASSERT_TRUE(panel()->isVisible());
    // Showing orders the panel out first; the pass that follows must order it in again although
    // neither its level nor its space changed.
    orvtest::showAndPass(*controller);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->frame(), Rect(700, 80, 600, 720));
}

TEST_F(XcodeOverlayTest, AWindowDetachedBeforeItWasBuiltIsBuiltTitled) {
    open("12.5", false);
    // Set before the first show, so the window is built from this state and not converted from an
    // attached one.
    controller->setAttachState(AttachState::detached);
    show();
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_TRUE(panel()->styleMask() & plat::WindowStyle::Titled);
    EXPECT_TRUE(panel()->isMovable());
    // Showing a detached window leaves the assistant editor closed, where an attached one would
    // open it.
    EXPECT_FALSE(xcode.assistantShown());
}
