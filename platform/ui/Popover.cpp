/*
 * Shows a view controller's content in a borderless child window beside a rect of another view,
 * and takes it down again. show works out the size, has frameBeside place it on screen, builds or
 * reuses the window and then registers the popover as shown; contentSizeChanged repeats only the
 * sizing and placing, from the rect, view and edge that show stored. close undoes these steps, and
 * performClose puts the delegate's consent before it. The shown_ flag keeps the show and close
 * hooks to real changes of state.
 */
#include "ui/Popover.h"

#include <algorithm>
#include <vector>

#include "foundation/Notification.h"
#include "ui/Controls.h"

namespace plat {

namespace {
// A shown popover lives until it closes, whoever made it.
std::vector<std::shared_ptr<Popover>>& shownPopovers() {
    static std::vector<std::shared_ptr<Popover>> list;
    return list;
}
}  // namespace

Size Popover::contentSize() const {
    // One positive dimension is enough for the explicit size to win, whereas a preferred size
    // counts only with both positive.
    if (contentSize_.width > 0 || contentSize_.height > 0 || !content_) return contentSize_;
    Size pref = content_->preferredContentSize();
    if (pref.width > 0 && pref.height > 0) return pref;
    return content_->view()->frame().size;
}

Rect Popover::frameBeside(const Window& parent, const View& ofView, Size size) const {
    // The rect goes from view to window to screen coordinates, since all the placing below
    // compares it with screen frames.
    const Rect anchor = parent.convertRectToScreen(ofView.convertRectTo(positioningRect_, nullptr));
    constexpr double arrow = 13;
    auto onEdge = [&](RectEdge edge) {
        switch (edge) {
        // Screen y grows upwards, so MaxY is above the anchor. For an anchor with x 100 to 140 and
        // y 200 to 220 and a size of 200 by 100, the origin is (20, 233); on MinY it is (20, 87).
        case RectEdge::MaxY: return Rect(anchor.midX() - size.width / 2, anchor.maxY() + arrow, size.width, size.height);
        case RectEdge::MinY: return Rect(anchor.midX() - size.width / 2, anchor.minY() - arrow - size.height, size.width, size.height);
        case RectEdge::MaxX: return Rect(anchor.maxX() + arrow, anchor.midY() - size.height / 2, size.width, size.height);
        case RectEdge::MinX: break;
        }
        return Rect(anchor.minX() - arrow - size.width, anchor.midY() - size.height / 2, size.width, size.height);
    };
    // The screen's visible frame the anchor lies on (the main screen's when on none).
    std::shared_ptr<Screen> screen;
    for (const auto& s : Screen::screens())
        if (s->frame().contains(Point{anchor.midX(), anchor.midY()})) screen = s;
    if (!screen) screen = Screen::mainScreen();
    if (!screen) return onEdge(edge_);
    const Rect visible = screen->visibleFrame();
    // As the platform places it: on the preferred edge, on the opposite one when it would leave the
    // visible frame there and fits on the other side, then moved along the edge into the frame.
    const bool vertical = edge_ == RectEdge::MaxY || edge_ == RectEdge::MinY;
    // Tests only the axis on which the popover stands off from the anchor; the other axis is left
    // to the slide below.
    auto fits = [&](const Rect& r) {
        return vertical ? r.minY() >= visible.minY() && r.maxY() <= visible.maxY()
                        : r.minX() >= visible.minX() && r.maxX() <= visible.maxX();
    };
    auto opposite = [](RectEdge e) {
        switch (e) {
        case RectEdge::MaxY: return RectEdge::MinY;
        case RectEdge::MinY: return RectEdge::MaxY;
        case RectEdge::MaxX: return RectEdge::MinX;
        case RectEdge::MinX: break;
        }
        return RectEdge::MaxX;
    };
    Rect f = onEdge(edge_);
    if (!fits(f) && fits(onEdge(opposite(edge_)))) f = onEdge(opposite(edge_));
    // The low bound is applied last, so it wins when the popover is longer than the frame. In a
    // range of 0 to 1000, origin 900 with length 200 moves to 800, while length 1200 ends at 0.
    auto slide = [](double origin, double length, double low, double high) {
        if (origin + length > high) origin = high - length;
        return std::max(origin, low);
    };
    f.origin.x = slide(f.minX(), f.width(), visible.minX(), visible.maxX());
    f.origin.y = slide(f.minY(), f.height(), visible.minY(), visible.maxY());
    return f;
}

void Popover::contentSizeChanged() {
    // An explicit content size fixes the popover, so changes of the preferred size are then
    // ignored.
    if (!shown_ || !window_ || !content_ || contentSize_.width > 0 || contentSize_.height > 0) return;
    auto ofView = positioningView_.lock();
    auto parent = ofView ? ofView->window() : nullptr;
    if (!parent) return;
    window_->setFrame(frameBeside(*parent, *ofView, contentSize()));
}

void Popover::show(const Rect& rect, const ViewPtr& ofView, RectEdge edge) {
    if (!ofView || !content_) return;
    auto parent = ofView->window();
    if (!parent) return;
    // Holds the popover through the delegate and notification calls, which may drop the owner's
    // last reference. self() needs the popover to be owned by a shared_ptr.
    std::shared_ptr<Popover> keep = self();
    positioningRect_ = rect.isEmpty() ? ofView->bounds() : rect;
    positioningView_ = ofView;
    edge_ = edge;
    if (!shown_) {
        if (auto d = delegate()) d->popoverWillShow(*this);
        NotificationCenter::defaultCenter().post(kPopoverWillShowNotification, keep);
    }
    Size size = contentSize();
    Rect f = frameBeside(*parent, *ofView, size);
    // Calling show again while shown reuses this window and only moves it, without repeating the
    // hooks.
    if (!window_) {
        window_ = std::make_shared<Window>(f, WindowStyle::Borderless);
        window_->setLevel(WindowLevel::PopUpMenu);
        window_->setCanBecomeKeyWindow(true);
        window_->setBackgroundColor(Color::white());
        window_->setContentViewController(content_);
        window_->setContentSize(size);
    }
    window_->setFrame(f);
    if (!appearance_.empty()) content_->view()->setAppearanceName(appearance_);
    parent->addChildWindow(window_);
    window_->orderFront();
    // A popover that holds a text field takes the keys while it shows, its field first; they go
    // back to the window that had them when it closes.
    if (!shown_ && !window_->isKeyWindow()) {
        ViewPtr field;
        window_->contentView()->forEachDescendant([&](View& v) {
            auto* text = dynamic_cast<TextField*>(&v);
            // The test on field keeps the first match, as the walk goes on through the remaining
            // descendants.
            if (!field && text && text->isEditable() && text->isEnabled() && !v.isHiddenOrHasHiddenAncestor())
                field = v.self();
        });
        if (field) {
            window_->makeKeyWindow();
            // A first responder the window already has is kept.
            if (!window_->firstResponder()) window_->makeFirstResponder(field);
        }
    }
    if (!shown_) {
        // Set before the hooks run, so that a close() called from popoverDidShow is not turned
        // away as not shown.
        shown_ = true;
        shownPopovers().push_back(keep);
        if (auto d = delegate()) d->popoverDidShow(*this);
        NotificationCenter::defaultCenter().post(kPopoverDidShowNotification, keep);
    }
}

void Popover::close() {
    if (!shown_) return;
    std::shared_ptr<Popover> keep = self();
    if (auto d = delegate()) d->popoverWillClose(*this);
    NotificationCenter::defaultCenter().post(kPopoverWillCloseNotification, keep);
    shown_ = false;
    if (window_) {
        if (auto p = window_->parentWindow()) p->removeChildWindow(window_);
        window_->orderOut();
        // Detaches the controller from the window being dropped; the popover keeps content_, so a
        // later show can build a new window around it.
        window_->setContentViewController(nullptr);
        window_.reset();
    }
    if (content_)
        if (auto presenter = content_->presentingViewController())
            if (content_->presentationPopover() == keep) presenter->forgetPresented(content_.get());
    auto& shown = shownPopovers();
    // Gives up the list's reference; keep still holds the popover for the two closing calls below.
    shown.erase(std::remove(shown.begin(), shown.end(), keep), shown.end());
    if (auto d = delegate()) d->popoverDidClose(*this);
    NotificationCenter::defaultCenter().post(kPopoverDidCloseNotification, keep);
}

void Popover::performClose() {
    // Without a living delegate nobody is asked, and the popover closes.
    if (auto d = delegate())
        if (!d->popoverShouldClose(*this)) return;
    close();
}

}  // namespace plat
