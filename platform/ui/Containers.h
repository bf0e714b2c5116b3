#pragma once
// Views that hold other views: scroll views with their clip view, stack, split and tab views.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/View.h"
#include "ui/ViewController.h"

namespace plat {

// Shows part of its document view; its bounds origin is the scroll position.
class ClipView : public View {
public:
    using View::View;
    std::string className() const override { return "NSClipView"; }
    ViewPtr documentView() const { return subviews().empty() ? nullptr : subviews().front(); }
    bool isFlipped() const override;
    // Scrolls to the point (document coordinates), kept within the document.
    void scrollToPoint(Point p);
    Point constrainScrollPoint(Point p) const;
    Rect documentRect() const;
};

class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = Rect());
    std::string className() const override { return "NSScrollView"; }
    const std::shared_ptr<ClipView>& contentView() const { return clip_; }
    ViewPtr documentView() const { return clip_->documentView(); }
    void setDocumentView(const ViewPtr& v);
    Rect documentVisibleRect() const;
    Size contentSize() const { return clip_->frame().size; }
    bool hasVerticalScroller() const { return vScroller_; }
    void setHasVerticalScroller(bool h) { vScroller_ = h; }
    bool hasHorizontalScroller() const { return hScroller_; }
    void setHasHorizontalScroller(bool h) { hScroller_ = h; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d) { drawsBackground_ = d; }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color c) { background_ = c; }
    double magnification() const { return magnification_; }
    void setMagnification(double m) { magnification_ = m; }
    void setFrame(const Rect& frame) override;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;
    // Moves the visible part by the event's deltas (a positive delta y shows what lies above).
    void scrollWheel(const Event& event) override;
    // A document view that sizes to its content (a stack view, or one that does not translate its
    // autoresizing mask) is made as wide as the visible part (wider only with a horizontal
    // scroller) and as tall as its fitting size; the scroll position stays within it.
    void layout() override;

protected:
    bool laysOutEveryPass() const override { return true; }

private:
    std::shared_ptr<ClipView> clip_;
    bool vScroller_ = false, hScroller_ = false, drawsBackground_ = true;
    Color background_ = Color::white();
    double magnification_ = 1;
};

// NSStackView.Gravity: areas of a stack, first to last.
enum class StackViewGravity { Top = 1, Leading = 1, Center = 2, Bottom = 3, Trailing = 3 };

// NSStackView.Distribution values.
namespace StackDistribution {
constexpr int GravityAreas = -1, Fill = 0, FillEqually = 1, FillProportionally = 2, EqualSpacing = 3, EqualCentering = 4;
}

// Lays its arranged views out in a row or column at their fitting sizes, spacing apart, within its
// edge insets. Hidden views are detached (they take no place and no spacing). Across, the
// alignment places them (a LayoutAttribute value: Leading or Top, CenterX or CenterY, Trailing or
// Bottom, Width or Height to fill; NotAnAttribute: leading); along, the distribution (gravity
// areas: the top area from the start, the centre area centred in what is left, the bottom area at
// the end). Its fitting and intrinsic size is what it holds.
class StackView : public View {
public:
    using View::View;
    std::string className() const override { return "NSStackView"; }
    Orientation orientation() const { return orientation_; }
    void setOrientation(Orientation o) { orientation_ = o; }
    double spacing() const { return spacing_; }
    void setSpacing(double s) { spacing_ = s; }
    EdgeInsets edgeInsets() const { return insets_; }
    void setEdgeInsets(EdgeInsets e) { insets_ = e; }
    int alignment() const { return alignment_; }
    void setAlignment(int a) { alignment_ = a; }
    int distribution() const { return distribution_; }
    void setDistribution(int d) { distribution_ = d; }
    std::vector<ViewPtr> arrangedSubviews() const;
    void addArrangedSubview(const ViewPtr& v);
    void insertArrangedSubview(const ViewPtr& v, std::size_t index);
    void removeArrangedSubview(const ViewPtr& v);
    // Gravity areas: views added with a gravity are arranged after those of earlier areas and
    // before those of later ones; plain arranged subviews belong to the centre.
    void addView(const ViewPtr& v, StackViewGravity gravity);
    // Replaces the views of one area (they leave the stack's subviews) by `views`, in order.
    void setViews(const std::vector<ViewPtr>& views, StackViewGravity gravity);
    std::vector<ViewPtr> views(StackViewGravity gravity) const;
    bool detachesHiddenViews() const { return detachesHidden_; }
    void setDetachesHiddenViews(bool d) { detachesHidden_ = d; }
    // NSStackView.VisibilityPriority: when the views do not fit along the stack, those below
    // must-hold (1000) are detached, the lowest first (the last of equals first), until the rest
    // fit; a detached view keeps its place in the list with a zero size and comes back when there
    // is room. A label or text field whose compression resistance along the stack is below the
    // next view's visibility priority (or below must-hold when none is left to detach) shrinks
    // instead, its text truncated or clipped; other views keep their sizes.
    static constexpr double kVisibilityMustHold = 1000;
    double visibilityPriority(const ViewPtr& v) const;
    void setVisibilityPriority(double priority, const ViewPtr& v);
    void layout() override;
    Size fittingSize() const override;
    Size intrinsicContentSize() const override { return fittingSize(); }
    bool isFlipped() const override { return true; }

protected:
    bool laysOutEveryPass() const override { return true; }

private:
    struct Arranged {
        std::weak_ptr<View> view;
        StackViewGravity gravity;
        double visibility = kVisibilityMustHold;
        // The size the view had when it was detached for want of room, which its zero frame no
        // longer tells; none while it takes its place.
        std::optional<Size> detachedSize;
    };
    std::vector<Arranged> arranged_;
    Orientation orientation_ = Orientation::Horizontal;
    double spacing_ = 8;
    EdgeInsets insets_;
    int alignment_ = 0, distribution_ = -1;
    bool detachesHidden_ = true;
    // The arranged views that take place, with their fitting sizes at the stack's inner width
    // (vertical) or height (horizontal), a view detached for want of room at the size it had.
    // Changes nothing.
    std::vector<std::pair<ViewPtr, Size>> measured() const;
    // The layout pass's own step after measured(): views detached before are measured afresh,
    // then, while `items` do not fit along the stack, a view is detached (it leaves `items`, keeps
    // its size in its entry and is given a zero frame) or a label shrinks, as kVisibilityMustHold
    // says.
    void fitAlong(std::vector<std::pair<ViewPtr, Size>>& items);
};

class SplitView;

// What a split view asks before it moves a divider or collapses a pane.
class SplitViewDelegate {
public:
    virtual ~SplitViewDelegate() = default;
    // The nearest the divider may come to the start, given the split view's own limit.
    virtual double constrainMinCoordinate(SplitView&, double proposedMinimum, std::size_t) { return proposedMinimum; }
    // The farthest it may go towards the end.
    virtual double constrainMaxCoordinate(SplitView&, double proposedMaximum, std::size_t) { return proposedMaximum; }
    virtual bool canCollapseSubview(SplitView&, const ViewPtr&) { return false; }
};

class SplitView : public View {
public:
    using View::View;
    std::string className() const override { return "NSSplitView"; }
    std::shared_ptr<SplitViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SplitViewDelegate>& d) { delegate_ = d; }
    // Whether the delegate lets the pane collapse (never without a delegate).
    bool canCollapse(const ViewPtr& pane);
    // Vertical: panes side by side.
    bool isVertical() const { return vertical_; }
    void setVertical(bool v) { vertical_ = v; }
    // NSSplitViewDividerStyle values.
    enum class DividerStyle { Thick = 1, Thin = 2, PaneSplitter = 3 };
    DividerStyle dividerStyle() const { return dividerStyle_; }
    void setDividerStyle(DividerStyle s) { dividerStyle_ = s; }
    // Subclasses set their own thickness; thick dividers are 9 points, the others 1.
    virtual double dividerThickness() const { return dividerStyle_ == DividerStyle::Thick ? 9 : 1; }
    std::vector<ViewPtr> arrangedSubviews() const { return subviews(); }
    void addArrangedSubview(const ViewPtr& v) { addSubview(v); adjustSubviews(); }
    // Moves divider i so the pane before it ends at `position`, within the delegate's limits.
    void setPosition(double position, std::size_t dividerIndex);
    bool isSubviewCollapsed(const ViewPtr& v) const;
    void adjustSubviews();
    // The panes share a change of the split view's length in proportion to their lengths (a
    // collapsed pane stays collapsed) and fill it across.
    void resizeSubviewsWithOldSize(Size oldSize) override;
    bool isFlipped() const override { return true; }

private:
    bool vertical_ = true;
    DividerStyle dividerStyle_ = DividerStyle::Thin;
    std::weak_ptr<SplitViewDelegate> delegate_;
};

class TabView;

class TabViewItem : public Object {
public:
    explicit TabViewItem(Value identifier = {}) : identifier_(std::move(identifier)) {}
    static std::shared_ptr<TabViewItem> withViewController(const ViewControllerPtr& vc);
    std::string className() const override { return "NSTabViewItem"; }
    const Value& identifier() const { return identifier_; }
    void setIdentifier(Value v) { identifier_ = std::move(v); }
    const std::string& label() const { return label_; }
    void setLabel(std::string l) { label_ = std::move(l); }
    ViewPtr view() const;
    void setView(const ViewPtr& v) { view_ = v; }
    ViewControllerPtr viewController() const { return vc_; }
    void setViewController(const ViewControllerPtr& vc) { vc_ = vc; }
    std::shared_ptr<TabView> tabView() const { return tabView_.lock(); }

private:
    friend class TabView;
    Value identifier_;
    std::string label_;
    ViewPtr view_;
    ViewControllerPtr vc_;
    std::weak_ptr<TabView> tabView_;
};
using TabViewItemPtr = std::shared_ptr<TabViewItem>;

class TabViewDelegate {
public:
    virtual ~TabViewDelegate() = default;
    virtual bool shouldSelect(TabView&, const TabViewItemPtr&) { return true; }
    virtual void willSelect(TabView&, const TabViewItemPtr&) {}
    virtual void didSelect(TabView&, const TabViewItemPtr&) {}
};

// Shows the selected item's view as its only subview, filling its bounds.
class TabView : public View {
public:
    using View::View;
    std::string className() const override { return "NSTabView"; }
    const std::vector<TabViewItemPtr>& tabViewItems() const { return items_; }
    void addTabViewItem(const TabViewItemPtr& item);
    void insertTabViewItem(const TabViewItemPtr& item, std::size_t index);
    void removeTabViewItem(const TabViewItemPtr& item);
    long indexOfTabViewItem(const TabViewItemPtr& item) const;
    long indexOfTabViewItemWithIdentifier(const Value& identifier) const;
    void selectTabViewItemAt(std::size_t index);
    void selectTabViewItemWithIdentifier(const Value& identifier);
    void selectTabViewItem(const TabViewItemPtr& item);
    TabViewItemPtr selectedTabViewItem() const { return selected_; }
    std::shared_ptr<TabViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TabViewDelegate>& d) { delegate_ = d; }

private:
    std::vector<TabViewItemPtr> items_;
    TabViewItemPtr selected_;
    std::weak_ptr<TabViewDelegate> delegate_;
};

}  // namespace plat
