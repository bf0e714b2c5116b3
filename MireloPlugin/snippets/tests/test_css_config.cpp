/*
 * Checks the options panel for CSS snippets and the effect of its options on the generated CSS. A
 * configuration made of a position flag, an em flag and an em base goes into the controller, shows
 * up in its controls and comes back through closeCallback when actionRebuild runs. The view is
 * loaded before the controls are used, as they are reached through its outlets. The last test
 * leaves the panel out and sends such configurations through geometryProperties and the code
 * generator.
 */
#include <gtest/gtest.h>

#include "graphics/Image.h"
#include "snippets/CodeGenerator.h"
#include "snippets/CodeProperties.h"
#include "snippets/CSSConfigViewController.h"
#include "testing/TestSupport.h"

namespace mirelo {
namespace {

// A controller made as the CSS inspector makes it: from its nib, view loaded, configured.
std::shared_ptr<CSSConfigViewController> configured(const CSSConfig& config) {
    auto controller = CSSConfigViewController::make();
    controller->loadViewIfNeeded();
    controller->configure(config);
    return controller;
}

TEST(CSSConfigViewController, ConfigureShowsTheOptions) {
    auto controller = configured({false, false, 12});
    EXPECT_EQ(controller->positionCheckbox.lock()->state(), plat::ControlState::Off);
    // Segment 0 stands for pixels and segment 1 for em. The em base is filled in even while its
    // controls are hidden.
    EXPECT_EQ(controller->unitsSegmentedControl.lock()->selectedSegment(), 0);
    EXPECT_EQ(controller->emValue(), 12);
    EXPECT_EQ(controller->emValueTextField.lock()->stringValue(), "12");
    auto emControls = controller->emValueControlView.lock();
    EXPECT_TRUE(emControls->isHidden());

    // Drawn to PNG, the em controls' place shows the popover's background only.
    auto root = controller->view();
    plat::Image image = plat::Image::fromPNG(root->renderImage(1.0).pngData());
    ASSERT_EQ(image.pixelWidth(), 240);
    const plat::Rect place = emControls->frame();
    // A pixel near the corner serves as the sample of the bare background. It is reused for the
    // second drawing, so both counts are measured against the same color.
    const auto background = image.pixel(2, 2);
    int differing = 0;
    // The view counts y from the bottom and the image counts rows from the top, so the rows are
    // turned over. In an image 100 high, a place from y 20 to 40 covers rows 60 to 79.
    for (int x = int(place.minX()); x < int(place.maxX()); ++x)
        for (int y = image.pixelHeight() - int(place.maxY()); y < image.pixelHeight() - int(place.minY()); ++y)
            differing += image.pixel(x, y) != background;
    EXPECT_EQ(differing, 0);
    // Shown, the same place holds the field.
    controller->configure({true, true, 17});
    plat::Image shown = root->renderImage(1.0);
    differing = 0;
    for (int x = int(place.minX()); x < int(place.maxX()); ++x)
        for (int y = shown.pixelHeight() - int(place.maxY()); y < shown.pixelHeight() - int(place.minY()); ++y)
            differing += shown.pixel(x, y) != background;
    EXPECT_GT(differing, 0);
}

TEST(CSSConfigViewController, RebuildHandsBackTheOptions) {
    auto controller = configured({true, true, 20});
    std::vector<CSSConfig> handed;
    controller->actionRebuild(nullptr);  // no callback: nothing happens
    controller->closeCallback = [&handed](const CSSConfig& config) { handed.push_back(config); };

    auto segments = controller->unitsSegmentedControl.lock();
    // Clicking the segment changes the visibility at once, while the callback hears of it only on
    // actionRebuild.
    segments->performClickOnSegment(0);
    EXPECT_TRUE(controller->emValueControlView.lock()->isHidden());
    controller->positionCheckbox.lock()->performClick();
    controller->actionRebuild(nullptr);
    // The em base the user typed is kept, also with pixels chosen.
    segments->performClickOnSegment(1);
    EXPECT_FALSE(controller->emValueControlView.lock()->isHidden());
    controller->emValueTextField.lock()->typeText("16");
    controller->actionRebuild(nullptr);
    segments->performClickOnSegment(0);
    controller->emValueTextField.lock()->typeText("1x");  // no whole number: not taken
    controller->actionRebuild(nullptr);

    // Three rebuilds ran after the callback was set. The earlier one without a callback is not
    // delivered later.
    ASSERT_EQ(handed.size(), 3u);
    // The 20 survives the switch to pixels, and in the last entry 16 is still there because "1x"
    // was refused.
    EXPECT_EQ(handed[0], (CSSConfig{false, false, 20}));
    EXPECT_EQ(handed[1], (CSSConfig{false, true, 16}));
    EXPECT_EQ(handed[2], (CSSConfig{false, false, 16}));
}

TEST(CSSConfigViewController, ObservableEmValue) {
    auto controller = CSSConfigViewController::make();
    controller->loadViewIfNeeded();
    EXPECT_EQ(controller->emValue(), 0);
    std::vector<plat::Value> seen;
    // Only new values are asked for, so nothing arrives on registration, and configure must
    // announce the em base exactly once. The list is declared before the observation, so it is
    // still alive when the observation ends.
    plat::runtime::Observation observation(controller, "emValue", plat::runtime::ObservingOptionNew,
                                           [&seen](plat::Object&, const plat::runtime::KeyValueChange& change) {
                                               seen.push_back(change.newValue);
                                           });
    controller->configure({true, true, 18});
    EXPECT_EQ(seen, (std::vector<plat::Value>{plat::Value(18)}));
    EXPECT_EQ(plat::runtime::valueForKey(*controller, "emValue"), plat::Value(18));
}

TEST(CSSConfigViewController, ReleaseIsSaid) {
    testing::internal::CaptureStdout();
    {
        // The controller's only owner leaves scope inside this block, so its message is printed
        // before the captured output is read.
        auto controller = configured({true, true, 17});
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CSSConfigViewController deallocated!\n");
}

TEST(CSSOptions, UnitsOfTheGeneratedCss) {
    auto generator = CodeGenerator::make(plat::Bundle::open(orvtest::bundleDir()));
    ASSERT_TRUE(generator);
    Layer layer;
    layer.bounds = std::make_shared<Bounds>(0.0, 34.0, 0.0, 34.0);
    struct Case {
        CSSConfig config;
        double multiplier;
        const char* expected;
    };
    // The layer is 34 wide: 34 / 17 is 2em, and 34 / 2 is 17px. In the second case the em base is
    // also 17 but plays no part, as pixels are chosen.
    const Case cases[] = {{{false, true, 17}, 1, "width: 2em;"}, {{false, false, 17}, 2, "width: 17px;"},
                          {{true, true, 17}, 1, "left: 0em;"}};
    for (const auto& c : cases) {
        const CodeUnit unit = c.config.isEmUnits ? CodeUnit::em(c.config.emValue) : CodeUnit::px();
        // Anything the generator prints is caught and thrown away. The capture ends before the
        // assertion, which may leave the test, because only one capture of standard output can be
        // open at a time.
        testing::internal::CaptureStdout();
        auto text = generator->generate(geometryProperties(layer, unit, c.config.isPosition, c.multiplier), std::nullopt,
                                        std::nullopt, c.config.isEmUnits ? "em" : "px", SnippetLanguage::css);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(c.expected), std::string::npos) << *text;
        EXPECT_EQ(text->find("left:") != std::string::npos, c.config.isPosition) << *text;
    }
}

}  // namespace
}  // namespace mirelo
