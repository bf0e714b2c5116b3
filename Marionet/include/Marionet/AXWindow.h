#pragma once
#include <cstdint>
#include <memory>
#include <type_traits>

#include "Marionet/AXInterfaceElement.h"
#include "Marionet/XCApplication.h"

namespace Marionet {

// The window server's window object, declared with the window-server access.
class CGSWindow;

// A top-level window of another application.
class MARIONET_EXPORT AXWindow : public AXInterfaceElement {
public:
    // Starts with the window element; once it goes stale the window is found again among the
    // application's AXWindows by the window number it had here ("window for <n>" when gone).
    AXWindow(std::shared_ptr<XCApplication> app, Element window);

    // Builds a window of class W for a window element, with a new application object for the
    // element's process. Throws the wrapper's error when that process cannot be asked.
    template <class W>
    static std::shared_ptr<W> create(const Element& window);

    const std::shared_ptr<XCApplication>& app() const { return app_; }
    std::string className() const override { return "AXWindow"; }

protected:
    std::shared_ptr<XCApplication> app_;
    std::shared_ptr<CGSWindow> _cgsWindow;  // made on first frame or level read; guarded by mutex()
};

template <class W>
std::shared_ptr<W> AXWindow::create(const Element& window) {
    static_assert(std::is_base_of_v<AXWindow, W>, "create builds window classes");
    if (!window) throw plat::ax::AXException(plat::ax::AXError::illegalArgument);
    Element appElement = window->applicationElement();
    auto app = std::make_shared<XCApplication>([appElement] { return appElement; });
    return std::make_shared<W>(std::move(app), window);
}

}  // namespace Marionet
