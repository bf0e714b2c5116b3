// The common apply path of a panel with the document's own batch: a XIB shown in the simulated
// Xcode is edited as a file on the XML route, and xmllint reads what the panel's commands wrote.
#include "InspectorTest.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "inspector/ORVBubbleView.h"
#include "ui/Alert.h"
#include "windowserver/SessionEvents.h"

namespace inspector_xml_test {
namespace {

using mirelo::BubbleState;

// Labels its view in the file, then reports Applied.
class LabelAndReportCommand final : public mirelo::AXIBViewCommand, public mirelo::XMLDocumentCommand {
public:
    LabelAndReportCommand(std::shared_ptr<mirelo::AXIBViewProxy> view, std::function<void(BubbleState)> report)
        : mirelo::AXIBViewCommand(view), view_(std::move(view)), report_(std::move(report)) {}
    std::string className() const override { return "LabelAndReportCommand"; }
    void run(mirelo::IBObjectContainer&) override {}
    void run(plat::XMLDocument& xml) override {
        mirelo::SetExplicitLabelAXIBCommand(view_, "Applied " + viewID()).run(xml);
        if (report_) report_(BubbleState::Applied);
    }

private:
    std::shared_ptr<mirelo::AXIBViewProxy> view_;
    std::function<void(BubbleState)> report_;
};

class PanelOnXMLRoute : public ibdocument_test::DocumentTest {
protected:
    void SetUp() override {
        openDocument("9.4.1", "xib");
        editor = ibdocument_test::InterfaceBuilderEditor::attach(*release);
        editor->onOpen = [this](const std::string&) { ib->reload(); };
        document = std::make_shared<mirelo::AXIBDocument>(plat::URL::fromString(ib->url()),
                                                          std::make_shared<mirelo::AXIDEService>(window));
        plugin->service->shown = document;
    }
    void select(const std::vector<std::string>& names) {
        plat::Array rows;
        for (const auto& name : names) rows.emplace_back(release->row(name));
        release->outline()->set("AXSelectedRows", rows);
    }
    std::shared_ptr<inspector_test::ButtonApplyPanel> makePanel() {
        auto panel = std::make_shared<inspector_test::ButtonApplyPanel>(
            [](const std::shared_ptr<mirelo::AXIBViewProxy>& view, std::function<void(BubbleState)> report) {
                return std::make_shared<LabelAndReportCommand>(view, std::move(report));
            });
        panel->setPlugin(plugin);
        host->addSubview(panel->view());
        return panel;
    }
    std::string label(const std::string& id) const {
        return ibdocument_test::commandOutput("xmllint --xpath \"string(//*[@id='" + id + "']/@userLabel)\" '" +
                                              filePath + "' 2>/dev/null");
    }

    plat::ws::SessionEventStream::Scope keys;
    plat::AlertScript alerts{[](const std::string&) {}};
    std::shared_ptr<inspector_test::TestPlugin> plugin = std::make_shared<inspector_test::TestPlugin>();
    std::shared_ptr<mirelo::AXIBDocument> document;
    std::shared_ptr<plat::View> host = std::make_shared<plat::View>(plat::Rect{0, 0, 300, 120});
};

TEST_F(PanelOnXMLRoute, TwoSelectedViewsAreWrittenInOneBatchAndAnswerWithTwoBubbles) {
    select({"Title", "Twin"});
    auto panel = makePanel();
    panel->applyAction();
    waitForBatches();
    EXPECT_EQ(label("Lbl-aa-001"), "Applied Lbl-aa-001");
    EXPECT_EQ(label("Btn-aa-002"), "Applied Btn-aa-002");
    EXPECT_EQ(editor->closes, 1) << "one batch";
    EXPECT_EQ(editor->opened.size(), 1u);
    EXPECT_TRUE(alerts.presented().empty());
    auto bubbles = inspector_test::bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 2u);
    EXPECT_EQ(panel->view()->subviews().back(), bubbles[1]) << "the later result on top";
    for (const auto& b : bubbles) EXPECT_EQ(b->state(), BubbleState::Applied);
}

TEST_F(PanelOnXMLRoute, NothingSelectedOrAQueuingErrorLeavesTheFileAlone) {
    const auto before = ibautomation_test::readWholeFile(filePath);
    select({});
    auto panel = makePanel();
    panel->applyAction();
    waitForBatches();
    auto bubbles = inspector_test::bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->state(), BubbleState::Failed);
    EXPECT_EQ(bubbles[0]->frame(), (plat::Rect{36, 40, 200, 16}));

    bubbles[0]->removeFromSuperview();
    select({"Title", "Twin"});
    panel->throwAfter = 1;
    panel->applyAction();
    waitForBatches();
    EXPECT_TRUE(inspector_test::bubblesIn(*panel->view()).empty());
    EXPECT_EQ(ibautomation_test::readWholeFile(filePath), before) << "byte for byte";
    EXPECT_EQ(editor->closes, 0) << "the document was never closed for a batch";
    EXPECT_TRUE(alerts.presented().empty());
}

TEST_F(PanelOnXMLRoute, AResultAfterThePanelIsGoneIsWrittenButShowsNothing) {
    select({"Title"});
    auto panel = makePanel();
    auto container = panel->view();
    panel->applyAction();
    panel.reset();
    waitForBatches();
    EXPECT_EQ(label("Lbl-aa-001"), "Applied Lbl-aa-001");
    EXPECT_TRUE(inspector_test::bubblesIn(*container).empty());
}

}  // namespace
}  // namespace inspector_xml_test
