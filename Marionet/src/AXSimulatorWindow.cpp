// The Simulator's device windows: where the simulated screen lies on the Mac's screen, its size,
// its scroll and its picture.
#include "Marionet/AXSimulatorWindow.h"

#include <cmath>
#include <limits>

#include "Marionet/AXScrollArea.h"
#include "Marionet/CGSWindow.h"
#include "PlatformAccess.h"
#include "ui/Window.h"
#include "ui/WindowCapture.h"
#include "windowserver/WindowServer.h"

namespace Marionet {

namespace {

constexpr const char* kContentGroupMark = "iOSContentGroup";
// The nearest candidate, the first of equally near ones; the length itself without candidates.
double snap(double length, const std::set<double>& candidates) {
    double best = length, distance = std::numeric_limits<double>::max();
    for (double c : candidates) {
        double d = std::fabs(c - length);
        // Strictly less, and the set runs upward, so a tie goes to the smaller candidate: 360
        // between 320 and 400 becomes 320, while 390 becomes 400.
        if (d < distance) {
            best = c;
            distance = d;
            if (d == 0) break;
        }
    }
    return best;
}

// The window's scroll area: the first child's parent when that is one, else the first child
// whose role is AXScrollArea.
Element findScrollArea(const Element& window) {
    auto children = window->children();
    if (!children) throw AXElementError::notFound("children");
    if (children->empty()) throw AXElementError::notFound("ScrollArea");
    // The first child can have a scroll area as its parent even though the window lists it
    // directly, so look upward before trying the children.
    if (auto parent = children->front()->attribute("AXParent").objectAs<plat::ax::AXUIElement>()) {
        if (parent->role() == std::optional<std::string>("AXScrollArea")) return parent;
    }
    for (const auto& child : *children) {
        if (child->role() == std::optional<std::string>("AXScrollArea")) return child;
    }
    throw AXElementError::notFound("ScrollArea");
}

}  // namespace

// --- AXSimulatorWindow -------------------------------------------------------------------------

AXSimulatorWindow::AXSimulatorWindow(std::shared_ptr<XCApplication> app, Element window)
    : AXWindow(std::move(app), std::move(window)) {}

// Creates the area once and then returns the same object. The getter holds the window weakly
// because the window owns the area; a strong pointer would keep both alive.
std::shared_ptr<AXScrollArea> AXSimulatorWindow::scrollArea() {
    std::weak_ptr<AXSimulatorWindow> weak = std::dynamic_pointer_cast<AXSimulatorWindow>(shared_from_this());
    std::lock_guard lock(mutex());
    if (!scrollArea_) {
        scrollArea_ = std::make_shared<AXScrollArea>(Getter([weak]() -> Element {
            auto window = weak.lock();
            if (!window) throw AXElementError::parentGone("ScrollArea)");
            Element found = window->safely([](const Element& w) { return findScrollArea(w); });
            if (!found) throw AXElementError::parentGone("ScrollArea)");
            return found;
        }));
    }
    return scrollArea_;
}

// A null area makes the next scrollArea() build the default one again.
void AXSimulatorWindow::setScrollArea(std::shared_ptr<AXScrollArea> area) {
    std::lock_guard lock(mutex());
    scrollArea_ = std::move(area);
}

// The origin of r is the window's top edge with y growing upward, while the accessibility frames f
// and v have y growing downward from the top of the primary screen.
ScrollableContent AXSimulatorWindow::content(const plat::Rect& r) {
    plat::Rect f = frame();
    auto area = scrollArea();
    plat::Rect v = area->visibleFrame();
    double h = detail::primaryHeight();
    auto running = runningApplication();
    auto candidates = screenSizeCandidates(running ? running->bundleURL : std::nullopt);
    plat::Size c = area->approximatedContentSize();
    // Adds the visible part's inset within the window to r, with the vertical difference turned
    // over. With h 900, a window at y 100 and a visible part at y 128, the term is 772 - 800 =
    // -28, so the origin lies 28 lower.
    plat::Point origin{r.origin.x + (v.origin.x - f.origin.x),
                       r.origin.y + ((h - v.origin.y) - (h - f.origin.y))};
    // The scroll bars give only an estimate, so width and height are each pulled to the nearest
    // candidate length, independently of one another.
    plat::Size size{snap(c.width, candidates), snap(c.height, candidates)};
    plat::Point p = area->scrollPosition();

    ScrollableContent out;
    out.size = size;
    // The position is a fraction of the distance left to scroll: 0.5 with content 1000 wide and
    // 600 visible gives 200.
    out.scrollOffset = {p.x * (size.width - v.size.width), p.y * (size.height - v.size.height)};
    out.overlaidRect = plat::Rect(origin, v.size);
    return out;
}

plat::Image AXSimulatorWindow::contentSnapshot() {
    std::int64_t id = windowId();  // asked once, then cached
    plat::Rect v = scrollArea()->visibleFrame();
    return detail::pictureBelowAndIncludingWindow(id, v);
}

// --- AXSimulatorXC9Window ----------------------------------------------------------------------

AXSimulatorXC9Window::AXSimulatorXC9Window(std::shared_ptr<XCApplication> app, Element window)
    : AXWindow(std::move(app), std::move(window)) {}

std::shared_ptr<AXInterfaceElement> AXSimulatorXC9Window::contentGroup() {
    std::weak_ptr<AXSimulatorXC9Window> weak =
        std::dynamic_pointer_cast<AXSimulatorXC9Window>(shared_from_this());
    return std::make_shared<AXInterfaceElement>(Getter([weak]() -> Element {
        auto window = weak.lock();
        if (window) {
            // Searched again on each run of the getter. A window that is gone ends in the same
            // not-found error as one without the group, with unknown as its title.
            for (const auto& g : window->subgroups()) {
                const plat::Value subrole = g->attribute("AXSubrole");
                if (subrole.string() && *subrole.string() == kContentGroupMark) return g;
            }
        }
        throw AXElementError::notFound(std::string("iOSContentGroup for simulator <") +
                                       (window ? window->title() : std::string("unknown")) + ">");
    }));
}

ScrollableContent AXSimulatorXC9Window::content(const plat::Rect& r) {
    auto group = contentGroup();
    ScrollableContent out;
    out.size = r.size;
    out.scrollOffset = {0, 0};
    try {
        plat::Rect g = group->frame();
        // Turns the downward y into an upward one: a group whose top is at 150 on a 900 high
        // primary screen gets 750. The origin remains the top edge.
        out.overlaidRect =
            plat::Rect(g.origin.x, detail::primaryHeight() - g.origin.y, g.size.width, g.size.height);
    } catch (...) {
        // Without the screen's group, the window below its title bar.
        out.overlaidRect = plat::Rect(r.origin.x, r.origin.y - simulatorTitleBarHeight, r.size.width,
                                      r.size.height - simulatorTitleBarHeight);
    }
    return out;
}

plat::Image AXSimulatorXC9Window::contentSnapshot() {
    std::int64_t id = windowId();
    plat::Rect f = frame();
    // Here y grows downward, so leaving out the title bar adds its height to y, where the fallback
    // in content() subtracts it.
    return detail::pictureBelowAndIncludingWindow(
        id, plat::Rect(f.origin.x, f.origin.y + simulatorTitleBarHeight, f.size.width,
                       f.size.height - simulatorTitleBarHeight));
}

}  // namespace Marionet
