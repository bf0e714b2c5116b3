// Stack views arranged by gravity area, split views held inside their delegate's limits, and
// views that post their frame changes when asked.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Notification.h"
#include "ui/Containers.h"

using namespace plat;

TEST(StackViews, GravityAreasKeepTheirOrderAndAreReplacedWhole) {
    auto stack = std::make_shared<StackView>(Rect(0, 0, 100, 400));
    stack->setOrientation(Orientation::Vertical);
    auto make = [](double h) { return std::make_shared<View>(Rect(0, 0, 100, h)); };
    auto a = make(10), b = make(20), c = make(30), bottom = make(5), centre = make(7);
    // Added out of order on purpose: the bottom view first, and b after the centre view. The order
    // read back must come from the areas, not from the calls.
    stack->addView(bottom, StackViewGravity::Bottom);
    stack->addView(a, StackViewGravity::Top);
    stack->addArrangedSubview(centre);
    stack->addView(b, StackViewGravity::Top);
    EXPECT_EQ(stack->arrangedSubviews(), (std::vector<ViewPtr>{a, b, centre, bottom}));
    EXPECT_EQ(stack->views(StackViewGravity::Top), (std::vector<ViewPtr>{a, b}));

    // Replacing the top area takes a and b out of the view tree, while the other two areas keep
    // their views.
    stack->setViews({c}, StackViewGravity::Top);
    EXPECT_EQ(stack->arrangedSubviews(), (std::vector<ViewPtr>{c, centre, bottom}));
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(b->superview(), nullptr);
    stack->layout();
    // In the 400-point stack the top area starts at the top, the bottom area ends at the bottom
    // and the centre area is centred in the room between them.
    EXPECT_EQ(c->frame().y(), 0);
    EXPECT_EQ(bottom->frame().maxY(), 400);
    // With a spacing of 5, say, room is 400 - 35 - 10 = 355, half of the remainder is 343 / 2 =
    // 171.5, floored to 171, and the centre view starts at 35 + 171 = 206.
    const double room = 400 - (30 + stack->spacing()) - (5 + stack->spacing());
    EXPECT_EQ(centre->frame().y(), 30 + stack->spacing() + std::floor((room - 7 - stack->spacing()) / 2));

    // An empty list clears the area, leaving the centre and bottom views as the only subviews.
    stack->setViews({}, StackViewGravity::Top);
    EXPECT_TRUE(stack->views(StackViewGravity::Top).empty());
    EXPECT_EQ(stack->subviews().size(), 2u);
}

namespace {
// Moves both proposed limits inwards by a fifth of the split view's height, which is 100 of the
// 500 points below.
class FifthLimits : public SplitViewDelegate {
public:
    double constrainMinCoordinate(SplitView& s, double proposed, std::size_t) override {
        return proposed + s.bounds().height() / 5;
    }
    double constrainMaxCoordinate(SplitView& s, double proposed, std::size_t) override {
        return proposed - s.bounds().height() / 5;
    }
};
}  // namespace

TEST(SplitViews, TheDividerStaysWithinTheDelegatesLimits) {
    auto split = std::make_shared<SplitView>(Rect(0, 0, 200, 500));
    split->setVertical(false);
    auto top = std::make_shared<View>(), low = std::make_shared<View>();
    split->addArrangedSubview(top);
    split->addArrangedSubview(low);
    EXPECT_FALSE(split->canCollapse(top));
    // Held in a local so that the delegate lives through every setPosition below, however the
    // split view refers to it.
    auto limits = std::make_shared<FifthLimits>();
    split->setDelegate(limits);
    split->setPosition(20, 0);
    EXPECT_EQ(top->frame().height(), 100);
    // Measured on the lower view, so the divider's own thickness does not enter into the expected
    // 100.
    split->setPosition(480, 0);
    EXPECT_EQ(low->frame().maxY(), 500);
    EXPECT_EQ(low->frame().height(), 100);
    // Between the limits the position is taken as given.
    split->setPosition(250, 0);
    EXPECT_EQ(top->frame().height(), 250);
    EXPECT_FALSE(split->canCollapse(low));
}

TEST(Views, FrameChangesArePostedOnlyWhenAsked) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "NSViewFrameDidChangeNotification", view.get(), nullptr, [&](const Notification&) { ++posted; });
    view->setFrameSize({20, 20});
    EXPECT_EQ(posted, 0);
    view->setPostsFrameChangedNotifications(true);
    view->setFrameSize({30, 20});
    view->setFrameOrigin({5, 5});
    view->setFrame(Rect(5, 5, 30, 20));
    // The new size and the new origin post once each. The last setFrame repeats the current frame
    // and posts nothing, nor is the earlier change to 20 by 20 made up for.
    EXPECT_EQ(posted, 2);
    // The default centre outlives this test, and the block refers to the local counter.
    NotificationCenter::defaultCenter().removeObserver(token);
}
