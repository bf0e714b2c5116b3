/*
 * Keeps the list of screens, carries out what windows, panels and window controllers do, and draws
 * a window into an image. A window holds its own frame, content view, responder and sheet state,
 * while Application keeps the on-screen order and the key window, so showing, hiding and making
 * key go through it. Moves and resizes pass through setFrame, which updates the content view and
 * the stacking list before the delegate and observers hear. Events enter at sendEvent, which picks
 * a view by tracking area, hit test, mouse-down view or first responder. A window must be owned by
 * a shared_ptr before it is shown or linked to other windows, since those steps call self().
 */
#include "ui/Window.h"

#include "ui/Controls.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "foundation/Notification.h"
#include "graphics/AttributedString.h"
#include "graphics/BitmapContext.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/WindowCapture.h"
#include "ui/WindowStacking.h"

namespace plat {

// ---- screens ---------------------------------------------------------------------------------

namespace {
// Guards the list itself and not the work done with it: screens() copies the list out under the
// lock, and callers walk their copy unlocked.
std::mutex gScreenMutex;
std::vector<std::shared_ptr<Screen>>& screenList() {
    static std::vector<std::shared_ptr<Screen>> list{
        std::make_shared<Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 2.0, 1)};
    return list;
}
// Starts above 0 because orderWindow takes 0 to mean the whole level and not one window. Atomic,
// so windows constructed on different threads still get different numbers.
std::atomic<std::uint32_t> gNextWindowNumber{100};
}  // namespace

// The resolution is 72 dots per inch times the backing scale, so a screen at scale 2 reports 144.
Dictionary Screen::deviceDescription() const {
    return Dictionary{
        {"NSScreenNumber", Value(long(displayID_))},
        {"NSDeviceSize", Value(Dictionary{{"width", frame_.width()}, {"height", frame_.height()}})},
        {"NSDeviceResolution", Value(72.0 * scale_)}};
}

std::vector<std::shared_ptr<Screen>> Screen::screens() {
    std::lock_guard lock(gScreenMutex);
    return screenList();
}

void Screen::setScreens(std::vector<std::shared_ptr<Screen>> s) {
    // As on the platform, the first screen holds the menu bar and its frame's origin is the
    // origin of screen coordinates: a screen at the origin comes first; without one, every frame
    // moves so that the first screen is there.
    s.erase(std::remove(s.begin(), s.end(), nullptr), s.end());
    auto atOrigin = std::find_if(s.begin(), s.end(), [](const auto& screen) {
        return screen->frame().origin == Point{0, 0};
    });
    if (atOrigin != s.end()) {
        // Rotating moves just the found screen and keeps the others in order: A, B, C with C at
        // the origin becomes C, A, B.
        std::rotate(s.begin(), atOrigin, atOrigin + 1);
    } else if (!s.empty()) {
        // Taken before the loop, which replaces the first screen too. With the first screen at
        // (100, 50) and a second at (1540, 50), they end at (0, 0) and (1440, 0).
        const Point shift = s.front()->frame().origin;
        for (auto& screen : s) {
            // Builds new screens and leaves the old objects alone, so whoever still holds one
            // keeps seeing its old frame.
            screen = std::make_shared<Screen>(screen->frame_.offsetBy(-shift.x, -shift.y),
                                              screen->visible_.offsetBy(-shift.x, -shift.y), screen->scale_,
                                              screen->displayID_);
        }
    }
    std::lock_guard lock(gScreenMutex);
    screenList() = std::move(s);
}

// The key window's screen, or the first in the list when there is no key window or it overlaps no
// screen. Null only when the list is empty, so callers have to check.
std::shared_ptr<Screen> Screen::mainScreen() {
    if (auto key = Application::shared().keyWindow())
        if (auto s = key->screen()) return s;
    auto list = screens();
    return list.empty() ? nullptr : list.front();
}

double Screen::primaryHeight() {
    auto list = screens();
    return list.empty() ? 0 : list.front()->frame().height();
}

// ---- window ----------------------------------------------------------------------------------

Rect Window::frameRectForContentRect(const Rect& c, unsigned style) {
    // The bar is added on top and the origin stays, since y grows upwards: content of 400 × 300
    // gives a frame of 400 × 322. Without a title bar, or with content that runs under it, both
    // rects are the same.
    if (!(style & WindowStyle::Titled) || (style & WindowStyle::FullSizeContentView)) return c;
    return Rect(c.x(), c.y(), c.size.width, c.size.height + kTitleBarHeight);
}

Rect Window::contentRectForFrameRect(const Rect& f, unsigned style) {
    if (!(style & WindowStyle::Titled) || (style & WindowStyle::FullSizeContentView)) return f;
    // A titled frame lower than the title bar gives content of height 0, never a negative one;
    // converting that back yields a frame 22 high, not the one passed in.
    return Rect(f.x(), f.y(), f.size.width, std::max(0.0, f.size.height - kTitleBarHeight));
}

Window::Window(Rect contentRect, unsigned styleMask)
    : frame_(frameRectForContentRect(contentRect, styleMask)),
      styleMask_(styleMask),
      number_(gNextWindowNumber++) {
    // The view can't learn its window here: no shared_ptr owns the window during construction, so
    // there is nothing to point to. attachContentView makes the link later.
    contentView_ = std::make_shared<View>(Rect(Point{}, contentRect.size));
    contentView_->setAutoresizingMask(AutoresizingMask::WidthSizable | AutoresizingMask::HeightSizable);
}

// The application's list of its windows is the main thread's: a window ends there, also one whose
// owner's last reference dropped on a worker (WindowController hands its window over).
Window::~Window() {
    plat::onMainThreadOnly("A window's end");
    Application::windowDestroyed(this);
}

// Moving the pointer out leaves the member empty, so destroying the controller doesn't drop the
// reference on the current thread as well.
WindowController::~WindowController() { releaseOnMainThread(std::move(window_)); }

// Runs on each contentView() and orderWindow() call and returns at once when the view already has
// a window or a superview. If no shared_ptr owns the window yet, it does nothing and the next call
// tries again.
void Window::attachContentView() const {
    if (!contentView_ || contentView_->superview() || !contentView_->window_.expired()) return;
    auto me =
        std::const_pointer_cast<Window>(std::static_pointer_cast<const Window>(weak_from_this().lock()));
    if (me) contentView_->propagateWindow(me);
}

void Window::postNotification(const char* name) { NotificationCenter::defaultCenter().post(name, self()); }

// The other geometry setters end up here, so an override sees their changes too. The two flags
// have no effect in this version. Delegate and observers are called last, when frame, content view
// and stacking list already agree.
void Window::setFrame(const Rect& f, bool, bool) {
    Rect old = frame_;
    frame_ = f;
    Rect content = contentRectForFrameRect(f);
    if (contentView_) contentView_->setFrame(Rect(Point{}, content.size));
    // The window server lists it where it now is before anyone hears of the move.
    if (visible_)
        if (auto stacking = windowStacking()) stacking->windowChanged(StackedWindow::of(*this));
    // Compared with the frame before the call: a change of both size and origin reports the resize
    // first, then the move, and setting the same frame again reports neither.
    if (!(old.size == f.size)) {
        if (auto d = delegate()) d->windowDidResize(*this);
        postNotification(kWindowDidResizeNotification);
    }
    if (!(old.origin == f.origin)) {
        if (auto d = delegate()) d->windowDidMove(*this);
        postNotification(kWindowDidMoveNotification);
    }
}

void Window::setAlphaValue(double a) {
    alpha_ = a;
    // Only a window on the screen is reported; for a hidden one just the field changes.
    if (visible_)
        if (auto stacking = windowStacking()) stacking->windowChanged(StackedWindow::of(*this));
}

void Window::setIgnoresMouseEvents(bool i) {
    ignoresMouse_ = i;
    if (visible_)
        if (auto stacking = windowStacking()) stacking->windowChanged(StackedWindow::of(*this));
}

void Window::setFrameOrigin(Point p) { setFrame(Rect(p, frame_.size)); }
// Frames are anchored at the bottom left, so the height comes off: a window 200 high with its top
// at 800 gets its origin at y = 600.
void Window::setFrameTopLeftPoint(Point p) {
    setFrame(Rect(p.x, p.y - frame_.height(), frame_.size.width, frame_.size.height));
}

void Window::setContentSize(Size s) {
    Rect f = frameRectForContentRect(Rect(frame_.origin, s), styleMask_);
    // The top edge stays where it was.
    f.origin.y = frame_.maxY() - f.height();
    setFrame(f);
}

void Window::center() {
    auto s = Screen::mainScreen();
    if (!s) return;
    Rect v = s->visibleFrame();
    // Two thirds of the spare height go below the window, so it sits above the middle. On the
    // default screen a 400 × 322 window lands at x = 720 - 200 = 520 and y = (877 - 322) × 2 / 3 =
    // 370.
    setFrameOrigin({std::round(v.midX() - frame_.width() / 2),
                    std::round(v.minY() + (v.height() - frame_.height()) * 2 / 3)});
}

// The screen that shows the largest part of the frame. The strict comparison lets the earlier
// screen win a tie and leaves out screens that merely touch the frame; null when the window is off
// all of them.
std::shared_ptr<Screen> Window::screen() const {
    std::shared_ptr<Screen> best;
    double bestArea = 0;
    for (auto& s : Screen::screens()) {
        Rect i = s->frame().intersection(frame_);
        double area = i.isNull() ? 0 : i.width() * i.height();
        if (area > bestArea) bestArea = area, best = s;
    }
    return best;
}

void Window::setContentView(const ViewPtr& v) {
    if (contentView_ == v) return;
    // The old view tree forgets the window before the new one is linked. The new view must also
    // leave its superview, as a content view is the root of its tree.
    if (contentView_) contentView_->propagateWindow(nullptr);
    if (v && v->superview()) v->removeFromSuperview();
    contentView_ = v;
    if (v) {
        Rect content = contentRectForFrameRect(frame_);
        v->setFrame(Rect(Point{}, content.size));
        v->propagateWindow(self());
    }
}

void Window::setContentViewController(const std::shared_ptr<ViewController>& vc) {
    // Only a controller that has appeared is told that it disappears, so one set on a window that
    // was never shown hears nothing.
    if (contentViewController_ && contentViewController_->isAppeared())
        contentViewController_->notifyDisappear();
    contentViewController_ = vc;
    if (!vc) return;
    ViewPtr v = vc->view();
    // Read before setContentView, which resizes the view to the window's content area. The window
    // thus takes the view's size first; if either dimension is 0 the window keeps its own and the
    // view adapts.
    Size size = v->frame().size;
    if (size.width > 0 && size.height > 0) setContentSize(size);
    setContentView(v);
    if (visible_) vc->notifyAppear();
}

void Window::setStyleMask(unsigned m) {
    // The content rect has to be worked out with the old mask and turned back into a frame with
    // the new one. The content then stays in place: a borderless 400 × 300 window that becomes
    // titled gets a frame of 400 × 322.
    Rect content = contentRectForFrameRect(frame_);
    styleMask_ = m;
    frame_ = frameRectForContentRect(content, m);
}

void Window::setLevel(int level) {
    level_ = level;
    // Orders the window again so that it joins its new level, in front of the windows already
    // there. A hidden window only remembers the level.
    if (visible_) Application::shared().orderWindow(*this, WindowOrderingMode::Above, 0);
}

void Window::orderFront() { orderWindow(WindowOrderingMode::Above, 0); }
void Window::orderBack() { orderWindow(WindowOrderingMode::Below, 0); }

void Window::orderOut() {
    // Keeps the controller from hearing of a disappearance twice, for example when close() is
    // called on a window already ordered out.
    if (!visible_) return;
    if (contentViewController_) contentViewController_->notifyDisappear();
    Application::shared().orderWindow(*this, WindowOrderingMode::Out, 0);
}

// The content view is attached first, since the check of the initial first responder below needs
// view->window() to be set. Application is what changes visible_; comparing it before and after
// tells a window that just came on the screen from one that was merely reordered.
void Window::orderWindow(WindowOrderingMode place, std::uint32_t relativeTo) {
    attachContentView();
    bool wasVisible = visible_;
    Application::shared().orderWindow(*this, place, relativeTo);
    if (!wasVisible && visible_) {
        // Applies only when nothing has the keys yet, so a responder chosen before the window was
        // shown is kept, and only while the view still belongs to this window.
        if (auto initial = initialFirstResponder(); initial && !firstResponder() && initial->window().get() == this)
            makeFirstResponder(initial);
        if (contentViewController_) contentViewController_->notifyAppear();
    }
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    if (canBecomeKeyWindow()) Application::shared().setKeyWindow(self());
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }
bool Window::isMainWindow() const { return Application::shared().mainWindow().get() == this; }

bool Window::canBecomeKeyWindow() const {
    // An explicit setCanBecomeKeyWindow wins over the style in both directions; without one, only
    // titled windows can become key.
    if (canBecomeKey_) return *canBecomeKey_;
    return (styleMask_ & WindowStyle::Titled) != 0;
}

void Window::close() {
    // Holds the window until the end of the call, as the delegate or an observer may drop the last
    // other reference. They are called before orderOut and so still find the window as it was.
    WindowPtr keep = self();
    if (auto d = delegate()) d->windowWillClose(*this);
    postNotification(kWindowWillCloseNotification);
    if (auto p = parentWindow()) p->removeChildWindow(keep);
    orderOut();
}

void Window::performClose() {
    if (auto d = delegate())
        if (!d->windowShouldClose(*this)) return;
    close();
}

std::shared_ptr<Button> Window::closeButton() {
    if (!closeButton_) {
        closeButton_ = std::make_shared<Button>(Rect(7, 3, 14, 16));
        // The window owns the button, so a strong capture in the button's action would form a
        // cycle and neither would ever be freed.
        std::weak_ptr<Window> weak = self();
        closeButton_->setAction([weak](const ObjectPtr&) {
            if (auto w = weak.lock()) w->performClose();
        });
    }
    return closeButton_;
}

void Window::performWindowDrag(Point origin) {
    if (auto d = delegate()) d->windowWillMove(*this);
    postNotification(kWindowWillMoveNotification);
    setFrameOrigin(origin);
}

// Null clears the first responder, provided the current one agrees to resign. Setting the view
// that already has the keys doesn't ask it to resign, but does call becomeFirstResponder again.
bool Window::makeFirstResponder(const ViewPtr& v) {
    if (v && !v->acceptsFirstResponder()) return false;
    // Reads the stored view and not firstResponder(), so a view that has since left the window is
    // still asked to resign.
    auto current = firstResponder_.lock();
    if (current && current != v && !current->resignFirstResponder()) return false;
    if (v && !v->becomeFirstResponder()) return false;
    firstResponder_ = v;
    return true;
}

View* Window::firstResponder() const {
    // A view that left the window is no longer its first responder: the window is, as on the
    // platform.
    auto view = firstResponder_.lock();
    // The pointer is borrowed: the local reference ends with the return, so callers shouldn't keep
    // it beyond the immediate use.
    return view && view->window().get() == this ? view.get() : nullptr;
}

void Window::addChildWindow(const WindowPtr& child, WindowOrderingMode place) {
    if (!child || child.get() == this) return;
    // Also runs when the old parent is this window, so adding a child again moves it to the end
    // and doesn't list it twice.
    if (auto old = child->parentWindow()) old->removeChildWindow(child);
    // Held weakly on both sides: a parent doesn't keep its children alive, nor they the parent.
    children_.push_back(child);
    child->parent_ = self();
    if (visible_) child->orderWindow(place, number_);
}

// Sweeps out entries of windows that no longer exist as well, so the list doesn't grow with dead
// children. The child's link is cleared only if it points here, which keeps a newer parent intact.
void Window::removeChildWindow(const WindowPtr& child) {
    children_.erase(
        std::remove_if(children_.begin(), children_.end(),
                       [&](const std::weak_ptr<Window>& w) { return w.expired() || w.lock() == child; }),
        children_.end());
    if (child && child->parent_.lock().get() == this) child->parent_.reset();
}

std::vector<WindowPtr> Window::childWindows() const {
    std::vector<WindowPtr> out;
    for (auto& w : children_)
        if (auto c = w.lock()) out.push_back(c);
    return out;
}

void Window::beginSheet(const WindowPtr& sheet, std::function<void(long)> completion) {
    // One sheet at a time: while one is attached a further call is ignored, and its completion is
    // neither kept nor called.
    if (!sheet || sheet_) return;
    // The parent owns its sheet until endSheet, while the sheet refers back weakly, so the two
    // don't keep each other alive.
    sheet_ = sheet;
    sheet->sheetParent_ = self();
    sheet->sheetCompletion_ = std::move(completion);
    Rect f = sheet->frame();
    // Centred, with its top edge at the top of the content, just below the title bar. For a titled
    // parent at (100, 100) of 400 × 322, a 200 × 150 sheet lands at x = 300 - 100 = 200 and y =
    // 400 - 150 = 250.
    sheet->setFrameOrigin(
        {frame_.midX() - f.width() / 2, contentRectForFrameRect(frame_).maxY() - f.height()});
    sheet->orderWindow(WindowOrderingMode::Above, number_);
    sheet->makeKeyWindow();
}

void Window::endSheet(const WindowPtr& sheet, long response) {
    if (!sheet || sheet_ != sheet) return;
    // Taken out first and called last, when the sheet is hidden and both links are cleared, so the
    // completion can begin another sheet on this window at once. The member is set to null because
    // a moved-from std::function has no guaranteed state.
    auto completion = std::move(sheet->sheetCompletion_);
    sheet->sheetCompletion_ = nullptr;
    sheet->orderOut();
    sheet->sheetParent_.reset();
    sheet_.reset();
    if (completion) completion(response);
}

// Compares each area with insideAreas_, the list left by the previous call, to find enters and
// exits. Areas that ask only for moves never enter that list.
std::vector<std::shared_ptr<View>> Window::updateTracking(const Event& e) {
    std::vector<std::shared_ptr<View>> moved;
    if (!contentView_) return moved;
    Point p = e.locationInWindow();
    std::vector<std::weak_ptr<TrackingArea>> inside;
    contentView_->forEachDescendant([&](View& v) {
        for (auto& area : v.trackingAreas()) {
            const bool entersAndExits = area->options & TrackingOptions::MouseEnteredAndExited;
            const bool moves = (area->options & TrackingOptions::MouseMoved) && e.type() == EventType::MouseMoved;
            if (!entersAndExits && !moves) continue;
            // With InVisibleRect the area follows the view's visible part as it is now, and its
            // stored rect is ignored.
            Rect r = (area->options & TrackingOptions::InVisibleRect) ? v.visibleRect() : area->rect;
            // A hidden view counts as not under the pointer, so hiding one beneath a resting
            // pointer brings its exit with the next move.
            bool now = !v.isHiddenOrHasHiddenAncestor() && v.convertRectTo(r, nullptr).contains(p);
            bool was = std::any_of(insideAreas_.begin(), insideAreas_.end(),
                                   [&](auto& w) { return w.lock() == area; });
            View* receiver = dynamic_cast<View*>(area->owner.lock().get());
            // Events go to the area's owner if that is a view, otherwise to the view that carries
            // the area.
            if (!receiver) receiver = &v;
            if (moves && now) {
                // Kept as shared pointers so that the views outlive the handlers run before the
                // moves are delivered. A view with two overlapping areas is listed once and gets
                // one mouseMoved.
                auto held = std::static_pointer_cast<View>(receiver->weak_from_this().lock());
                if (held && std::find(moved.begin(), moved.end(), held) == moved.end()) moved.push_back(held);
            }
            if (!entersAndExits) continue;
            if (now && !was) receiver->mouseEntered(e);
            if (!now && was) receiver->mouseExited(e);
            if (now) inside.push_back(area);
        }
    });
    // Replaced only after the walk, since every area in it is checked against the old list.
    insideAreas_ = std::move(inside);
    return moved;
}

// With create false an editor made earlier is still returned and given to the new field; the
// result is null only if none was ever made.
std::shared_ptr<TextView> Window::fieldEditor(bool create, const std::shared_ptr<TextField>& forField) {
    if (!fieldEditor_ && create) fieldEditor_ = std::make_shared<TextView>();
    if (fieldEditor_ && forField) fieldEditor_->setFieldOwner(forField);
    return fieldEditor_;
}

void Window::takeClick(View& hit) {
    // A click in a window makes it key, unless it is a panel that becomes key only for the views
    // that need it, and brings it to the front of its level.
    auto* panel = dynamic_cast<Panel*>(this);
    // Holds back only the key state: a click on such a panel still brings it forward.
    const bool onlyIfNeeded = panel && panel->becomesKeyOnlyIfNeeded() && !hit.needsPanelToBecomeKey();
    if (!isKeyWindow() && canBecomeKeyWindow() && !onlyIfNeeded) makeKeyWindow();
    // The check on visible_ keeps an event sent to a hidden window from putting it on the screen.
    // A sheet keeps its place above its parent.
    if (visible_ && !isSheet()) orderFront();
}

void Window::sendEvent(const EventPtr& e) {
    if (!e) return;
    // A move goes to the owners of the tracking areas that ask for moves and hold the pointer, as
    // on the platform, and to the view under the pointer when it is none of them.
    std::vector<std::shared_ptr<View>> moved;
    if (e->type() == EventType::MouseMoved) moved = updateTracking(*e);
    for (auto& view : moved) view->mouseMoved(*e);
    switch (e->type()) {
        case EventType::LeftMouseDown:
        case EventType::LeftMouseUp:
        case EventType::RightMouseDown:
        case EventType::MouseMoved:
        case EventType::LeftMouseDragged:
        case EventType::ScrollWheel: {
            if (ignoresMouse_ || !contentView_) return;
            View* hit = contentView_->hitTest(e->locationInWindow());
            // The view the button went down in follows the drag and takes the release, wherever
            // the pointer goes meanwhile.
            const bool tracked = e->type() == EventType::LeftMouseDragged || e->type() == EventType::LeftMouseUp;
            ViewPtr tracking = tracked ? mouseDownView_.lock() : nullptr;
            // If the view was destroyed or moved to another window during the drag, the event goes
            // to whatever the hit test found. The local shared pointer keeps the view alive while
            // its handler runs.
            if (tracking && tracking->window().get() == this) hit = tracking.get();
            // Cleared before the check for a missing hit, so a release over nothing also ends the
            // tracking.
            if (e->type() == EventType::LeftMouseUp) mouseDownView_.reset();
            if (!hit) return;
            if (e->type() == EventType::LeftMouseDown) {
                // Recorded before the responder change, the click handling and mouseDown, so a
                // handler that sends a drag or release of its own already finds the view. Right
                // clicks aren't recorded.
                mouseDownView_ = hit->self();
                if (hit->acceptsFirstResponder()) makeFirstResponder(hit->self());
                takeClick(*hit);
            }
            switch (e->type()) {
                case EventType::LeftMouseDown:
                    hit->mouseDown(*e);
                    break;
                case EventType::LeftMouseUp:
                    hit->mouseUp(*e);
                    break;
                case EventType::RightMouseDown:
                    hit->rightMouseDown(*e);
                    break;
                case EventType::MouseMoved:
                    // The views in moved already got this event above; without the test the view
                    // under the pointer could get it twice.
                    if (std::none_of(moved.begin(), moved.end(), [&](auto& v) { return v.get() == hit; }))
                        hit->mouseMoved(*e);
                    break;
                case EventType::LeftMouseDragged:
                    hit->mouseDragged(*e);
                    break;
                default:
                    // Only ScrollWheel gets here, as the outer case admits six event types and the
                    // other five are handled above.
                    hit->scrollWheel(*e);
                    break;
            }
            break;
        }
        case EventType::KeyDown: {
            // Key equivalents come first for Command keys, so a shortcut works even while a text
            // view has the keys. Only if the tree declines does the press go on to the first
            // responder, or to the window when there is none.
            if (contentView_ && (e->modifierFlags() & ModifierFlags::Command) &&
                contentView_->performKeyEquivalent(*e))
                return;
            if (View* r = firstResponder()) r->keyDown(*e);
            else keyDown(*e);
            break;
        }
        case EventType::KeyUp:
            if (View* r = firstResponder()) r->keyUp(*e);
            break;
        default:
            break;
    }
}

void Window::keyDown(const Event& e) {
    // With Command held the tree was offered the key before the first responder.
    const bool taken =
        contentView_ && !(e.modifierFlags() & ModifierFlags::Command) && contentView_->performKeyEquivalent(e);
    // No responder took it: the platform sounds its alert.
    if (!taken) beep();
}

Image Window::renderImage(double scale) {
    // Layout has to be settled before drawing, or views would be drawn with outdated frames.
    if (contentView_) contentView_->layoutSubtreeIfNeeded();
    // The small subtraction absorbs rounding error: 100 × 1.1 comes out as 110.00000000000001,
    // which would otherwise round up to 111 pixels. An empty frame still gives an image of one
    // pixel.
    int w = std::max(1, int(std::ceil(frame_.width() * scale - 1e-9)));
    int h = std::max(1, int(std::ceil(frame_.height() * scale - 1e-9)));
    BitmapContext bc(w, h, scale);
    auto& ctx = bc.context();
    GraphicsContext::CurrentScope scope(ctx);
    Rect all(0, 0, frame_.width(), frame_.height());
    ctx.setFillColor(background_);
    ctx.fillRect(all);
    Rect content = contentRectForFrameRect(Rect(Point{}, frame_.size));
    // True only where a title bar takes up space. For a titled 400 × 322 frame the content is 300
    // high and the bar runs from y = 300 to 322.
    if (content.height() < frame_.height()) {
        // The plain title bar: a light strip with the title centred.
        Rect bar(0, content.maxY(), frame_.width(), frame_.height() - content.height());
        ctx.setFillColor(Color::calibratedWhite(0.9));
        ctx.fillRect(bar);
        ctx.setFillColor(Color::calibratedWhite(0.75));
        // A line one point high along the bar's lower edge, drawn after the bar so that it isn't
        // painted over.
        ctx.fillRect(Rect(0, content.maxY(), frame_.width(), 1));
        AttributedString t(title_, TextAttributes::withFont(Font::systemFont(13), Color::text()));
        Size ts = t.size();
        t.drawAtPoint(
            ctx, {std::round((frame_.width() - ts.width) / 2), bar.minY() + (bar.height() - ts.height) / 2});
    }
    if (contentView_) {
        ctx.saveGState();
        ctx.translate(content.x(), content.y());
        contentView_->displayIn(ctx);
        ctx.restoreGState();
    }
    return bc.makeImage();
}

bool Window::savePNG(const std::string& path, double scale) { return renderImage(scale).writePNG(path); }

// ---- panel -----------------------------------------------------------------------------------

void Panel::setFloatingPanel(bool f) {
    floating_ = f;
    // Overwrites the level in either case: turning floating off gives Normal, even if another
    // level was set in between.
    setLevel(f ? WindowLevel::Floating : WindowLevel::Normal);
}

// ---- window controller -----------------------------------------------------------------------

std::shared_ptr<WindowController> WindowController::withWindowNibName(const std::string& nibName) {
    auto wc = std::make_shared<WindowController>();
    // Only stores the name; the nib is loaded when window() is first called.
    wc->nibName_ = nibName;
    return wc;
}

WindowPtr WindowController::window() {
    // While loading_ is set, a call to window() from inside the nib loading returns what is there,
    // possibly null, and doesn't start a second load. The controller must itself be owned by a
    // shared_ptr, as it is passed on as the nib's owner. If no window turns up, the next call
    // tries again.
    if (!window_ && !nibName_.empty() && !loading_) {
        loading_ = true;
        auto objects = Nib::instantiate(nibName_, shared_from_this());
        loading_ = false;
        // A window set on the controller during loading takes precedence; otherwise the first
        // window among the loaded objects is used.
        if (!window_ && objects)
            for (auto& o : *objects)
                if (auto w = std::dynamic_pointer_cast<Window>(o)) {
                    window_ = w;
                    break;
                }
        // Called only after a load from a nib, not for a window passed to the constructor or
        // setWindow.
        if (window_) windowDidLoad();
    }
    return window_;
}

void WindowController::showWindow() {
    if (auto w = window()) w->makeKeyAndOrderFront();
}

void WindowController::close() {
    // Uses the member and not window(), so closing a controller whose window was never needed
    // doesn't load the nib.
    if (window_) window_->close();
}

std::shared_ptr<ViewController> WindowController::contentViewController() {
    auto w = window();
    return w ? w->contentViewController() : nullptr;
}

void WindowController::setContentViewController(const std::shared_ptr<ViewController>& vc) {
    if (auto w = window()) w->setContentViewController(vc);
}

}  // namespace plat
