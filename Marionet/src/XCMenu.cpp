// Menus: the titles by which items are asked for, and the menus that find them.
#include "Marionet/XCMenu.h"

#include "PlatformAccess.h"
#include "Queries.h"

namespace Marionet {

// matches() compares these with the whole title, case included, so "Show Size Inspector" does not
// find an item titled "Size Inspector".
const MenuName MenuName::file{"File"}, MenuName::edit{"Edit"}, MenuName::view{"View"}, MenuName::find{"Find"},
    MenuName::navigate{"Navigate"}, MenuName::editor{"Editor"}, MenuName::product{"Product"},
    MenuName::debug{"Debug"}, MenuName::sourceControl{"Source Control"}, MenuName::window{"Window"},
    MenuName::help{"Help"}, MenuName::save{"Save"}, MenuName::new_{"New"}, MenuName::copy{"Copy"},
    MenuName::delete_{"Delete"}, MenuName::paste{"Paste"}, MenuName::close{"Close"},
    MenuName::standardEditor{"Standard Editor"}, MenuName::utilities{"Utilities"},
    MenuName::sizeInspector{"Show Size Inspector"}, MenuName::identityInspector{"Show Identity Inspector"},
    MenuName::attributesInspector{"Attributes Inspector"}, MenuName::assistant{"Assistant"};

// The opening quotation mark in closeDocument's text lets it match a title such as Close “a.swift”
// but not a plain "Close".
const MenuStartingWith MenuStartingWith::closeDocument{"closeDocument", "Close \u201C"},
    MenuStartingWith::revert{"revert", "Revert"}, MenuStartingWith::undo{"undo", "Undo"},
    MenuStartingWith::redo{"redo", "Redo"}, MenuStartingWith::showPrevious{"showPrevious", "Show Previous "};

const std::vector<MenuStartingWith>& MenuStartingWith::allCases() {
    // The constants are copied on the first call, so that call must not come from a static
    // initialiser that may run before them.
    static const std::vector<MenuStartingWith> cases{closeDocument, revert, undo, redo, showPrevious};
    return cases;
}

// The leading space is part of the text: "Show Utilities" and "Hide Utilities" match, a bare
// "Utilities" does not.
const MenuEndingWith MenuEndingWith::toggleUtilities{"toggleUtilities", " Utilities"};

const std::vector<MenuEndingWith>& MenuEndingWith::allCases() {
    static const std::vector<MenuEndingWith> cases{toggleUtilities};
    return cases;
}

namespace {

using AnyName = std::variant<MenuName, MenuStartingWith, MenuEndingWith>;

// The kind of name is not part of the key: names of different kinds with equal raw values share
// the item made first.
std::string key(const AnyName& name) {
    return std::visit([](const auto& n) { return n.rawValue(); }, name);
}

// How error texts show a name: the record's own form, or the case's name.
std::string textForm(const AnyName& name) {
    if (auto* whole = std::get_if<MenuName>(&name))
        return "MenuName(rawValue: \"" + whole->rawValue() + "\")";
    if (auto* start = std::get_if<MenuStartingWith>(&name)) return start->caseName();
    return std::get<MenuEndingWith>(name).caseName();
}

bool matches(const AnyName& name, std::string_view title) {
    if (auto* whole = std::get_if<MenuName>(&name)) return title == whole->rawValue();
    if (auto* start = std::get_if<MenuStartingWith>(&name)) return title.starts_with(start->text());
    if (auto* end = std::get_if<MenuEndingWith>(&name)) return title.ends_with(end->text());
    return false;
}

}  // namespace

std::shared_ptr<XCMenuItem> XCMenu::menuItem(const MenuName& name) { return item(name); }
std::shared_ptr<XCMenuItem> XCMenu::menuItem(const MenuStartingWith& name) { return item(name); }
std::shared_ptr<XCMenuItem> XCMenu::menuItem(const MenuEndingWith& name) { return item(name); }

// Returns one item per key and does not search the menu itself; the search sits in the getter
// handed to the item.
std::shared_ptr<XCMenuItem> XCMenu::item(AnyName name) {
    auto self = std::static_pointer_cast<XCMenu>(shared_from_this());
    const std::string k = key(name);
    std::lock_guard<std::mutex> lock(mutex());
    if (auto it = items_.find(k); it != items_.end()) return it->second;
    std::weak_ptr<XCMenu> weak = self;
    // The menu is held weakly because items_ owns the item and the item owns this getter; a strong
    // pointer would close a cycle and keep the menu alive for good.
    Getter getter = [weak, name]() -> Element {
        auto menu = weak.lock();
        if (!menu) throw AXElementError::parentGone("menu item " + textForm(name));
        Element found = menu->safely([&](const Element& e) { return menu->findItem(e, name); });
        if (!found) throw AXElementError::parentGone("menu item " + textForm(name));
        return found;
    };
    // Made with the mutex held, so the constructor must not run the getter: findItem locks the
    // same mutex.
    auto made = std::make_shared<XCMenuItem>(self, std::move(getter));
    items_.emplace(k, made);
    return made;
}

// Tries the entries an earlier read left in children_ and reads the menu again only on a miss. A
// miss after the fresh read throws notFound.
Element XCMenu::findItem(const Element& menu, const AnyName& name) {
    auto take = [&]() -> Element {
        return detail::takeFirst(children_, [&](const std::string& title) { return matches(name, title); });
    };
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (Element found = take()) return found;
    }
    // Read without the lock, so slow accessibility requests do not block others waiting for the
    // mutex. If two threads read at once, the later list replaces the earlier.
    auto entries = detail::titledChildren(menu, "menu children");
    std::lock_guard<std::mutex> lock(mutex());
    children_ = std::move(entries);
    if (Element found = take()) return found;
    throw AXElementError::notFound("menu item '" + textForm(name) + "'");
}

void XCMenu::selectMenuItem(const MenuNameProtocol& name) {
    std::shared_ptr<XCMenuItem> found;
    // Overloads are chosen by static type, here just the protocol, so the casts recover the kind.
    // Any other implementation is searched by its raw value as a whole title.
    if (auto* start = dynamic_cast<const MenuStartingWith*>(&name)) {
        found = menuItem(*start);
    } else if (auto* end = dynamic_cast<const MenuEndingWith*>(&name)) {
        found = menuItem(*end);
    } else if (auto* whole = dynamic_cast<const MenuName*>(&name)) {
        found = menuItem(*whole);
    } else {
        found = menuItem(MenuName(name.rawValue()));
    }
    found->press();
}

void XCMenu::close() {
    safely([](const Element& e) { e->performAction("AXCancel"); });
}

std::string XCMenu::selectLastMenuItem() {
    return safely([](const Element& e) {
        auto children = e->childrenInNavigationOrder();
        // Without children nothing is pressed and the result is an empty string.
        if (!children || children->empty()) return std::string();
        const Element& last = children->back();
        // Read before the press, which can dismiss the menu and leave the element unreadable.
        std::string value = detail::text(last->attribute("AXValue"));
        last->performAction("AXPress");
        return value;
    });
}

bool XCMenuItem::isEnabled() {
    return safely([](const Element& e) { return detail::boolean(e->attribute("AXEnabled")); });
}

bool XCMenuItem::isMarked() {
    return safely([](const Element& e) {
        const plat::Value mark = e->attribute("AXMenuItemMarkChar");
        // Any text counts as a mark; which character it is plays no part.
        return mark.string() != nullptr;
    });
}

void XCMenuItem::press() {
    safely([](const Element& e) {
        // Comes before the press and takes the pid from the very element pressed; if it throws, no
        // press is sent.
        detail::activateUnlessActive(e->pid());
        e->performAction("AXPress");
    });
}

void XCMenuItem::cancel() {
    safely([](const Element& e) { e->performAction("AXCancel"); });
}

}  // namespace Marionet
