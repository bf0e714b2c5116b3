#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "Marionet/AXInterfaceElement.h"
#include "Marionet/AXOverlaidWindow.h"
#include "Marionet/XCApplication.h"

namespace Marionet {

// The window server's window object, declared with the window-server access.
class CGSWindow;

// A top-level window of another application. Its frame and level come from the window server,
// everything else from Accessibility.
class MARIONET_EXPORT AXWindow : public AXInterfaceElement, public virtual AXOverlaidWindow {
public:
    // Starts with the window element, without a request; once it goes stale the window is found
    // again among the application's AXWindows by the window's number ("window for <n>" when gone,
    // "window for 0" when the number was never learnt). Subclasses set their own fields and run
    // this one.
    AXWindow(std::shared_ptr<XCApplication> app, Element window);

    // Builds a window of class W for a window element, with a new application object for the
    // element's process. Throws the wrapper's error when that process cannot be asked. The
    // window's number is `number` when the caller knows it (a window monitor that asked on its
    // queue); else it is asked here when the caller may wait for the application (a worker, an
    // action), and on the main thread outside an action left for the first worker or action that
    // asks it (windowId()).
    template <class W>
    static std::shared_ptr<W> create(const Element& window,
                                     std::optional<std::int64_t> number = std::nullopt);

    std::shared_ptr<XCApplication> app() const override { return app_; }

    // The window server's frame (origin bottom left, y up) and level, read afresh each time; the
    // server's object is made once. notFound "CGSWindow for <n>" when the number fits no 32-bit
    // window number or the server knows no such window.
    plat::Rect cgFrame() override;
    std::int64_t level() override;
    // AXTitle; empty when absent or not text.
    virtual std::string title();
    // The window is among its application's AXWindows; false when there is no list.
    bool isVisible() override;
    // AXMinimized, AXFullScreen; false when absent or not a Boolean.
    bool isMinimized() override;
    bool isFullScreen() override;
    // AXMain; the wrapper's no-value error when absent or not a Boolean.
    bool isMain() override;
    // AXDocument when it is text.
    virtual std::optional<std::string> document();
    // AXRaise.
    void raise() override;
    // AXCancel when the window offers it, else AXPress on its AXCloseButton, else nothing.
    virtual void close();

    // The overlay target's view of the interface element.
    Element element() const override { return SafeAXElement::element(); }
    std::int64_t windowId() override { return AXInterfaceElement::windowId(); }
    std::optional<std::int64_t> knownWindowId() override { return cachedWindowId(); }
    pid_t pid() override { return AXInterfaceElement::pid(); }
    bool hasChild(std::string_view role) override { return AXInterfaceElement::hasChild(role); }
    std::optional<plat::RunningApplication> runningApplication() override {
        return AXInterfaceElement::runningApplication();
    }

    std::string className() const override { return "AXWindow"; }

protected:
    std::shared_ptr<CGSWindow> cgsWindow();
    // The number given, or asked where the calling thread may wait for the application.
    void learnWindowId(std::optional<std::int64_t> number);

    std::shared_ptr<XCApplication> app_;
    std::shared_ptr<CGSWindow> _cgsWindow;  // made on first frame or level read; guarded by mutex()
};

template <class W>
std::shared_ptr<W> AXWindow::create(const Element& window, std::optional<std::int64_t> number) {
    static_assert(std::is_base_of_v<AXWindow, W>, "create builds window classes");
    if (!window) throw plat::ax::AXException(plat::ax::AXError::illegalArgument);
    Element appElement = window->applicationElement();
    auto app = std::make_shared<XCApplication>([appElement] { return appElement; });
    auto made = std::make_shared<W>(std::move(app), window);
    static_cast<AXWindow&>(*made).learnWindowId(number);
    return made;
}

}  // namespace Marionet
