// The fill, colour, apply-colour and gradient panels: colour texts and copies in both modes and
// notations, the popover of a shape's fill, what each state queues and checks, the gradient's
// stops and preview.
#include <limits>

#include "ValuePanelTest.h"
#include "common/BubbleView.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "ibautomation/commands/ColourCommands.h"
#include "inspector/ORVFillViewController.h"
#include "inspector/ORVGradientViewController.h"
#include "inspector/ORVInspectorDetailsService.h"
#include "snippets/SnippetLanguage.h"
#include "testing/TestSupport.h"
#include "ui/Alert.h"
#include "ui/Event.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"

namespace value_panel_test {
namespace {

using namespace mirelo;

// The fallback text makes an empty pasteboard fail a comparison with a readable value, where
// taking the optional's value outright would throw.
std::string pasted() { return plat::Pasteboard::general()->stringForType().value_or("<none>"); }

class ColourPanelTest : public ValuePanelTest {
protected:
    // The default colour is the reference for most expected texts below: in bytes it is FF, 80,
    // 00, and its alpha of 0.5 tells truncation from rounding in hex. The panel is hosted first
    // and configured afterwards, so a test can also make a second panel beside the first.
    std::shared_ptr<ORVFillViewController> fillPanel(FillInspectorState state, MireloColorMode mode,
                                                     RGBAColorModelPtr colour = RGBAColorModel::make(255, 128, 0, 0.5)) {
        auto panel = hosted<ORVFillViewController>(ORVInspectorService::makeFillViewController(plugin));
        panel->configure(colour, std::string("Orange"), mode, state);
        return panel;
    }
};

TEST_F(ColourPanelTest, AFillCopiesHexInHexModeAndTheStoredNotationsCodeInRgbaMode) {
    auto hex = fillPanel(FillInspectorState::shape, MireloColorMode::hex);
    EXPECT_EQ(hex->rgbaLabel.lock()->stringValue(), RGBAColorModel::make(255, 128, 0, 0.5)->colorValueString(MireloColorMode::hex));
    EXPECT_EQ(hex->nameLabel.lock()->stringValue(), "Orange");
    hex->copyAction(nullptr);
    // Red 255 is FF, green 128 is 80, blue 0 is 00, and the alpha comes last: 0.5 × 255 = 127.5 is
    // cut to 127, which is 7F, not rounded up to 80.
    EXPECT_EQ(pasted(), "#FF80007F");
    EXPECT_TRUE(inspector_test::bubblesIn(*host).empty()) << "a copy shows no bubble";

    auto rgba = fillPanel(FillInspectorState::shape, MireloColorMode::rgba);
    const auto colour = RGBAColorModel::make(255, 128, 0, 0.5);
    // With nothing stored the copy falls back to Swift, and both spellings of Objective-C select
    // the same code. The expected text comes from the colour model itself, so the cases check
    // which notation is chosen and not how it is spelled.
    const struct {
        plat::Value stored;
        std::string copied;
    } cases[] = {{plat::Value("Swift"), colour->swiftCode()},
                 {plat::Value(), colour->swiftCode()},
                 {plat::Value("Obj-C"), colour->objcCode()},
                 {plat::Value("ObjC"), colour->objcCode()}};
    for (const auto& c : cases) {
        // The panel was configured before the loop, so each copy has to follow the notation in
        // force at that moment and not one remembered from configuring.
        StoredNotation notation(c.stored);
        rgba->copyAction(nullptr);
        EXPECT_EQ(pasted(), c.copied);
    }
    // The swatch: the colour over a dark grey border.
    auto swatch = hex->colorView.lock();
    ASSERT_TRUE(swatch->layer());
    EXPECT_EQ(swatch->layer()->borderWidth, 1);
    EXPECT_EQ(swatch->layer()->cornerRadius, 7);
    ASSERT_EQ(swatch->layer()->sublayers.size(), 1u);
    // The colour is kept in the device RGB space with its components divided by 255. The space is
    // part of the value: the check for an applied background further down depends on it.
    EXPECT_EQ(hex->originalColor, plat::Color::deviceRGB(1, 128.0 / 255, 0, 0.5));
}

TEST_F(ColourPanelTest, TheColourPanelShowsComponentsAndCopiesItsCodeUnderTwoTypes) {
    auto panel = std::dynamic_pointer_cast<ORVColorViewController>(ORVInspectorService::makeColorInspector());
    ASSERT_TRUE(panel);
    // Before a colour is set there is no code. The copy that follows merely has to return, as
    // nothing is asserted about the pasteboard there.
    EXPECT_FALSE(panel->colorCode());
    panel->copyAction(nullptr);
    host->addSubview(panel->view());
    panel->setColor(RGBAColorModel::make(255, 128, 0, 0.5), std::nullopt);
    std::vector<std::string> labels;
    for (const auto& field : {panel->redLabel, panel->greenLabel, panel->blueLabel, panel->alphaLabel, panel->opacityLabel})
        labels.push_back(field.lock()->stringValue());
    // The alpha appears twice: as the fraction 0.5 and as an opacity of 50 percent. The colour was
    // given without a name, which is why the name label is hidden.
    EXPECT_EQ(labels, (std::vector<std::string>{"255", "128", "0", "0.5", "50"}));
    EXPECT_TRUE(panel->colorNameLabel.lock()->isHidden());
    EXPECT_EQ(panel->colorCode(), "UIColor(red: 255/255.0, green: 128/255.0, blue: 0/255.0, alpha: 0.5)");
    // The panel is not given its colour again: the notification alone has to switch the code it
    // returns.
    postLanguageDidChange(CodeNotation::objC);
    EXPECT_EQ(panel->colorCode(), "[UIColor colorWithRed: 255/255.0 green: 128/255.0 blue: 0/255.0 alpha: 0.5]");
    // This is posted by hand to carry a language that is neither of the two notations. It comes
    // while the panel is on Objective-C, so a fallback to Swift would show as a change of the
    // flag.
    plat::NotificationCenter::defaultCenter().post(kLanguageDidChangeNotification, nullptr, {{"type", plat::Value("kotlin")}});
    EXPECT_FALSE(panel->isSwift) << "another language leaves it";
    postLanguageDidChange(CodeNotation::swift);
    EXPECT_TRUE(panel->isSwift);

    // A single click copies nothing; a double click copies and shows the message at the click.
    plat::Pasteboard::general()->clearContents();
    // The last argument is the click count, 1 here and 2 below. The pasteboard was cleared first,
    // so text left by an earlier copy can't pass for a copy made by the single click.
    panel->mouseUp(*plat::Event::mouse(plat::EventType::LeftMouseUp, {30, 20}, hostWindow, 0, 1));
    EXPECT_TRUE(plat::Pasteboard::general()->types().empty());
    panel->mouseUp(*plat::Event::mouse(plat::EventType::LeftMouseUp, {30, 20}, hostWindow, 0, 2));
    // Both types are declared, the drag type first, but only the string carries content: asking
    // for the drag type's data gives nothing.
    EXPECT_EQ(plat::Pasteboard::general()->types(), (std::vector<std::string>{kListerDragType, plat::PasteboardType::String}));
    EXPECT_EQ(pasted(), "UIColor(red: 255/255.0, green: 128/255.0, blue: 0/255.0, alpha: 0.5)");
    EXPECT_FALSE(plat::Pasteboard::general()->dataForType(kListerDragType));
    std::vector<std::shared_ptr<BubbleView>> bubbles;
    // The message is looked for among the host's direct subviews, not inside the panel's own view.
    // Its frame fills the host while its position keeps the click's point.
    for (const auto& v : host->subviews())
        if (auto b = std::dynamic_pointer_cast<BubbleView>(v)) bubbles.push_back(b);
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->title(), kColorCopiedMessage);
    EXPECT_EQ(bubbles[0]->position(), (plat::Point{30, 20}));
    EXPECT_EQ(bubbles[0]->frame(), host->bounds());
}

TEST_F(ColourPanelTest, AShapesApplyTogglesThePopoverWhoseButtonsApplyToEachViewAndClose) {
    auto panel = fillPanel(FillInspectorState::shape, MireloColorMode::hex);
    auto apply = panel->applyButton.lock();
    // The same button opens the popover and closes it again. Neither press queues a command, so
    // the batch count is still 0 after both.
    panel->applyAction(apply);
    EXPECT_TRUE(panel->popover()->isShown());
    // Opening the popover hands the panel's colour to its controller, which needs it when one of
    // its own buttons is pressed.
    EXPECT_EQ(panel->popoverController()->color, plat::Color::deviceRGB(1, 128.0 / 255, 0, 0.5));
    panel->applyAction(apply);
    EXPECT_FALSE(panel->popover()->isShown());
    EXPECT_EQ(document->batchCount(), 0u);

    select({"Title", "Twin"});
    panel->applyAction(apply);
    auto popover = panel->popoverController();
    auto textButton = popover->textColorButton.lock();
    ASSERT_TRUE(textButton);
    // The popover must already be closed before the queue has settled: it doesn't wait for the
    // commands to finish.
    popover->applyTextColor(textButton);
    EXPECT_FALSE(panel->popover()->isShown()) << "closed right after queuing";
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    // Both selected views go into a single batch, in the order of the selection.
    EXPECT_EQ(describe(document->batches[0]), (std::vector<std::string>{"SetTextColorAXIBCommand Lbl-aa-001",
                                                                        "SetTextColorAXIBCommand Btn-aa-002"}));
    // One bubble for each of the two views, placed in the view that holds the button.
    EXPECT_EQ(inspector_test::bubblesIn(*textButton->superviewPtr()).size(), 2u);

    // Without a view selected: Failed beside the popover's button, and it closes all the same.
    select({});
    panel->applyAction(apply);
    auto background = popover->backgroundColorButton.lock();
    popover->applyBackgroundColor(background);
    settle();
    EXPECT_FALSE(panel->popover()->isShown());
    auto failed = inspector_test::bubblesIn(*background->superviewPtr());
    // The two bubbles of the text colour are still there, since both buttons sit in the same
    // superview, and the failure adds the third. It was added last, so it is the one at the back
    // of the list.
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed.back()->state(), BubbleState::Failed);
}

TEST_F(ColourPanelTest, ApplyAllGivesAShapesColourAsBackgroundWhileBorderAndShadowColoursQueueAndCheckNothing) {
    select({"Title", "Twin"});
    auto shape = fillPanel(FillInspectorState::shape, MireloColorMode::hex);
    // Applying to the selection takes another path than the button: it skips the popover and its
    // choice of text or background, and a shape's colour becomes the background of each selected
    // view. No popover opens and no bubble appears.
    const auto batch = oneBatch([&] { shape->applyToSelection(); });
    EXPECT_EQ(describe(batch), (std::vector<std::string>{"SetBackgroundColorAXIBCommand Lbl-aa-001",
                                                         "SetBackgroundColorAXIBCommand Btn-aa-002"}));
    EXPECT_EQ(commandsOf<SetBackgroundColorAXIBCommand>(batch)[0]->color, *shape->originalColor);
    EXPECT_FALSE(shape->popover()->isShown());
    EXPECT_TRUE(inspector_test::bubblesIn(*shape->view()).empty());

    for (auto state : {FillInspectorState::border, FillInspectorState::shadow}) {
        auto panel = fillPanel(state, MireloColorMode::hex);
        EXPECT_TRUE(panel->applyButton.lock()->isHidden());
        // Asking for the button has no effect in these two states, so a caller can make the same
        // request of a panel in whatever state it is.
        panel->showApplyButton(true);
        EXPECT_TRUE(panel->applyButton.lock()->isHidden()) << "only text and shape panels show it";
        std::vector<bool> answers;
        // Applying and checking run in one go, and the batch must stay empty. The check still
        // calls back with false for both views, without reading anything, so code that waits for
        // an answer isn't left waiting.
        const auto checks = oneBatch([&] {
            panel->applyToSelection();
            for (const auto& view : activeIBService()->selectedViews())
                panel->checkApplied(view, [&](bool applied) { answers.push_back(applied); });
        });
        EXPECT_TRUE(checks.empty());
        EXPECT_EQ(answers, (std::vector<bool>{false, false})) << "at once";
    }

    // A shape's check reads the background colour and compares the colour objects.
    std::vector<bool> answers;
    const auto reads = oneBatch([&] {
        for (const auto& view : activeIBService()->selectedViews())
            shape->checkApplied(view, [&](bool applied) { answers.push_back(applied); });
    });
    // Unlike border and shadow, a shape has to ask: one read is queued per selected view, and the
    // answer comes when that read calls back.
    auto read = commandsOf<GetBackgroundColorAXIBCommand>(reads);
    ASSERT_EQ(read.size(), 2u);
    // Drops what running the batch may already have answered, so that the list holds just the
    // three calls made by hand below.
    answers.clear();
    // The stored colour itself matches. The same four numbers in the other RGB space do not, and
    // neither does a view without a background colour, which is reported as an empty value.
    read[0]->callback(*shape->originalColor);
    read[0]->callback(plat::Color::rgb(1, 128.0 / 255, 0, 0.5));
    read[0]->callback(std::nullopt);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false})) << "same components in another space differ";
}

TEST_F(ColourPanelTest, TheApplyColourPanelAppliesItsColourPanelsColour) {
    auto panel = hosted<ORVApplyColorViewController>(std::make_shared<ORVApplyColorViewController>());
    panel->setPlugin(plugin);
    select({"Title"});
    // A view is selected, so the empty batch comes from the missing colour panel and not from an
    // empty selection.
    EXPECT_TRUE(oneBatch([&] { panel->applyToSelection(); }).empty()) << "no colour panel";
    panel->colorViewController = std::dynamic_pointer_cast<ORVColorViewController>(ORVInspectorService::makeColorInspector());
    panel->colorViewController->setColor(RGBAColorModel::make(0, 0, 255, 1), std::nullopt);
    EXPECT_EQ(describe(oneBatch([&] { panel->applyToSelection(); })),
              (std::vector<std::string>{"SetBackgroundColorAXIBCommand Lbl-aa-001"}));
    // The popover and its controller are assigned from outside here, whereas the fill panel in the
    // tests above supplies its own. The controller also has to be set as the popover's content
    // before the button can show it.
    panel->popoverController = std::make_shared<ORVFillPopoverController>();
    panel->popover = std::make_shared<plat::Popover>();
    panel->popover->setContentViewController(panel->popoverController);
    panel->applyColorAction(panel->applyColorButton.lock());
    EXPECT_TRUE(panel->popover->isShown());
    EXPECT_EQ(panel->popover->behavior(), plat::PopoverBehavior::Transient);
    panel->applyColorAction(panel->applyColorButton.lock());
    EXPECT_FALSE(panel->popover->isShown());
}

TEST_F(ColourPanelTest, AGradientListsItsStopsPreviewsLeftToRightAndOnlyAlertsOnApply) {
    // The components run from 0 to 255 and the locations from 0 to 100, while the preview strip
    // works in fractions from 0 to 1. The alpha is a fraction in both.
    auto json = plat::json::parse(
        R"({"type": "radial", "interfaceIconFrameDimmed": 100,
            "colors": [{"color": {"red": 255, "green": 0, "blue": 0, "alpha": 0.5}, "location": 0},
                       {"color": {"red": 0, "green": 0, "blue": 255, "alpha": 1}, "location": 100}]})");
    auto gradient = Gradient::fromJSON(json->as_object());
    ASSERT_TRUE(gradient);
    // The pointer is kept as the service returned it, because the last line of the test asks which
    // interfaces that object offers.
    auto made = ORVInspectorDetailsService().makeGradientPanel(*gradient, {}, plugin);
    auto panel = hosted<ORVGradientViewController>(made);
    ASSERT_EQ(panel->colorViewControllers.size(), 2u);
    std::vector<std::string> locations;
    for (const auto& stop : panel->colorViewControllers)
        locations.push_back(std::dynamic_pointer_cast<ORVGradientColorViewController>(stop)->locationLabel.lock()->stringValue());
    EXPECT_EQ(locations, (std::vector<std::string>{"0%", "100%"}));
    auto preview = panel->colorView.lock();
    ASSERT_EQ(preview->layer()->sublayers.size(), 1u);
    auto strip = std::dynamic_pointer_cast<plat::GradientLayer>(preview->layer()->sublayers[0]);
    ASSERT_TRUE(strip);
    // The strip runs horizontally at half height, from the left edge to the right, although the
    // gradient's type is radial: the preview doesn't follow the type.
    EXPECT_EQ(strip->startPoint, (plat::Point{0, 0.5}));
    EXPECT_EQ(strip->endPoint, (plat::Point{1, 0.5}));
    EXPECT_EQ(strip->colors, (std::vector<plat::Color>{plat::Color::rgb(1, 0, 0, 0.5), plat::Color::rgb(0, 0, 1, 1)}));
    // Location 100 becomes 100 / 100 = 1. Colours and locations are parallel lists, so the entry
    // at one index in both describes the same stop.
    EXPECT_EQ(strip->locations, (std::vector<double>{0, 1}));
    EXPECT_EQ(strip->frame, preview->bounds());

    // The first stop copies its colour: hex with the alpha byte last (the test plugin's mode).
    auto first = std::dynamic_pointer_cast<ORVGradientColorViewController>(panel->colorViewControllers[0]);
    first->copyAction(nullptr);
    EXPECT_EQ(pasted(), "#FF00007F");
    // Without a plugin there is nothing to ask for the colour mode, and the stop falls back to
    // rgba. This has to come after the hex copy above, which needs the plugin.
    first->setPlugin(nullptr);
    const auto colour = RGBAColorModel::make(255, 0, 0, 0.5);
    const struct {
        plat::Value stored;
        std::string copied;
    } cases[] = {{plat::Value("Obj-C"), colour->objcCode()}, {plat::Value(), colour->swiftCode()},
                 {plat::Value("ObjC"), colour->objcCode()}};
    for (const auto& c : cases) {
        StoredNotation notation(c.stored);
        first->copyAction(nullptr);
        EXPECT_EQ(pasted(), c.copied) << "without the plugin: rgba mode";
    }

    std::vector<std::string> alerts;
    // The answer is scripted before the button is pressed, so the alert finds it waiting when it
    // is presented.
    plat::AlertScript script([&](const std::string& text) { alerts.push_back(text); });
    script.answer("OK");
    // With a view selected, the absence of a batch shows that the button queues nothing, and not
    // that it had nothing to work on.
    select({"Title"});
    panel->applyGradientAction(panel->applyGradientButton.lock());
    settle();
    ASSERT_EQ(script.presented().size(), 1u);
    EXPECT_EQ(script.presented()[0].informativeText, kGradientComingSoon);
    EXPECT_EQ(script.presented()[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(document->batchCount(), 0u);
    // The gradient panel doesn't offer the interface for applying to a selection, so code that
    // looks for it by this cast passes the panel over.
    EXPECT_FALSE(std::dynamic_pointer_cast<AppliableInspectorViewController>(made));
}

// A stop's colour comes from other people's designs, as every panel's values do: one no XIB can
// hold (a component not finite or beyond its range by more than the range) shows as absent (no
// text, no swatch, nothing copied), is left out of the strip and keeps the apply button hidden; one
// just outside the ranges is clamped into them.
TEST_F(ColourPanelTest, AGradientStopNoXIBCanHoldShowsAsAbsentAndKeepsApplyHidden) {
    // Having no layer and having a layer without sublayers both count as no swatch, so the test
    // doesn't fix which of the two the panel leaves behind.
    const auto noSwatch = [](const ORVGradientColorViewController& stop) {
        auto layer = stop.colorView.lock()->layer();
        return !layer || layer->sublayers.empty();
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The first stop is opaque red at 0 in every gradient made here and only the second varies, so
    // what should remain of the strip is known whenever the second is left out.
    const auto gradientOf = [](const std::string& second) {
        auto json = plat::json::parse(R"({"type": "linear", "interfaceIconFrameDimmed": 100, "colors": [
            {"color": {"red": 255, "green": 0, "blue": 0, "alpha": 1}, "location": 0},
            {"color": )" + second + R"(, "location": 100}]})");
        return Gradient::fromJSON(json->as_object());
    };
    // Each case spoils a single component. The red exceeds 255 by far more than another 255, and
    // an alpha of 1e308 lies just as far outside 0 to 1, so none of them is near enough to be
    // clamped.
    const std::pair<const char*, const char*> absurd[] = {
        {"red 3.9e6", R"({"red": 3921568.6, "green": 0, "blue": 0, "alpha": 1})"},
        {"alpha 1e308", R"({"red": 255, "green": 0, "blue": 0, "alpha": 1e308})"},
        {"green -1e308", R"({"red": 0, "green": -1e308, "blue": 0, "alpha": 1})"},
        {"blue 1e308", R"({"red": 0, "green": 0, "blue": 1e308, "alpha": 0.5})"}};
    for (const auto& [name, colour] : absurd) {
        SCOPED_TRACE(name);
        auto gradient = gradientOf(colour);
        ASSERT_TRUE(gradient);
        // Parsing keeps both stops, the absurd one included. The decision to leave one out is made
        // later, by the panels.
        ASSERT_EQ(gradient->colors.size(), 2u);
        auto panel = hosted<ORVGradientViewController>(ORVInspectorDetailsService().makeGradientPanel(*gradient, {}, plugin));
        // The button is asked for explicitly, so its staying hidden is a refusal and not merely
        // its initial state.
        panel->showApplyButton(true);
        EXPECT_TRUE(panel->applyGradientButton.lock()->isHidden());
        auto strip = std::dynamic_pointer_cast<plat::GradientLayer>(panel->colorView.lock()->layer()->sublayers.at(0));
        ASSERT_TRUE(strip);
        // The bad stop's colour and its location both go. Dropping just one would shift the
        // pairing between the two lists.
        EXPECT_EQ(strip->colors, (std::vector<plat::Color>{plat::Color::rgb(1, 0, 0, 1)}));
        EXPECT_EQ(strip->locations, (std::vector<double>{0}));
        // The stop still has a panel of its own in the list, at its old index, although the strip
        // leaves it out.
        ASSERT_EQ(panel->colorViewControllers.size(), 2u);
        auto stop = std::dynamic_pointer_cast<ORVGradientColorViewController>(panel->colorViewControllers[1]);
        EXPECT_FALSE(stop->color);
        EXPECT_EQ(stop->rgbaLabel.lock()->stringValue(), "");
        EXPECT_TRUE(noSwatch(*stop));
        plat::Pasteboard::general()->clearContents();
        // A known text is put on the pasteboard first: finding it unchanged proves that the copy
        // wrote nothing, not even an empty string.
        plat::Pasteboard::general()->setString("before");
        stop->copyAction(nullptr);
        EXPECT_EQ(pasted(), "before");
    }
    // Components that are not finite reach a stop's panel directly.
    for (const auto& colour : {RGBAColorModel::make(inf, 0, 0, 1), RGBAColorModel::make(0, -inf, 0, 1),
                               RGBAColorModel::make(0, 0, nan, 1), RGBAColorModel::make(0, 0, 0, nan)}) {
        // JSON has no notation for infinity or NaN, so these colours skip the parser and the
        // gradient. The name and the location are ordinary, which leaves the colour as the sole
        // reason for the empty panel.
        auto stop = hosted<ORVGradientColorViewController>(
            ORVInspectorDetailsService().makeGradientColorPanel(colour, std::string("Bad"), 50, plugin));
        EXPECT_FALSE(stop->color);
        EXPECT_EQ(stop->rgbaLabel.lock()->stringValue(), "");
        EXPECT_TRUE(noSwatch(*stop));
    }

    // Just outside the ranges: clamped, shown, drawn and copied so; the apply button shows.
    auto gradient = gradientOf(R"({"red": 255.6, "green": -0.4, "blue": 128, "alpha": 1.02})");
    ASSERT_TRUE(gradient);
    auto panel = hosted<ORVGradientViewController>(ORVInspectorDetailsService().makeGradientPanel(*gradient, {}, plugin));
    panel->showApplyButton(true);
    // The same request that was refused above now succeeds, as both stops have a usable colour.
    EXPECT_FALSE(panel->applyGradientButton.lock()->isHidden());
    auto strip = std::dynamic_pointer_cast<plat::GradientLayer>(panel->colorView.lock()->layer()->sublayers.at(0));
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->colors,
              (std::vector<plat::Color>{plat::Color::rgb(1, 0, 0, 1), plat::Color::rgb(1, 0, 128.0 / 255, 1)}));
    auto stop = std::dynamic_pointer_cast<ORVGradientColorViewController>(panel->colorViewControllers.at(1));
    ASSERT_TRUE(stop->color);
    EXPECT_EQ(stop->rgbaLabel.lock()->stringValue(), RGBAColorModel::make(255, 0, 128, 1)->colorValueString(MireloColorMode::hex));
    stop->copyAction(nullptr);
    // Blue 128 is 80 and the clamped alpha of 1 is FF. An alpha left at 1.02 would give 260, which
    // doesn't fit in a byte.
    EXPECT_EQ(pasted(), "#FF0080FF");
}

// The Apply popover's controller goes with its fill panel once the popover has shown: the popover
// holds it as its content, and it points back at the popover only weakly.
TEST_F(ColourPanelTest, TheApplyPopoversControllerGoesWithItsFillPanel) {
    // Controllers made elsewhere may still be alive, so the counts below are compared with this
    // number and not with zero.
    const int before = ORVFillPopoverController::live();
    {
        auto panel = fillPanel(FillInspectorState::shape, MireloColorMode::hex);
        auto apply = panel->applyButton.lock();
        panel->applyAction(apply);
        ASSERT_TRUE(panel->popover()->isShown());
        EXPECT_EQ(ORVFillPopoverController::live(), before + 1);
        panel->applyAction(apply);
        ASSERT_FALSE(panel->popover()->isShown());
        // The host would otherwise keep the panel's view in its hierarchy. With it gone, the end
        // of this block drops the test's own references to the panel and its button.
        panel->view()->removeFromSuperview();
    }
    // Work still queued may hold references of its own, so it is run before counting.
    settle();
    EXPECT_EQ(ORVFillPopoverController::live(), before) << "the popover's controller outlived its panel";
}

}  // namespace
}  // namespace value_panel_test

namespace value_panel_test {
namespace {

TEST_F(ColourPanelTest, TheFillPanelsSwatchIsDrawnInItsColourInsideADarkGreyBorder) {
    // The alpha is 1 here, unlike the default, so the centre pixel must equal the colour itself
    // and not a blend with what lies behind it.
    auto panel = fillPanel(FillInspectorState::shape, MireloColorMode::hex, RGBAColorModel::make(255, 128, 0, 1));
    const std::string folder = plat::fs::makeTemporaryDirectory("fill-png");
    const std::string file = folder + "/fill.png";
    ASSERT_TRUE(panel->view()->renderImage().writePNG(file));
    // The swatch spans x 12-40 and, from the top of the 44-point panel, rows 8-36.
    EXPECT_EQ(orvtest::pngPixel(file, 26, 22), "255,128,0,255") << "its centre";
    // The border is one point wide, so x 12 is its only column on this side. Half-way down, the
    // pixel is clear of the corners, whose radius of 7 reaches from row 8 to about row 15.
    EXPECT_EQ(orvtest::pngPixel(file, 12, 22), "85,85,85,255") << "mid-way down its left edge";
    plat::fs::removeItem(folder);
}

}  // namespace
}  // namespace value_panel_test
