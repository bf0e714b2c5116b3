#pragma once
// The base of every panel of ours that lies on another application's window and follows it: the
// panel, the observers of the target's process, workspace and input, the refresh loop and the
// layout pass that places, stacks and masks the panel.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Marionet/AXOverlaidWindow.h"
#include "accessibility/AX.h"
#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/Notification.h"
#include "graphics/Image.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace mirelo {

// Set while a batch of Interface Builder commands runs: overlays make no timed passes meanwhile.
std::atomic<bool>& isRunningIBCommands();

// A panel that can become key although it never activates the application.
class KeyAblePanel : public plat::Panel {
public:
    using plat::Panel::Panel;
    bool canBecomeKeyWindow() const override { return true; }
};

namespace CollectionBehavior {
constexpr unsigned MoveToActiveSpace = 2, Transient = 8, FullScreenAuxiliary = 256;
// Overlay panels follow the user to the active space, stay out of window cycling and may sit beside
// full-screen windows.
constexpr unsigned OverlayPanel = MoveToActiveSpace | Transient | FullScreenAuxiliary;
}

class OverlayWindowController : public plat::WindowController {
public:
    // Builds the controller for the target and attaches its observers (which start the refresh
    // loop). Subclasses are built the same way.
    template <class C, class... Args>
    static std::shared_ptr<C> make(Args&&... args) {
        auto controller = std::make_shared<C>(std::forward<Args>(args)...);
        controller->attachObservers();
        return controller;
    }
    // The archive form: the same defaults, no target and no observers.
    static std::shared_ptr<OverlayWindowController> fromArchive();

    explicit OverlayWindowController(std::shared_ptr<Marionet::AXOverlaidWindow> target);
    OverlayWindowController();
    ~OverlayWindowController() override;
    OverlayWindowController(const OverlayWindowController&) = delete;
    OverlayWindowController& operator=(const OverlayWindowController&) = delete;

    std::string className() const override { return "OverlayWindowController"; }

    // The panel, built in code.
    virtual void loadWindow();
    void showWindow() override;
    void close() override;

    // Overridable steps.
    virtual std::optional<std::string> targetApplicationVersion();
    virtual void attachObservers();
    virtual void updateClickThrough(plat::Point point);
    virtual void startUpdateLoop();
    virtual void activateTargetApplication();
    virtual void hide();
    // The layout pass; from the main thread it is queued on `queue`.
    virtual void updateLayout(std::optional<bool> activated = std::nullopt);
    virtual bool isAttachedToTarget() const { return true; }
    // The target's window number: asked in a pass (on the overlay's queue); on the main thread
    // outside an action only what is known already (nothing yet: no target window for now).
    virtual std::optional<std::int64_t> targetWindowId();
    // x, y: the top-left corner in accessibility coordinates. May throw.
    virtual void updateFrame(const plat::WindowPtr& panel, double x, double y, double width, double height);
    virtual void activateWindow(const plat::WindowPtr& panel, int level);
    virtual void deactivateWindow(const plat::WindowPtr& panel, std::int64_t windowNumber);

    // What the panel is masked by: the target's application's windows above the target within
    // `rect` (accessibility coordinates), as a mask layer; null when none.
    std::shared_ptr<plat::Layer> coveringWindowsMask(std::int64_t windowNumber, const plat::Rect& rect);
    // Opaque where the image is mostly transparent and the other way round; colours stay.
    static plat::Image invertedAlphaMask(const plat::Image& image);
    // The alpha at (x, y) of the image, 0 to 1; x and y are in `bounds` units (the mask's size),
    // scaled to the image's pixels and kept inside it.
    static double alphaValue(const plat::Image& image, double x, double y, plat::Size bounds);

    // Every floating window of ours beside another application (the panels of these controllers,
    // the processing cover, the Simulator overlay's windows) is registered here when it is made or
    // raised, so that our modal alert is lowered only while none of them floats. A window leaves
    // the list when it closes or goes away. Main thread only; registering twice changes nothing.
    static void registerOverlayWindow(const plat::WindowPtr& window);
    // Whether a registered window is on screen above the level given.
    static bool anyOverlayWindowAbove(int level);

    // The loop body: ticks every 0.1 s on the current clock until the controller is gone.
    static void runUpdateLoop(std::weak_ptr<OverlayWindowController> weak);
    // The interval state machine, one call per tick.
    double nextInterval();

    std::shared_ptr<Marionet::AXOverlaidWindow> ideWindow() const { return ideWindow_; }
    bool enabled() const { return enabled_; }
    std::optional<plat::RunningApplication> app() const;
    std::optional<plat::RunningApplication> lastActivatedApp() const;
    bool draggingMonitorEnabled() const;
    bool instantUpdate() const;
    const std::shared_ptr<plat::DispatchQueue>& queue() const { return queue_; }
    int normalWindowLevel() const { return normalWindowLevel_; }
    int activeWindowLevel() const { return activeWindowLevel_; }

    static constexpr double fastUpdateAfterEvent = 0.5;
    static constexpr double mediumUpdateAfterEvent = 4.0;
    static constexpr double fastUpdateInterval = 0.1;
    static constexpr double mediumUpdateInterval = 0.4;
    static constexpr double slowUpdateInterval = 3.0;

protected:
    // A layout pass the user's click asked for (the panel shown): when the target application did
    // not answer where its window lies, the click changed nothing, and the user is told which
    // application did not answer.
    void updateLayoutForUser();
    std::shared_ptr<OverlayWindowController> self() {
        return std::static_pointer_cast<OverlayWindowController>(shared_from_this());
    }
    // The panel, built on main first when needed (waiting for it).
    plat::WindowPtr panel();
    // For controllers made from an archive: the target, set before attachObservers.
    void setIdeWindow(std::shared_ptr<Marionet::AXOverlaidWindow> target) { ideWindow_ = std::move(target); }
    void setInstantUpdate();
    // Called by `updateFrame` with the frame it has sent the panel to: the pass judges the panel's
    // screen and mask by it, since the change reaches the panel on the main thread later.
    void placingPanelAt(const plat::Rect& frame);
    // The next front case activates the panel again.
    void resetLastSpace();
    void handleAccessibility(const std::string& notification);
    void handleGlobalEvent(const plat::EventPtr& event);
    void handleMouseMoved(const plat::EventPtr& event);
    void handleLocalMouseDown(const plat::EventPtr& event);

private:
    // On the queue: whether a press at the point (accessibility coordinates) lands on the target's
    // window in front, where it starts a drag; nothing when on no window.
    std::optional<bool> pressStartsDrag(plat::Point at);
    void pass(std::optional<bool> activated);
    void passSteps(std::optional<bool> activated);
    void delayedModalAdjustment(std::int64_t windowNumber);
    void closeOnMain();

    std::shared_ptr<plat::ax::AXObserver> observer_;
    std::shared_ptr<Marionet::AXOverlaidWindow> ideWindow_;
    std::atomic<bool> enabled_{false};
    // Guarded by state_: shared between passes, handlers and the loop.
    mutable std::mutex state_;
    std::optional<plat::RunningApplication> lastActivatedApp_, app_;
    bool instantUpdate_ = false, draggingMonitorEnabled_ = false;
    double fastUpdateTime_ = 0, mediumUpdateTime_ = 0;
    std::optional<std::uint64_t> lastSpace_;
    // The frame the running pass sent the panel to, if it moved it.
    std::optional<plat::Rect> placedFrame_;
    // The panel's frame as the main thread handed it to the pass under way (state_).
    std::optional<plat::Rect> handedFrame_;

    std::optional<plat::NotificationCenter::Token> activateAppObserver_, terminateAppObserver_, windowObserver_;
    std::optional<plat::Application::MonitorToken> mouseDownMonitor_, mouseMovedMonitor_, eventMonitor_;
    std::weak_ptr<plat::Application> monitorsApplication_;
    const int normalWindowLevel_;
    const int activeWindowLevel_;
    std::shared_ptr<plat::DispatchQueue> queue_;
    // Passes of one controller never overlap; never taken on the main thread.
    std::mutex passMutex_;
    // Clicks into this application's windows (counted on the main thread), and those whose own
    // pass has not yet run: a pass that read the panel before such a click decides on a past that
    // the click changed (the keys it gave, the application it activates).
    std::atomic<std::uint64_t> clicks_{0};
    std::atomic<int> clicksPending_{0};
};

// What the processing cover shows: a plain view until the Interface Builder automation registers
// its own.
using ProcessingContentFactory = std::function<plat::ViewPtr(plat::Rect frame)>;
void setProcessingContentFactory(ProcessingContentFactory factory);
plat::ViewPtr makeProcessingContent(plat::Rect frame);

}  // namespace mirelo
