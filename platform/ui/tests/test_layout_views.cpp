// The layout pass over views: constraints with intrinsic sizes solved into frames and followed on a
// resize, an unsatisfiable constraint logged once, a scroll view's stack as tall as what it holds,
// and a stack that detaches its least needed view when it lacks room.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "foundation/Log.h"
#include "ui/Containers.h"
#include "ui/Controls.h"

using namespace plat;

namespace {
ConstraintPtr pin(const ViewPtr& a, LayoutAttribute x, const ViewPtr& b, LayoutAttribute y, double c,
                  LayoutRelation r = LayoutRelation::Equal) {
    return LayoutConstraint::make(a, x, r, b, y, 1, c);
}

struct FlippedView : View {
    using View::View;
    bool isFlipped() const override { return true; }
};
}  // namespace

TEST(LayoutPass, ConstraintsPlaceControlsAtTheirIntrinsicSizesAndFollowAResize) {
    auto box = std::make_shared<FlippedView>(Rect(0, 0, 300, 100));
    auto label = TextField::label("Hello");
    auto button = std::make_shared<Button>(Rect(), "OK");
    for (ViewPtr v : {ViewPtr(label), ViewPtr(button)}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        box->addSubview(v);
    }
    using A = LayoutAttribute;
    box->addConstraints({pin(label, A::Leading, box, A::Leading, 20), pin(label, A::Top, box, A::Top, 20),
                         pin(box, A::Trailing, button, A::Trailing, 20), pin(button, A::Top, label, A::Bottom, 8),
                         pin(button, A::Leading, label, A::Trailing, 8, LayoutRelation::GreaterThanOrEqual)});
    box->layoutSubtreeIfNeeded();
    const Size labelSize = label->intrinsicContentSize(), buttonSize = button->intrinsicContentSize();
    EXPECT_EQ(label->frame(), Rect(20, 20, labelSize.width, labelSize.height));
    EXPECT_EQ(button->frame(), Rect(300 - 20 - buttonSize.width, 20 + labelSize.height + 8, buttonSize.width, buttonSize.height));

    box->setFrameSize({400, 100});
    box->layoutSubtreeIfNeeded();
    EXPECT_EQ(button->frame().maxX(), 380);
    EXPECT_EQ(label->frame().x(), 20);
}

// What a constraint relates is fixed when it is made: re-pointing one is replacing it. The engine
// keeps each scope's last system under the constraints and both their views, so a constraint that
// another replaces over another view, the view it named then freed, is solved afresh, and nothing
// of the freed view is read (the sanitizer tree checks).
static_assert(!std::is_assignable_v<decltype((std::declval<LayoutConstraint&>().firstItem)), std::weak_ptr<View>>);
static_assert(!std::is_assignable_v<decltype((std::declval<LayoutConstraint&>().secondItem)), std::weak_ptr<View>>);

TEST(LayoutPass, AConstraintReplacedOverAnotherViewIsSolvedWithoutTheViewThatWent) {
    using A = LayoutAttribute;
    struct Case {
        const char* name;
        bool firstView;  // the view replaced is the constraint's first, else its second
    } cases[] = {{"first view", true}, {"second view", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = std::make_shared<FlippedView>(Rect(0, 0, 300, 100));
        auto gone = std::make_shared<View>(Rect(0, 0, 40, 10));
        auto kept = std::make_shared<View>(Rect(0, 0, 40, 10));
        auto moved = std::make_shared<View>(Rect(0, 0, 40, 10));
        for (const ViewPtr& v : {gone, kept, moved}) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            box->addSubview(v);
        }
        // `gone` and `kept` stand apart; `moved` follows `gone`, then `kept`. Or `gone`, then `kept`,
        // is placed from the box's leading edge.
        box->addConstraints({pin(gone, A::Leading, box, A::Leading, 10), pin(kept, A::Leading, box, A::Leading, 100),
                             pin(moved, A::Top, box, A::Top, 30)});
        for (const ViewPtr& v : {gone, kept, moved})
            v->addConstraint(LayoutConstraint::make(v, A::Width, LayoutRelation::Equal, nullptr, A::NotAnAttribute, 1, 40));
        auto over = [&](const ViewPtr& view) {
            return c.firstView ? pin(view, A::Top, box, A::Top, 50) : pin(moved, A::Leading, view, A::Trailing, 8);
        };
        auto before = over(gone);
        box->addConstraint(before);
        box->layoutSubtreeIfNeeded();
        ASSERT_EQ(c.firstView ? gone->frame().y() : moved->frame().x(), c.firstView ? 50 : 58);

        box->removeConstraint(before);
        box->addConstraint(over(kept));
        gone->removeFromSuperview();
        gone.reset();
        box->layoutSubtreeIfNeeded();
        EXPECT_EQ(c.firstView ? kept->frame().y() : moved->frame().x(), c.firstView ? 50 : 148);
    }
}

TEST(LayoutPass, AnUnsatisfiableConstraintIsLoggedOnceAndTheOthersHold) {
    LogCapture log;
    auto box = std::make_shared<FlippedView>(Rect(0, 0, 300, 100));
    auto child = std::make_shared<View>();
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    box->addSubview(child);
    using A = LayoutAttribute;
    auto width = [&](double w) { return LayoutConstraint::make(child, A::Width, LayoutRelation::Equal, nullptr, A::NotAnAttribute, 1, w); };
    child->addConstraint(width(50));
    child->addConstraint(width(80));
    box->addConstraints({pin(child, A::Leading, box, A::Leading, 10), pin(child, A::Top, box, A::Top, 10)});
    for (double w : {300.0, 320.0, 340.0}) {
        box->setFrameSize({w, 100});
        box->layoutSubtreeIfNeeded();
    }
    EXPECT_EQ(child->frame(), Rect(10, 10, 50, 0));
    std::size_t count = 0;
    for (auto& m : log.messages()) count += m.find("Unable to simultaneously satisfy constraints") != std::string::npos;
    EXPECT_EQ(count, 1u) << log.text();
}

TEST(LayoutPass, AScrollViewsStackIsAsWideAsTheVisiblePartAndAsTallAsWhatItHolds) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 200, 100));
    auto stack = std::make_shared<StackView>(Rect(0, 0, 280, 0));
    stack->setOrientation(Orientation::Vertical);
    stack->setAlignment(int(LayoutAttribute::Width));
    scroll->setDocumentView(stack);
    for (double h : {30.0, 40.0, 50.0}) stack->addArrangedSubview(std::make_shared<View>(Rect(0, 0, 100, h)));
    auto hidden = std::make_shared<View>(Rect(0, 0, 100, 70));
    hidden->setHidden(true);
    stack->addArrangedSubview(hidden);
    scroll->layoutSubtreeIfNeeded();
    EXPECT_EQ(stack->frame().size, (Size{200, 120 + 2 * stack->spacing()}));
    EXPECT_EQ(stack->arrangedSubviews()[2]->frame(), Rect(0, 70 + 2 * stack->spacing(), 200, 50));
}

TEST(LayoutPass, AStackWithoutRoomDetachesItsLowestVisibilityPriorityFirst) {
    auto stack = std::make_shared<StackView>(Rect(0, 0, 100, 20));
    stack->setSpacing(0);
    std::vector<ViewPtr> views;
    for (int i = 0; i < 3; ++i) views.push_back(std::make_shared<View>(Rect(0, 0, 40, 20))), stack->addArrangedSubview(views.back());
    stack->setVisibilityPriority(100, views[0]);
    stack->setVisibilityPriority(200, views[1]);
    stack->layoutSubtreeIfNeeded();
    EXPECT_EQ(views[0]->frame().size, (Size{0, 0}));
    EXPECT_EQ(views[1]->frame().width(), 40);
    EXPECT_EQ(views[2]->frame().width(), 40);
    // Room again: the detached view comes back.
    stack->setFrameSize({120, 20});
    stack->layoutSubtreeIfNeeded();
    EXPECT_EQ(views[0]->frame().width(), 40);
}

// A label of low compression resistance gives way by shrinking (its text cut) before views of a
// higher visibility priority detach, and after those of a lower one; one that resists at must-hold
// and the buttons never shrink.
TEST(LayoutPass, AStackWithoutRoomShrinksALabelByItsCompressionResistance) {
    struct Case {
        double resistance;  // the label's, along the stack
        bool roomForButton; // the stack has room for the button and half the label, else half the label only
        bool buttonStays;   // the button (visibility 300) keeps its place
        double labelShare;  // of the label's own width, what it is given
    } cases[] = {{250, true, true, 0.5}, {350, true, false, 1}, {1000, false, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resistance);
        auto label = TextField::label("A long size label");
        label->setContentCompressionResistancePriority(c.resistance, Orientation::Horizontal);
        auto button = std::make_shared<Button>(Rect(), "Next design");
        auto kept = std::make_shared<Button>(Rect(), "Ruler");
        const double labelWidth = label->fittingSize().width, buttonWidth = button->fittingSize().width;
        const double keptWidth = kept->fittingSize().width;
        ASSERT_GE(buttonWidth, labelWidth / 2);
        auto stack = std::make_shared<StackView>(
            Rect(0, 0, keptWidth + (c.roomForButton ? buttonWidth : 0) + labelWidth / 2, 20));
        stack->setSpacing(0);
        for (ViewPtr v : {ViewPtr(kept), ViewPtr(button), ViewPtr(label)}) stack->addArrangedSubview(v);
        stack->setVisibilityPriority(300, button);
        stack->layoutSubtreeIfNeeded();
        EXPECT_EQ(kept->frame().width(), keptWidth);
        EXPECT_EQ(button->frame().width(), c.buttonStays ? buttonWidth : 0);
        EXPECT_DOUBLE_EQ(label->frame().width(), labelWidth * c.labelShare);
    }
}
