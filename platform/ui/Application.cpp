/*
 * Holds the application's launch and activation state, its windows and their front-to-back order,
 * the key window, the modal runs and the event monitors. An event passes the modal check, then
 * menu tracking, then the local monitors, and only what is left reaches its window. Modal runs
 * form a stack whose last entry decides which windows are refused. The order list holds raw
 * pointers, front first, so windowDestroyed must remove a window as it goes; the window list, key
 * history and modal runs hold weak ones. Hiding the key window or ending a modal run hands the
 * keys on through restoreKeyWindow.
 */
#include "ui/Application.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "dispatch/Dispatch.h"
#include "ui/Menu.h"
#include "ui/WindowStacking.h"

namespace plat {

namespace {
// Guards the slot of the shared application and nothing else here.
std::mutex gAppMutex;
// The pointer may still move over other windows; clicks, drags, scrolls and keys are refused.
bool refusesWhileModal(EventType type) {
    switch (type) {
        case EventType::LeftMouseDown:
        case EventType::LeftMouseUp:
        case EventType::RightMouseDown:
        case EventType::RightMouseUp:
        case EventType::LeftMouseDragged:
        case EventType::RightMouseDragged:
        case EventType::OtherMouseDown:
        case EventType::OtherMouseUp:
        case EventType::ScrollWheel:
        case EventType::KeyDown:
        case EventType::KeyUp:
            return true;
        default:
            return false;
    }
}
std::shared_ptr<Application>& appSlot() {
    static std::shared_ptr<Application> app;
    return app;
}
// Cleared when the application object goes, so windows outliving it do not make a new one.
Application* gLiveApp = nullptr;
Application::OrderAboveHook& orderAboveHook() {
    static Application::OrderAboveHook hook;
    return hook;
}
}  // namespace

// orderWindow asks the hook before it puts a visible window Above; a false answer leaves the order
// as it was. With no hook set nothing is asked.
void Application::setOrderAboveHook(OrderAboveHook hook) { orderAboveHook() = std::move(hook); }

namespace {
// Beeps are counted, not sounded; the counter is atomic so that threads may beep at once.
std::atomic<std::uint64_t> gBeeps{0};
}  // namespace

void beep() { ++gBeeps; }
std::uint64_t beeps() { return gBeeps.load(); }

Application::Application() { gLiveApp = this; }
Application::~Application() {
    // When a newer application has already taken the pointer, the old one going away must not
    // clear it.
    if (gLiveApp == this) gLiveApp = nullptr;
}

Application& Application::shared() { return *sharedPtr(); }

// Makes the application on first use. The constructor then runs with the mutex held, and the mutex
// is not recursive, so a constructor must not call shared().
std::shared_ptr<Application> Application::sharedPtr() {
    std::lock_guard lock(gAppMutex);
    auto& slot = appSlot();
    if (!slot) slot = std::make_shared<Application>();
    return slot;
}

// Null empties the slot, and the next sharedPtr() makes a fresh application. The old one may be
// destroyed right here under the lock, so its destructor must not call shared() either.
void Application::setShared(std::shared_ptr<Application> app) {
    std::lock_guard lock(gAppMutex);
    appSlot() = std::move(app);
}

// The flag is set before anyone is told, so a delegate that calls back in here does not launch
// twice. In both steps the delegate hears before the observers, and it is fetched anew for the
// second, so one installed during the first step is used.
void Application::finishLaunching() {
    if (launched_) return;
    launched_ = true;
    Notification will{kApplicationWillFinishLaunchingNotification, sharedPtr(), {}};
    if (auto d = delegate()) d->applicationWillFinishLaunching(will);
    NotificationCenter::defaultCenter().post(will);
    Notification did{kApplicationDidFinishLaunchingNotification, sharedPtr(), {}};
    if (auto d = delegate()) d->applicationDidFinishLaunching(did);
    NotificationCenter::defaultCenter().post(did);
}

void Application::run() {
    finishLaunching();
    running_ = true;
    RunLoop::run();
    running_ = false;
}

// The delegate may refuse, and then nothing changes; without a delegate nothing refuses. Agreeing
// asks the run loop to stop, it does not end the process here.
void Application::terminate() {
    if (auto d = delegate())
        if (!d->applicationShouldTerminate()) return;
    Notification n{kApplicationWillTerminateNotification, sharedPtr(), {}};
    if (auto d = delegate()) d->applicationWillTerminate(n);
    NotificationCenter::defaultCenter().post(n);
    running_ = false;
    RunLoop::stop();
}

// The state changes before the delegate and observers hear of it, so they read the new value and a
// nested call does nothing.
void Application::activate(bool) {
    if (active_) return;
    active_ = true;
    Notification n{kApplicationDidBecomeActiveNotification, sharedPtr(), {}};
    if (auto d = delegate()) d->applicationDidBecomeActive(n);
    NotificationCenter::defaultCenter().post(n);
}

void Application::deactivate() {
    if (!active_) return;
    active_ = false;
    Notification n{kApplicationDidResignActiveNotification, sharedPtr(), {}};
    if (auto d = delegate()) d->applicationDidResignActive(n);
    NotificationCenter::defaultCenter().post(n);
}

std::vector<WindowPtr> Application::windows() const {
    std::vector<WindowPtr> out;
    for (auto& w : windows_)
        if (auto p = w.lock()) out.push_back(p);
    return out;
}

std::vector<WindowPtr> Application::orderedWindows() const {
    std::vector<WindowPtr> out;
    // The list holds raw pointers; locking the weak one gives the caller shared ownership and
    // skips a window whose last owner is already gone.
    for (Window* w : order_)
        if (auto p = std::dynamic_pointer_cast<Window>(w->weak_from_this().lock())) out.push_back(p);
    return out;
}

WindowPtr Application::windowWithNumber(std::uint32_t number) const {
    for (auto& w : windows_)
        if (auto p = w.lock(); p && p->windowNumber() == number) return p;
    return nullptr;
}

// Drops the entries of windows that are gone and adds w only if it is not listed yet, so
// orderWindow can call it each time.
void Application::windowCreated(const WindowPtr& w) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](auto& x) { return x.expired(); }), windows_.end());
    for (auto& x : windows_)
        if (x.lock() == w) return;
    windows_.push_back(w);
}

// Runs while w is being torn down, so w is used for its plain state and its address only. The
// screen's stacking is told even when no application is left.
void Application::windowDestroyed(Window* w) {
    if (w->visible_)
        if (auto stacking = windowStacking()) stacking->windowOrdered(StackedWindow::of(*w), WindowOrderingMode::Out, 0);
    if (!gLiveApp) return;
    Application& app = *gLiveApp;
    app.order_.erase(std::remove(app.order_.begin(), app.order_.end(), w), app.order_.end());
}

void Application::orderWindow(Window& w, WindowOrderingMode place, std::uint32_t relativeTo) {
    if (place == WindowOrderingMode::Above && w.visible_ && orderAboveHook() && !orderAboveHook()(w, relativeTo)) return;
    if (auto p = std::dynamic_pointer_cast<Window>(w.weak_from_this().lock())) windowCreated(p);
    // Taken out first whatever the place, so a window is listed at most once and the indexes
    // worked out below do not count it.
    order_.erase(std::remove(order_.begin(), order_.end(), &w), order_.end());
    auto stacking = windowStacking();
    // Whoever keeps track of what shows (the run's pictures) hears of a window coming on or
    // going off the screen as it happens, not at its next look.
    const bool wasVisible = w.visible_;
    auto occlusionChanged = [](Window& changed) {
        if (auto window = std::dynamic_pointer_cast<Window>(changed.weak_from_this().lock()))
            NotificationCenter::defaultCenter().post(kWindowDidChangeOcclusionStateNotification, window);
    };
    if (place == WindowOrderingMode::Out) {
        w.visible_ = false;
        const bool wasKey = keyWindow_.lock().get() == &w;
        if (wasKey) keyWindow_.reset();
        if (mainWindow_.lock().get() == &w) mainWindow_.reset();
        if (stacking) stacking->windowOrdered(StackedWindow::of(w), place, 0);
        // The children go before the keys are handed on, and w is already marked hidden, so
        // restoreKeyWindow cannot pick a window that is leaving.
        for (auto& c : w.childWindows()) orderWindow(*c, WindowOrderingMode::Out, 0);
        if (wasKey) restoreKeyWindow();
        if (wasVisible) occlusionChanged(w);
        return;
    }
    w.visible_ = true;
    std::size_t at = order_.size();
    Window* rel = nullptr;
    for (Window* o : order_)
        if (relativeTo && o->windowNumber() == relativeTo) rel = o;
    bool stacked = false;
    if (rel) {
        auto it = std::find(order_.begin(), order_.end(), rel);
        // Inserting at the other window's index puts w in front of it, one further puts w behind.
        // With the order A, B, C, placing D Below B gives index 2 and A, B, D, C; Above gives
        // index 1 and A, D, B, C.
        at = std::size_t(it - order_.begin()) + (place == WindowOrderingMode::Below ? 1 : 0);
    } else if (relativeTo && stacking) {
        // Another application's window: the screen's order tells which of ours stay in front.
        stacking->windowOrdered(StackedWindow::of(w), place, relativeTo);
        stacked = true;
        auto order = stacking->stackingOrder();
        auto position = [&](std::uint32_t n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
        const auto mine = position(w.windowNumber());
        // Counts our windows that the screen shows in front of w. If the screen has A, a foreign
        // window, w, B, then w is at 2: A at 0 is passed, B at 3 stops the walk, and w goes in at
        // index 1. A number the screen does not list counts as last.
        at = 0;
        while (at < order_.size() && position(order_[at]->windowNumber()) <= mine) ++at;
    } else if (place == WindowOrderingMode::Above) {
        // In front of its own level but behind higher ones. With levels 3, 0, 0 and w at level 0
        // this stops at index 1, while the `>=` of the Below case goes on to index 3.
        at = 0;
        while (at < order_.size() && order_[at]->level() > w.level()) ++at;
    } else {
        at = 0;
        while (at < order_.size() && order_[at]->level() >= w.level()) ++at;
    }
    order_.insert(order_.begin() + long(at), &w);
    if (stacking && !stacked) stacking->windowOrdered(StackedWindow::of(w), place, rel ? relativeTo : 0);
    // Child windows stay in front of their parent.
    std::vector<Window*> shown;
    if (!wasVisible) shown.push_back(&w);
    // Each child is inserted directly before w, so children c1 and c2 end as c1, c2, w. Showing a
    // parent also shows its hidden children.
    for (auto& c : w.childWindows()) {
        order_.erase(std::remove(order_.begin(), order_.end(), c.get()), order_.end());
        auto it = std::find(order_.begin(), order_.end(), &w);
        order_.insert(it, c.get());
        if (!c->visible_) shown.push_back(c.get());
        c->visible_ = true;
        if (stacking) stacking->windowOrdered(StackedWindow::of(*c), WindowOrderingMode::Above, w.windowNumber());
    }
    // Posted last, when the order and the visible flags are settled, so an observer that looks at
    // the windows sees the final state. Windows that were already showing are not reported.
    for (Window* window : shown) occlusionChanged(*window);
}

// Null leaves no window with the keys. The new key window and the history are stored before any
// delegate is called, so callbacks see the new state; the old window resigns before the new one is
// told.
void Application::setKeyWindow(const WindowPtr& w) {
    auto old = keyWindow_.lock();
    if (old == w) return;
    keyWindow_ = w;
    // The windows that had the keys, latest last: the keys go back to them as windows leave.
    std::erase_if(keyHistory_, [&](const std::weak_ptr<Window>& h) {
        auto held = h.lock();
        return !held || held == w || held == old;
    });
    if (old) keyHistory_.push_back(old);
    if (keyHistory_.size() > kKeyHistory) keyHistory_.erase(keyHistory_.begin());
    if (old) {
        if (auto d = old->delegate()) d->windowDidResignKey(*old);
        NotificationCenter::defaultCenter().post(kWindowDidResignKeyNotification, old);
    }
    if (w) {
        // Sheets and panels take the keys without becoming the main window, so the document window
        // behind them stays main.
        if (!w->isSheet() && !dynamic_cast<Panel*>(w.get())) mainWindow_ = w;
        if (auto d = w->delegate()) d->windowDidBecomeKey(*w);
        NotificationCenter::defaultCenter().post(kWindowDidBecomeKeyNotification, w);
    }
}

void Application::restoreKeyWindow() {
    // A key window the modal run refuses (one that took the keys while an alert was up) gives them
    // back to the modal run's window, as keys go to where events may.
    if (auto key = keyWindow_.lock(); key && !refusingModalWindow(*key)) return;
    // A window a modal run refuses stays in the list: it takes the keys once the run is over.
    for (auto it = keyHistory_.rbegin(); it != keyHistory_.rend(); ++it) {
        auto previous = it->lock();
        if (!previous || !previous->isVisible() || !previous->canBecomeKeyWindow() || refusingModalWindow(*previous))
            continue;
        // Stop after this: setKeyWindow rewrites the history being walked, which invalidates the
        // iterator. If no window qualifies, the key window is left as it is.
        setKeyWindow(previous);
        return;
    }
}

// Returns the window that keeps target from its events, or null when target may have them. The
// sheet is checked first, so even the modal window itself is refused while its own sheet shows.
WindowPtr Application::refusingModalWindow(const Window& target) const {
    // A window's sheet takes its events.
    if (auto sheet = target.attachedSheet(); sheet && sheet->isVisible()) return sheet;
    auto modal = modalWindow();
    if (!modal || modal.get() == &target) return nullptr;
    if (auto* panel = dynamic_cast<const Panel*>(&target); panel && panel->worksWhenModal()) return nullptr;
    // The modal window's sheets, and the windows it holds (its popovers), share its session.
    auto w = std::const_pointer_cast<Window>(std::static_pointer_cast<const Window>(target.weak_from_this().lock()));
    // Climbs from target through parents, or sheet parents where there is no parent. A popover
    // held by the modal window meets it on the second step and is allowed. The limit of 64 ends
    // the walk should the links form a ring.
    for (int depth = 0; w && depth < 64; ++depth, w = w->parentWindow() ? w->parentWindow() : w->sheetParent())
        if (w == modal) return nullptr;
    return modal;
}

// Blocks in a nested run loop until this run is stopped. The run is known by its index, not by a
// reference, because runs begun meanwhile may make the vector move its entries.
long Application::runModalForWindow(const WindowPtr& window) {
    modal_.push_back({window, ModalResponse::Continue, false, nullptr});
    std::size_t level = modal_.size() - 1;
    if (window) window->makeKeyAndOrderFront();
    bool stopped = RunLoop::runUntil([this, level] { return modal_.size() > level && modal_[level].stopped; });
    // Abort is the answer when the loop ended without this run being stopped, or when its entry
    // has gone.
    long response = stopped && modal_.size() > level ? modal_[level].response : ModalResponse::Abort;
    // Takes off this run and whatever is still stacked above it. This must come before
    // restoreKeyWindow, which would otherwise still refuse the windows behind.
    if (modal_.size() > level) modal_.erase(modal_.begin() + long(level), modal_.end());
    restoreKeyWindow();
    return response;
}

// Marks the innermost run only and leaves its entry on the stack; whoever began the run removes
// it. An outer run goes on until a later stop reaches it.
void Application::stopModalWithCode(long code) {
    if (modal_.empty()) return;
    auto& run = modal_.back();
    run.stopped = true;
    run.response = code;
    if (run.session) run.session->response = code;
}

// Starts a modal run without blocking. The caller then calls runModalSession repeatedly and must
// finish with endModalSession, as other windows stay refused until the entry is removed.
ModalSessionPtr Application::beginModalSessionForWindow(const WindowPtr& window) {
    auto session = std::make_shared<ModalSession>();
    session->window = window;
    modal_.push_back({window, ModalResponse::Continue, false, session});
    if (window) window->makeKeyAndOrderFront();
    return session;
}

// Does one pass of the loop, then reports. Continue means not stopped yet; once stopped, the code
// is returned on each call until the session is ended.
long Application::runModalSession(const ModalSessionPtr& session) {
    RunLoop::drainOnce();
    for (auto& r : modal_)
        if (r.session == session && r.stopped) return r.response;
    return ModalResponse::Continue;
}

void Application::endModalSession(const ModalSessionPtr& session) {
    modal_.erase(std::remove_if(modal_.begin(), modal_.end(), [&](const ModalRun& r) { return r.session == session; }),
                 modal_.end());
    if (session) session->ended = true;
    restoreKeyWindow();
}

// Null with no run, and also when the innermost run's window is gone; in both cases no window is
// refused on its account.
WindowPtr Application::modalWindow() const { return modal_.empty() ? nullptr : modal_.back().window.lock(); }

void Application::sendEvent(const EventPtr& e0) {
    EventPtr e = e0;
    // A modal run or session takes the events of the other windows away, as the platform's modal
    // loop does: they never reach a monitor or the window.
    if (auto w = e ? e->window() : nullptr; w && refusesWhileModal(e->type()) && refusingModalWindow(*w)) return;
    // A menu that tracks takes the press that dismisses it, as the platform's menu tracking does:
    // a press outside the menu closes it and goes no further, nor does its release, so the click
    // that closes a menu presses nothing under it. Escape closes it likewise.
    if (e && (e->type() == EventType::LeftMouseDown || e->type() == EventType::RightMouseDown) &&
        Menu::dismissForClick(e->window().get())) {
        swallowedRelease_ = e->type() == EventType::LeftMouseDown ? EventType::LeftMouseUp : EventType::RightMouseUp;
        return;
    }
    if (e && swallowedRelease_ && e->type() == *swallowedRelease_) {
        swallowedRelease_.reset();
        return;
    }
    // A new press that gets this far clears a release still waited for, so that its own release is
    // delivered even if the dismissing press never got one.
    if (e && (e->type() == EventType::LeftMouseDown || e->type() == EventType::RightMouseDown)) swallowedRelease_.reset();
    if (e && e->type() == EventType::KeyDown && e->keyCode() == KeyCode::Escape)
        if (auto menu = Menu::trackingMenu()) {
            menu->cancelTracking();
            return;
        }
    // Walks a copy, since a handler may add or remove monitors. One removed by an earlier handler
    // is skipped by its token; one added waits for the next event.
    auto monitors = monitors_;
    for (auto& m : monitors) {
        if (!e) return;
        if (m.global || !(m.mask & eventMaskFor(e->type()))) continue;
        bool stillThere = std::any_of(monitors_.begin(), monitors_.end(), [&](const Monitor& x) { return x.token == m.token; });
        // The handler may return another event, which the next monitors and the window then get
        // and whose type their masks are tested against, or null to drop it.
        if (stillThere) e = m.local(e);
    }
    if (!e) return;
    currentEvent_ = e;
    if (auto w = e->window()) w->sendEvent(e);
    currentEvent_ = nullptr;
}

// Global monitors only watch: their handlers return nothing, and the event is sent to no window.
void Application::postOtherApplicationEvent(const EventPtr& e) {
    auto monitors = monitors_;
    for (auto& m : monitors) {
        if (!m.global || !(m.mask & eventMaskFor(e->type()))) continue;
        bool stillThere = std::any_of(monitors_.begin(), monitors_.end(), [&](const Monitor& x) { return x.token == m.token; });
        if (stillThere) m.handler(e);
    }
}

Application::MonitorToken Application::addLocalMonitor(EventMask mask, std::function<EventPtr(const EventPtr&)> h) {
    MonitorToken t = nextToken_++;
    monitors_.push_back({t, mask, false, std::move(h), nullptr});
    return t;
}

Application::MonitorToken Application::addGlobalMonitor(EventMask mask, std::function<void(const EventPtr&)> h) {
    MonitorToken t = nextToken_++;
    monitors_.push_back({t, mask, true, nullptr, std::move(h)});
    return t;
}

// An unknown token is ignored. Tokens come from one counter shared by both kinds of monitor, so a
// token names a single entry.
void Application::removeMonitor(MonitorToken token) {
    monitors_.erase(std::remove_if(monitors_.begin(), monitors_.end(), [&](const Monitor& m) { return m.token == token; }),
                    monitors_.end());
}

}  // namespace plat
