// The corners, constraints, border and shadow panels: their texts in the design's units, what
// their applies queue, their checks, and the flash of the border and shadow panels' snippet area.
#include "ValuePanelTest.h"
#include "foundation/Log.h"
#include "ibautomation/commands/ConstraintCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "inspector/ORVBorderViewController.h"
#include "inspector/ORVConstraintsViewController.h"
#include "inspector/ORVFillViewController.h"
#include "inspector/ORVRadiusViewController.h"
#include "inspector/ORVShadowViewController.h"
#include "ui/Containers.h"

namespace value_panel_test {
namespace {

using namespace mirelo;

// The corners go clockwise from the top left, and the two radii of an oval come last. Nothing is
// checked for consistency, so a test can give corners and radii that do not belong together.
std::shared_ptr<CornerRadiusConverter> radii(bool symmetric, bool oval, float topLeft, float topRight, float bottomRight,
                                             float bottomLeft, float horizontal, float vertical) {
    auto c = std::make_shared<CornerRadiusConverter>();
    c->isSymmetric = symmetric;
    c->isOval = oval;
    c->topLeft = topLeft;
    c->topRight = topRight;
    c->bottomRight = bottomRight;
    c->bottomLeft = bottomLeft;
    c->horizontal = horizontal;
    c->vertical = vertical;
    return c;
}

// The type decides the unit that is shown and the baseline the scale that values are divided by:
// with "@2x" a design value of 2 becomes 1.
LayerPtr rootOf(const std::string& type, const std::string& baseline) {
    auto root = std::make_shared<Layer>();
    root->type = type;
    root->baseline = baseline;
    return root;
}

class ShapePanelTest : public ValuePanelTest {
protected:
    // A null converter is allowed and stands for a layer without a radius.
    std::shared_ptr<ORVRadiusViewController> radiusPanel(const std::shared_ptr<CornerRadiusConverter>& converter) {
        auto panel = hosted<ORVRadiusViewController>(ORVInspectorService::makeRadiusViewController(plugin));
        panel->configure(std::make_shared<Layer>(), converter, 1, true);
        return panel;
    }
    std::string radiusText(const ORVRadiusViewController& panel) {
        auto text = panel.radiusLabel.lock()->attributedStringValue();
        return text ? text->string() : "<none>";
    }
    // Half-transparent black in the shadow state. The caller has to keep the returned panel if it
    // wants to compare the applied colour with the panel's own.
    std::shared_ptr<ORVFillViewController> shadowColour() {
        auto colour = std::dynamic_pointer_cast<ORVFillViewController>(ORVInspectorService::makeFillViewController(plugin));
        colour->configure(RGBAColorModel::make(0, 0, 0, 0.5), std::nullopt, MireloColorMode::hex, FillInspectorState::shadow);
        return colour;
    }
};

// Covers the three uses of one radius: the text, the command queued for each selected view, and
// the check of a view's present value.
TEST_F(ShapePanelTest, EqualCornersShowOneRadiusAndApplyItWithABubblePerView) {
    auto panel = radiusPanel(radii(true, false, 8, 8, 8, 8, 8, 8));
    EXPECT_EQ(radiusText(*panel), "Radius: 8pt");
    panel->showApplyButton(true);
    EXPECT_FALSE(panel->applyButton.lock()->isHidden());
    select({"Title", "Twin"});
    panel->applyAction(panel->applyButton.lock());
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    auto set = commandsOf<SetRadiusAXIBCommand>(document->batches[0]);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[1]->value, 8);
    EXPECT_EQ(inspector_test::bubblesIn(*panel->view()).size(), 2u);

    std::vector<bool> answers;
    // The batch is kept so that the read command's callback can be called by hand afterwards with
    // values of the test's choosing.
    const auto reads = oneBatch([&] {
        panel->checkApplied(activeIBService()->selectedViews()[0], [&](bool a) { answers.push_back(a); });
    });
    auto read = commandsOf<GetRadiusAXIBCommand>(reads);
    ASSERT_EQ(read.size(), 1u);
    // Running the batch may already have called the callback, so earlier answers are dropped
    // before the four chosen ones are given.
    answers.clear();
    // The value read is rounded to whole points before the comparison with 8: 7.5 and 8.49 both
    // give 8, 7.4 gives 7, and a radius that could not be read is not a match.
    read[0]->callback(7.5);
    read[0]->callback(8.49);
    read[0]->callback(7.4);
    read[0]->callback(std::nullopt);
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false}));
}

// A view's layer takes one radius, so corners that differ can be listed but not applied. The
// refusal has to hold on each path, not only by hiding the button.
TEST_F(ShapePanelTest, UnequalCornersListEachAndApplyNothingFromTheButtonOrApplyAll) {
    auto panel = radiusPanel(radii(false, false, 4, 8, 12, 0, 4, 4));
    EXPECT_EQ(radiusText(*panel),
              "Radius top-left: 4pt\nRadius top-right: 8pt\nRadius bottom-right: 12pt\nRadius bottom-left: 0pt");
    panel->showApplyButton(true);
    EXPECT_TRUE(panel->applyButton.lock()->isHidden()) << "hidden even when apply buttons show";
    select({"Title"});
    // The asymmetric radius is refused by apply-all and by the drop of a layer too.
    const auto batch = oneBatch([&] {
        panel->applyToSelection();
        panel->apply(activeIBService()->selectedViews()[0], true);
    });
    EXPECT_TRUE(batch.empty());

    // An oval is described by its two radii; the corners, all 0 here, are not shown.
    auto oval = radiusPanel(radii(false, true, 0, 0, 0, 0, 50, 25));
    EXPECT_EQ(radiusText(*oval), "Radius horizontal: 50pt\nRadius vertical: 25pt");
    // With symmetric corners the one radius comes from the horizontal value, as the corners here
    // are 0. It is shown with one decimal, so 4.25 becomes 4.2, and a whole number loses its
    // decimal: 3.0 becomes 3.
    EXPECT_EQ(radiusText(*radiusPanel(radii(true, false, 0, 0, 0, 0, 4.25f, 0))), "Radius: 4.2pt");
    EXPECT_EQ(radiusText(*radiusPanel(radii(true, false, 0, 0, 0, 0, 3.0f, 0))), "Radius: 3pt");
    // The constraint has to grow with the text: four lines of more than 10 points each and the 20
    // points around them come to more than 60.
    auto height = panel->radiusViewHeightConstraint.lock();
    ASSERT_TRUE(height);
    EXPECT_GT(height->constant, 20 + 4 * 10) << "four lines of text plus 20";

    // Without a radius a check answers true without reading the view.
    auto none = radiusPanel(nullptr);
    std::vector<bool> answers;
    // With nothing to apply, the answer comes at once and no read command is queued, so the batch
    // is empty.
    EXPECT_TRUE(oneBatch([&] {
                    none->checkApplied(activeIBService()->selectedViews()[0], [&](bool a) { answers.push_back(a); });
                }).empty());
    EXPECT_EQ(answers, (std::vector<bool>{true}));
}

// The rows come from the table's own order of constraint kinds and not from the order in which the
// record's fields are set. A pinning needs both its flag and its value to become a row.
TEST_F(ShapePanelTest, ThePinningRecordBecomesRowsInTheTablesOrderAndEveryViewGetsTheList) {
    auto panel = hosted<ORVConstraintsViewController>(ORVInspectorService::makeConstraintsViewController(plugin));
    auto layer = std::make_shared<Layer>();
    layer->extras().constraints = std::make_shared<Constraints>();
    auto& c = *layer->constraints();
    c.useTopPinning = true;
    c.topPinning = 20;
    c.useLeftPinning = true;
    c.leftPinning = 16;
    c.centerVertically = true;
    c.useFixedWidth = true;  // without a width: no row
    panel->setLayer(layer);
    panel->update();
    ASSERT_EQ(panel->constraintsArray.size(), 3u);
    // The three rows of 30 points make 90, but the table is held at 97.5, so its height is more
    // than the sum of heightOfRow. With no rows it has to be exactly 0.
    EXPECT_EQ(panel->tableHeightConstraint.lock()->constant, 97.5);
    auto table = panel->constraintsTableView.lock();
    std::vector<std::string> rows;
    for (long row = 0; row < 3; ++row) {
        auto cell = std::dynamic_pointer_cast<ORVConstraintsCellView>(panel->viewFor(*table, nullptr, row));
        ASSERT_TRUE(cell);
        auto value = cell->valueLabel.lock();
        // Centring has no number, so its value label is hidden. A hidden label is left out here,
        // which makes a wrongly visible one show up in the compared text.
        rows.push_back(cell->nameLabel.lock()->stringValue() + (value->isHidden() ? "" : " " + value->stringValue()));
        EXPECT_TRUE(cell->constraintImageView.lock()->image()) << "the row's icon";
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Top Space 20", "Leading Space 16", "Vertical Center"}));
    // The third entry is the centring one: isValue is false for it, in line with the hidden label.
    EXPECT_EQ(panel->constraintsArray[2]->type, ConstraintType::centerY);
    EXPECT_FALSE(panel->constraintsArray[2]->isValue);
    EXPECT_EQ(panel->heightOfRow(*table, 0), 30);

    // Nothing set: no rows, no height, and still one (empty) command per selected view.
    layer->extras().constraints = std::make_shared<Constraints>();
    // The panel builds its rows in update, so replacing the layer's record has no effect on the
    // table until this call.
    panel->update();
    EXPECT_TRUE(panel->constraintsArray.empty());
    EXPECT_EQ(panel->tableHeightConstraint.lock()->constant, 0);
    select({"Title", "Twin"});
    panel->applyConstraints(panel->applyConstraintsButton.lock());
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    // Each selected view gets its own command even when the list is empty, so the number of
    // commands follows the selection and not the constraints.
    auto added = commandsOf<AddConstraintsAXIBCommand>(document->batches[0]);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(added[0]->constraints.empty());
    // With no selection the press goes the way of the other panels: one bubble for the whole
    // press, asking for a selection.
    select({});
    panel->applyConstraints(panel->applyConstraintsButton.lock());
    settle();
    auto bubbles = inspector_test::bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->state(), BubbleState::Failed);
}

// Runs through the text and the converted number, then a border without a thickness, then the two
// kinds of colour: a gradient, which can't be applied, and a solid colour, which can.
TEST_F(ShapePanelTest, ABordersThicknessIsConvertedToItsUnitAndAppliedWithItsColour) {
    auto border = std::make_shared<Border>();
    border->thickness = 2;
    // In points the 2 is divided by the scale, 2 / 2 = 1. In em it is divided by the font size
    // alone, 2 / 10 = 0.2; dividing by the scale as well would give 0.1.
    const struct {
        CodeUnit unit;
        std::string text;
        double thickness;
    } cases[] = {{CodeUnit::pt(), "Thickness: 1pt", 1}, {CodeUnit::em(10), "Thickness: 0.2em", 0.2}};
    // A new panel is made for each unit, so no text or number can be left over from the row
    // before.
    for (const auto& c : cases) {
        auto panel = hosted<ORVBorderViewController>(ORVInspectorService::makeBorderInspector(plugin));
        panel->setBorder(border, rootOf("ios", "@2x"), c.unit);
        EXPECT_EQ(panel->thicknessLabel.lock()->attributedStringValue()->string(), c.text);
        EXPECT_EQ(panel->thickness, c.thickness);
    }
    // A border that has only a position shows that line, with its line break but no thickness
    // after it, and its thickness reads 0.
    auto positioned = std::make_shared<Border>();
    positioned->position = "inside";
    auto panel = hosted<ORVBorderViewController>(ORVInspectorService::makeBorderInspector(plugin));
    panel->setBorder(positioned, rootOf("ios", "@2x"), CodeUnit::pt());
    EXPECT_EQ(panel->thicknessLabel.lock()->attributedStringValue()->string(), "Position: inside\n");
    EXPECT_EQ(panel->thickness, 0);

    // A gradient border (no colour panel) queues nothing and checks false at once.
    select({"Title"});
    // A view's border has one colour, so with a gradient there is nothing to write. A check must
    // still be answered, or a caller waiting for every panel would get no result for this one.
    panel->setGradientViewController(ORVInspectorService::makeGradientInspector(plugin));
    std::vector<bool> answers;
    EXPECT_TRUE(oneBatch([&] {
                    panel->applyBorderAction(panel->applyBorderButton.lock());
                    panel->checkApplied(activeIBService()->selectedViews()[0], [&](bool a) { answers.push_back(a); });
                }).empty());
    EXPECT_EQ(answers, (std::vector<bool>{false}));

    auto colour = std::dynamic_pointer_cast<ORVColorViewController>(ORVInspectorService::makeColorInspector());
    colour->setColor(RGBAColorModel::make(255, 0, 0, 1), std::nullopt);
    auto solid = hosted<ORVBorderViewController>(ORVInspectorService::makeBorderInspector(plugin));
    solid->setBorder(border, rootOf("ios", "@2x"), CodeUnit::pt());
    // The border panel takes its colour from the panel it is given. With a colour in place the
    // apply queues the converted thickness of 1, not the design's 2, and red 255 arrives as 1.0.
    solid->setColorViewController(colour);
    const auto batch = oneBatch([&] { solid->applyToSelection(); });
    auto stroke = commandsOf<SetStrokeAXIBCommand>(batch);
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_EQ(stroke[0]->thickness, 1);
    EXPECT_EQ(stroke[0]->color, plat::Color::deviceRGB(1, 0, 0, 1));
}

// The bubbles are counted per result, but the snippet area has one flash at a time: while blinking
// is set, a further result must not start another, or the two would toggle the area against each
// other.
TEST_F(ShapePanelTest, TwoResultsAFewTenthsApartGiveTwoBubblesAndOneFlash) {
    auto colour = std::dynamic_pointer_cast<ORVColorViewController>(ORVInspectorService::makeColorInspector());
    colour->setColor(RGBAColorModel::make(255, 0, 0, 1), std::nullopt);
    auto panel = hosted<ORVBorderViewController>(ORVInspectorService::makeBorderInspector(plugin));
    // The colour is required for the apply to queue a stroke command, and it is that command's
    // report that starts the flash.
    panel->setColorViewController(colour);
    auto area = panel->snippetInfoBackgroundView.lock();
    ASSERT_TRUE(area);
    ASSERT_TRUE(area->isHidden());
    select({"Title"});
    // The batch's own result (the in-process run finds no such view) is the first; the panel is
    // not five views below a scroll view here: that is logged, and the flash runs.
    const auto batch = oneBatch([&] { panel->apply(activeIBService()->selectedViews()[0], true); });
    auto stroke = commandsOf<SetStrokeAXIBCommand>(batch);
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_TRUE(log.contains(kBorderScrollViewMissing));
    EXPECT_FALSE(area->isHidden());
    EXPECT_TRUE(panel->blinking);
    EXPECT_EQ(inspector_test::bubblesIn(*panel->view()).size(), 1u);
    // Sampled just after each 0.2 s step; the second result arrives 0.3 s after the first.
    std::vector<bool> hidden;
    // Time is moved first and the run loop drained second, so each sample shows the area after the
    // step that has just fallen due.
    const auto sampleAfter = [&](double seconds) {
        clock->advance(seconds);
        plat::RunLoop::drain();
        hidden.push_back(area->isHidden());
    };
    sampleAfter(0.21);
    // The clock stands at 0.31 s here, between two steps. The second result is delivered through
    // the same command's callback, with another state.
    clock->advance(0.1);
    stroke[0]->callback(BubbleState::AlreadyApplied);
    plat::RunLoop::drain();
    // The first bubble has not yet had its full second, so both are up together.
    EXPECT_EQ(inspector_test::bubblesIn(*panel->view()).size(), 2u);
    sampleAfter(0.1);
    // The samples fall at 0.21, 0.41, 0.61, 0.81 and 1.01 s. The area was shown at the start and
    // changes at each 0.2 s step, so it reads hidden, shown, hidden, shown, hidden, and the flash
    // ends with it hidden.
    for (int step = 0; step < 3; ++step) sampleAfter(0.2);
    EXPECT_EQ(hidden, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_FALSE(panel->blinking);
    // The message is logged when a flash starts, so its count tells how many have run.
    EXPECT_EQ(logged(kBorderScrollViewMissing), 1u) << "one flash";
}

// What is applied is read back from the labels, so the format of the texts matters: too few
// decimals or a lost fraction would change the value written to the view.
TEST_F(ShapePanelTest, AShadowShowsItsValuesInTheDesignsUnitsAndAppliesThemAsShown) {
    auto shadow = std::make_shared<Shadow>();
    shadow->offsetX = 3;
    shadow->offsetY = 5;
    shadow->blurRadius = 7;
    shadow->spreadRadius = 0;
    // Both designs are divided by 2: offsets 3 and 5 give 1.5 and 2.5, blur 7 gives 3.5. Only the
    // unit differs, and the sketch type has none. A zero keeps its decimal and shows as 0.0.
    const struct {
        std::string type;
        std::string unit;
    } cases[] = {{"ios", "pt"}, {"sketch", ""}};
    for (const auto& c : cases) {
        auto panel = hosted<ORVShadowViewController>(ORVInspectorService::makeShadowInspector(plugin));
        panel->setShadow(shadow, rootOf(c.type, "@2x"));
        std::vector<std::string> texts;
        for (const auto& field : {panel->offsetXLabel, panel->offsetYLabel, panel->blurLabel, panel->radiusLabel})
            texts.push_back(field.lock()->stringValue());
        EXPECT_EQ(texts, (std::vector<std::string>{"1.5" + c.unit, "2.5" + c.unit, "3.5" + c.unit, "0.0" + c.unit}));
    }
    // 1 / 3 is shown with two decimals, while the halves above need only one.
    auto third = std::make_shared<Shadow>();
    third->offsetX = 1;
    auto small = hosted<ORVShadowViewController>(ORVInspectorService::makeShadowInspector(plugin));
    small->setShadow(third, rootOf("ios", "@3x"));
    EXPECT_EQ(small->offsetXLabel.lock()->stringValue(), "0.33pt");

    // The offsets are read as decimals, as the blur is: a panel showing 1.5pt applies 1.5.
    auto panel = hosted<ORVShadowViewController>(ORVInspectorService::makeShadowInspector(plugin));
    panel->setShadow(shadow, rootOf("ios", "@2x"));
    auto colour = shadowColour();
    panel->setColorViewController(colour);
    select({"Title"});
    std::vector<bool> answers;
    // The apply and the check go into the same batch, so the write and the read command are picked
    // out by their type below.
    const auto batch = oneBatch([&] {
        panel->applyToSelection();
        panel->checkApplied(activeIBService()->selectedViews()[0], [&](bool a) { answers.push_back(a); });
    });
    auto set = commandsOf<SetShadowAXIBCommand>(batch);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]->offset, (plat::Size{1.5, 2.5}));
    EXPECT_EQ(set[0]->blur, 3.5);
    EXPECT_EQ(set[0]->color, *colour->originalColor);
    auto read = commandsOf<GetShadowAXIBCommand>(batch);
    ASSERT_EQ(read.size(), 1u);
    // Answers given while the batch ran are dropped, which leaves only those to the four calls
    // below.
    answers.clear();
    // Colour, offset and blur must all match exactly. A blur of 3.4 instead of 3.5 fails, and so
    // does an offset of 1 and 2, which is what cutting off the decimals would have produced. A
    // colour that could not be read is no match.
    read[0]->callback(*colour->originalColor, plat::Size{1.5, 2.5}, 3.5);
    read[0]->callback(*colour->originalColor, plat::Size{1.5, 2.5}, 3.4);
    read[0]->callback(*colour->originalColor, plat::Size{1, 2}, 3.5);
    read[0]->callback(std::nullopt, plat::Size{1.5, 2.5}, 3.5);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false, false}));

    // A label that starts with no number reads 0; without a colour nothing is queued.
    panel->offsetXLabel.lock()->setStringValue("n/a");
    EXPECT_EQ(panel->offset(), (plat::Point{0, 2.5}));
    // Taking the colour panel away has to stop the apply even though offsets and blur are still
    // shown.
    panel->setColorViewController(nullptr);
    EXPECT_TRUE(oneBatch([&] { panel->applyToSelection(); }).empty());
}


// Designs come from other people: a value that is not finite or beyond any view's size, and a
// colour no XIB can hold, show as absent, keep every apply hidden and queue nothing, from the
// button, apply-all or a drop alike.
TEST_F(ShapePanelTest, ValuesNoViewCanHoldShowAsAbsentWithNoApplyAndWriteNothing) {
    // The cases are collected as a table of functions, each making one panel with a single bad
    // value. One loop then puts every panel through the same checks on its button, its labels and
    // both ways of applying.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto colourPanel = [](RGBAColorModelPtr c) {
        auto colour = std::dynamic_pointer_cast<ORVColorViewController>(ORVInspectorService::makeColorInspector());
        colour->setColor(std::move(c), std::nullopt);
        return colour;
    };
    // Used both for a panel under test and for the colour panel that a shadow panel holds; the
    // state tells the two apart.
    const auto fillPanel = [&](RGBAColorModelPtr c, FillInspectorState state) {
        auto fill = hosted<ORVFillViewController>(ORVInspectorService::makeFillViewController(plugin));
        fill->configure(std::move(c), std::nullopt, MireloColorMode::hex, state);
        return fill;
    };
    // A valid colour for the rows whose bad value is a number, so that a missing colour can't be
    // what keeps their apply hidden.
    const auto ordinary = [] { return RGBAColorModel::make(255, 0, 0, 1); };
    // The panel, its apply button and the labels that show the value.
    struct Made {
        // The panel is held by a strong reference, while the button and the labels are weak and
        // live only as long as their views. In the colour rows the labels belong to a second
        // panel, which has to be kept alive by the one held here.
        InspectorPanelPtr panel;
        std::weak_ptr<ORVInspectorButton> apply;
        std::vector<std::weak_ptr<plat::TextField>> labels;
    };
    struct Row {
        std::string name;
        std::function<Made()> make;
    };
    std::vector<Row> rows;
    // 1e308 and 5e307 are finite, so a test for infinity and NaN alone would let them through as a
    // thickness or an offset. Halved for the @2x scale they are still far beyond any view.
    for (double bad : {inf, -inf, nan, 1e308, 5e307}) {
        const std::string value = std::to_string(bad);
        // The number is captured by value because the function runs after this loop has ended. The
        // helpers captured by reference live until the end of the test.
        rows.push_back({"radius " + value, [&, bad] {
                            auto panel = radiusPanel(radii(true, false, 0, 0, 0, 0, float(bad), float(bad)));
                            return Made{panel, panel->applyButton, {panel->radiusLabel}};
                        }});
        rows.push_back({"border thickness " + value, [&, bad] {
                            auto border = std::make_shared<Border>();
                            border->thickness = bad;
                            auto panel = hosted<ORVBorderViewController>(ORVInspectorService::makeBorderInspector(plugin));
                            panel->setBorder(border, rootOf("ios", "@2x"), CodeUnit::pt());
                            panel->setColorViewController(colourPanel(ordinary()));
                            return Made{panel, panel->applyBorderButton, {panel->thicknessLabel}};
                        }});
        // Index 0 spoils the offset and index 1 the blur, while the other value stays an ordinary
        // 2. Each row thus shows that one bad value is enough to refuse the whole shadow.
        for (int which = 0; which < 2; ++which)
            rows.push_back({std::string(which ? "shadow blur " : "shadow offset ") + value, [&, bad, which] {
                                auto shadow = std::make_shared<Shadow>();
                                shadow->offsetX = which ? 2 : bad;
                                shadow->offsetY = 2;
                                shadow->blurRadius = which ? bad : 2;
                                auto panel = hosted<ORVShadowViewController>(ORVInspectorService::makeShadowInspector(plugin));
                                panel->setShadow(shadow, rootOf("ios", "@2x"));
                                panel->setColorViewController(fillPanel(ordinary(), FillInspectorState::shadow));
                                return Made{panel, panel->applyShadowButton, {panel->offsetXLabel, panel->blurLabel}};
                            }});
    }
    // One bad channel per colour, alpha included. The red value is finite but far outside 0 to
    // 255, which is refused, unlike the slight excesses at the end of the test, which are clamped.
    const std::vector<std::pair<std::string, RGBAColorModelPtr>> colours = {
        {"red 3.9e6", RGBAColorModel::make(3921568.6, 0, 0, 1)},
        {"alpha 1e308", RGBAColorModel::make(255, 0, 0, 1e308)},
        {"green NaN", RGBAColorModel::make(0, nan, 0, 1)},
        {"blue -inf", RGBAColorModel::make(0, 0, -inf, 1)}};
    // The name bound from the pair is copied into each function by an initialised capture, so the
    // function owns its pointer to the colour after the loop has moved on.
    for (const auto& [name, colour] : colours) {
        rows.push_back({"fill " + name, [&, colour = colour] {
                            auto panel = fillPanel(colour, FillInspectorState::shape);
                            // The panel keeps no colour at all for a bad value, rather than a
                            // corrected one, so a shadow panel holding it has nothing to apply.
                            EXPECT_FALSE(panel->originalColor);
                            return Made{panel, panel->applyButton, {panel->rgbaLabel}};
                        }});
        rows.push_back({"border colour " + name, [&, colour = colour] {
                            auto border = std::make_shared<Border>();
                            border->thickness = 2;
                            auto panel = hosted<ORVBorderViewController>(ORVInspectorService::makeBorderInspector(plugin));
                            panel->setBorder(border, rootOf("ios", "@2x"), CodeUnit::pt());
                            auto shown = colourPanel(colour);
                            // The same rule in the plain colour panel: no code is offered for
                            // copying a colour that is absent.
                            EXPECT_FALSE(shown->colorCode());
                            panel->setColorViewController(shown);
                            return Made{panel, panel->applyBorderButton, {shown->redLabel, shown->alphaLabel}};
                        }});
        rows.push_back({"shadow colour " + name, [&, colour = colour] {
                            auto shadow = std::make_shared<Shadow>();
                            shadow->offsetX = shadow->offsetY = shadow->blurRadius = 2;
                            auto panel = hosted<ORVShadowViewController>(ORVInspectorService::makeShadowInspector(plugin));
                            panel->setShadow(shadow, rootOf("ios", "@2x"));
                            auto shown = fillPanel(colour, FillInspectorState::shadow);
                            panel->setColorViewController(shown);
                            return Made{panel, panel->applyShadowButton, {shown->rgbaLabel}};
                        }});
    }
    // A view has to be selected before the loop. Otherwise an empty batch could come from the
    // empty selection and would prove nothing about the refusal.
    select({"Title"});
    for (const auto& row : rows) {
        const Made made = row.make();
        auto appliable = std::dynamic_pointer_cast<AppliableInspectorViewController>(made.panel);
        ASSERT_TRUE(appliable) << row.name;
        // Showing the apply buttons is asked for after the value is set, as the inspector may do
        // at any time. The button has to stay hidden in spite of it.
        made.panel->showApplyButton(true);
        ASSERT_TRUE(made.apply.lock()) << row.name;
        EXPECT_TRUE(made.apply.lock()->isHidden()) << row.name;
        for (const auto& field : made.labels) {
            auto label = field.lock();
            ASSERT_TRUE(label) << row.name;
            auto attributed = label->attributedStringValue();
            // Some labels carry attributed text and others a plain string, so the plain one is
            // read only when there is no attributed text.
            const std::string text = attributed ? attributed->string() : label->stringValue();
            // Pieces that a printed bad value would leave behind: the words for infinity and NaN,
            // an exponent, or the digits of the huge red.
            for (const char* word : {"inf", "nan", "e+", "3921568", "1e"})
                EXPECT_EQ(text.find(word), std::string::npos) << row.name << ": " << text;
        }
        // Apply-all and a drop do not go through the button, so hiding it does not stop them. Both
        // are called directly, and neither may queue a command.
        EXPECT_TRUE(oneBatch([&] {
                        appliable->applyToSelection();
                        appliable->apply(activeIBService()->selectedViews()[0], true);
                    }).empty())
            << row.name;
    }

    // A colour just outside the XIB's ranges is clamped into them, and applied so.
    auto near = fillPanel(RGBAColorModel::make(255.6, -0.4, 128, 1.02), FillInspectorState::shape);
    // 255.6 is cut to 255 and becomes 1, -0.4 is raised to 0, and an alpha of 1.02 is cut to 1.
    // The 128 is in range and is only divided by 255.
    EXPECT_EQ(near->originalColor, plat::Color::deviceRGB(1, 0, 128.0 / 255, 1));
    auto bordered = hosted<ORVBorderViewController>(ORVInspectorService::makeBorderInspector(plugin));
    auto border = std::make_shared<Border>();
    border->thickness = 2;
    bordered->setBorder(border, rootOf("ios", "@2x"), CodeUnit::pt());
    // Red 300 and alpha -0.5 are further out but still clamped, to 1 and 0. The result is a fully
    // transparent red, which counts as a colour, so the stroke is queued.
    bordered->setColorViewController(colourPanel(RGBAColorModel::make(300, 0, 0, -0.5)));
    auto stroke = commandsOf<SetStrokeAXIBCommand>(oneBatch([&] { bordered->applyToSelection(); }));
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_EQ(stroke[0]->color, plat::Color::deviceRGB(1, 0, 0, 0));
}

}  // namespace
}  // namespace value_panel_test
