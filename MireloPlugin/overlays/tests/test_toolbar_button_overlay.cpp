// The toolbar button overlay: where it sits over each Xcode release's toolbar, what it looks like
// on the screen, and how the plugin puts its button into it.
#include <gtest/gtest.h>

#include "Marionet/ActionBudget.h"
#include "Marionet/SystemSettings.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "foundation/ProcessInfo.h"
#include "testing/OverlayHosts.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "testing/desktop/XcodeReleaseFixtures.h"
#include "ui/WindowCapture.h"
#include "ui/Workspace.h"

using namespace orvtest::desktop;
using orvtest::ButtonOverlay;
using plat::Rect;

namespace {

// Places the toolbar button overlay over simulated Xcode windows and checks its offset, its target
// window, its order and the pixels it produces. A test first opens its own desktop and window
// server, then open() starts the release, sets the matching AppKit number and returns the window's
// model, from which a controller or a plugin host is made. The operating system and AppKit
// versions are process-wide, so the fixture puts them back afterwards. Expected positions are
// measured from the right edge of the window or, in full screen, of the toolbar.
const Rect kWindow(100, 50, 1200, 800);  // accessibility coordinates

class ToolbarButtonOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Screen::setScreens(
            {std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
        // A default for the tests that don't name a system; the table test sets its own for each
        // row.
        plat::ProcessInfo::setOperatingSystemVersion(plat::OperatingSystemVersion{11, 0, 0});
    }
    void TearDown() override {
        plat::ProcessInfo::setOperatingSystemVersion(std::nullopt);
        Marionet::SystemSettings::setAppKitVersionNumber(savedAppKit);
        plat::Workspace::shared().setRunningApplications({});
    }

    // The release running with its window at kWindow, and a model of the window.
    std::shared_ptr<Marionet::XCIDEWindow> open(const std::string& release,
                                                const XcodeReleaseFixture::Options& options = {}) {
        // Kept in the member so that a test can go on changing the inspector, full screen or
        // frames after the model is made. The desktop and server scopes must already be open.
        xcode = XcodeReleaseFixture::make(release, options);
        Marionet::SystemSettings::setAppKitVersionNumber(xcode.appKitVersion);
        xcode.window->setFrame(kWindow);
        xcode.toolbar->setFrame({kWindow.x(), kWindow.y(), kWindow.width(), 52});
        return Marionet::AXWindow::create<Marionet::XCIDEWindow>(xcode.window->handle(),
                                                                 xcode.window->windowNumber());
    }
    // The panel's frame in accessibility coordinates.
    static Rect onScreen(const plat::WindowPtr& panel) { return Marionet::flipped(panel->frame()); }

    // Read when the fixture is constructed, before open() can change the number.
    double savedAppKit = Marionet::SystemSettings::appKitVersionNumber();
    plat::ManualClock::Scope clock;
    XcodeReleaseFixture xcode;
};

}  // namespace

TEST_F(ToolbarButtonOverlayTest, TheButtonSitsAtTheOffsetOfItsXcodeAndMacOSReleases) {
    // The release picks the simulated window and the text the version its bundle reports, and the
    // two may differ. The offset runs from the window's right edge to the button's left edge.
    struct Row {
        const char* release;
        std::optional<std::string> text;  // the bundle's version text; nothing: none at all
        plat::OperatingSystemVersion os;
        bool inspector;
        double offset;
    };
    const plat::OperatingSystemVersion bigSur{11, 0, 0}, catalina{10, 15, 7};
    // Neighbouring rows differ in few inputs, which shows what the offset depends on. With 12.5,
    // Big Sur gives 381 and Catalina 199; closing the inspector takes off 212, both from 381 to
    // 169 and from 351 to 139. An 8.2.1 without a version text gets the same 255 as one with it.
    const Row rows[] = {
        {"8.2.1", std::nullopt, bigSur, true, 255},  {"8.2.1", "8.2.1", bigSur, true, 255},
        {"9.4.1", "9.4.1", bigSur, true, 264},       {"10.3", "10.1", bigSur, true, 353},
        {"10.3", "10.3", bigSur, true, 353},         {"11.3", "11.3", bigSur, true, 270},
        {"12.5", "12.5", catalina, true, 199},       {"12.5", "12.5", bigSur, true, 381},
        {"12.5", "12.5", bigSur, false, 169},        {"12.5", "13.2", bigSur, true, 351},
        {"12.5", "13.2", bigSur, false, 139},        {"15.0", "15.0", bigSur, true, 351},
        {"15.0", "15.0", bigSur, false, 139},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.release) + " as " + row.text.value_or("no version") +
                     (row.inspector ? ", inspector open" : ", inspector closed"));
        // A new desktop and server for each row, so no window of the row before remains to be
        // found.
        plat::ax::Desktop::Scope desktop;
        plat::ws::Server::Scope server;
        plat::ProcessInfo::setOperatingSystemVersion(row.os);
        XcodeReleaseFixture::Options options;
        options.shortVersion = row.text;
        // An empty shortVersion alone leaves the fixture with its release's own version, so a
        // bundle without one has to be asked for explicitly.
        options.noShortVersion = !row.text;
        auto ide = open(row.release, options);
        xcode.setInspectorShown(row.inspector);
        auto controller = mirelo::OverlayWindowController::make<ButtonOverlay>(ide);
        Marionet::ActionBudget pass("layout pass");  // as the pass that asks it
        EXPECT_EQ(controller->buttonRightOffset(), row.offset);
        orvtest::showAndPass(*controller);
        auto panel = controller->window();
        ASSERT_TRUE(panel->isVisible());
        // The window's right edge is 100 + 1200 = 1300, so an offset of 381 puts the button at x
        // 919, and y is 50 + 1 = 51.
        EXPECT_EQ(onScreen(panel), Rect(kWindow.maxX() - row.offset, kWindow.y() + 1, 45, 38));
        EXPECT_FALSE(panel->ignoresMouseEvents()) << "the button takes clicks";
        // The controller goes and the main queue is emptied before this row's desktop and server
        // close.
        controller.reset();
        plat::RunLoop::drain();
    }
}

TEST_F(ToolbarButtonOverlayTest, InFullScreenTheButtonFollowsTheToolbarsOwnWindow) {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    auto ide = open("12.5");
    xcode.window->setFrame({0, 0, 1440, 900});
    xcode.setFullScreen(true);
    // The toolbar shown over the top of the full-screen window.
    xcode.toolbar->setFrame({0, 10, 1440, 52});
    const auto windowNumber = *xcode.window->windowNumber();
    // The two numbers must differ, or the checks of the target window below would prove nothing.
    ASSERT_NE(xcode.toolbarWindowNumber(), windowNumber);

    auto controller = mirelo::OverlayWindowController::make<ButtonOverlay>(ide);
    {
        Marionet::ActionBudget pass("layout pass");
        EXPECT_EQ(controller->targetWindowId(), xcode.toolbarWindowNumber());
    }
    orvtest::showAndPass(*controller);
    auto panel = controller->window();
    ASSERT_TRUE(panel->isVisible());
    // Measured from the toolbar's frame: x is 1440 - 381 = 1059 and y is 10 + 1 = 11, where the
    // window's own top would give 1.
    EXPECT_EQ(onScreen(panel), Rect(1440 - 381, 11, 45, 38));

    // Out of full screen it follows the window again.
    xcode.setFullScreen(false);
    xcode.window->setFrame(kWindow);
    {
        Marionet::ActionBudget pass("layout pass");
        EXPECT_EQ(controller->targetWindowId(), windowNumber);
    }
    // A plain pass without showing again: the panel already on the screen must move back by
    // itself.
    orvtest::layoutPass(*controller);
    EXPECT_EQ(onScreen(panel), Rect(kWindow.maxX() - 381, kWindow.y() + 1, 45, 38));
}

TEST_F(ToolbarButtonOverlayTest, TheScreensPictureShowsTheButtonOverXcodesToolbar) {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    auto ide = open("12.5");
    const plat::RGBA8 grey{90, 90, 90, 255};
    const auto xcodeNumber = plat::ws::WindowID(*xcode.window->windowNumber());
    // Xcode's window is one flat grey, so another colour in the picture comes from the panel above
    // it.
    server->setPicture(xcodeNumber, solidPicture(kWindow.size, grey));
    orvtest::ToolbarButtonHost host(ide);
    plat::Workspace::shared().activate(XcodeReleaseFixture::kPid);
    auto panel = mirelo::showToolbarButtonOverlay(host);
    ASSERT_TRUE(panel);
    orvtest::layoutPass(*host.buttonWindowController());
    ASSERT_TRUE(panel->isVisible());

    // Nominal resolution makes one pixel of one point, so accessibility coordinates serve directly
    // as pixel positions below.
    auto image = plat::windowListImage({panel->windowNumber(), xcodeNumber},
                                       plat::WindowImageOption::NominalResolution, Rect(0, 0, 1440, 900));
    ASSERT_EQ(image.pixelWidth(), 1440);
    const std::string folder = plat::fs::makeTemporaryDirectory("toolbar-button");
    const std::string file = folder + "/screen.png";
    ASSERT_TRUE(image.writePNG(file));
    const auto pixel = [&](double x, double y) {
        auto r = plat::runProcess("/usr/bin/convert", {file, "-format",
                                                        "%[pixel:p{" + std::to_string(int(x)) + "," +
                                                            std::to_string(int(y)) + "}]",
                                                        "info:"});
        // If the tool can't be run, this text stands in for a colour and turns up in the failed
        // comparison.
        return r ? r->output : "convert failed";
    };
    // The button covers x 919 to 964 and y 51 to 89, so (941, 70) lies near its middle.
    EXPECT_EQ(pixel(kWindow.maxX() - 359, kWindow.y() + 20), "srgba(255,0,0,1)") << "the button";
    // x 900 is 19 points left of the button and still within the toolbar, which reaches from y 50
    // to 102.
    EXPECT_EQ(pixel(kWindow.maxX() - 400, kWindow.y() + 20), "srgba(90,90,90,1)") << "Xcode's toolbar";
    plat::fs::removeItem(folder);
}

TEST_F(ToolbarButtonOverlayTest, ShowingTheButtonAgainMovesItIntoTheNewOverlay) {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    auto ide = open("12.5");
    orvtest::ToolbarButtonHost host(ide);
    auto first = mirelo::showToolbarButtonOverlay(host);
    ASSERT_TRUE(first);
    // Held here so that the first controller stays alive and can't share an address with the
    // second in the comparison below.
    auto firstController = host.buttonWindowController();
    ASSERT_EQ(first->contentView()->subviews().size(), 1u);

    auto second = mirelo::showToolbarButtonOverlay(host);
    ASSERT_TRUE(second);
    EXPECT_NE(host.buttonWindowController(), firstController);
    EXPECT_NE(second, first);
    // One for each show that returned a panel; the shows without a window leave this count at 0.
    EXPECT_EQ(host.made, 2);
    const auto& content = second->contentView();
    ASSERT_EQ(content->subviews().size(), 1u);
    const auto& button = content->subviews().front();
    EXPECT_EQ(button, host.toolbarButton());
    EXPECT_EQ(host.buttonWindowController()->toolbarButton(), button);
    EXPECT_EQ(button->frame(), content->bounds());
    EXPECT_EQ(button->autoresizingMask(), 18u);
    // The first overlay must not keep a button once the second has one.
    EXPECT_TRUE(first->contentView()->subviews().empty());
}

TEST_F(ToolbarButtonOverlayTest, NoWindowNoButton) {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    auto ide = open("12.5");
    // This host has an Xcode window but its controller yields no panel, so the controller is
    // stored and no button is made. With no Xcode window at all, as below, not even a controller
    // is stored.
    orvtest::ToolbarButtonHost windowless(ide, true);
    EXPECT_FALSE(mirelo::showToolbarButtonOverlay(windowless));
    EXPECT_TRUE(windowless.buttonWindowController()) << "kept as made";
    EXPECT_EQ(windowless.made, 0);

    orvtest::ToolbarButtonHost unhosted(nullptr);
    EXPECT_FALSE(mirelo::showToolbarButtonOverlay(unhosted));
    EXPECT_FALSE(unhosted.buttonWindowController());
    EXPECT_EQ(unhosted.made, 0);
}

TEST_F(ToolbarButtonOverlayTest, InFrontTheButtonGoesToTheBackOfItsLevelAndNeverBecomesKey) {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    auto ide = open("12.5");
    // Ordered in before the overlay and at the level the overlay will take, so the final order
    // shows that the button went behind it.
    auto other = std::make_shared<plat::Window>(Rect(0, 0, 200, 100));
    other->setLevel(plat::WindowLevel::Floating);
    other->orderFront();
    auto controller = mirelo::OverlayWindowController::make<ButtonOverlay>(ide);
    plat::Workspace::shared().activate(XcodeReleaseFixture::kPid);
    orvtest::showAndPass(*controller);
    auto panel = controller->window();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->level(), plat::WindowLevel::Floating);
    // Being visible in front of Xcode must not take the keyboard focus.
    EXPECT_FALSE(panel->isKeyWindow());
    auto order = plat::Application::shared().orderedWindows();
    auto at = [&](const plat::WindowPtr& w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(at(other), at(panel)) << "behind our other floating window";
    other->close();
}
