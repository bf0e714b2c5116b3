// The common apply path of a panel against the simulated Xcode's outline, the result bubble, and
// the rules that say a view already has a panel's value.
#include <cmath>
#include <limits>

#include "InspectorTest.h"
#include "clock/Clock.h"
#include "inspector/AppliedRules.h"
#include "inspector/MeasurmentBubble.h"
#include "inspector/ORVBubbleView.h"
#include "ui/AnimationContext.h"
#include "ui/SystemColors.h"

namespace inspector_test {
namespace {

using mirelo::BubbleState;
using mirelo::ORVBubbleView;

// A panel whose command reports Applied for each view.
class TestApplyPanel final : public ButtonApplyPanel {
public:
    // The view and the report callback are passed straight to the command, so the outcome is fixed
    // here and the tests below depend only on how the panel queues commands and shows their
    // results.
    TestApplyPanel()
        : ButtonApplyPanel([](const std::shared_ptr<mirelo::AXIBViewProxy>& view, std::function<void(BubbleState)> report) {
              return std::make_shared<ReportingCommand>(view, BubbleState::Applied, std::move(report));
          }) {}
};

// Selection, document, window and clock come from the base fixture. What is added here is a host
// view for the panel, so that the panel's view has a superview as it would in the column.
class PanelApplyTest : public InspectorIBTest {
protected:
    // The plugin is set before the panel is handed out because applyAction does nothing without
    // one. A test that needs that case takes the plugin away again.
    std::shared_ptr<TestApplyPanel> makePanel() {
        auto panel = std::make_shared<TestApplyPanel>();
        panel->setPlugin(plugin);
        host->addSubview(panel->view());
        return panel;
    }
    std::shared_ptr<plat::View> host = std::make_shared<plat::View>(plat::Rect{0, 0, 300, 120});
};

// With no view to make a command for, the press still opens and closes a transaction, so the
// document gets one batch holding nothing. The user is told by a single bubble for the whole
// press, not one per view.
TEST_F(PanelApplyTest, NothingSelectedShowsOnePleaseSelectViewsBubbleAndSendsAnEmptyBatch) {
    select({});
    auto panel = makePanel();
    panel->applyAction();
    settle();
    // The expected frame follows from the button: it spans y 40 to 64, so its centre is 52, and a
    // bubble 16 high centred there starts at 52 - 8 = 44.
    auto bubbles = bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->state(), BubbleState::Failed);
    // Beside the button (x 120, y 40, 60 × 24), the row empty before it: at the panel's left and
    // centred on the button's row.
    EXPECT_EQ(bubbles[0]->frame(), (plat::Rect{6, 44, 200, 16}));
    EXPECT_EQ(mirelo::bubbleText(BubbleState::Failed), "Please select views");
    // An empty selection differs from a cancelled transaction: here a batch is sent and it is
    // empty, while after a queuing error the batch count stays 0.
    ASSERT_EQ(document->batchCount(), 1u);
    EXPECT_TRUE(document->batches[0].empty());
    EXPECT_FALSE(document->readonlyFlags[0]);
}

// Both commands must travel in one batch, in the order of the selection, and each report must give
// its own bubble. Sending one batch per view would fail the count of 1.
TEST_F(PanelApplyTest, TwoSelectedViewsGiveOneBatchOfTwoCommandsAndTwoBubblesGoneOneSecondLater) {
    select({"Title", "Twin"});
    auto panel = makePanel();
    panel->applyAction();
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    ASSERT_EQ(document->batches[0].size(), 2u);
    // The names used in the selection map to these object ids: "Title" is the label and "Twin" the
    // button. Checking ids in order shows that the queue is not reversed.
    EXPECT_EQ(std::dynamic_pointer_cast<ReportingCommand>(document->batches[0][0])->id(), "Lbl-aa-001");
    EXPECT_EQ(std::dynamic_pointer_cast<ReportingCommand>(document->batches[0][1])->id(), "Btn-aa-002");
    auto bubbles = bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 2u);
    // The later result is the topmost subview.
    EXPECT_EQ(panel->view()->subviews().back(), bubbles[1]);
    for (const auto& b : bubbles) {
        EXPECT_EQ(b->state(), BubbleState::Applied);
        EXPECT_EQ(b->alphaValue(), 1);
    }

    // The two advances bracket the lifetime: at 0.99 s both bubbles must still be there, and the
    // last 0.01 s brings the clock to 1 s, when both must be gone. The run loop is drained after
    // each step before the subviews are counted.
    clock->advance(0.99);
    plat::RunLoop::drain();
    EXPECT_EQ(bubblesIn(*panel->view()).size(), 2u);
    clock->advance(0.01);
    plat::RunLoop::drain();
    EXPECT_TRUE(bubblesIn(*panel->view()).empty());
}

// A throw of the second queuing must take the first command down with it when the press came from
// the panel's own button: the user sees neither a half-applied selection nor a bubble, and the
// error does not leave applyAction.
TEST_F(PanelApplyTest, AQueuingErrorCancelsTheTransactionAndShowsNothing) {
    select({"Title", "Twin"});
    auto panel = makePanel();
    // One command is queued before the throw, so with two views selected the error comes at the
    // second. With 0 queued there would be no earlier command whose fate could be checked.
    panel->throwAfter = 1;
    panel->applyAction();
    settle();
    EXPECT_EQ(document->batchCount(), 0u);
    EXPECT_TRUE(bubblesIn(*panel->view()).empty());
}

// The counterpart of the button's case. When the caller already holds the service, the transaction
// is the caller's, so the panel may not cancel it: it passes the error on and leaves what was
// queued in place.
TEST_F(PanelApplyTest, FromApplyAllTheErrorGoesToTheCallerAndEarlierCommandsStillGo) {
    select({"Title", "Twin"});
    auto panel = makePanel();
    panel->throwAfter = 1;
    {
        // The service is held for the whole block, so the throw passes while the transaction is
        // still open. The batch is looked at only after the block has released it and settle has
        // run.
        auto held = mirelo::AXIBService::service(plat::URL::fromString(ib->url()), window, document, false);
        EXPECT_THROW(panel->applyToSelection(), std::runtime_error);
    }
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    // Of the two selected views only the first was queued before the throw, hence one command and
    // not two.
    EXPECT_EQ(document->batches[0].size(), 1u);
}

// The command outlives the panel that queued it, so its report must cope with a panel that no
// longer exists. The batch still runs, and only the bubble is dropped.
TEST_F(PanelApplyTest, AResultArrivingAfterThePanelIsGoneShowsNothing) {
    select({"Title"});
    auto panel = makePanel();
    // The view is kept separately because it must be searched for bubbles after the panel has been
    // released.
    auto container = panel->view();
    panel->applyAction();
    panel.reset();
    settle();
    EXPECT_EQ(document->batchCount(), 1u);
    EXPECT_TRUE(bubblesIn(*container).empty());
}

// Three reasons to do nothing, tried one after another on the same panel. A view stays selected
// throughout, so an empty selection can't be the cause, and each condition is undone before the
// next press so that only one holds at a time.
TEST_F(PanelApplyTest, NoPluginNoIBDocumentOrABatchRunningDoNothing) {
    select({"Title"});
    auto panel = makePanel();
    auto code = std::make_shared<mirelo::AXCodeDocument>(plat::URL::fromString("file:///tmp/a.swift"),
                                                         std::make_shared<mirelo::AXIDEService>(window));
    // The first case: a document is showing, but it is source code and not an interface file.
    plugin->service->shown = code;
    panel->applyAction();
    plugin->service->shown = document;
    // The flag is shared state reached through a reference. It has to be cleared after the press,
    // or the last case would be stopped by the flag and say nothing about the missing plugin, and
    // later tests would be blocked too.
    mirelo::isRunningIBCommands() = true;
    panel->applyAction();
    mirelo::isRunningIBCommands() = false;
    panel->setPlugin(nullptr);
    panel->applyAction();
    settle();
    EXPECT_EQ(document->batchCount(), 0u);
    EXPECT_TRUE(bubblesIn(*panel->view()).empty());
}

// A bubble is placed among the subviews of the control's superview, so without a control or a
// superview there is nowhere to put it and no animation may be started.
TEST(ResultBubble, NoControlOrNoSuperviewShowsNothingAndABubbleOfARemovedPanelStillGoes) {
    plat::ManualClock::Scope clock;
    // The count of pending groups is not tied to one object, so it is compared with its value at
    // the start rather than with 0.
    const auto groupsBefore = plat::AnimationContext::pendingGroups();
    mirelo::showResultBubble(nullptr, BubbleState::Applied);
    auto loose = std::make_shared<plat::Button>(plat::Rect{0, 0, 10, 10});
    mirelo::showResultBubble(loose, BubbleState::Applied);
    EXPECT_EQ(plat::AnimationContext::pendingGroups(), groupsBefore);

    auto window = std::make_shared<plat::View>(plat::Rect{0, 0, 300, 100});
    auto panelView = std::make_shared<plat::View>(plat::Rect{10, 0, 200, 100});
    window->addSubview(panelView);
    auto button = std::make_shared<plat::Button>(plat::Rect{50, 20, 60, 20});
    panelView->addSubview(button);
    mirelo::showResultBubble(button, BubbleState::AlreadyApplied);
    // Taking the panel out of its window while the bubble is up must not stop the bubble's
    // removal. The panel view is still owned here, so a bubble left behind would be found in it.
    panelView->removeFromSuperview();
    clock->advance(1.0);
    plat::RunLoop::drain();
    EXPECT_TRUE(bubblesIn(*panelView).empty());
}

// Applied and Copied share the focus colour, AlreadyApplied is orange, and the three states in
// which nothing could be done are red. The row's text is printed with a colour mismatch to tell
// rows of the same colour apart.
TEST(ResultBubble, EachStateHasItsTextAndFill) {
    struct Row {
        BubbleState state;
        const char* text;
        plat::Color fill;
    };
    for (const auto& row : {Row{BubbleState::Applied, "Applied", plat::keyboardFocusIndicatorColor()},
                            Row{BubbleState::AlreadyApplied, "Already applied", plat::Color::orange()},
                            Row{BubbleState::Failed, "Please select views", plat::Color::red()},
                            Row{BubbleState::Copied, "Copied", plat::keyboardFocusIndicatorColor()},
                            Row{BubbleState::Missing, "Font is not installed", plat::Color::red()},
                            Row{BubbleState::ApplyImpossible, "Asset can't applied to this type of view",
                                plat::Color::red()}}) {
        EXPECT_EQ(mirelo::bubbleText(row.state), row.text);
        EXPECT_EQ(mirelo::bubbleFillColor(row.state), row.fill) << row.text;
    }
    // The raw value is the state's name and not the text on the bubble, so the displayed sentence
    // parses to no state.
    EXPECT_EQ(mirelo::bubbleStateFromRawValue("Failed"), BubbleState::Failed);
    EXPECT_EQ(mirelo::bubbleStateFromRawValue("Please select views"), std::nullopt);
}

// Each rule compares a value read from a view with the panel's value. A value that could not be
// read is never taken as applied, even where the panel's value is 0.
TEST(AlreadyAppliedRules, ReadValuesAgainstThePanelsValues) {
    namespace applied = mirelo::applied;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto grey = plat::Color::calibratedWhite(0.5);
    const auto red = plat::Color::red();
    // The rule is evaluated while the table is built, so a row holds only its outcome. The label
    // is what identifies the row when the comparison fails.
    struct Row {
        const char* what;
        bool result, expected;
    };
    for (const auto& row : {
             // Opacity agrees to two decimals: 0.505 goes to 0.51 and matches, 0.504 goes to 0.50
             // and does not. Radius agrees to whole points with halves going away from zero, so
             // 4.5 matches 5 and -0.5 matches -1. A panel without an opacity counts as fully
             // opaque. Border and shadow have no such tolerance: a blur of 3.001 against 3 is
             // already different.
             Row{"opacity 0.505 / 0.51", applied::opacity(0.505, 0.51), true},
             Row{"opacity 0.504 / 0.51", applied::opacity(0.504, 0.51), false},
             Row{"opacity 1 / none", applied::opacity(1.0, std::nullopt), true},
             Row{"opacity unread", applied::opacity(std::nullopt, 0.5), false},
             Row{"opacity NaN", applied::opacity(nan, 0.5), false},
             Row{"radius 4.5 / 5", applied::radius(4.5, 5), true},
             Row{"radius 4.4 / 5", applied::radius(4.4, 5), false},
             Row{"radius -0.5 / -1", applied::radius(-0.5, -1), true},
             Row{"radius unread", applied::radius(std::nullopt, 0), false},
             Row{"colour same", applied::color(red, plat::Color::red()), true},
             Row{"colour other", applied::color(grey, red), false},
             Row{"colour unread", applied::color(std::nullopt, red), false},
             Row{"border same", applied::border(2.0, red, 2.0, red), true},
             Row{"border other width", applied::border(2.5, red, 2.0, red), false},
             Row{"border no colour", applied::border(2.0, std::nullopt, 2.0, red), false},
             Row{"shadow same", applied::shadow(grey, plat::Point{1, 2}, 3.0, grey, {1, 2}, 3.0), true},
             Row{"shadow blur off by 0.001", applied::shadow(grey, plat::Point{1, 2}, 3.001, grey, {1, 2}, 3.0), false},
             Row{"shadow no offset", applied::shadow(grey, std::nullopt, 3.0, grey, {1, 2}, 3.0), false},
         })
        EXPECT_EQ(row.result, row.expected) << row.what;
}

}  // namespace
}  // namespace inspector_test
