// The progress box over the workspace window while an artboard drop is finished.
#include <gtest/gtest.h>

#include <sstream>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "ibautomation/drop/ORVProcessingWindow.h"
#include "overlays/OverlayWindowController.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"
#include "windowserver/WindowServer.h"

namespace {

using mirelo::ORVProcessingManager;
using mirelo::ORVProcessingView;
using plat::Rect;

// Differs from a plain window only in the class name it reports. The last test of the manager
// shows a plain plat::Window and gets no box, so this name is what lets the box appear.
class IDEWorkspaceTestWindow : public plat::Window {
public:
    using plat::Window::Window;
    std::string className() const override { return "IDEWorkspaceWindow"; }
};

// Splits a pixel such as "241,241,241,230" into four integers. An empty string gives an empty
// list, which is why the caller checks the size before indexing, and a part that is not a number
// makes std::stoi throw.
std::vector<int> pixelChannels(const std::string& pixel) {
    std::vector<int> values;
    std::stringstream in(pixel);
    std::string part;
    while (std::getline(in, part, ',')) values.push_back(std::stoi(part));
    return values;
}

TEST(ProcessingView, CentresItsLogoLabelAndGreyBox) {
    auto view = std::make_shared<ORVProcessingView>();
    view->setFrame(Rect{0, 0, 400, 300});
    EXPECT_EQ(view->statusLabel->stringValue(), "Processing...");
    const std::string folder = plat::fs::makeTemporaryDirectory("processing-view");
    const std::string file = folder + "/box.png";
    ASSERT_TRUE(view->renderImage().writePNG(file));
    // Both children are 150 wide, so centring in 400 gives x = (400 - 150) / 2 = 125. The logo
    // spans y 100 to 250 and the label y 40 to 115, so the logo sits above.
    EXPECT_EQ(view->logoImageView->frame(), (Rect{125, 100, 150, 150}));
    EXPECT_EQ(view->statusLabel->frame(), (Rect{125, 40, 150, 75}));
    EXPECT_EQ(view->subviews().front(), view->logoImageView) << "the logo first";

    // View point (110, 60) is picture row 300 - 60 = 240: inside the box, beside the label.
    const auto grey = pixelChannels(orvtest::pngPixel(file, 110, 240));
    ASSERT_EQ(grey.size(), 4u) << orvtest::pngPixel(file, 110, 240);
    // The tolerance of 1 allows for rounding to 8-bit channels.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey[std::size_t(c)], 241, 1);
    // An alpha of 0.9 is 0.9 × 255 = 229.5, which may be stored as 229 or 230.
    EXPECT_NEAR(grey[3], 230, 1) << "alpha 0.9";
    EXPECT_EQ(pixelChannels(orvtest::pngPixel(file, 50, 150))[3], 0) << "outside the box";
    plat::fs::removeItem(folder);
}

TEST(ProcessingView, IsTheProcessingCoversContentOnceInstalled) {
    mirelo::installProcessingContent();
    auto content = std::dynamic_pointer_cast<ORVProcessingView>(mirelo::makeProcessingContent(Rect{0, 0, 300, 300}));
    // The content factory is global. It is emptied before the first assertion, so a failure below
    // cannot leave it installed for other tests.
    mirelo::setProcessingContentFactory({});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->frame(), (Rect{0, 0, 300, 300}));
    EXPECT_EQ(content->statusLabel->stringValue(), "Processing...");
}

// The manager is one shared instance, so a box left by one test would be there in the next. The
// destructor drops the box first and then closes the window it was attached to.
class ProcessingManagerTest : public ::testing::Test {
protected:
    ~ProcessingManagerTest() override {
        manager.processingWindow.reset();
        if (main) main->close();
    }
    void showMain(std::shared_ptr<plat::Window> window) {
        main = std::move(window);
        main->makeKeyAndOrderFront();
        // showProcessing takes no window argument, so these tests depend on the window really
        // having become the application's main one.
        ASSERT_EQ(plat::Application::shared().mainWindow(), main);
    }
    // Advancing the manual clock makes timers due, and draining the run loop then runs the work
    // they queued. Without the drain, a check straight afterwards could see the old state.
    void pass(double seconds) {
        clock->advance(seconds);
        plat::RunLoop::drain();
    }

    // Declared first and so destroyed last: the manual clock stays in force while the other
    // members are torn down.
    plat::ManualClock::Scope clock;
    ORVProcessingManager& manager = ORVProcessingManager::shared();
    std::shared_ptr<plat::Window> main;
};

TEST_F(ProcessingManagerTest, ShowsTheBoxOverTheWorkspaceWindowThenCompletesAndFades) {
    showMain(std::make_shared<IDEWorkspaceTestWindow>(Rect{100, 100, 640, 480}));
    manager.showProcessing();
    // This copy keeps the panel alive after the manager releases it, so its parent can still be
    // checked at the end.
    auto panel = manager.processingWindow;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->styleMask(), plat::WindowStyle::NonactivatingPanel);
    EXPECT_EQ(panel->frame(), main->contentView()->bounds());
    EXPECT_FALSE(panel->isOpaque());
    EXPECT_FALSE(panel->hasShadow());
    EXPECT_EQ(panel->level(), plat::ws::windowLevelForKey(plat::ws::LevelKey::desktop));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWindow(), main);
    auto box = std::dynamic_pointer_cast<ORVProcessingView>(panel->contentView());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->frame(), main->contentView()->bounds());

    manager.showCompleted();
    // No time has passed yet, so the text must change within the call itself and not in a timer.
    EXPECT_EQ(box->statusLabel->stringValue(), "Completed!") << "at once";
    pass(0.5);
    // The clock now stands at 0.5 s. The fade begins at 1.0 s and ends at 2.0 s, and the alpha
    // reads 1.0 until that end, at 1.5 s too, rather than a value in between.
    EXPECT_EQ(clock->pendingTimers(), 1u) << "the fade waits one second";
    pass(0.5);
    EXPECT_EQ(box->alphaValue(), 1.0) << "then lasts one second";
    pass(0.5);
    EXPECT_EQ(box->alphaValue(), 1.0);
    EXPECT_EQ(manager.processingWindow, panel);
    pass(0.5);
    EXPECT_EQ(box->alphaValue(), 0.0) << "and ends one second later";
    EXPECT_FALSE(panel->parentWindow());
    EXPECT_TRUE(main->childWindows().empty());
    // The manager lets go of the panel only when the fade is over. At 1.5 s it still held the same
    // one.
    EXPECT_FALSE(manager.processingWindow);
}

TEST_F(ProcessingManagerTest, ASecondBoxReplacesTheFirst) {
    showMain(std::make_shared<IDEWorkspaceTestWindow>(Rect{0, 0, 500, 400}));
    manager.showProcessing();
    // Held weakly so that the test does not keep the first box alive. lock() may then give null,
    // which also differs from the second box.
    std::weak_ptr<plat::Window> first = manager.processingWindow;
    manager.showProcessing();
    auto second = manager.processingWindow;
    ASSERT_TRUE(second);
    EXPECT_NE(first.lock(), second);
    // Exactly one child proves that the first box was detached from the main window, not just
    // forgotten by the manager.
    EXPECT_EQ(main->childWindows(), std::vector<plat::WindowPtr>{second});
}

TEST_F(ProcessingManagerTest, AnotherMainWindowOrNoBoxShowsAndCompletesNothing) {
    // Without a box there is nothing to fade, so no timer may be started. The same is checked
    // again below, after showProcessing has turned down a plain window.
    manager.showCompleted();
    EXPECT_EQ(clock->pendingTimers(), 0u);
    showMain(std::make_shared<plat::Window>(Rect{0, 0, 500, 400}));
    manager.showProcessing();
    EXPECT_FALSE(manager.processingWindow);
    EXPECT_TRUE(main->childWindows().empty());
    manager.showCompleted();
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

}  // namespace
