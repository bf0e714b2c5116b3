// Sections of the inspector column: which panels each builder makes, in which order, with which
// colour names; and a section collapsing and reopening.
#include <gtest/gtest.h>

#include "InspectorTest.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "inspector/ORVInspectorDetailsService.h"
#include "ui/AnimationContext.h"
#include "ui/Application.h"
#include "ui/SystemColors.h"

namespace inspector_test {
namespace {

using namespace mirelo;

// Channels run from 0 to 255 while alpha, fixed at 1.0 here, is a fraction. Without a value the
// fill still exists but its colour stays null, which is the case the builders have to skip.
std::shared_ptr<Fills> colourFill(std::optional<std::array<double, 3>> rgb) {
    auto fill = std::make_shared<Fills>();
    if (rgb) fill->color = RGBAColorModel::make((*rgb)[0], (*rgb)[1], (*rgb)[2], 1.0);
    return fill;
}

// The result is null when the controller is of another class, so asserting on it also checks the
// kind of panel.
template <class T>
std::shared_ptr<T> as(const std::shared_ptr<plat::ViewController>& c) {
    return std::dynamic_pointer_cast<T>(c);
}

// The scenes are declared first, so they are constructed before the plugin and the details service
// and destroyed after them.
class SectionsTest : public ::testing::Test {
protected:
    TestPanelScenes scenes;
    std::shared_ptr<TestPlugin> plugin = std::make_shared<TestPlugin>();
    ORVInspectorDetailsService details;
};

// Of three fills the middle one has no colour. The section therefore has three controllers, the
// stack and two panels, and the order of the remaining fills is kept.
TEST_F(SectionsTest, FillsWithoutColourAreLeftOutAndTheStackComesFirst) {
    auto section = details.fillsSection({colourFill({{255, 0, 0}}), colourFill(std::nullopt), colourFill({{0, 0, 0}})},
                                        {}, plugin);
    EXPECT_EQ(section->headerLabel.lock()->stringValue(), "Fills");
    EXPECT_FALSE(section->view()->translatesAutoresizingMaskIntoConstraints());
    auto panels = section->viewControllers();
    ASSERT_EQ(panels.size(), 3u);
    auto stack = as<ORVStackViewController>(panels[0]);
    ASSERT_TRUE(stack);
    // The part that collapses is the stack itself, so hiding it takes all the panels with it while
    // the header stays.
    EXPECT_EQ(section->disclosedView(), stack->stackView.lock());
    EXPECT_EQ(as<TestFillPanel>(panels[1])->name, "Red");
    EXPECT_EQ(as<TestFillPanel>(panels[2])->name, "Black");
    EXPECT_EQ(as<TestFillPanel>(panels[1])->state, FillInspectorState::shape);
    EXPECT_EQ(as<TestFillPanel>(panels[1])->bordered->style, BorderedViewStyle::none);
    // The panels' views have to be in the stack in the same order as in the controller list. The
    // controller list has the stack in front, so its indices are one higher.
    EXPECT_EQ(stack->stackView.lock()->arrangedSubviews(),
              (std::vector<plat::ViewPtr>{panels[1]->view(), panels[2]->view()}));
    // Laid out under the header by the engine: the header's four constraints, the content's three
    // pins, its height held at 750 and the weak bottom pin.
    const auto& constraints = section->view()->constraints();
    // 4 + 3 + 1 + 1 = 9. The order counts as well: index 7 is the height and index 8 the weak
    // bottom pin, so a constraint added earlier in the list shifts both.
    ASSERT_EQ(constraints.size(), 9u);
    EXPECT_EQ(constraints[7]->priority, 750);
    EXPECT_EQ(constraints[8]->priority, 100);
}

// The design's names are looked up by lower-case hex code. Pure red is found there and is called
// "Brand red" although the table has a name for it. The second fill is #fe0101, which the design
// does not name, so it gets the closest name, "Red".
TEST_F(SectionsTest, ColourNamesComeFromTheDesignThenTheTableThenTheNearestName) {
    const ColorNames design{{"#ff0000", "Brand red"}};
    auto section = details.fillsSection({colourFill({{255, 0, 0}}), colourFill({{254, 1, 1}})}, design, plugin);
    auto panels = section->viewControllers();
    EXPECT_EQ(as<TestFillPanel>(panels[1])->name, "Brand red");
    EXPECT_EQ(as<TestFillPanel>(panels[2])->name, "Red");
}

// A shadow without a colour gives no panels at all. With nothing but such shadows the section
// still has its stack, but its header text is empty.
TEST_F(SectionsTest, ALoneColourlessShadowGivesTheStackOnlyAndShadowsPairAColourPanelWithTheirPanel) {
    auto colourless = std::make_shared<Shadow>();
    auto empty = details.shadowsSection({colourless}, {}, plugin, nullptr);
    EXPECT_EQ(empty->viewControllers().size(), 1u);
    EXPECT_EQ(empty->headerLabel.lock()->stringValue(), "");

    auto shadow = std::make_shared<Shadow>();
    shadow->color = RGBAColorModel::make(0, 0, 0, 0.5);
    // The colourless shadow is skipped and the other gives two panels, so 1 + 2 = 3 controllers.
    auto section = details.shadowsSection({colourless, shadow}, {}, plugin, nullptr);
    auto panels = section->viewControllers();
    ASSERT_EQ(panels.size(), 3u);
    auto colour = as<TestFillPanel>(panels[1]);
    auto shadowPanel = as<TestShadowPanel>(panels[2]);
    ASSERT_TRUE(colour && shadowPanel);
    EXPECT_EQ(colour->state, FillInspectorState::shadow);
    // The colour panel shows no apply button of its own. The shadow panel beside it holds this
    // same colour panel and applies the colour together with the offset and blur.
    EXPECT_EQ(colour->applyButtonShown, false);
    EXPECT_EQ(shadowPanel->colorPanel, colour);
    EXPECT_EQ(shadowPanel->shadow, shadow);
    EXPECT_EQ(shadowPanel->bordered->style, BorderedViewStyle::bottomLineWithIndent);
}

// Four borders cover each kind of fill. The gradient and the solid one give two panels each, the
// one with an unknown kind gives one, and the one without a fill gives none; with the stack that
// makes 2 + 2 + 1 + 1 = 6.
TEST_F(SectionsTest, BordersGetTheirFillsPanelThenTheBorderPanelHoldingItsOwn) {
    auto gradientJSON = boost::json::parse(R"({"type": "linear", "interfaceIconFrameDimmed": 100, "colors": [
        {"color": {"red": 255, "green": 0, "blue": 0, "alpha": 1}, "location": 0},
        {"color": {"red": 0, "green": 0, "blue": 255, "alpha": 1}, "location": 100}]})").as_object();
    auto gradientBorder = std::make_shared<Border>();
    gradientBorder->fills = std::make_shared<Fills>();
    gradientBorder->fills->fillClass = "gradient";
    gradientBorder->fills->gradient = Gradient::fromJSON(gradientJSON);
    ASSERT_TRUE(gradientBorder->fills->gradient);
    auto solidBorder = std::make_shared<Border>();
    solidBorder->fills = colourFill({{0, 0, 0}});
    solidBorder->fills->fillClass = "solidColor";
    auto oddBorder = std::make_shared<Border>();
    oddBorder->fills = colourFill(std::nullopt);
    oddBorder->fills->fillClass = "pattern";
    // Placed between two borders that do give panels, so a gap or a shifted index would show in
    // the checks below.
    auto noFill = std::make_shared<Border>();

    auto section = details.bordersSection({gradientBorder, noFill, solidBorder, oddBorder}, {}, plugin, nullptr,
                                          CodeUnit::pt());
    EXPECT_EQ(section->headerLabel.lock()->stringValue(), "Borders");
    auto panels = section->viewControllers();
    ASSERT_EQ(panels.size(), 6u);
    auto gradient = as<TestGradientPanel>(panels[1]);
    auto gradientBorderPanel = as<TestBorderPanel>(panels[2]);
    ASSERT_TRUE(gradient && gradientBorderPanel);
    EXPECT_EQ(gradient->stops.size(), 2u);
    EXPECT_TRUE(gradient->previewed);
    // The second stop is read to show that each stop has a colour panel of its own: the location
    // 100 comes from the JSON and the name from the stop's blue.
    EXPECT_EQ(as<TestGradientColorPanel>(gradient->stops[1])->location, 100);
    EXPECT_EQ(as<TestGradientColorPanel>(gradient->stops[1])->name, "Blue");
    // The border panel must hold a gradient panel that is a different object from the one listed
    // in the section.
    ASSERT_TRUE(std::dynamic_pointer_cast<TestGradientPanel>(gradientBorderPanel->gradientPanel));
    EXPECT_NE(gradientBorderPanel->gradientPanel, panels[1]);
    EXPECT_EQ(as<TestFillPanel>(panels[3])->state, FillInspectorState::border);
    auto solidPanel = as<TestBorderPanel>(panels[4]);
    ASSERT_TRUE(solidPanel);
    // For a solid border it is the colour panel that is held, a plain colour panel and not the
    // fill panel that precedes it in the section.
    EXPECT_EQ(as<TestColorPanel>(solidPanel->colorPanel)->name, "Black");
    // A fill of another kind: the plain border panel, holding nothing.
    auto oddPanel = as<TestBorderPanel>(panels[5]);
    ASSERT_TRUE(oddPanel);
    EXPECT_FALSE(oddPanel->colorPanel || oddPanel->gradientPanel);
    EXPECT_EQ(oddPanel->border, oddBorder);
}

// The closing constraint does not exist until the first accepted click. After that one constraint
// is reused: its constant is minus the content's height while open and 0 while closed.
TEST_F(SectionsTest, ADoubleClickDoesNothingAndCollapsingAndReopeningMovesTheClosingConstant) {
    plat::ManualClock::Scope clock;
    auto section = details.fillsSection({colourFill({{1, 2, 3}})}, {}, plugin);
    // The content is the section's stack, as tall as the one panel it holds: 120 points.
    auto content = section->disclosedView();
    ASSERT_EQ(section->viewControllers().size(), 2u);
    // The panel is given a height by hand, and the layout is run again so that the stack takes it
    // over. Without a known height the constants checked below would have nothing to be compared
    // with.
    section->viewControllers()[1]->view()->setFrameSize({260, 120});
    section->layoutDisclosedView();
    const double height = content->frame().height();
    EXPECT_EQ(height, 120);
    auto toggle = section->toogleButton.lock();
    auto window = std::make_shared<plat::Window>(plat::Rect{0, 0, 260, 200});
    window->contentView()->addSubview(section->view());
    // Converted only after the section has been put in the window, because the point is sent as a
    // window location.
    const plat::Point onToggle = toggle->convertPointToWindow({10, 10});

    // The last argument is the click count. Two clicks are ignored altogether, so not even the
    // constraint has been made.
    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, onToggle, window, 0, 2));
    EXPECT_FALSE(section->closingConstraint);

    auto click = [&] {
        plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, onToggle, window));
    };
    click();
    ASSERT_TRUE(section->closingConstraint);
    // Right after the click the constraint stands at the open position, -120, and the content is
    // still visible: it is hidden only when the animation to 0 has finished, so that it can be
    // seen closing.
    EXPECT_EQ(section->closingConstraint->constant, -height);
    EXPECT_FALSE(content->isHidden());
    clock->advance(plat::AnimationContext::kDefaultDuration);
    plat::RunLoop::drain();
    EXPECT_EQ(section->closingConstraint->constant, 0);
    EXPECT_TRUE(content->isHidden());
    EXPECT_TRUE(section->isClosed);
    EXPECT_EQ(toggle->attributedTitle().string(), "Show");

    // Reopening runs the same constant back from 0 to -120 and shows the content again. The title
    // names what is on screen now or what a click will do in step with isClosed, and it keeps the
    // header colour when it changes.
    click();
    clock->advance(plat::AnimationContext::kDefaultDuration);
    plat::RunLoop::drain();
    EXPECT_EQ(section->closingConstraint->constant, -height);
    EXPECT_FALSE(content->isHidden());
    EXPECT_FALSE(section->isClosed);
    EXPECT_EQ(toggle->attributedTitle().string(), "Hide");
    EXPECT_EQ(toggle->attributedTitle().attributesAt(0).foregroundColor, plat::headerColor());
}

}  // namespace
}  // namespace inspector_test
