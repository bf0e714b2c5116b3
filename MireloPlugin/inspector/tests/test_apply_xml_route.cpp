// The common apply path of a panel with the document's own batch: a XIB shown in the simulated
// Xcode is edited as a file on the XML route, and xmllint reads what the panel's commands wrote.
#include "InspectorTest.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/ORVFillViewController.h"
#include "inspector/ORVInspectorService.h"
#include "ui/Alert.h"
#include "ui/Window.h"
#include "windowserver/SessionEvents.h"

namespace inspector_xml_test {
namespace {

using mirelo::BubbleState;

// Labels its view in the file, then reports Applied.
class LabelAndReportCommand final : public mirelo::AXIBViewCommand, public mirelo::XMLDocumentCommand {
public:
    // The base receives a copy of the pointer before the parameter is moved into view_: bases are
    // initialised ahead of members, so the move cannot empty what AXIBViewCommand is given.
    LabelAndReportCommand(std::shared_ptr<mirelo::AXIBViewProxy> view, std::function<void(BubbleState)> report)
        : mirelo::AXIBViewCommand(view), view_(std::move(view)), report_(std::move(report)) {}
    std::string className() const override { return "LabelAndReportCommand"; }
    // Left empty, so this command does its work in the XML overload alone: a label found in the
    // file shows that the batch took the XML route.
    void run(mirelo::IBObjectContainer&) override {}
    // The label goes into the same XML tree the batch passes in, through the ordinary labelling
    // command, and carries the view's id so that each view's result can be told apart. The report
    // comes last, so an exception from the labelling step would leave no Applied behind; an empty
    // report_ is skipped.
    void run(plat::XMLDocument& xml) override {
        mirelo::SetExplicitLabelAXIBCommand(view_, "Applied " + viewID()).run(xml);
        if (report_) report_(BubbleState::Applied);
    }

private:
    std::shared_ptr<mirelo::AXIBViewProxy> view_;
    std::function<void(BubbleState)> report_;
};

// Joins a simulated Xcode showing one XIB with a plugin whose service names that XIB as the shown
// document. A test selects rows, makes a panel and applies, and then waits for the batches before
// it reads the file, because the commands write the XML there.
class PanelOnXMLRoute : public ibdocument_test::DocumentTest {
protected:
    // openDocument comes first: the editor attaches to *release and the document takes its URL
    // from ib, so neither can be made before the XIB is open.
    void SetUp() override {
        openDocument("9.4.1", "xib");
        editor = ibdocument_test::InterfaceBuilderEditor::attach(*release);
        // Reloads the simulated Interface Builder on every open, so that what it shows follows the
        // file just rewritten; the path passed in is not needed.
        editor->onOpen = [this](const std::string&) { ib->reload(); };
        document = std::make_shared<mirelo::AXIBDocument>(plat::URL::fromString(ib->url()),
                                                          std::make_shared<mirelo::AXIDEService>(window));
        // The panel reaches its document through this service, so replacing shown later is how a
        // test makes Xcode display something else.
        plugin->service->shown = document;
    }
    // Replaces the whole selection with the outline rows of the given names, in that order; an
    // empty list clears it.
    void select(const std::vector<std::string>& names) {
        plat::Array rows;
        for (const auto& name : names) rows.emplace_back(release->row(name));
        release->outline()->set("AXSelectedRows", rows);
    }
    // The factory makes one command for each view it is called with and hands the report on to it.
    // The panel's view goes into host, which belongs to the fixture and so keeps that view alive
    // after the panel itself is gone.
    std::shared_ptr<inspector_test::ButtonApplyPanel> makePanel() {
        auto panel = std::make_shared<inspector_test::ButtonApplyPanel>(
            [](const std::shared_ptr<mirelo::AXIBViewProxy>& view, std::function<void(BubbleState)> report) {
                return std::make_shared<LabelAndReportCommand>(view, std::move(report));
            });
        panel->setPlugin(plugin);
        host->addSubview(panel->view());
        return panel;
    }
    // XPath's string() gives an empty string when the element or the attribute is missing, so an
    // unlabelled view reads as "" and a comparison with the expected label fails plainly.
    std::string label(const std::string& id) const {
        return ibdocument_test::commandOutput("xmllint --xpath \"string(//*[@id='" + id + "']/@userLabel)\" '" +
                                              filePath + "' 2>/dev/null");
    }

    plat::ws::SessionEventStream::Scope keys;
    // The handler does nothing; the script is here for its record, which the tests expect to stay
    // empty because results are told in bubbles and not in alerts.
    plat::AlertScript alerts{[](const std::string&) {}};
    std::shared_ptr<inspector_test::TestPlugin> plugin = std::make_shared<inspector_test::TestPlugin>();
    std::shared_ptr<mirelo::AXIBDocument> document;
    std::shared_ptr<plat::View> host = std::make_shared<plat::View>(plat::Rect{0, 0, 300, 120});
};

TEST_F(PanelOnXMLRoute, TwoSelectedViewsAreWrittenInOneBatchAndAnswerWithTwoBubblesGoneOneSecondLater) {
    select({"Title", "Twin"});
    auto panel = makePanel();
    // The watch has to be in place before the apply, since it records the bubbles and the time at
    // which they are added.
    auto watch = inspector_test::watchBubblesOf(panel->applyButton);
    panel->applyAction();
    waitForBatches();
    EXPECT_EQ(label("Lbl-aa-001"), "Applied Lbl-aa-001");
    EXPECT_EQ(label("Btn-aa-002"), "Applied Btn-aa-002");
    // The XIB is closed and opened again once for each batch, so one close and one open for two
    // views shows that both commands shared a batch.
    EXPECT_EQ(editor->closes, 1) << "one batch";
    EXPECT_EQ(editor->opened.size(), 1u);
    EXPECT_TRUE(alerts.presented().empty());
    ASSERT_EQ(watch->bubbles.size(), 2u);
    // Subviews are drawn in order, the last one on top, so the second bubble recorded must also be
    // the last subview.
    EXPECT_EQ(watch->subviews().back(), watch->bubbles[1]) << "the later result on top";
    for (const auto& b : watch->bubbles) EXPECT_EQ(b->state(), BubbleState::Applied);

    // Both still shown 0.99 s after they appeared, removed at 1.0 s.
    if (clock->monotonic() < watch->addedAt + 1.0) clock->advance(1.0);
    // The clock moves on only if waiting has not already taken it past the removal time. From any
    // moment after addedAt a full second reaches at least addedAt + 1.0, and the drain then runs
    // the removals that fell due.
    plat::RunLoop::drain();
    EXPECT_EQ(watch->shownLater->load(), 2);
    EXPECT_TRUE(inspector_test::bubblesIn(*watch).empty());
}

TEST_F(PanelOnXMLRoute, NothingSelectedOrAQueuingErrorLeavesTheFileAlone) {
    // Read before the first apply, so the comparison at the end covers both cases of this test.
    const auto before = ibautomation_test::readWholeFile(filePath);
    select({});
    auto panel = makePanel();
    panel->applyAction();
    waitForBatches();
    auto bubbles = inspector_test::bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->state(), BubbleState::Failed);
    // Beside the button (x 120, y 40, 60 × 24), the row empty before it: at the panel's left and
    // centred on the button's row.
    EXPECT_EQ(bubbles[0]->frame(), (plat::Rect{6, 44, 200, 16}));

    // The first case's bubble has to go, or the empty check after the second apply would find it.
    bubbles[0]->removeFromSuperview();
    select({"Title", "Twin"});
    // Two views are selected and the error is set at 1, so the apply breaks off partway. The
    // expectations below hold it to nothing at all: no bubble, no closed document and not one
    // changed byte.
    panel->throwAfter = 1;
    panel->applyAction();
    waitForBatches();
    EXPECT_TRUE(inspector_test::bubblesIn(*panel->view()).empty());
    EXPECT_EQ(ibautomation_test::readWholeFile(filePath), before) << "byte for byte";
    EXPECT_EQ(editor->closes, 0) << "the document was never closed for a batch";
    EXPECT_TRUE(alerts.presented().empty());
}

// A batch whose Xcode stopped answering between closing the XIB and opening it again (here: every
// open refused) leaves Xcode showing another file, while the apply buttons still show: the next
// apply says that nothing was applied, and leaves the file alone.
TEST_F(PanelOnXMLRoute, AfterABatchLeftTheXibClosedAnApplySaysNothingWasApplied) {
    select({"Title"});
    const std::string other = "file:///tmp/Other.swift";
    editor->documentAfterClose = other;
    // Set high enough that the refusals outlast every attempt the batch makes to open the XIB
    // again.
    editor->openRefusals = 1000;
    auto panel = makePanel();
    panel->applyAction();
    waitForBatches();
    ASSERT_EQ(editor->closes, 1);
    // The state the second apply depends on: without it the test would merely show an apply on a
    // file of another kind.
    ASSERT_TRUE(mirelo::xibLeftClosedByABatch());
    // Read after the failed batch, not before it, because that batch may have written the file
    // already; what matters is that the second apply adds nothing.
    const auto before = ibautomation_test::readWholeFile(filePath);
    // Clears what the first apply showed, so that the one bubble counted later belongs to the
    // second.
    for (const auto& b : inspector_test::bubblesIn(*panel->view())) b->removeFromSuperview();
    // Xcode now shows the other file.
    plugin->service->shown =
        std::make_shared<mirelo::AXIDEDocument>(plat::URL::fromString(other), std::make_shared<mirelo::AXIDEService>(window));
    panel->applyAction();
    waitForBatches();
    auto bubbles = inspector_test::bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->state(), BubbleState::Failed);
    EXPECT_EQ(ibautomation_test::readWholeFile(filePath), before);
    // The single close is the first batch's own, so an unchanged count means the second apply did
    // not start another.
    EXPECT_EQ(editor->closes, 1) << "no further batch";
    // Without a button (apply-all), nothing is shown.
    bubbles[0]->removeFromSuperview();
    panel->applyToSelection();
    waitForBatches();
    EXPECT_TRUE(inspector_test::bubblesIn(*panel->view()).empty());
}

TEST_F(PanelOnXMLRoute, AResultAfterThePanelIsGoneIsWrittenButShowsNothing) {
    select({"Title"});
    auto panel = makePanel();
    // Held separately so that there is still a view to search for bubbles once the panel has been
    // released.
    auto container = panel->view();
    panel->applyAction();
    // Released between the apply and the wait, so the result arrives when no panel is left to show
    // it. The file must be written all the same, which means the queued command cannot depend on
    // the panel's lifetime.
    panel.reset();
    waitForBatches();
    EXPECT_EQ(label("Lbl-aa-001"), "Applied Lbl-aa-001");
    EXPECT_TRUE(inspector_test::bubblesIn(*container).empty());
}

TEST_F(PanelOnXMLRoute, AShapesColourFromThePopoverBecomesTheViewsBackgroundColourInTheFile) {
    select({"Title"});
    auto panel = std::dynamic_pointer_cast<mirelo::ORVFillViewController>(
        mirelo::ORVInspectorService::makeFillViewController(plugin));
    ASSERT_TRUE(panel);
    // The panel is put into a window before its button is used, as the popover opens from that
    // button and the test requires it to be shown.
    auto shown = std::make_shared<plat::Window>(plat::Rect{0, 0, 300, 120});
    shown->contentView()->addSubview(host);
    host->addSubview(panel->view());
    panel->configure(mirelo::RGBAColorModel::make(255, 0, 0, 1), std::nullopt, mirelo::MireloColorMode::hex,
                     mirelo::FillInspectorState::shape);
    // In the shape state this click queues no command of its own but opens the popover; the colour
    // is applied by the popover's button further down.
    panel->applyAction(panel->applyButton.lock());
    auto popover = panel->popoverController();
    auto button = popover->backgroundColorButton.lock();
    ASSERT_TRUE(panel->popover()->isShown() && button);
    popover->applyBackgroundColor(button);
    waitForBatches();
    // The results are compared as text, numbers included, because xmllint prints a count as "1".
    const auto read = [&](const std::string& expression) {
        return ibdocument_test::commandOutput("xmllint --xpath \"" + expression + "\" '" + filePath + "' 2>/dev/null");
    };
    EXPECT_EQ(read("count(//*[@id='Lbl-aa-001']/color[@key='backgroundColor'])"), "1");
    // Components are written as fractions of 255: red 255 / 255 gives "1.0" and blue 0 / 255 gives
    // "0.0".
    EXPECT_EQ(read("string(//*[@id='Lbl-aa-001']/color[@key='backgroundColor']/@red)"), "1.0");
    EXPECT_EQ(read("string(//*[@id='Lbl-aa-001']/color[@key='backgroundColor']/@blue)"), "0.0");
    EXPECT_EQ(read("count(//*[@id='Btn-aa-002']/color[@key='backgroundColor'])"), "0") << "only the selected view";
    EXPECT_FALSE(panel->popover()->isShown());
    // The bubble is looked for beside the popover's button, which was the one pressed, and not in
    // the panel that opened the popover.
    auto bubbles = inspector_test::bubblesIn(*button->superviewPtr());
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->state(), BubbleState::Applied);
}

}  // namespace
}  // namespace inspector_xml_test
