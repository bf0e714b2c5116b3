#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Marionet/SafeAXElement.h"
#include "foundation/Bundle.h"
#include "graphics/Geometry.h"

namespace Marionet {

class XCMenu;
class AXButton;
class AXPopUpButton;
class AXSlider;
class AXRadioGroup;
class AXTextField;
class AXTextArea;
class AXScrollArea;
class XCInspectorGroup;

// Base of every control, group, pane and window element.
class MARIONET_EXPORT AXInterfaceElement : public SafeAXElement {
public:
    using SafeAXElement::SafeAXElement;

    // Which of several children of one role a finder means.
    struct ChildLocation {
        enum class Kind { index, first, last };
        Kind kind = Kind::first;
        long n = 0;
        static ChildLocation index(long n) { return {Kind::index, n}; }
        static ChildLocation first() { return {Kind::first, 0}; }
        static ChildLocation last() { return {Kind::last, 0}; }
        friend bool operator==(const ChildLocation&, const ChildLocation&) = default;
    };

    // AXFrame, origin at the primary screen's top left; the wrapper's no-value error when absent.
    virtual plat::Rect frame();
    // AXValue as text; empty when absent or not text.
    virtual std::string value();
    // The process of the element's application; asked once per object.
    virtual pid_t pid();
    // The platform's record of that process; nothing when it cannot be had. Never throws.
    virtual std::optional<plat::RunningApplication> runningApplication();
    // The window server's number of the element's window; asked once per object.
    virtual std::int64_t windowId();
    // The cache behind windowId, readable and writable from outside.
    std::optional<std::int64_t> cachedWindowId() const;
    void setCachedWindowId(std::optional<std::int64_t> number);
    // AXFocused; the wrapper's no-value error when absent or not a Boolean.
    virtual bool isFocused();
    // Writes AXFocused as the integer 1 or 0.
    virtual void setFocused(bool focused);
    // Whether any child's role is the given one; false without a children list.
    virtual bool hasChild(std::string_view role);
    // The element's pop-up menu (its first child of role AXMenu); the same object every time.
    virtual std::shared_ptr<XCMenu> menu();
    // Children in navigation order of role AXGroup; empty when there is no list.
    virtual std::vector<Element> subgroups();

    // Finders: a new object for the child of the role at the location under this element, made
    // without a request; it looks the child up (again) whenever it needs its element. The parent
    // is held weakly ("inspector group" when gone). Needs this object to be owned by a shared_ptr.
    std::shared_ptr<AXInterfaceElement> toolbar(ChildLocation at);
    std::shared_ptr<AXButton> button(ChildLocation at);
    std::shared_ptr<AXButton> checkbox(ChildLocation at);
    std::shared_ptr<XCInspectorGroup> splitGroup(ChildLocation at);
    std::shared_ptr<XCInspectorGroup> group(ChildLocation at);
    std::shared_ptr<AXPopUpButton> popUpButton(ChildLocation at);
    std::shared_ptr<AXSlider> slider(ChildLocation at);
    std::shared_ptr<AXRadioGroup> radioGroup(ChildLocation at);
    std::shared_ptr<AXTextField> textField(ChildLocation at);
    std::shared_ptr<AXTextArea> textArea(ChildLocation at);
    std::shared_ptr<AXScrollArea> scrollArea(ChildLocation at);

    std::string className() const override { return "AXInterfaceElement"; }

protected:
    pid_t knownProcess() const override;
    // The getter of a finder's object: the child of the role at the location under this element.
    Getter childFinder(std::string role, ChildLocation at);

    // Guarded by mutex(); all empty at construction.
    std::optional<pid_t> _pid;
    std::optional<std::int64_t> _windowId;
    std::shared_ptr<XCMenu> menu_;  // created on first read
};

}  // namespace Marionet
