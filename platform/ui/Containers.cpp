/*
 * Computes frames for the children of scroll, stack, split and tab containers. Scrolling is only a
 * change of the clip view's bounds origin, and ScrollView::layout sizes the document before
 * clamping that origin again. A stack keeps a list of weakly held views beside its real subviews;
 * its layout measures them, shrinks or detaches what does not fit, shares out the spare length and
 * then sets the frames. A split view stores no divider positions, since the panes' frames are the
 * only record of them. A tab view keeps just the selected item's view in the hierarchy, and
 * changes of selection go through selectTabViewItem, where the delegate may refuse.
 */
#include "ui/Containers.h"

#include <algorithm>
#include <cmath>

#include "ui/Controls.h"
#include "ui/Event.h"
#include "ui/layout/Engine.h"

namespace plat {

// ---- clip and scroll views -------------------------------------------------------------------

bool ClipView::isFlipped() const {
    // The clip takes its orientation from the document, so both agree on which edge is the top.
    auto d = documentView();
    return d ? d->isFlipped() : false;
}

Rect ClipView::documentRect() const {
    auto d = documentView();
    return d ? d->frame() : Rect();
}

// Keeps the visible area within the document. A document 500 high from 0, seen through a clip 200
// high, gives y from 0 to 300. For a document smaller than the clip, the outer max stops the upper
// limit from falling below the lower one, which std::clamp requires, and the point is pinned to
// the document's minimum edge.
Point ClipView::constrainScrollPoint(Point p) const {
    Rect doc = documentRect();
    Size vis = bounds().size;
    double maxX = std::max(doc.minX(), doc.maxX() - vis.width), maxY = std::max(doc.minY(), doc.maxY() - vis.height);
    return {std::clamp(p.x, doc.minX(), maxX), std::clamp(p.y, doc.minY(), maxY)};
}

void ClipView::scrollToPoint(Point p) { setBoundsOrigin(constrainScrollPoint(p)); }

ScrollView::ScrollView(Rect frame) : View(frame), clip_(std::make_shared<ClipView>(Rect(Point{}, frame.size))) {
    // The clip starts at the scroll view's full size and follows it from then on through this
    // mask.
    clip_->setAutoresizingMask(AutoresizingMask::WidthSizable | AutoresizingMask::HeightSizable);
    addSubview(clip_);
}

void ScrollView::setDocumentView(const ViewPtr& v) {
    // Walks a copy of the list, because each removal changes the clip's own subviews.
    for (auto& s : std::vector<ViewPtr>(clip_->subviews())) s->removeFromSuperview();
    if (!v) return;
    clip_->addSubview(v);
    // Scrolled to the top of the document.
    Rect doc = v->frame();
    // In an unflipped document the top is at the largest y: 500 high in a clip 200 high starts at
    // y 300. A document shorter than the clip starts at its minimum y.
    clip_->setBoundsOrigin({doc.minX(), v->isFlipped() ? doc.minY() : std::max(doc.minY(), doc.maxY() - clip_->bounds().height())});
}

Rect ScrollView::documentVisibleRect() const {
    auto d = documentView();
    if (!d) return clip_->bounds();
    // The result is in the document's own coordinates and is cut to its bounds, so empty clip area
    // around a small document is not counted.
    return d->convertRect(clip_->bounds(), clip_.get()).intersection(d->bounds());
}

void ScrollView::setFrame(const Rect& f) { View::setFrame(f); }

void ScrollView::scrollWheel(const Event& event) {
    Point origin = clip_->bounds().origin;
    // A positive deltaY moves towards the top of the document, which is a smaller y when flipped
    // and a larger one when not. scrollToPoint then stops the movement at the document's edges.
    const double dy = clip_->isFlipped() ? -event.deltaY() : event.deltaY();
    clip_->scrollToPoint({origin.x - event.deltaX(), origin.y + dy});
}

// Sizes the document to its content, but only a stack view or a view that has opted out of
// autoresizing constraints; other documents keep the frame they were given.
void ScrollView::layout() {
    auto doc = documentView();
    if (!doc || (!dynamic_cast<StackView*>(doc.get()) && doc->translatesAutoresizingMaskIntoConstraints())) return;
    Size visible = clip_->bounds().size;
    Rect f = doc->frame();
    double width = hScroller_ ? std::max(visible.width, doc->fittingSize().width) : visible.width;
    // The width is set before the height is asked for, because the fitting height can depend on
    // it, as with a stack that stretches its views across.
    if (f.width() != width) doc->setFrameSize({width, f.height()});
    double height = doc->fittingSize().height;
    // An unflipped document shorter than the clip would rest on the bottom edge, so without a
    // vertical scroller it is made at least as high as the visible area.
    if (!vScroller_ && !doc->isFlipped()) height = std::max(height, visible.height);
    if (doc->frame().height() != height) doc->setFrameSize({width, height});
    // The document may have shrunk under the current scroll position, so the same origin is
    // clamped again against the new size.
    clip_->scrollToPoint(clip_->bounds().origin);
}

void ScrollView::draw(GraphicsContext& ctx, const Rect&) {
    if (!drawsBackground_) return;
    ctx.setFillColor(background_);
    ctx.fillRect(bounds());
}

// ---- stack view ------------------------------------------------------------------------------

std::vector<ViewPtr> StackView::arrangedSubviews() const {
    std::vector<ViewPtr> out;
    for (auto& a : arranged_)
        if (auto v = a.view.lock()) out.push_back(v);
    return out;
}

// The view lands behind the existing centre views and ahead of those with a later gravity.
void StackView::addArrangedSubview(const ViewPtr& v) { addView(v, StackViewGravity::Center); }

void StackView::insertArrangedSubview(const ViewPtr& v, std::size_t index) {
    if (!v) return;
    // Removing first lets a view already in the stack be moved, and the index then counts the list
    // without it: moving A in A, B, C to index 2 gives B, C, A. Its visibility priority goes back
    // to must-hold.
    removeArrangedSubview(v);
    arranged_.insert(arranged_.begin() + long(std::min(index, arranged_.size())), {v, StackViewGravity::Center, kVisibilityMustHold, {}});
    if (v->superview() != this) addSubview(v);
    setNeedsLayout(true);
}

// Takes the view out of the arrangement only; it stays a subview with its last frame until someone
// removes it from its superview. Entries whose view has died are dropped in the same pass.
void StackView::removeArrangedSubview(const ViewPtr& v) {
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(),
                                   [&](const Arranged& a) { return a.view.expired() || a.view.lock() == v; }),
                    arranged_.end());
    setNeedsLayout(true);
}

void StackView::addView(const ViewPtr& v, StackViewGravity gravity) {
    if (!v) return;
    removeArrangedSubview(v);
    // Inserting before the first entry of a higher gravity value keeps the list grouped by
    // gravity, and keeps the order of adding within one group.
    auto after = std::find_if(arranged_.begin(), arranged_.end(),
                              [&](const Arranged& a) { return int(a.gravity) > int(gravity); });
    arranged_.insert(after, {v, gravity, kVisibilityMustHold, {}});
    if (v->superview() != this) addSubview(v);
    setNeedsLayout(true);
}

void StackView::setViews(const std::vector<ViewPtr>& views, StackViewGravity gravity) {
    // views() returns a separate vector, so the arrangement can change during this loop. Views of
    // the other gravities are left alone, and a view in both the old and the new set is removed
    // and added afresh.
    for (auto& old : this->views(gravity)) {
        removeArrangedSubview(old);
        if (old->superview() == this) old->removeFromSuperview();
    }
    for (auto& v : views) addView(v, gravity);
}

std::vector<ViewPtr> StackView::views(StackViewGravity gravity) const {
    std::vector<ViewPtr> out;
    for (auto& a : arranged_)
        if (a.gravity == gravity)
            if (auto v = a.view.lock()) out.push_back(v);
    return out;
}

// A view that is not arranged here counts as must-hold, so it is never a candidate for detaching.
double StackView::visibilityPriority(const ViewPtr& v) const {
    for (auto& a : arranged_)
        if (a.view.lock() == v) return a.visibility;
    return kVisibilityMustHold;
}

void StackView::setVisibilityPriority(double priority, const ViewPtr& v) {
    for (auto& a : arranged_)
        if (a.view.lock() == v) a.visibility = priority;
    setNeedsLayout(true);
}

namespace {
// Width and Height both mean stretching across the stack, whichever its orientation.
bool fills(int alignment) { return alignment == int(LayoutAttribute::Width) || alignment == int(LayoutAttribute::Height); }
}  // namespace

// Lists the views that take part in layout with the sizes they want, before any fitting. Both
// fittingSize and layout start from this.
std::vector<std::pair<ViewPtr, Size>> StackView::measured() const {
    const bool vertical = orientation_ == Orientation::Vertical;
    const double across = vertical ? bounds().width() - insets_.left - insets_.right
                                   : bounds().height() - insets_.top - insets_.bottom;
    std::vector<std::pair<ViewPtr, Size>> out;
    for (auto& a : arranged_) {
        auto v = a.view.lock();
        if (!v || (v->isHidden() && detachesHidden_)) continue;
        // A hidden view that is not detached takes no length of its own, yet it still counts as an
        // item and so keeps its spacing.
        Size s = v->isHidden() ? Size{} : v->fittingSize();
        // Detaching sets a view's frame to zero, and a view that measures itself by its frame
        // would then report nothing and never come back. The size remembered in fitAlong stands in
        // for it.
        if (a.detachedSize && s.width == 0 && s.height == 0) s = *a.detachedSize;
        // A view stretched across is measured at that width.
        if (vertical && fills(alignment_) && across > 0 && s.width != across)
            if (auto fitted = layout::constrainedFittingSize(*v, across)) s = *fitted;
        out.emplace_back(v, s);
    }
    return out;
}

// Makes the measured items fit the stack's length by editing their sizes or erasing them. It must
// run after measured(), which still needs the remembered sizes cleared here.
void StackView::fitAlong(std::vector<std::pair<ViewPtr, Size>>& out) {
    const bool vertical = orientation_ == Orientation::Vertical;
    for (auto& a : arranged_)
        if (auto v = a.view.lock(); v && !(v->isHidden() && detachesHidden_)) a.detachedSize.reset();
    // Detaching by visibility priority while the views do not fit.
    const double available = vertical ? bounds().height() - insets_.top - insets_.bottom
                                      : bounds().width() - insets_.left - insets_.right;
    // Spacing counts only between items, so detaching one also frees a gap: three views of 50 with
    // spacing 10 need 170, two need 110.
    auto length = [&] {
        double total = out.empty() ? 0 : spacing_ * double(out.size() - 1);
        for (auto& [v, s] : out) total += vertical ? s.height : s.width;
        return total;
    };
    const Orientation axis = vertical ? Orientation::Vertical : Orientation::Horizontal;
    auto along = [&](Size& s) -> double& { return vertical ? s.height : s.width; };
    // Each round shrinks one text field or detaches one view and then measures again. A field
    // already at zero is no longer a candidate, so the loop moves on to the next.
    while (length() > available && !out.empty()) {
        auto lowest = out.end(), softest = out.end();
        for (auto it = out.begin(); it != out.end(); ++it) {
            // With equal priorities the <= picks the later view, so views detach from the end of
            // the stack first. The choice of text field below works the same way.
            if (visibilityPriority(it->first) < kVisibilityMustHold &&
                (lowest == out.end() || visibilityPriority(it->first) <= visibilityPriority(lowest->first)))
                lowest = it;
            // Only a label or text field shrinks against its compression resistance: its text
            // truncates or clips. Other views keep their sizes (and the stack overflows) rather
            // than draw their content squeezed.
            const double resistance = it->first->contentCompressionResistancePriority(axis);
            if (along(it->second) > 0 && dynamic_cast<const TextField*>(it->first.get()) &&
                resistance < kVisibilityMustHold &&
                (softest == out.end() || resistance <= softest->first->contentCompressionResistancePriority(axis)))
                softest = it;
        }
        // What gives way first: a view detached by its visibility priority or one shrunk against
        // its compression resistance, the lower priority first (detaching on a tie).
        if (softest != out.end() &&
            (lowest == out.end() ||
             softest->first->contentCompressionResistancePriority(axis) < visibilityPriority(lowest->first))) {
            double& l = along(softest->second);
            // Takes off just the excess: with 230 needed and 200 available, a field of 80 becomes
            // 50. A field of 20 becomes 0 and the remaining 10 is left to the next round.
            l = std::max(0.0, l - (length() - available));
            continue;
        }
        // Nothing left may give way, so the stack overflows.
        if (lowest == out.end()) break;
        // The size must be saved before the frame is zeroed, so that a later layout with more room
        // can bring the view back.
        for (auto& a : arranged_)
            if (a.view.lock() == lowest->first) a.detachedSize = lowest->second;
        lowest->first->setFrameSize({0, 0});
        out.erase(lowest);
    }
}

// The size with every view attached, since fitAlong is not applied. Vertical views of 20 and 30
// with spacing 8 and insets of 5 at top and bottom give a height of 68.
Size StackView::fittingSize() const {
    const bool vertical = orientation_ == Orientation::Vertical;
    double along = 0, across = 0;
    auto items = measured();
    for (auto& [v, s] : items) {
        along += vertical ? s.height : s.width;
        across = std::max(across, vertical ? s.width : s.height);
    }
    if (items.size() > 1) along += spacing_ * double(items.size() - 1);
    // With a stretching alignment the current extent is a lower bound, so the result does not fall
    // below the room the views now fill.
    if (fills(alignment_)) across = std::max(across, vertical ? bounds().width() - insets_.left - insets_.right
                                                             : bounds().height() - insets_.top - insets_.bottom);
    return vertical ? Size{across + insets_.left + insets_.right, along + insets_.top + insets_.bottom}
                    : Size{along + insets_.left + insets_.right, across + insets_.top + insets_.bottom};
}

void StackView::layout() {
    const bool vertical = orientation_ == Orientation::Vertical;
    auto items = measured();
    fitAlong(items);
    if (items.empty()) return;
    const double start = vertical ? insets_.top : insets_.left;
    const double available = (vertical ? bounds().height() - insets_.top - insets_.bottom
                                       : bounds().width() - insets_.left - insets_.right);
    const double acrossStart = vertical ? insets_.left : insets_.top;
    const double across = vertical ? bounds().width() - insets_.left - insets_.right
                                   : bounds().height() - insets_.top - insets_.bottom;
    const std::size_t n = items.size();
    std::vector<double> lengths;
    double total = 0;
    for (auto& [v, s] : items) lengths.push_back(vertical ? s.height : s.width), total += lengths.back();
    double gap = spacing_;
    // Negative when the views overflow; the cases that share out spare length then leave the
    // measured lengths and the gap as they are.
    const double spare = available - total - spacing_ * double(n - 1);
    switch (distribution_) {
    case StackDistribution::Fill:
        // The last view takes all the spare length.
        if (spare > 0) lengths.back() += spare;
        break;
    case StackDistribution::FillEqually:
        // Measured lengths are ignored here; each view gets the same share of the room left after
        // the gaps.
        std::fill(lengths.begin(), lengths.end(), std::max(0.0, (available - spacing_ * double(n - 1)) / double(n)));
        break;
    case StackDistribution::FillProportionally:
        // Spare length is shared by measured length: 50 and 100 with 30 to spare become 60 and
        // 120.
        if (total > 0 && spare > 0)
            for (auto& l : lengths) l += spare * l / total;
        break;
    case StackDistribution::EqualSpacing:
    case StackDistribution::EqualCentering:
        // Both distributions widen the gaps equally: three views with 40 to spare get 20 more in
        // each of the two gaps.
        if (n > 1 && spare > 0) gap = spacing_ + spare / double(n - 1);
        break;
    default: break;
    }
    // Gravity areas: the centre area is centred in the room the others leave, the bottom area
    // ends at the end; without room they follow one another.
    std::vector<double> positions(n);
    double pos = start;
    // Lays the views end to end from the start. Gravity areas only shift these positions, and top
    // views keep them.
    for (std::size_t i = 0; i < n; ++i) positions[i] = pos, pos += lengths[i] + gap;
    if (distribution_ == StackDistribution::GravityAreas && spare > 0) {
        auto gravityOf = [&](const ViewPtr& v) {
            for (auto& a : arranged_)
                if (a.view.lock() == v) return a.gravity;
            return StackViewGravity::Center;
        };
        // Every length summed here includes its trailing gap. With 300 available from 0, a gap of
        // 10 and views of 50, 40 and 30 at top, centre and bottom, topEnd is 60, centreLength 50
        // and bottomLength 40. The centre view moves from 60 by 75 to 135, and the bottom view
        // goes to 270 and ends at 300.
        double centreLength = 0, topEnd = start;
        bool anyCentre = false;
        for (std::size_t i = 0; i < n; ++i) {
            auto g = gravityOf(items[i].first);
            if (g == StackViewGravity::Top) topEnd = positions[i] + lengths[i] + gap;
            if (g == StackViewGravity::Center) centreLength += lengths[i] + gap, anyCentre = true;
        }
        double bottomLength = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (gravityOf(items[i].first) == StackViewGravity::Bottom) bottomLength += lengths[i] + gap;
        double end = start + available;
        double centreShift = anyCentre ? std::max(0.0, std::floor((end - bottomLength - topEnd - centreLength) / 2)) : 0;
        // The last bottom view has no gap after it, so one gap is given back to make it touch the
        // end.
        double bottomPos = end - bottomLength + gap;
        for (std::size_t i = 0; i < n; ++i) {
            auto g = gravityOf(items[i].first);
            if (g == StackViewGravity::Center) positions[i] += centreShift;
            if (g == StackViewGravity::Bottom) positions[i] = bottomPos, bottomPos += lengths[i] + gap;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [v, s] = items[i];
        double size = vertical ? s.width : s.height;
        double offset = acrossStart;
        const int a = alignment_;
        // A stretched view takes the whole breadth; otherwise it keeps its measured one and is
        // placed by the alignment, at the start edge if no case below matches.
        if (fills(a)) size = std::max(0.0, across);
        else if (a == int(LayoutAttribute::CenterX) || a == int(LayoutAttribute::CenterY)) offset += std::round((across - size) / 2);
        else if (a == int(LayoutAttribute::Trailing) || a == int(LayoutAttribute::Right) || a == int(LayoutAttribute::Bottom))
            offset += across - size;
        v->setFrame(vertical ? Rect(offset, positions[i], size, lengths[i]) : Rect(positions[i], offset, lengths[i], size));
    }
}

// ---- split view ------------------------------------------------------------------------------

void SplitView::adjustSubviews() {
    // Gives the panes equal shares, discarding their present proportions: 310 wide with three
    // panes and dividers of 5 gives panes of 100 at 0, 105 and 210.
    auto subs = subviews();
    if (subs.empty()) return;
    double total = (vertical_ ? bounds().width() : bounds().height()) - dividerThickness() * double(subs.size() - 1);
    double each = std::max(0.0, total / double(subs.size())), pos = 0;
    for (auto& v : subs) {
        v->setFrame(vertical_ ? Rect(pos, 0, each, bounds().height()) : Rect(0, pos, bounds().width(), each));
        pos += each + dividerThickness();
    }
}

// Scales the panes in proportion to their present lengths. Panes of 100 and 200 with a divider of
// 10, going from 310 to 610, become 200 and 400. A collapsed pane stays at zero unless it is the
// last.
void SplitView::resizeSubviewsWithOldSize(Size old) {
    auto subs = subviews();
    if (subs.empty()) return;
    const double dividers = dividerThickness() * double(subs.size() - 1);
    const double before = (vertical_ ? old.width : old.height) - dividers;
    const double after = (vertical_ ? bounds().width() : bounds().height()) - dividers;
    double oldSum = 0;
    for (auto& v : subs) oldSum += vertical_ ? v->frame().width() : v->frame().height();
    // Without an earlier length there are no proportions to keep, and dividing by oldSum would
    // fail, so the panes are split equally.
    if (before <= 0 || oldSum <= 0) {
        adjustSubviews();
        return;
    }
    double pos = 0;
    for (std::size_t i = 0; i < subs.size(); ++i) {
        double len = vertical_ ? subs[i]->frame().width() : subs[i]->frame().height();
        // The last pane takes what is left, so rounding never leaves a band.
        double next = i + 1 == subs.size() ? std::max(0.0, (vertical_ ? bounds().width() : bounds().height()) - pos)
                                           : std::round(len * after / oldSum);
        subs[i]->setFrame(vertical_ ? Rect(pos, 0, next, bounds().height()) : Rect(0, pos, bounds().width(), next));
        pos += next + dividerThickness();
    }
}

// Moves the divider after pane i by resizing only the two panes beside it; their outer edges stay
// put. Panes at 0 to 100 and 110 to 310 with a divider of 10, set to 150, become 0 to 150 and 160
// to 310. An index without a following pane is ignored.
void SplitView::setPosition(double position, std::size_t i) {
    auto subs = subviews();
    if (i + 1 >= subs.size()) return;
    Rect a = subs[i]->frame(), b = subs[i + 1]->frame();
    double start = vertical_ ? a.minX() : a.minY(), end = vertical_ ? b.maxX() : b.maxY();
    double lowest = start, highest = end - dividerThickness();
    if (auto d = delegate()) {
        lowest = d->constrainMinCoordinate(*this, lowest, i);
        highest = d->constrainMaxCoordinate(*this, highest, i);
    }
    // The delegate's limits may cross, which std::clamp does not allow; the minimum wins then.
    position = lowest <= highest ? std::clamp(position, lowest, highest) : lowest;
    // The delegate can narrow the range but not push the divider outside the two panes.
    position = std::clamp(position, start, end - dividerThickness());
    double firstLen = position - start, secondStart = position + dividerThickness();
    if (vertical_) {
        subs[i]->setFrame(Rect(start, a.minY(), firstLen, a.height()));
        subs[i + 1]->setFrame(Rect(secondStart, b.minY(), end - secondStart, b.height()));
    } else {
        subs[i]->setFrame(Rect(a.minX(), start, a.width(), firstLen));
        subs[i + 1]->setFrame(Rect(b.minX(), secondStart, b.width(), end - secondStart));
    }
}

bool SplitView::canCollapse(const ViewPtr& pane) {
    auto d = delegate();
    // Without a delegate no pane can collapse.
    return d && d->canCollapseSubview(*this, pane);
}

// Collapse is read from the pane's length along the split, not from a stored flag, so whatever
// resizes the pane also changes the answer.
bool SplitView::isSubviewCollapsed(const ViewPtr& v) const {
    Rect f = v->frame();
    return vertical_ ? f.width() <= 0 : f.height() <= 0;
}

// ---- tab view --------------------------------------------------------------------------------

std::shared_ptr<TabViewItem> TabViewItem::withViewController(const ViewControllerPtr& vc) {
    auto item = std::make_shared<TabViewItem>();
    item->vc_ = vc;
    // The title is read once, so a later change of the controller's title does not reach the
    // label. The controller's view is not asked for until view() is called.
    if (vc) item->label_ = vc->title();
    return item;
}

ViewPtr TabViewItem::view() const { return vc_ ? vc_->view() : view_; }

void TabView::addTabViewItem(const TabViewItemPtr& item) { insertTabViewItem(item, items_.size()); }

void TabView::insertTabViewItem(const TabViewItemPtr& item, std::size_t index) {
    if (!item) return;
    items_.insert(items_.begin() + long(std::min(index, items_.size())), item);
    // shared_from_this needs the tab view to be owned by a shared_ptr already, so items cannot be
    // added in its constructor.
    item->tabView_ = std::static_pointer_cast<TabView>(shared_from_this());
    // The first item selects itself. If the delegate refuses it, nothing is selected and the next
    // insertion tries again with its own item.
    if (!selected_) selectTabViewItem(item);
}

void TabView::removeTabViewItem(const TabViewItemPtr& item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->tabView_.reset();
    if (selected_ == item) {
        if (auto v = item->view()) v->removeFromSuperview();
        // Cleared before the next selection, so that selectTabViewItem does not treat the removed
        // item as the one being left. The delegate may refuse the first remaining item, which
        // leaves the tab view empty.
        selected_.reset();
        if (!items_.empty()) selectTabViewItem(items_.front());
    }
}

long TabView::indexOfTabViewItem(const TabViewItemPtr& item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : long(it - items_.begin());
}

// Returns the first match, so with duplicate identifiers the later items cannot be reached this
// way.
long TabView::indexOfTabViewItemWithIdentifier(const Value& identifier) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->identifier() == identifier) return long(i);
    return -1;
}

void TabView::selectTabViewItemAt(std::size_t index) {
    if (index < items_.size()) selectTabViewItem(items_[index]);
}

void TabView::selectTabViewItemWithIdentifier(const Value& identifier) {
    long i = indexOfTabViewItemWithIdentifier(identifier);
    if (i >= 0) selectTabViewItem(items_[std::size_t(i)]);
}

void TabView::selectTabViewItem(const TabViewItemPtr& item) {
    // An item must already belong to this tab view, and choosing the selected one again sends the
    // delegate nothing.
    if (!item || item == selected_ || indexOfTabViewItem(item) < 0) return;
    auto d = delegate();
    // The refusal comes before any change, so the old item stays fully in place.
    if (d && !d->shouldSelect(*this, item)) return;
    if (d) d->willSelect(*this, item);
    if (selected_) {
        if (auto vc = selected_->viewController()) vc->notifyDisappear();
        if (auto v = selected_->view()) v->removeFromSuperview();
    }
    // Set before the new view is added, so code that runs during the insertion already sees the
    // new selection.
    selected_ = item;
    if (auto v = item->view()) {
        // The view gets the current bounds now, since it missed any resizing while out of the
        // hierarchy; the mask keeps it in step afterwards.
        v->setFrame(bounds());
        v->setAutoresizingMask(AutoresizingMask::WidthSizable | AutoresizingMask::HeightSizable);
        addSubview(v);
    }
    // The controller is told it appears only when the tab view is in a window, and after its view
    // has been added.
    if (auto vc = item->viewController(); vc && window()) vc->notifyAppear();
    if (d) d->didSelect(*this, item);
}

}  // namespace plat
