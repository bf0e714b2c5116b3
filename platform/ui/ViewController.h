#pragma once
// View controllers and the registry that stands in for storyboards and nibs: factories keyed by
// (storyboard, identifier) or by nib name.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace plat {

class Popover;
class ViewController;
using ViewControllerPtr = std::shared_ptr<ViewController>;

// NSPopover.Behavior values.
enum class PopoverBehavior { ApplicationDefined = 0, Transient = 1, Semitransient = 2 };

class ViewController : public Object {
public:
    ViewController() = default;
    // The view comes from the nib of that name when one is registered.
    explicit ViewController(std::string nibName) : nibName_(std::move(nibName)) {}
    ~ViewController() override;
    std::string className() const override { return "NSViewController"; }
    ViewControllerPtr self() { return std::static_pointer_cast<ViewController>(shared_from_this()); }

    // Loads the view on first use (loadView, then viewDidLoad).
    ViewPtr view();
    virtual void setView(const ViewPtr& v) { view_ = v; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    const std::string& nibName() const { return nibName_; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    virtual void viewWillLayout() {}
    virtual void viewDidLayout() {}
    // Calls the appear or disappear pair (used by windows, popovers and presentations).
    void notifyAppear();
    void notifyDisappear();
    bool isAppeared() const { return appeared_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    // The user-interface identifier (restoration and lookup by name); empty until set.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    const Value& representedObject() const { return representedObject_; }
    virtual void setRepresentedObject(Value v) { representedObject_ = std::move(v); }
    Size preferredContentSize() const { return preferredContentSize_; }
    // A shown popover of this controller follows the new size.
    void setPreferredContentSize(Size s);
    // Where the controller came from, when a storyboard made it.
    const std::string& storyboardName() const { return storyboard_; }
    const std::string& storyboardIdentifier() const { return storyboardId_; }
    void setStoryboardOrigin(std::string storyboard, std::string identifier);

    // Children.
    const std::vector<ViewControllerPtr>& children() const { return children_; }
    void addChild(const ViewControllerPtr& child);
    void insertChild(const ViewControllerPtr& child, std::size_t index);
    void removeChildAt(std::size_t index);
    void removeFromParent();
    ViewControllerPtr parent() const { return parent_.lock(); }

    // Presentation.
    void presentAsSheet(const ViewControllerPtr& vc);
    void presentAsModalWindow(const ViewControllerPtr& vc);
    void presentAsPopover(const ViewControllerPtr& vc, const Rect& positioningRect, const ViewPtr& ofView,
                          RectEdge preferredEdge, PopoverBehavior behavior);
    void dismiss(const ViewControllerPtr& vc);
    // Asks the presenter to dismiss this controller.
    void dismissSelf();
    std::vector<ViewControllerPtr> presentedViewControllers() const;
    ViewControllerPtr presentingViewController() const { return presenting_.lock(); }
    // How this controller is shown while presented.
    std::shared_ptr<Popover> presentationPopover() const { return popover_.lock(); }
    WindowPtr presentationWindow() const { return presentationWindow_; }

private:
    friend class Popover;
    void presented(const ViewControllerPtr& vc);
    void forgetPresented(ViewController* vc);

    std::string nibName_;
    ViewPtr view_;
    bool appeared_ = false;
    std::string title_, identifier_;
    Value representedObject_;
    Size preferredContentSize_;
    std::string storyboard_, storyboardId_;
    std::vector<ViewControllerPtr> children_;
    std::weak_ptr<ViewController> parent_;
    std::vector<ViewControllerPtr> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::weak_ptr<Popover> popover_;
    WindowPtr presentationWindow_;
    std::shared_ptr<struct ModalSession> modalSession_;
};

class Storyboard {
public:
    using Factory = std::function<ObjectPtr()>;
    // Registers (or replaces) the factory of an identifier in a storyboard.
    static void registerController(const std::string& storyboard, const std::string& identifier, Factory factory);
    static void registerInitialController(const std::string& storyboard, Factory factory);
    static void unregisterStoryboard(const std::string& storyboard);
    // Null when nothing is registered under the name.
    static std::shared_ptr<Storyboard> named(const std::string& name);

    const std::string& name() const { return name_; }
    // Null for an unknown identifier. View controllers learn their storyboard and identifier.
    ObjectPtr instantiateController(const std::string& identifier) const;
    ObjectPtr instantiateInitialController() const;
    template <class T>
    std::shared_ptr<T> instantiate(const std::string& identifier) const {
        return std::dynamic_pointer_cast<T>(instantiateController(identifier));
    }

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

class Nib {
public:
    // A loader builds the nib's objects for an owner (setting the owner's outlets, e.g. the view
    // of a view controller or the window of a window controller) and returns the top objects.
    using Loader = std::function<std::vector<ObjectPtr>(const ObjectPtr& owner)>;
    static void registerNib(const std::string& name, Loader loader);
    static void unregisterNib(const std::string& name);
    static bool exists(const std::string& name);
    // Nothing when no nib has the name.
    static std::optional<std::vector<ObjectPtr>> instantiate(const std::string& name, const ObjectPtr& owner);
};

}  // namespace plat
