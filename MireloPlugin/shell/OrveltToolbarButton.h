#pragma once
// The plugin's button over an Xcode toolbar: opens the main window when closed, closes it when
// open, and draws a small arrow that opens the plugin's menu.
#include <functional>
#include <memory>

#include "graphics/Geometry.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

inline constexpr const char* kOpenToolTip = "Open Orvelt Plugin";
inline constexpr const char* kCloseToolTip = "Close Orvelt Plugin";
inline constexpr const char* kShowButtonInTitleBarKey = "ShowButtonInTitleBar";

// The visible button: the arrow shows while open, and while closed on hover once the pointer has
// left the button since the menu was hidden. A press within 4 points of the arrow opens the menu.
class ToolbarButton : public plat::Button {
public:
    // Makes the menu the arrow opens (the plugin's); none, or none made, opens nothing.
    using MenuSource = std::function<std::shared_ptr<plat::Menu>()>;

    ToolbarButton();
    std::string className() const override { return "ToolbarButton"; }
    void setMenuSource(MenuSource source) { menuSource_ = std::move(source); }
    void setMenuHidden(bool hidden);
    bool menuHidden() const { return menuHidden_; }
    bool oneFirst() const { return oneFirst_; }
    bool pointerInside() const { return visible_; }
    plat::Rect menuRect() const { return menuRect_; }
    // Pops up the menu source's menu at the button's origin; nothing when it makes none.
    void showMenu();
    // The menu shown last (tests and the run command read it).
    std::shared_ptr<plat::Menu> lastMenu() const { return lastMenu_; }

    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    void mouseDown(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;
    void mouseEntered(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;

private:
    bool menuHidden_ = true, visible_ = false, oneFirst_ = true;
    bool pressedForMenu_ = false;
    plat::Rect menuRect_;
    MenuSource menuSource_;
    std::shared_ptr<plat::Menu> lastMenu_;
};

// An empty view controller for a toolbar item.
class ToolbarButtonController : public plat::ViewController {
public:
    std::string className() const override { return "ToolbarButtonController"; }
    void loadView() override {}
    void invalidate() {}
};

class OrveltToolbarButton : public plat::Object {
public:
    using Action = std::function<void()>;
    // The closed state; the image becomes non-template; the button's tooltip "Open Orvelt Plugin".
    static std::shared_ptr<OrveltToolbarButton> make(const plat::Image& image, Action action,
                                                     ToolbarButton::MenuSource menuSource);
    std::string className() const override { return "OrveltToolbarButton"; }

    // 1 closed, 0 open.
    int pluginState() const { return pluginState_; }
    void setPluginState(int state);
    const std::shared_ptr<ToolbarButton>& toolbarButton() const { return toolbarButton_; }
    void setActiveImage(const plat::Image& image) { activeImage_ = image; }
    void setActiveAction(Action action) { activeAction_ = std::move(action); }
    // The button's action: it toggled before; on sends the open action, off the close action.
    void onToolbarButtonAction();
    // "ShowButtonInTitleBar" (true when missing). With no host window's toolbar to register in,
    // nothing else happens.
    bool updateToolbarsFromPreferences();

private:
    OrveltToolbarButton() = default;
    int pluginState_ = 1;
    std::shared_ptr<ToolbarButton> toolbarButton_;
    plat::Image image_, activeImage_;
    Action action_, activeAction_;
};

}  // namespace mirelo
