// Controls driven by the pointer and the keyboard as the platform drives them: a press on a
// segment chooses it, a slider's knob follows the pointer along its track, and a key press that no
// view takes ends at the window, which offers it to its views as a key equivalent.
#include <gtest/gtest.h>

#include "ui/Controls.h"
#include "ui/Window.h"

using namespace plat;

namespace {

void click(const std::shared_ptr<Window>& window, Point at) {
    for (auto type : {EventType::LeftMouseDown, EventType::LeftMouseUp}) window->sendEvent(Event::mouse(type, at, window));
}

// Takes every plain letter offered to it as a key equivalent.
class LetterTaker : public View {
public:
    using View::View;
    std::string taken;
    bool performKeyEquivalent(const Event& e) override {
        if (e.characters().empty() || !std::isalpha(static_cast<unsigned char>(e.characters()[0]))) return false;
        taken += e.characters();
        return true;
    }
};

}  // namespace

TEST(PointerControls, APressOnASegmentChoosesItAndSendsTheActionOnce) {
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 40});
    auto segments = std::make_shared<SegmentedControl>(Rect{10, 10, 120, 24});
    segments->setSegmentCount(2);
    segments->setSelectedSegment(0);
    window->contentView()->addSubview(segments);
    std::vector<long> sent;
    segments->setAction([&](const ObjectPtr&) { sent.push_back(segments->selectedSegment()); });

    // Window points: y up from the bottom, the control 10 to 34.
    const struct {
        double x;
        long chosen;
    } cases[] = {{100, 1}, {20, 0}, {129, 1}, {70, 1}, {69, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        sent.clear();
        click(window, {c.x, 20});
        EXPECT_EQ(segments->selectedSegment(), c.chosen);
        EXPECT_EQ(sent, std::vector<long>{c.chosen});
    }
    // A disabled control takes no press.
    segments->setEnabled(false);
    sent.clear();
    click(window, {100, 20});
    EXPECT_EQ(segments->selectedSegment(), 0);
    EXPECT_TRUE(sent.empty());
}

TEST(PointerControls, ASlidersKnobFollowsThePointerAlongItsTrack) {
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 40});
    // The track runs 4 points in from each end: 14 to 114 in the window.
    auto slider = std::make_shared<Slider>(Rect{10, 10, 108, 20});
    slider->setMinValue(-50);
    slider->setMaxValue(50);
    window->contentView()->addSubview(slider);
    int actions = 0;
    slider->setAction([&](const ObjectPtr&) { ++actions; });

    click(window, {89, 20});
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 25);
    EXPECT_EQ(actions, 1);

    // A drag past the end stops at the maximum; not continuous, the action waits for the release.
    window->sendEvent(Event::mouse(EventType::LeftMouseDown, {64, 20}, window));
    window->sendEvent(Event::mouse(EventType::LeftMouseDragged, {40, 20}, window));
    EXPECT_DOUBLE_EQ(slider->doubleValue(), -24);
    EXPECT_EQ(actions, 1);
    window->sendEvent(Event::mouse(EventType::LeftMouseDragged, {117, 20}, window));
    window->sendEvent(Event::mouse(EventType::LeftMouseUp, {117, 20}, window));
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 50);
    EXPECT_EQ(actions, 2);

    // Continuous, every move sends.
    slider->setContinuous(true);
    actions = 0;
    window->sendEvent(Event::mouse(EventType::LeftMouseDown, {14, 20}, window));
    window->sendEvent(Event::mouse(EventType::LeftMouseDragged, {39, 20}, window));
    EXPECT_DOUBLE_EQ(slider->doubleValue(), -25);
    EXPECT_EQ(actions, 2);
    window->sendEvent(Event::mouse(EventType::LeftMouseUp, {39, 20}, window));
}

TEST(PointerControls, AKeyNoViewTakesIsOfferedToTheWindowsViewsAsAKeyEquivalent) {
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 60});
    auto taker = std::make_shared<LetterTaker>(Rect{0, 0, 10, 10});
    auto field = std::make_shared<TextField>(Rect{10, 30, 100, 20});
    auto plain = std::make_shared<View>(Rect{120, 30, 20, 20});
    for (const ViewPtr& v : {ViewPtr(taker), ViewPtr(field), ViewPtr(plain)}) window->contentView()->addSubview(v);
    auto type = [&](const std::string& text) {
        for (char c : text) window->sendEvent(Event::key(EventType::KeyDown, 0, std::string(1, c), window));
    };

    // Nothing takes the keys: they end at the window, which offers them to its views.
    type("de");
    EXPECT_EQ(taker->taken, "de");
    // A plain view passes them up its chain to the window as well.
    window->makeFirstResponder(plain);
    type("m");
    EXPECT_EQ(taker->taken, "dem");
    // A text field being typed in keeps them.
    window->makeFirstResponder(field);
    type("o");
    EXPECT_EQ(taker->taken, "dem");
    EXPECT_EQ(field->stringValue(), "o");
    // Held with Command, a key is offered once, before any responder.
    window->makeFirstResponder(plain);
    window->sendEvent(Event::key(EventType::KeyDown, 0, "x", window, ModifierFlags::Command));
    EXPECT_EQ(taker->taken, "demx");
}
