// Which element is at a point: below one application, or system-wide in the window server's order.
#include "accessibility/Desktop.h"

#include <unistd.h>

#include "accessibility/DesktopInternal.h"

namespace plat::ax::detail {

namespace {

// The left and top edges count as inside and the right and bottom ones do not, so two rectangles
// that share an edge do not both hold a point on it. With {100, 100, 400, 300}, x = 100 is inside
// and x = 500 is outside.
bool contains(const plat::Rect& r, plat::Point p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

NodePtr hitNode(const NodePtr& n, plat::Point p) {
    // A frame that misses the point rules out the whole subtree, even a child that reaches beyond
    // it. A node without a frame is still searched, but does not answer itself.
    auto frame = rectValue(Access::readAttribute(*n, "AXFrame"));
    if (frame && !contains(*frame, p)) return nullptr;
    auto kids = n->children();
    // Later children lie on top of earlier ones, so the search runs from the last.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (auto hit = hitNode(*it, p)) return hit;
    }
    return frame ? n : nullptr;
}

}  // namespace

NodePtr Access::hitTest(const Node& application, plat::Point p) {
    // Windows are tried from the front of the list, the opposite of the order used for elements
    // inside a window.
    for (const auto& child : application.children_) {
        if (child->role() != "AXWindow") continue;
        if (auto hit = hitNode(child, p)) return hit;
    }
    return nullptr;
}

NodePtr Access::ownWindow(Desktop& desktop, std::int64_t number, const plat::Rect& frame) {
    if (!desktop.ownApplication_) {
        auto app = Node::make("AXApplication");
        app->pid_ = ::getpid();
        app->desktop_ = desktop.weak_from_this();
        desktop.ownApplication_ = app;
    }
    NodePtr window;
    for (const auto& child : desktop.ownApplication_->children_)
        if (child->windowNumber_ == number) window = child;
    if (!window) {
        window = Node::make("AXWindow");
        // The number has to be set before addChild, which would otherwise assign a fresh one from
        // the desktop, and the search above would miss this window on the next call.
        window->windowNumber_ = number;
        desktop.ownApplication_->addChild(window);
    }
    window->setFrame(frame);
    return window;
}

NodePtr Access::hitTestSystemWide(Desktop& desktop, const std::vector<std::int64_t>& frontToBack,
                                  const std::set<std::int64_t>& known, const std::map<std::int64_t, plat::Rect>& own,
                                  plat::Point p) {
    // The desktop's windows the window server shows, in its order; then those it does not know,
    // application by application from the front. A window it knows but does not show is passed.
    std::map<std::int64_t, NodePtr> published;
    for (const auto& app : desktop.applications_) {
        for (const auto& child : app->children_) {
            if (child->role() == "AXWindow" && child->windowNumber_)
                published.emplace(*child->windowNumber_, child);
        }
    }
    for (std::int64_t number : frontToBack) {
        auto it = published.find(number);
        if (it != published.end()) {
            if (auto hit = hitNode(it->second, p)) return hit;
            continue;
        }
        auto mine = own.find(number);
        if (mine != own.end() && contains(mine->second, p)) return ownWindow(desktop, number, mine->second);
    }
    for (const auto& app : desktop.applications_) {
        for (const auto& child : app->children_) {
            // A window without a number cannot be matched to the window server's list, so it is
            // searched here too.
            if (child->role() != "AXWindow" || (child->windowNumber_ && known.count(*child->windowNumber_)))
                continue;
            if (auto hit = hitNode(child, p)) return hit;
        }
    }
    return nullptr;
}

}  // namespace plat::ax::detail
