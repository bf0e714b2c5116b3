// The text panels: what a run's panel shows (size with the design's unit, spacing text, layout
// spaces, colour name, colour value, its swatch drawn by the ui stand-in), what it copies, and
// how both panels hand their applies to the import coordinator.
#include <gtest/gtest.h>

#include "InspectorTest.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "ibautomation/commands/AttributedTextCommand.h"
#include "inspector/TextInspectorViewController.h"
#include "model/CodeGeneration.h"
#include "testing/TestSupport.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "utilities/WindowingExtensions.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace text_panels_test {

using namespace mirelo;

// A plugin without a service or an account. The mode is public so that a test can switch it
// between two steps; a panel made earlier follows the change when it next copies.
class ModePlugin final : public InspectorPlugin {
public:
    std::shared_ptr<ORVIDEService> ideService() const override { return nullptr; }
    MireloColorMode colorMode() const override { return mode; }
    std::shared_ptr<Account> account() const override { return nullptr; }
    MireloColorMode mode = MireloColorMode::hex;
};

// Offers no fonts. The tests use it to see that a panel needs a provider and that the same object
// reaches the coordinator.
class NoFonts final : public FontInspectorDelegate {
public:
    std::vector<FontItemPtr> openDesignFonts() const override { return {}; }
};

// The root of a design of that type holding one text layer (root->layers[0]).
LayerPtr designWithTextLayer(const std::optional<std::string>& rootType) {
    // The caller has to hold on to the returned root: the text layer is reached through it, and
    // the layer's link to its ancestor does not keep the root alive.
    auto root = std::make_shared<Layer>();
    if (rootType) root->type = *rootType;
    auto layer = std::make_shared<Layer>();
    layer->type = std::string("textLayer");
    layer->ancestor = root;
    root->layers = {layer};
    return root;
}

// The range starts at 0 and covers the whole text, so "Hello" gets {0, 5}. The count is in
// characters as plat::text counts them, not in bytes. A size of nullopt leaves the run without
// one.
TextStyleModelPtr textRun(const std::string& text, std::optional<double> size) {
    auto run = std::make_shared<TextStyleModel>(
        text, TextRange{0, std::int64_t(plat::text::characterCount(text))}, nullptr);
    run->sizeInDp = size;
    return run;
}

struct Made {
    LayerPtr root;  // keeps the layer's ancestor alive
    std::shared_ptr<TextInspectorViewController> panel;
};
// A null run gives a panel without a text style, and a rootType of nullopt a design whose type is
// left as it was constructed. The root travels back with the panel because the inputs take just
// the layer.
Made makePanel(const TextStyleModelPtr& run, const std::optional<std::string>& rootType = "ios",
               std::shared_ptr<InspectorPlugin> plugin = nullptr) {
    TextInspectorViewController::Inputs in;
    in.plugin = std::move(plugin);
    in.textStyleItem = run;
    Made made{designWithTextLayer(rootType), nullptr};
    in.layer = made.root->layers[0];
    made.panel = TextInspectorViewController::make(TextInspectorViewController::kNibName, in);
    return made;
}

TEST(TextPanel, TheSizeTextCarriesTheUnitOfTheDesignsType) {
    struct Case {
        std::optional<std::string> type;
        std::optional<double> size;
        std::optional<std::string> text;
    };
    // The unit follows the root's type: sp for android, pt for ios, px for web, and none for
    // sketch or an unset type. The number keeps at most two decimals in these cases, so 1.256
    // becomes 1.26, and 17 is written without a decimal point. No size gives no text at all, not a
    // bare unit.
    for (const Case& c : std::vector<Case>{{"android", 17, "17sp"},
                                           {"ios", 17, "17pt"},
                                           {"web", 17, "17px"},
                                           {"sketch", 17, "17"},
                                           {std::nullopt, 17, "17"},
                                           {"android", 14.5, "14.5sp"},
                                           {"ios", 1.256, "1.26pt"},
                                           {"ios", std::nullopt, std::nullopt}}) {
        auto made = makePanel(textRun("Hello", c.size), c.type);
        EXPECT_EQ(made.panel->sizeStringValue(), c.text) << c.type.value_or("none");
        // Bound by name, as the panel's view reads it.
        EXPECT_EQ(plat::runtime::valueForKey(*made.panel, "sizeStringValue").stringValue(), c.text);
    }
    // A panel without a run must still answer its bound values: no size text, and "Font" as its
    // description.
    auto made = makePanel(nullptr);
    EXPECT_EQ(made.panel->sizeStringValue(), std::nullopt);
    EXPECT_EQ(plat::runtime::valueForKey(*made.panel, "description").stringValue(), "Font");
}

// Two constraints are checked apart from each other: the top one depends on whether there is a
// style name, the middle one on whether there is any spacing text.
TEST(TextPanel, UpdateViewSpacesTheStyleBlockAndWritesTheSpacing) {
    struct Case {
        const char* what;
        std::optional<double> lineSpacing, letterSpacing;
        std::optional<std::string> styleName;
        std::string spacing;
        double top, middle;
    };
    // A style name gives a top of 30, no name 8. Any spacing text gives a middle of 52, none 8.
    // The line spacing ends with a newline even when no letter spacing follows it, so "Line
    // spacing: 20pt\n" is the exact text.
    for (const Case& c : std::vector<Case>{
             {"letter spacing only", std::nullopt, 2, std::nullopt, "Letter spacing: 2%", 8, 52},
             {"line spacing only", 20, std::nullopt, "Heading", "Line spacing: 20pt\n", 30, 52},
             {"both", 20.5, 1.25, std::nullopt, "Line spacing: 20.5pt\nLetter spacing: 1.25%", 8, 52},
             {"neither", std::nullopt, std::nullopt, "Body", "", 30, 8}}) {
        auto run = textRun("Hello", 17);
        run->lineSpacing = c.lineSpacing;
        run->letterSpacing = c.letterSpacing;
        auto made = makePanel(run);
        // The name has to be set before updateView(), which is the step that works out the
        // constraints.
        made.panel->setTextStyleName(c.styleName);
        made.panel->updateView();
        EXPECT_EQ(made.panel->spacingAttributesLabel.lock()->stringValue(), c.spacing) << c.what;
        EXPECT_EQ(made.panel->topLayoutConstraint.lock()->constant, c.top) << c.what;
        EXPECT_EQ(made.panel->middleLayoutConstraint.lock()->constant, c.middle) << c.what;
    }
}

// The expected height is computed with the panel's own font and the view's real width, so the test
// holds no fixed number for the wrapped text.
TEST(TextPanel, TheTextViewIsAsHighAsItsTextAndAtLeastOneLine) {
    const std::string longText(400, 'w');
    auto tall = makePanel(textRun(longText, 17));
    tall.panel->updateView();
    // Read after updateView(), so that the text is measured at the width the view has once it is
    // laid out.
    const double width = tall.panel->keyTextView->frame().width();
    const double expected = textHeight(tall.panel->kKeyFont, longText, width);
    // Makes sure that the long text really wraps. Were it no higher than 17, the comparisons below
    // could pass on the minimum height alone.
    EXPECT_GT(expected, 17);
    EXPECT_EQ(tall.panel->textViewHeightConstraint.lock()->constant, expected);
    EXPECT_EQ(tall.panel->keyTextView->frame().height(), expected);
    EXPECT_EQ(tall.panel->keyTextView->string(), longText);
    auto shortText = makePanel(textRun("Hi", 17));
    shortText.panel->updateView();
    // 17 is the lower bound, the height of one line.
    EXPECT_EQ(shortText.panel->textViewHeightConstraint.lock()->constant, 17);
}

// The first panel has the design's own names and hex mode; the second has the same run without
// names and in rgba mode. Name and value text must each follow their own source.
TEST(TextPanel, TheColourIsNamedByTheDesignFirstWrittenInThePluginsModeAndDrawnInItsSwatch) {
    auto plugin = std::make_shared<ModePlugin>();
    auto run = textRun("Hello", 17);
    run->color = RGBAColorModel::make(255, 0, 0, 1);
    const std::string hex = run->color->hexCode();
    ASSERT_EQ(hex, "#ff0000");

    auto named = makePanel(run, "ios", plugin);
    // The names are keyed by the colour's hex code, lower case with a leading #, so "#ff0000"
    // finds "Brand Red". They are set before updateView(), after which the name is read.
    named.panel->namesOfColors = {{hex, "Brand Red"}};
    named.panel->updateView();
    EXPECT_EQ(named.panel->nameOfColor(), "Brand Red");
    EXPECT_EQ(plat::runtime::valueForKey(*named.panel, "nameOfColor").stringValue(), "Brand Red");
    EXPECT_EQ(named.panel->rgbaLabel.lock()->stringValue(),
              run->color->colorValueString(MireloColorMode::hex));
    // A run with a colour makes the text view read-only; the panel without a colour at the end of
    // this test shows the opposite.
    EXPECT_FALSE(named.panel->keyTextView->isEditable());

    plugin->mode = MireloColorMode::rgba;
    auto table = makePanel(run, "ios", plugin);
    table.panel->updateView();
    // With no names from the design, the name is the one colorName() finds when given an empty
    // map.
    EXPECT_EQ(table.panel->nameOfColor(), colorName(*run->color, {}));
    EXPECT_NE(table.panel->nameOfColor(), "Brand Red");
    EXPECT_EQ(table.panel->rgbaLabel.lock()->stringValue(),
              run->color->colorValueString(MireloColorMode::rgba));

    // Drawn by the ui stand-in and read by ImageMagick: the swatch's centre is the run's red.
    auto swatch = table.panel->textColorView.lock();
    const plat::Rect frame = swatch->frame();
    const std::string folder = plat::fs::makeTemporaryDirectory("text-panel");
    ASSERT_TRUE(table.panel->view()->renderImage().writePNG(folder + "/panel.png"));
    // Rows of the picture count from the top, while a view that is not flipped counts from the
    // bottom, so its y is mirrored. In a view 200 high, a centre at 150 is read at row 50. The
    // centre is used to stay clear of the swatch's edges.
    const int x = int(frame.midX());
    const int y =
        int(table.panel->view()->isFlipped() ? frame.midY()
                                             : table.panel->view()->frame().height() - frame.midY());
    EXPECT_EQ(orvtest::pngPixel(folder + "/panel.png", x, y), "255,0,0,255");
    plat::fs::removeItem(folder);

    // Without a colour the name stays unset and the text stays as the view made it.
    auto plain = makePanel(textRun("Hello", 17), "ios", plugin);
    plain.panel->updateView();
    EXPECT_EQ(plain.panel->nameOfColor(), std::nullopt);
    EXPECT_TRUE(plain.panel->keyTextView->isEditable());
}

// The mode chooses between a hex string and code, and the notation in the user defaults chooses
// the language of that code. Both are changed after the panel was made, so actionCopyColor() has
// to read them at the time of the copy.
TEST(TextPanel, CopiesTheColourAsHexOrAsCodeOfTheNotationAndTheText) {
    auto plugin = std::make_shared<ModePlugin>();
    auto run = textRun("Hello", 17);
    run->color = RGBAColorModel::make(255, 129, 0, 1);
    auto made = makePanel(run, "ios", plugin);
    auto pasteboard = plat::Pasteboard::general();
    made.panel->actionCopyColor(nullptr);
    // The copied hex is upper case and ends with the alpha, unlike hexCode(): 255, 129, 0 and
    // alpha 1 become FF, 81, 00 and FF.
    EXPECT_EQ(pasteboard->stringForType(), "#FF8100FF");
    plugin->mode = MireloColorMode::rgba;
    // Written straight into the defaults as a string, which also lets the test store a name that
    // is no known notation.
    OrveltUserDefaults::standard().set(plat::Value("Obj-C"), "codeNotation");
    made.panel->actionCopyColor(nullptr);
    EXPECT_EQ(pasteboard->stringForType(), run->color->objcCode());
    // An unknown notation is not an error: the colour is copied as Objective-C code.
    OrveltUserDefaults::standard().set(plat::Value("Kotlin"), "codeNotation");
    made.panel->actionCopyColor(nullptr);
    EXPECT_EQ(pasteboard->stringForType(), run->color->objcCode());
    OrveltUserDefaults::standard().set(plat::Value("Swift"), "codeNotation");
    made.panel->actionCopyColor(nullptr);
    EXPECT_EQ(pasteboard->stringForType(), run->color->swiftCode());
    // The defaults are shared between tests, so the notation is cleared once the last colour has
    // been copied. Copying the text does not depend on it.
    setCodeNotation(std::nullopt);
    made.panel->actionCopyText(nullptr);
    EXPECT_EQ(pasteboard->stringForType(), "Hello");

    // No colour: the pasteboard keeps what it had.
    auto plain = makePanel(textRun("Other", 17), "ios", plugin);
    plain.panel->actionCopyColor(nullptr);
    EXPECT_EQ(pasteboard->stringForType(), "Hello");
}

// The panel's view has to sit in a window, because the pointer's moves are sent through the
// window. The point (50, 100) lies over the panel; (350, 380) lies in the window but outside the
// panel.
TEST(TextPanel, TheCopyButtonShowsWhileThePointerIsOverThePanel) {
    auto made = makePanel(textRun("Hello", 17));
    made.panel->updateView();
    auto window = std::make_shared<plat::Window>(plat::Rect{0, 0, 400, 400});
    window->contentView()->addSubview(made.panel->view());
    window->orderFront();
    auto copy = made.panel->copyColorButton.lock();
    EXPECT_TRUE(copy->isHidden());
    window->sendEvent(plat::Event::mouse(plat::EventType::MouseMoved, {50, 100}, window));
    EXPECT_FALSE(copy->isHidden());
    window->sendEvent(plat::Event::mouse(plat::EventType::MouseMoved, {350, 380}, window));
    EXPECT_TRUE(copy->isHidden());
}

// The coordinator the asset library registers: records what it is asked, or cancels.
class RecordingCoordinator final : public ImportCoordinator {
public:
    // Required by the interface but not recorded, since the text panels hand over styles and
    // texts, not assets.
    void applyAssets(const std::vector<AssetApplyItem>&, const MireloBundleItemPtr&) override {}
    void applyTextStyles(const std::vector<TextStyleApplyItem>& items, const MireloProjectItemPtr&,
                         const MireloBundleItemPtr&) override {
        // Recorded before the throw, so a cancelled import is counted as well.
        styles.push_back(items);
        if (cancel) throw MireloImportCoordinatorError::cancelled;
    }
    void applyTexts(const std::vector<TextApplyItem>& items, const MireloProjectItemPtr&,
                    const MireloBundleItemPtr&,
                    const std::shared_ptr<FontInspectorDelegate>& fonts) override {
        texts.push_back(items);
        // Filled together with texts, so the same index in both lists belongs to one call.
        fontProviders.push_back(fonts);
        if (cancel) throw MireloImportCoordinatorError::cancelled;
    }
    std::vector<std::vector<TextStyleApplyItem>> styles;
    std::vector<std::vector<TextApplyItem>> texts;
    std::vector<std::shared_ptr<FontInspectorDelegate>> fontProviders;
    bool cancel = false;
};

// Puts the recording coordinator in place of the one the host would make. The panels ask
// InspectorHost for a coordinator, so what they hand over can be read back from the fixture.
class TextPanelApply : public inspector_test::InspectorIBTest {
protected:
    void SetUp() override {
        InspectorIBTest::SetUp();
        // The maker belongs to the shared host, so the old one is kept before it is replaced. The
        // new one captures this and must not stay in place after the fixture is gone.
        saved_ = InspectorHost::shared().makeImportCoordinator;
        InspectorHost::shared().makeImportCoordinator =
            [this](const std::shared_ptr<plat::ViewController>& presenter,
                   const std::shared_ptr<ORVIDEService>&) {
                // Each request gets the same coordinator, so its records add up over all applies
                // of a test, while presenters grows by one for each request.
                presenters.push_back(presenter);
                return coordinator;
            };
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp(): first the maker, then the base fixture.
        InspectorHost::shared().makeImportCoordinator = saved_;
        InspectorIBTest::TearDown();
    }
    // Makes a panel ready to apply: it has a run, a font provider and a layer of 120 by 40, and
    // its view is in the host view. Passing true marks the text as one of several styles.
    std::shared_ptr<TextInspectorViewController> panel(bool isAttributed = false) {
        auto root = designWithTextLayer("ios");
        auto layer = root->layers[0];
        // Right minus left and bottom minus top give 120 by 40, the size expected in the items
        // that reach the coordinator.
        layer->bounds = std::make_shared<Bounds>();
        layer->bounds->left = 0;
        layer->bounds->top = 0;
        layer->bounds->right = 120;
        layer->bounds->bottom = 40;
        // The panel is given the layer alone, so the fixture keeps the root alive until the test
        // ends.
        roots.push_back(root);
        TextInspectorViewController::Inputs in;
        in.plugin = plugin;
        in.textStyleItem = textRun("Hello", 17);
        in.layer = layer;
        in.fontProvider = fonts;
        in.isAttributed = isAttributed;
        in.containerSize = {120, 40};
        auto made = TextInspectorViewController::make(TextInspectorViewController::kNibName, in);
        made->updateView();
        host->addSubview(made->view());
        return made;
    }

    std::shared_ptr<RecordingCoordinator> coordinator = std::make_shared<RecordingCoordinator>();
    std::vector<std::shared_ptr<plat::ViewController>> presenters;
    std::shared_ptr<NoFonts> fonts = std::make_shared<NoFonts>();
    std::vector<LayerPtr> roots;
    std::shared_ptr<plat::View> host = std::make_shared<plat::View>(plat::Rect{0, 0, 300, 300});

private:
    ImportCoordinatorMaker saved_;
};

// Two selected views must make one call with two items, not two calls, so that a single import
// covers the whole selection.
TEST_F(TextPanelApply, EachSelectedViewGoesToTheCoordinatorWithTheRunAndTheLayersSize) {
    select({"Title", "Twin"});
    auto text = panel();
    text->applyToSelection();
    ASSERT_EQ(coordinator->styles.size(), 1u);
    ASSERT_EQ(coordinator->styles[0].size(), 2u);
    for (const auto& item : coordinator->styles[0]) {
        EXPECT_TRUE(std::dynamic_pointer_cast<AXIBViewProxy>(item.view));
        EXPECT_EQ(item.textStyle, text->textStyleItem);
        // The size comes from the design's layer, so both items carry the same one whatever the
        // views themselves measure.
        EXPECT_EQ(item.size, (plat::Size{120, 40}));
    }
    // The coordinator is asked for once, not once for each view, and the panel itself is the
    // presenter.
    ASSERT_EQ(presenters.size(), 1u);
    EXPECT_EQ(presenters[0], text);
    // The selection is read in a read-only transaction that queues nothing.
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    EXPECT_TRUE(document->readonlyFlags[0]);
    EXPECT_TRUE(document->batches[0].empty());
}

// The coordinator's cancelled error is turned into the document edit's cancelled error.
// applyToSelection() passes it on to its caller, while the button's action has no caller to tell
// and swallows it.
TEST_F(TextPanelApply, ACancelledImportCancelsTheEditFromApplyAllAndIsDroppedByTheButton) {
    select({"Title"});
    coordinator->cancel = true;
    auto text = panel();
    try {
        text->applyToSelection();
        // Reached when applyToSelection() returns normally, which would hide the cancel from the
        // caller.
        ADD_FAILURE() << "nothing thrown";
    } catch (ORVIBDocumentEditError error) {
        EXPECT_EQ(error, ORVIBDocumentEditError::cancelled);
    }
    EXPECT_NO_THROW(text->actionApply(text->applyButton.lock()));
    // Both attempts got as far as the coordinator, so the cancel came from there and not from an
    // earlier exit.
    EXPECT_EQ(coordinator->styles.size(), 2u);
    settle();
}

// An apply that is part of a larger run stays silent when it has nothing to act on, but a press of
// the button must get an answer: a bubble in the panel's view.
TEST_F(TextPanelApply, WithoutADocumentOrASelectionOnlyAPressedButtonShowsFailed) {
    auto text = panel();
    auto button = text->applyButton.lock();
    select({});
    text->applyToSelection();
    EXPECT_TRUE(inspector_test::bubblesIn(*text->view()).empty());
    text->actionApply(button);
    settle();
    EXPECT_EQ(inspector_test::bubblesIn(*text->view()).size(), 1u);
    // Takes the document away, the second way to have nothing to apply to.
    plugin->service->shown = nullptr;
    text->actionApply(button);
    text->applyToSelection();
    // One bubble is left from the press with an empty selection and one comes from the press
    // without a document. applyToSelection() was called in between and adds none.
    EXPECT_EQ(inspector_test::bubblesIn(*text->view()).size(), 2u);
    EXPECT_TRUE(coordinator->styles.empty());
}

// One run's style must not be applied to the whole view when the text has several, so both the
// apply to the selection and the apply to a single view leave it out. The button is an explicit
// request for this one run and goes ahead.
TEST_F(TextPanelApply, ASeveralStyleTextTakesNoPartInApplyAllButItsButtonStillApplies) {
    select({"Title"});
    auto text = panel(true);
    text->applyToSelection();
    EXPECT_TRUE(coordinator->styles.empty());
    {
        // apply() is not handed the transaction, but this is where its command would be queued.
        // The block lets go of it before the button starts an apply of its own.
        auto transaction = AXIBService::service(plat::URL::fromString(ib->url()), window, document, false);
        text->apply(std::make_shared<AXIBViewProxy>("Lbl-aa-001"), true);
        EXPECT_TRUE(transaction->commands.empty());
    }
    text->actionApply(text->applyButton.lock());
    EXPECT_EQ(coordinator->styles.size(), 1u);
    settle();
}

// Each panel lacks one thing: the first its font provider, the second its layer's bounds. A batch
// count of 0 shows that they stop before the selection is read, since reading it would already
// leave a batch.
TEST_F(TextPanelApply, WithoutFontProviderOrLayerSizeTheTextPanelDoesNothing) {
    select({"Title"});
    auto text = panel();
    text->fontProvider.reset();
    text->applyToSelection();
    auto sized = panel();
    // The container size of 120 by 40 is still set on this panel, but it does not stand in for the
    // layer's own bounds.
    sized->layer->bounds = nullptr;
    sized->applyToSelection();
    EXPECT_TRUE(coordinator->styles.empty());
    EXPECT_EQ(document->batchCount(), 0u);
}

// This panel works on the whole text of the layer, not on one run, so it fills texts and leaves
// the styles alone. It has two ways to apply: the selection goes through the coordinator, a single
// view queues a command.
TEST_F(TextPanelApply, TheAttributedPanelAppliesTheWholeTextThroughTheCoordinatorOrQueuesIt) {
    select({"Title", "Twin"});
    auto root = designWithTextLayer("ios");
    auto layer = root->layers[0];
    roots.push_back(root);
    // The attributed panel takes its text from the layer's text model, so the model has to be in
    // place before make().
    layer->extras().textModel = std::make_shared<MireloTextModel>("Two styles");
    auto attributed = AttributedTextInspectorViewController::make(layer, fonts, nullptr, nullptr, plugin);
    EXPECT_EQ(attributed->attributedString.string(), "Two styles");
    attributed->applyToSelection();
    ASSERT_EQ(coordinator->texts.size(), 1u);
    ASSERT_EQ(coordinator->texts[0].size(), 2u);
    EXPECT_EQ(coordinator->texts[0][0].layer, layer);
    // The same provider object must arrive, not just one that is equally empty.
    EXPECT_EQ(coordinator->fontProviders[0], fonts);
    coordinator->cancel = true;
    // A cancel behaves as in the single-run panel: thrown to the caller here, swallowed by the
    // button in the next step.
    EXPECT_THROW(attributed->applyToSelection(), ORVIBDocumentEditError);
    EXPECT_NO_THROW(attributed->actionApplyAttributedText(attributed->applyAttributedTextButton.lock()));
    {
        // The coordinator is still set to cancel, yet apply() on one view succeeds: it does not go
        // through the coordinator but adds a command to the open transaction. The commands are
        // read while this block still holds it.
        auto transaction = AXIBService::service(plat::URL::fromString(ib->url()), window, document, false);
        attributed->apply(std::make_shared<AXIBViewProxy>("Lbl-aa-001"), false);
        ASSERT_EQ(transaction->commands.size(), 1u);
        auto command = std::dynamic_pointer_cast<SetAttributedTextAXIBCommand>(transaction->commands[0]);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->attributedText.string(), "Two styles");
        transaction->isCancelled = true;
    }
    settle();
}

}  // namespace text_panels_test
