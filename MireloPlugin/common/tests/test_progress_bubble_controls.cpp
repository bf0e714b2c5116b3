// The progress alert and page, the message bubble and the base controls.
#include <gtest/gtest.h>

#include <thread>

#include "clock/Clock.h"
#include "common/BaseControls.h"
#include "common/BubbleView.h"
#include "common/ProgressDialogs.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "testing/TestSupport.h"
#include "ui/Window.h"

using namespace mirelo;

TEST(NSProgressAlertTest, FollowsTheProgressFromItsCurrentStateAndLeavesNoObserver) {
    // Runs blocks left by earlier tests, so that the pending count at the end concerns this test
    // alone.
    plat::RunLoop::drain();
    auto progress = std::make_shared<plat::Progress>(2);
    // One unit of two is done before the alert exists, so the 0.5 expected below can only come
    // from the initial reports.
    progress->setCompletedUnitCount(1);
    progress->setLocalizedDescription("Downloading the update");
    {
        auto alert = NSProgressAlert::initWithProgress(progress);
        auto bar = std::dynamic_pointer_cast<plat::ProgressIndicator>(alert->accessoryView());
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->frame(), plat::Rect(0, 0, 320, 50));
        // The initial reports wait on the main queue; without this drain the bar would still show
        // the 0 it was created with.
        plat::RunLoop::drain();
        EXPECT_DOUBLE_EQ(bar->doubleValue(), 0.5) << "the current value is delivered without a change";
        EXPECT_FALSE(bar->isIndeterminate());
        EXPECT_EQ(alert->messageText(), "Downloading the update");

        // Changes made on another thread reach the alert on the main thread, in order.
        std::thread([&] {
            progress->setLocalizedAdditionalDescription("3 MB of 6 MB");
            // A negative total makes the progress indeterminate, and the bar has to follow.
            progress->setTotalUnitCount(-1);
        }).join();
        // The thread has been joined, so its reports are already queued, yet the text is
        // unchanged: the update waits for the main queue.
        EXPECT_EQ(alert->informativeText(), "") << "nothing changes off the main thread";
        plat::RunLoop::drain();
        EXPECT_EQ(alert->informativeText(), "3 MB of 6 MB");
        EXPECT_TRUE(bar->isIndeterminate());

        ASSERT_EQ(alert->buttons().size(), 1u);
        EXPECT_EQ(alert->buttons()[0]->title(), "Cancel");
        auto escape = plat::Event::key(plat::EventType::KeyDown, plat::KeyCode::Escape, "\x1b");
        // Goes the whole way from the key through the button's target and action to the progress's
        // cancel().
        EXPECT_TRUE(alert->buttons()[0]->performKeyEquivalent(*escape));
        EXPECT_TRUE(progress->isCancelled());
        EXPECT_EQ(NSProgressAlert::observation("fractionCompleted"), NSProgressAlert::ProgressObservation::fractionCompleted);
        // The total is a real property of the progress but not one of the observed key paths, so
        // it has no enum value.
        EXPECT_EQ(NSProgressAlert::observation("totalUnitCount"), std::nullopt);
        progress->setCompletedUnitCount(2);  // a report queued for an alert about to go
    }
    // The alert went out of scope with the block above, and its destructor must have removed all
    // four observations.
    for (const char* key : {"fractionCompleted", "indeterminate", "localizedDescription", "localizedAdditionalDescription"})
        EXPECT_EQ(plat::runtime::observationCount(*progress, key), 0u) << key;
    // Runs the report queued just before the alert was destroyed; its weak reference is empty by
    // now, so it must pass without effect.
    plat::RunLoop::drain();
    progress->setLocalizedDescription("after");
    // With no observer left, the change of description queues nothing.
    EXPECT_EQ(plat::RunLoop::pending(), 0u);
}

TEST(ProgressViewControllerTest, SpinsOnlyWhileOnScreen) {
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 480, 360));
    auto page = std::make_shared<ProgressViewController>();
    window->setContentViewController(page);
    // The outlet is read after the page became the window's content, when its layout has been
    // loaded.
    auto spinner = page->progressIndicator.lock();
    ASSERT_TRUE(spinner) << "the layout connects the outlet";
    EXPECT_EQ(spinner->style(), plat::ProgressIndicator::Style::Spinning);
    EXPECT_FALSE(spinner->isAnimating());
    // Ordering the window in and out is what makes the page appear and disappear, and with that
    // starts and stops the spinner.
    window->orderFront();
    EXPECT_TRUE(spinner->isAnimating());
    window->orderOut();
    EXPECT_FALSE(spinner->isAnimating());
}

TEST(BubbleViewTest, SitsAgainstTheTopEdgeAndGoesAfterOneAndAHalfSeconds) {
    // Time moves only through advance(), so the bubble's lifetime can be tested to the hundredth
    // of a second without waiting.
    plat::ManualClock::Scope clock;
    plat::RunLoop::drain();
    auto host = std::make_shared<plat::View>(plat::Rect(0, 0, 240, 300));
    auto bubble = std::make_shared<BubbleView>(host->bounds());
    host->addSubview(bubble);
    bubble->setTitle("Color info was copied to a clipboard");
    host->renderImage();
    EXPECT_FALSE(bubble->isVisible()) << "no position: never drawn";
    // The x of 37 must have no effect: the bubble is expected around 120, half the host's width of
    // 240.
    bubble->setPosition(plat::Point{37, 5});

    orvtest::TempHome home;
    std::string png = home.path() + "/bubble.png";
    ASSERT_TRUE(host->renderImage().writePNG(png));
    ASSERT_TRUE(bubble->isVisible());
    auto frame = *bubble->bubbleFrame();
    // The host's y axis points up, so 300 is its top edge, while the picture rows tested below
    // count down from the top.
    EXPECT_DOUBLE_EQ(frame.maxY(), 300) << "y 5 would put its top above the view";
    EXPECT_NEAR(frame.midX(), 120, 0.5) << "centred whatever the position's x";
    // The picture's top row, inside the rounded corners: the bubble's grey.
    EXPECT_EQ(orvtest::pngPixel(png, 120, 1), "150,150,150,255");
    // The bubble starts at the picture's top row, so its height plus 2 is a row just beneath it,
    // where nothing was painted.
    EXPECT_EQ(orvtest::pngPixel(png, 120, int(frame.height()) + 2), "0,0,0,0");

    // A window picture does not end it; 1.5 s does.
    host->renderImage();
    // The two steps add up to the lifetime: at 1.49 s the bubble must still be in place, and the
    // last 0.01 s reaches 1.5 s.
    clock->advance(1.49);
    plat::RunLoop::drain();
    EXPECT_TRUE(bubble->superview());
    clock->advance(0.01);
    plat::RunLoop::drain();
    EXPECT_FALSE(bubble->superview());
    EXPECT_FALSE(bubble->isVisible());

    // A redraw asked for while shown ends it at once, and its timer with it.
    host->addSubview(bubble);
    // The removed bubble is used again; a new title is enough, because the position set earlier
    // still holds.
    bubble->setTitle("again");
    host->renderImage();
    ASSERT_TRUE(bubble->isVisible());
    // The new title asks for a redraw, so the next picture ends the bubble instead of showing the
    // third text.
    bubble->setTitle("third");
    host->renderImage();
    EXPECT_FALSE(bubble->superview());
    // The bubble ended before its time was up, so a count of zero shows that its timer was
    // cancelled and did not simply run out.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST(BaseControlsTest, IdentifiersChooseTypeAndFont) {
    struct Case {
        std::optional<std::string> identifier;
        plat::ButtonType type;
    } buttons[] = {{std::nullopt, plat::ButtonType::MomentaryChange},
                   {"openButton", plat::ButtonType::MomentaryChange},
                   {"syncButton", plat::ButtonType::MomentaryPushIn}};
    // A plain button's font supplies the expected size when regularInterfaceFont() gives nothing.
    plat::Font fallback = plat::Button().font();
    for (const auto& c : buttons) {
        auto button = BaseButton::make(plat::Rect(0, 0, 80, 24), c.identifier);
        EXPECT_EQ(button->buttonType(), c.type) << c.identifier.value_or("none");
        EXPECT_EQ(button->font().pointSize(), regularInterfaceFont().value_or(fallback).pointSize());
    }

    // The two name fields shorten their text at the end, while the count field must keep clipping.
    struct FieldCase {
        std::string identifier;
        plat::LineBreakMode mode;
    } fields[] = {{"bundleName", plat::LineBreakMode::TruncatingTail},
                  {"projectName", plat::LineBreakMode::TruncatingTail},
                  {"designCount", plat::LineBreakMode::Clipping}};
    for (const auto& c : fields) {
        auto field = std::make_shared<BaseTextField>(plat::Rect(0, 0, 60, 20));
        field->setIdentifier(c.identifier);
        field->setStringValue("A design name far too long for its field");
        // The mode is read after a render, so the check covers a field that has been drawn with
        // text too long for its width of 60.
        field->renderImage();
        EXPECT_EQ(field->lineBreakMode(), c.mode) << c.identifier;
    }
}
