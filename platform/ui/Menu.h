#pragma once
// Menus and their items. Items with an action are the ones a user can choose.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/Event.h"
#include "ui/View.h"

namespace plat {

class Menu;
class MenuItem;
using MenuItemPtr = std::shared_ptr<MenuItem>;
// An action: called with the sender.
using Action = std::function<void(const ObjectPtr& sender)>;

class MenuItem : public Object {
public:
    MenuItem(std::string title = {}, Action action = {}, std::string keyEquivalent = {})
        : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}
    static MenuItemPtr separator();
    std::string className() const override { return "NSMenuItem"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::optional<AttributedString>& attributedTitle() const { return attributedTitle_; }
    void setAttributedTitle(std::optional<AttributedString> t) { attributedTitle_ = std::move(t); }
    bool hasAction() const { return bool(action_); }
    const Action& action() const { return action_; }
    void setAction(Action a) { action_ = std::move(a); }
    // Binds the action to a method of a target held weakly.
    template <class T>
    void setTargetAction(const std::shared_ptr<T>& target, void (T::*method)(const ObjectPtr&)) {
        std::weak_ptr<T> weak = target;
        target_ = target;
        action_ = [weak, method](const ObjectPtr& sender) {
            if (auto t = weak.lock()) ((*t).*method)(sender);
        };
    }
    ObjectPtr target() const { return target_.lock(); }
    void setTarget(const ObjectPtr& t) { target_ = t; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); }
    std::uint64_t keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(std::uint64_t m) { keyMask_ = m; }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    // 0 off, 1 on, -1 mixed.
    int state() const { return state_; }
    void setState(int s) { state_ = s; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    bool isSeparatorItem() const { return separator_; }
    Image image() const { return image_; }
    void setImage(Image i) { image_ = std::move(i); }
    const Value& representedObject() const { return represented_; }
    void setRepresentedObject(Value v) { represented_ = std::move(v); }
    std::shared_ptr<Menu> submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> m);
    ViewPtr view() const { return view_; }
    // The view learns its item (View::enclosingMenuItem).
    void setView(ViewPtr v);
    int indentationLevel() const { return indentation_; }
    void setIndentationLevel(int i) { indentation_ = i; }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string t) { toolTip_ = std::move(t); }
    std::shared_ptr<Menu> menu() const { return menu_.lock(); }

private:
    friend class Menu;
    std::string title_;
    std::optional<AttributedString> attributedTitle_;
    Action action_;
    std::weak_ptr<Object> target_;
    std::string keyEquivalent_;
    std::uint64_t keyMask_ = 1 << 20;
    long tag_ = 0;
    int state_ = 0;
    bool enabled_ = true, hidden_ = false, separator_ = false;
    Image image_;
    Value represented_;
    std::shared_ptr<Menu> submenu_;
    ViewPtr view_;
    int indentation_ = 0;
    std::string toolTip_;
    std::weak_ptr<Menu> menu_;
};

class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuNeedsUpdate(Menu&) {}
    virtual void menuWillOpen(Menu&) {}
    virtual void menuDidClose(Menu&) {}
};

class Menu : public Object {
public:
    explicit Menu(std::string title = {}) : title_(std::move(title)) {}
    std::string className() const override { return "NSMenu"; }
    std::shared_ptr<Menu> self() { return std::static_pointer_cast<Menu>(shared_from_this()); }

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::vector<MenuItemPtr>& items() const { return items_; }
    std::size_t numberOfItems() const { return items_.size(); }
    void addItem(const MenuItemPtr& item);
    MenuItemPtr addItem(std::string title, Action action = {}, std::string keyEquivalent = {});
    void insertItem(const MenuItemPtr& item, std::size_t index);
    void removeItem(const MenuItemPtr& item);
    void removeItemAt(std::size_t index);
    void removeAllItems();
    MenuItemPtr itemAt(std::size_t index) const;
    MenuItemPtr itemWithTitle(const std::string& title) const;
    MenuItemPtr itemWithTag(long tag) const;
    long indexOfItem(const MenuItemPtr& item) const;
    // The menu font: the system font at 14 points unless set.
    Font font() const { return font_ ? *font_ : Font::systemFont(14); }
    void setFont(const Font& f) { font_ = f; }
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool a) { autoenables_ = a; }
    double minimumWidth() const { return minimumWidth_; }
    void setMinimumWidth(double w) { minimumWidth_ = w; }
    std::shared_ptr<MenuDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MenuDelegate>& d) { delegate_ = d; }

    // Chooses an item as the user would: the menu closes, then the item's action runs with the item
    // as sender (or, for a pop-up button's menu, the button chooses it).
    void performActionForItemAt(std::size_t index);
    // Shows the menu as the platform does, `location` in the view's coordinates (the screen's
    // without a view): a menu window of its items opens there, the delegate's update and open hooks
    // run, and it tracks until an item is chosen (a click on its row, performActionForItemAt) or it
    // is dismissed (cancelTracking, a click elsewhere). With `choose` that item is chosen at once.
    // True when an item was chosen before the call returns.
    bool popUp(const MenuItemPtr& positioningItem, Point location, const ViewPtr& inView,
               std::optional<std::size_t> choose = std::nullopt);
    // Shows the menu as a context menu for the event in the view, as popUp does.
    static void popUpContextMenu(const std::shared_ptr<Menu>& menu, const EventPtr& event, const ViewPtr& view);
    // The menu shown last (by either call), whether or not it still shows.
    static std::shared_ptr<Menu> lastContextMenu();
    // Counts the menus shown: a menu shown again is a new showing.
    static std::uint64_t showings();
    // The menu that tracks now, if any: at most one does.
    static std::shared_ptr<Menu> trackingMenu();
    // A click outside the tracking menu's window dismisses it, as the platform's menu tracking
    // does; called for every mouse press the application sends. True when it dismissed one: the
    // press then ends there, as the platform's menu tracking takes it.
    static bool dismissForClick(const class Window* clicked);
    bool isTracking() const { return tracking_; }
    // Dismisses the menu without a choice (the delegate's close hook runs).
    void cancelTracking();
    // The last place the menu popped up, for tests.
    std::optional<Point> lastPopUpLocation() const { return lastPopUp_; }
    // While this showing tracks, a choice goes to `chooser` (the index of the item) instead of the
    // item's action: a pop-up button chooses its own items.
    void setChooserForShowing(std::function<void(std::size_t)> chooser) { chooser_ = std::move(chooser); }
    // The window showing the items while the menu tracks; null otherwise.
    std::shared_ptr<class Window> menuWindow() const { return window_; }

private:
    std::string title_;
    std::vector<MenuItemPtr> items_;
    std::optional<Font> font_;
    bool autoenables_ = true;
    double minimumWidth_ = 0;
    std::weak_ptr<MenuDelegate> delegate_;
    std::optional<Point> lastPopUp_;
    bool tracking_ = false;
    std::function<void(std::size_t)> chooser_;
    std::shared_ptr<class Window> window_;
    void show(Point screenTopLeft);
    void close();
};

}  // namespace plat
