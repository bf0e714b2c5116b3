/*
 * Reads and drives one accessibility element and hands out proxies for its children. Attribute
 * reads and writes run through safely, which passes the current platform element to a lambda. The
 * process id, window number and menu are remembered in the object under mutex(). The child
 * accessors at the end do no searching themselves: each wraps a role and a position in a getter
 * from childFinder, and the search runs when that getter is called.
 */
#include "Marionet/AXInterfaceElement.h"

#include "Marionet/AXPopUpButton.h"
#include "Marionet/AXRadioGroup.h"
#include "Marionet/AXScrollArea.h"
#include "Marionet/XCInspector.h"
#include "Marionet/XCMenu.h"
#include "PlatformAccess.h"
#include "Queries.h"

namespace Marionet {

plat::Rect AXInterfaceElement::frame() {
    return safely([](const Element& e) { return detail::requiredRect(e->attribute("AXFrame")); });
}

std::string AXInterfaceElement::value() {
    return safely([](const Element& e) { return detail::text(e->attribute("AXValue")); });
}

pid_t AXInterfaceElement::pid() {
    // Which process an element belongs to is known here without asking the application: no
    // time-out waits for it, and an action that stopped waiting for a hung application still
    // learns it (to observe the application, to find its record).
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (_pid) return *_pid;
    }
    if (auto e = element()) {
        try {
            // Asked without holding the lock. If two threads get here together, the first to store
            // its answer wins and the other returns the stored value, so both report the same id.
            const pid_t found = e->pid();
            std::lock_guard<std::mutex> lock(mutex());
            if (!_pid) _pid = found;
            return *_pid;
        } catch (const std::exception&) {
            // A stale element: the safe query finds it again.
        }
    }
    return detail::cachedQuery(*this, mutex(), _pid, [](const Element& e) { return e->pid(); });
}

// Answers from the cache alone and does not query the element; 0 means that no process id has been
// learnt yet.
pid_t AXInterfaceElement::knownProcess() const {
    std::lock_guard<std::mutex> lock(mutex());
    return _pid.value_or(0);
}

// A standard exception on the way, such as a pid() that cannot find the element, becomes nullopt,
// so the caller does not learn the reason.
std::optional<plat::RunningApplication> AXInterfaceElement::runningApplication() {
    try {
        return detail::runningApplication(pid());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::int64_t AXInterfaceElement::windowId() {
    return detail::cachedQuery(*this, mutex(), _windowId, [](const Element& e) { return e->windowId(); });
}

// Nullopt means the number is not known yet or was cleared; unlike windowId(), this does not go
// and ask.
std::optional<std::int64_t> AXInterfaceElement::cachedWindowId() const {
    std::lock_guard<std::mutex> lock(mutex());
    return _windowId;
}

void AXInterfaceElement::setCachedWindowId(std::optional<std::int64_t> number) {
    std::lock_guard<std::mutex> lock(mutex());
    _windowId = number;
}

bool AXInterfaceElement::isFocused() {
    return safely([](const Element& e) { return detail::requiredBoolean(e->attribute("AXFocused")); });
}

void AXInterfaceElement::setFocused(bool focused) {
    safely([focused](const Element& e) { e->setAttribute("AXFocused", focused ? 1 : 0); });
}

// Looks at direct children only. An unavailable child list gives false, not an error, and a child
// without a role is passed over.
bool AXInterfaceElement::hasChild(std::string_view role) {
    return safely([role](const Element& e) {
        auto children = e->children();
        if (!children) return false;
        for (const auto& child : *children) {
            auto r = child->role();
            if (r && *r == role) return true;
        }
        return false;
    });
}

// shared_from_this needs an object already owned by a shared_ptr, so neither this nor childFinder
// works from a constructor or on an element on the stack.
std::shared_ptr<XCMenu> AXInterfaceElement::menu() {
    auto self = std::static_pointer_cast<SafeAXElement>(shared_from_this());
    return detail::lazy(mutex(), menu_, [&] { return std::make_shared<XCMenu>(self); });
}

std::vector<Element> AXInterfaceElement::subgroups() {
    return safely([](const Element& e) {
        auto groups = e->childrenInNavigationOrder("AXGroup");
        return groups ? std::move(*groups) : std::vector<Element>();
    });
}

// Builds a getter, not an element, so a child may be addressed before it exists, and the position
// is applied afresh at each run. It counts only children of the given role: index 1 with AXButton
// is the second button, whatever stands between the two.
Getter AXInterfaceElement::childFinder(std::string role, ChildLocation at) {
    auto self = std::static_pointer_cast<AXInterfaceElement>(shared_from_this());
    return detail::childGetter(
        self, "inspector group", [role = std::move(role), at](const Element& e) -> Element {
            auto children = e->childrenInNavigationOrder(role);
            const std::string list = "XCInspectorGroup children with role " + role;
            if (!children) throw AXElementError::notFound(list);
            const long count = long(children->size());
            switch (at.kind) {
                case ChildLocation::Kind::index:
                    // Valid indexes run from 0 to count - 1: with three children 2 is accepted,
                    // while 3 and -1 throw. The check must come before the cast to size_t, which
                    // would turn -1 into a huge index.
                    if (at.n < 0 || at.n >= count)
                        throw AXElementError::notFound(list + ": index " + std::to_string(at.n) +
                                                       " is out of scope (" + std::to_string(count));
                    return (*children)[std::size_t(at.n)];
                case ChildLocation::Kind::first:
                case ChildLocation::Kind::last:
                    if (children->empty())
                        throw AXElementError::notFound("XCInspectorGroup: no children with role " + role);
                    return at.kind == ChildLocation::Kind::first ? children->front() : children->back();
            }
            throw AXElementError::notFound(list);
        });
}

// Makes a new proxy on every call. Asking twice for the same child gives two objects, each with
// its own remembered ids, so keep the pointer if the child is used repeatedly.
template <class C>
static std::shared_ptr<C> make(Getter getter) {
    return std::make_shared<C>(std::move(getter));
}

std::shared_ptr<AXInterfaceElement> AXInterfaceElement::toolbar(ChildLocation at) {
    return make<AXInterfaceElement>(childFinder("AXToolbar", at));
}
std::shared_ptr<AXButton> AXInterfaceElement::button(ChildLocation at) {
    return make<AXButton>(childFinder("AXButton", at));
}
std::shared_ptr<AXButton> AXInterfaceElement::checkbox(ChildLocation at) {
    return make<AXButton>(childFinder("AXCheckBox", at));
}
std::shared_ptr<XCInspectorGroup> AXInterfaceElement::splitGroup(ChildLocation at) {
    return make<XCInspectorGroup>(childFinder("AXSplitGroup", at));
}
std::shared_ptr<XCInspectorGroup> AXInterfaceElement::group(ChildLocation at) {
    return make<XCInspectorGroup>(childFinder("AXGroup", at));
}
std::shared_ptr<AXPopUpButton> AXInterfaceElement::popUpButton(ChildLocation at) {
    return make<AXPopUpButton>(childFinder("AXPopUpButton", at));
}
std::shared_ptr<AXSlider> AXInterfaceElement::slider(ChildLocation at) {
    return make<AXSlider>(childFinder("AXSlider", at));
}
std::shared_ptr<AXRadioGroup> AXInterfaceElement::radioGroup(ChildLocation at) {
    return make<AXRadioGroup>(childFinder("AXRadioGroup", at));
}
std::shared_ptr<AXTextField> AXInterfaceElement::textField(ChildLocation at) {
    return make<AXTextField>(childFinder("AXTextField", at));
}
std::shared_ptr<AXTextArea> AXInterfaceElement::textArea(ChildLocation at) {
    return make<AXTextArea>(childFinder("AXTextArea", at));
}
std::shared_ptr<AXScrollArea> AXInterfaceElement::scrollArea(ChildLocation at) {
    return make<AXScrollArea>(childFinder("AXScrollArea", at));
}

}  // namespace Marionet
