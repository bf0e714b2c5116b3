// The layer view on the fixture design in a window: presses, selection, the ruler, zoom and the
// monitors, driven by synthetic events through the application.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "accessibility/Desktop.h"
#include "ibautomation/ORVEventTapService.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "viewer/tests/LayerViewFixture.h"
#include "windowserver/SessionEvents.h"
#include "windowserver/WindowServer.h"

namespace {

using plat::ModifierFlags::Shift;
using viewertest::CanvasWindow;

TEST(LayerViewPress, EmptyCanvasSelectsTheRootAndShiftTogglesAtTheRelease) {
    CanvasWindow w;
    // A press that hits no layer chooses the root instead of clearing the choice, so there is
    // still a current layer afterwards.
    w.click(100, 150);  // between the squares
    EXPECT_EQ(w.image->chosenLayers, std::vector<mirelo::LayerPtr>{w.design.root});
    EXPECT_EQ(w.image->currentLayer, w.design.root);

    w.click(50, 50);
    EXPECT_EQ(w.image->chosenLayers, std::vector<mirelo::LayerPtr>{w.red});
    // Press and release are sent separately to look at the state between them. With Shift held the
    // choice must still be the old one after the press.
    w.press(150, 50, Shift);
    EXPECT_EQ(w.image->chosenLayers.size(), 1u) << "the selection changes at the release";
    w.release(150, 50, Shift);
    EXPECT_EQ(w.image->chosenLayers, (std::vector<mirelo::LayerPtr>{w.red, w.blue}));

    // Shift on a layer already chosen takes it out. The choice, the current layer and the selected
    // flag part ways here: red leaves the list but remains current and flagged.
    w.click(50, 50, Shift);
    EXPECT_EQ(w.image->chosenLayers, std::vector<mirelo::LayerPtr>{w.blue});
    EXPECT_EQ(w.image->currentLayer, w.red) << "a layer toggled out stays current";
    EXPECT_TRUE(w.red->selected.value_or(false));
    // Asserted rather than expected, because calling back() on an empty vector is undefined.
    ASSERT_FALSE(w.outline->panel->shown.empty());
    EXPECT_EQ(w.outline->panel->shown.back(), std::vector<mirelo::LayerPtr>{w.blue});
    // The library follows every change of the choice, the canvas's own clearing too.
    const auto& followed = w.outline->library->selected;
    const auto& shown = w.outline->panel->shown;
    // The library may have heard of more changes than the panel, so only the tail of its list is
    // compared. The size check keeps the iterator arithmetic from stepping before the start.
    ASSERT_GE(followed.size(), shown.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), followed.end() - long(shown.size())))
        << "the library follows every change";
}

TEST(LayerViewPress, RightPressSelectsAndForeignPressesGoOnUntouched) {
    CanvasWindow w;
    w.press(150, 50, 0, plat::EventType::RightMouseDown);
    w.release(150, 50, 0, 1, plat::EventType::RightMouseUp);
    EXPECT_EQ(w.image->chosenLayers, std::vector<mirelo::LayerPtr>{w.blue});

    const auto shownBefore = w.outline->panel->shown.size();
    auto other = std::make_shared<plat::Window>(plat::Rect(0, 0, 800, 600));
    plat::EventPtr passed;
    // The monitor stores the event and returns it, so it watches without swallowing. Comparing
    // pointers then shows that the very same event got through, neither consumed nor replaced.
    auto token = plat::Application::shared().addLocalMonitor(
        plat::EventMasks::LeftMouseDown, [&](const plat::EventPtr& e) { return passed = e; });
    // The same window coordinates as the red square, but in another window: position alone must
    // not be taken for a press on the canvas.
    auto foreign = plat::Event::mouse(plat::EventType::LeftMouseDown, w.at(50, 50), other);
    plat::Application::shared().sendEvent(foreign);
    EXPECT_EQ(passed, foreign);
    // Right of the 500-point canvas pane, in the same window.
    auto outside = plat::Event::mouse(plat::EventType::LeftMouseDown, {650, 300}, w.window);
    plat::Application::shared().sendEvent(outside);
    EXPECT_EQ(passed, outside);
    // The monitor refers to a local variable of this test, so it is removed before that variable
    // goes out of scope.
    plat::Application::shared().removeMonitor(token);
    other->close();
    EXPECT_EQ(w.outline->panel->shown.size(), shownBefore);
    EXPECT_EQ(w.image->chosenLayers, std::vector<mirelo::LayerPtr>{w.blue});
}

TEST(LayerViewRuler, GrabZoneIsFifteenPointsEachSide) {
    CanvasWindow w;
    w.canvas->rulerScenePoint = {100, 100};
    // The ruler lines cross at (100, 100). At 115 the distance is exactly 15 and still grabs, at
    // 115.01 it does not. Where both lines are in reach the two flags are combined, and no line at
    // all gives an empty result, read as 0 below.
    struct Case {
        double x, y;
        int grabbed;
    } cases[] = {{115, 300, mirelo::RulerDragging::x},
                 {115.01, 300, 0},
                 {300, 85, mirelo::RulerDragging::y},
                 {100, 100, mirelo::RulerDragging::x | mirelo::RulerDragging::y}};
    for (const auto& c : cases) {
        auto got = w.canvas->rulerDraggingAt({c.x, c.y});
        EXPECT_EQ(got ? got->rawValue : 0, c.grabbed) << c.x << ", " << c.y;
    }
}

TEST(LayerViewRuler, CornersSnapWithinEightPointsAndTheNearestWinsByWholePoints) {
    CanvasWindow w;
    w.canvas->hasRulerDisplayed = true;
    // The event supplies the modifiers; the place to move to is passed separately, so its own
    // location of (0, 0) does not matter.
    auto moved = plat::Event::mouse(plat::EventType::MouseMoved, {0, 0}, w.window, 0, 0);
    // Image points (y up, H = 200): the red square's top-left corner is at (20, 180).
    struct Case {
        double x, y;
        double sceneX, sceneY;
    } cases[] = {{27.99, 170, 20, 170}, {28, 170, 28, 170}, {40, 172.01, 40, 180}, {40, 172, 40, 172}};
    for (const auto& c : cases) {
        w.canvas->moveRuler(moved.get(), {c.x, c.y});
        EXPECT_EQ(w.canvas->rulerScenePoint, (plat::Point{c.sceneX, c.sceneY})) << c.x << ", " << c.y;
    }
    // Shift, or no event, places the ruler without snapping.
    auto shifted = plat::Event::mouse(plat::EventType::MouseMoved, {0, 0}, w.window, Shift, 0);
    w.canvas->moveRuler(shifted.get(), {27.99, 170});
    EXPECT_EQ(w.canvas->rulerScenePoint.x, 27.99);

    // Distances are compared after rounding to whole points. 10.0 and 10.4 both become 10, and the
    // later one wins the tie; 10.6 becomes 11 and loses to 10.0 in either order.
    struct Order {
        std::vector<double> distances;
        std::size_t nearest;
    } orders[] = {{{10.0, 10.4}, 1}, {{10.0, 10.6}, 0}, {{10.6, 10.0}, 1}};
    for (const auto& o : orders) EXPECT_EQ(mirelo::LayerView::nearestCornerIndex(o.distances), o.nearest);
}

TEST(LayerViewRuler, WithoutCompleteDisplayBoundsTheRulerTakesThePlainPoint) {
    CanvasWindow w;
    w.canvas->hasRulerDisplayed = true;
    // With its right edge unset and no actual bounds in the extras, red has no complete rectangle
    // to offer corners. The point is the one that snapped to x = 20 in the test before, so staying
    // at 27.99 shows that red was skipped.
    w.red->bounds->right.reset();
    w.red->extras().boundsActual = nullptr;
    auto moved = plat::Event::mouse(plat::EventType::MouseMoved, {0, 0}, w.window, 0, 0);
    w.canvas->moveRuler(moved.get(), {27.99, 170});
    EXPECT_EQ(w.canvas->rulerScenePoint, (plat::Point{27.99, 170}));
}

TEST(LayerViewRuler, APressPinsItAndNudgesRoundHalvesAwayFromZero) {
    CanvasWindow w;
    w.canvas->hasRulerDisplayed = true;
    w.click(100, 150);
    EXPECT_TRUE(w.canvas->fixRuler);
    // The sum is rounded, not the start: 10.4 + 1 = 11.4 gives 11, 10.5 + 1 = 11.5 gives 12, and
    // -11.5 gives -12. A step of 0 leaves its axis untouched, fraction included, which is also why
    // y keeps its value.
    struct Case {
        double from, step, to;
    } cases[] = {{10.4, 1, 11}, {10.5, 1, 12}, {10.5, 0, 10.5}, {-10.5, -1, -12}};
    for (const auto& c : cases) {
        w.canvas->rulerScenePoint = {c.from, c.from};
        w.canvas->nudgeRuler(c.step, 0);
        EXPECT_EQ(w.canvas->rulerScenePoint.x, c.to) << c.from << " + " << c.step;
        EXPECT_EQ(w.canvas->rulerScenePoint.y, c.from);
    }
    // A pinned ruler's vertical line is dragged by its x only.
    w.canvas->rulerScenePoint = {100, 120};
    // The press is on the vertical line at x = 100 but 30 away from the horizontal one at y = 120,
    // outside the 15-point zone. The later move from 150 to 190 in y is therefore ignored.
    w.press(100, 150);
    w.drag(130, 190);
    w.release(130, 190, 0, 0);
    EXPECT_EQ(w.canvas->rulerScenePoint, (plat::Point{130, 120}));
}

TEST(LayerViewZoom, ClampedMagnifyAndStoppedMonitorsConsumeKeys) {
    CanvasWindow w;
    auto event = plat::Event::mouse(plat::EventType::LeftMouseDown, {10, 10}, w.window);
    // A scale of 100 is the upper bound, shown as 10000%. Magnifying further and zooming in must
    // both stop there, and zoomIn also brings the menu title up to date.
    w.image->scaleFactor = 100;
    w.canvas->magnify(*event, 1);
    EXPECT_EQ(w.image->scaleFactor, 100);
    w.canvas->zoomIn();
    EXPECT_EQ(w.controller->percentSizeMenu->title(), "10000%");
    const auto width = w.canvas->frame().width();
    w.canvas->magnify(*event, 0);
    EXPECT_EQ(w.canvas->frame().width(), width);
    // A step that is no finite number leaves the zoom and its title as they were.
    for (double step : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        w.canvas->magnify(*event, step);
        EXPECT_EQ(w.image->scaleFactor, 100) << step;
        EXPECT_EQ(w.controller->percentSizeMenu->title(), "10000%") << step;
        EXPECT_EQ(w.canvas->frame().width(), width) << step;
    }

    auto zoomKey = plat::Event::key(plat::EventType::KeyDown, 24, "=", w.window, plat::ModifierFlags::Command);
    // Stopped monitors still claim the zoom shortcut: the call returns true, so the key goes no
    // further, but the scale stays at 1.
    w.canvas->stopMonitors();
    w.image->scaleFactor = 1;
    EXPECT_TRUE(w.canvas->performKeyEquivalent(*zoomKey));
    EXPECT_EQ(w.image->scaleFactor, 1);
    w.click(50, 50);
    EXPECT_TRUE(w.image->chosenLayers.empty()) << "no presses while stopped";
    // Stopping is reversible: the same click that had no effect selects the red square once the
    // monitors run again.
    w.canvas->startMonitors();
    w.click(50, 50);
    EXPECT_EQ(w.image->chosenLayers, std::vector<mirelo::LayerPtr>{w.red});
}

// A pinch on the trackpad reaches the canvas through the session's event tap; the system-wide
// hit test at the pointer decides whose window it was meant for.
TEST(LayerViewZoom, ATappedMagnifyZoomsOnlyWhenTheHitTestNamesTheCanvasWindow) {
    plat::ws::Server::Scope server;
    plat::ax::Desktop::Scope desktop;
    plat::ws::SessionEventStream::Scope stream;
    CanvasWindow w;
    w.window->orderFront();
    ASSERT_TRUE(w.canvas->magnifyMonitor);
    const plat::Point inWindow = w.at(100, 100);
    // The pointer is set in screen coordinates, so the window's origin is added to the point
    // inside it.
    const plat::Point screen{inWindow.x + w.window->frame().x(), inWindow.y + w.window->frame().y()};
    plat::Event::setMouseLocation(screen);
    // The gesture passes through several stages: the first drain delivers it from the session
    // stream, the monitor's queue does its work, and the second drain runs what that work left for
    // the main loop. Checking the scale sooner could miss a zoom, or miss an unwanted one.
    const auto pinch = [&] {
        plat::ws::postEvent(plat::ws::TapLocation::session, plat::ws::createGestureEvent(plat::EventType::Magnify, 0.5));
        plat::RunLoop::drain();
        EXPECT_TRUE(orvtest::pumpUntil([&] { return w.canvas->magnifyMonitor->queue().operationCount() == 0; }));
        plat::RunLoop::drain();
    };

    pinch();
    EXPECT_DOUBLE_EQ(w.image->scaleFactor, 1.5) << "the canvas's own window is under the pointer";

    // Another application's window in front of ours at the pointer.
    auto other = desktop->addApplication(4242, "Other");
    // Accessibility frames count y downwards from the top of the primary screen, while the screen
    // point counts upwards, so y is flipped. The cover is a square of 40 centred on the pointer.
    const double top = plat::Screen::primaryHeight() - screen.y;
    auto cover = other->addChild("AXWindow")->setFrame({screen.x - 20, top - 20, 40, 40});
    // The other window has to exist twice, in the window server and in the accessibility tree.
    // Both share the process id and the bounds, and the number returned by the server ties them
    // together. The high level puts it in front.
    plat::ws::WindowSpec spec;
    spec.ownerPid = 4242;
    spec.bounds = *cover->frame();
    spec.level = 100;
    spec.number = server->addWindow(spec);
    ASSERT_NE(spec.number, 0u);
    cover->setWindowNumber(spec.number);
    pinch();
    EXPECT_DOUBLE_EQ(w.image->scaleFactor, 1.5) << "the pinch was meant for the other window";

    // Both halves of the cover go, so that the hit test finds the canvas's window again. The pinch
    // then adds 0.5 to the 1.5 left from the first one.
    server->removeWindow(spec.number);
    cover->removeFromParent();
    pinch();
    EXPECT_DOUBLE_EQ(w.image->scaleFactor, 2.0);
}

}  // namespace
