// The resizing section: the springs-and-struts diagram as drawn, and the demonstration played on
// the manual clock.
#include <gtest/gtest.h>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "graphics/BitmapContext.h"
#include "inspector/ResizingViewController.h"
#include "ui/AnimationContext.h"
#include "ui/Event.h"

using namespace mirelo;

namespace {

// The red lines of the diagram as (x1, y1, x2, y2), in drawing order.
std::vector<std::vector<double>> redLines(ConstraintsView& view) {
    // The drawing goes through a real context with a recorder attached, and the lines are rebuilt
    // from the recorded calls. A line counts as red if the last stroke colour set before it was
    // the strut colour, so the order of the calls matters and not only their contents.
    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    plat::BitmapContext bitmap(int(view.bounds().width()), int(view.bounds().height()));
    bitmap.context().setRecorder(recorder);
    view.draw(bitmap.context(), view.bounds());
    std::vector<std::vector<double>> lines;
    // Holds the point of the latest moveTo. A lineTo does not move it on, so the diagram is
    // expected to start each red line with its own moveTo.
    std::vector<double> from;
    bool red = false;
    for (const auto& call : recorder->calls) {
        if (call.name == "setStrokeColor") red = call.text == view.kStrutColor.description();
        if (call.name == "moveTo") from = call.numbers;
        if (call.name == "lineTo" && red) lines.push_back({from[0], from[1], call.numbers[0], call.numbers[1]});
    }
    return lines;
}

// Passing nullopt gives a layer that exists but has no resizing type, which is a different case
// from having no layer at all.
LayerPtr layerOfType(std::optional<ResizingType> type) {
    auto layer = std::make_shared<Layer>();
    layer->resizingType = type;
    return layer;
}

}  // namespace

// The view is 100 by 100 and its inner frame is inset by 20, so the margins are 20 wide. All the
// expected coordinates below follow from these two sizes.
TEST(ResizingDiagram, StrutsForFixedMarginsSpringsForFlexibleSizes) {
    ConstraintsView view(plat::Rect{0, 0, 100, 100});
    // No type: the two white frames and nothing red.
    EXPECT_TRUE(redLines(view).empty());
    {
        // A recorder of its own is needed here because redLines keeps nothing but the red lines,
        // and the white frames would not show in its result.
        auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
        plat::BitmapContext bitmap(100, 100);
        bitmap.context().setRecorder(recorder);
        view.draw(bitmap.context(), view.bounds());
        auto frames = recorder->named("strokeRect");
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].numbers, (std::vector<double>{0, 0, 100, 100}));
        EXPECT_EQ(frames[1].numbers, (std::vector<double>{20, 20, 60, 60}));
        EXPECT_TRUE(recorder->named("strokePath").empty());
    }

    // Each strut takes three entries, in the order top, left, right, bottom, so their main lines
    // stand at 0, 3, 6 and 9. A strut keeps 3 points from both ends of its 20-point margin: the
    // bottom one runs from 80 + 3 = 83 to 100 - 3 = 97. A cross line reaches 4 points to each side
    // of the centre, from 46 to 54.
    view.resizingType = ResizingType::stretch;
    auto lines = redLines(view);
    // Four struts, each a line and two cross lines; the top one from (cx, y + 3) to (cx, y + 17).
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], (std::vector<double>{50, 3, 50, 17}));
    EXPECT_EQ(lines[1], (std::vector<double>{46, 3, 54, 3}));
    EXPECT_EQ(lines[3], (std::vector<double>{3, 50, 17, 50}));
    EXPECT_EQ(lines[6], (std::vector<double>{83, 50, 97, 50}));
    EXPECT_EQ(lines[9], (std::vector<double>{50, 83, 50, 97}));
    // The line checked for is the width spring's, along the lower edge of the inner frame. It must
    // be absent while the sizes stretch.
    for (const auto& line : lines) EXPECT_NE(line, (std::vector<double>{20, 80, 80, 80}));

    // Eight lines here: two centre lines across the whole view, then three for the width spring
    // from index 2 and three for the height spring from index 5. No strut is drawn, as no margin
    // is fixed.
    view.resizingType = ResizingType::floatInPlace;
    lines = redLines(view);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], (std::vector<double>{50, 0, 50, 100}));
    EXPECT_EQ(lines[1], (std::vector<double>{0, 50, 100, 50}));
    EXPECT_EQ(lines[2], (std::vector<double>{20, 80, 80, 80}));  // width spring
    EXPECT_EQ(lines[5], (std::vector<double>{80, 20, 80, 80}));  // height spring
}

// Both a layer without a type and no layer yield null, so a caller has to test the result before
// using it.
TEST(ResizingPanel, ALayerWithoutATypeGetsNoController) {
    EXPECT_FALSE(ResizingViewController::make(layerOfType(std::nullopt)));
    EXPECT_FALSE(ResizingViewController::make(nullptr));
}

// A play takes 1.5 s: 0.75 s out to the enlarged frame and 0.75 s back. Moves that arrive during
// it must neither restart nor queue another play.
TEST(ResizingPanel, AMovePlaysTheBehaviourOnceInTwoGroupsOfThreeQuartersOfASecond) {
    plat::ManualClock::Scope clock;
    const auto groupsBefore = plat::AnimationContext::pendingGroups();
    auto controller = ResizingViewController::make(layerOfType(ResizingType::floatInPlace));
    ASSERT_TRUE(controller);
    // The views have to be loaded before setupViews can place the container and the child, and
    // both calls come before any of the frames are read.
    controller->loadViewIfNeeded();
    controller->setupViews();
    auto container = controller->rightView.lock();
    auto child = controller->targetView;
    ASSERT_TRUE(container && child);
    EXPECT_EQ(controller->leftView.lock()->resizingType, ResizingType::floatInPlace);
    EXPECT_EQ(container->frame(), controller->kFromFrame);
    EXPECT_EQ(container->layer()->borderWidth, 1.0);
    EXPECT_EQ(child->frame(), controller->kTargetFrame);
    EXPECT_EQ(child->layer()->backgroundColor, plat::Color::red());
    ASSERT_TRUE(controller->trackingArea);
    EXPECT_EQ(controller->trackingArea->options,
              plat::TrackingOptions::MouseMoved | plat::TrackingOptions::ActiveAlways);

    // What the tracking area reports when the mouse moves over the panel.
    auto move = [&] { controller->mouseMoved(*plat::Event::mouse(plat::EventType::MouseMoved, {150, 50}, nullptr)); };
    // Advancing the clock alone is not enough: the run loop is drained so that what has fallen
    // due, such as the start of the second group, happens before the checks.
    auto advance = [&](double seconds) {
        clock->advance(seconds);
        plat::RunLoop::drain();
    };
    move();
    EXPECT_TRUE(controller->isAnimating);
    // At 0.5 s the first group is still running and the frame reads as its starting value. The end
    // value appears when the remaining 0.25 s completes the 0.75 s.
    advance(0.5);
    move();
    EXPECT_EQ(child->frame(), controller->kTargetFrame);
    advance(0.25);
    EXPECT_EQ(child->frame(), (plat::Rect{140, 40, 20, 20}));
    EXPECT_EQ(container->frame(), controller->kToFrame);
    // This move falls in the second group, the earlier one in the first, so both halves of the
    // play are shown to ignore the mouse.
    move();
    advance(0.75);
    EXPECT_EQ(child->frame(), controller->kTargetFrame);
    EXPECT_EQ(container->frame(), controller->kFromFrame);
    EXPECT_FALSE(controller->isAnimating);
    // The moves during the play started nothing more.
    advance(5);
    EXPECT_EQ(plat::AnimationContext::pendingGroups(), groupsBefore);

    // Once the play has ended, isAnimating is false again and the next move starts a full new play
    // with the same frames.
    move();
    EXPECT_TRUE(controller->isAnimating);
    advance(0.75);
    EXPECT_EQ(child->frame(), (plat::Rect{140, 40, 20, 20}));
    advance(0.75);
    EXPECT_FALSE(controller->isAnimating);
}
