/*
 * Keeps menus as ordered lists of items and shows them in borderless panels whose rows are
 * measured, drawn and hit-tested by one height rule. popUp() tells the delegate, marks the menu as
 * tracking, opens the panel through show() and then records the menu in gTrackingMenu, which keeps
 * it alive. Tracking ends in performActionForItemAt() for a choice or cancelTracking() for a
 * dismissal. Both clear the state before close() and before calling out, and both hold the menu
 * themselves, since close() may give up the last other reference.
 */
#include "ui/Menu.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ui/Window.h"

namespace plat {

MenuItemPtr MenuItem::separator() {
    auto m = std::make_shared<MenuItem>();
    m->separator_ = true;
    m->enabled_ = false;
    return m;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> m) { submenu_ = std::move(m); }

void MenuItem::setView(ViewPtr v) {
    // The old view loses its link first, so setting the same view again still ends with the link
    // in place. With a view given, the item must already be owned by a shared_ptr, as
    // shared_from_this() requires.
    if (view_) view_->setEnclosingMenuItem(nullptr);
    view_ = std::move(v);
    if (view_) view_->setEnclosingMenuItem(shared_from_this());
}

namespace {
std::mutex gContextMenuMutex;
std::weak_ptr<Menu> gLastContextMenu;
// The menu that tracks is kept alive until it is chosen from or dismissed, as the platform keeps a
// menu it shows: its shower may let go of it at once. Never destroyed: a menu still shown when the
// process ends is not torn down after the windows and the application it refers to.
std::shared_ptr<Menu>& gTrackingMenu = *new std::shared_ptr<Menu>();
std::uint64_t gShowings = 0;

constexpr double kRowHeight = 22, kSeparatorHeight = 9, kTitleIndent = 22;

// The height of an item's row: its own view's height, a separator's line, or a title's row.
double rowHeight(const MenuItem& item) {
    // At least 1, so a view without height still gets a row.
    if (auto view = item.view()) return std::max(1.0, view->frame().height());
    return item.isSeparatorItem() ? kSeparatorHeight : kRowHeight;
}

// The rows of a shown menu: its items' titles (a tick before an item that is on, disabled ones
// grey), separators as lines, and the items that have a view of their own showing that view in
// their row, where it draws itself and takes its own clicks; a click on an enabled title row
// chooses its item.
class MenuItemsView : public View {
public:
    MenuItemsView(Rect frame, std::weak_ptr<Menu> menu) : View(frame), menu_(std::move(menu)) {}
    bool isFlipped() const override { return true; }
    void draw(GraphicsContext& ctx, const Rect&) override {
        auto menu = menu_.lock();
        const Rect b = bounds();
        ctx.setFillColor(Color::white());
        ctx.fillRect(b);
        ctx.setStrokeColor(Color::calibratedWhite(0.6));
        ctx.setLineWidth(1);
        ctx.strokeRect(b.insetBy(0.5, 0.5));
        if (!menu) return;
        double y = 0;
        for (const auto& item : menu->items()) {
            if (item->isHidden()) continue;
            const double h = rowHeight(*item);
            if (item->view()) {
                y += h;
                continue;
            }
            if (item->isSeparatorItem()) {
                ctx.setFillColor(Color::calibratedWhite(0.8));
                ctx.fillRect(Rect(1, y + kSeparatorHeight / 2, b.width() - 2, 1));
                y += h;
                continue;
            }
            AttributedString title(item->title(), TextAttributes::withFont(menu->font(), item->isEnabled()
                                                                                            ? Color::text()
                                                                                            : Color::secondaryLabel()));
            const double th = title.size().height;
            // Centred in the row and rounded: a title 16 high starts (22 - 16) / 2 = 3 below the
            // row's top.
            title.drawAtPoint(ctx, {kTitleIndent, y + std::round((kRowHeight - th) / 2)});
            if (item->state() != 0) {
                AttributedString tick(item->state() > 0 ? "\u2713" : "-", TextAttributes::withFont(menu->font(), Color::text()));
                tick.drawAtPoint(ctx, {6, y + std::round((kRowHeight - th) / 2)});
            }
            y += h;
        }
    }
    void mouseUp(const Event& e) override {
        auto menu = menu_.lock();
        if (!menu) return;
        // The view is flipped, so y grows downwards like the running sum below. With a title, a
        // separator and a title, the rows start at 0, 22 and 31, and a click at 33 finds index 2.
        const double at = convertPointFromWindow(e.locationInWindow()).y;
        double y = 0;
        const auto& items = menu->items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Hidden items take no height but still count in i, because performActionForItemAt()
            // expects an index into the full list.
            if (items[i]->isHidden()) continue;
            const double h = rowHeight(*items[i]);
            if (at >= y && at < y + h) {
                // An item with a view of its own is worked through that view.
                if (!items[i]->isSeparatorItem() && !items[i]->view()) menu->performActionForItemAt(i);
                return;
            }
            y += h;
        }
    }
    // The items' own views in their rows, from the top.
    void placeItemViews() {
        auto menu = menu_.lock();
        if (!menu) return;
        double y = 0;
        for (const auto& item : menu->items()) {
            if (item->isHidden()) continue;
            if (auto view = item->view()) {
                if (view->superview() != this) addSubview(view);
                view->setFrameOrigin({0, y});
            }
            y += rowHeight(*item);
        }
    }
    // The items' views leave the closed menu's window, so that a later showing can hold them.
    void releaseItemViews() {
        // Goes over a copy, since removing a view changes the list of subviews.
        for (const auto& view : std::vector<ViewPtr>(subviews())) view->removeFromSuperview();
    }

private:
    std::weak_ptr<Menu> menu_;
};

}  // namespace

void Menu::show(Point topLeft) {
    // Another menu that tracks is dismissed, and its delegate told, before this one opens. An
    // earlier panel of this same menu is closed without telling the delegate.
    if (auto other = trackingMenu(); other && other.get() != this) other->cancelTracking();
    close();
    double width = minimumWidth_, height = 0;
    for (const auto& item : items_) {
        if (item->isHidden()) continue;
        height += rowHeight(*item);
        if (auto view = item->view())
            width = std::max(width, std::ceil(view->frame().width()));
        else if (!item->isSeparatorItem())
            width = std::max(width, std::ceil(AttributedString(item->title(), TextAttributes::withFont(font())).size().width) +
                                        kTitleIndent + 16);
    }
    // A menu with nothing visible in it still gets a panel of at least 40 by 22.
    width = std::max(width, 40.0);
    height = std::max(height, kRowHeight);
    // Whole on the screen, as the platform keeps a menu.
    if (auto screen = Screen::mainScreen()) {
        const Rect s = screen->frame();
        // std::clamp needs a low bound not above the high one; the inner max and min ensure that
        // for a menu larger than the screen, which then keeps its left and top edges in view. On a
        // screen from 0 to 800, a menu 100 high asked for at y 60 moves up to 100, so its bottom
        // is at 0.
        topLeft.x = std::clamp(topLeft.x, s.minX(), std::max(s.minX(), s.maxX() - width));
        topLeft.y = std::clamp(topLeft.y, std::min(s.maxY(), s.minY() + height), s.maxY());
    }
    auto window = std::make_shared<Panel>(Rect(topLeft.x, topLeft.y - height, width, height), WindowStyle::Borderless);
    window->setTitle(title_.empty() ? "menu" : title_);
    window->setLevel(WindowLevel::PopUpMenu);
    window->setCanBecomeKeyWindow(false);
    auto rows = std::make_shared<MenuItemsView>(Rect(0, 0, width, height), std::weak_ptr<Menu>(self()));
    window->setContentView(rows);
    rows->placeItemViews();
    window_ = window;
    window->orderFront();
}

void Menu::close() {
    if (auto window = std::move(window_)) {
        window->orderOut();
        if (auto rows = std::dynamic_pointer_cast<MenuItemsView>(window->contentView())) rows->releaseItemViews();
    }
    window_.reset();
    // Declared before the lock, so it is destroyed after the mutex is released; if it is the last
    // reference, the menu's destructor runs without the mutex held. A caller that goes on using
    // the menu needs its own reference.
    std::shared_ptr<Menu> released;
    std::lock_guard lock(gContextMenuMutex);
    if (gTrackingMenu.get() == this) released = std::move(gTrackingMenu);
}

void Menu::popUpContextMenu(const std::shared_ptr<Menu>& menu, const EventPtr& event, const ViewPtr& view) {
    if (!menu || !event || !view) return;
    const Point local = view->convertPointFromWindow(event->locationInWindow());
    menu->popUp(nullptr, local, view);
}

std::shared_ptr<Menu> Menu::lastContextMenu() {
    std::lock_guard lock(gContextMenuMutex);
    return gLastContextMenu.lock();
}

// Counts popUp() calls; show() alone adds nothing.
std::uint64_t Menu::showings() {
    std::lock_guard lock(gContextMenuMutex);
    return gShowings;
}

std::shared_ptr<Menu> Menu::trackingMenu() {
    std::lock_guard lock(gContextMenuMutex);
    return gTrackingMenu && gTrackingMenu->tracking_ ? gTrackingMenu : nullptr;
}

// True when a menu was dismissed. A click in the menu's own panel is left to its rows.
bool Menu::dismissForClick(const Window* clicked) {
    auto menu = trackingMenu();
    if (!menu || (menu->window_ && menu->window_.get() == clicked)) return false;
    menu->cancelTracking();
    return true;
}

void Menu::cancelTracking() {
    if (!tracking_) return;
    auto keep = self();
    // Cleared before outside code runs, so a second call from the delegate returns at once. The
    // chooser is dropped uncalled, as nothing was chosen.
    tracking_ = false;
    chooser_ = nullptr;
    close();
    if (auto d = delegate()) d->menuDidClose(*this);
}

void Menu::addItem(const MenuItemPtr& item) { insertItem(item, items_.size()); }

MenuItemPtr Menu::addItem(std::string title, Action action, std::string key) {
    auto item = std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(key));
    addItem(item);
    return item;
}

void Menu::insertItem(const MenuItemPtr& item, std::size_t index) {
    if (!item) return;
    // Removal comes first because it clears the item's menu_, set again below, and because the
    // index is clamped to the size left afterwards: adding an item again to its own menu of three
    // asks for 3 and lands at 2, the end.
    if (auto old = item->menu()) old->removeItem(item);
    items_.insert(items_.begin() + long(std::min(index, items_.size())), item);
    item->menu_ = self();
}

void Menu::removeItem(const MenuItemPtr& item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    (*it)->menu_.reset();
    items_.erase(it);
}

void Menu::removeItemAt(std::size_t index) {
    if (index < items_.size()) removeItem(items_[index]);
}

void Menu::removeAllItems() {
    for (auto& i : items_) i->menu_.reset();
    items_.clear();
}

MenuItemPtr Menu::itemAt(std::size_t index) const { return index < items_.size() ? items_[index] : nullptr; }

// Gives the first match in item order, hidden items included; submenus are not searched.
MenuItemPtr Menu::itemWithTitle(const std::string& title) const {
    for (auto& i : items_)
        if (i->title() == title) return i;
    return nullptr;
}

MenuItemPtr Menu::itemWithTag(long tag) const {
    for (auto& i : items_)
        if (i->tag() == tag) return i;
    return nullptr;
}

long Menu::indexOfItem(const MenuItemPtr& item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : long(it - items_.begin());
}

void Menu::performActionForItemAt(std::size_t index) {
    auto item = itemAt(index);
    if (!item || !item->isEnabled() || item->isSeparatorItem()) return;
    auto keep = self();
    // Taken out so that it can still be called once the menu is closed; the member is cleared
    // because a moved-from callable need not be empty.
    auto chooser = std::move(chooser_);
    chooser_ = nullptr;
    const bool wasTracking = tracking_;
    // The menu is closed and its delegate told before the choice is acted on, so the action may
    // show another menu.
    tracking_ = false;
    close();
    if (wasTracking)
        if (auto d = delegate()) d->menuDidClose(*this);
    if (chooser) chooser(index);
    else if (item->hasAction()) item->action()(item);
}

bool Menu::popUp(const MenuItemPtr&, Point location, const ViewPtr& inView, std::optional<std::size_t> choose) {
    auto keep = self();
    lastPopUp_ = location;
    {
        // The braces end the lock before the delegate is called: it may ask for lastContextMenu()
        // or showings(), which take the same non-recursive mutex.
        std::lock_guard lock(gContextMenuMutex);
        gLastContextMenu = keep;
        ++gShowings;
    }
    if (auto d = delegate()) {
        // Comes before show(), which measures the items, so that changes the delegate makes here
        // are shown.
        d->menuNeedsUpdate(*this);
        d->menuWillOpen(*this);
    }
    tracking_ = true;
    Point screen = location;
    if (inView) {
        auto window = inView->window();
        screen = inView->convertPointToWindow(location);
        if (window) screen = window->convertPointToScreen(screen);
    }
    show(screen);
    {
        std::lock_guard lock(gContextMenuMutex);
        // Recorded after show(), because the close() inside it would take this menu out of
        // gTrackingMenu again.
        gTrackingMenu = keep;
    }
    if (choose) {
        performActionForItemAt(*choose);
        // Still tracking when the choice was refused, as for a disabled item or an index past the
        // end; the menu is then dismissed. The result is true either way.
        if (tracking_) cancelTracking();
        return true;
    }
    return false;
}

}  // namespace plat
