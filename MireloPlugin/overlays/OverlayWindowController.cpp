/*
 * Keeps a transparent panel laid over a window of another application and makes it follow that
 * window. Accessibility notifications, workspace notifications, mouse and key monitors and a timed
 * loop all end in a layout pass, which hides, places, lowers or raises the panel and masks out the
 * target application's windows that lie over it. Passes run off the main thread because the target
 * may answer slowly, and they hand changes of the panel to the main thread. State shared between
 * the threads sits behind state_, and passMutex_ lets one pass run at a time. A controller with a
 * target does its work between attachObservers, which starts the loop, and the destructor, which
 * takes the registrations back.
 */
#include "overlays/OverlayWindowController.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Marionet/ActionBudget.h"
#include "Marionet/AXElementError.h"
#include "Marionet/CGSWindow.h"
#include "Marionet/XCApplication.h"
#include "Marionet/XCIDEWindow.h"
#include "clock/Clock.h"
#include "dispatch/WorkSession.h"
#include "foundation/Log.h"
#include "overlays/OverlaySupport.h"
#include "ui/Workspace.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/WindowingExtensions.h"
#include "windowserver/WindowServer.h"

namespace mirelo {

using plat::DispatchQueue;
using plat::Rect;
using overlay::onMainWaiting;
using overlay::whole;

// One flag for the whole process, returned by reference so that callers can set it as well as read
// it. While it is set the refresh loop makes no passes, and nextInterval leaves a pending instant
// update in place until it clears.
std::atomic<bool>& isRunningIBCommands() {
    static std::atomic<bool> flag{false};
    return flag;
}

namespace {

// Set while the queue handles a click into one of this application's windows: that click's own
// passes are not behind it.
thread_local bool tHandlingClick = false;

// Needs all four numbers: an entry with one missing gives nothing, and both callers then skip that
// window.
std::optional<Rect> entryBounds(const plat::Value& entry) {
    const auto& b = entry[plat::ws::kWindowBounds];
    auto x = b["X"].number(), y = b["Y"].number(), w = b["Width"].number(), h = b["Height"].number();
    if (!x || !y || !w || !h) return std::nullopt;
    return Rect(*x, *y, *w, *h);
}

// The floating windows of ours (main thread only), each with its will-close observer.
struct OverlayEntry {
    // Weak, so that being listed does not keep a closed window alive; expired entries are pruned
    // when the list is next used.
    std::weak_ptr<plat::Window> window;
    plat::NotificationCenter::Token closing;
};
// Has no lock: the main-thread check is what keeps the list consistent, so callers on other
// threads must hop to main first.
std::vector<OverlayEntry>& overlayWindows() {
    plat::onMainThreadOnly("The list of overlay windows");
    static std::vector<OverlayEntry> windows;
    return windows;
}

// Removes an entry and its observer together. Erasing from the list alone would leave the observer
// registered with nobody holding its token.
void dropOverlayWindows(const std::function<bool(const OverlayEntry&)>& which) {
    auto& list = overlayWindows();
    auto& center = plat::NotificationCenter::defaultCenter();
    std::erase_if(list, [&](const OverlayEntry& entry) {
        if (!which(entry)) return false;
        center.removeObserver(entry.closing);
        return true;
    });
}

// Guards factorySlot, which may be set on one thread while a panel's content is made on another.
std::mutex factoryMutex;
ProcessingContentFactory& factorySlot() {
    static ProcessingContentFactory factory;
    return factory;
}

}  // namespace

void setProcessingContentFactory(ProcessingContentFactory factory) {
    std::lock_guard lock(factoryMutex);
    factorySlot() = std::move(factory);
}

// May be called again for the same window, as each raise does: a window already listed is left
// alone and gets no second observer.
void OverlayWindowController::registerOverlayWindow(const plat::WindowPtr& window) {
    if (!window) return;
    dropOverlayWindows([](const OverlayEntry& entry) { return entry.window.expired(); });
    for (const auto& entry : overlayWindows())
        if (entry.window.lock() == window) return;
    // Closed, it is dropped rather than kept as an empty reference; raised again, it re-enters.
    const plat::Window* closing = window.get();
    // The closure keeps a raw pointer that it compares and does not dereference. A shared pointer
    // here would let the window's own observer keep it alive.
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillCloseNotification, window.get(), nullptr, [closing](const plat::Notification&) {
            dropOverlayWindows([closing](const OverlayEntry& entry) {
                auto w = entry.window.lock();
                return !w || w.get() == closing;
            });
        });
    overlayWindows().push_back({window, token});
}

// Counts a window only when it is visible and strictly higher than the level given; one exactly at
// that level does not count.
bool OverlayWindowController::anyOverlayWindowAbove(int level) {
    dropOverlayWindows([](const OverlayEntry& entry) { return entry.window.expired(); });
    for (const auto& entry : overlayWindows())
        if (auto w = entry.window.lock(); w && w->isVisible() && w->level() > level) return true;
    return false;
}

// Falls back to a plain view of the same frame when no factory is set or the factory returns null,
// so the caller gets a view either way.
plat::ViewPtr makeProcessingContent(Rect frame) {
    ProcessingContentFactory factory;
    {
        // The factory is copied under the lock and called after it is released. Called inside, a
        // factory that itself set a new factory would lock the same mutex twice and hang.
        std::lock_guard lock(factoryMutex);
        factory = factorySlot();
    }
    if (factory)
        if (auto view = factory(frame)) return view;
    return std::make_shared<plat::View>(frame);
}

// Stores the target and reads the two window levels once; nothing is watched and no loop runs
// until attachObservers is called.
OverlayWindowController::OverlayWindowController(std::shared_ptr<Marionet::AXOverlaidWindow> target)
    : ideWindow_(std::move(target)),
      normalWindowLevel_(plat::ws::windowLevelForKey(plat::ws::LevelKey::normal)),
      activeWindowLevel_(plat::ws::windowLevelForKey(plat::ws::LevelKey::floating)),
      queue_(DispatchQueue::serial("OverlayWindowControllerQueue")) {}

// Without a target attachObservers returns at once, and a pass asked for by hand ends in hide().
OverlayWindowController::OverlayWindowController() : OverlayWindowController(nullptr) {}

std::shared_ptr<OverlayWindowController> OverlayWindowController::fromArchive() {
    return std::make_shared<OverlayWindowController>();
}

OverlayWindowController::~OverlayWindowController() {
    observer_.reset();
    // The refresh loop on a worker thread may hold the last reference, and the application that
    // issued the monitors may be gone or replaced by then: its monitors are removed on the main
    // thread, from that application only (tokens are numbered per application).
    std::vector<plat::Application::MonitorToken> monitors;
    for (auto& token : {mouseDownMonitor_, mouseMovedMonitor_, eventMonitor_})
        if (token) monitors.push_back(*token);
    if (!monitors.empty()) {
        // Holds copies of the tokens and a weak application instead of this, since on the queued
        // path it may run after the destructor has returned.
        auto remove = [app = monitorsApplication_, monitors] {
            if (auto issuer = app.lock())
                for (auto token : monitors) issuer->removeMonitor(token);
        };
        if (plat::isMainThread()) remove();
        else DispatchQueue::main()->async(std::move(remove));
    }
    auto& center = plat::Workspace::shared().notificationCenter();
    if (activateAppObserver_) center.removeObserver(*activateAppObserver_);
    if (terminateAppObserver_) center.removeObserver(*terminateAppObserver_);
    if (windowObserver_) plat::NotificationCenter::defaultCenter().removeObserver(*windowObserver_);
}

// Returns a copy taken under the lock, so a pass can go on using it while another thread replaces
// the member.
std::optional<plat::RunningApplication> OverlayWindowController::app() const {
    std::lock_guard lock(state_);
    return app_;
}

std::optional<plat::RunningApplication> OverlayWindowController::lastActivatedApp() const {
    std::lock_guard lock(state_);
    return lastActivatedApp_;
}

bool OverlayWindowController::draggingMonitorEnabled() const {
    std::lock_guard lock(state_);
    return draggingMonitorEnabled_;
}

bool OverlayWindowController::instantUpdate() const {
    std::lock_guard lock(state_);
    return instantUpdate_;
}

// Gives nothing when the target's application is unknown, has no bundle URL, or its bundle cannot
// be opened.
std::optional<std::string> OverlayWindowController::targetApplicationVersion() {
    auto running = app();
    if (!running || !running->bundleURL) return std::nullopt;
    auto bundle = plat::Bundle::open(*running->bundleURL);
    if (!bundle) return std::nullopt;
    return shortVersion(*bundle);
}

// Call this once per controller: each token member has room for one registration, and a second
// call would overwrite tokens the destructor needs. The closures hold weak references, as strong
// ones would let the controller's own registrations keep it alive.
void OverlayWindowController::attachObservers() {
    std::weak_ptr<OverlayWindowController> weak = self();
    auto target = ideWindow_;
    if (!target) return;
    // Attaching asks the target's application: one action (joined when one is open).
    Marionet::ActionBudget action;
    try {
        // If this step throws, the failure is logged and the rest is still attached; the timed
        // loop then goes on following the target without the notifications.
        observer_ = plat::ax::AXObserver::create(target->pid(), [weak](const plat::ax::ElementRef& element,
                                                                       const std::string& notification) {
            auto self = weak.lock();
            if (!self) return;
            // Only the target's own end closes the overlay, not that of a control inside it.
            if (notification == "AXUIElementDestroyed" && element &&
                !plat::ax::AXUIElement::equal(element, self->ideWindow_->element()))
                return self->updateLayout(std::nullopt);
            self->handleAccessibility(notification);
        });
        // Focus changes are reported by the application element, while the four names below are
        // watched on the target window itself.
        observer_->addNotification(plat::ax::AXUIElement::application(observer_->pid()), "AXFocusedWindowChanged");
        for (const char* name : {"AXResized", "AXMoved", "AXUIElementDestroyed", "AXTitleChanged"})
            observer_->addNotification(target->element(), name);
    } catch (const std::exception& error) {
        std::string description = target->element() ? target->element()->description() : std::string("window");
        plat::log("Could not attach observer to " + description + " with " + error.what());
    }

    std::optional<plat::RunningApplication> running;
    try {
        // If the target cannot name its application, running stays empty: the termination observer
        // then does nothing, and each activation counts as another application's.
        running = target->runningApplication();
    } catch (const std::exception&) {
    }
    {
        std::lock_guard lock(state_);
        app_ = running;
    }

    auto& center = plat::Workspace::shared().notificationCenter();
    activateAppObserver_ = center.addObserver(
        plat::kWorkspaceDidActivateApplicationNotification, nullptr, DispatchQueue::main(),
        [weak, running](const plat::Notification& n) {
            auto self = weak.lock();
            if (!self) return;
            auto pid = n.userInfo.contains(plat::kWorkspaceProcessIdentifierKey)
                           ? n.userInfo.at(plat::kWorkspaceProcessIdentifierKey).integerValue()
                           : std::nullopt;
            // This process's own activation is not recorded, so lastActivatedApp_ stays the last
            // other application. passSteps relies on that to tell that the user went from the
            // target straight into the panel.
            if (!pid || *pid == ::getpid()) return;
            std::optional<plat::RunningApplication> activated;
            for (auto& a : plat::Workspace::shared().runningApplications())
                if (a.processIdentifier == *pid) activated = a;
            if (!activated) {
                // An application not in the list still gets a record with its process identifier,
                // which is the field passSteps compares.
                activated.emplace();
                activated->processIdentifier = pid_t(*pid);
            }
            {
                std::lock_guard lock(self->state_);
                self->lastActivatedApp_ = activated;
            }
            // Passes a definite true or false, so the pass takes this as the active state instead
            // of looking it up in the list of running applications.
            self->updateLayout(running && running->processIdentifier == *pid);
        });
    terminateAppObserver_ = center.addObserver(
        plat::kWorkspaceDidTerminateApplicationNotification, nullptr, DispatchQueue::main(),
        [weak, running](const plat::Notification& n) {
            auto self = weak.lock();
            if (!self || !running) return;
            auto it = n.userInfo.find(plat::kWorkspaceProcessIdentifierKey);
            if (it != n.userInfo.end() && it->second.integerValue() == running->processIdentifier) self->close();
        });

    auto applicationPtr = plat::Application::sharedPtr();
    auto& application = *applicationPtr;
    // Remembered for the destructor, which must give the tokens back to this same application
    // object.
    monitorsApplication_ = applicationPtr;
    // The event is handed back unchanged; the monitor just watches clicks into this application's
    // windows.
    mouseDownMonitor_ = application.addLocalMonitor(plat::EventMasks::LeftMouseDown, [weak](const plat::EventPtr& e) {
        if (auto self = weak.lock()) self->handleLocalMouseDown(e);
        return e;
    });
    eventMonitor_ = application.addGlobalMonitor(
        plat::EventMasks::LeftMouseDown | plat::EventMasks::LeftMouseUp | plat::EventMasks::KeyDown |
            plat::EventMasks::KeyUp,
        [weak](const plat::EventPtr& e) {
            if (auto self = weak.lock()) self->handleGlobalEvent(e);
        });
    mouseMovedMonitor_ = application.addGlobalMonitor(plat::EventMasks::MouseMoved, [weak](const plat::EventPtr& e) {
        if (auto self = weak.lock()) self->handleMouseMoved(e);
    });

    startUpdateLoop();
}

// Any name other than the destroyed one leads to an ordinary pass, which finds out for itself
// whether the target is active.
void OverlayWindowController::handleAccessibility(const std::string& notification) {
    if (notification == "AXUIElementDestroyed") close();
    else updateLayout(std::nullopt);
}

// Runs where clicks arrive and leaves the slow part to the queue. A click into the panel is turned
// into activating and raising the target, and a click into another of our windows just brings a
// new pass.
void OverlayWindowController::handleLocalMouseDown(const plat::EventPtr& event) {
    std::optional<std::uint32_t> panelNumber;
    if (isWindowLoaded()) panelNumber = window()->windowNumber();
    auto clicked = event->window();
    bool intoPanel = panelNumber && clicked && clicked->windowNumber() == *panelNumber;
    // Both counters rise before the work is queued, so a pass already running can notice the
    // click. If that pass started at 4 clicks, it now finds 5 and leaves the panel alone; the
    // click's own pass starts at 5 and goes on.
    ++clicks_;
    ++clicksPending_;
    std::weak_ptr<OverlayWindowController> weak = self();
    queue_->async([weak, intoPanel] {
        auto self = weak.lock();
        if (!self) return;
        // Restores the flag and the pending count on every way out of the block, exceptions
        // included. A count left above zero would make later passes treat themselves as stale.
        struct Handled {
            OverlayWindowController& controller;
            Handled(OverlayWindowController& c) : controller(c) { tHandlingClick = true; }
            ~Handled() {
                tHandlingClick = false;
                --controller.clicksPending_;
            }
        } handled(*self);
        // The click's raise and the pass after it are one action.
        Marionet::ActionBudget action("layout pass");
        if (intoPanel) {
            self->activateTargetApplication();
            // A target that cannot be raised is ignored here, so that the pass below still runs.
            try {
                if (self->ideWindow_) self->ideWindow_->raise();
            } catch (const std::exception&) {
            }
        }
        // Already off the main thread, so the pass runs inside this call, while tHandlingClick is
        // still set.
        self->updateLayout(std::nullopt);
    });
}

// A press may start a drag, a release ends it, and key events leave the drag state as it was; each
// of them asks for an instant update.
void OverlayWindowController::handleGlobalEvent(const plat::EventPtr& event) {
    // Whether a press starts a drag of the target's window is the window server's and the target's
    // to say: asked on the queue, as the target may answer slowly (its window's number).
    std::optional<plat::Point> pressedAt;
    const bool released = event->type() == plat::EventType::LeftMouseUp;
    // An event without a window carries its location in screen coordinates; it is flipped to match
    // the bounds the window server reports.
    if (event->type() == plat::EventType::LeftMouseDown && !event->window())
        pressedAt = Marionet::flipped(event->locationInWindow());
    std::weak_ptr<OverlayWindowController> weak = self();
    queue_->async([weak, pressedAt, released] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<bool> dragging;
        // Asked before the lock is taken, because a slow target would otherwise hold up every
        // reader of the state. An empty answer leaves the drag flag unchanged.
        if (pressedAt) dragging = self->pressStartsDrag(*pressedAt);
        else if (released) dragging = false;
        std::lock_guard lock(self->state_);
        if (dragging) self->draggingMonitorEnabled_ = *dragging;
        self->instantUpdate_ = true;
    });
}

// The first window on layer 0 that contains the point decides. The result is true for the target's
// window, false for another one or when the target's number cannot be had, and empty when no such
// window lies under the point.
std::optional<bool> OverlayWindowController::pressStartsDrag(plat::Point at) {
    plat::Array entries = plat::ws::windowListCopyWindowInfo(
        plat::ws::ListOption::OnScreenOnly | plat::ws::ListOption::ExcludeDesktopElements, 0);
    for (auto& entry : entries) {
        auto layer = entry[plat::ws::kWindowLayer].number();
        // Windows on other layers are passed over, so one lying over the target does not decide
        // the press; an entry without a layer is still considered.
        if (layer && *layer != 0) continue;
        auto bounds = entryBounds(entry);
        if (!bounds || !bounds->contains(at)) continue;
        std::optional<std::int64_t> target;
        try {
            // The press's own action: a target that does not answer costs it one time-out.
            Marionet::ActionBudget action("layout pass");
            if (ideWindow_) target = ideWindow_->windowId();
        } catch (const std::exception&) {
        }
        return target && entry[plat::ws::kWindowNumber].integerValue() == *target;
    }
    return std::nullopt;
}

// Does two things: it switches the attached panel between taking and passing on clicks as the
// pointer moves over the mask, and it asks for an instant update when the pointer touches the top
// edge of the panel's screen.
void OverlayWindowController::handleMouseMoved(const plat::EventPtr& event) {
    if (!isWindowLoaded()) return;
    auto panel = window();
    if (isAttachedToTarget()) {
        plat::Point screenPoint = event->locationInWindow();
        if (auto w = event->window()) screenPoint = w->convertPointToScreen(screenPoint);
        plat::Point local = event->window() == panel ? event->locationInWindow()
                                                     : panel->convertPointFromScreen(screenPoint);
        auto bounds = panel->contentView()->bounds();
        if (bounds.contains(local)) updateClickThrough(local);
        else if (panel->ignoresMouseEvents()) panel->setIgnoresMouseEvents(false);
    }
    auto spaces = Marionet::NSWindow::spaces(*panel);
    if (spaces.empty()) return;
    if (auto screen = Marionet::NSScreen::screenForSpaceWithIdentifier(spaces.front())) {
        if (event->locationInWindow().y == screen->frame().maxY()) setInstantUpdate();
    }
}

// Sets the flag on the queue, where nextInterval also reads it, so it takes its turn behind work
// already queued there.
void OverlayWindowController::setInstantUpdate() {
    std::weak_ptr<OverlayWindowController> weak = self();
    queue_->async([weak] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->state_);
            self->instantUpdate_ = true;
        }
    });
}

// Runs on the main thread, through panel(). The 100 by 100 frame is a placeholder until the first
// pass places the panel over the target.
void OverlayWindowController::loadWindow() {
    auto panel = std::make_shared<KeyAblePanel>(Rect(0, 0, 100, 100), plat::WindowStyle::NonactivatingPanel);
    panel->setHasShadow(false);
    // Passes clicks on until the pointer has moved over the panel and updateClickThrough has
    // decided.
    panel->setIgnoresMouseEvents(true);
    panel->setMovable(false);
    panel->setOpaque(false);
    panel->setBackgroundColor(plat::Color::clear());
    // The mask is set on this view's layer; without a layer the passes skip masking.
    panel->contentView()->setWantsLayer(true);
    panel->setCollectionBehavior(CollectionBehavior::OverlayPanel);
    // While the user works in the target this application is inactive, and a panel that hid on
    // deactivation would vanish just then.
    panel->setHidesOnDeactivate(false);
    setWindow(panel);
    registerOverlayWindow(panel);
    std::weak_ptr<OverlayWindowController> weak = self();
    windowObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillCloseNotification, panel.get(), DispatchQueue::main(), [weak](const plat::Notification&) {
            // Handles a panel closed by something other than close(). That method clears enabled_
            // before it closes the window, so its own notification stops here instead of closing
            // again.
            if (auto self = weak.lock())
                if (self->enabled_) self->close();
        });
}

// Builds the panel on first use, on the main thread even when a pass asks from elsewhere. The
// result is null if loading left no window, and callers have to check for that.
plat::WindowPtr OverlayWindowController::panel() {
    onMainWaiting([this] {
        if (!isWindowLoaded()) loadWindow();
    });
    return isWindowLoaded() ? window() : nullptr;
}

void OverlayWindowController::showWindow() {
    // Set before anything else, because a pass that finds enabled_ false hides the panel.
    enabled_ = true;
    panel();
    activateTargetApplication();
    updateLayout(std::nullopt);
}

void OverlayWindowController::close() {
    onMainWaiting([this] {
        // Cleared first, for two reasons: a pass that checks it later hides instead of showing the
        // panel again, and windowObserver_ ignores the notification this close sends.
        enabled_ = false;
        hide();
        // Closed as the platform closes a window: its will-close notification tells the owner.
        if (isWindowLoaded()) window()->close();
    });
}

// Used from a failing pass, which can then return and release passMutex_ without waiting for the
// window to close.
void OverlayWindowController::closeOnMain() {
    std::weak_ptr<OverlayWindowController> weak = self();
    DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) self->close();
    });
}

void OverlayWindowController::hide() {
    if (!plat::isMainThread()) {
        DispatchQueue::main()->sync([this] { hide(); });
        return;
    }
    if (!isWindowLoaded() || !window()->isVisible()) return;
    {
        std::lock_guard lock(state_);
        // Forgetting the space makes the next pass that shows the panel raise it in full; with the
        // old value it could find nothing changed and just refresh the mask of a window that is
        // off screen.
        lastSpace_.reset();
    }
    window()->orderOut();
}

void OverlayWindowController::resetLastSpace() {
    std::lock_guard lock(state_);
    lastSpace_.reset();
}

// Does nothing when the target's application is already active or cannot be found. Off the main
// thread the pass with true finishes before the activation is asked for; on the main thread it is
// merely queued first.
void OverlayWindowController::activateTargetApplication() {
    std::optional<plat::RunningApplication> running;
    try {
        if (ideWindow_) running = ideWindow_->runningApplication();
    } catch (const std::exception&) {
    }
    if (!running || running->active) return;
    updateLayout(true);
    plat::Workspace::shared().activate(running->processIdentifier);
}

// Any failure comes back as an empty value, on which a pass hides the panel.
std::optional<std::int64_t> OverlayWindowController::targetWindowId() {
    try {
        if (!ideWindow_) return std::nullopt;
        // A pass asks the target on the overlay's queue; the main thread outside an action reads
        // what is known.
        if (!plat::ax::mayRequest()) return ideWindow_->knownWindowId();
        return ideWindow_->windowId();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void OverlayWindowController::updateFrame(const plat::WindowPtr& panel, double x, double y, double width,
                                          double height) {
    const double H = plat::Screen::primaryHeight();
    // Takes the top-left corner with y counted downwards and turns it into a bottom-left origin
    // with y counted upwards. On a primary screen 1080 high, y 100 and height 300 give 1080 - 100
    // - 300 = 680.
    Rect next(x, H - y - height, width, height);
    // In a pass, the frame the main thread handed it: the panel itself is the main thread's.
    std::optional<Rect> handed;
    {
        std::lock_guard lock(state_);
        handed = handedFrame_;
    }
    Rect now = handed && !plat::isMainThread() ? *handed : panel->frame();
    // A coordinate without a whole-number value (NaN, infinite, out of range) changes nothing.
    std::optional<std::int64_t> a[] = {whole(next.x()), whole(next.y()), whole(next.width()), whole(next.height())};
    for (auto& v : a)
        if (!v) return;
    // Only whole-number parts count, so a shift from 100.2 to 100.9 moves nothing, while one from
    // 100.9 to 101.0 does. A present frame without a whole-number value compares as different and
    // gets replaced.
    if (*a[0] == whole(now.x()) && *a[1] == whole(now.y()) && *a[2] == whole(now.width()) &&
        *a[3] == whole(now.height()))
        return;
    // Recorded before the change is queued, since the running pass goes on with this frame. When
    // nothing changes this line is not reached, and the pass keeps the frame it was handed.
    placingPanelAt(next);
    std::weak_ptr<plat::Window> weak = panel;
    DispatchQueue::main()->async([weak, next] {
        if (auto p = weak.lock()) {
            // The origin is set last, so the panel ends at next.origin whatever resizing did to
            // its position.
            p->setContentSize(next.size);
            p->setFrameOrigin(next.origin);
        }
    });
}

void OverlayWindowController::placingPanelAt(const Rect& frame) {
    std::lock_guard lock(state_);
    placedFrame_ = frame;
}

// A panel already on screen is brought forward without being made key; one that was hidden becomes
// key as it appears.
void OverlayWindowController::activateWindow(const plat::WindowPtr& panel, int level) {
    panel->setLevel(level);
    panel->setCollectionBehavior(CollectionBehavior::OverlayPanel);
    if (panel->isVisible()) panel->orderFront();
    else panel->makeKeyAndOrderFront();
}

// Gives up the keyboard, drops to the normal level and sits directly above the target, so windows
// that lie over the target can cover the panel too.
void OverlayWindowController::deactivateWindow(const plat::WindowPtr& panel, std::int64_t windowNumber) {
    if (panel->isKeyWindow()) plat::Application::shared().setKeyWindow(nullptr);
    panel->setLevel(normalWindowLevel_);
    panel->setCollectionBehavior(CollectionBehavior::Transient | CollectionBehavior::FullScreenAuxiliary);
    panel->orderWindow(plat::WindowOrderingMode::Above, std::uint32_t(windowNumber));
}

void OverlayWindowController::startUpdateLoop() {
    std::weak_ptr<OverlayWindowController> weak = self();
    // Runs on a global queue because the loop waits on queue_ at each tick; started on queue_
    // itself it would wait for itself.
    DispatchQueue::global(plat::QoS::Default)->async([weak] { runUpdateLoop(weak); });
}

// Waits in short ticks and asks for the interval anew at each one, so an event cuts short a long
// wait already under way. The strong reference is released before each sleep, which lets the
// controller go away in the meantime.
void OverlayWindowController::runUpdateLoop(std::weak_ptr<OverlayWindowController> weak) {
    for (;;) {
        double interval = 0, elapsed = 0;
        for (;;) {
            {
                // The application quit: the loop ends with its session.
                if (plat::workEnded()) return;
                auto self = weak.lock();
                if (!self) return;
                // Waiting on the serial queue lets events queued earlier set their flags before
                // the interval is worked out.
                self->queue_->sync([&] { interval = self->nextInterval(); });
            }
            // An interval of 0 is met at once, even with no time elapsed, so an instant update
            // goes to its pass without sleeping.
            if (elapsed >= interval) break;
            plat::clock().sleep(fastUpdateInterval);
            elapsed += 0.1;
        }
        auto self = weak.lock();
        if (!self || plat::workEnded()) return;
        if (isRunningIBCommands()) continue;
        // On this worker thread the pass runs inside the call, so the next wait starts after the
        // pass has finished.
        self->updateLayout(std::nullopt);
    }
}

// Steps down from an instant update through a fast and a medium period to the slow rate. Each call
// uses up 0.1 of the current period, so calling it has side effects and belongs to the loop's tick
// alone.
double OverlayWindowController::nextInterval() {
    std::lock_guard lock(state_);
    const bool sending = isRunningIBCommands();
    if (!sending && instantUpdate_) {
        instantUpdate_ = false;
        fastUpdateTime_ = fastUpdateAfterEvent;
        return 0;
    }
    if (!sending && fastUpdateTime_ > 0) {
        // During a drag the fast period does not run down. Otherwise, with 0.25 left, three calls
        // bring it to 0.15, 0.05 and below zero; all three answer the fast interval, and the third
        // also opens the medium period.
        if (!draggingMonitorEnabled_) {
            fastUpdateTime_ -= 0.1;
            if (fastUpdateTime_ <= 0) mediumUpdateTime_ = mediumUpdateAfterEvent;
        }
        return fastUpdateInterval;
    }
    if (mediumUpdateTime_ > 0) {
        mediumUpdateTime_ -= 0.1;
        return mediumUpdateInterval;
    }
    return slowUpdateInterval;
}

// From the main thread the pass is queued, so a slow target cannot block the interface, and the
// call returns before the layout is done. From any other thread the pass has ended when the call
// returns.
void OverlayWindowController::updateLayout(std::optional<bool> activated) {
    if (plat::isMainThread()) {
        std::weak_ptr<OverlayWindowController> weak = self();
        queue_->async([weak, activated] {
            if (auto self = weak.lock()) self->pass(activated);
        });
        return;
    }
    pass(activated);
}

// Differs from updateLayout in reporting a target that refused. pass() catches its errors, so the
// refusal has to be read from the budget while that is still open.
void OverlayWindowController::updateLayoutForUser() {
    std::weak_ptr<OverlayWindowController> weak = self();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The pass's own budget, held open to read who refused it.
        Marionet::ActionBudget action("layout pass");
        self->pass(std::nullopt);
        if (auto pid = Marionet::ActionBudget::refusedBy()) Marionet::ActionBudget::reportRefusal(pid);
    });
}

void OverlayWindowController::pass(std::optional<bool> activated) {
    // A pass queued before the application quit asks nothing of a desktop that may be gone.
    if (plat::workEnded()) return;
    // Passes come from the queue and directly from the loop's thread, and they share handedFrame_
    // and placedFrame_. The main thread must not wait for a pass, because the pass itself waits
    // for the main thread.
    std::lock_guard serial(passMutex_);
    // One pass, one action: a target application that does not answer costs a pass one time-out,
    // and the next pass asks it again.
    Marionet::ActionBudget action("layout pass");
    try {
        passSteps(activated);
    } catch (const Marionet::AXElementError& error) {
        // A target that no longer exists closes the overlay for good; other errors are logged and
        // the panel stays as it is until the next pass.
        if (error.kind() == Marionet::AXElementError::Case::notFound) {
            plat::log("Window element closed: " + error.text());
            closeOnMain();
        } else {
            plat::log(std::string("Error cautht in updateLayout: ") + error.what());
        }
    } catch (const std::exception& error) {
        plat::log(std::string("Error cautht in updateLayout: ") + error.what());
    }
}

// First come the reasons to hide, then the frame, the screen and the space, and last the choice
// between a lowered and a raised panel. Each early return leaves the later steps undone, so a new
// check that should hide the panel belongs before it is placed.
void OverlayWindowController::passSteps(std::optional<bool> activated) {
    auto running = app();
    auto& workspace = plat::Workspace::shared();
    // Thrown instead of hiding, so that pass() closes the overlay: an application that has ended
    // will not show this window again.
    if (running && workspace.isTerminated(running->processIdentifier))
        throw Marionet::AXElementError::notFound("Application terminated");
    auto target = ideWindow_;
    if (!target) return hide();
    if (auto application = target->app(); application && application->isHidden()) return hide();
    if (target->isMinimized()) return hide();
    // The toolbar is required of this window type alone; other kinds of target skip the check.
    if (auto ide = std::dynamic_pointer_cast<Marionet::XCIDEWindow>(target); ide && !ide->hasToolbar()) return hide();
    auto panel = this->panel();
    if (!enabled_ || !panel) return hide();
    if (!target->isVisible()) return hide();
    Rect F = target->cgFrame();
    auto n = targetWindowId();
    if (!n) return hide();
    auto targetSpaces = Marionet::NSWindow::spacesForWindowNumber(*n);
    if (targetSpaces.empty()) return hide();
    auto s = targetSpaces.front();

    // The panel's values, read on the main thread, which alone changes the panel: this pass runs
    // on its own queue and works from them.
    const std::uint64_t clicksAtStart = clicks_;
    Rect panelFrame;
    bool panelIsKey = false;
    decltype(panel->level()) panelLevel{};
    onMainWaiting([&] {
        panelFrame = panel->frame();
        panelIsKey = panel->isKeyWindow();
        panelLevel = panel->level();
    });
    const Rect handedFrame = panelFrame;
    // Offers the frame to updateFrame for the length of this pass and takes it back on every way
    // out, so a later call outside a pass does not work from an old frame.
    struct Handed {
        OverlayWindowController& controller;
        Handed(OverlayWindowController& c, const Rect& frame) : controller(c) {
            std::lock_guard lock(controller.state_);
            controller.handedFrame_ = frame;
        }
        ~Handed() {
            std::lock_guard lock(controller.state_);
            controller.handedFrame_.reset();
        }
    } handed(*this, handedFrame);
    double serverX = panelFrame.x();
    if (auto cgs = Marionet::NSWindow::CGSWindow(*panel)) serverX = cgs->frame().x();
    // The window server may place the panel at another x than the panel itself reports. With 105
    // on the server and 100 in the panel, d is 5; a target at 300 is then asked for at 295, which
    // the server shows at 300.
    double d = serverX - panelFrame.x();
    auto T = Marionet::flipped(plat::Point{F.x() - d, F.y() + F.height()});
    {
        std::lock_guard lock(state_);
        // Cleared first, because updateFrame sets it only when it moves the panel; a frame left
        // from an earlier pass would otherwise be taken for this one's.
        placedFrame_.reset();
    }
    try {
        updateFrame(panel, T.x, T.y, F.width(), F.height());
    } catch (const std::exception& error) {
        plat::log(error.what());
        return;
    }

    // The frame just asked for, not the panel's: that change is still queued on the main thread,
    // so after a jump onto another display the old frame lies off the target's screen and would
    // hide the panel; in a command batch, where the loop makes no passes, it stayed hidden.
    std::optional<Rect> placed;
    {
        std::lock_guard lock(state_);
        placed = placedFrame_;
    }
    panelFrame = placed.value_or(handedFrame);
    // If no screen is found for the space, the panel is not hidden on that account.
    if (auto screen = Marionet::NSScreen::screenForSpaceWithIdentifier(s);
        screen && !screen->frame().intersects(panelFrame))
        return hide();

    auto panelSpaces = Marionet::NSWindow::spaces(*panel);
    std::vector<Marionet::SpaceID> others;
    for (auto space : panelSpaces)
        if (space != s) others.push_back(space);
    // Leaves the panel on the target's space alone. A panel on spaces 3 and 7 with its target on 7
    // is taken off 3 and added to nothing.
    if (!others.empty()) Marionet::NSWindow::removeFromSpaces(*panel, others);
    if (std::find(panelSpaces.begin(), panelSpaces.end(), s) == panelSpaces.end())
        Marionet::NSWindow::addToSpaces(*panel, {s});

    // A state given by the caller wins over the list, which may not show an activation that is
    // just under way. A target missing from the list counts as inactive.
    bool a = activated.value_or(false);
    if (!activated && running) {
        for (auto& other : workspace.runningApplications())
            if (other.processIdentifier == running->processIdentifier) a = other.active;
    }
    auto topLeft = Marionet::flipped(plat::Point{panelFrame.x(), panelFrame.y() + panelFrame.height()});
    // The panel's frame with y counted from the top, as the window server's bounds and images need
    // it for the mask.
    Rect R(topLeft.x, topLeft.y, panelFrame.width(), panelFrame.height());
    auto L = target->level();
    bool m = target->isMain();

    // A target that is not the main window of an active application normally has its panel
    // lowered. The panel stays up if the user is typing in it, having come from the target, or if
    // the target is full screen or above the normal level.
    if (!(m && a)) {
        bool keyInFront = false;
        {
            std::lock_guard lock(state_);
            auto last = lastActivatedApp_;
            bool same = (!last && !app_) ||
                        (last && app_ && last->processIdentifier == app_->processIdentifier);
            keyInFront = panelIsKey && same;
        }
        if (!keyInFront && !target->isFullScreen() && L <= normalWindowLevel_) {
            {
                std::lock_guard lock(state_);
                lastSpace_.reset();
            }
            // On the main thread, where clicks arrive: a click since this pass read the panel, or
            // one whose own pass is still to come, leaves the panel to that pass, which sees the
            // keys the click gave and the application it activated.
            bool stale = false;
            // Read here and not in the block: the flag belongs to this thread, and the block runs
            // on the main thread, where it is not set.
            const bool ownClick = tHandlingClick;
            onMainWaiting([&] {
                stale = clicks_ != clicksAtStart || (clicksPending_ > 0 && !ownClick);
                if (stale) return;
                deactivateWindow(panel, *n);
                // A lowered panel needs no mask, since real windows above the target now cover it
                // by their order.
                if (auto& layer = panel->contentView()->layer()) layer->mask.reset();
            });
            if (stale) return;
            std::weak_ptr<OverlayWindowController> weak = self();
            auto number = *n;
            DispatchQueue::global(plat::QoS::Default)->after(0.3, [weak, number] {
                if (auto self = weak.lock()) self->delayedModalAdjustment(number);
            });
            return;
        }
    }

    // A target with a sheet takes the panel down to the normal level. Otherwise it goes one above
    // the target but not below activeWindowLevel_: with that at 3, a target at 0 gives 3 and a
    // target at 8 gives 9.
    int level = target->hasChild("AXSheet") ? normalWindowLevel_ : std::max<int>(int(L) + 1, activeWindowLevel_);
    bool same;
    {
        std::lock_guard lock(state_);
        // With level and space unchanged the panel is not ordered again and just its mask is
        // refreshed, so repeated passes do not keep pulling it to the front.
        same = panelLevel == level && lastSpace_ == s;
        if (!same) lastSpace_ = s;
    }
    auto mask = coveringWindowsMask(*n, R);
    if (same) {
        onMainWaiting([&] {
            auto& layer = panel->contentView()->layer();
            // Skips the assignment when there is neither an old mask nor a new one.
            if (layer && (mask || layer->mask)) layer->mask = mask;
        });
    } else {
        onMainWaiting([&] {
            // Whatever made the window (this class, a subclass, a storyboard), raised it counts.
            registerOverlayWindow(panel);
            activateWindow(panel, level);
            if (auto& layer = panel->contentView()->layer()) layer->mask = mask;
        });
    }

    // One above the floating level, so that a modal window of this application is not hidden under
    // a panel at that level.
    const int modalLevel = activeWindowLevel_ + 1;
    DispatchQueue::main()->async([modalLevel] {
        // A modal window closed since the pass (its run not yet ended) stays closed: ordering it
        // front would show again a window the user just dismissed.
        auto modal = plat::Application::shared().modalWindow();
        if (modal && modal->isVisible() && modal->level() != modalLevel) {
            modal->setLevel(modalLevel);
            modal->makeKeyAndOrderFront();
        }
    });
}

// Undoes the raising of a modal window once the panel has been lowered. It checks again when it
// runs, and leaves the modal alone if this application is active or another overlay still floats
// above the normal level.
void OverlayWindowController::delayedModalAdjustment(std::int64_t windowNumber) {
    const int normal = normalWindowLevel_;
    DispatchQueue::main()->async([normal, windowNumber] {
        auto& application = plat::Application::shared();
        auto modal = application.modalWindow();
        if (!modal || !modal->isVisible() || modal->level() == normal || application.isActive()) return;
        if (anyOverlayWindowAbove(normal)) return;
        modal->setLevel(normal);
        modal->orderWindow(plat::WindowOrderingMode::Above, std::uint32_t(windowNumber));
    });
}

// Builds a mask that is clear where the target application's own windows lie over the target, so
// they show through the raised panel. Null means nothing needs cutting out and the panel shows
// whole.
std::shared_ptr<plat::Layer> OverlayWindowController::coveringWindowsMask(std::int64_t windowNumber,
                                                                           const Rect& rect) {
    if (!isAttachedToTarget()) return nullptr;
    if (windowNumber <= 0 || windowNumber > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    plat::Array entries = plat::ws::windowListCopyWindowInfo(
        plat::ws::ListOption::OnScreenAboveWindow | plat::ws::ListOption::ExcludeDesktopElements,
        plat::ws::WindowID(windowNumber));
    if (entries.empty()) return nullptr;
    std::optional<plat::RunningApplication> running;
    try {
        if (ideWindow_) running = ideWindow_->runningApplication();
    } catch (const std::exception&) {
    }
    std::vector<std::uint32_t> numbers;
    for (auto& entry : entries) {
        auto owner = entry[plat::ws::kWindowOwnerPID].integerValue();
        // Windows of other applications are left out of the mask. If the target's application is
        // unknown, just entries that name no owner match.
        bool belongs = running ? owner == running->processIdentifier : !owner;
        auto number = entry[plat::ws::kWindowNumber].integerValue();
        auto bounds = entryBounds(entry);
        if (!belongs || !number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max() || !bounds ||
            !bounds->intersects(rect))
            continue;
        numbers.push_back(std::uint32_t(*number));
    }
    if (numbers.empty()) return nullptr;
    auto image = windowListImage(numbers, 0, rect);
    if (!image) return nullptr;
    auto maskImage = invertedAlphaMask(image);
    std::shared_ptr<plat::Layer> layer;
    onMainWaiting([&] {
        layer = std::make_shared<plat::Layer>();
        // An empty image from invertedAlphaMask is kept as it is; updateClickThrough treats a mask
        // without contents like no mask.
        layer->contents = maskImage;
        // Over the whole panel: bounds (0, 0, w, h) centred at (w / 2, h / 2).
        layer->frame = Rect(0, 0, rect.width(), rect.height());
    });
    return layer;
}

namespace {

// The mask's pixel of one window pixel (premultiplied ARGB32): its colour as it is, opaque where
// the window covers less than half, clear elsewhere.
inline std::uint32_t invertedCoverage(std::uint32_t pixel) {
    // Alpha is the top byte, so comparing the whole pixel with 0x80000000 tests for alpha below
    // 128. 0xff336699 becomes 0x00336699, and 0x00000000 becomes 0xff000000.
    return (pixel & 0x00ffffffu) | (pixel < 0x80000000u ? 0xff000000u : 0u);
}

// Four pixels at once (SSE2 is the x86-64 baseline, and -O2 leaves a loop of unknown length
// unvectorised).
typedef std::uint32_t FourPixels __attribute__((vector_size(16)));

// Input and output may be the same row, as when the image was first painted into the mask: each
// group is read before it is written at the same place.
void invertCoverageRow(const std::uint32_t* in, std::uint32_t* out, int width) {
    int x = 0;
    const FourPixels colour = {0x00ffffffu, 0x00ffffffu, 0x00ffffffu, 0x00ffffffu};
    const FourPixels half = {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u};
    const FourPixels opaque = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
    for (; x + 4 <= width; x += 4) {
        // Copied in and out with memcpy because a row need not start at a 16-byte boundary, which
        // a direct vector access would require.
        FourPixels p;
        std::memcpy(&p, in + x, sizeof p);
        // A comparison gives all ones where true.
        FourPixels covered = (FourPixels)(p < half);
        p = (p & colour) | (covered & opaque);
        std::memcpy(out + x, &p, sizeof p);
    }
    // Handles the last pixels when the width is no multiple of four: of 10 pixels, the loop above
    // does 0 to 7 and this one does 8 and 9.
    for (; x < width; ++x) out[x] = invertedCoverage(in[x]);
}

}  // namespace

// Returns an image of the same pixel size, at least 1 by 1. Without a source the new surface is
// all clear, so its inversion is fully opaque and hides nothing of the panel.
plat::Image OverlayWindowController::invertedAlphaMask(const plat::Image& image) {
    const int width = std::max(1, image.pixelWidth()), height = std::max(1, image.pixelHeight());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_surface_t* source = image ? image.surface() : nullptr;
    // A window image is ARGB32 of the mask's size already: its pixels are read once, straight into
    // the mask, rather than copied there by cairo and passed over again.
    const bool direct = source && cairo_surface_get_type(source) == CAIRO_SURFACE_TYPE_IMAGE &&
                        cairo_image_surface_get_format(source) == CAIRO_FORMAT_ARGB32 &&
                        cairo_image_surface_get_width(source) == width && cairo_image_surface_get_height(source) == height;
    if (direct) {
        // Pending drawing has to reach the pixels before they are read directly.
        cairo_surface_flush(source);
    } else if (source) {
        cairo_t* cr = cairo_create(surface);
        // Replaces the destination, alpha included, so the mask is worked out from the source's
        // own coverage and not from a blend.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride is in bytes and may exceed four times the width, so rows are found by stride and
    // the two surfaces keep separate ones.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* sourceData = direct ? cairo_image_surface_get_data(source) : data;
    const int sourceStride = direct ? cairo_image_surface_get_stride(source) : stride;
    for (int y = 0; y < height; ++y) {
        invertCoverageRow(reinterpret_cast<const std::uint32_t*>(sourceData + std::size_t(y) * sourceStride),
                          reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride), width);
    }
    // Tells cairo that the pixels were changed behind its back; without it, later drawing from
    // this surface could use stale contents.
    cairo_surface_mark_dirty(surface);
    auto out = plat::Image::fromSurface(surface, image ? image.scale() : 1.0);
    cairo_surface_destroy(surface);
    return out;
}

// Gives alpha from 0 to 1 at a point measured from the top left of the bounds. An empty image or a
// coordinate that is not finite gives 0, which updateClickThrough reads as let the click through.
double OverlayWindowController::alphaValue(const plat::Image& image, double x, double y, plat::Size bounds) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    if (width <= 0 || height <= 0 || !std::isfinite(x) || !std::isfinite(y)) return 0;
    // The mask is stretched over its bounds: a point of the bounds maps to pixels by the ratio.
    double sx = bounds.width > 0 ? width / bounds.width : 1, sy = bounds.height > 0 ? height / bounds.height : 1;
    // Clamped before the conversion to int, so a huge value cannot overflow and the far edge stays
    // inside. With 200 pixels over a width of 100, x 100 maps to 200 and is held at 199.
    int px = int(std::clamp(std::floor(x * sx), 0.0, double(width - 1)));
    int py = int(std::clamp(std::floor(y * sy), 0.0, double(height - 1)));
    return image.pixel(px, py).a / 255.0;
}

// Decides whether the panel takes a click at this point, given in its own coordinates. Where the
// mask is clear the window shown there should get the click, so the panel ignores the mouse;
// without a mask the panel takes it.
void OverlayWindowController::updateClickThrough(plat::Point point) {
    if (!isWindowLoaded()) return;
    auto panel = window();
    auto view = panel->contentView();
    auto layer = view ? view->layer() : nullptr;
    auto mask = layer ? layer->mask : nullptr;
    if (!mask || !mask->contents) {
        panel->setIgnoresMouseEvents(false);
        return;
    }
    // The point counts y from the bottom and the image from the top: in a mask 300 high, y 290 is
    // 10 from the top.
    double a = alphaValue(mask->contents, point.x, mask->frame.height() - point.y, mask->frame.size);
    panel->setIgnoresMouseEvents(a < 0.5);
}

}  // namespace mirelo
