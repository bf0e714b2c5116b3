// The drag-to-code popover with the real effect panels: which panels a layer's properties get, the
// ticks reaching the model, and what generate hands back.
#include <gtest/gtest.h>

#include "inspector/LayerEffectPanels.h"
#include "model/ModelRuntime.h"
#include "snippets/CodeGeneratorPopover.h"

using namespace mirelo;

namespace {

// A text layer's properties, as the code-generation builders give them (two shadows).
std::vector<CodeGenerationProperty> textLayerProperties(const std::shared_ptr<Layer>& layer) {
    // Both shadows sit in one array under a single property, and the popover has to split them
    // into a panel each. They are separate objects, which lets each be switched by itself. The
    // list is not in the order of the panels, so a test can see that the order comes from the view
    // type.
    auto shadow1 = RGBAColorModel::make(0, 0, 0, 0.5);
    auto shadow2 = RGBAColorModel::make(10, 20, 30, 1);
    return {
        {plat::Value(plat::ObjectPtr(layer)), LayerPropertyType::initialization, std::nullopt},
        {plat::Value(boxed(plat::Rect(0, 0, 375, 44))), LayerPropertyType::frame, std::nullopt},
        {plat::Value(0), LayerPropertyType::numberOfLines, std::nullopt},
        {plat::Value(80), LayerPropertyType::opacity, std::nullopt},
        {plat::Value("normal"), LayerPropertyType::blendMode, std::nullopt},
        {plat::Value(plat::Array{plat::Value(shadow1), plat::Value(shadow2)}), LayerPropertyType::shadows, std::nullopt},
        {plat::Value("Hello"), LayerPropertyType::text, std::nullopt},
        {plat::Value("Center"), LayerPropertyType::textAlign, std::nullopt},
        {plat::Value(RGBAColorModel::make(255, 0, 0, 1)), LayerPropertyType::textColor, std::nullopt},
    };
}

// Shares one model between the test and the popover: clicks on panels change it, and the callback
// records what the popover hands back. The model is complete before a popover loads its view,
// since loading builds the panels from it.
class CodeGeneratorPopoverTest : public ::testing::Test {
protected:
    // The panels and the popover are registered first, as both are made by storyboard identifier.
    void SetUp() override {
        registerLayerEffectPanels();
        ORVCodeGeneratorViewController::registerInStoryboard();
        model->name = "titleLabel";
        // The order matters: the type box is addressed by index, so UILabel is 0, UIImageView 1
        // and UIView 2.
        model->types = {GeneratorViewType::UILabel, GeneratorViewType::UIImageView, GeneratorViewType::UIView};
        model->selectedType = GeneratorViewType::UILabel;
        model->allProperties = textLayerProperties(layer);
        // Worked out from allProperties and the selected type, so both must be set beforehand. The
        // result is stored, and a test that assigns another type directly has to compute it again.
        model->displayedProperties = model->displayedPropertiesFor(model->selectedType);
    }
    // The model and the callback are set before the view loads; a popover loaded without its model
    // would have nothing to build panels from.
    std::shared_ptr<ORVCodeGeneratorViewController> makePopover() {
        auto popover = plat::Storyboard::named(kCodeGeneratorStoryboard)
                           ->instantiate<ORVCodeGeneratorViewController>(ORVCodeGeneratorViewController::kIdentifier);
        EXPECT_TRUE(popover);
        popover->model = model;
        // Records every answer in order, with an empty optional for a cancel. The lambda captures
        // the fixture, so the popover must not call back after the test has ended.
        popover->callback = [this](std::optional<CodeGeneratorChoice> choice) { choices.push_back(std::move(choice)); };
        popover->loadViewIfNeeded();
        return popover;
    }
    // effectViewControllers is filled when the view loads, so this may be called only on a popover
    // whose view is loaded.
    static std::vector<std::string> panelClasses(const ORVCodeGeneratorViewController& popover) {
        std::vector<std::string> names;
        for (const auto& panel : *popover.effectViewControllers) names.push_back(panel->className());
        return names;
    }

    std::shared_ptr<Layer> layer = std::make_shared<Layer>();
    CodeGenerationModelPtr model = std::make_shared<CodeGenerationModel>();
    std::vector<std::optional<CodeGeneratorChoice>> choices;
};

}  // namespace

TEST(GeneratorViewType, OnlyTheExactClassNamesMakeAType) {
    EXPECT_EQ(generatorViewTypeFromRawValue("UITextView"), GeneratorViewType::UITextView);
    EXPECT_EQ(generatorViewTypeRawValue(GeneratorViewType::UIImageView), "UIImageView");
    // A trailing space, a different case, an added prefix and the empty text each give no type:
    // the match is on the whole name, with no trimming or folding.
    for (const char* text : {"UILabel ", "uilabel", "IBUILabel", ""}) EXPECT_EQ(generatorViewTypeFromRawValue(text), std::nullopt);
}

TEST_F(CodeGeneratorPopoverTest, ATextLayersPanelsComeByIdentifierInTheTypesOrder) {
    auto popover = makePopover();
    // The nine properties with the second shadow would make ten panels, but nine come:
    // numberOfLines and text together bring one LayerTextViewController. The colour panels at 3
    // and 4 are the shadows, and the one at 7 belongs to the text colour.
    EXPECT_EQ(panelClasses(*popover),
              (std::vector<std::string>{"LayerEffectViewController", "LayerFrameViewController",
                                        "LayerOpacityViewController", "LayerColorViewController",
                                        "LayerColorViewController", "LayerBlendingViewController",
                                        "LayerTextViewController", "LayerColorViewController",
                                        "LayerTextAlignViewController"}));
    const auto& panels = *popover->effectViewControllers;
    // The initialisation: titled "Init", unticked, switchable without a value.
    EXPECT_EQ(panels[0]->enableButton.lock()->title(), "Init");
    EXPECT_FALSE(panels[0]->on());
    EXPECT_TRUE(panels[0]->enableButton.lock()->isEnabled());
    // The blend mode: unticked and fixed.
    EXPECT_FALSE(panels[5]->on());
    EXPECT_FALSE(panels[5]->enableButton.lock()->isEnabled());
    // Colour panels are named by their kind; each shadow has its own.
    auto shadow = std::dynamic_pointer_cast<LayerColorViewController>(panels[3]);
    EXPECT_EQ(shadow->name, title(LayerPropertyType::shadows));
    EXPECT_EQ(shadow->nameLabel.lock()->stringValue(), title(LayerPropertyType::shadows));
    // The value 80 is already a percentage, so it is shown as "80%" without scaling.
    EXPECT_EQ(std::dynamic_pointer_cast<LayerOpacityViewController>(panels[2])->opacityLabel.lock()->stringValue(), "80%");
    // The stack's height is kept by hand through a constraint and has to equal the sum of the
    // panel heights, with nothing added for spacing; otherwise panels would be cut off or leave a
    // gap.
    double total = 0;
    for (const auto& panel : panels) total += panel->view()->frame().height();
    EXPECT_EQ(popover->effectsStackViewConstraint->constant, total);
    EXPECT_EQ(popover->effectsStackView.lock()->views(plat::StackViewGravity::Top).size(), panels.size());
    EXPECT_EQ(popover->languagePopUpButton.lock()->indexOfSelectedItem(), 0);
    // Both conditions hold from the start: the model has a name, and properties such as the frame
    // are ticked.
    EXPECT_TRUE(popover->generateButton.lock()->isEnabled());
}

TEST_F(CodeGeneratorPopoverTest, TicksReachTheModelAndGenerateHandsItBackOnce) {
    auto popover = makePopover();
    const auto& panels = *popover->effectViewControllers;
    // One shadow off: the other stays selected, alone.
    panels[3]->enableButton.lock()->performClick();
    // Gives the number of shadows still selected. With every shadow off the model drops the whole
    // property, so 0 stands for a missing entry and not for an empty array.
    auto shadowsOf = [&] {
        for (const auto& p : model->selectedProperties())
            if (p.type == LayerPropertyType::shadows) return p.value.array()->size();
        return std::size_t(0);
    };
    EXPECT_EQ(shadowsOf(), 1u);
    // The second shadow goes off as well, after which no shadows entry may be left in the
    // selection.
    panels[4]->enableButton.lock()->performClick();
    EXPECT_EQ(shadowsOf(), 0u);
    panels[0]->enableButton.lock()->performClick();  // Init on

    popover->generateButton.lock()->performClick();
    ASSERT_EQ(choices.size(), 1u);
    ASSERT_TRUE(choices[0]);
    EXPECT_EQ(choices[0]->name, "titleLabel");
    EXPECT_EQ(choices[0]->type, GeneratorViewType::UILabel);
    EXPECT_EQ(choices[0]->lang, SnippetLanguage::swift);
    std::vector<LayerPropertyType> kinds;
    for (const auto& p : choices[0]->selectedProperties) kinds.push_back(p.type);
    // Seven of the nine kinds remain. The shadows were switched off, the blend mode is fixed at
    // off, and the initialisation is there because it was ticked above. The order is the view
    // type's, with opacity ahead of numberOfLines.
    EXPECT_EQ(kinds, (std::vector<LayerPropertyType>{LayerPropertyType::initialization, LayerPropertyType::frame,
                                                     LayerPropertyType::opacity, LayerPropertyType::numberOfLines,
                                                     LayerPropertyType::text, LayerPropertyType::textColor,
                                                     LayerPropertyType::textAlign}));

    popover->cancelButton.lock()->performClick();
    // Cancel uses the same callback and adds a second entry, an empty one, so a caller tells the
    // two outcomes apart by whether there is a choice.
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_FALSE(choices[1]);
}

TEST_F(CodeGeneratorPopoverTest, AStoredLanguageIsChosenAndAnotherTypeShowsItsOwnPanels) {
    // Built by hand and not by makePopover, because the language has to be set before the view
    // loads and makePopover loads it at once.
    auto popover = plat::Storyboard::named(kCodeGeneratorStoryboard)
                       ->instantiate<ORVCodeGeneratorViewController>(ORVCodeGeneratorViewController::kIdentifier);
    popover->model = model;
    popover->currentLang = SnippetLanguage::objC;
    popover->loadViewIfNeeded();
    // The menu position is not the same as a count of the languages tested here: Swift is at 0 and
    // Objective-C at 2.
    EXPECT_EQ(popover->languagePopUpButton.lock()->indexOfSelectedItem(), 2);

    popover->typeComboBox.lock()->performSelectItem(2);  // UIView
    EXPECT_EQ(model->selectedType, GeneratorViewType::UIView);
    // Choosing the type rebuilds the panels: the three for text, text colour and alignment go, and
    // the six a plain view shares with the label stay in the same order.
    EXPECT_EQ(panelClasses(*popover),
              (std::vector<std::string>{"LayerEffectViewController", "LayerFrameViewController",
                                        "LayerOpacityViewController", "LayerColorViewController",
                                        "LayerColorViewController", "LayerBlendingViewController"}));
}

TEST_F(CodeGeneratorPopoverTest, GenerateNeedsANameAndSomethingTicked) {
    model->name.clear();
    model->selectedType = GeneratorViewType::UIView;
    // Assigning selectedType does not refresh the stored list, so it is computed again here,
    // before the popover builds its panels.
    model->displayedProperties = model->displayedPropertiesFor(GeneratorViewType::UIView);
    auto popover = makePopover();
    auto generate = popover->generateButton.lock();
    EXPECT_FALSE(generate->isEnabled());
    // Typing has to reach the model and bring the button's state up to date at once, without the
    // field losing focus.
    popover->nameTextField.lock()->typeText("x");
    EXPECT_TRUE(generate->isEnabled());
    // Clicks only the panels that are on. A click toggles, so clicking the unticked initialisation
    // would switch it on and leave something selected.
    for (const auto& panel : *popover->effectViewControllers)
        if (panel->on()) panel->enableButton.lock()->performClick();
    EXPECT_TRUE(model->selectedProperties().empty());
    // The name is still "x" here, so the button is disabled by the empty selection alone.
    EXPECT_FALSE(generate->isEnabled());
    popover->nameTextField.lock()->typeText("");
    EXPECT_FALSE(generate->isEnabled());
}

TEST(CodeGenerationModel, SwitchingByValueFindsEntriesByIdentityAndAnAttributedStringBringsItsText) {
    // Two shadows with equal colours are a real case, and a search by value would find the first
    // one for both. Switching therefore has to go by the object itself.
    auto first = RGBAColorModel::make(1, 2, 3, 1);
    auto second = RGBAColorModel::make(1, 2, 3, 1);  // equal, not the same object
    // Serves here as an object to be found by identity; what kind of object it is plays no part in
    // the switching.
    auto converter = std::make_shared<CornerRadiusConverter>();
    CodeGenerationModel model;
    model.allProperties = {
        {plat::Value(plat::Array{plat::Value(first), plat::Value(second)}), LayerPropertyType::shadows, std::nullopt},
        {plat::Value("multiply"), LayerPropertyType::blendMode, std::nullopt},
        {plat::Value(converter), LayerPropertyType::attributedString, std::nullopt},
        {plat::Value("model"), LayerPropertyType::attributedText, std::nullopt},
    };
    model.displayedProperties = model.displayedPropertiesFor(GeneratorViewType::UILabel);
    // All four entries are listed, the attributed text among them although it gets no panel. The
    // assertion also guards the index used next.
    ASSERT_EQ(model.displayedProperties.size(), 4u);
    EXPECT_FALSE(model.displayedProperties[1].enabled);  // the blend mode

    // Switches off the second of two equal colours. If equality decided, the first would go
    // instead, and the pointer check below would fail.
    model.setOn(false, plat::Value(second));
    auto selected = model.selectedProperties();
    ASSERT_FALSE(selected.empty());
    ASSERT_EQ(selected[0].type, LayerPropertyType::shadows);
    ASSERT_EQ(selected[0].value.array()->size(), 1u);
    // Compares the object and not its colour, as both shadows have the same components and a
    // comparison by value could not tell which one was kept.
    EXPECT_EQ((*selected[0].value.array())[0].object(), first);

    // The attributed text has no panel of its own: it follows the attributed string.
    model.setOn(false, plat::Value("model"));
    std::vector<LayerPropertyType> kinds;
    for (const auto& p : model.selectedProperties()) kinds.push_back(p.type);
    // The attributed text is still selected although it was just switched off by its own value.
    // The blend mode is missing because it is fixed at off, as in the popover.
    EXPECT_EQ(kinds, (std::vector<LayerPropertyType>{LayerPropertyType::shadows, LayerPropertyType::attributedString,
                                                     LayerPropertyType::attributedText}));
    // Switching the attributed string off takes its text along: after this line and the last
    // shadow's, nothing may be left, without a further call for the text.
    model.setOn(false, plat::Value(converter));
    model.setOn(false, plat::Value(first));
    EXPECT_TRUE(model.selectedProperties().empty());
}
