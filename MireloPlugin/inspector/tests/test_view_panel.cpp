// The View panel and the dimensions panel: the layer's rectangle, opacity and blending in the
// design's units, the type menu, the three applies and apply-all's identifiers.
#include "ValuePanelTest.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/commands/ConstraintCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/commands/PositionCommands.h"
#include "inspector/MeasurmentBubble.h"
#include "inspector/ORVSizeViewController.h"
#include "inspector/ValuePanelSupport.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Window.h"

namespace value_panel_test {
namespace {

using namespace mirelo;

// Left 10, top 20, right 110, bottom 70 in a design of root type `type` at multiplier 2.
struct DesignedLayer {
    // The layer's ancestor link is weak, so this member is what keeps the root alive for as long
    // as a test uses the design.
    LayerPtr root = std::make_shared<Layer>();
    LayerPtr layer = std::make_shared<Layer>();
    explicit DesignedLayer(std::optional<std::string> type = "ios") {
        // Passing nullopt leaves the root without a type, which the panel shows as numbers with no
        // unit.
        if (type) root->type = *type;
        // The multiplier halves the rectangle: x 10, y 20, width 100 and height 50 in the file
        // become 5, 10, 50 and 25 on the panel.
        root->baseline = "@2x";
        layer->bounds = std::make_shared<Bounds>(10, 110, 20, 70);
        // Both fields point at one Bounds object. A test that replaces the rectangle has to set
        // both again, or they would disagree.
        layer->extras().boundsActual = layer->bounds;
        layer->ancestor = root;
        layer->identifier = "layer-1";
        layer->originalName = "Card";
        root->layers.push_back(layer);
    }
};

// Builds View panels for a designed layer on top of the shared fixture, which supplies the plugin,
// the document that records command batches, and the selection.
class ViewPanelTest : public ValuePanelTest {
protected:
    // The panel is made for bundle "b1", the identifier that later reaches the export and marker
    // hooks, and is configured before it is returned, so its labels can be read at once.
    std::shared_ptr<ORVSizeViewController> makePanel(const DesignedLayer& design) {
        auto panel = hosted<ORVSizeViewController>(ORVInspectorService::makeSizeInspector(plugin, "b1"));
        panel->configure(design.layer, design.root);
        return panel;
    }
    static std::vector<std::string> rectangleTexts(const ORVSizeViewController& panel) {
        std::vector<std::string> out;
        // The order x, y, width, height is what the expected lists rely on. The panel holds its
        // fields weakly, so they are locked while the caller keeps the panel alive.
        for (const auto& field : {panel.xLabel, panel.yLabel, panel.widthLabel, panel.heightLabel})
            out.push_back(field.lock()->stringValue());
        return out;
    }
};

TEST_F(ViewPanelTest, TheRectangleShowsInTheDesignsUnitsDividedByItsMultiplier) {
    // The last two rows cover a root type that has no unit and a root with no type at all; both
    // give bare numbers such as "5".
    const struct {
        std::optional<std::string> type;
        std::string unit;
    } cases[] = {{"ios", "pt"}, {"android", "dp"}, {"web", "px"}, {"sketch", ""}, {std::nullopt, ""}};
    for (const auto& c : cases) {
        DesignedLayer design(c.type);
        auto panel = makePanel(design);
        EXPECT_EQ(rectangleTexts(*panel), (std::vector<std::string>{"5" + c.unit, "10" + c.unit, "50" + c.unit,
                                                                     "25" + c.unit}))
            << c.type.value_or("none");
        // The stored numbers are already divided by the multiplier and carry no unit, so an apply
        // can use them as they are.
        EXPECT_EQ(panel->x, 5);
        EXPECT_EQ(panel->height, 25);
        EXPECT_EQ(panel->nameLabel.lock()->stringValue(), "Card");
        EXPECT_EQ(panel->bundleId, "b1");
    }
    // 12.25 is exact in binary and so a true tie: half to even gives 12.2, where half away from
    // zero would give 12.3.
    EXPECT_EQ(panelNumberText(12.25), "12.2") << "half to even, one fraction digit";
    EXPECT_EQ(panelNumberText(1234.5), "1,234.5");
    EXPECT_EQ(panelNumberText(3.0), "3");
}

TEST_F(ViewPanelTest, ARectangleMissingAnEdgeLeavesTheLabelsAndAppliesNothing) {
    DesignedLayer design;
    // Only the right edge is absent; the left one is still 10.
    design.layer->bounds = std::make_shared<Bounds>(10, std::nullopt, 20, 70);
    design.layer->extras().boundsActual = design.layer->bounds;
    auto panel = makePanel(design);
    // One missing edge makes the whole rectangle absent, so even x is empty although the left edge
    // is known.
    EXPECT_FALSE(panel->x);
    EXPECT_EQ(panel->xLabel.lock()->stringValue(), "");
    select({"Title"});
    panel->applyPositionAction(panel->applyPositionButton.lock());
    settle();
    // Pressing the button still produces a batch, but one that carries no command.
    ASSERT_EQ(document->batchCount(), 1u);
    EXPECT_TRUE(document->batches[0].empty()) << "no infinite position is sent";
}

TEST_F(ViewPanelTest, BlendOptionsGiveTheOpacityThatIsAppliedAndChecked) {
    DesignedLayer design;
    design.layer->extras().blendOptions = std::make_shared<BlendOptions>();
    design.layer->blendOptions()->mode = "Multiply";
    // The design stores opacity in percent; the panel shows it as 40% and sends it as the fraction
    // 0.4.
    design.layer->blendOptions()->value = 40;
    auto panel = makePanel(design);
    // The blend mode is shown in lower case, whatever the design's spelling.
    EXPECT_EQ(panel->blendingLabel.lock()->stringValue(), "multiply");
    EXPECT_EQ(panel->opacityLabel.lock()->stringValue(), "40%");
    select({"Title"});
    panel->applyOpacityAction(panel->applyOpacityButton.lock());
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    auto alpha = commandsOf<SetAlphaAXIBCommand>(document->batches[0]);
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_EQ(alpha[0]->alpha, 0.4);

    // A view whose alpha reads 0.404 has it (two decimals); 0.406 does not.
    std::vector<bool> answers;
    // checkApplied does not answer directly: it queues a read of the view's alpha and decides in
    // that read's callback, which the test then calls by hand.
    const auto batch = oneBatch([&] {
        for (const auto& view : activeIBService()->selectedViews())
            panel->checkApplied(view, [&](bool applied) { answers.push_back(applied); });
    });
    auto reads = commandsOf<GetAlphaAXIBCommand>(batch);
    ASSERT_EQ(reads.size(), 1u);
    // Drops whatever was answered while the batch ran, so that the list holds just the three
    // replies fed in below.
    answers.clear();
    reads[0]->callback(0.404);
    reads[0]->callback(0.406);
    // A view that reports no alpha counts as not applied, even though there is nothing to compare.
    reads[0]->callback(std::nullopt);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
}

TEST_F(ViewPanelTest, WithoutBlendOptionsTheButtonSendsFullOpacityAndApplyAllNone) {
    DesignedLayer design;
    auto panel = makePanel(design);
    select({"Title"});
    // With no blend options the single button falls back to an alpha of 1.0, so pressing it resets
    // a faded view.
    panel->applyOpacityAction(panel->applyOpacityButton.lock());
    settle();
    auto alpha = commandsOf<SetAlphaAXIBCommand>(document->batches.at(0));
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_EQ(alpha[0]->alpha, 1.0);
    const auto batch = oneBatch([&] {
        // Apply-all goes through apply() for each view and, unlike the button, leaves the alpha
        // out when the design states none.
        for (const auto& view : activeIBService()->selectedViews()) panel->apply(view, true);
    });
    // For one view the identifier is queued first, then size and position.
    EXPECT_EQ(describe(batch), (std::vector<std::string>{"SetAccessibilityIdentifierAXIBCommand Lbl-aa-001",
                                                         "SetSizeAXIBCommand Lbl-aa-001",
                                                         "SetRelativePositionAXIBCommand Lbl-aa-001"}));
}

// A design's values come from other people's files: a size no view can hold and an opacity
// outside 0 to 100 % show as absent, keep their Apply hidden and are never queued, from the
// buttons or apply-all.
TEST_F(ViewPanelTest, ValuesNoViewCanHoldShowAsAbsentWithNoApplyAndAreNeverApplied) {
    struct Case {
        const char* name;
        // With 2e300 the width is (2e300 - 10) / 2, about 1e300, far above the 1e6 limit of
        // kMaxPanelValue. With 110 it is the usual 50.
        double right;  // the layer's right edge; the rectangle is 1e300 wide with 2e300
        std::optional<std::int64_t> opacity;
        std::vector<std::string> applied;  // apply-all's commands
    };
    // Each row spoils one value and keeps the others valid, so the expected commands show that a
    // bad value drops its own command and leaves the rest alone.
    const Case cases[] = {
        {"width 1e300", 2e300, 40, {"SetAccessibilityIdentifierAXIBCommand Lbl-aa-001", "SetRelativePositionAXIBCommand Lbl-aa-001", "SetAlphaAXIBCommand Lbl-aa-001"}},
        {"opacity -400 %", 110, -400, {"SetAccessibilityIdentifierAXIBCommand Lbl-aa-001", "SetSizeAXIBCommand Lbl-aa-001", "SetRelativePositionAXIBCommand Lbl-aa-001"}},
        {"opacity 1e15 %", 110, 1'000'000'000'000'000, {"SetAccessibilityIdentifierAXIBCommand Lbl-aa-001", "SetSizeAXIBCommand Lbl-aa-001", "SetRelativePositionAXIBCommand Lbl-aa-001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesignedLayer design;
        design.layer->bounds = std::make_shared<Bounds>(10, c.right, 20, 70);
        design.layer->extras().boundsActual = design.layer->bounds;
        design.layer->extras().blendOptions = std::make_shared<BlendOptions>();
        design.layer->blendOptions()->mode = "Normal";
        design.layer->blendOptions()->value = c.opacity;
        auto panel = makePanel(design);
        // Tells the width row from the two opacity rows: where the width is bad the opacity is
        // good, and the other way round, so every expectation below flips on it.
        const bool wide = c.right > 1e6;
        EXPECT_EQ(panel->widthLabel.lock()->stringValue(), wide ? "" : "50pt");
        EXPECT_EQ(panel->opacityLabel.lock()->stringValue(), wide ? "40%" : "");
        // Asking for the Apply buttons does not reveal all of them: one whose value is absent has
        // to stay hidden.
        panel->showApplyButton(true);
        EXPECT_EQ(panel->applySizeButton.lock()->isHidden(), wide);
        EXPECT_EQ(panel->applyOpacityButton.lock()->isHidden(), !wide);
        EXPECT_FALSE(panel->applyPositionButton.lock()->isHidden());
        select({"Title"});
        // The actions are called directly, hidden button or not, so this also proves that the
        // action itself refuses an absent value.
        panel->applySizeAction(panel->applySizeButton.lock());
        panel->applyOpacityAction(panel->applyOpacityButton.lock());
        settle();
        // Commands are gathered over all batches instead of counting batches, because a press with
        // nothing to send may still leave an empty one.
        std::vector<std::string> pressed;
        for (const auto& batch : document->batches)
            for (const auto& line : describe(batch)) pressed.push_back(line);
        EXPECT_EQ(pressed, (std::vector<std::string>{wide ? "SetAlphaAXIBCommand Lbl-aa-001" : "SetSizeAXIBCommand Lbl-aa-001"}));
        const auto batch = oneBatch([&] {
            for (const auto& view : activeIBService()->selectedViews()) panel->apply(view, true);
        });
        EXPECT_EQ(describe(batch), c.applied);
        // The document outlives the loop's pass, and the next row must not find this row's
        // commands among its own.
        document->batches.clear();
    }
}

TEST_F(ViewPanelTest, AShapeMakesThePanelTallerWithExportAndSnippet) {
    DesignedLayer design;
    auto panel = makePanel(design);
    // The second pass clears the URL again on the same panel, which checks that the height shrinks
    // back from 170 to 150 and that both buttons hide once more.
    for (const auto& url : {std::optional<std::string>("/shapes/a.svg"), std::optional<std::string>()}) {
        panel->setShapeFileURL(url);
        EXPECT_EQ(panel->heightConstraint.lock()->constant, url ? 170 : 150);
        EXPECT_EQ(panel->exportButton.lock()->isHidden(), !url);
        EXPECT_EQ(panel->snippetButton.lock()->isHidden(), !url);
    }
    std::vector<std::string> exported;
    // The host is shared by the whole process and this hook captures a local by reference, so it
    // is reset right after the call.
    InspectorHost::shared().showLayerExport = [&](const std::vector<LayerPtr>& layers, const std::string& bundle) {
        exported.push_back(std::to_string(layers.size()) + " " + bundle);
        return true;
    };
    // The action needs no sender, and it hands over the configured layer with the panel's bundle
    // although the loop left no shape URL set.
    panel->actionExport(nullptr);
    InspectorHost::shared().showLayerExport = nullptr;
    EXPECT_EQ(exported, (std::vector<std::string>{"1 b1"}));
}

TEST_F(ViewPanelTest, ChoosingATypeMarksTheLayerSavesTheDesignsMarkersAndIsCheckedNextTime) {
    DesignedLayer design;
    auto panel = makePanel(design);
    std::vector<std::string> saved;
    // markerSaver() returns a reference to a shared hook. The replacement captures this test's
    // locals, so it is cleared at the end.
    ORVSizeViewController::markerSaver() = [&](const LayerPtr& root, const std::string& bundle) {
        // Records which layer is passed: markers are saved for the design's root, not for the
        // layer whose type was chosen.
        saved.push_back((root == design.root ? "root " : "other ") + bundle);
    };
    auto typeButton = panel->typeButton.lock();
    // Without an event being handled no menu shows.
    panel->chooseTypeAction(typeButton);
    EXPECT_FALSE(panel->typeMenu());
    // The view has to sit in a window for a mouse event to be routed to the button.
    auto window = std::make_shared<plat::Window>(plat::Rect{0, 0, 260, 150});
    window->contentView()->addSubview(panel->view());
    // Makes the button act on the press itself, so one mouse-down event is enough and no mouse-up
    // has to follow.
    typeButton->sendActionOn(plat::EventMasks::LeftMouseDown);
    // The point is in the window's coordinates and must fall inside the type button; a change to
    // the panel's layout can move the button away from it.
    const plat::Point onTypeButton{136, 107};
    // Going through the application makes this the event being handled while the action runs,
    // which the menu needs in order to show.
    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, onTypeButton, window));
    auto menu = panel->typeMenu();
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    for (const auto& item : menu->items()) {
        titles.push_back(item->title());
        // The layer has no marker yet, so no item is ticked.
        EXPECT_EQ(item->state(), plat::ControlState::Off);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"IBUILabel", "IBUIButton", "IBUITextField", "IBUIImageView",
                                                "IBUITextView", "IBUIView"}));
    // Index 1 is "IBUIButton" in the list above, which becomes MarkerType::UIButton on the layer
    // and the button's new title.
    menu->performActionForItemAt(1);
    EXPECT_EQ(design.layer->marker, MarkerType::UIButton);
    EXPECT_EQ(typeButton->title(), "IBUIButton");
    EXPECT_EQ(saved, (std::vector<std::string>{"root b1"}));
    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, onTypeButton, window));
    // Each press builds a new menu, so the tick is worked out afresh from the layer's marker. The
    // old menu's items are not the ones to inspect.
    ASSERT_NE(panel->typeMenu(), menu);
    EXPECT_EQ(panel->typeMenu()->items()[1]->state(), plat::ControlState::On);
    EXPECT_EQ(panel->typeMenu()->items()[0]->state(), plat::ControlState::Off);
    ORVSizeViewController::markerSaver() = nullptr;
}

TEST_F(ViewPanelTest, ApplyToSelectionQueuesSizePositionOpacityForEachViewThenTheirIdentifiersWithoutBubbles) {
    DesignedLayer design;
    auto panel = makePanel(design);
    select({"Title", "Twin"});
    const auto batch = oneBatch([&] { panel->applyToSelection(); });
    // The commands are grouped by kind, both views in selection order within each group. This
    // design has no blend options, yet alpha is sent, as with the opacity button and unlike
    // apply().
    EXPECT_EQ(describe(batch),
              (std::vector<std::string>{"SetSizeAXIBCommand Lbl-aa-001", "SetSizeAXIBCommand Btn-aa-002",
                                        "SetRelativePositionAXIBCommand Lbl-aa-001",
                                        "SetRelativePositionAXIBCommand Btn-aa-002", "SetAlphaAXIBCommand Lbl-aa-001",
                                        "SetAlphaAXIBCommand Btn-aa-002",
                                        "SetAccessibilityIdentifierAXIBCommand Lbl-aa-001",
                                        "SetAccessibilityIdentifierAXIBCommand Btn-aa-002"}));
    auto sizes = commandsOf<SetSizeAXIBCommand>(batch);
    EXPECT_EQ(sizes[0]->size, (plat::Size{50, 25}));
    EXPECT_EQ(commandsOf<SetRelativePositionAXIBCommand>(batch)[0]->point, (plat::Point{5, 10}));
    // Both views receive the same identifier, that of the layer; nothing is added to tell them
    // apart.
    EXPECT_EQ(commandsOf<SetAccessibilityIdentifierAXIBCommand>(batch)[1]->identifier, "layer-1");
    EXPECT_TRUE(inspector_test::bubblesIn(*panel->view()).empty());

    // Pressed, each apply answers beside its own button.
    panel->applySizeAction(panel->applySizeButton.lock());
    settle();
    auto bubbles = inspector_test::bubblesIn(*panel->view());
    // One bubble for each of the two selected views.
    ASSERT_EQ(bubbles.size(), 2u);
    // On the button's row, clear of the button (this narrow panel leaves no room after the values;
    // the design page's screen test sees it after them).
    const plat::Rect button = panel->applySizeButton.lock()->frame();
    EXPECT_EQ(bubbles[0]->frame().midY(), button.midY());
    // The pill's own width is measured from the bubble's state, and its right end may touch the
    // button's left edge but not pass it.
    EXPECT_LE(bubbles[0]->frame().minX() + mirelo::bubblePillWidth(*bubbles[0]->state()), button.minX());
}

// Uses the dimensions panel, which is given no layer here, so its values stay empty until the test
// sets one.
TEST_F(ViewPanelTest, TheDimensionsPanelAppliesItsValueToTheSelectedConstraintOnlyWhenItHasOne) {
    auto panel = hosted<ORVDimensionsViewController>(ORVInspectorService::makeDimensionsInspector(plugin));
    select({"Title"});
    auto button = panel->applyWidth1Button.lock();
    panel->applyWidth1Action(button);
    settle();
    EXPECT_EQ(document->batchCount(), 0u) << "no value: nothing at all";
    // Setting the field directly stands for a measured value; the same button then sends it
    // unchanged.
    panel->width1 = 42;
    panel->applyWidth1Action(button);
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    auto set = commandsOf<SetDimensionAXIBCommand>(document->batches[0]);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]->value, 42);
    // The answer appears in the button's own superview, one bubble for the one selected view.
    EXPECT_EQ(inspector_test::bubblesIn(*button->superviewPtr()).size(), 1u);
    panel->showApplyButton(false);
    // Checked on a different button from the one pressed, since hiding has to reach the other
    // dimensions too.
    EXPECT_TRUE(panel->applyHeight2Button.lock()->isHidden());
}

}  // namespace
}  // namespace value_panel_test
