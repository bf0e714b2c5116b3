// The canvas's drag onto Xcode and its conflicts switch inside the whole application: the window's
// own plugin, content controller and preview panel reach the canvas's managers, and a layer dropped
// on the XIB that the simulated Xcode "9.4.1" shows is named after the layer and gets its View
// section in one batch on the XML route (xmllint reads the file).
#include <gtest/gtest.h>

#include "ibautomation/AXIDEService.h"
#include "ibautomation/conflicts/ORVConflictList.h"
#include "shell/tests/XibWindowFixture.h"
#include "viewer/LayerProjection.h"

using namespace mirelo;

namespace {

class CanvasOverXcode : public orvtest::XibWindowTest {
protected:
    // The XIB's image view carries the label a drop gave it.
    std::string xibText() const override {
        std::string text = ibautomation_test::ibTestDocumentText();
        const std::string twin = "<imageView userLabel=\"Twin\"";
        text.replace(text.find(twin), twin.size(), "<imageView userLabel=\"drop-1\"");
        return text;
    }
    void SetUp() override {
        orvtest::XibWindowTest::SetUp();
        if (HasFatalFailure()) return;
        content->setMireloProjectItem(std::make_shared<MireloProjectItem>(
            "p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt));
        content->openBundle(fixtureDesign());
        session->advance(0.002);
        canvas = content->projection ? content->projection->canvasView.lock() : nullptr;
        ASSERT_TRUE(canvas);
        ide = std::dynamic_pointer_cast<AXIDEService>(session->plugins()[0]->ideService());
        ASSERT_TRUE(ide);
    }
    void TearDown() override {
        canvas.reset();
        orvtest::XibWindowTest::TearDown();
    }

    plat::LogCapture log;
    std::shared_ptr<LayerView> canvas;
    std::shared_ptr<AXIDEService> ide;
};

TEST_F(CanvasOverXcode, TheWindowsOwnPartsMakeTheManagersAndADroppedLayerGetsItsNameAndPanels) {
    auto tracker = canvas->controlDragManager();
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker->ideService, ide);
    EXPECT_EQ(tracker->fontProvider.lock(), std::static_pointer_cast<FontInspectorDelegate>(content));
    EXPECT_EQ(tracker->projectItem, content->mireloProjectItem());
    auto artboard = canvas->artboardManager();
    EXPECT_TRUE(artboard->previewPanelController);
    EXPECT_TRUE(artboard->plugin.lock());
    auto canvasController =
        std::dynamic_pointer_cast<MireloCanvasController>(content->mireloCanvasController());
    ASSERT_TRUE(canvasController);
    auto conflicts = canvasController->conflictsCanvas();
    EXPECT_TRUE(conflicts->previewPanel());
    EXPECT_EQ(conflicts->plugin()->ideService(), ide);
    EXPECT_EQ(conflicts->rootLayer(), content->rootLayer);

    // The whole design (200 x 200 points) dropped as one layer onto the image view.
    const auto frame = ide->hostWindow->cgFrame();
    canvas->draggedLayer = content->rootLayer;
    canvas->draggedLabel = "drop-1";
    canvas->draggingSessionEnded({frame.x() + frame.width() / 2, frame.y() + frame.height() / 2},
                                 plat::DragOperations::Copy);
    ASSERT_TRUE(session->pumpUntil([&] { return log.contains("Starting sendCommands operation"); }, 30));
    waitForBatches();
    EXPECT_EQ(xibValue("//*[@id='Img-aa-003']/@userLabel"), "Fixture");
    EXPECT_EQ(xibValue("//*[@id='Img-aa-003']/rect[@key='frame']/@width"), "200.0")
        << "the View section applied";
    EXPECT_EQ(editor->closes, 1) << "one batch";
    EXPECT_TRUE(alerts.presented().empty());
}

// With Xcode hung, an artboard dropped onto its window and the conflicts check each wait for it
// once (main-thread time on the manual clock), not once per request and retry.
TEST_F(CanvasOverXcode, WithXcodeHungAnArtboardDropAndTheConflictsCheckEachWaitOneTimeOut) {
    const auto frame = ide->hostWindow->cgFrame();
    auto canvasController = std::dynamic_pointer_cast<MireloCanvasController>(content->mireloCanvasController());
    ASSERT_TRUE(canvasController);
    auto check = canvasController->findConflictsButton.lock();
    ASSERT_TRUE(check);
    auto* clock = session->clock();
    session->xcode(0).app.element->hang();
    auto mainThreadTime = [&](const std::function<void()>& action) {
        const double start = clock->now();
        action();
        session->pump();
        return clock->now() - start;
    };
    constexpr double kBound = plat::ax::kDefaultMessagingTimeout + 1.0;
    EXPECT_LE(mainThreadTime([&] {
        auto artboard = canvas->artboardManager();
        artboard->isArtboardMode = true;
        artboard->layerIds.set("drop-1", content->rootLayer->layers[0]);
        canvas->draggingSessionEnded({frame.x() + frame.width() / 2, frame.y() + frame.height() / 2},
                                     plat::DragOperations::Copy);
    }), kBound) << "the drop";
    EXPECT_LE(mainThreadTime([&] { check->performClick(); }), kBound) << "the conflicts check";
    EXPECT_EQ(editor->closes, 0) << "nothing reached the XIB";
}

}  // namespace
