/*
 * Runs AXWindow and its relatives, the popover and the color panel, against a simulated desktop of
 * accessibility nodes and a scoped window server. A test usually builds a window object from a
 * node's handle, changes the tree or the server behind it, and checks that the object still
 * answers or fails with the expected error. Call counters and the journal show how an answer was
 * reached, so counters are reset after set-up and the journal is renewed with each fixture.
 * Screens are set first wherever coordinates are flipped.
 */
#include <typeinfo>

#include "XcodeTest.h"
#include "ui/Window.h"
#include "windowserver/WindowServer.h"

namespace marionet_test {
namespace {

using Lines = std::vector<std::string>;

// A window class of its own: the factory must run this constructor.
struct ProbeWindow : AXWindow {
    ProbeWindow(std::shared_ptr<XCApplication> app, Element window)
        : AXWindow(std::move(app), std::move(window)) {
        made = true;
    }
    // Starts false and is set only in the constructor body, so a true value proves that this
    // constructor ran.
    bool made = false;
};

class WindowTest : public XcodeTest {
protected:
    plat::ws::Server::Scope server;
};

TEST_F(WindowTest, TheFactoryBuildsTheClassItIsCalledOn) {
    auto probe = AXWindow::create<ProbeWindow>(ui.window->handle());
    // typeid of the dereferenced pointer gives the dynamic type, so a plain AXWindow returned as
    // the base would fail here.
    EXPECT_EQ(typeid(*probe), typeid(ProbeWindow));
    EXPECT_TRUE(probe->made);
    EXPECT_EQ(probe->app()->role(), "AXApplication");
    // Two windows made from the same handle get separate application objects. The first is still
    // held by probe, so the two addresses cannot coincide by reuse.
    EXPECT_NE(AXWindow::create<AXWindow>(ui.window->handle())->app(), probe->app());
    // The handle is taken while the application runs; only the building of the window comes after
    // its end.
    const Element orphan = ui.window->handle();
    desktop->terminate(ui.app.pid);  // no application to ask
    try {
        AXWindow::create<ProbeWindow>(orphan);
        // Reached only when create returns normally. The error is an AXException with a code, not
        // the AXElementError that expectError is given elsewhere.
        ADD_FAILURE() << "a window without its application was built";
    } catch (const AXException& e) {
        EXPECT_EQ(e.code(), AXError::invalidUIElement);
    }
}

TEST_F(WindowTest, AWindowIsFoundAgainByItsNumber) {
    ui.window->setWindowNumber(42);
    auto window = AXWindow::create<AXWindow>(ui.window->handle(), 42);
    EXPECT_EQ(window->title(), "Untitled");
    // The rebuilt node replaces the one the window was made from, so the second title can only be
    // read after a new search for number 42.
    ui.window = ui.window->rebuild();
    EXPECT_EQ(window->title(), "Untitled");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isMain());
    EXPECT_EQ(window->document(), std::nullopt);

    // With the node out of the tree no window carries the number, and the error names the number
    // that was searched for.
    ui.window->removeFromParent();
    expectError([&] { window->title(); }, AXElementError::notFound("window for 42"));
}

TEST_F(WindowTest, FrameAndLevelComeFromTheWindowServerAskedOnce) {
    // The second rectangle is only 877 high, so a flip that used it would give a y of 177 instead
    // of 200 below.
    plat::Screen::setScreens(
        {std::make_shared<plat::Screen>(plat::Rect(0, 0, 1440, 900), plat::Rect(0, 0, 1440, 877), 2.0, 1)});
    const auto number = plat::ws::WindowID(*ui.window->windowNumber());
    plat::ws::WindowSpec spec;
    spec.number = number;
    spec.ownerPid = ui.app.pid;
    spec.level = 3;
    spec.bounds = {200, 100, 800, 600};
    ASSERT_EQ(server->addWindow(spec), number);
    auto window = AXWindow::create<AXWindow>(ui.window->handle());
    // Drops the calls made while building the window, so the counts below cover only the frame and
    // level questions.
    desktop->resetCalls();
    // y is 900 − 100 − 600 = 200.
    EXPECT_EQ(window->cgFrame(), plat::Rect(200, 200, 800, 600));
    // The moved bounds are seen at once although the server is looked up only once: the found
    // window is kept, its bounds are not.
    server->setBounds(number, {210, 100, 800, 600});
    EXPECT_EQ(window->cgFrame(), plat::Rect(210, 200, 800, 600));
    EXPECT_EQ(window->level(), 3);
    EXPECT_EQ(desktop->calls(Call::windowId), 1u);
    EXPECT_EQ(server->windowLookups(), 1u);

    // 1 << 33 does not fit in 32 bits, and the error must show it uncut. The cast comes before the
    // shift, because shifting a 32-bit int that far is undefined.
    ui.window->setWindowNumber(std::int64_t(1) << 33);
    auto far = AXWindow::create<AXWindow>(ui.window->handle());
    expectError([&] { far->level(); }, AXElementError::notFound("CGSWindow for 8589934592"));
}

TEST_F(WindowTest, CloseCancelsWhenTheWindowOffersIt) {
    bool cancelled = false;
    // The handler only records the call and leaves the window alive, so a close button pressed in
    // addition would be noticed.
    ui.window->addAction("AXCancel", [&](plat::ax::Node&) { cancelled = true; });
    auto window = AXWindow::create<AXWindow>(ui.window->handle());
    window->close();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(ui.window->isAlive());

    ui.window->removeAction("AXCancel");
    window->close();
    EXPECT_FALSE(ui.window->isAlive());  // its close button was pressed
}

TEST_F(WindowTest, APopoverIsWaitedForAtAPoint) {
    auto app = std::make_shared<XCApplication>(handleOf(ui.app.element));
    // No popover is there, so the search is repeated until it times out, after 14 position queries
    // in all.
    expectError([&] { app->popover({900, 660}); }, AXElementError::timeout());
    EXPECT_EQ(desktop->calls(Call::elementAtPosition), 14u);

    auto popover = ui.window->addChild("AXPopover")->setFrame({300, 400, 200, 100});
    popover->addAction("AXCancel", [](plat::ax::Node& n) { n.removeFromParent(); });
    // (350, 450) lies inside the popover, which spans 300 to 500 across and 400 to 500 down.
    // Closing runs its AXCancel action, which removes the node.
    app->popover({350, 450})->close();
    EXPECT_FALSE(popover->isAlive());
}

TEST_F(WindowTest, TheFirstColorsWindowDecides) {
    auto standard =
        plat::ax::Node::make("AXWindow", {{"AXTitle", "Colors"}, {"AXSubrole", "AXStandardWindow"}});
    xcode.app.element->insertChild(0, standard);  // ahead of the floating panel
    // The title matches but the subrole does not, and the search does not go on to the real panel
    // behind it, so the wait runs out.
    expectError([&] { xcodeApp()->colorPanel(); }, AXElementError::timeout());

    standard->removeFromParent();
    auto app = xcodeApp();
    auto panel = app->colorPanel();
    EXPECT_EQ(panel->title(), "Colors");
    EXPECT_NE(panel->app(), app);
}

TEST_F(WindowTest, TheColorPanelIsSetThroughItsRGBSliders) {
    struct Case {
        plat::Color color;
        Lines sliders;
    };
    // After the four sliders are set, red is moved away and back: 0.2 goes to 0 and returns, 1.5
    // goes to 0.5 and returns. Components above 1 are passed on unclamped, and a white value fills
    // red, green and blue alike with opacity 1.
    const Case cases[] = {
        {plat::Color::rgb(0.2, 0.4, 0.6, 1.0),
         {"Red=0.2", "Green=0.4", "Blue=0.6", "Opacity=1", "Red=0", "Red=0.2"}},
        {plat::Color::rgb(1.5, 0, 0, 0.5),
         {"Red=1.5", "Green=0", "Blue=0", "Opacity=0.5", "Red=0.5", "Red=1.5"}},
        {plat::Color::calibratedWhite(0.25),
         {"Red=0.25", "Green=0.25", "Blue=0.25", "Opacity=1", "Red=0", "Red=0.25"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color.description());
        // Every case gets a fresh desktop under the next pid, so neither the slider mode nor the
        // journal of the case before carries over.
        xcode = orvtest::desktop::XcodeFixture::make(xcode.app.pid + 1);
        xcodeApp()->colorPanel()->setup(c.color);
        Lines expected = {"press Color Sliders", "press Slider mode", "press RGB Sliders"};
        expected.insert(expected.end(), c.sliders.begin(), c.sliders.end());
        expected.push_back("close Colors");
        EXPECT_EQ(xcode.journal->lines, expected);
    }

    xcode = orvtest::desktop::XcodeFixture::make(xcode.app.pid + 1);
    xcode.modePopUp->set("AXValue", "RGB Sliders");
    xcode.colorSliders[0]->set("AXValue", 0.5);
    // A slider without a value reads as 0, so the opacity comes out as 0 and not as 1.
    xcode.colorSliders[3]->remove("AXValue");
    EXPECT_EQ(xcodeApp()->colorPanel()->currentColor(), plat::Color::calibratedRGB(0.5, 0, 0, 0));
    EXPECT_EQ(xcode.journal->lines, Lines{"press Color Sliders"});  // already in RGB mode, left open
}

TEST_F(WindowTest, FlippedTurnsAccessibilityIntoWindowCoordinatesAndBack) {
    plat::Screen::setScreens({
        std::make_shared<plat::Screen>(plat::Rect(-1920, 0, 1920, 1080), plat::Rect(-1920, 0, 1920, 1080),
                                       1.0, 2),
        std::make_shared<plat::Screen>(plat::Rect(0, 0, 1440, 900), plat::Rect(0, 0, 1440, 877), 2.0, 1),
    });
    const plat::Rect r(10, 20, 300, 400);
    // y is 900 − 20 − 400 = 480, using the screen at the origin although it is listed second.
    // Flipping again gives 900 − 480 − 400 = 20, so the function is its own inverse.
    EXPECT_EQ(flipped(r), plat::Rect(10, 480, 300, 400));
    EXPECT_EQ(flipped(flipped(r)), r);
    EXPECT_EQ(flipped(plat::Point{100, 0}), (plat::Point{100, 900}));
    // No screen at (0, 0): the first screen serves.
    plat::Screen::setScreens({std::make_shared<plat::Screen>(plat::Rect(-1920, 0, 1920, 1080),
                                                             plat::Rect(-1920, 0, 1920, 1080), 1.0, 2)});
    // Now the height is 1080: 1080 − 20 − 400 = 660.
    EXPECT_EQ(flipped(r), plat::Rect(10, 660, 300, 400));
}

}  // namespace
}  // namespace marionet_test
