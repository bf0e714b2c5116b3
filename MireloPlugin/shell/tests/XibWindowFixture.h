#pragma once
// The whole application in a desktop session whose simulated Xcode "9.4.1" shows a XIB, with the
// fixture design "d1" in the cache and the first plugin window open: the XML route closes and
// reopens the XIB around each batch, and xmllint reads what the batches wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Files.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Alert.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/tests/ViewerFixtures.h"
#include "windowserver/SessionEvents.h"

namespace orvtest {

class XibWindowTest : public ::testing::Test {
protected:
    // The XIB Xcode shows: the shared test document unless a fixture gives another text.
    virtual std::string xibText() const { return ibautomation_test::ibTestDocumentText(); }
    // The session's options: Xcode "9.4.1" on the manual clock unless a fixture says otherwise.
    virtual DesktopSession::Options sessionOptions() const {
        DesktopSession::Options options;
        options.xcode = "9.4.1";
        return options;
    }

    void SetUp() override {
        mirelo::MireloCanvasController::install();
        mirelo::PreviewPanelController::install();
        mirelo::AXIBDocument::setProcessingCoverFactory([](std::shared_ptr<Marionet::XCIDEWindow> target) {
            return mirelo::OverlayWindowController::make<ibdocument_test::PasslessCover>(target);
        });
        session = std::make_unique<DesktopSession>(sessionOptions());
        useServiceAPIPath();
        ASSERT_TRUE(session->ready()) << session->failure();
        ASSERT_TRUE(session->openMainWindow(0));
        content = contentOf(session->plugins()[0]);
        ASSERT_TRUE(content);
        ASSERT_TRUE(viewertest::writeFixtureDesign("d1"));

        auto& xcode = session->xcode(0);
        xibPath = folder + "/Main.xib";
        std::ofstream(xibPath, std::ios::binary) << xibText();
        ib = desktop::InterfaceBuilderDocument::open(xcode, xibPath);
        editor = desktop::InterfaceBuilderEditor::attach(xcode);
        editor->onOpen = [this](const std::string&) { ib->reload(); };
    }
    void TearDown() override {
        session.reset();
        mirelo::AXIBDocument::setProcessingCoverFactory({});
        plat::fs::removeItem(folder);
    }

    // The cached fixture design "d1" of project "p1", as a project's list gives it.
    static mirelo::MireloBundleItemPtr fixtureDesign() {
        auto item = std::make_shared<mirelo::MireloBundleItem>();
        item->id = std::optional<std::string>("d1");
        item->bundle = std::optional<std::string>("d1");
        item->projectId = std::optional<std::string>("p1");
        return item;
    }
    // Runs the batches queued so far, then what they posted to the main queue.
    void waitForBatches() {
        std::atomic<bool> done{false};
        mirelo::ibServiceCommandsQueue()->async([&] { done = true; });
        EXPECT_TRUE(session->pumpUntil([&] { return done.load(); }, 30));
        session->pump();
    }
    // What xmllint reads at `xpath` of the XIB as it is now.
    std::string xibValue(const std::string& xpath) const {
        return ibdocument_test::commandOutput("xmllint --xpath \"string(" + xpath + ")\" '" + xibPath +
                                              "' 2>/dev/null");
    }

    ContentPagesScope pages;
    plat::ws::SessionEventStream::Scope keys;
    plat::AlertScript alerts{[](const std::string&) {}};
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<mirelo::OrveltViewController> content;
    std::string folder = plat::fs::makeTemporaryDirectory("xib-window");
    std::string xibPath;
    std::shared_ptr<desktop::InterfaceBuilderDocument> ib;
    std::shared_ptr<desktop::InterfaceBuilderEditor> editor;
};

}  // namespace orvtest
