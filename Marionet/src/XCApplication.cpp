/*
 * Finds the parts of a running application through its accessibility element and wraps them in
 * typed objects. The menu wrapper is built once and kept, while windows and flags are read from
 * the element at each call. The popover and colour panel may show up late, so each is polled for
 * through a loop given the same wait, where an empty optional marks an attempt that found nothing.
 * What the loop finds is bound to that one element, not searched for again.
 */
#include "Marionet/XCApplication.h"

#include "Marionet/AXColorPanel.h"
#include "Marionet/AXPopover.h"
#include "Marionet/XCMenu.h"
#include "PlatformAccess.h"
#include "Queries.h"

namespace Marionet {

namespace {
constexpr double kAppearWait = 2.0;
}  // namespace

// Gives nothing both when no element can be had and when the lookup by process id throws, so
// callers cannot tell the two apart.
std::optional<plat::RunningApplication> XCApplication::runningApplication() {
    Element cached = element();
    if (!cached) return std::nullopt;
    try {
        return detail::runningApplication(cached->pid());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<XCMenu> XCApplication::menu() {
    auto self = std::static_pointer_cast<XCApplication>(shared_from_this());
    return detail::lazy(mutex(), menu_, [&] {
        // The getter is stored inside the cached menu, so it holds the application weakly and does
        // not itself keep it alive. Once the application is gone, resolving the menu throws
        // parentGone.
        std::weak_ptr<XCApplication> weak = self;
        return std::make_shared<XCMenu>(self, [weak]() -> Element {
            auto app = weak.lock();
            if (!app) throw AXElementError::parentGone("menu");
            Element bar = app->safely(
                [](const Element& e) { return detail::optionalElement(e->attribute("AXMenuBar")); });
            if (!bar) throw AXElementError::parentGone("menu");
            return bar;
        });
    });
}

bool XCApplication::isHidden() {
    return safely([](const Element& e) { return detail::boolean(e->attribute("AXHidden")); });
}

std::optional<std::vector<Element>> XCApplication::windows() {
    return safely([](const Element& e) { return detail::optionalElements(e->attribute("AXWindows")); });
}

Element XCApplication::element(plat::Point at) {
    return safely([at](const Element& e) { return e->elementAtPosition(at.x, at.y); });
}

std::shared_ptr<AXPopover> XCApplication::popover(plat::Point at) {
    return loop(kAppearWait, [&]() -> std::optional<std::shared_ptr<AXPopover>> {
        Element found = element(at);
        if (!found) return std::nullopt;
        auto role = found->role();
        if (!role || *role != "AXPopover") return std::nullopt;
        return std::make_shared<AXPopover>([found] { return found; });
    });
}

std::shared_ptr<AXColorPanel> XCApplication::colorPanel() {
    return loop(kAppearWait, [&]() -> std::optional<std::shared_ptr<AXColorPanel>> {
        auto list = windows();
        if (!list) return std::nullopt;
        for (const auto& window : *list) {
            const plat::Value title = window->attribute("AXTitle");
            if (!title.string() || *title.string() != "Colors") continue;
            auto subrole = window->subrole();
            // A window titled "Colors" with another subrole ends this attempt at once; the windows
            // after it are not looked at.
            if (!subrole || *subrole != "AXFloatingWindow") return std::nullopt;
            Element owner;
            try {
                owner = window->applicationElement();
            } catch (const std::exception&) {
                return std::nullopt;
            }
            // The panel's application is built from the window's own owner rather than from this
            // object, and its getter keeps returning that owner.
            auto app = std::make_shared<XCApplication>([owner] { return owner; });
            return std::make_shared<AXColorPanel>(std::move(app), window);
        }
        return std::nullopt;
    });
}

}  // namespace Marionet
