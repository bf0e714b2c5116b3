// Controls as a user works them, with events sent through the application as the run sends
// them: a pop-up button's press shows its menu in a window of its own, a choice there selects the
// item and runs the item's and the control's actions; a press elsewhere dismisses a menu; a colour
// well opens the colour panel, whose swatch comes back to the well; a text field ends editing on
// Return, Tab and loss of focus, action or not; a view leaving its window with the keys gives
// them back to the window; a disabled check box is drawn faded, and every kind of control is
// drawn otherwise when disabled.
#include <gtest/gtest.h>

#include <functional>

#include "ui/Application.h"
#include "ui/ColorPanel.h"
#include "ui/Controls.h"
#include "ui/Menu.h"
#include "ui/Window.h"

using namespace plat;

namespace {

struct ControlEvents : ::testing::Test {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(100, 100, 300, 200));
    void SetUp() override {
        window->contentView()->setFrame(Rect(0, 0, 300, 200 - Window::kTitleBarHeight));
        window->makeKeyAndOrderFront();
    }
    void TearDown() override {
        if (auto menu = Menu::trackingMenu()) menu->cancelTracking();
        window->close();
    }
    // A click at a point of the view's middle, through the application.
    static void click(const std::shared_ptr<Window>& w, Point inWindow) {
        Application::shared().sendEvent(Event::mouse(EventType::LeftMouseDown, inWindow, w));
        Application::shared().sendEvent(Event::mouse(EventType::LeftMouseUp, inWindow, w));
    }
    static Point middle(const View& v) {
        const Rect r = v.convertRectTo(v.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    void key(int code, const std::string& characters) {
        Application::shared().sendEvent(Event::key(EventType::KeyDown, code, characters, window));
    }
    bool shows(const std::shared_ptr<Window>& w) {
        for (const auto& shown : Application::shared().orderedWindows())
            if (shown == w && shown->isVisible()) return true;
        return false;
    }
};

struct CountingDelegate : TextFieldDelegate {
    int ended = 0;
    void controlTextDidEndEditing(TextField&) override { ++ended; }
};

}  // namespace

TEST_F(ControlEvents, APopUpsPressShowsItsMenuWhoseRowChoosesTheItem) {
    auto popUp = std::make_shared<PopUpButton>(Rect(20, 20, 120, 24));
    popUp->addItems({"Fill", "Fit Width", "Fit Height"});
    int itemActions = 0, controlActions = 0;
    popUp->itemAt(2)->setAction([&](const ObjectPtr&) { ++itemActions; });
    popUp->setAction([&](const ObjectPtr&) { ++controlActions; });
    window->contentView()->addSubview(popUp);
    const auto before = Menu::showings();

    click(window, middle(*popUp));
    auto menu = Menu::trackingMenu();
    ASSERT_EQ(menu, popUp->menu()) << "the press shows the pop-up's menu";
    EXPECT_EQ(Menu::showings(), before + 1);
    auto menuWindow = menu->menuWindow();
    ASSERT_TRUE(menuWindow);
    EXPECT_TRUE(shows(menuWindow));
    EXPECT_EQ(menuWindow->frame().height(), 3 * 22);
    // Drawn: its titles' ink on white.
    Image picture = menuWindow->renderImage();
    int dark = 0;
    for (int y = 0; y < picture.pixelHeight(); ++y)
        for (int x = 0; x < picture.pixelWidth(); ++x) dark += picture.pixel(x, y).r < 100;
    EXPECT_GT(dark, 20);

    // The third row, clicked in the menu's window: selected, the item's action, then the control's.
    click(menuWindow, {20, 22 * 0.5});
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Fit Height");
    EXPECT_EQ(itemActions, 1);
    EXPECT_EQ(controlActions, 1);
    EXPECT_FALSE(menu->isTracking());
    EXPECT_FALSE(shows(menuWindow)) << "the menu closes with the choice";

    // Shown again and chosen by index, as `choose` does: the same control chooses.
    click(window, middle(*popUp));
    ASSERT_TRUE(popUp->menu()->isTracking());
    popUp->menu()->performActionForItemAt(0);
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Fill");
    EXPECT_EQ(controlActions, 2);

    // A press elsewhere dismisses a shown menu without a choice.
    click(window, middle(*popUp));
    ASSERT_TRUE(popUp->menu()->isTracking());
    click(window, {280, 150});
    EXPECT_FALSE(popUp->menu()->isTracking());
    EXPECT_EQ(controlActions, 2);
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Fill");

    // Disabled, it shows nothing.
    popUp->setEnabled(false);
    const auto shown = Menu::showings();
    click(window, middle(*popUp));
    EXPECT_EQ(Menu::showings(), shown);
}

TEST_F(ControlEvents, AContextMenuShowsUntilChosenOrDismissed) {
    auto view = std::make_shared<View>(Rect(0, 0, 300, 178));
    window->contentView()->addSubview(view);
    auto menu = std::make_shared<Menu>();
    int chosen = 0;
    menu->addItem("Import Assets", [&](const ObjectPtr&) { ++chosen; });
    menu->addItem("Import Fonts", [&](const ObjectPtr&) { chosen += 10; });
    Menu::popUpContextMenu(menu, Event::mouse(EventType::LeftMouseDown, {50, 50}, window), view);
    ASSERT_TRUE(menu->isTracking());
    ASSERT_TRUE(menu->menuWindow());
    EXPECT_TRUE(shows(menu->menuWindow()));
    click(menu->menuWindow(), {20, 22 * 0.5});  // the lower row (y up)
    EXPECT_EQ(chosen, 10);
    EXPECT_FALSE(menu->isTracking());
}

TEST_F(ControlEvents, AColourWellsPressOpensThePanelWhoseSwatchComesBack) {
    auto well = std::make_shared<ColorWell>(Rect(20, 20, 44, 24));
    int actions = 0;
    well->setAction([&](const ObjectPtr&) { ++actions; });
    window->contentView()->addSubview(well);
    click(window, middle(*well));
    auto panel = ColorPanel::shared();
    EXPECT_TRUE(shows(panel)) << "the press opens the colour panel";
    EXPECT_TRUE(well->isActive());
    // The sea-green swatch (the fourth row's first) clicked in the panel's picture.
    const auto& swatches = ColorPanel::swatches();
    const std::size_t seaGreen = 12;
    const double contentTop = panel->frame().height() - Window::kTitleBarHeight;
    click(panel, {10 + 20, contentTop - (60 + 3 * 50 + 20)});
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(well->color(), swatches[seaGreen]);
    panel->close();
    EXPECT_FALSE(well->isActive());
}

TEST_F(ControlEvents, ATextFieldEndsEditingOnReturnTabAndFocusLossActionOrNot) {
    auto first = std::make_shared<TextField>(Rect(20, 120, 200, 22));
    auto second = std::make_shared<TextField>(Rect(20, 80, 200, 22));
    auto delegate = std::make_shared<CountingDelegate>();
    first->setDelegate(delegate);  // no action: as the tags popover's field
    window->contentView()->addSubview(first);
    window->contentView()->addSubview(second);
    click(window, middle(*first));
    ASSERT_EQ(window->firstResponder(), first.get());
    key(0, "a");
    EXPECT_EQ(first->stringValue(), "a");
    key(KeyCode::Return, "\r");
    EXPECT_EQ(delegate->ended, 1) << "Return ends editing without an action";
    key(0, "b");
    key(KeyCode::Tab, "\t");
    EXPECT_EQ(delegate->ended, 2) << "Tab ends editing";
    EXPECT_EQ(window->firstResponder(), second.get());
    click(window, middle(*first));
    key(0, "c");
    click(window, middle(*second));
    EXPECT_EQ(delegate->ended, 3) << "the focus going elsewhere ends editing";
}

TEST_F(ControlEvents, AViewLeavingItsWindowWithTheKeysGivesThemBack) {
    auto holder = std::make_shared<View>(Rect(0, 0, 300, 100));
    auto field = std::make_shared<TextField>(Rect(20, 20, 200, 22));
    auto delegate = std::make_shared<CountingDelegate>();
    field->setDelegate(delegate);
    holder->addSubview(field);
    window->contentView()->addSubview(holder);
    click(window, middle(*field));
    ASSERT_EQ(window->firstResponder(), field.get());
    holder->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr) << "the window is its own first responder again";
    EXPECT_EQ(delegate->ended, 1) << "the field's editing ended as it left";
    // Keys now reach the window's own handling, not the removed field.
    key(0, "x");
    EXPECT_EQ(field->stringValue(), "");
}

TEST_F(ControlEvents, ADisabledCheckBoxIsDrawnFaded) {
    auto ink = [](const std::shared_ptr<Button>& box) {
        auto root = std::make_shared<View>(Rect(0, 0, 120, 20));
        root->setWantsLayer(true);
        root->layer()->backgroundColor = Color::white();
        root->addSubview(box);
        Image picture = root->renderImage();
        int dark = 0;
        for (int y = 0; y < picture.pixelHeight(); ++y)
            for (int x = 0; x < picture.pixelWidth(); ++x) dark += picture.pixel(x, y).r < 90;
        return dark;
    };
    auto make = [](bool enabled) {
        auto box = std::make_shared<Button>(Rect(0, 0, 120, 20), "Retina 2x");
        box->setButtonType(ButtonType::Switch);
        box->setState(ControlState::On);
        box->setEnabled(enabled);
        return box;
    };
    const int enabled = ink(make(true)), disabled = ink(make(false));
    EXPECT_GT(enabled, 40);
    EXPECT_LT(disabled, enabled / 4) << "a disabled box and title are drawn light";
}

// A control turned on or off by another (a field enabled by a switch beside it) shows the change:
// every kind draws otherwise disabled than enabled, with a text and with only a placeholder.
TEST_F(ControlEvents, EveryKindOfControlIsDrawnOtherwiseWhenDisabled) {
    struct Kind {
        const char* name;
        std::function<std::shared_ptr<Control>()> make;
    };
    const Rect frame(0, 0, 120, 24);
    auto withText = [](std::shared_ptr<TextField> field, const std::string& text) {
        field->setStringValue(text);
        field->setPlaceholderString("Company domain");
        return field;
    };
    const std::vector<Kind> kinds{
        {"push button", [&] { return std::make_shared<Button>(frame, "Save"); }},
        {"check box", [&] {
             auto box = std::make_shared<Button>(frame, "Retina 2x");
             box->setButtonType(ButtonType::Switch);
             return box;
         }},
        {"field with text", [&] { return withText(std::make_shared<TextField>(frame), "orvelt.local"); }},
        {"field with its placeholder", [&] { return withText(std::make_shared<TextField>(frame), ""); }},
        {"search field", [&] { return withText(std::make_shared<SearchField>(frame), ""); }},
        {"secure field", [&] { return withText(std::make_shared<SecureTextField>(frame), "secret"); }},
        {"pop-up button", [&] {
             auto popUp = std::make_shared<PopUpButton>(frame);
             popUp->addItems({"Fill", "Fit Width"});
             return popUp;
         }},
        {"slider", [&] { return std::make_shared<Slider>(frame); }},
        {"colour well", [&] {
             auto well = std::make_shared<ColorWell>(frame);
             well->setColor(Color::red());
             return well;
         }},
    };
    for (const auto& kind : kinds) {
        auto picture = [&](bool enabled) {
            auto control = kind.make();
            control->setEnabled(enabled);
            auto root = std::make_shared<View>(Rect(0, 0, 120, 24));
            root->setWantsLayer(true);
            root->layer()->backgroundColor = Color::white();
            root->addSubview(control);
            const Image image = root->renderImage();
            std::string pixels;
            for (int y = 0; y < image.pixelHeight(); ++y)
                for (int x = 0; x < image.pixelWidth(); ++x) {
                    const auto p = image.pixel(x, y);
                    pixels += {char(p.r), char(p.g), char(p.b), char(p.a)};
                }
            return pixels;
        };
        EXPECT_NE(picture(true), picture(false)) << kind.name << " draws the same disabled";
    }
}
