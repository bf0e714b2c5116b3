// Animation groups on the manual clock, and buttons held down: the alternate title while pressed and
// the action sent on the press.
#include <gtest/gtest.h>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "ui/AnimationContext.h"
#include "ui/Controls.h"
#include "ui/Window.h"

using namespace plat;

// Runs one group with a change of each kind and checks just before and exactly at its end, so a
// change applied early or a completion run too soon would show.
TEST(AnimationGroup, ChangesBecomeFinalTogetherWhenTheGroupEndsThenTheCompletionRuns) {
    ManualClock::Scope clock;
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto gone = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto constraint = LayoutConstraint::make(view, LayoutAttribute::Bottom, LayoutRelation::Equal, nullptr,
                                             LayoutAttribute::NotAnAttribute, 1, -120);
    auto button = std::make_shared<Button>(Rect{0, 0, 40, 20}, "Hide");
    // The completion records the alpha it sees, so the text proves that the changes landed before
    // it ran, not merely that both happened.
    std::vector<std::string> order;
    AnimationContext::runAnimationGroup(
        [&](AnimationContext& context) {
            context.duration = 1.0;
            context.timingFunction = TimingFunction::EaseInEaseOut;
            context.setAlphaValue(view, 0);
            context.setFrame(view, Rect{5, 5, 20, 20});
            context.setHidden(view, true);
            context.setConstant(constraint, 0);
            context.setAttributedTitle(button, AttributedString("Show"));
            context.setAlphaValue(gone, 0);
        },
        [&] { order.push_back("done alpha=" + std::to_string(view->alphaValue())); });
    // The test drops its own reference while a change to this view is still pending; the group
    // must still end normally.
    gone.reset();
    EXPECT_EQ(view->alphaValue(), 1);
    EXPECT_EQ(constraint->constant, -120);
    EXPECT_EQ(AnimationContext::pendingGroups(), 1u);

    // One millisecond short of the group's duration of 1.0. Draining the run loop before the
    // checks makes an unchanged value mean not due, rather than due but not yet run.
    clock->advance(0.999);
    RunLoop::drain();
    EXPECT_EQ(view->alphaValue(), 1);
    EXPECT_TRUE(order.empty());

    // Completes the full second, since the two advances add up.
    clock->advance(0.001);
    RunLoop::drain();
    EXPECT_EQ(view->alphaValue(), 0);
    EXPECT_EQ(view->frame(), (Rect{5, 5, 20, 20}));
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(constraint->constant, 0);
    EXPECT_EQ(button->attributedTitle().string(), "Show");
    EXPECT_EQ(order, (std::vector<std::string>{"done alpha=0.000000"}));
    // No group may stay pending once its completion has run.
    EXPECT_EQ(AnimationContext::pendingGroups(), 0u);
}

TEST(AnimationGroup, TheDefaultDurationIsAQuarterSecond) {
    ManualClock::Scope clock;
    bool done = false;
    // The group sets no duration and makes no changes, so this also covers an empty group, whose
    // completion must still wait.
    AnimationContext::runAnimationGroup([](AnimationContext&) {}, [&] { done = true; });
    clock->advance(0.2);
    RunLoop::drain();
    EXPECT_FALSE(done);
    // The clock now stands at 0.2 + 0.05 = 0.25 seconds, so the two checks together place the
    // default above 0.2 and at most 0.25.
    clock->advance(0.05);
    RunLoop::drain();
    EXPECT_TRUE(done);
}

TEST(ButtonPress, AMomentaryChangeButtonShowsItsAlternateTitleOnlyWhileHeldDown) {
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 40});
    auto button = std::make_shared<Button>(Rect{10, 10, 60, 20}, "Apply");
    window->contentView()->addSubview(button);
    // Both titles have the same text and font and differ only in color, so the color at index 0
    // tells which one is displayed.
    button->setAttributedTitle(AttributedString("Apply", TextAttributes::withFont(Font::systemFont(11), Color::darkGray())));
    button->setAttributedAlternateTitle(AttributedString("Apply", TextAttributes::withFont(Font::systemFont(11), Color::black())));
    int clicks = 0;
    button->setAction([&](const ObjectPtr&) { ++clicks; });

    button->setButtonType(ButtonType::MomentaryChange);
    // The point (20, 20) lies inside the button, which spans 10 to 70 across and 10 to 30 up.
    window->sendEvent(Event::mouse(EventType::LeftMouseDown, Point{20, 20}, window));
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->displayedTitle().attributesAt(0).foregroundColor, Color::black());
    // By default the press alone sends nothing; the action comes with the release.
    EXPECT_EQ(clicks, 0);
    window->sendEvent(Event::mouse(EventType::LeftMouseUp, Point{20, 20}, window));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(button->displayedTitle().attributesAt(0).foregroundColor, Color::darkGray());
    EXPECT_EQ(clicks, 1);

    // Another kind of button keeps its title while held.
    button->setButtonType(ButtonType::MomentaryPushIn);
    window->sendEvent(Event::mouse(EventType::LeftMouseDown, Point{20, 20}, window));
    EXPECT_EQ(button->displayedTitle().attributesAt(0).foregroundColor, Color::darkGray());
    // Ends the press begun above, so the button is not left held down.
    window->sendEvent(Event::mouse(EventType::LeftMouseUp, Point{20, 20}, window));
}

// With the press chosen as the sending event, the count must reach 1 before the release and stay
// there after it.
TEST(ButtonPress, AButtonSendingOnMouseDownActsOnThePressAndNotAgainOnTheRelease) {
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 40});
    auto button = std::make_shared<Button>(Rect{10, 10, 60, 20}, "Swift");
    window->contentView()->addSubview(button);
    int clicks = 0;
    button->setAction([&](const ObjectPtr&) { ++clicks; });
    button->sendActionOn(EventMasks::LeftMouseDown);
    window->sendEvent(Event::mouse(EventType::LeftMouseDown, Point{20, 20}, window));
    EXPECT_EQ(clicks, 1);
    window->sendEvent(Event::mouse(EventType::LeftMouseUp, Point{20, 20}, window));
    EXPECT_EQ(clicks, 1);
    // The press that sent the action a moment ago must now do nothing, so the count stays at 1
    // because the button is disabled.
    button->setEnabled(false);
    window->sendEvent(Event::mouse(EventType::LeftMouseDown, Point{20, 20}, window));
    EXPECT_EQ(clicks, 1);
}
