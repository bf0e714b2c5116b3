/*
 * Tests the toolbar button through real mouse events, its state and its drawn pixels. A helper
 * builds the button with two counting actions, one for each plugin state: state 1 offers to open,
 * state 0 offers to close. Clicks go through the shared application to a window, so the route from
 * event to action is covered too. The arrow tests need no window: they set a frame, render the
 * button and then read the arrow's rectangle or pixels.
 */
#include <gtest/gtest.h>

#include "common/ShellResources.h"
#include "foundation/Process.h"
#include "shell/OrveltToolbarButton.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace mirelo;

namespace {

// The actions capture this object by pointer, so it must outlive the button; each test declares it
// first, which destroys it last.
struct Clicks {
    int opened = 0, closed = 0;
    std::shared_ptr<OrveltToolbarButton> make() {
        auto button = OrveltToolbarButton::make(ShellResources::image("tool_icon_regular"), [this] { ++opened; }, nullptr);
        button->setActiveImage(ShellResources::image("tool_icon_active"));
        button->setActiveAction([this] { ++closed; });
        return button;
    }
};

// Press and release land on the same point, and the counters must rise by one for the pair, not
// once per event.
void click(const plat::WindowPtr& window, plat::Point at) {
    auto& app = plat::Application::shared();
    app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, window));
    app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, window));
}

}  // namespace

TEST(ToolbarButton, AClickOnTheButtonSendsItsActionOnceAndTheStateSetsImageAndTooltip) {
    Clicks clicks;
    auto toolbar = clicks.make();
    auto button = toolbar->toolbarButton();
    EXPECT_EQ(toolbar->pluginState(), 1);
    EXPECT_EQ(button->toolTip(), "Open Orvelt Plugin");
    EXPECT_EQ(button->bezelStyle(), 11);
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 45, 32), plat::WindowStyle::Borderless);
    window->setContentView(button);
    window->orderFront();

    // The point is left of the arrow, whose rectangle starts at x = 36, so this is a click on the
    // icon.
    click(window, button->convertPointToWindow(plat::Point{16, 16}));
    EXPECT_EQ(clicks.opened, 1);
    EXPECT_EQ(clicks.closed, 0);
    toolbar->setPluginState(0);  // as the plugin does once its window shows
    EXPECT_EQ(button->toolTip(), "Close Orvelt Plugin");
    EXPECT_FALSE(button->menuHidden());

    // The same point now reaches the other action, because the state picks which one runs.
    click(window, button->convertPointToWindow(plat::Point{16, 16}));
    EXPECT_EQ(clicks.closed, 1);
    toolbar->setPluginState(1);
    EXPECT_EQ(button->toolTip(), "Open Orvelt Plugin");
    EXPECT_TRUE(button->menuHidden());
    EXPECT_TRUE(button->oneFirst()) << "no arrow on hover until the pointer left once";
}

TEST(ToolbarButton, TheArrowIsFilledInItsColourWhereImageMagickFindsIt) {
    Clicks clicks;
    auto toolbar = clicks.make();
    toolbar->setPluginState(0);
    auto button = toolbar->toolbarButton();
    button->setFrame(plat::Rect(0, 0, 45, 32));
    plat::Image picture = button->renderImage();
    EXPECT_EQ(button->menuRect(), plat::Rect(36, 23, 7, 8));
    // Inside the triangle through (36, 21), (43, 21), (39.5, 25), off its edges.
    for (auto [x, y] : {std::pair{39, 22}, std::pair{38, 21}, std::pair{39, 23}})
        EXPECT_EQ(picture.pixel(x, y), (plat::RGBA8{76, 74, 74, 255})) << x << ", " << y;
    // The tip is at y = 25, so row 27 must not have the arrow's colour; a fill running past the
    // triangle would fail here.
    EXPECT_NE(picture.pixel(39, 27), (plat::RGBA8{76, 74, 74, 255})) << "below the tip";

    orvtest::TempHome home;
    std::string file = home.path() + "/button.png";
    ASSERT_TRUE(picture.writePNG(file));
    // Reads pixel (39, 22) again from the written PNG, so the colour is confirmed by a decoder
    // outside the toolkit.
    auto magick = plat::runProcess("/usr/bin/convert", {file, "-format", "%[pixel:p{39,22}]", "info:"});
    ASSERT_TRUE(magick && magick->exitStatus == 0) << (magick ? magick->errorOutput : "no ImageMagick");
    // "srgb(76,74,74)" or "srgba(76,74,74,1)" by the version.
    EXPECT_EQ(magick->output.rfind("srgb", 0), 0u) << magick->output;
    EXPECT_NE(magick->output.find("(76,74,74"), std::string::npos) << magick->output;
}

TEST(ToolbarButton, HoverShowsTheArrowOnlyAfterThePointerLeftOnce) {
    Clicks clicks;
    auto button = clicks.make()->toolbarButton();
    button->setFrame(plat::Rect(0, 0, 45, 32));
    plat::Event moved;
    // This first entry must leave the arrow's rectangle empty; only the exit and second entry
    // below bring it up.
    button->mouseEntered(moved);
    button->renderImage();
    EXPECT_TRUE(button->menuRect().isEmpty()) << "right after the menu was hidden";
    button->mouseExited(moved);
    button->mouseEntered(moved);
    button->renderImage();
    EXPECT_EQ(button->menuRect(), plat::Rect(36, 23, 7, 8));
}
