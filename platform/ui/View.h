#pragma once
// Views of the windowing toolkit, headless: frames and bounds in the platform's coordinate rules
// (y up unless flipped), a tree of subviews held strongly with a weak superview, autoresizing
// applied on resize, layer properties drawn by the renderer, and constraints solved by the layout
// engine (ui/layout) in the layout pass before drawing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "ui/Cursor.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Image.h"
#include "ui/Event.h"

namespace plat {

class Window;
class View;
using ViewPtr = std::shared_ptr<View>;
namespace layout {
struct ScopeCache;
}

// NSUserInterfaceLayoutOrientation values.
enum class Orientation { Horizontal = 0, Vertical = 1 };

// Layer properties of a layer-backed view (the parts the application sets).
class Layer : public Object {
public:
    std::string className() const override { return "CALayer"; }
    std::optional<Color> backgroundColor;
    std::optional<Color> borderColor;
    double borderWidth = 0;
    double cornerRadius = 0;
    bool masksToBounds = false;
    double opacity = 1;
    bool hidden = false;
    // Drawn scaled to the layer's bounds.
    Image contents;
    // Only the alpha of the mask's contents, stretched over the mask's frame, is used; the
    // layer's view draws nothing outside that frame.
    std::shared_ptr<Layer> mask;
    // Frame within the owning view's bounds (sublayers only).
    Rect frame;
    std::vector<std::shared_ptr<Layer>> sublayers;
    std::string name;
};

// A layer that fills its bounds with a linear gradient (over its background, under its
// sublayers): colours at locations from 0 to 1 (spread evenly when there are none), from the
// start point to the end point in the layer's unit coordinates ((0, 0) its origin, (1, 1) the far
// corner). Beyond the ends the end colours continue.
class GradientLayer : public Layer {
public:
    std::string className() const override { return "CAGradientLayer"; }
    std::vector<Color> colors;
    std::vector<double> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
};

namespace AutoresizingMask {
constexpr unsigned None = 0, MinXMargin = 1, WidthSizable = 2, MaxXMargin = 4, MinYMargin = 8, HeightSizable = 16,
                   MaxYMargin = 32;
}

// NSLayoutAttribute and NSLayoutRelation values.
enum class LayoutAttribute { NotAnAttribute = 0, Left = 1, Right = 2, Top = 3, Bottom = 4, Leading = 5, Trailing = 6,
                             Width = 7, Height = 8, CenterX = 9, CenterY = 10, LastBaseline = 11, FirstBaseline = 12 };
enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

// A layout constraint: first.attribute relation multiplier * second.attribute + constant, required at
// priority 1000, weighed below. Active once added to a view (the views' nearest common ancestor,
// or the view itself for its own size); solved in the layout pass. What it relates (its views,
// their attributes, the relation and the multiplier) is fixed when it is made, as the platform's
// is: another relation is another constraint. Its constant and priority may change.
class LayoutConstraint : public Object {
public:
    LayoutConstraint(const ViewPtr& first, LayoutAttribute a1, LayoutRelation rel, const ViewPtr& second,
                     LayoutAttribute a2, double multiplier, double constant)
        : firstItem(first), secondItem(second), firstAttribute(a1), secondAttribute(a2), relation(rel),
          multiplier(multiplier), constant(constant) {}
    std::string className() const override { return "NSLayoutConstraint"; }
    static std::shared_ptr<LayoutConstraint> make(const ViewPtr& first, LayoutAttribute a1, LayoutRelation rel,
                                                  const ViewPtr& second, LayoutAttribute a2, double multiplier,
                                                  double constant);
    const std::weak_ptr<View> firstItem, secondItem;
    const LayoutAttribute firstAttribute, secondAttribute;
    const LayoutRelation relation;
    const double multiplier;
    double constant = 0, priority = 1000;
    std::string identifier;
    bool active = false;
    // Set once the engine has logged that the constraint cannot hold: it is logged once.
    bool reportedUnsatisfiable = false;
};
using ConstraintPtr = std::shared_ptr<LayoutConstraint>;

// NSTrackingArea options.
namespace TrackingOptions {
constexpr unsigned MouseEnteredAndExited = 1, MouseMoved = 2, CursorUpdate = 4, ActiveWhenFirstResponder = 0x10,
                   ActiveInKeyWindow = 0x20, ActiveInActiveApp = 0x40, ActiveAlways = 0x80, AssumeInside = 0x100,
                   InVisibleRect = 0x200, EnabledDuringMouseDrag = 0x400;
}

class TrackingArea : public Object {
public:
    TrackingArea(Rect rect, unsigned options, std::weak_ptr<Object> owner, Dictionary userInfo = {})
        : rect(rect), options(options), owner(std::move(owner)), userInfo(std::move(userInfo)) {}
    std::string className() const override { return "NSTrackingArea"; }
    Rect rect;
    unsigned options;
    std::weak_ptr<Object> owner;
    Dictionary userInfo;
};
using TrackingAreaPtr = std::shared_ptr<TrackingArea>;

enum class WindowOrderingMode { Below = -1, Out = 0, Above = 1 };

class View : public Object {
public:
    explicit View(Rect frame = Rect());
    ~View() override;
    std::string className() const override { return "NSView"; }
    ViewPtr self() { return std::static_pointer_cast<View>(shared_from_this()); }

    // Geometry.
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    void setFrameOrigin(Point p);
    void setFrameSize(Size s);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& b);
    void setBoundsOrigin(Point p);
    // While set, each change of the bounds posts "NSViewBoundsDidChangeNotification" with the view
    // as sender on the default centre.
    bool postsBoundsChangedNotifications() const { return postsBoundsChanged_; }
    void setPostsBoundsChangedNotifications(bool posts) { postsBoundsChanged_ = posts; }
    // While set, each change of the frame posts "NSViewFrameDidChangeNotification" likewise.
    bool postsFrameChangedNotifications() const { return postsFrameChanged_; }
    void setPostsFrameChangedNotifications(bool posts) { postsFrameChanged_ = posts; }
    virtual bool isFlipped() const { return flipped_; }
    void setFlipped(bool f) { flipped_ = f; }
    // The part of the bounds not hidden by an enclosing clip view.
    Rect visibleRect() const;

    // Tree.
    View* superview() const { return superview_; }
    ViewPtr superviewPtr() const;
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    void addSubview(const ViewPtr& v);
    void addSubview(const ViewPtr& v, WindowOrderingMode place, const ViewPtr& relativeTo);
    void removeFromSuperview();
    void setSubviews(const std::vector<ViewPtr>& views);
    void replaceSubview(const ViewPtr& old, const ViewPtr& replacement);
    bool isDescendantOf(const View* v) const;
    std::shared_ptr<Window> window() const;
    // Depth-first in order, the view itself first.
    void forEachDescendant(const std::function<void(View&)>& visit);

    // Hooks.
    virtual void viewWillMoveToSuperview(View*) {}
    virtual void viewDidMoveToSuperview() {}
    virtual void viewDidMoveToWindow() {}
    // Called after a subview was added.
    virtual void didAddSubview(View*) {}

    // Appearance and identity.
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool h);
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double a) { alpha_ = a; }
    const std::optional<std::string>& identifier() const { return identifier_; }
    void setIdentifier(std::optional<std::string> id) { identifier_ = std::move(id); }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string t) { toolTip_ = std::move(t); }
    // Appearance name, e.g. "NSAppearanceNameAqua"; empty: inherited.
    const std::string& appearanceName() const { return appearance_; }
    void setAppearanceName(std::string n) { appearance_ = std::move(n); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    // The view itself or its first descendant (depth first, in subview order) with the tag.
    ViewPtr viewWithTag(int tag);

    // Layer.
    bool wantsLayer() const { return layer_ != nullptr; }
    void setWantsLayer(bool w);
    // Null unless the view wants a layer.
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // Autoresizing and layout.
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    virtual void resizeSubviewsWithOldSize(Size oldSize);
    virtual void resizeWithOldSuperviewSize(Size oldSize);
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesMask_ = t; }
    const std::vector<ConstraintPtr>& constraints() const { return constraints_; }
    void addConstraint(const ConstraintPtr& c);
    void addConstraints(const std::vector<ConstraintPtr>& cs);
    void removeConstraint(const ConstraintPtr& c);
    void removeConstraints(const std::vector<ConstraintPtr>& cs);
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool n) { needsLayout_ = n; }
    // Lays the view's own subviews out (containers arrange what they hold); called in the layout
    // pass after the constraints of the view's scope were solved.
    virtual void layout() {}
    // The layout pass: solves the constraints of the subtree, scope by scope from the top, and
    // calls layout() where it is needed. Drawing a window or a view runs it first.
    void layoutSubtreeIfNeeded();
    // The size the view asks for: what the constraints under it allow at the least (when they
    // move any of its descendants), else its frame size, unless a subclass knows better.
    virtual Size fittingSize() const;
    // {-1, -1}: none; a negative side: none on that axis.
    virtual Size intrinsicContentSize() const { return {-1, -1}; }
    // How hard the view holds to its intrinsic size against growing (hugging, 250 by default) and
    // against shrinking (compression resistance, 750).
    double contentHuggingPriority(Orientation o) const { return hugging_[int(o)]; }
    void setContentHuggingPriority(double p, Orientation o) { hugging_[int(o)] = p; }
    double contentCompressionResistancePriority(Orientation o) const { return compression_[int(o)]; }
    void setContentCompressionResistancePriority(double p, Orientation o) { compression_[int(o)] = p; }
    // The layout engine's record of the last system it solved in this view's scope.
    std::shared_ptr<layout::ScopeCache>& layoutCache() { return layoutCache_; }

    // Drawing.
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay(bool n) { needsDisplay_ = n; }
    // Draws the view's own content in its coordinate system (the context's current one).
    virtual void draw(GraphicsContext& ctx, const Rect& dirtyRect);
    // Draws the view and its subviews; the context must be in the superview's coordinates.
    void displayIn(GraphicsContext& ctx);
    // The view alone at `scale` pixels per point, size = bounds size.
    Image renderImage(double scale = 1.0);
    // Where the platform's focus ring goes round the view (its own coordinates) while it is the
    // first responder of the key window: nowhere (an empty rectangle), unless a view says where,
    // as the platform's views draw none unless they give a mask. Text fields give their bounds.
    virtual Rect focusRingMaskBounds() const { return Rect(); }
    // Whether the ring shows now.
    bool showsFocusRing() const;

    // Points and rectangles; a null view means the window's base coordinates.
    Point convertPointToWindow(Point p) const;
    Point convertPointFromWindow(Point p) const;
    Point convertPoint(Point p, const View* from) const;
    Point convertPointTo(Point p, const View* to) const;
    Rect convertRect(const Rect& r, const View* from) const;
    Rect convertRectTo(const Rect& r, const View* to) const;
    // The deepest visible view under a point given in the superview's coordinates.
    virtual View* hitTest(Point pointInSuperview);
    bool mouseInRect(Point p, const Rect& r) const { return r.contains(p); }

    // Scrolling: moves enclosing clip views so the rect (own coordinates) becomes visible.
    void scrollRectToVisible(const Rect& r);
    class ScrollView* enclosingScrollView() const;

    // Tracking areas. Mouse moves sent to the window give entered/exited calls to the area's
    // owner when it is a view, else to the view that holds the area.
    const std::vector<TrackingAreaPtr>& trackingAreas() const { return trackingAreas_; }
    void addTrackingArea(const TrackingAreaPtr& a) { trackingAreas_.push_back(a); }
    void removeTrackingArea(const TrackingAreaPtr& a);
    virtual void updateTrackingAreas() {}

    // Cursor rectangles (own coordinates), kept until discarded.
    struct CursorRect {
        Rect rect;
        Cursor cursor;
    };
    void addCursorRect(const Rect& r, const Cursor& cursor) { cursorRects_.push_back({r, cursor}); }
    void discardCursorRects() { cursorRects_.clear(); }
    const std::vector<CursorRect>& cursorRects() const { return cursorRects_; }

    // The menu item whose view this is (a plat::MenuItem), or null.
    ObjectPtr enclosingMenuItem() const { return enclosingMenuItem_.lock(); }
    void setEnclosingMenuItem(const ObjectPtr& item) { enclosingMenuItem_ = item; }

    // Responding to events.
    virtual bool acceptsFirstResponder() const { return false; }
    // Asked as the window makes the view its first responder; false refuses.
    virtual bool becomeFirstResponder() { return true; }
    // Asked as the window gives the first responder to another view (or itself); false refuses.
    virtual bool resignFirstResponder() { return true; }
    // Whether a click in the view makes a panel that is not key the key window.
    virtual bool needsPanelToBecomeKey() const { return false; }
    virtual void mouseDown(const Event&) {}
    virtual void mouseUp(const Event&) {}
    virtual void mouseDragged(const Event&) {}
    virtual void mouseMoved(const Event&) {}
    virtual void mouseEntered(const Event&) {}
    virtual void mouseExited(const Event&) {}
    virtual void rightMouseDown(const Event&) {}
    // Passed up to the enclosing views until one scrolls (a scroll view).
    virtual void scrollWheel(const Event& e);
    // Unhandled, a key press goes up the responder chain: the superview, then the window.
    virtual void keyDown(const Event& e);
    virtual void keyUp(const Event&) {}
    // Offered to the whole tree first; true when handled.
    virtual bool performKeyEquivalent(const Event& e);

protected:
    // Whether layout() runs in every pass, not only after needsLayout was set: containers whose
    // arrangement follows what they hold.
    virtual bool laysOutEveryPass() const { return false; }
    // Called when the window of the view changes (this view and every descendant).
    void propagateWindow(const std::shared_ptr<Window>& w);
    friend class Window;
    void drawFocusRing(GraphicsContext& ctx);

    Rect frame_, bounds_;
    bool flipped_ = false;

private:
    View* superview_ = nullptr;
    std::weak_ptr<View> superviewWeak_;
    std::weak_ptr<Window> window_;
    std::vector<ViewPtr> subviews_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<std::string> identifier_;
    std::string toolTip_, appearance_;
    int tag_ = 0;
    bool postsBoundsChanged_ = false;
    bool postsFrameChanged_ = false;
    std::shared_ptr<Layer> layer_;
    unsigned autoresizingMask_ = AutoresizingMask::None;
    bool autoresizesSubviews_ = true;
    bool translatesMask_ = true;
    std::vector<ConstraintPtr> constraints_;
    double hugging_[2] = {250, 250}, compression_[2] = {750, 750};
    std::shared_ptr<layout::ScopeCache> layoutCache_;
    bool needsLayout_ = false;
    bool needsDisplay_ = true;
    std::vector<TrackingAreaPtr> trackingAreas_;
    std::vector<CursorRect> cursorRects_;
    std::weak_ptr<Object> enclosingMenuItem_;
};

}  // namespace plat
