/*
 * Keeps a tree of views and does the geometry, layout, drawing and event routing on it. A
 * superview holds its subviews by shared pointer, and each subview points back with a raw pointer
 * that attaching, detaching and destruction keep in step. A size change first adjusts subviews by
 * their autoresizing masks, then leaves a mark for a later layout pass, where constraints are
 * solved from the top down. Drawing, point conversion and hit testing each apply the same frame,
 * flip and bounds-origin steps, so a change to one must be matched in the others.
 */
#include "ui/View.h"

#include <algorithm>
#include <cmath>

#include "foundation/Notification.h"
#include "graphics/BitmapContext.h"
#include "ui/Containers.h"
#include "ui/SystemColors.h"
#include "ui/Window.h"
#include "ui/layout/Engine.h"

namespace plat {

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const ViewPtr& first, LayoutAttribute a1, LayoutRelation rel,
                                                         const ViewPtr& second, LayoutAttribute a2, double multiplier,
                                                         double constant) {
    return std::make_shared<LayoutConstraint>(first, a1, rel, second, a2, multiplier, constant);
}

// Bounds start at a zero origin with the frame's size; later resizes through setFrame copy the
// size across but leave the bounds origin alone.
View::View(Rect frame) : frame_(frame), bounds_(Point{}, frame.size) {}

// Subviews can outlive this view through other shared pointers, so their raw back pointers are
// cleared before they dangle.
View::~View() {
    for (auto& v : subviews_) v->superview_ = nullptr;
}

// The new bounds are stored before posting, so observers read the current value. Posting uses
// shared_from_this, which needs the view to be owned by a shared pointer already; during
// construction it would throw.
void View::setBounds(const Rect& b) {
    bool changed = !(b == bounds_);
    bounds_ = b;
    if (changed && postsBoundsChanged_)
        NotificationCenter::defaultCenter().post("NSViewBoundsDidChangeNotification", shared_from_this());
}

void View::setBoundsOrigin(Point p) { setBounds(Rect(p, bounds_.size)); }

void View::setFrame(const Rect& f) {
    Size old = frame_.size;
    bool moved = !(frame_.origin == f.origin);
    frame_.origin = f.origin;
    frame_.size = f.size;
    bool resized = !(old == f.size);
    if (resized) {
        // The order matters: resizeWithOldSuperviewSize reads the new size from these bounds and
        // gets the old one only as an argument, so bounds must change before the subviews are
        // resized.
        bounds_.size = f.size;
        if (autoresizesSubviews_) resizeSubviewsWithOldSize(old);
        needsLayout_ = true;
    }
    if ((moved || resized) && postsFrameChanged_)
        NotificationCenter::defaultCenter().post("NSViewFrameDidChangeNotification", shared_from_this());
}

void View::setFrameOrigin(Point p) { setFrame(Rect(p, frame_.size)); }
void View::setFrameSize(Size s) { setFrame(Rect(frame_.origin, s)); }

// Returns an empty rectangle as soon as one ancestor cuts everything away. Hidden flags are not
// consulted, only geometry.
Rect View::visibleRect() const {
    Rect r = bounds_;
    // Every ancestor's bounds, carried into our coordinates, cuts it down.
    for (const View* a = superview_; a; a = a->superview_) {
        r = r.intersection(convertRect(a->bounds(), a));
        if (r.isNull()) return Rect();
    }
    return r;
}

ViewPtr View::superviewPtr() const {
    if (auto p = superviewWeak_.lock()) return p;
    // Views that add subviews in their constructor cannot hand out a shared pointer yet.
    return superview_ ? std::static_pointer_cast<View>(superview_->weak_from_this().lock()) : nullptr;
}

void View::addSubview(const ViewPtr& v) { addSubview(v, WindowOrderingMode::Above, nullptr); }

// Inserts v in front of or behind relativeTo, or at the matching end of the list when relativeTo
// is null. A relativeTo that is not a subview here puts v at the end, whichever place was asked
// for. Null and the view itself are ignored.
void View::addSubview(const ViewPtr& v, WindowOrderingMode place, const ViewPtr& relativeTo) {
    if (!v || v.get() == this) return;
    // The argument may refer to an element of the old superview's list, which the removal erases,
    // so a local copy keeps the view alive.
    ViewPtr keep = v;
    if (v->superview_) v->removeFromSuperview();
    v->viewWillMoveToSuperview(this);
    // The position is looked up only after the removal and the hook, since v may already have been
    // in this same list and erasing it would invalidate an earlier iterator.
    auto it = subviews_.end();
    if (relativeTo) {
        auto r = std::find(subviews_.begin(), subviews_.end(), relativeTo);
        if (r != subviews_.end()) it = place == WindowOrderingMode::Below ? r : r + 1;
    } else if (place == WindowOrderingMode::Below) {
        it = subviews_.begin();
    }
    subviews_.insert(it, v);
    v->superview_ = this;
    // This is empty while the superview is still in its constructor, because no shared pointer
    // owns it yet; superviewPtr then falls back to the raw pointer.
    v->superviewWeak_ = std::static_pointer_cast<View>(weak_from_this().lock());
    v->viewDidMoveToSuperview();
    auto w = window();
    // Skipped when neither side has a window, so building a detached tree does not run the window
    // hooks.
    if (w || !v->window_.expired()) v->propagateWindow(w);
    didAddSubview(v.get());
}

void View::removeFromSuperview() {
    View* sv = superview_;
    if (!sv) return;
    // The superview's list may hold the last reference, and the erase below would then destroy
    // this view in the middle of the call.
    ViewPtr keep = self();
    // A view leaving its window with the keys gives them back to the window (a field ends editing).
    if (auto w = window(); w && w->firstResponder() && w->firstResponder()->isDescendantOf(this)) w->makeFirstResponder(nullptr);
    // The will hook runs while the view is still attached and the did hook once both back pointers
    // are cleared. The stored window is dropped last, so viewDidMoveToSuperview can still reach it
    // through window().
    viewWillMoveToSuperview(nullptr);
    auto& subs = sv->subviews_;
    subs.erase(std::remove(subs.begin(), subs.end(), keep), subs.end());
    superview_ = nullptr;
    superviewWeak_.reset();
    viewDidMoveToSuperview();
    if (!window_.expired()) propagateWindow(nullptr);
}

void View::setSubviews(const std::vector<ViewPtr>& views) {
    // Works on a copy because each removal erases from subviews_.
    auto old = subviews_;
    for (auto& v : old)
        if (std::find(views.begin(), views.end(), v) == views.end()) v->removeFromSuperview();
    // addSubview takes out a view that is already here and appends it again, so the result follows
    // the order of views. With A, B, C and a request for C, A, dropping B leaves A, C; re-adding C
    // changes nothing, and re-adding A gives C, A. Kept views therefore also go through the detach
    // and attach hooks.
    for (auto& v : views) addSubview(v);
}

void View::replaceSubview(const ViewPtr& old, const ViewPtr& replacement) {
    auto it = std::find(subviews_.begin(), subviews_.end(), old);
    if (it == subviews_.end()) return;
    std::size_t index = std::size_t(it - subviews_.begin());
    old->removeFromSuperview();
    if (replacement->superview_) replacement->removeFromSuperview();
    subviews_.insert(subviews_.begin() + long(index), replacement);
    replacement->superview_ = this;
    replacement->superviewWeak_ = self();
    replacement->viewDidMoveToSuperview();
    replacement->propagateWindow(window());
}

// A view counts as its own descendant, which lets removeFromSuperview also catch the case where
// the departing view itself is first responder.
bool View::isDescendantOf(const View* v) const {
    for (const View* a = this; a; a = a->superview_)
        if (a == v) return true;
    return false;
}

// The answer comes from the topmost ancestor's stored window, not this view's own, so it is right
// even before propagateWindow has reached this view.
std::shared_ptr<Window> View::window() const {
    const View* root = this;
    while (root->superview_) root = root->superview_;
    return root->window_.lock();
}

void View::propagateWindow(const std::shared_ptr<Window>& w) {
    window_ = w;
    viewDidMoveToWindow();
    // The hook of any view may add or remove subviews, so the walk uses a copy of the list. The
    // parent is told before its children.
    for (auto& v : std::vector<ViewPtr>(subviews_)) v->propagateWindow(w);
}

// Searches depth first, the view itself before its subviews, so with duplicate tags the first in
// that order wins.
ViewPtr View::viewWithTag(int tag) {
    if (tag_ == tag) return self();
    for (auto& v : subviews_)
        if (auto found = v->viewWithTag(tag)) return found;
    return nullptr;
}

void View::forEachDescendant(const std::function<void(View&)>& visit) {
    visit(*this);
    for (auto& v : std::vector<ViewPtr>(subviews_)) v->forEachDescendant(visit);
}

void View::setHidden(bool h) {
    // The mark goes on the superview, whose layout may depend on which subviews show, and only
    // when the flag really changes.
    if (h != hidden_ && superview_) superview_->needsLayout_ = true;
    hidden_ = h;
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* a = this; a; a = a->superview_)
        if (a->hidden_) return true;
    return false;
}

// Asking again for a layer keeps the existing one with its settings; turning it off discards them.
void View::setWantsLayer(bool w) {
    if (w && !layer_) layer_ = std::make_shared<Layer>();
    if (!w) layer_.reset();
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
    for (auto& v : std::vector<ViewPtr>(subviews_)) v->resizeWithOldSuperviewSize(oldSize);
}

namespace {
// Shares a change of the superview's length among the flexible parts of one axis, in
// proportion to their current lengths (equally when all are zero).
void distribute(double delta, unsigned mask, unsigned minFlag, unsigned sizeFlag, unsigned maxFlag, double before,
                double size, double after, double& origin, double& newSize) {
    bool fMin = mask & minFlag, fSize = mask & sizeFlag, fMax = mask & maxFlag;
    int count = fMin + fSize + fMax;
    if (count == 0 || delta == 0) return;
    // Only flexible parts count in the total. With 20 before, size 60, 20 after, a growth of 50
    // and a flexible minimum margin and size, the total is 80: the origin gains 12.5, the size
    // 37.5, and the far margin stays 20. The far margin's own share is never stored; it is what
    // the other two leave over.
    double total = (fMin ? before : 0) + (fSize ? size : 0) + (fMax ? after : 0);
    auto share = [&](bool flex, double len) { return !flex ? 0.0 : total > 0 ? delta * len / total : delta / count; };
    double dMin = share(fMin, before), dSize = share(fSize, size);
    origin += dMin;
    // Shrinking stops at zero, so a frame never gets a negative size here.
    newSize = std::max(0.0, size + dSize);
}
}  // namespace

// Expects the superview's bounds to hold the new size already. Both axes are worked out first and
// applied in one setFrame, so the change cascades to this view's own subviews once.
void View::resizeWithOldSuperviewSize(Size old) {
    View* sv = superview_;
    if (!sv || autoresizingMask_ == AutoresizingMask::None) return;
    Size now = sv->bounds().size;
    Rect f = frame_;
    double x = f.origin.x, y = f.origin.y, w = f.size.width, h = f.size.height;
    distribute(now.width - old.width, autoresizingMask_, AutoresizingMask::MinXMargin, AutoresizingMask::WidthSizable,
               AutoresizingMask::MaxXMargin, f.origin.x, f.size.width, old.width - f.maxX(), x, w);
    distribute(now.height - old.height, autoresizingMask_, AutoresizingMask::MinYMargin, AutoresizingMask::HeightSizable,
               AutoresizingMask::MaxYMargin, f.origin.y, f.size.height, old.height - f.maxY(), y, h);
    setFrame(Rect(x, y, w, h));
}

void View::addConstraint(const ConstraintPtr& c) {
    if (!c) return;
    c->active = true;
    constraints_.push_back(c);
    needsLayout_ = true;
}

void View::addConstraints(const std::vector<ConstraintPtr>& cs) {
    for (auto& c : cs) addConstraint(c);
}

void View::removeConstraint(const ConstraintPtr& c) {
    auto it = std::find(constraints_.begin(), constraints_.end(), c);
    if (it == constraints_.end()) return;
    (*it)->active = false;
    constraints_.erase(it);
}

void View::removeConstraints(const std::vector<ConstraintPtr>& cs) {
    for (auto& c : cs) removeConstraint(c);
}

namespace {
// Top-down: a scope's constraints give its subviews their frames before the subviews lay out
// their own. A pass that moved a frame another scope had read runs once more (twice at most).
bool layoutPass(View& view, const layout::ScopeMap& scopes, const std::function<void(View&)>& layoutOne) {
    bool moved = false;
    if (auto it = scopes.find(&view); it != scopes.end()) moved = layout::solveScope(view, it->second);
    layoutOne(view);
    // The recursive call stands before the or, so short-circuiting cannot skip a later subview
    // once something has moved.
    for (auto& v : std::vector<ViewPtr>(view.subviews())) moved = layoutPass(*v, scopes, layoutOne) || moved;
    return moved;
}
}  // namespace

void View::layoutSubtreeIfNeeded() {
    auto layoutOne = [](View& v) {
        if (v.needsLayout_ || v.laysOutEveryPass()) {
            // Cleared before layout runs, so a mark set during layout survives to the next pass.
            v.needsLayout_ = false;
            v.layout();
        }
    };
    for (int pass = 0; pass < 3; ++pass) {
        // Gathered anew for each pass, because layout may have added or removed views and
        // constraints. The loop ends early once no scope reports a move, and after three passes
        // regardless.
        auto scopes = layout::constraintsByScope(*this);
        if (!layoutPass(*this, scopes, layoutOne) || scopes.empty()) break;
    }
}

Size View::fittingSize() const {
    if (auto s = layout::constrainedFittingSize(*this)) return *s;
    return frame_.size;
}

void View::draw(GraphicsContext&, const Rect&) {}

namespace {
// Runs in two phases so the caller can draw subviews in between: fill, gradient, contents and
// sublayers with border false, then the border alone with border true. Sublayers have nothing in
// between, so both phases run back to back.
void drawLayer(GraphicsContext& ctx, const Layer& layer, const Rect& bounds, bool border) {
    if (layer.hidden) return;
    Path shape = layer.cornerRadius > 0 ? Path::roundedRect(bounds, layer.cornerRadius, layer.cornerRadius) : Path::rect(bounds);
    if (!border) {
        if (layer.backgroundColor) {
            ctx.setFillColor(*layer.backgroundColor);
            ctx.fill(shape);
        }
        if (auto gradient = dynamic_cast<const GradientLayer*>(&layer); gradient && !gradient->colors.empty()) {
            // Gradient points are fractions of the bounds: 0.5 across bounds starting at 10 and
            // 200 wide gives 110.
            const auto at = [&](Point unit) {
                return Point{bounds.origin.x + unit.x * bounds.size.width, bounds.origin.y + unit.y * bounds.size.height};
            };
            // Locations that do not match the colours one to one are spread evenly instead.
            std::vector<double> locations;
            if (gradient->locations.size() == gradient->colors.size()) locations = gradient->locations;
            for (auto& location : locations) location = std::isfinite(location) ? std::clamp(location, 0.0, 1.0) : 0.0;
            // The gradient is told to paint past both end points, so the clip to the shape is what
            // stops it at the layer's edge.
            ctx.saveGState();
            ctx.addPath(shape);
            ctx.clip();
            ctx.drawLinearGradient(Gradient(gradient->colors, locations), at(gradient->startPoint), at(gradient->endPoint),
                                   Gradient::DrawsBeforeStartLocation | Gradient::DrawsAfterEndLocation);
            ctx.restoreGState();
        }
        if (layer.contents) {
            ctx.saveGState();
            ctx.addPath(shape);
            ctx.clip();
            layer.contents.drawInRect(ctx, bounds);
            ctx.restoreGState();
        }
        for (auto& sub : layer.sublayers) {
            if (!sub) continue;
            ctx.saveGState();
            ctx.setAlpha(sub->opacity);
            drawLayer(ctx, *sub, sub->frame, false);
            drawLayer(ctx, *sub, sub->frame, true);
            ctx.restoreGState();
        }
    } else if (layer.borderWidth > 0 && layer.borderColor) {
        // A stroke is centred on its path, so the path moves in by half the width to keep the
        // border inside the bounds. A width of 4 on an edge from 0 to 100 strokes along 2 to 98
        // and covers 0 to 100; a corner radius of 10 becomes 8.
        Rect inner = bounds.insetBy(layer.borderWidth / 2, layer.borderWidth / 2);
        if (inner.isNull()) return;
        double r = std::max(0.0, layer.cornerRadius - layer.borderWidth / 2);
        ctx.setStrokeColor(*layer.borderColor);
        ctx.setLineWidth(layer.borderWidth);
        ctx.stroke(r > 0 ? Path::roundedRect(inner, r, r) : Path::rect(inner));
    }
}
}  // namespace

// Expects a context in the superview's coordinates and leaves it that way through balanced saves
// and restores. A hidden view returns at once, with its subtree undrawn and its needsDisplay_ mark
// kept.
void View::displayIn(GraphicsContext& ctx) {
    if (hidden_ || (layer_ && layer_->hidden)) return;
    ctx.saveGState();
    ctx.translate(frame_.origin.x, frame_.origin.y);
    if (isFlipped() != ctx.isFlipped()) {
        // Mirrors the axis within the frame: at height 100, a local y of 10 lands at 90 in the
        // superview's direction.
        ctx.translate(0, frame_.size.height);
        ctx.scaleBy(1, -1);
    }
    // Applied after the flip, in the view's own direction. This is what scrolls content: with a
    // bounds origin of y 40, the point at 40 is drawn on the frame's edge.
    ctx.translate(-bounds_.origin.x, -bounds_.origin.y);
    ctx.setFlipped(isFlipped());
    double alpha = alpha_ * (layer_ ? layer_->opacity : 1);
    bool group = alpha < 1;
    if (group) {
        // View and layer opacity multiply, so 0.5 and 0.5 give 0.25. The transparency layer fades
        // the view, its subviews and the focus ring as one picture instead of each piece
        // separately.
        ctx.setAlpha(alpha);
        ctx.beginTransparencyLayer();
    }
    // The view's own content keeps to its bounds; its focus ring, after it, lies outside them.
    ctx.saveGState();
    if (layer_ && layer_->masksToBounds && layer_->cornerRadius > 0) {
        ctx.addPath(Path::roundedRect(bounds_, layer_->cornerRadius, layer_->cornerRadius));
        ctx.clip();
    } else {
        ctx.clipToRect(bounds_);
    }
    // A mask layer keeps the view (its layer, drawing, subviews and border) where its contents are opaque.
    if (layer_ && layer_->mask) ctx.clipToMask(layer_->mask->frame, layer_->mask->contents);
    if (layer_) drawLayer(ctx, *layer_, bounds_, false);
    ctx.saveGState();
    draw(ctx, bounds_);
    ctx.restoreGState();
    // Each subview compares its own direction with the context's to decide whether to flip, so the
    // flag must be this view's before they draw.
    ctx.setFlipped(isFlipped());
    // Later subviews paint over earlier ones; hitTest walks the list backwards to match.
    for (auto& v : std::vector<ViewPtr>(subviews_)) v->displayIn(ctx);
    if (layer_) drawLayer(ctx, *layer_, bounds_, true);
    ctx.restoreGState();
    drawFocusRing(ctx);
    if (group) ctx.endTransparencyLayer();
    ctx.restoreGState();
    needsDisplay_ = false;
}

// An empty mask rectangle means no ring. The view must itself be first responder in the key
// window; a focused descendant does not count.
bool View::showsFocusRing() const {
    const Rect ring = focusRingMaskBounds();
    if (!(ring.width() > 0 && ring.height() > 0)) return false;
    auto w = window();
    return w && w->isKeyWindow() && w->firstResponder() == this;
}

void View::drawFocusRing(GraphicsContext& ctx) {
    if (!showsFocusRing()) return;
    // The platform's ring: a band of the focus colour just outside the view's shape, cut only by
    // the views around it.
    const Rect ring = focusRingMaskBounds().insetBy(-1.5, -1.5);
    ctx.saveGState();
    ctx.setStrokeColor(keyboardFocusIndicatorColor().withAlpha(0.5));
    ctx.setLineWidth(3);
    ctx.stroke(Path::roundedRect(ring, 3, 3));
    ctx.restoreGState();
}

Image View::renderImage(double scale) {
    layoutSubtreeIfNeeded();
    // The small subtraction absorbs floating-point excess: 100 times 1.1 comes out slightly above
    // 110 and would otherwise round up to 111. At least one pixel is kept for empty views.
    int w = std::max(1, int(std::ceil(bounds_.width() * scale - 1e-9)));
    int h = std::max(1, int(std::ceil(bounds_.height() * scale - 1e-9)));
    BitmapContext bc(w, h, scale);
    auto& ctx = bc.context();
    GraphicsContext::CurrentScope scope(ctx);
    // Draw as if this view sat at the origin of an unflipped superview.
    Rect saved = frame_;
    // Set directly rather than through setFrame, so this temporary move posts no notification and
    // resizes nothing.
    frame_.origin = {};
    displayIn(ctx);
    frame_ = saved;
    return bc.makeImage();
}

// Climbs to the root, at each level removing the bounds origin, flipping if the direction differs
// from the superview's, and adding the frame origin. In a flipped view at (10, 20), 100 high,
// inside an unflipped superview, (5, 30) becomes (15, 90). The space above the root counts as
// unflipped.
Point View::convertPointToWindow(Point p) const {
    Point q = p;
    for (const View* v = this; v; v = v->superview_) {
        bool superFlipped = v->superview_ ? v->superview_->isFlipped() : false;
        double x = q.x - v->bounds_.origin.x, y = q.y - v->bounds_.origin.y;
        if (v->isFlipped() != superFlipped) y = v->frame_.size.height - y;
        q = {v->frame_.origin.x + x, v->frame_.origin.y + y};
    }
    return q;
}

// Undoes convertPointToWindow, so it must start at the root and come down; the chain is collected
// upwards and read in reverse.
Point View::convertPointFromWindow(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->superview_) chain.push_back(v);
    Point q = p;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const View* v = *it;
        bool superFlipped = v->superview_ ? v->superview_->isFlipped() : false;
        double x = q.x - v->frame_.origin.x, y = q.y - v->frame_.origin.y;
        if (v->isFlipped() != superFlipped) y = v->frame_.size.height - y;
        q = {x + v->bounds_.origin.x, y + v->bounds_.origin.y};
    }
    return q;
}

// Goes through window coordinates, so both views must share a root for the result to mean
// anything. A null view stands for the window's own coordinates.
Point View::convertPoint(Point p, const View* from) const {
    return convertPointFromWindow(from ? from->convertPointToWindow(p) : p);
}

Point View::convertPointTo(Point p, const View* to) const {
    Point w = convertPointToWindow(p);
    return to ? to->convertPointFromWindow(w) : w;
}

Rect View::convertRect(const Rect& r, const View* from) const {
    // A flip turns the lower corner into the upper one, so the rectangle is rebuilt from the
    // smaller coordinates and absolute lengths.
    Point a = convertPoint({r.minX(), r.minY()}, from), b = convertPoint({r.maxX(), r.maxY()}, from);
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

Rect View::convertRectTo(const Rect& r, const View* to) const {
    Point a = convertPointTo({r.minX(), r.minY()}, to), b = convertPointTo({r.maxX(), r.maxY()}, to);
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

// Takes the point in the superview's coordinates, like frame_. A point outside the frame ends the
// search, so parts of subviews that stick out cannot be hit. The deepest match wins, and the view
// itself answers when no subview does.
View* View::hitTest(Point p) {
    if (hidden_ || !frame_.contains(p)) return nullptr;
    bool superFlipped = superview_ ? superview_->isFlipped() : false;
    double x = p.x - frame_.origin.x, y = p.y - frame_.origin.y;
    if (isFlipped() != superFlipped) y = frame_.size.height - y;
    Point local{x + bounds_.origin.x, y + bounds_.origin.y};
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

// Scrolls just the nearest enclosing clip view, by the least distance that shows the rectangle;
// without one nothing happens.
void View::scrollRectToVisible(const Rect& r) {
    for (View* a = superview_; a; a = a->superview_) {
        if (auto* clip = dynamic_cast<ClipView*>(a)) {
            Rect inClip = clip->convertRect(r, this);
            Rect visible = clip->bounds();
            Point origin = visible.origin;
            if (inClip.minX() < visible.minX()) origin.x = inClip.minX();
            else if (inClip.maxX() > visible.maxX()) origin.x = std::min(inClip.minX(), inClip.maxX() - visible.width());
            if (inClip.minY() < visible.minY()) origin.y = inClip.minY();
            else if (inClip.maxY() > visible.maxY()) origin.y = std::min(inClip.minY(), inClip.maxY() - visible.height());
            clip->scrollToPoint(origin);
            return;
        }
    }
}

// The search begins at the superview, so a scroll view asking for itself gets the one around it,
// or null.
ScrollView* View::enclosingScrollView() const {
    for (View* a = superview_; a; a = a->superview_)
        if (auto* s = dynamic_cast<ScrollView*>(a)) return s;
    return nullptr;
}

void View::removeTrackingArea(const TrackingAreaPtr& a) {
    trackingAreas_.erase(std::remove(trackingAreas_.begin(), trackingAreas_.end(), a), trackingAreas_.end());
}

// Unhandled wheel events climb the superviews and are dropped at the root, whereas keyDown hands
// them on to the window there.
void View::scrollWheel(const Event& e) {
    if (superview_) superview_->scrollWheel(e);
}

void View::keyDown(const Event& e) {
    if (superview_) superview_->keyDown(e);
    else if (auto w = window()) w->keyDown(e);
}

// Offers the key to visible subviews in list order and stops at the first that takes it. The copy
// guards the loop against a handler that changes the subviews.
bool View::performKeyEquivalent(const Event& e) {
    for (auto& v : std::vector<ViewPtr>(subviews_))
        if (!v->isHidden() && v->performKeyEquivalent(e)) return true;
    return false;
}

}  // namespace plat
