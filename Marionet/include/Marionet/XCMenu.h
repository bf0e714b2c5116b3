#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Marionet/AXInterfaceElement.h"

namespace Marionet {

class XCMenuItem;

// A menu of another application: the menu bar, or a menu below an item or a control.
class MARIONET_EXPORT XCMenu : public AXInterfaceElement {
public:
    // The menu bar: the getter yields the application's menu bar element.
    XCMenu(const std::shared_ptr<SafeAXElement>& parent, Getter getter);
    // The menu of a parent element: its first child of role AXMenu, found through the parent.
    explicit XCMenu(const std::shared_ptr<SafeAXElement>& parent);

    std::shared_ptr<SafeAXElement> parent() const;
    std::string className() const override { return "XCMenu"; }

protected:
    // Guarded by mutex(). Items handed out so far, by name; the titled children not yet taken,
    // in child order (absent until read).
    std::map<std::string, std::shared_ptr<XCMenuItem>> items_;
    std::optional<std::vector<std::pair<std::string, Element>>> children_;
    std::weak_ptr<SafeAXElement> parent_;
};

// An item of a menu; made by its menu only.
class MARIONET_EXPORT XCMenuItem : public AXInterfaceElement {
public:
    XCMenuItem(const std::shared_ptr<XCMenu>& parent, Getter getter);

    std::shared_ptr<XCMenu> parent() const;
    std::string className() const override { return "XCMenuItem"; }

protected:
    std::weak_ptr<XCMenu> parent_;  // guarded by mutex()
};

}  // namespace Marionet
