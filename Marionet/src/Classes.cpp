// Constructors of the element classes that have their own.
#include "Marionet/AXAndroidEmulatorWindow.h"
#include "Marionet/AXSimulatorWindow.h"
#include "Marionet/AXWindow.h"
#include "Marionet/XCMenu.h"
#include "Queries.h"

namespace Marionet {

namespace {

// Finds a window again by its number among its application's windows. The getter belongs to
// the window object and runs only through it, so it may read the object's cached number.
Getter windowGetter(std::shared_ptr<XCApplication> app, const AXInterfaceElement* self) {
    return [app = std::move(app), self]() -> Element {
        // The number is read at each call, not when the getter is made, so one that was learnt
        // after construction counts too. 0 stands for "not known yet": the application is not
        // asked then, and the getter throws.
        const std::int64_t number = self->cachedWindowId().value_or(0);
        if (number) {
            auto windows = app->safely(
                [](const Element& e) { return detail::optionalElements(e->attribute("AXWindows")); });
            // An application that reports no window list ends in the same exception as one whose
            // list lacks the window.
            if (windows) {
                for (const auto& w : *windows) {
                    if (w->windowId() == number) return w;
                }
            }
        }
        throw AXElementError::notFound("window for " + std::to_string(number));
    };
}

}  // namespace

// The getter only stores this, as the object is not built yet at that point. The base is
// initialised before app_, so app is copied into the getter first and moved from afterwards.
AXWindow::AXWindow(std::shared_ptr<XCApplication> app, Element window)
    : AXInterfaceElement(windowGetter(app, this), window), app_(std::move(app)) {}

void AXWindow::learnWindowId(std::optional<std::int64_t> number) {
    // A number the caller already has is stored as it is, without a request to the application.
    if (number) return setCachedWindowId(number);
    if (!plat::ax::mayRequest()) return;
    try {
        windowId();
    } catch (const std::exception&) {
        // Not told now: the first worker or action that needs the number asks again.
    }
}

AXAndroidEmulatorWindow::AXAndroidEmulatorWindow(std::shared_ptr<XCApplication> app, Element window,
                                                 std::shared_ptr<AndroidDirectoryProvider> appMonitor)
    : AXWindow(std::move(app), std::move(window)), appMonitor_(std::move(appMonitor)) {}

XCMenu::XCMenu(const std::shared_ptr<SafeAXElement>& parent, Getter getter)
    : AXInterfaceElement(std::move(getter)), parent_(parent) {}

// The getter holds the parent weakly, so a menu does not keep its parent alive.
XCMenu::XCMenu(const std::shared_ptr<SafeAXElement>& parent)
    : AXInterfaceElement(detail::childGetter(
          parent, "menu",
          [parent = std::weak_ptr<SafeAXElement>(parent)](const Element& e) -> Element {
              // The first AXMenu child is the menu. If there is none, the exception names the
              // parent, or nobody if the parent is gone by then.
              auto menus = e->children("AXMenu");
              if (!menus || menus->empty()) {
                  auto p = parent.lock();
                  throw AXElementError::notFound("menu for " + (p ? p->description() : std::string()));
              }
              return menus->front();
          })),
      parent_(parent) {}

std::shared_ptr<SafeAXElement> XCMenu::parent() const {
    std::lock_guard<std::mutex> lock(mutex());
    // Null once the parent has been destroyed, so callers must check. The lock keeps this apart
    // from a setParent on another thread.
    return parent_.lock();
}

void XCMenu::setParent(const std::shared_ptr<SafeAXElement>& parent) {
    std::lock_guard<std::mutex> lock(mutex());
    parent_ = parent;
}

// As with a menu, the link upwards is weak: whoever uses an item must hold its menu if parent() is
// to find it.
XCMenuItem::XCMenuItem(const std::shared_ptr<XCMenu>& parent, Getter getter)
    : AXInterfaceElement(std::move(getter)), parent_(parent) {}

std::shared_ptr<XCMenu> XCMenuItem::parent() const {
    std::lock_guard<std::mutex> lock(mutex());
    return parent_.lock();
}

void XCMenuItem::setParent(const std::shared_ptr<XCMenu>& parent) {
    std::lock_guard<std::mutex> lock(mutex());
    parent_ = parent;
}

}  // namespace Marionet
