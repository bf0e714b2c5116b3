#pragma once
// Popovers: a content view controller shown in a window of its own next to a positioning rect.
// Showing and closing post the platform's notifications (object: the popover).
#include <memory>

#include "ui/ViewController.h"
#include "ui/Window.h"

namespace plat {

inline constexpr const char* kPopoverWillShowNotification = "NSPopoverWillShowNotification";
inline constexpr const char* kPopoverDidShowNotification = "NSPopoverDidShowNotification";
inline constexpr const char* kPopoverWillCloseNotification = "NSPopoverWillCloseNotification";
inline constexpr const char* kPopoverDidCloseNotification = "NSPopoverDidCloseNotification";

class Popover;

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual bool popoverShouldClose(Popover&) { return true; }
    virtual void popoverWillShow(Popover&) {}
    virtual void popoverDidShow(Popover&) {}
    virtual void popoverWillClose(Popover&) {}
    virtual void popoverDidClose(Popover&) {}
};

class Popover : public Object {
public:
    std::string className() const override { return "NSPopover"; }
    std::shared_ptr<Popover> self() { return std::static_pointer_cast<Popover>(shared_from_this()); }

    ViewControllerPtr contentViewController() const { return content_; }
    void setContentViewController(const ViewControllerPtr& vc) { content_ = vc; }
    // Zero: the content view's size.
    Size contentSize() const;
    void setContentSize(Size s) { contentSize_ = s; }
    PopoverBehavior behavior() const { return behavior_; }
    void setBehavior(PopoverBehavior b) { behavior_ = b; }
    bool animates() const { return animates_; }
    void setAnimates(bool a) { animates_ = a; }
    const std::string& appearanceName() const { return appearance_; }
    void setAppearanceName(std::string a) { appearance_ = std::move(a); }
    std::shared_ptr<PopoverDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PopoverDelegate>& d) { delegate_ = d; }

    // Shows next to the rect (in the view's coordinates; empty: the view's bounds) on the
    // preferred edge. The view must be in a window.
    void show(const Rect& positioningRect, const ViewPtr& ofView, RectEdge preferredEdge);
    bool isShown() const { return shown_; }
    Rect positioningRect() const { return positioningRect_; }
    RectEdge preferredEdge() const { return edge_; }
    ViewPtr positioningView() const { return positioningView_.lock(); }
    // The window that holds the content while shown (a child of the positioning view's window).
    WindowPtr window() const { return window_; }
    // The content controller's preferred size changed: a shown popover given no size of its own
    // follows it, beside the same rect, as the platform's does.
    void contentSizeChanged();
    // Closes without asking the delegate.
    void close();
    // Asks popoverShouldClose first.
    void performClose();

private:
    Rect frameBeside(const Window& parent, const View& ofView, Size size) const;
    ViewControllerPtr content_;
    Size contentSize_;
    PopoverBehavior behavior_ = PopoverBehavior::ApplicationDefined;
    bool animates_ = true, shown_ = false;
    std::string appearance_;
    std::weak_ptr<PopoverDelegate> delegate_;
    Rect positioningRect_;
    RectEdge edge_ = RectEdge::MaxY;
    std::weak_ptr<View> positioningView_;
    WindowPtr window_;
};

}  // namespace plat
