// The drag-to-code popover's effect panels: what each shows of its value, the checkbox and its
// "on" notices, and the swatch's drawing.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "common/ShellResources.h"
#include "foundation/Files.h"
#include "graphics/BitmapContext.h"
#include "inspector/LayerEffectPanels.h"
#include "model/MireloTextModel.h"
#include "model/ModelRuntime.h"
#include "model/StyleModel.h"
#include "runtime/KeyValue.h"
#include "service/BundleItem.h"
#include "snippets/CodeProperties.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

// The view is loaded before the value is shown, because the tests read labels that exist once the
// view is there. updateFromValue is called by hand, so no test depends on setValue refreshing the
// view by itself. The labels are weak pointers, so the caller has to keep the returned panel for
// as long as it reads them.
template <class Panel>
std::shared_ptr<Panel> loadedPanel(plat::Value value) {
    auto panel = std::make_shared<Panel>();
    panel->loadViewIfNeeded();
    panel->setValue(std::move(value));
    panel->updateFromValue();
    return panel;
}

// The pointer is locked without a check, so the panel must be loaded and still held. The text
// comes back as a copy and outlives the field.
std::string effectLabelText(const std::weak_ptr<plat::TextField>& field) { return field.lock()->stringValue(); }

// Sets the horizontal radius alone and leaves the other fields at their defaults; the radius row
// below gets its "4.0pt" from the 4 given here.
std::shared_ptr<CornerRadiusConverter> radiusConverter(float horizontal) {
    auto converter = std::make_shared<CornerRadiusConverter>();
    converter->horizontal = horizontal;
    return converter;
}

}  // namespace

TEST(EffectPanels, EachShowsItsValueAsWritten) {
    struct Row {
        const char* what;
        // A closure rather than a finished list, so a row's panel is built when the loop reaches
        // that row and not while the table is set up.
        std::function<std::vector<std::string>()> shown;
        std::vector<std::string> expected;
    };
    // The labels are read in the order x, y, width, height. Whole numbers lose their decimals and
    // others keep them: 375 reads "375pt" and 12.5 reads "12.5pt".
    auto frame = [](plat::Rect r) {
        auto p = loadedPanel<LayerFrameViewController>(plat::Value(boxed(r)));
        return std::vector<std::string>{effectLabelText(p->xLabel), effectLabelText(p->yLabel), effectLabelText(p->wLabel), effectLabelText(p->hLabel)};
    };
    // Takes a pointer to member, so one lambda serves every panel with a single label to check.
    // The panel is passed by value, which keeps it alive while its weak label is read.
    auto single = [](auto panel, auto label) { return std::vector<std::string>{effectLabelText((*panel).*label)}; };
    // The size is written with one decimal and a space, 17 as "17.0 pt". It has to be a number:
    // when it is absent or a text, the family and the style stay empty too, as the last two font
    // rows show.
    auto font = [](plat::Dictionary d) {
        auto p = loadedPanel<LayerFontViewController>(plat::Value(std::move(d)));
        return std::vector<std::string>{effectLabelText(p->familyLabel), effectLabelText(p->styleLabel), effectLabelText(p->sizeLabel)};
    };
    const Row rows[] = {
        {"frame", [&] { return frame({0, 0, 375, 667}); }, {"0pt", "0pt", "375pt", "667pt"}},
        {"half width", [&] { return frame({10, 20, 12.5, 44}); }, {"10pt", "20pt", "12.5pt", "44pt"}},
        {"rotation",
         [&] {
             return single(loadedPanel<LayerRotationViewController>(plat::Value(45)),
                           &LayerRotationViewController::rotateLabel);
         },
         {"45°"}},
        {"opacity",
         [&] {
             // The value is already a percentage: 80 gives "80%", with no scaling from a fraction.
             return single(loadedPanel<LayerOpacityViewController>(plat::Value(80)),
                           &LayerOpacityViewController::opacityLabel);
         },
         {"80%"}},
        {"radius",
         [&] {
             // The radius has a fixed decimal but no space before the unit, unlike the font size.
             // The value is a converter object here, not a plain number.
             return single(loadedPanel<LayerRadiusViewController>(plat::Value(radiusConverter(4))),
                           &LayerRadiusViewController::radiusLabel);
         },
         {"4.0pt"}},
        {"blending",
         [&] {
             return single(loadedPanel<LayerBlendingViewController>(plat::Value("multiply")),
                           &LayerBlendingViewController::blendingLabel);
         },
         {"multiply"}},
        {"font", [&] { return font({{"family", "Helvetica"}, {"style", "Bold"}, {"size", 17}}); },
         {"Helvetica", "Bold", "17.0 pt"}},
        {"font without size", [&] { return font({{"family", "Helvetica"}, {"style", "Bold"}}); }, {"", "", ""}},
        {"font with a text size", [&] { return font({{"family", "Helvetica"}, {"style", "Bold"}, {"size", "17"}}); },
         {"", "", ""}},
        // A value of another kind leaves the labels as they were.
        {"rotation given a text",
         [&] {
             // The text "45" is not converted to a number. The panel is fresh, so the label it
             // leaves alone is still empty.
             return single(loadedPanel<LayerRotationViewController>(plat::Value("45")),
                           &LayerRotationViewController::rotateLabel);
         },
         {""}},
    };
    // Each row builds its own panel here, so nothing carries over from one row to the next, and a
    // failing row does not stop those after it.
    for (const auto& row : rows) EXPECT_EQ(row.shown(), row.expected) << row.what;
}

TEST(EffectPanels, AlignmentTextsChooseTheirTitleAndImageExactly) {
    // The columns are the value, the title and the image name. The match respects case: "Center"
    // is centred, while "center" falls through to Left like a text the panel does not know.
    // "Justified" is shown under the shorter title "Justify".
    const std::tuple<const char*, const char*, const char*> table[] = {
        {"Center", "Center", "center"}, {"Justified", "Justify", "justify"}, {"Right", "Right", "right"},
        {"center", "Left", "left"},     {"Left", "Left", "left"},
    };
    for (const auto& [value, title, image] : table) {
        auto panel = loadedPanel<LayerTextAlignViewController>(plat::Value(value));
        EXPECT_EQ(effectLabelText(panel->textLabel), title) << value;
        EXPECT_TRUE(panel->alignmentImageView.lock()->image().sameImage(ShellResources::image(image))) << value;
    }
}

// One panel takes three values in turn, and each step starts from what the step before left. The
// last one needs this: the swatch can only be seen to keep its gradient if it had one.
TEST(EffectPanels, TheColourPanelShowsColoursAndGradientsAndItsNameWhateverItIsGiven) {
    // The model counts its components to 255 and the swatch to 1, so 51 becomes 51 / 255 = 0.2.
    // The alpha of 0.5 passes through unscaled.
    auto color = RGBAColorModel::make(255, 51, 0, 0.5);
    auto panel = loadedPanel<LayerColorViewController>(plat::Value(color));
    auto swatch = panel->colorView.lock();
    EXPECT_EQ(swatch->mode, ORVLayerEffectViewMode::solid);
    EXPECT_EQ(swatch->color, plat::Color::rgb(1, 0.2, 0, 0.5));
    EXPECT_EQ(effectLabelText(panel->nameLabel), "");

    auto gradient = Gradient::fromJSON(boost::json::parse(R"({"type":"linear","interfaceIconFrameDimmed":1,"colors":[
        {"location":0,"color":{"red":255,"green":0,"blue":0,"alpha":1}},
        {"location":1,"color":{"red":0,"green":0,"blue":255,"alpha":1}}]})").as_object());
    // Stops the test if the JSON gave no gradient, since the checks below all build on it.
    ASSERT_TRUE(gradient);
    panel->setValue(plat::Value(gradient));
    panel->updateFromValue();
    EXPECT_EQ(swatch->mode, ORVLayerEffectViewMode::gradient);
    EXPECT_EQ(swatch->colors, (std::vector<plat::Color>{plat::Color::rgb(1, 0, 0), plat::Color::rgb(0, 0, 1)}));
    EXPECT_EQ(swatch->locations, (std::vector<double>{0, 1}));

    // A text is no colour: the swatch stays; the name shows.
    panel->setName("Fill");
    // The name was set just before, so this one update shows both halves of the rule: the value is
    // refused and the name is still written.
    panel->setValue(plat::Value("not a colour"));
    panel->updateFromValue();
    EXPECT_EQ(swatch->mode, ORVLayerEffectViewMode::gradient);
    // The two stops of the gradient above are still there, so a refused value does not clear the
    // colours either.
    EXPECT_EQ(swatch->colors->size(), 2u);
    EXPECT_EQ(effectLabelText(panel->nameLabel), "Fill");

    // The swatch: the checkerboard layer, the gradient clipped to the rounded rectangle, the
    // inner shadow's two transparency layers.
    swatch->setFrameSize({20, 20});
    // The recorder notes the drawing calls with their numbers, so the checks below look at what
    // was asked of the context and not at pixels.
    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    plat::BitmapContext bitmap(20, 20);
    bitmap.context().setRecorder(recorder);
    swatch->draw(bitmap.context(), swatch->bounds());
    EXPECT_EQ(swatch->layer()->cornerRadius, 5.0);
    EXPECT_EQ(swatch->layer()->borderWidth, 0.5);
    EXPECT_TRUE(swatch->layer()->backgroundColor && swatch->layer()->backgroundColor->isPattern());
    auto gradients = recorder->named("drawLinearGradient");
    ASSERT_EQ(gradients.size(), 1u);
    // The gradient runs down the middle of the 20 by 20 swatch: x is 20 / 2 = 10 at both ends, and
    // y goes from 20 to 0.
    EXPECT_EQ(gradients[0].numbers, (std::vector<double>{10, 20, 10, 0, 0}));
    EXPECT_EQ(recorder->named("beginTransparencyLayer").size(), 2u);
    EXPECT_EQ(recorder->named("setAlpha").back().numbers, std::vector<double>{0.5});
}

TEST(EffectPanels, TheImagePanelLeavesAViewWhoseFileIsMissingAsItWas) {
    // Declared first and so destroyed last, after the bundle item and the panel that work with
    // files during the test.
    orvtest::TempHome home;
    auto bundle = std::make_shared<MireloBundleItem>("design-1", "Design", "b", std::nullopt, std::nullopt,
                                                     std::nullopt, "3", std::nullopt, std::nullopt, std::nullopt,
                                                     "ready", ORVPlatrofmType::iOS);
    ASSERT_TRUE(plat::fs::createDirectory(*bundle->assetsPath(), true));
    // Writes the 1x and 3x pictures and leaves out 2x, which is the missing file the test is
    // about. The directory has to exist before this.
    for (auto format : {ORVAssetScaleFormat::png1x, ORVAssetScaleFormat::png3x})
        ASSERT_TRUE(plat::Image::blank({4, 4}).writePNG(*bundle->assetPath("logo", format)));

    auto panel = std::make_shared<LayerImageViewController>();
    // The value is just the asset's name, so the panel needs the bundle item to find the files for
    // it; it is set before the value is shown.
    panel->setBundleItem(bundle);
    panel->loadViewIfNeeded();
    // One point square, so it cannot be mistaken for the 4 by 4 pictures on disk.
    const auto before = plat::Image::blank({1, 1});
    panel->image2xImageView.lock()->setImage(before);
    panel->setValue(plat::Value("logo"));
    panel->updateFromValue();
    EXPECT_EQ(effectLabelText(panel->assetNameTextField), "logo");
    // The pictures there are decoded off the main thread and fill their views on it.
    ASSERT_TRUE(orvtest::pumpUntil([&] {
        // Waits for both pictures, as neither is assumed to arrive first. The 2x view cannot be
        // part of the condition, because it holds an image from the start.
        return panel->image1xImageView.lock()->image() && panel->image3xImageView.lock()->image();
    }));
    EXPECT_EQ(panel->image1xImageView.lock()->image().size(), (plat::Size{4, 4}));
    EXPECT_TRUE(panel->image2xImageView.lock()->image().sameImage(before));
    EXPECT_EQ(panel->image3xImageView.lock()->image().size(), (plat::Size{4, 4}));
}

TEST(EffectPanels, TextRunsShowFontNameAndStyleOnceAndTheAttributedTextSizesThePanel) {
    auto model = std::make_shared<MireloTextModel>("Hello world");
    // The run carries the whole text and a range; {0, 5} picks out "Hello", which the text label
    // shows below.
    auto style = [&](const char* font, const char* styleName) {
        auto run = std::make_shared<TextStyleModel>("Hello world", TextRange{0, 5}, model);
        run->fontName = font;
        run->fontStyleName = styleName;
        run->color = RGBAColorModel::make(0, 0, 255, 1);
        return run;
    };
    // The font name already contains the style, so "Bold" is not added again. The plain
    // "Helvetica" further down gets it after a space.
    auto bold = loadedPanel<LayerAttributedTextAttributeViewController>(plat::Value(style("Helvetica-Bold", "Bold")));
    EXPECT_EQ(effectLabelText(bold->fontLabel), "Helvetica-Bold");
    EXPECT_EQ(effectLabelText(bold->textLabel), "Hello");
    EXPECT_EQ(effectLabelText(bold->rgbaLabel), RGBAColorModel::make(0, 0, 255, 1)->rgbaString());
    EXPECT_EQ(bold->colorView.lock()->layer()->cornerRadius, 4.0);
    auto plain = loadedPanel<LayerAttributedTextAttributeViewController>(plat::Value(style("Helvetica", "Bold")));
    EXPECT_EQ(effectLabelText(plain->fontLabel), "Helvetica Bold");

    auto attributed = loadedPanel<LayerAttributedTextViewController>(plat::Value(plat::ObjectPtr(model)));
    EXPECT_EQ(attributed->keyTextView->textStorage().string(), "Hello world");
    // The height constraint has grown with the text, and the view's frame must already match it
    // without a further layout pass by the test.
    EXPECT_GT(attributed->viewHeightConstraint->constant, 43.0);
    EXPECT_EQ(attributed->view()->frame().height(), attributed->viewHeightConstraint->constant);
}

TEST(EffectPanels, TickingTheCheckboxSetsOnAndTellsObserversOnce) {
    auto panel = std::make_shared<LayerTextViewController>();
    // Set before the view is loaded, so this also checks that the checkbox picks up a state given
    // to the panel earlier.
    panel->setEnabled(true);
    panel->loadViewIfNeeded();
    auto box = panel->enableButton.lock();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->state(), plat::ControlState::Off);
    std::vector<bool> notices;
    // Declared after the list it writes to, so it is destroyed first and its callback cannot reach
    // a list that is gone.
    plat::runtime::Observation observation(panel, "on", plat::runtime::ObservingOptionNew,
                                           [&](plat::Object&, const plat::runtime::KeyValueChange& change) {
                                               // The new value may hold no boolean; the first test
                                               // guards the dereference, and such a change is noted
                                               // as false.
                                               notices.push_back(change.newValue.boolValue() && *change.newValue.boolValue());
                                           });
    // The click turns the box from Off to On. Exactly one notice may follow, so a checkbox and a
    // property that set each other in turn would show up as a second entry.
    box->performClick();
    EXPECT_TRUE(panel->on());
    EXPECT_EQ(notices, std::vector<bool>{true});

    // Set by the host: the checkbox follows.
    panel->setOn(false);
    EXPECT_EQ(box->state(), plat::ControlState::Off);
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
}
