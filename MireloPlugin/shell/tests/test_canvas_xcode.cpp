// The canvas's drag onto Xcode and its conflicts switch inside the whole application: the window's
// own plugin, content controller and preview panel reach the canvas's managers, and a layer dropped
// on the XIB that the simulated Xcode "9.4.1" shows is named after the layer and gets its View
// section in one batch on the XML route (xmllint reads the file).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "ibautomation/AXIDEService.h"
#include "ibautomation/conflicts/ORVConflictList.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Alert.h"
#include "viewer/LayerProjection.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/tests/ViewerFixtures.h"
#include "windowserver/SessionEvents.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

class CanvasOverXcode : public ::testing::Test {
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

        // The XIB's image view carries the label a drop gave it.
        auto& xcode = session->xcode(0);
        xibPath = folder + "/Main.xib";
        std::string text = ibautomation_test::ibTestDocumentText();
        const std::string twin = "<imageView userLabel=\"Twin\"";
        text.replace(text.find(twin), twin.size(), "<imageView userLabel=\"drop-1\"");
        std::ofstream(xibPath, std::ios::binary) << text;
        ib = orvtest::desktop::InterfaceBuilderDocument::open(xcode, xibPath);
        editor = orvtest::desktop::InterfaceBuilderEditor::attach(xcode);
        editor->onOpen = [this](const std::string&) { ib->reload(); };

        auto design = std::make_shared<MireloBundleItem>();
        design->id = std::optional<std::string>("d1");
        design->bundle = std::optional<std::string>("d1");
        design->projectId = std::optional<std::string>("p1");
        content->setMireloProjectItem(std::make_shared<MireloProjectItem>(
            "p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt));
        content->openBundle(design);
        session->advance(0.002);
        canvas = content->projection ? content->projection->canvasView.lock() : nullptr;
        ASSERT_TRUE(canvas);
        ide = std::dynamic_pointer_cast<AXIDEService>(session->plugins()[0]->ideService());
        ASSERT_TRUE(ide);
    }
    void TearDown() override {
        canvas.reset();
        session.reset();
        AXIBDocument::setProcessingCoverFactory({});
        plat::fs::removeItem(folder);
    }
    void waitForBatches() {
        std::atomic<bool> done{false};
        ibServiceCommandsQueue()->async([&] { done = true; });
        EXPECT_TRUE(session->pumpUntil([&] { return done.load(); }, 30));
        session->pump();
    }
    std::string attribute(const std::string& xpath) const {
        return ibdocument_test::commandOutput("xmllint --xpath \"string(" + xpath + ")\" '" + xibPath +
                                              "' 2>/dev/null");
    }

    orvtest::ContentPagesScope pages;
    plat::ws::SessionEventStream::Scope keys;
    plat::AlertScript alerts{[](const std::string&) {}};
    plat::LogCapture log;
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<OrveltViewController> content;
    std::shared_ptr<LayerView> canvas;
    std::shared_ptr<AXIDEService> ide;
    std::string folder = plat::fs::makeTemporaryDirectory("canvas-xcode");
    std::string xibPath;
    std::shared_ptr<orvtest::desktop::InterfaceBuilderDocument> ib;
    std::shared_ptr<orvtest::desktop::InterfaceBuilderEditor> editor;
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
    EXPECT_EQ(attribute("//*[@id='Img-aa-003']/@userLabel"), "Fixture");
    EXPECT_EQ(attribute("//*[@id='Img-aa-003']/rect[@key='frame']/@width"), "200.0")
        << "the View section applied";
    EXPECT_EQ(editor->closes, 1) << "one batch";
    EXPECT_TRUE(alerts.presented().empty());
}

}  // namespace
