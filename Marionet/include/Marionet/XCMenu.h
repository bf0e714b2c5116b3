#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Marionet/AXInterfaceElement.h"
#include "Marionet/TextEnum.h"

namespace Marionet {

class XCMenuItem;

// The text by which a menu item is asked for; the kind of name decides how it matches titles.
class MARIONET_EXPORT MenuNameProtocol {
public:
    virtual ~MenuNameProtocol() = default;
    virtual std::string rawValue() const = 0;
};

// A whole title.
class MARIONET_EXPORT MenuName final : public MenuNameProtocol {
public:
    explicit MenuName(std::string rawValue) : rawValue_(std::move(rawValue)) {}
    std::string rawValue() const override { return rawValue_; }
    void setRawValue(std::string rawValue) { rawValue_ = std::move(rawValue); }
    friend bool operator==(const MenuName& a, const MenuName& b) { return a.rawValue_ == b.rawValue_; }

    static const MenuName file, edit, view, find, navigate, editor, product, debug, sourceControl, window,
        help, save, new_, copy, delete_, paste, close, standardEditor, utilities, sizeInspector,
        identityInspector, attributesInspector, assistant;

private:
    std::string rawValue_;
};

// The start of a title.
class MARIONET_EXPORT MenuStartingWith final : public MenuNameProtocol, public TextEnum<MenuStartingWith> {
public:
    static const MenuStartingWith closeDocument, revert, undo, redo, showPrevious;
    static const std::vector<MenuStartingWith>& allCases();
    std::string rawValue() const override { return text(); }

private:
    friend class TextEnum<MenuStartingWith>;
    using TextEnum::TextEnum;
};

// The end of a title.
class MARIONET_EXPORT MenuEndingWith final : public MenuNameProtocol, public TextEnum<MenuEndingWith> {
public:
    static const MenuEndingWith toggleUtilities;
    static const std::vector<MenuEndingWith>& allCases();
    std::string rawValue() const override { return text(); }

private:
    friend class TextEnum<MenuEndingWith>;
    using TextEnum::TextEnum;
};

// A menu of another application: the menu bar, or a menu below an item or a control. The caches
// are guarded by the menu's mutex; a name whose entry another item took makes a fresh read.
class MARIONET_EXPORT XCMenu : public AXInterfaceElement {
public:
    // The menu bar: the getter yields the application's menu bar element.
    XCMenu(const std::shared_ptr<SafeAXElement>& parent, Getter getter);
    // The menu of a parent element: its first child of role AXMenu, found through the parent.
    explicit XCMenu(const std::shared_ptr<SafeAXElement>& parent);

    std::shared_ptr<SafeAXElement> parent() const;
    // Held weakly, as the parent given to the constructor.
    void setParent(const std::shared_ptr<SafeAXElement>& parent);

    // The item for the name, made without a request; the same object for every name of that text.
    virtual std::shared_ptr<XCMenuItem> menuItem(const MenuName& name);
    virtual std::shared_ptr<XCMenuItem> menuItem(const MenuStartingWith& name);
    virtual std::shared_ptr<XCMenuItem> menuItem(const MenuEndingWith& name);
    // The item for the name, pressed (after activating its application). A name of any kind
    // matches as its kind says; a kind of name other than these three matches the whole title.
    virtual void selectMenuItem(const MenuNameProtocol& name);
    // AXCancel on the menu.
    virtual void close();
    // Presses the last child in navigation order and returns its AXValue as read before; empty
    // (and nothing pressed) when the menu has no children.
    std::string selectLastMenuItem();

    std::string className() const override { return "XCMenu"; }

protected:
    using AnyName = std::variant<MenuName, MenuStartingWith, MenuEndingWith>;
    std::shared_ptr<XCMenuItem> item(AnyName name);
    // The element of the first entry matching the name, taken from the children (read afresh
    // when none matches); null when the list went away meanwhile.
    Element findItem(const Element& menu, const AnyName& name);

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
    // Held weakly; the item's getter keeps finding it in the menu that made it.
    void setParent(const std::shared_ptr<XCMenu>& parent);
    // AXEnabled is the Boolean true.
    virtual bool isEnabled();
    // AXMenuItemMarkChar is text (any text).
    virtual bool isMarked();
    // Activates the item's application unless it is active, then AXPress.
    virtual void press();
    // AXCancel, without activation.
    virtual void cancel();
    std::string className() const override { return "XCMenuItem"; }

protected:
    std::weak_ptr<XCMenu> parent_;  // guarded by mutex()
};

}  // namespace Marionet
