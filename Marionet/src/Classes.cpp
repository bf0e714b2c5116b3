// Constructors of the element classes that have their own.
#include "Marionet/AXAndroidEmulatorWindow.h"
#include "Marionet/AXSimulatorWindow.h"
#include "Marionet/AXWindow.h"
#include "Marionet/XCMenu.h"
#include "Queries.h"

namespace Marionet {

namespace {

// Finds a window again by its number among its application's windows.
Getter windowGetter(std::shared_ptr<XCApplication> app, std::int64_t number) {
    return [app = std::move(app), number]() -> Element {
        auto windows =
            app->safely([](const Element& e) { return detail::optionalElements(e->attribute("AXWindows")); });
        if (windows) {
            for (const auto& w : *windows) {
                if (w->windowId() == number) return w;
            }
        }
        throw AXElementError::notFound("window for " + std::to_string(number));
    };
}

std::int64_t windowNumber(const Element& window) {
    try {
        return window ? window->windowId() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

AXWindow::AXWindow(std::shared_ptr<XCApplication> app, Element window)
    : AXInterfaceElement(windowGetter(app, windowNumber(window)), window), app_(std::move(app)) {}

AXAndroidEmulatorWindow::AXAndroidEmulatorWindow(std::shared_ptr<XCApplication> app, Element window,
                                                 std::shared_ptr<AndroidDirectoryProvider> appMonitor)
    : AXWindow(std::move(app), std::move(window)), appMonitor_(std::move(appMonitor)) {}

XCMenu::XCMenu(const std::shared_ptr<SafeAXElement>& parent, Getter getter)
    : AXInterfaceElement(std::move(getter)), parent_(parent) {}

XCMenu::XCMenu(const std::shared_ptr<SafeAXElement>& parent)
    : AXInterfaceElement(detail::childGetter(
          parent, "menu",
          [parent = std::weak_ptr<SafeAXElement>(parent)](const Element& e) -> Element {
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
    return parent_.lock();
}

void XCMenu::setParent(const std::shared_ptr<SafeAXElement>& parent) {
    std::lock_guard<std::mutex> lock(mutex());
    parent_ = parent;
}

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
