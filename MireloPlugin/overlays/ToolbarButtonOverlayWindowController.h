#pragma once
// The plugin's button over Xcode's toolbar: a small panel that follows the workspace window and
// sits over the right part of its toolbar, at a distance from the window's right edge that depends
// on the Xcode and macOS versions and on whether the inspector pane is open.
#include <memory>
#include <mutex>

#include "Marionet/XCIDEWindow.h"
#include "overlays/OverlayWindowController.h"

namespace mirelo {

class ToolbarButtonOverlayWindowController : public OverlayWindowController {
public:
    // Build it through OverlayWindowController::make.
    explicit ToolbarButtonOverlayWindowController(std::shared_ptr<Marionet::AXOverlaidWindow> window);
    std::string className() const override { return "ToolbarButtonOverlayWindowController"; }

    // The button shown in the panel.
    plat::ViewPtr toolbarButton() const;
    // Removes the previous button from its superview; a new one fills the panel's content view
    // and follows its size.
    void setToolbarButton(const plat::ViewPtr& button);

    // Points from the window's right edge to the button's left edge.
    virtual double buttonRightOffset();

    // The base panel, taking mouse clicks.
    void loadWindow() override;
    // The toolbar's own window number (in full screen the toolbar lives in a window of its own).
    std::optional<std::int64_t> targetWindowId() override;
    void updateFrame(const plat::WindowPtr& panel, double x, double y, double width, double height) override;
    // Ordered to the back of its level; never key.
    void activateWindow(const plat::WindowPtr& panel, int level) override;

    // The controller whose panel this is, while it exists.
    static std::shared_ptr<ToolbarButtonOverlayWindowController> owning(const plat::WindowPtr& panel);

    static constexpr double kWidth = 45, kHeight = 38;

private:
    mutable std::mutex buttonMutex_;
    plat::ViewPtr toolbarButton_;
};

// What showing the toolbar button needs of the plugin object of one workspace window.
class ToolbarButtonOverlayHost {
public:
    virtual ~ToolbarButtonOverlayHost() = default;
    // The workspace window; null when the plugin has none.
    virtual std::shared_ptr<Marionet::XCIDEWindow> hostWindow() = 0;
    virtual std::shared_ptr<ToolbarButtonOverlayWindowController> buttonWindowController() = 0;
    virtual void setButtonWindowController(std::shared_ptr<ToolbarButtonOverlayWindowController> controller) = 0;
    // Makes the plugin's toolbar button object anew.
    virtual void createToolbarButton() = 0;
    // The button view of the plugin's toolbar button object; null without one.
    virtual plat::ViewPtr toolbarButton() = 0;
    // The controller for the host window: the plain one, observing and refreshing.
    virtual std::shared_ptr<ToolbarButtonOverlayWindowController> makeButtonWindowController(
        std::shared_ptr<Marionet::XCIDEWindow> window);
};

// Makes and shows the button overlay of the host's window (replacing the host's earlier one),
// makes the host's toolbar button and puts its view into the overlay. The overlay's window, or
// null, when no controller or window could be made; then no button is made either.
plat::WindowPtr showToolbarButtonOverlay(ToolbarButtonOverlayHost& host);

}  // namespace mirelo
