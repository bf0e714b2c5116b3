// The processing cover over Xcode's editor area.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Marionet/CGSWindow.h"
#include "overlays/AXProcessingOverlay.h"
#include "testing/OverlayHosts.h"
#include "testing/TestSupport.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "testing/desktop/XcodeReleaseFixtures.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;
using plat::Rect;

namespace {

// Shows a cover over a simulated Xcode window and checks where its panel lies, how it looks, how
// it is ordered among other windows and that it leaves Xcode inactive. The fixture sets the screen
// and the content factory first, then builds the target from the simulated window and the cover
// from the target. Layout passes run off the main thread: show() asks for one itself, while the
// move test relies on the pass that a notification queues. Expected frames are the accessibility
// frames flipped into window coordinates on a screen 900 points high.
class Cover : public mirelo::AXProcessingOverlay {
public:
    using AXProcessingOverlay::AXProcessingOverlay;
    // With the loop emptied, a pass runs where a test asks for it or a notification queues it, so
    // a periodic pass can't hide a lost notification.
    void startUpdateLoop() override {}
};

class ProcessingOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
        xcode = XcodeReleaseFixture::make("12.5");
        xcode.window->setFrame({100, 50, 1200, 800});
        xcode.editorGroup->setFrame({300, 100, 700, 650});
        // The factory is process-wide and holds this fixture, which is why TearDown replaces it
        // with an empty one before the fixture goes.
        mirelo::setProcessingContentFactory([this](Rect frame) {
            made.push_back(frame);
            auto view = std::make_shared<plat::View>(frame);
            view->setIdentifier("processing");
            return view;
        });
        target = Marionet::AXWindow::create<Marionet::XCIDEWindow>(xcode.window->handle(),
                                                                   xcode.window->windowNumber());
        cover = mirelo::OverlayWindowController::make<Cover>(target);
    }
    void TearDown() override {
        // The cover goes first, then the main queue is drained while the desktop and server
        // members still stand, since they are destroyed after TearDown.
        cover.reset();
        mirelo::setProcessingContentFactory({});
        plat::RunLoop::drain();
        plat::Workspace::shared().setRunningApplications({});
    }
    void offMain(const std::function<void()>& work) { EXPECT_TRUE(orvtest::offMain(work)); }
    void show() {
        cover->showWindow();
        // The empty block returns once the work queued by showWindow() has run, so the pass on the
        // next line starts from a finished show.
        offMain([&] { cover->queue()->sync([] {}); });
        offMain([&] { cover->updateLayout(); });
    }

    // Declared before the models so that it is destroyed after them: the cover and target go while
    // their desktop and server still exist.
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    XcodeReleaseFixture xcode;
    std::shared_ptr<Marionet::XCIDEWindow> target;
    std::shared_ptr<Cover> cover;
    std::vector<Rect> made;
};

}  // namespace

TEST_F(ProcessingOverlayTest, CoversTheEditorAreaInWhiteWithoutActivatingXcode) {
    show();
    auto panel = cover->window();
    // The editor group spans 100 to 750 from the top, so its bottom edge is 900 - 750 = 150 in
    // window coordinates; x is the group's 300 plus half a point.
    EXPECT_EQ(panel->frame(), Rect(300.5, 150, 700, 650));
    EXPECT_EQ(panel->backgroundColor(), plat::Color::rgb(1, 1, 1, 1));
    EXPECT_FALSE(panel->ignoresMouseEvents());
    EXPECT_EQ(panel->contentView()->identifier(), "processing");
    // The content is made once, at 300 by 300, although the panel ends at 700 by 650.
    EXPECT_EQ(made, std::vector<Rect>{Rect(0, 0, 300, 300)});
    EXPECT_FALSE(plat::Workspace::shared().frontmostApplication()) << "Xcode stays inactive";

    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, {10, 10}, panel));
    // Flushing the queue lets any reaction to the click that was put there run before the check.
    offMain([&] { cover->queue()->sync([] {}); });
    EXPECT_FALSE(plat::Workspace::shared().frontmostApplication()) << "a click leaves Xcode inactive";
}

// The cover lives while a command batch runs, when the refresh loop makes no passes: the pass that
// Xcode's "AXMoved" starts is the only one after a move, and it alone must carry the cover along,
// also in one jump onto another display, where the cover's old frame lies off the new screen.
TEST_F(ProcessingOverlayTest, FollowsAMovedXcodeWindowOntoAnotherScreen) {
    show();
    auto panel = cover->window();
    const Rect first = panel->frame();
    ASSERT_EQ(first, Rect(300.5, 150, 700, 650));
    auto moved = [&](const Rect& frame) {
        xcode.window->setFrame(frame);
        plat::RunLoop::drain();  // the notification, which queues the pass
        offMain([&] { cover->queue()->sync([] {}); });
    };
    moved({150, 80, 1200, 800});  // 50 points right, 30 down
    EXPECT_TRUE(panel->isVisible());
    // Down in accessibility coordinates is a smaller y here: 150 - 30 = 120.
    EXPECT_EQ(panel->frame(), Rect(first.x() + 50, first.y() - 30, 700, 650));

    plat::Screen::setScreens({std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1),
                              std::make_shared<plat::Screen>(Rect(1440, 0, 1440, 900), Rect(1440, 0, 1440, 877), 1, 2)});
    // Compared with the first frame only x differs, 100 + 1440 = 1540, so the cover must return to
    // y 150 and move to x 1740.5.
    moved({1540, 50, 1200, 800});
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->frame(), Rect(first.x() + 1440, first.y(), 700, 650));
    // A right frame isn't enough: the panel must also have moved to the second display's space.
    EXPECT_EQ(Marionet::NSWindow::spaces(*panel), server->displaySpaces(2));
}

TEST_F(ProcessingOverlayTest, TheTargetsVersionIsReadFromItsApplicationsBundle) {
    EXPECT_EQ(cover->targetApplicationVersion(), "12.5");
    auto plain = startXcode(4802);  // a bundle without a folder to read
    auto window = documentWindow(plain, "App.xcodeproj", {0, 25, 800, 600}, "/work/App.xcodeproj");
    auto other = mirelo::OverlayWindowController::make<Cover>(
        Marionet::AXWindow::create<Marionet::XCIDEWindow>(window->handle(), window->windowNumber()));
    EXPECT_EQ(other->targetApplicationVersion(), std::nullopt);
}

TEST_F(ProcessingOverlayTest, StaysBelowOurWindowThatComesFirstAtItsLevel) {
    auto mainWindow = std::make_shared<plat::Window>(Rect(0, 0, 400, 300));
    mainWindow->setLevel(plat::WindowLevel::Floating);
    mainWindow->orderFront();
    // With Xcode in front the cover takes the floating level, the same as mainWindow's, so their
    // order within that level is what is tested.
    plat::Workspace::shared().activate(XcodeReleaseFixture::kPid);
    show();
    auto panel = cover->window();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->level(), plat::WindowLevel::Floating);
    auto order = plat::Application::shared().orderedWindows();
    // The list runs from front to back, so a smaller index is nearer the user.
    auto at = [&](const plat::WindowPtr& w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(at(mainWindow), at(panel));
    // Just below it in the screen's one order, Xcode's window further back.
    auto all = server->windowNumbers();
    auto place = [&](std::uint32_t n) { return std::find(all.begin(), all.end(), n) - all.begin(); };
    EXPECT_EQ(place(mainWindow->windowNumber()) + 1, place(panel->windowNumber()));
    EXPECT_LT(place(panel->windowNumber()), place(std::uint32_t(*xcode.window->windowNumber())));
    mainWindow->close();
}
