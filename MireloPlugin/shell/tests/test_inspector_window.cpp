// The layer inspector inside the whole application: a plugin window opens the fixture design, a
// layer selected on the canvas gets its sections, and an apply goes through the window's own
// Xcode service to the XIB that the simulated Xcode "9.4.1" shows, on the XML route (xmllint reads
// the file); its bubble shows and is removed 1.0 s later on the manual clock.
#include <gtest/gtest.h>

#include "inspector/ORVBubbleView.h"
#include "inspector/tests/InspectorTest.h"
#include "inspector/ORVDisclosureViewController.h"
#include "inspector/ORVInspectorHeaderViewController.h"
#include "inspector/ORVInspectorService.h"
#include "inspector/ORVSizeViewController.h"
#include "inspector/CSSInspectorViewController.h"
#include "inspector/MultipleLayerSelectionViewController.h"
#include "inspector/ResizingViewController.h"
#include "inspector/TextInspectorViewController.h"
#include "viewer/LayersTreeController.h"
#include "shell/InspectorInstall.h"
#include "shell/tests/XibWindowFixture.h"

using namespace mirelo;

namespace {

class InspectorInWindow : public orvtest::XibWindowTest {
protected:
    void selectInXcode(const std::vector<std::string>& names) {
        plat::Array rows;
        for (const auto& name : names) rows.emplace_back(session->xcode(0).row(name));
        session->xcode(0).outline()->set("AXSelectedRows", rows);
    }
    std::string frameWidth(const std::string& id) const {
        return xibValue("//*[@id='" + id + "']/rect[@key='frame']/@width");
    }
};

TEST_F(InspectorInWindow, ASelectedLayerShowsItsSectionsAndItsApplyChangesTheXIBWithABubbleGoneOneSecondLater) {
    content->openBundle(fixtureDesign());
    session->advance(0.002);
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(content->previewPanelController());
    ASSERT_TRUE(panel);
    // The window's plugin is the inspector's, with the Xcode service of its window.
    auto plugin = std::dynamic_pointer_cast<InspectorPlugin>(panel->mireloPlugin.lock());
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(std::dynamic_pointer_cast<AXIDEService>(plugin->ideService()));
    EXPECT_TRUE(std::dynamic_pointer_cast<ORVInspectorHeaderViewController>(panel->headerViewController));

    // The red square (60 x 60 points) chosen on the canvas: its View section first.
    panel->selectLayer(content->rootLayer->layers[0]);
    ASSERT_FALSE(panel->inspectorViewControllers.empty());
    auto section = std::dynamic_pointer_cast<ORVDisclosureViewController>(panel->inspectorViewControllers[0]);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->headerLabel.lock()->stringValue(), "View");
    ASSERT_EQ(section->viewControllers().size(), 1u);
    auto view = std::dynamic_pointer_cast<ORVSizeViewController>(section->viewControllers()[0]);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->plugin(), plugin);
    EXPECT_EQ(view->layer, content->rootLayer->layers[0]);
    EXPECT_EQ(view->widthLabel.lock()->stringValue(), "60pt");
    EXPECT_EQ(view->bundleId, "d1");

    ASSERT_NE(frameWidth("Lbl-aa-001"), "60.0");
    selectInXcode({"Title"});
    auto applySize = view->applySizeButton.lock();
    ASSERT_TRUE(applySize);
    auto watch = inspector_test::watchBubblesOf(applySize);
    applySize->performClick();
    waitForBatches();
    EXPECT_EQ(frameWidth("Lbl-aa-001"), "60.0");
    EXPECT_EQ(editor->closes, 1) << "one batch";
    EXPECT_TRUE(alerts.presented().empty());
    ASSERT_EQ(watch->bubbles.size(), 1u);
    auto bubble = watch->bubbles[0];
    EXPECT_EQ(bubble->state(), BubbleState::Applied);
    // On the button's row, in the button's own container.
    EXPECT_EQ(bubble->frame().size, (plat::Size{200, 16}));
    EXPECT_EQ(bubble->frame().midY(), applySize->frame().midY());
    EXPECT_EQ(bubble->superviewPtr(), applySize->superviewPtr());

    // Still shown 0.99 s after it appeared, removed at 1.0 s.
    if (session->clock()->monotonic() < watch->addedAt + 1.0) session->advance(1.0);
    session->pump();
    EXPECT_EQ(watch->shownLater->load(), 1);
    EXPECT_FALSE(bubble->superviewPtr());
}

// What the application registers: a text layer's attributed and text panels, a web design's CSS
// section, a resizing layer's section, the summary of two layers, and the layers outline in the
// design page beside the canvas.
TEST_F(InspectorInWindow, TheWindowsPanelsTextCSSResizingTheSummaryOfTwoLayersAndTheOutline) {
    content->setMireloProjectItem(std::make_shared<MireloProjectItem>("p1", std::nullopt, "Project", std::nullopt,
                                                                      std::nullopt, std::nullopt, std::nullopt,
                                                                      std::nullopt, std::nullopt, std::nullopt));
    content->openBundle(fixtureDesign());
    session->advance(0.002);
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(content->previewPanelController());
    ASSERT_TRUE(panel);
    auto root = content->rootLayer;
    ASSERT_GE(root->layers.size(), 2u);
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& vc : panel->inspectorViewControllers) {
            if (auto section = std::dynamic_pointer_cast<ORVDisclosureViewController>(vc))
                out.push_back(section->headerLabel.lock()->stringValue());
            else if (std::dynamic_pointer_cast<AttributedTextInspectorViewController>(vc))
                out.push_back("attributed");
            else if (std::dynamic_pointer_cast<TextInspectorViewController>(vc))
                out.push_back("text");
        }
        return out;
    };
    auto contains = [](const std::vector<std::string>& list, const std::string& title) {
        return std::find(list.begin(), list.end(), title) != list.end();
    };

    // Two layers: their distance above the list, whose summary counts them.
    panel->showLayers({root->layers[0], root->layers[1]});
    auto list = std::dynamic_pointer_cast<MultipleLayerSelectionViewController>(panel->multipleLayerSelectionVC);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selectedTitleLabel.lock()->stringValue(), "Selected (2)");
    EXPECT_NE(list->outputWidthLabel.lock()->stringValue(), "");

    // A layer with a resizing behaviour, then on a web design: its Resizing and CSS sections.
    auto square = root->layers[0];
    square->resizingType = ResizingType::pinToCorner;
    panel->setSelectedLayer(nullptr);
    panel->selectLayer(square);
    EXPECT_TRUE(contains(titles(), "Resizing")) << ::testing::PrintToString(titles());
    EXPECT_FALSE(contains(titles(), "CSS"));
    root->type = std::string("web");
    panel->setSelectedLayer(nullptr);
    panel->selectLayer(square);
    EXPECT_TRUE(contains(titles(), "CSS")) << ::testing::PrintToString(titles());
    root->type = std::string("ios");

    // A text of two styles: the attributed panel and one text panel each.
    auto text = Layer::makePrepared();
    text->type = std::string("textLayer");
    text->name = std::string("Caption");
    text->bounds = std::make_shared<Bounds>(0, 80, 0, 20);
    text->ancestor = root;
    auto model = std::make_shared<MireloTextModel>("Hello you");
    model->textStyleItems = std::vector<std::shared_ptr<TextStyleModel>>{
        std::make_shared<TextStyleModel>("Hello you", TextRange{0, 5}, model),
        std::make_shared<TextStyleModel>("Hello you", TextRange{5, 4}, model)};
    model->paragraphStyleItems = std::vector<std::shared_ptr<ParagraphStyleModel>>{};
    text->extras().textModel = model;
    panel->setSelectedLayer(nullptr);
    panel->selectLayer(text);
    auto shown = titles();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "text"), 2) << ::testing::PrintToString(shown);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "attributed"), model->shouldUseAttributedText() ? 1 : 0);

    // The outline lies in the window, left of the canvas, listing the design's layers.
    session->advance(0.2);
    auto outline = std::dynamic_pointer_cast<LayersTreeController>(content->layersTreeView());
    ASSERT_TRUE(outline);
    ASSERT_TRUE(outline->isViewLoaded());
    EXPECT_EQ(outline->view()->window(), content->view()->window());
    EXPECT_GT(outline->view()->frame().width(), 0);
    EXPECT_LT(outline->view()->frame().minX(), panel->view()->frame().minX());
    auto view = outline->outlineView.lock();
    ASSERT_TRUE(view);
    EXPECT_GT(view->numberOfRows(), 0);
}

}  // namespace
