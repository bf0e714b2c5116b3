// The drag-tracking state of a canvas view and the connection line it shows.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "ibautomation/drop/ORVEventManager.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"

namespace {

using mirelo::ORVEventManager;
using plat::Application;

// Monitors belong to the shared Application and would go on counting in later tests. Tokens that
// no manager owns are therefore put in `foreign`, and the destructor removes them even when a test
// stops at a failed assertion.
struct DragTrackingTest : ::testing::Test {
    ~DragTrackingTest() override {
        for (auto token : foreign) Application::shared().removeMonitor(token);
    }
    // The null collaborators are enough for tests that only stop a drag. The test that asks for a
    // code generator builds its manager with real ones.
    std::shared_ptr<ORVEventManager> manager() {
        return std::make_shared<ORVEventManager>(nullptr, nullptr, nullptr, nullptr, 2.0);
    }
    // A global monitor of mouse-ups counting into `count`.
    Application::MonitorToken countingMonitor(std::shared_ptr<int> count) {
        // The handler holds the counter by shared pointer, so a call that comes after the test's
        // own variable is gone still has a valid integer to increase.
        return Application::shared().addGlobalMonitor(plat::EventMasks::LeftMouseUp,
                                                      [count](const plat::EventPtr&) { ++*count; });
    }
    // The event is posted as another application's because a global monitor, as in AppKit, watches
    // events that go to other applications. Each call adds one to every counter whose monitor is
    // still installed, which is how the tests tell a removed monitor from a live one.
    static void mouseUpElsewhere() {
        Application::shared().postOtherApplicationEvent(
            plat::Event::mouse(plat::EventType::LeftMouseUp, plat::Point{5, 5}, nullptr));
    }
    std::vector<Application::MonitorToken> foreign;
};

TEST_F(DragTrackingTest, StopTrackingOnAnIdleManagerChangesNothing) {
    auto seen = std::make_shared<int>(0);
    // The manager is never given this token, so the fixture has to remove it.
    foreign.push_back(countingMonitor(seen));
    auto idle = manager();
    idle->stopTracking();
    EXPECT_FALSE(idle->isTracking());
    EXPECT_FALSE(idle->mouseMoveMonitor);
    EXPECT_FALSE(idle->mouseUpMonitor);
    EXPECT_FALSE(idle->overlayWindow);
    EXPECT_FALSE(idle->hasCodeGenerator());
    mouseUpElsewhere();
    EXPECT_EQ(*seen, 1) << "a monitor that is not the manager's stays installed";
}

TEST_F(DragTrackingTest, StopTrackingRemovesTheOneMonitorInstalledAndClearsTheDrag) {
    auto seen = std::make_shared<int>(0);
    auto tracked = manager();
    // Only one of the two monitors is set. Stopping has to remove this one and cope with the empty
    // mouseMoveMonitor beside it.
    tracked->mouseUpMonitor = countingMonitor(seen);
    tracked->startPoint = plat::Point{10, 10};
    auto overlay = std::make_shared<plat::Panel>(plat::Rect{0, 0, 300, 200}, plat::WindowStyle::Borderless);
    auto line = std::make_shared<mirelo::ORVConnectionLineView>(plat::Rect{0, 0, 300, 200});
    auto highlight = std::make_shared<mirelo::ORVCodeHighlightView>(plat::Rect{10, 10, 80, 20});
    overlay->contentView()->addSubview(line);
    overlay->contentView()->addSubview(highlight);
    // All four points and the bubble get a value first, since fields that were already empty would
    // pass the checks below without proving anything.
    line->startPoint = plat::Point{1, 1};
    line->endPoint = plat::Point{2, 2};
    line->targetStartPoint = plat::Point{3, 3};
    line->targetEndPoint = plat::Point{4, 4};
    line->bubble = "Label";
    // The panel has to be on screen beforehand, or the later check that it is not visible would
    // hold in any case.
    overlay->orderFront();
    tracked->overlayWindow = overlay;
    tracked->connectionLineView = line;
    tracked->codeHighlightView = highlight;
    tracked->codeHighlightSuperview = overlay->contentView();

    tracked->stopTracking();

    // The mouse-up comes after the stop, so a count of 0 shows that the monitor itself is gone and
    // not merely that its token was cleared.
    mouseUpElsewhere();
    EXPECT_EQ(*seen, 0) << "the manager's monitor is removed";
    EXPECT_FALSE(tracked->mouseMoveMonitor);
    EXPECT_FALSE(tracked->mouseUpMonitor);
    EXPECT_FALSE(tracked->isTracking());
    // The test keeps its own pointers to the line, the highlight and the overlay, so their state
    // can be read even though the manager has let the overlay go.
    EXPECT_FALSE(line->startPoint || line->endPoint || line->targetStartPoint || line->targetEndPoint);
    EXPECT_FALSE(line->bubble);
    EXPECT_TRUE(highlight->isHidden());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(tracked->overlayWindow);
}

TEST_F(DragTrackingTest, ReleaseRemovesAMonitorStillInstalledAndTheGeneratorIsMadeOnFirstUse) {
    // Fonts and DesignIDE implement just enough to be created. Their empty lists do not matter,
    // because the test compares only which objects the generator received.
    struct Fonts : mirelo::FontInspectorDelegate {
        std::vector<mirelo::FontItemPtr> openDesignFonts() const override { return {}; }
    };
    struct DesignIDE : mirelo::ORVIDEService {
        std::vector<std::string> projectPaths() const override { return {}; }
    };
    auto seen = std::make_shared<int>(0);
    auto fonts = std::make_shared<Fonts>();
    auto ide = std::make_shared<DesignIDE>();
    auto bundle = std::make_shared<mirelo::MireloBundleItem>();
    // A weak pointer watches the generator without keeping it alive, so it can show whether the
    // manager held the last reference.
    std::weak_ptr<mirelo::CodeGeneratorManager> generator;
    {
        auto tracked = std::make_shared<ORVEventManager>(ide, fonts, nullptr, bundle, 3.0);
        // stopTracking is not called in this block, so only the manager's destruction can remove
        // the monitor.
        tracked->mouseMoveMonitor = countingMonitor(seen);
        EXPECT_FALSE(tracked->hasCodeGenerator()) << "not made until asked for";
        auto first = tracked->codeGenerator();
        ASSERT_TRUE(first);
        // The second call must return the same object, not an equal new one.
        EXPECT_EQ(tracked->codeGenerator(), first);
        // The font provider and the IDE service are held weakly by the generator and must be
        // locked to compare them, so whoever creates them has to keep them alive.
        EXPECT_EQ(first->fontProvider.lock(), fonts);
        EXPECT_EQ(first->bundleItem, bundle);
        EXPECT_EQ(first->ideService.lock(), ide);
        EXPECT_EQ(first->baseline, 3.0);
        // `first` is a strong reference but ends with this block, before the check that the
        // generator has expired.
        generator = first;
    }
    EXPECT_TRUE(generator.expired()) << "released with the manager";
    mouseUpElsewhere();
    EXPECT_EQ(*seen, 0);
}

TEST(ConnectionLineView, DrawsTheBlueLineBetweenItsEndsOnly) {
    const std::string folder = plat::fs::makeTemporaryDirectory("connection-line");
    auto line = std::make_shared<mirelo::ORVConnectionLineView>(plat::Rect{0, 0, 200, 100});
    // Both ends are at y 50, half the height of 100, so the line falls on row 50 whichever end the
    // rows are counted from.
    line->startPoint = plat::Point{20, 50};
    line->endPoint = plat::Point{180, 50};
    const std::string drawn = folder + "/line.png";
    ASSERT_TRUE(line->renderImage().writePNG(drawn));
    // Pictures count rows from the top: view point (100, 50) is pixel (100, 50) of 100 rows.
    EXPECT_EQ(orvtest::pngPixel(drawn, 100, 50), "60,173,252,255");
    EXPECT_EQ(orvtest::pngPixel(drawn, 100, 90), "0,0,0,0") << "transparent 40 points below";

    // With one end missing nothing may be drawn, not even at the start point (20, 50), which is
    // still set.
    line->endPoint.reset();
    const std::string open = folder + "/open.png";
    ASSERT_TRUE(line->renderImage().writePNG(open));
    EXPECT_EQ(orvtest::pngPixel(open, 100, 50), "0,0,0,0");
    EXPECT_EQ(orvtest::pngPixel(open, 20, 50), "0,0,0,0");
    plat::fs::removeItem(folder);
}

}  // namespace
