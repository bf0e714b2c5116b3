/*
 * Tests how the older and the later kind of Simulator window locate the simulated device screen,
 * and how they take a snapshot of it. The older kind measures its scroll area's bars and snaps the
 * result to a known device size; the later kind looks for a marked group and otherwise uses the
 * area below the title bar. Both turn a given window rectangle into a content size, a scroll
 * offset and the rectangle to overlay. Desktop, window server, clock and Xcode installation are
 * simulated and set up anew for each test.
 */
#include <gtest/gtest.h>

#include "ElementErrorOf.h"
#include "Marionet/AXScrollArea.h"
#include "Marionet/AXSimulatorWindow.h"
#include "accessibility/Desktop.h"
#include "clock/Clock.h"
#include "testing/desktop/SimulatorFixtures.h"

using namespace Marionet;
using namespace orvtest::desktop;
using plat::Rect;
using plat::ax::Call;

using marionet_test::elementErrorOf;

namespace {

// One screen with backing scale 2.0, whose visible frame is 23 shorter than the whole. The height
// matters because it enters the conversion between the two vertical directions.
void screens(double height) {
    plat::Screen::setScreens(
        {std::make_shared<plat::Screen>(Rect(0, 0, 1440, height), Rect(0, 0, 1440, height - 23), 2.0, 1)});
}

class SimulatorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        screens(900);
        // 750 × 1334 at backing 2.0: 375 and 667 among the candidates, none nearer 374 or 663.
        xcode.addDeviceType("iPhone 6", 750, 1334, 2, FakeXcode::Format::binary);
    }

    // Created from the handle alone, without a window number, so the window has to ask for its
    // number when a snapshot needs it.
    std::shared_ptr<AXSimulatorWindow> older(const OlderSimulatorWindowFixture& f) {
        return AXWindow::create<AXSimulatorWindow>(f.window->handle());
    }
    std::shared_ptr<AXSimulatorXC9Window> later(const LaterSimulatorWindowFixture& f) {
        return AXWindow::create<AXSimulatorXC9Window>(f.window->handle());
    }

    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::ManualClock::Scope clock;
    FakeXcode xcode;
};

}  // namespace

TEST_F(SimulatorWindowTest, OlderWindowSnapsItsScreenAndPlacesItsVisiblePart) {
    auto f = OlderSimulatorWindowFixture::make(xcode);
    auto window = older(f);
    for (double height : {900.0, 1200.0}) {  // the given rectangle's frame of reference alone counts
        // The screen changes while the window object lives on. The overlay must keep its offset
        // from the given rectangle at both heights: 110 − 100 = 10 across and 854 − 900 = −46 in
        // y.
        screens(height);
        ScrollableContent c = window->content(Rect(100, 900, 400, 480));
        // Full-length bars measure 374 × 663 (375² ÷ 376.5, 400² ÷ (400 · 400 ÷ 667 + 1.5)),
        // which snap to the device's screen.
        EXPECT_EQ(c.size, (plat::Size{375, 667}));
        EXPECT_EQ(c.scrollOffset, (plat::Point{0, 133.5}));  // 0.5 × (667 − 400)
        EXPECT_EQ(c.overlaidRect, Rect(110, 854, 375, 400));
    }
    EXPECT_EQ(window->className(), "AXSimulatorWindow");
    // Repeated calls return the same scroll area object, not a new wrapper for each call.
    EXPECT_EQ(window->scrollArea(), window->scrollArea());
}

TEST_F(SimulatorWindowTest, OlderWindowWithoutCandidatesKeepsTheMeasuredSize) {
    // Has a path of its own, so the candidates cached for other installations do not apply here.
    FakeXcode empty;  // no device types
    auto f = OlderSimulatorWindowFixture::make(empty);
    ScrollableContent c = older(f)->content(Rect(100, 900, 400, 480));
    EXPECT_EQ(c.size, (plat::Size{374, 663}));  // as the bars and knobs measure it
    // Computed from the measured height as well: 0.5 × 263 = 131.5, where the snapped size above
    // gave 133.5.
    EXPECT_EQ(c.scrollOffset.y, 0.5 * (663 - 400));
}

TEST_F(SimulatorWindowTest, OlderWindowPassesOnQueryErrors) {
    auto f = OlderSimulatorWindowFixture::make(xcode);
    auto window = older(f);
    // Removed after the window object was made; the failed lookup must come out of content() and
    // not be replaced by a default size.
    f.scrollArea->removeFromParent();
    EXPECT_EQ(elementErrorOf([&] { window->content(Rect(0, 0, 10, 10)); }),
              AXElementError::notFound("ScrollArea"));
}

TEST_F(SimulatorWindowTest, LaterWindowFindsTheMarkedGroup) {
    LaterSimulatorWindowFixture::Options o;
    // Neither the origin nor the size matches the rectangle passed to content(), so the
    // expectations show which value comes from where: the size from the argument, the overlay from
    // the group.
    o.contentGroup = Rect(20, 60, 375, 667);
    auto f = LaterSimulatorWindowFixture::make(xcode, o);
    ScrollableContent c = later(f)->content(Rect(10, 850, 395, 730));
    EXPECT_EQ(c.size, (plat::Size{395, 730}));
    EXPECT_EQ(c.scrollOffset, (plat::Point{0, 0}));
    EXPECT_EQ(c.overlaidRect, Rect(20, 840, 375, 667));  // 900 − 60
}

TEST_F(SimulatorWindowTest, LaterWindowWithoutTheMarkFallsBackBelowTheTitleBar) {
    LaterSimulatorWindowFixture::Options o;
    o.contentGroup.reset();
    auto f = LaterSimulatorWindowFixture::make(xcode, o);
    // A subrole that is a number checks that the search reads the mark's type before comparing it.
    f.controls->set("AXSubrole", plat::Value(1));  // a mark that is no text is passed over
    auto window = later(f);
    ScrollableContent c;
    // The result is declared outside because the assertion macro wraps its statement in a block of
    // its own.
    ASSERT_NO_THROW(c = window->content(Rect(0, 800, 400, 700)));
    EXPECT_EQ(c.size, (plat::Size{400, 700}));
    EXPECT_EQ(c.scrollOffset, (plat::Point{0, 0}));
    // The title bar's 22 comes off both y and height: 800 − 22 = 778 and 700 − 22 = 678.
    EXPECT_EQ(c.overlaidRect, Rect(0, 778, 400, 678));
    // The fallback is chosen at once, without the waiting that a retried lookup would bring.
    EXPECT_TRUE(clock->sleeps().empty());
    // Asking for the group directly still fails; the fallback belongs to content() alone.
    EXPECT_EQ(elementErrorOf([&] { window->contentGroup()->frame(); }),
              AXElementError::notFound("iOSContentGroup for simulator <iPhone 8 - iOS 11.0>"));
}

TEST_F(SimulatorWindowTest, GettersOfAGoneWindowFail) {
    auto o = OlderSimulatorWindowFixture::make(xcode);
    auto l = LaterSimulatorWindowFixture::make(xcode);
    auto olderWindow = older(o);
    auto laterWindow = later(l);
    // The area and the group are taken here but not queried until their windows are gone, so their
    // getters first run without a parent.
    auto area = olderWindow->scrollArea();
    auto group = laterWindow->contentGroup();
    // Shows that the scroll area does not keep its window alive. If it did, the parent would still
    // be there and the errors below could not arise.
    std::weak_ptr<AXSimulatorWindow> gone = olderWindow;
    olderWindow.reset();
    laterWindow.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(elementErrorOf([&] { area->visibleFrame(); }), AXElementError::parentGone("ScrollArea)"));
    // With the window gone there is no title to name, so the message carries a placeholder
    // instead.
    EXPECT_EQ(elementErrorOf([&] { group->frame(); }),
              AXElementError::notFound("iOSContentGroup for simulator <unknown>"));
}

TEST_F(SimulatorWindowTest, SnapshotsShowTheScreenAndWhatLiesBelowOnly) {
    auto l = LaterSimulatorWindowFixture::make(xcode);
    auto o = OlderSimulatorWindowFixture::make(xcode);
    // The overlay: a window of ours in front of both Simulator windows.
    plat::ws::WindowSpec overlay;
    // Owned by this process and raised to the floating level, so it stays in front even when a
    // Simulator window is ordered to the front below.
    overlay.ownerPid = getpid();
    overlay.level = plat::ws::windowLevelForKey(plat::ws::LevelKey::floating);
    overlay.bounds = Rect(0, 0, 600, 800);
    overlay.picture = solidPicture({600, 800}, {255, 0, 0, 255});
    server->addWindow(overlay);
    // Now the later window lies between the overlay and the older window, so the older one's
    // snapshot has two windows to leave out.
    server->orderFront(l.number);  // the later window in front of the older one

    struct Case {
        std::shared_ptr<AXDesignOverlaidWindow> window;
        plat::ws::WindowID number;
        Rect region;
    };
    // The regions count y from the top of the screen. The later window's starts below its title
    // bar of 22; the older one's is the visible part of its scroll area, 375 × 400, not the full
    // 667 of the device screen.
    for (const Case& c : {Case{later(l), l.number, Rect(0, 22, 400, 700)},
                          Case{older(o), o.number, Rect(110, 170, 375, 400)}}) {
        // Cleared for each window, so that exactly one image request can be expected from one
        // snapshot.
        server->resetRecords();
        plat::Image image = c.window->contentSnapshot();
        ASSERT_TRUE(image);
        EXPECT_EQ(image.size(), c.region.size);
        // The red overlay covers this point in both regions, so the screen's colour shows that it
        // was left out.
        EXPECT_EQ(image.pixel(20, 20), kSimulatedScreenColour);  // where the overlay lies over it
        auto requests = server->imageRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].rect, c.region);
        EXPECT_EQ(requests[0].listOptions, 12u);
        // Ties the image to the window's own number, which the colour alone could not do.
        EXPECT_EQ(requests[0].relativeTo, c.number);
        EXPECT_EQ(requests[0].imageOptions, 0u);

        // The window id is asked once.
        std::size_t asked = desktop->calls(Call::windowId);
        ASSERT_TRUE(c.window->contentSnapshot());
        EXPECT_EQ(desktop->calls(Call::windowId), asked);
    }
}

TEST_F(SimulatorWindowTest, NoImageIsNotFound) {
    auto l = LaterSimulatorWindowFixture::make(xcode);
    auto window = later(l);
    // Removed from the window server alone: the accessibility element remains, so the region can
    // still be worked out and it is the image that is missing.
    server->removeWindow(l.number);
    EXPECT_EQ(elementErrorOf([&] { window->contentSnapshot(); }),
              AXElementError::notFound("CGWindowListCreateImage"));

    // A number beyond 32 bits is not asked of the window server at all.
    window->setCachedWindowId(std::int64_t(1) << 33);
    // Drops the request made by the first attempt, so the empty list below speaks for the second
    // one.
    server->resetRecords();
    EXPECT_EQ(elementErrorOf([&] { window->contentSnapshot(); }),
              AXElementError::notFound("CGWindowListCreateImage"));
    EXPECT_TRUE(server->imageRequests().empty());
}
