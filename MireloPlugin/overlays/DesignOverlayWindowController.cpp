/*
 * Puts three windows around a Simulator window: a button panel, a click-through overlay that shows
 * a design, and a parameters panel. The storyboard factories build them, and makeFromStoryboard
 * wires them to one controller and gives the overlay and parameters contents the same model. On a
 * layout pass updateFrame measures the Simulator's content, works out new frames, and posts the
 * moves to the main queue, where the overlay's mask is renewed too. activateWindow and
 * deactivateWindow read overlayShown_ to choose between the button panel and the other two. The
 * mutex guards the model, the drag offsets, the window being dragged and the host.
 */
#include "overlays/DesignOverlayWindowController.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "Marionet/ActionBudget.h"
#include "Marionet/AXWindow.h"
#include "Marionet/CGSWindow.h"
#include "clock/Clock.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "graphics/PDFPicture.h"
#include "overlays/OverlaySupport.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Containers.h"
#include "ui/ViewController.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

using plat::DispatchQueue;
using plat::Point;
using plat::Rect;
using overlay::onMainWaiting;
using overlay::whole;

namespace {

// Seconds between 1970 and the platform's reference date, 1 January 2001.
constexpr double kReferenceDateOffset = 978307200.0;

// MoveToActiveSpace is the one flag the normal set lacks: a floating window comes to the space in
// use when it is ordered in, rather than pulling the user back to its old space.
constexpr unsigned kFloatingBehavior = CollectionBehavior::MoveToActiveSpace | CollectionBehavior::Transient |
                                       CollectionBehavior::FullScreenAuxiliary;  // 266
constexpr unsigned kNormalBehavior = CollectionBehavior::Transient | CollectionBehavior::FullScreenAuxiliary;  // 264

// Shortest form that reads back as the same double, with ".0" for whole numbers.
std::string decimal(double seconds) {
    // The shortest form of a double takes at most 24 characters, so 64 bytes leave ample room.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
    std::string out(buf, ec == std::errc() ? end : buf);
    // 5 is written as "5" and becomes "5.0", while 2.5 and 1e+30 stay as they are. The "n" in the
    // set keeps "inf" and "nan" from getting a suffix.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

// A coordinate without a whole-number part counts as unchanged.
bool differs(double proposed, double current) {
    // Both sides are reduced by whole() first, so a shift that leaves the whole values equal does
    // not cause a window move.
    auto a = whole(proposed), b = whole(current);
    return a && b && *a != *b;
}

// The bundle's image resource of that name: the file itself when the name has an extension, else
// the PNG, then the PDF.
plat::Image imageResource(const plat::Bundle& bundle, const std::string& name) {
    auto load = [](const std::string& path) {
        // The application's own pictures.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".pdf") == 0)
            return plat::renderPDFFile(path, plat::PictureKind::resource).image;
        return plat::Image::fromFile(path);
    };
    // A dotted name that is not found as it stands falls through to the loop below: "mask.v2" is
    // tried as "mask.v2", then with png, then with pdf.
    if (name.find('.') != std::string::npos)
        if (auto path = bundle.pathForResource(name, "")) return load(*path);
    for (const char* ext : {"png", "pdf"})
        if (auto path = bundle.pathForResource(name, ext)) return load(*path);
    // An empty image stands for "nothing found", and callers test for it.
    return {};
}

}  // namespace

// ---- Storyboard ----

namespace {
// The parameters pane's controls take 300 points from its top.
constexpr double kParametersPaneHeight = 300;
}  // namespace

// Registers factories and builds no window itself: a scene's lambda runs when the scene is
// instantiated. `make` is captured by value because it has to outlive this call, and when it is
// empty a plain controller is made.
void registerDesignOverlayStoryboard(std::function<std::shared_ptr<DesignOverlayWindowController>()> make) {
    plat::Storyboard::registerController(kDesignOverlayStoryboard, "Button", [make] {
        auto controller = make ? make() : std::make_shared<DesignOverlayWindowController>();
        auto panel = std::make_shared<KeyAblePanel>(
            Rect(0, 0, 40, 30), plat::WindowStyle::Closable | plat::WindowStyle::NonactivatingPanel);
        // Panels hide by default when their application is deactivated. These have to stay up
        // while the Simulator is the active application.
        panel->setHidesOnDeactivate(false);
        panel->setTitle("Orvelt Simulator Overlay");
        panel->setContentViewController(std::make_shared<DesignOverlayButtonViewController>());
        controller->setWindow(panel);
        return plat::ObjectPtr(controller);
    });
    plat::Storyboard::registerController(kDesignOverlayStoryboard, "Overlay", [] {
        // The size is a placeholder until updateFrame sets the measured one. Borderless matters
        // there: with no title bar the content size equals the frame size, so one rectangle can
        // serve for both setFrameOrigin and setContentSize.
        auto panel = std::make_shared<plat::Panel>(Rect(0, 0, 375, 667), plat::WindowStyle::Borderless |
                                                                              plat::WindowStyle::NonactivatingPanel);
        panel->setOpaque(false);
        panel->setHasShadow(false);
        panel->setHidesOnDeactivate(false);
        panel->setContentViewController(std::make_shared<DesignLayerOverlayViewController>());
        // applyMask cuts the overlay to the device's shape through this view's layer, so the view
        // has to be backed by one.
        panel->contentView()->setWantsLayer(true);
        return plat::ObjectPtr(std::make_shared<plat::WindowController>(panel));
    });
    plat::Storyboard::registerController(kDesignOverlayStoryboard, "Parameters", [] {
        // 300 by 500 is the size of the whole frame with its title bar. The constructor takes a
        // content rectangle, hence the conversion.
        auto panel = std::make_shared<KeyAblePanel>(
            plat::Window::contentRectForFrameRect(Rect(0, 0, 300, 500), plat::WindowStyle::Titled),
            plat::WindowStyle::Titled | plat::WindowStyle::Closable | plat::WindowStyle::NonactivatingPanel);
        panel->setHidesOnDeactivate(false);
        panel->setTitle("Simulator Overlay");
        panel->setContentViewController(makeParametersContent());
        // Set again after the content controller, because installing one can resize the window to
        // the size of its view.
        panel->setContentSize(plat::Window::contentRectForFrameRect(Rect(0, 0, 300, 500), plat::WindowStyle::Titled).size);
        // The chooser above, the parameters pane below at the height its controls take.
        if (auto split = std::dynamic_pointer_cast<plat::SplitView>(panel->contentView())) {
            // A split view that is not vertical stacks its panes. The divider's position counts
            // from the top, so with a height of 480 and a divider of 1 it goes to 179, which
            // leaves 300 points for the parameters below.
            split->setVertical(false);
            split->adjustSubviews();
            split->setPosition(split->frame().height() - kParametersPaneHeight - split->dividerThickness(), 0);
        }
        return plat::ObjectPtr(std::make_shared<plat::WindowController>(panel));
    });
}

namespace {
// The scenes are there whenever the library is, as the storyboard is in the application's bundle.
const bool gDesignOverlayScenesRegistered = (registerDesignOverlayStoryboard(), true);
}  // namespace

// ---- Making ----

std::shared_ptr<DesignOverlayWindowController> DesignOverlayWindowController::makeFromStoryboard(
    const std::shared_ptr<Marionet::AXDesignOverlaidWindow>& target,
    const std::shared_ptr<SimulatorOverlayHost>& pluginController) {
    auto storyboard = plat::Storyboard::named(kDesignOverlayStoryboard);
    if (!storyboard) return nullptr;
    auto controller = storyboard->instantiate<DesignOverlayWindowController>("Button");
    // loadWindow is empty in this class, so a window missing here would not be made later, and the
    // lines below use it without a test.
    if (!controller || !controller->isWindowLoaded()) return nullptr;
    auto window = controller->window();
    if (auto button = std::dynamic_pointer_cast<DesignOverlayButtonViewController>(window->contentViewController()))
        button->delegate = controller;
    // The controller is the delegate of all three windows, so the delegate methods tell them apart
    // by address.
    window->setDelegate(controller);
    window->closeButton()->setTargetAction(controller, &DesignOverlayWindowController::actionCloseWindow);
    try {
        // Made on the main thread: the window's number as its monitor learnt it, never asked here.
        // Without it the storyboard's title stays.
        if (auto number = target ? target->knownWindowId() : std::nullopt)
            window->setTitle("Orvelt Simulator Overlay -- " + std::to_string(*number) + "/" +
                             decimal(plat::clock().now() - kReferenceDateOffset));
    } catch (const std::exception&) {
    }
    // Either scene may come back null. The blocks below and the later window code test for that,
    // and the button panel works without them.
    controller->parametersScene_ = storyboard->instantiate<plat::WindowController>("Parameters");
    controller->overlayScene_ = storyboard->instantiate<plat::WindowController>("Overlay");

    // The host has to be set before model() is first called, because the model is given its host
    // once, when it is made. The target likewise goes in before the observers are attached.
    controller->setPluginController(pluginController);
    controller->setIdeWindow(target);
    controller->attachObservers();

    // Overlay and parameters get the same object, so a choice made in the parameters panel reaches
    // the drawing without passing through this controller.
    auto model = controller->model();
    if (controller->overlayScene_) {
        auto overlay = controller->overlayScene_->window();
        controller->overlayWindow_ = overlay;
        if (auto content = overlay->contentViewController()) content->setRepresentedObject(plat::Value(model));
        overlay->setBackgroundColor(plat::Color::clear());
        // Clicks and scrolls fall through to the Simulator window beneath the design.
        overlay->setIgnoresMouseEvents(true);
        overlay->setDelegate(controller);
    }
    if (controller->parametersScene_) {
        auto parameters = controller->parametersScene_->window();
        controller->parametersWindow_ = parameters;
        if (auto content = parameters->contentViewController()) content->setRepresentedObject(plat::Value(model));
        parameters->setDelegate(controller);
    }
    return controller;
}

std::shared_ptr<SimulatorOverlayHost> DesignOverlayWindowController::pluginController() const {
    std::lock_guard lock(mutex_);
    // The host is held weakly, so this gives null once it is gone, and callers have to test the
    // result.
    return pluginController_.lock();
}

void DesignOverlayWindowController::setPluginController(std::weak_ptr<SimulatorOverlayHost> controller) {
    std::lock_guard lock(mutex_);
    pluginController_ = std::move(controller);
}

std::shared_ptr<DesignOverlayModel> DesignOverlayWindowController::model() {
    {
        // The lock is let go before the model is made: pluginController() takes the same
        // non-recursive mutex, and holding it across that call would deadlock.
        std::lock_guard lock(mutex_);
        if (model_) return model_;
    }
    auto made = std::make_shared<DesignOverlayModel>();
    made->setPluginController(pluginController());
    // This controller owns the model and the model owns the getter, so a strong pointer in the
    // getter would form a cycle and keep all of them alive.
    std::weak_ptr<DesignOverlayWindowController> weak = me();
    // The drawing of blendings 2 and more lays the Simulator's picture under the design. Taking it
    // asks the Simulator, which may be slow or hung: the drawing, on the main thread, gets the last
    // picture taken, and asks for a new one on a queue of its own, which redraws once it lands
    // (that redraw asks for none). A Simulator the last action found hung is not asked.
    struct Snapshots {
        // Guards the three fields below, which the drawing and the snapshot queue both read and
        // write.
        std::mutex mutex;
        std::optional<plat::Image> last;
        bool asking = false;
        bool landed = false;
    };
    auto snapshots = std::make_shared<Snapshots>();
    made->setSnapshotGetter([weak, snapshots]() -> std::optional<plat::Image> {
        std::optional<plat::Image> last;
        bool ask = false;
        {
            std::lock_guard lock(snapshots->mutex);
            last = snapshots->last;
            // Breaks what would be an endless loop of draw, ask and redraw. The first draw returns
            // nothing and asks; the picture lands and causes a redraw; that redraw clears the flag
            // and returns the picture without asking; the next draw from another cause returns the
            // same picture and asks for a newer one.
            if (std::exchange(snapshots->landed, false)) return last;
            // True just for the call that turns `asking` from false to true, so at most one
            // request per model is under way however often the view is drawn.
            ask = !std::exchange(snapshots->asking, true);
        }
        if (!ask) return last;
        // A function-local static, so all controllers share the queue and their snapshots are
        // taken one after another.
        static const auto queue = DispatchQueue::serial("DesignOverlaySnapshotQueue");
        queue->async([weak, snapshots] {
            std::optional<plat::Image> picture;
            if (auto self = weak.lock()) {
                auto target = std::dynamic_pointer_cast<Marionet::AXDesignOverlaidWindow>(self->ideWindow());
                try {
                    if (target && !Marionet::ActionBudget::foundHung(target->pid())) {
                        Marionet::ActionBudget action("snapshot");
                        if (auto taken = target->contentSnapshot()) picture = std::move(taken);
                    }
                } catch (const std::exception&) {
                }
            }
            {
                std::lock_guard lock(snapshots->mutex);
                // Cleared before the test for a picture, so a failed attempt does not block later
                // ones. On failure `last` keeps the older picture and no redraw is posted.
                snapshots->asking = false;
                if (!picture) return;
                snapshots->last = std::move(picture);
                snapshots->landed = true;
            }
            DispatchQueue::main()->async([weak] {
                auto self = weak.lock();
                auto window = self ? self->overlayWindow() : nullptr;
                if (!window || !window->contentView()) return;
                std::vector<plat::ViewPtr> views{window->contentView()};
                // Walks the view tree breadth first while the list grows. It goes by index because
                // push_back may move the elements and invalidate iterators, and it marks at most
                // 1000 views.
                for (std::size_t i = 0; i < views.size() && i < 1000; ++i) {
                    views[i]->setNeedsDisplay(true);
                    for (const auto& sub : views[i]->subviews()) views.push_back(sub);
                }
            });
        });
        return last;
    });
    std::lock_guard lock(mutex_);
    // Two threads can both get past the first check and make a model. The first one stored wins
    // and the other is dropped, so all callers receive the same object.
    if (!model_) model_ = std::move(made);
    return model_;
}

Point DesignOverlayWindowController::positionFix(const plat::Window& window) const {
    std::lock_guard lock(mutex_);
    auto it = positionFixes_.find(&window);
    // A window that was not dragged gives (0, 0), so the layout can add the result without a test.
    return it == positionFixes_.end() ? Point{} : it->second;
}

plat::WindowPtr DesignOverlayWindowController::windowMovedByUser() const {
    std::lock_guard lock(mutex_);
    return windowMovedByUser_.lock();
}

// ---- Showing and closing ----

void DesignOverlayWindowController::showWindow() {
    OverlayWindowController::showWindow();
    std::lock_guard lock(mutex_);
    // Drag offsets last until the next showing. As showOverlay and the closing of the parameters
    // panel come through here too, the windows then return to their computed places.
    positionFixes_.clear();
}

void DesignOverlayWindowController::showOverlay(const MireloBundleItemPtr& item) {
    showWindow();
    // activateWindow and deactivateWindow choose the windows by this flag, so it is set before a
    // layout is asked for below.
    overlayShown_ = true;
    resetLastSpace();
    auto m = model();
    if (item) m->setSelectedBundleItem(item);
    // An index of 0 is raised to 1, and any other index keeps the mode already chosen.
    if (m->blendingModeButtonIndex() == 0) m->setBlendingModeButtonIndex(1);
    updateLayoutForUser();
}

// The refresh loop on a worker may hold the last reference: the windows go on the main thread.
DesignOverlayWindowController::~DesignOverlayWindowController() {
    plat::releaseOnMainThread(std::move(parametersWindow_));
    plat::releaseOnMainThread(std::move(overlayWindow_));
    plat::releaseOnMainThread(std::move(parametersScene_));
    plat::releaseOnMainThread(std::move(overlayScene_));
}

void DesignOverlayWindowController::close() {
    // The delegate drops its reference while told; this call finishes first.
    auto keep = me();
    OverlayWindowController::close();
    // The delegate is told after the base has closed, so it may let go of the controller here;
    // `keep` holds the object until this call returns.
    if (auto d = delegate.lock()) d->overlayDidClose(*this);
}

void DesignOverlayWindowController::hide() {
    if (!isWindowLoaded()) return;
    onMainWaiting([this] {
        bool any = window()->isVisible() || (parametersWindow_ && parametersWindow_->isVisible()) ||
                   (overlayWindow_ && overlayWindow_->isVisible());
        // With nothing on screen a repeated hide does no work. overlayShown_ is left alone, so the
        // next activation brings back the same windows that were hidden.
        if (!any) return;
        OverlayWindowController::hide();
        if (parametersWindow_) parametersWindow_->orderOut();
        if (overlayWindow_) overlayWindow_->orderOut();
        resetLastSpace();
    });
}

void DesignOverlayWindowController::actionCloseWindow(const plat::ObjectPtr&) {
    auto host = pluginController();
    if (!host) return;
    AlertRequest request;
    request.messageText = "Orvelt Plugin";
    request.informativeText =
        "Are you sure you want to disable Simulator overlay?\nYou can enable it later from the Account Menu.";
    request.style = plat::AlertStyle::Informational;
    request.buttons = {"Yes", "Cancel"};
    request.sheet = false;
    // The answer may come long after this call, so the completion must not keep the host alive.
    std::weak_ptr<SimulatorOverlayHost> weakHost = host;
    request.completion = [weakHost](long response) {
        // The first button is "Yes". Any other response leaves the overlay on.
        if (response != plat::ModalResponse::FirstButton) return;
        if (auto h = weakHost.lock()) h->setSimulatorOverlayEnabled(false);
        // The name speaks of enabling, but the payload carries the state: "enabled" is false here.
        // It is posted even when the host has gone in the meantime.
        plat::DistributedNotificationCenter::forDomain(kReverseDomainPrefix)
            .post(kUserDidEnableSimulatorOverlayNotification, {{"enabled", plat::Value(false)}});
        plat::Application::shared().activate(true);
    };
    host->showAlert(request);
}

// ---- Window delegate ----

void DesignOverlayWindowController::windowWillMove(plat::Window& window) {
    auto cgs = Marionet::NSWindow::CGSWindow(window);
    if (!cgs) return;
    // Start and end are both read through CGSWindow, so their difference is a plain offset in one
    // coordinate system.
    Point start = cgs->frame().origin;
    auto moved = window.self();
    {
        std::lock_guard lock(mutex_);
        // While this is set, updateFrame leaves the window alone, so the layout does not pull it
        // back under the user's pointer.
        windowMovedByUser_ = moved;
    }
    std::weak_ptr<DesignOverlayWindowController> weak = me();
    std::weak_ptr<plat::Window> weakWindow = moved;
    // The handler has to remove its own monitor, but the token exists only after addLocalMonitor
    // has returned. The shared box is filled then and read at mouse-up; once emptied, it makes a
    // further call pass its event straight through.
    auto token = std::make_shared<std::optional<plat::Application::MonitorToken>>();
    *token = plat::Application::shared().addLocalMonitor(
        plat::EventMasks::LeftMouseUp, [weak, weakWindow, token, start](const plat::EventPtr& event) {
            if (!token->has_value()) return event;
            auto self = weak.lock();
            if (self) {
                std::lock_guard lock(self->mutex_);
                self->windowMovedByUser_.reset();
            }
            // Removed even when the controller or the window has gone, so that no monitor stays
            // behind.
            plat::Application::shared().removeMonitor(**token);
            token->reset();
            auto w = weakWindow.lock();
            if (!w || !self) return event;
            auto now = Marionet::NSWindow::CGSWindow(*w);
            if (!now) return event;
            Point end = now->frame().origin;
            std::lock_guard lock(self->mutex_);
            // Offsets add up over several drags, starting from a new entry of (0, 0). A drag from
            // x 100 to 130 gives 30, and a later one from 130 to 120 brings it to 20.
            Point& fix = self->positionFixes_[w.get()];
            fix.x += end.x - start.x;
            fix.y += end.y - start.y;
            return event;
        });
}

void DesignOverlayWindowController::windowWillClose(plat::Window& window) {
    resetLastSpace();
    // Closing the button panel or the overlay ends here. This also stops the nested call that
    // arrives when the overlay is closed two lines below.
    if (&window != parametersWindow_.get()) return;
    overlayShown_ = false;
    if (overlayWindow_) overlayWindow_->close();
    // Brings the button panel back, so the user can open the overlay again.
    showWindow();
}

// ---- Layout ----

// The screen is the Simulator window's, where the windows are going: their own space is the one
// they are leaving when the Simulator window went onto another display, and held on that screen
// they never reached the new one, so the pass found them off it and hid them for good.
Point DesignOverlayWindowController::keptOnScreen(const plat::Window& window, Point topLeft,
                                                  const std::vector<std::uint64_t>& targetSpaces) {
    auto spaces = targetSpaces;
    if (spaces.empty()) spaces = Marionet::NSWindow::spacesForWindowNumber(window.windowNumber());
    if (spaces.empty()) return topLeft;
    auto screen = Marionet::NSScreen::screenForSpaceWithIdentifier(spaces.front());
    if (!screen) screen = Marionet::NSScreen::primaryScreen();
    if (!screen) return topLeft;
    Rect s = screen->frame();
    Rect f = window.frame();
    // Across a screen from 0 to 1440, a window 300 wide proposed at 1300 is moved to 1140, and one
    // proposed at -20 is moved to 0.
    if (topLeft.x < s.minX()) topLeft.x = s.minX();
    else if (topLeft.x + f.width() > s.maxX()) topLeft.x = s.maxX() - f.width();
    // y grows upwards here, so top minus height is the bottom edge. With the screen's bottom at 0,
    // a window 400 high proposed with its top at 350 is raised to 400. The top edge itself is not
    // limited.
    if (topLeft.y - f.height() < s.minY()) topLeft.y = s.minY() + f.height();
    return topLeft;
}

bool DesignOverlayWindowController::fitsOnScreen(const plat::Window& window, double left,
                                                 const std::vector<std::uint64_t>& targetSpaces) {
    // The position fits if keptOnScreen leaves x where it was, within half a point. The window's
    // current top serves as y because just x is compared. When no screen is found nothing is
    // moved, so the position counts as fitting.
    return std::abs(keptOnScreen(window, {left, window.frame().maxY()}, targetSpaces).x - left) < 0.5;
}

void DesignOverlayWindowController::updateFrame(const plat::WindowPtr& panel, double x, double y, double w,
                                                double h) {
    auto target = std::dynamic_pointer_cast<Marionet::AXDesignOverlaidWindow>(ideWindow());
    if (!target || !panel) return;
    // From here on q is the target's top-left corner with y growing upwards, so its bottom edge
    // lies at q.y - h.
    Point q = Marionet::flipped(Point{x, y});
    Marionet::ScrollableContent content;
    try {
        content = target->content(Rect(q.x, q.y, w, h));
    } catch (const std::exception&) {
        // The Simulator could not be measured, so the windows and the model stay as they are for
        // this pass.
        return;
    }
    auto moving = windowMovedByUser();
    std::vector<std::uint64_t> targetSpaces;
    if (auto n = targetWindowId()) targetSpaces = Marionet::NSWindow::spacesForWindowNumber(*n);

    std::optional<Point> buttonOrigin, parametersOrigin;
    if (moving.get() != panel.get()) {
        Point f = positionFix(*panel);
        Rect now = panel->frame();
        // Aligns the panel with the target's bottom-right corner. With q at (100, 900), a target
        // of 400 by 800, a panel of 40 by 30 and no drag offset, the top-left is (460, 130) and
        // the origin (460, 100), so the panel's right edge meets the target's at 500.
        Point top = keptOnScreen(*panel, {q.x + w - now.width() + f.x, q.y - h + now.height() + f.y}, targetSpaces);
        Point origin{top.x, top.y - now.height()};
        if (differs(origin.x, now.x()) || differs(origin.y, now.y())) {
            buttonOrigin = origin;
            placingPanelAt(Rect(origin, now.size));
        }
    }
    auto parameters = parametersWindow_;
    if (parameters && moving.get() != parameters.get()) {
        Point f = positionFix(*parameters);
        Rect now = parameters->frame();
        // To the right of the Simulator window; where the screen ends there, to its left, so that
        // the window covers none of the laid design; kept on the screen either way.
        double x = q.x + w;
        // On a screen from 0 to 1440 with the target from 900 to 1300, a panel 300 wide would end
        // at 1600, so it goes to 600 on the left. If neither side fits, x stays on the right and
        // keptOnScreen pushes the panel in. The drag offset is added afterwards and does not
        // affect the choice of side.
        if (!fitsOnScreen(*parameters, x, targetSpaces) && fitsOnScreen(*parameters, q.x - now.width(), targetSpaces))
            x = q.x - now.width();
        Point top = keptOnScreen(*parameters, {x + f.x, q.y + f.y}, targetSpaces);
        Point origin{top.x, top.y - now.height()};
        if (differs(origin.x, now.x()) || differs(origin.y, now.y())) parametersOrigin = origin;
    }

    auto m = model();
    // Written before the early return below, so scrolling inside the Simulator reaches the model
    // even when no window has to move. Equal values are not set again.
    if (!(m->originalContentSize() == content.size)) m->setOriginalContentSize(content.size);
    if (!(m->scrollOffset() == content.scrollOffset)) m->setScrollOffset(content.scrollOffset);

    std::optional<Rect> overlayFrame;
    if (auto overlay = overlayWindow_) {
        const Rect& c = content.overlaidRect;
        // overlaidRect carries its top edge in y while a window frame starts at the bottom: a top
        // of 800 and a height of 667 give an origin of 133.
        Rect next(c.x(), c.y() - c.height(), c.width(), c.height());
        Rect now = overlay->frame();
        if (differs(next.x(), now.x()) || differs(next.y(), now.y()) || differs(next.width(), now.width()) ||
            differs(next.height(), now.height()))
            overlayFrame = next;
    }
    // A pass that changes no frame posts nothing to the main queue.
    if (!buttonOrigin && !parametersOrigin && !overlayFrame) return;

    std::weak_ptr<DesignOverlayWindowController> weak = me();
    std::weak_ptr<plat::Window> weakPanel = panel;
    // The computed frames travel by value and the objects by weak reference, since the controller
    // or the panel may be gone when the block runs.
    DispatchQueue::main()->async([weak, weakPanel, buttonOrigin, parametersOrigin, overlayFrame] {
        auto self = weak.lock();
        if (!self) return;
        if (auto p = weakPanel.lock(); p && buttonOrigin) p->setFrameOrigin(*buttonOrigin);
        if (self->parametersWindow_ && parametersOrigin) self->parametersWindow_->setFrameOrigin(*parametersOrigin);
        if (self->overlayWindow_ && overlayFrame) {
            self->overlayWindow_->setFrameOrigin(overlayFrame->origin);
            self->overlayWindow_->setContentSize(overlayFrame->size);
            // Comes after the resize and uses the new size, since a mask layer does not follow its
            // view's size by itself.
            self->applyMask(overlayFrame->size);
        }
    });
}

void DesignOverlayWindowController::applyMask(plat::Size size) {
    // The caller has to be on the main thread and to have checked that the overlay window exists.
    auto view = overlayWindow_->contentView();
    if (!view) return;
    if (!view->layer()) view->setWantsLayer(true);
    auto& layer = view->layer();
    // The device comes from the Simulator's window title, asked here on the main thread: a
    // Simulator the last action found hung is not asked (the mask stays as it is until a pass
    // hears it answer), and one that stops answering now costs this one time-out.
    std::optional<plat::Image> mask;
    try {
        if (auto target = ideWindow(); target && Marionet::ActionBudget::foundHung(target->pid())) return;
    } catch (const std::exception&) {
    }
    {
        Marionet::ActionBudget action("layout pass");
        mask = deviceMask();
    }
    if (!mask) {
        // Without a mask the layer is not clipped, so the design shows in the full rectangle
        // rather than in the shape of a previous device.
        layer->mask.reset();
        return;
    }
    // An existing mask layer is reused, and its picture and frame are replaced.
    auto maskLayer = layer->mask ? layer->mask : std::make_shared<plat::Layer>();
    maskLayer->contents = *mask;
    // Bounds (0, 0, w, h) centred at (w / 2, h / 2).
    maskLayer->frame = Rect(0, 0, size.width, size.height);
    layer->mask = maskLayer;
}

// ---- Panels' floating and normal states ----

void DesignOverlayWindowController::activateWindow(const plat::WindowPtr& panel, int level) {
    auto floatUp = [level](const plat::WindowPtr& w) {
        if (!w) return;
        registerOverlayWindow(w);
        w->setLevel(level);
        w->setCollectionBehavior(kFloatingBehavior);
        // A window already up is just brought forward, so repeated passes do not take the keyboard
        // from where the user is typing. A hidden one is shown and made key.
        if (w->isVisible()) w->orderFront();
        else w->makeKeyAndOrderFront();
    };
    if (overlayShown_) {
        // The button panel and the overlay pair exclude each other: this branch hides the button,
        // the one below hides the pair.
        if (panel->isVisible()) panel->orderOut();
        floatUp(overlayWindow_);
        // Raised after the overlay, so the parameters lie above the design where the two overlap.
        floatUp(parametersWindow_);
        return;
    }
    if ((parametersWindow_ && parametersWindow_->isVisible()) || (overlayWindow_ && overlayWindow_->isVisible())) {
        if (parametersWindow_) parametersWindow_->orderOut();
        if (overlayWindow_) overlayWindow_->orderOut();
    }
    floatUp(panel);
}

void DesignOverlayWindowController::deactivateWindow(const plat::WindowPtr& panel, std::int64_t windowNumber) {
    const int normal = normalWindowLevel();
    auto settle = [normal, windowNumber](const plat::WindowPtr& w) {
        if (!w) return;
        // A panel going back among the normal windows must not go on holding key status.
        if (w->isKeyWindow()) plat::Application::shared().setKeyWindow(nullptr);
        w->setLevel(normal);
        w->setCollectionBehavior(kNormalBehavior);
        w->orderWindow(plat::WindowOrderingMode::Above, std::uint32_t(windowNumber));
    };
    if (overlayShown_) {
        if (panel->isVisible()) panel->orderOut();
        // Each window goes directly above the Simulator's, so the last one placed is nearest to
        // it. Parameters first and overlay second gives Simulator, overlay, parameters from back
        // to front, the same stacking as when floating.
        settle(parametersWindow_);
        settle(overlayWindow_);
        return;
    }
    if ((parametersWindow_ && parametersWindow_->isVisible()) || (overlayWindow_ && overlayWindow_->isVisible())) {
        if (parametersWindow_) parametersWindow_->orderOut();
        if (overlayWindow_) overlayWindow_->orderOut();
    }
    settle(panel);
}

// ---- Device mask ----

std::optional<std::string> DesignOverlayWindowController::deviceName(const std::string& title) {
    // Separators are tried in a fixed order, not by their place in the title: "A - B (C)" gives "A
    // - B", because the bracket is looked for before the hyphen. The spaces are part of the
    // separators, so a hyphen inside a word does not cut the name.
    for (const char* separator : {" \u2013 ", " ("}) {
        auto at = title.find(separator);
        if (at != std::string::npos) return title.substr(0, at);
    }
    auto em = title.find(" \u2014 ");
    if (em != std::string::npos) return title.substr(0, em);
    auto hyphen = title.find(" - ");
    if (hyphen != std::string::npos) return title.substr(0, hyphen);
    return std::nullopt;
}

// Goes from the window's title to a device name, from the running application's path to its
// developer folder, and from there to a device-type bundle whose profile names the mask picture. A
// step that finds nothing ends the search with no mask.
std::optional<plat::Image> DesignOverlayWindowController::deviceMask() {
    auto window = std::dynamic_pointer_cast<Marionet::AXWindow>(ideWindow());
    if (!window) return std::nullopt;
    std::optional<std::string> name;
    std::optional<plat::RunningApplication> running;
    try {
        name = deviceName(window->title());
        if (name) {
            // A known device returns here, before any path is built or file read, which matters
            // because applyMask comes through here when the overlay's frame changes.
            if (auto it = deviceTypeToMask_.find(*name); it != deviceTypeToMask_.end()) return it->second;
            running = window->runningApplication();
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!name) return std::nullopt;
    std::string bundlePath;
    if (running && running->bundleURL) bundlePath = *running->bundleURL;
    else if (running && running->bundle) bundlePath = running->bundle->bundlePath();
    if (bundlePath.empty()) return std::nullopt;

    std::string watchName = *name;
    // The en dash takes three bytes in UTF-8, hence the 3: "A–B" becomes "A-B". The original
    // spelling is kept in `name` and is tried as well.
    for (std::size_t at; (at = watchName.find("\u2013")) != std::string::npos;) watchName.replace(at, 3, "-");
    // The name comes from another process's window title: each bundle name must be one folder name.
    for (const std::string& bundleName : {*name, "Apple Watch " + *name, "Apple Watch " + watchName})
        if (!plat::fs::isSafePathComponent(bundleName + ".simdevicetype")) return std::nullopt;

    while (!bundlePath.empty() && bundlePath.back() == '/') bundlePath.pop_back();
    // Drops the last two path components: "/X/Developer/Applications/Simulator.app" gives
    // "/X/Developer". Trailing slashes were removed above because one would have used up a cut.
    std::string developer = bundlePath;
    for (int i = 0; i < 2; ++i) {
        auto slash = developer.rfind('/');
        developer = slash == std::string::npos ? std::string() : developer.substr(0, slash);
    }
    const std::string watchLib = developer + "/Platforms/WatchOS.platform/Library/Developer/";
    const std::string phoneLib = developer + "/Platforms/iPhoneOS.platform/Library/Developer/";
    const std::string phoneDev = developer + "/Platforms/iPhoneOS.platform/Developer/Library/";
    const std::string watchDev = developer + "/Platforms/WatchOS.platform/Developer/Library/";
    // The order decides, as the first bundle that opens is taken: watch names with the prefix come
    // first, then the plain name in the phone and watch folders, with the older-style lookups
    // under Developer/Library last.
    const std::pair<std::string, std::string> candidates[] = {
        {watchLib, "Apple Watch " + watchName}, {watchLib, "Apple Watch " + *name}, {phoneLib, *name},
        {watchLib, *name}, {phoneDev, *name}, {watchDev, *name}};
    std::shared_ptr<plat::Bundle> bundle;
    for (const auto& [folder, bundleName] : candidates) {
        bundle = plat::Bundle::open(folder + "CoreSimulator/Profiles/DeviceTypes/" + bundleName + ".simdevicetype");
        if (bundle) break;
    }
    if (!bundle) return std::nullopt;

    auto profilePath = bundle->pathForResource("profile", "plist");
    if (!profilePath) return std::nullopt;
    auto bytes = plat::fs::readFile(*profilePath);
    if (!bytes) return std::nullopt;
    auto profile = plat::plist::parse(*bytes);
    if (!profile || !profile->dictionary()) return std::nullopt;
    // The profile's framebufferMask entry is the resource name of the picture, with or without an
    // extension, so all three forms are checked before it is loaded.
    auto maskName = (*profile)["framebufferMask"].stringValue();
    if (!maskName) return std::nullopt;
    if (!bundle->pathForResource(*maskName, "") && !bundle->pathForResource(*maskName, "png") &&
        !bundle->pathForResource(*maskName, "pdf"))
        return std::nullopt;
    auto picture = imageResource(*bundle, *maskName);
    if (!picture) {
        deviceTypeToMask_.erase(*name);
        return std::nullopt;
    }
    // Successes alone are remembered, so a device whose mask was not found is looked up again on
    // the next call.
    deviceTypeToMask_[*name] = picture;
    return picture;
}

}  // namespace mirelo
