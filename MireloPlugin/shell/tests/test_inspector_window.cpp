// The layer inspector inside the whole application: a plugin window opens the fixture design, a
// layer selected on the canvas gets its sections, and an apply goes through the window's own
// Xcode service to the XIB that the simulated Xcode "9.4.1" shows, on the XML route (xmllint reads
// the file); its bubble shows and is removed 1.0 s later on the manual clock.
#include <gtest/gtest.h>

#include "ibautomation/document/tests/DocumentTest.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/tests/InspectorTest.h"
#include "inspector/ORVDisclosureViewController.h"
#include "inspector/ORVInspectorHeaderViewController.h"
#include "inspector/ORVInspectorService.h"
#include "inspector/ORVSizeViewController.h"
#include "shell/InspectorInstall.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Alert.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/tests/ViewerFixtures.h"
#include "windowserver/SessionEvents.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

MireloBundleItemPtr windowTestDesign() {
    auto item = std::make_shared<MireloBundleItem>();
    item->id = std::optional<std::string>("d1");
    item->bundle = std::optional<std::string>("d1");
    item->projectId = std::optional<std::string>("p1");
    return item;
}

class InspectorInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        MireloCanvasController::install();
        PreviewPanelController::install();
        AXIBDocument::setProcessingCoverFactory([](std::shared_ptr<Marionet::XCIDEWindow> target) {
            return OverlayWindowController::make<ibdocument_test::PasslessCover>(target);
        });
        DesktopSession::Options options;
        options.xcode = "9.4.1";
        session = std::make_unique<DesktopSession>(options);
        orvtest::useServiceAPIPath();
        ASSERT_TRUE(session->ready()) << session->failure();
        ASSERT_TRUE(session->openMainWindow(0));
        content = orvtest::contentOf(session->plugins()[0]);
        ASSERT_TRUE(content);
        ASSERT_TRUE(viewertest::writeFixtureDesign("d1"));

        // Xcode shows a XIB; the XML route closes and reopens it around each batch.
        auto& xcode = session->xcode(0);
        xibPath = folder + "/Main.xib";
        std::ofstream(xibPath, std::ios::binary) << ibautomation_test::ibTestDocumentText();
        ib = orvtest::desktop::InterfaceBuilderDocument::open(xcode, xibPath);
        editor = orvtest::desktop::InterfaceBuilderEditor::attach(xcode);
        editor->onOpen = [this](const std::string&) { ib->reload(); };
    }
    void TearDown() override {
        session.reset();
        AXIBDocument::setProcessingCoverFactory({});
        plat::fs::removeItem(folder);
    }
    void selectInXcode(const std::vector<std::string>& names) {
        plat::Array rows;
        for (const auto& name : names) rows.emplace_back(session->xcode(0).row(name));
        session->xcode(0).outline()->set("AXSelectedRows", rows);
    }
    // Runs the batches queued so far, then what they posted to the main queue.
    void waitForBatches() {
        std::atomic<bool> done{false};
        ibServiceCommandsQueue()->async([&] { done = true; });
        EXPECT_TRUE(session->pumpUntil([&] { return done.load(); }, 30));
        session->pump();
    }
    std::string frameWidth(const std::string& id) const {
        return ibdocument_test::commandOutput("xmllint --xpath \"string(//*[@id='" + id +
                                              "']/rect[@key='frame']/@width)\" '" + xibPath + "' 2>/dev/null");
    }

    orvtest::ContentPagesScope pages;
    plat::ws::SessionEventStream::Scope keys;
    plat::AlertScript alerts{[](const std::string&) {}};
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<OrveltViewController> content;
    std::string folder = plat::fs::makeTemporaryDirectory("inspector-window");
    std::string xibPath;
    std::shared_ptr<orvtest::desktop::InterfaceBuilderDocument> ib;
    std::shared_ptr<orvtest::desktop::InterfaceBuilderEditor> editor;
};

TEST_F(InspectorInWindow, ASelectedLayerShowsItsSectionsAndItsApplyChangesTheXIBWithABubbleGoneOneSecondLater) {
    content->openBundle(windowTestDesign());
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
