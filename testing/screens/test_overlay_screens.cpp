// The overlay windows as a user sees them: the processing cover over Xcode's editor area, and the
// Simulator overlay's button and parameters windows, read back from their pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Marionet/CGSWindow.h"
#include "accessibility/Desktop.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "ibautomation/drop/ORVProcessingWindow.h"
#include "overlays/AXProcessingOverlay.h"
#include "overlays/DesignOverlayModel.h"
#include "overlays/DesignOverlayWindowController.h"
#include "testing/OverlayHosts.h"
#include "testing/TestSupport.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "testing/desktop/XcodeReleaseFixtures.h"
#include "testing/screens/ScreenPicture.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/Workspace.h"

using orvtest::describe;
using orvtest::reads;
using orvtest::ScreenPicture;
using plat::Rect;

namespace {

class QuietCover : public mirelo::AXProcessingOverlay {
public:
    using AXProcessingOverlay::AXProcessingOverlay;
    void startUpdateLoop() override {}
};

// Off the main thread, as the overlay's passes run; main keeps serving what they wait for.
void offMain(const std::function<void()>& work) { EXPECT_TRUE(orvtest::offMain(work)); }

}  // namespace

TEST(ProcessingCoverScreen, TheCoverShowsItsBoxAndProcessingInTheMiddleOfTheEditorArea) {
    plat::Screen::setScreens({std::make_shared<plat::Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    auto xcode = orvtest::desktop::XcodeReleaseFixture::make("12.5");
    xcode.window->setFrame({100, 50, 1200, 800});
    xcode.editorGroup->setFrame({300, 100, 700, 650});
    mirelo::installProcessingContent();
    auto target = Marionet::AXWindow::create<Marionet::XCIDEWindow>(xcode.window->handle(),
                                                                    xcode.window->windowNumber());
    auto cover = mirelo::OverlayWindowController::make<QuietCover>(target);
    cover->showWindow();
    offMain([&] { cover->queue()->sync([] {}); });
    offMain([&] { cover->updateLayout(); });
    auto panel = cover->window();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->frame().size, (plat::Size{700, 650})) << "laid over the editor area";

    ScreenPicture picture(*panel, "processing-cover");
    ASSERT_TRUE(picture.ok());
    auto content = std::dynamic_pointer_cast<mirelo::ORVProcessingView>(panel->contentView());
    ASSERT_TRUE(content);
    const Rect all = picture.rectOf(*content);
    EXPECT_NEAR(all.width(), 700, 0.5) << "the content follows the cover";
    EXPECT_NEAR(all.height(), 650, 0.5);
    // The grey box, 200 points square, in the middle; white around it.
    EXPECT_FALSE(picture.oneColour(Rect(250, 225, 200, 200)));
    EXPECT_TRUE(picture.oneColour(Rect(0, 0, 200, 200)));
    const Rect label = picture.rectOf(*content->statusLabel);
    EXPECT_NEAR(label.midX(), 350, 1) << describe(label);
    // The text itself is centred under the logo: nothing at the label's left edge, where a line
    // set from the left starts (within the box: the label reaches below it).
    EXPECT_TRUE(picture.oneColour(Rect(label.minX(), label.minY(), 16, 425 - label.minY()))) << describe(label);
    auto text = picture.text(Rect(250, 225, 200, 200));
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "Processing")) << *text;

    cover->close();
    auto queue = cover->queue();
    cover.reset();
    offMain([&] { queue->sync([] {}); });
    mirelo::setProcessingContentFactory({});
    plat::Workspace::shared().setRunningApplications({});
}

TEST(SimulatorOverlayScreen, TheButtonAndParametersWindowsShowTheirControlsWhole) {
    auto board = plat::Storyboard::named(mirelo::kDesignOverlayStoryboard);
    ASSERT_TRUE(board);
    auto model = std::make_shared<mirelo::DesignOverlayModel>();

    auto button = std::dynamic_pointer_cast<plat::WindowController>(board->instantiateController("Button"));
    ASSERT_TRUE(button && button->window());
    {
        ScreenPicture picture(*button->window(), "simulator-overlay-button");
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.misplacedControls(), std::vector<std::string>{});
        auto text = picture.text();
        ASSERT_TRUE(text) << "tesseract did not run";
        EXPECT_TRUE(reads(text, "Overlay")) << *text;
    }

    auto parameters = std::dynamic_pointer_cast<plat::WindowController>(board->instantiateController("Parameters"));
    ASSERT_TRUE(parameters && parameters->window());
    auto window = parameters->window();
    window->contentViewController()->setRepresentedObject(plat::Value(plat::ObjectPtr(model)));
    ScreenPicture picture(*window, "simulator-overlay-parameters");
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.misplacedControls(), std::vector<std::string>{});
    auto text = picture.text();
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* word : {"App", "Design", "Invert", "Difference", "Reset", "Fit Width", "Center", "Top"})
        EXPECT_TRUE(reads(text, word)) << *text;
}

// The simulated Simulator's window as the desktop's picture shows it: its title bar holds the
// window's close, minimise and zoom buttons and its title, not the text of the group of window
// buttons the application's tree gives that place.
TEST(SimulatorWindowScreen, TheTitleBarShowsTheWindowsButtonsAndNoElementsText) {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    orvtest::desktop::FakeXcode xcode{"800.2"};
    auto simulator = orvtest::desktop::LaterSimulatorWindowFixture::make(xcode);
    ASSERT_TRUE(simulator.controls);
    auto picture = orvtest::desktop::windowPicture(simulator.window);
    ASSERT_TRUE(picture);
    const auto close = picture.pixel(14, 11);
    EXPECT_TRUE(close.r > 200 && close.g < 140 && close.b < 140) << int(close.r) << "," << int(close.g) << "," << int(close.b);
    const std::string file = plat::fs::homeFolder() + "/simulator-title.png";
    ASSERT_TRUE(picture.writePNG(file));
    auto cut = orvtest::runTool("/usr/bin/convert", {file, "-crop", std::to_string(picture.pixelWidth()) + "x22+0+0",
                                                     "+repage", "-resize", "300%", file + ".bar.png"});
    ASSERT_TRUE(cut && cut->exitStatus == 0);
    setenv("OMP_THREAD_LIMIT", "1", 1);
    auto read = orvtest::runTool("/usr/bin/tesseract", {file + ".bar.png", "stdout", "--psm", "11"});
    ASSERT_TRUE(read && read->exitStatus == 0) << "tesseract did not run";
    EXPECT_EQ(read->output.find("controls"), std::string::npos) << read->output;
}
