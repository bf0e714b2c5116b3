#include "ui/Menu.h"

#include <algorithm>
#include <mutex>

namespace plat {

MenuItemPtr MenuItem::separator() {
    auto m = std::make_shared<MenuItem>();
    m->separator_ = true;
    m->enabled_ = false;
    return m;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> m) { submenu_ = std::move(m); }

void MenuItem::setView(ViewPtr v) {
    if (view_) view_->setEnclosingMenuItem(nullptr);
    view_ = std::move(v);
    if (view_) view_->setEnclosingMenuItem(shared_from_this());
}

namespace {
std::mutex gContextMenuMutex;
std::weak_ptr<Menu> gLastContextMenu;
}  // namespace

void Menu::popUpContextMenu(const std::shared_ptr<Menu>& menu, const EventPtr& event, const ViewPtr& view) {
    if (!menu || !event || !view) return;
    {
        std::lock_guard lock(gContextMenuMutex);
        gLastContextMenu = menu;
    }
    menu->lastPopUp_ = view->convertPointFromWindow(event->locationInWindow());
    menu->tracking_ = true;
    if (auto d = menu->delegate()) d->menuWillOpen(*menu);
}

std::shared_ptr<Menu> Menu::lastContextMenu() {
    std::lock_guard lock(gContextMenuMutex);
    return gLastContextMenu.lock();
}

void Menu::cancelTracking() {
    if (!tracking_) return;
    tracking_ = false;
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
    if (!item || !item->isEnabled() || !item->hasAction()) return;
    tracking_ = false;
    item->action()(item);
}

bool Menu::popUp(const MenuItemPtr&, Point location, const ViewPtr&, std::optional<std::size_t> choose) {
    auto keep = self();
    lastPopUp_ = location;
    if (auto d = delegate()) {
        d->menuNeedsUpdate(*this);
        d->menuWillOpen(*this);
    }
    if (auto d = delegate()) d->menuDidClose(*this);
    if (choose) performActionForItemAt(*choose);
    return choose.has_value();
}

}  // namespace plat
