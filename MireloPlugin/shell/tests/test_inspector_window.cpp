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
    EXPECT_EQ(bubble->frame(), (plat::Rect{watch->frame().origin.x + 6, applySize->frame().origin.y, 200, 16}));

    // Still shown 0.99 s after it appeared, removed at 1.0 s.
    if (session->clock()->monotonic() < watch->addedAt + 1.0) session->advance(1.0);
    session->pump();
    EXPECT_EQ(watch->shownLater->load(), 1);
    EXPECT_FALSE(bubble->superviewPtr());
}

}  // namespace
