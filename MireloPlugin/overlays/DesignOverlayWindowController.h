#pragma once
// One Simulator device window's design overlay: a button panel at the window's bottom-right corner
// and, once shown, the overlay window over the Simulator's screen (cut to the device's shape) with
// the parameters window to its right. The base's layout loop follows the Simulator window; every
// pass measures the content into the shared model and moves the three windows when they moved by
// a whole point.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Marionet/AXOverlaidWindow.h"
#include "overlays/DesignLayerOverlayView.h"
#include "overlays/DesignOverlayModel.h"
#include "overlays/OverlayWindowController.h"
#include "overlays/SimulatorOverlayHost.h"
#include "ui/Window.h"

namespace mirelo {

class DesignOverlayWindowController;

inline constexpr const char* kDesignOverlayStoryboard = "DesignOverlay";

class DesignOverlayDelegate {
public:
    virtual ~DesignOverlayDelegate() = default;
    virtual void overlayDidClose(DesignOverlayWindowController& controller) = 0;
};

// The content of the "Parameters" scene: the split view of the design chooser and the parameters.
std::shared_ptr<plat::ViewController> makeParametersContent();

// The storyboard "DesignOverlay": scenes "Button", "Overlay" and "Parameters", registered when the
// library loads. Registering again replaces them: the "Button" scene's controller object then comes
// from `make` when given (a subclass in tests).
void registerDesignOverlayStoryboard(std::function<std::shared_ptr<DesignOverlayWindowController>()> make = {});

class DesignOverlayWindowController : public OverlayWindowController,
                                      public DesignOverlayButtonDelegate,
                                      public plat::WindowDelegate {
public:
    DesignOverlayWindowController() = default;
    ~DesignOverlayWindowController() override;
    std::string className() const override { return "DesignOverlayWindowController"; }

    // Made from the storyboard over the target, with its windows and observers; null when the
    // storyboard gives no such controller.
    static std::shared_ptr<DesignOverlayWindowController> makeFromStoryboard(
        const std::shared_ptr<Marionet::AXDesignOverlaidWindow>& target,
        const std::shared_ptr<SimulatorOverlayHost>& pluginController);

    std::weak_ptr<DesignOverlayDelegate> delegate;
    std::shared_ptr<SimulatorOverlayHost> pluginController() const;
    void setPluginController(std::weak_ptr<SimulatorOverlayHost> controller);

    plat::WindowPtr parametersWindow() const { return parametersWindow_; }
    plat::WindowPtr overlayWindow() const { return overlayWindow_; }
    // Made on first use.
    std::shared_ptr<DesignOverlayModel> model();
    bool overlayShown() const { return overlayShown_; }
    // The offset the user dragged a window by since its controller's window was last shown.
    plat::Point positionFix(const plat::Window& window) const;
    plat::WindowPtr windowMovedByUser() const;

    // The window is the storyboard's.
    void loadWindow() override {}
    void showWindow() override;
    void close() override;
    void hide() override;
    bool isAttachedToTarget() const override { return false; }
    void updateFrame(const plat::WindowPtr& panel, double x, double y, double width, double height) override;
    void activateWindow(const plat::WindowPtr& panel, int level) override;
    void deactivateWindow(const plat::WindowPtr& panel, std::int64_t windowNumber) override;

    // The close button of the button panel: asks whether to switch the overlay off.
    void actionCloseWindow(const plat::ObjectPtr& sender);
    // The device's screen shape, from the Simulator's device-type profile; main thread only.
    std::optional<plat::Image> deviceMask();
    // The overlay and its parameters come up, with the design when one is given.
    void showOverlay(const MireloBundleItemPtr& item = nullptr);
    void designOverlayButtonClicked() override { showOverlay(nullptr); }

    void windowWillMove(plat::Window& window) override;
    void windowWillClose(plat::Window& window) override;

    // The device name a Simulator window's title gives; nothing without a separator.
    static std::optional<std::string> deviceName(const std::string& title);

private:
    std::shared_ptr<DesignOverlayWindowController> me() {
        return std::static_pointer_cast<DesignOverlayWindowController>(shared_from_this());
    }
    // Keeps a window's proposed top-left corner (window coordinates) on the screen of the first of
    // `spaces` (the Simulator window's), else of the window's own first space.
    plat::Point keptOnScreen(const plat::Window& window, plat::Point topLeft, const std::vector<std::uint64_t>& spaces);
    // Whether the window, its left edge there, lies across on its screen as keptOnScreen sees it.
    bool fitsOnScreen(const plat::Window& window, double left, const std::vector<std::uint64_t>& spaces);
    void applyMask(plat::Size size);

    mutable std::mutex mutex_;  // positionFixes_, windowMovedByUser_, model_, pluginController_
    std::weak_ptr<SimulatorOverlayHost> pluginController_;
    std::map<const plat::Window*, plat::Point> positionFixes_;
    plat::WindowPtr parametersWindow_, overlayWindow_;
    std::shared_ptr<DesignOverlayModel> model_;
    std::weak_ptr<plat::Window> windowMovedByUser_;
    std::atomic<bool> overlayShown_{false};
    std::map<std::string, plat::Image> deviceTypeToMask_;
    std::shared_ptr<plat::WindowController> parametersScene_, overlayScene_;
};

}  // namespace mirelo
