/*
 * Runs the life of view controllers: loading the view on first use, passing appear and disappear
 * calls down the child tree, and presenting other controllers as sheets, modal windows or
 * popovers. The presenter holds what it presents strongly, while the links back to parent and
 * presenter are weak. What is presented stays recorded until dismiss or a failed popover takes it
 * out. The second half keeps process-wide tables of factories and loaders under one mutex, which
 * storyboards and nibs search by name at each instantiation. The halves meet in loadView, which
 * runs a registered nib loader with the controller as owner.
 */
#include "ui/ViewController.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "ui/Application.h"
#include "ui/Popover.h"

namespace plat {

// ---- view controller -------------------------------------------------------------------------

ViewController::~ViewController() = default;

// An override of loadView must set the view before it calls view(), or the call recurses. When
// loading leaves none, a plain view is put in, so viewDidLoad can already use view().
ViewPtr ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<View>();
        viewDidLoad();
    }
    return view_;
}

// The loader's returned objects are dropped here, so the view arrives only if the loader sets it
// on the owner it is given.
void ViewController::loadView() {
    if (!nibName_.empty() && Nib::exists(nibName_)) Nib::instantiate(nibName_, shared_from_this());
}

// A child whose view lies in its parent's window appears and disappears with the parent.
static bool childViewInWindow(const ViewControllerPtr& child) {
    // The loaded check comes first because view() would otherwise load the child's view just to
    // answer the question.
    return child->isViewLoaded() && child->view()->window();
}

void ViewController::notifyAppear() {
    if (appeared_) return;
    // Loads the view first, so viewDidLoad precedes viewWillAppear.
    view();
    viewWillAppear();
    appeared_ = true;
    viewDidAppear();
    // Iterates over a copy because the hooks may add or remove children. A child added in
    // viewDidAppear was already notified by insertChild, and its own appeared_ check ends the
    // second call.
    for (const auto& child : std::vector<ViewControllerPtr>(children_))
        if (childViewInWindow(child)) child->notifyAppear();
}

// Children go before their parent, the reverse of appearing. No window check is needed, since a
// child that never appeared returns at once.
void ViewController::notifyDisappear() {
    if (!appeared_) return;
    for (const auto& child : std::vector<ViewControllerPtr>(children_)) child->notifyDisappear();
    viewWillDisappear();
    appeared_ = false;
    viewDidDisappear();
}

void ViewController::setStoryboardOrigin(std::string storyboard, std::string identifier) {
    storyboard_ = std::move(storyboard);
    storyboardId_ = std::move(identifier);
}

void ViewController::addChild(const ViewControllerPtr& child) { insertChild(child, children_.size()); }

void ViewController::insertChild(const ViewControllerPtr& child, std::size_t index) {
    if (!child || child.get() == this) return;
    child->removeFromParent();
    // The index is clamped only after the child has left its old parent, which may be this one.
    // With children A, B, C, addChild(A) passes 3; removal leaves B, C, the index becomes 2 and
    // the result is B, C, A.
    children_.insert(children_.begin() + long(std::min(index, children_.size())), child);
    child->parent_ = self();
    if (appeared_ && childViewInWindow(child)) child->notifyAppear();
}

void ViewController::removeChildAt(std::size_t index) {
    if (index >= children_.size()) return;
    // Keeps the child alive past the erase. Its disappear hooks then run with parent() null and
    // the child gone from the list.
    ViewControllerPtr child = children_[index];
    child->parent_.reset();
    children_.erase(children_.begin() + long(index));
    child->notifyDisappear();
}

void ViewController::removeFromParent() {
    auto p = parent_.lock();
    if (!p) return;
    auto it = std::find(p->children_.begin(), p->children_.end(), self());
    if (it != p->children_.end()) p->removeChildAt(std::size_t(it - p->children_.begin()));
}

void ViewController::presented(const ViewControllerPtr& vc) {
    presented_.push_back(vc);
    vc->presenting_ = self();
}

// Clears both directions of the link. A controller not in the list is ignored, so dismiss can call
// this after a popover's close has already done it.
void ViewController::forgetPresented(ViewController* vc) {
    auto it = std::find_if(presented_.begin(), presented_.end(), [&](auto& p) { return p.get() == vc; });
    if (it == presented_.end()) return;
    ViewControllerPtr keep = *it;
    presented_.erase(it);
    keep->presenting_.reset();
    keep->popover_.reset();
}

// Does nothing unless the presenter's own view is in a window, as the sheet needs one to attach
// to.
void ViewController::presentAsSheet(const ViewControllerPtr& vc) {
    auto parent = view()->window();
    if (!vc || !parent) return;
    auto sheet = std::make_shared<Window>(Rect(Point{}, vc->view()->frame().size), WindowStyle::Titled);
    vc->presentationWindow_ = sheet;
    presented(vc);
    sheet->setContentViewController(vc);
    parent->beginSheet(sheet);
}

void ViewController::presentAsModalWindow(const ViewControllerPtr& vc) {
    if (!vc) return;
    auto w = std::make_shared<Window>(Rect(Point{}, vc->view()->frame().size), WindowStyle::Titled | WindowStyle::Closable);
    w->setTitle(vc->title());
    w->center();
    vc->presentationWindow_ = w;
    presented(vc);
    w->setContentViewController(vc);
    // The kept session is how dismiss tells a modal window from a sheet.
    vc->modalSession_ = Application::shared().beginModalSessionForWindow(w);
}

void ViewController::setPreferredContentSize(Size s) {
    if (s == preferredContentSize_) return;
    preferredContentSize_ = s;
    if (auto popover = presentationPopover()) popover->contentSizeChanged();
}

void ViewController::presentAsPopover(const ViewControllerPtr& vc, const Rect& rect, const ViewPtr& ofView,
                                      RectEdge edge, PopoverBehavior behavior) {
    if (!vc) return;
    auto popover = std::make_shared<Popover>();
    popover->setContentViewController(vc);
    popover->setBehavior(behavior);
    presented(vc);
    // This link is weak and the local pointer ends with the call, so afterwards the popover lives
    // only while something else holds it.
    vc->popover_ = popover;
    popover->show(rect, ofView, edge);
    // A popover that did not open is no presentation, so the record made above is undone.
    if (!popover->isShown()) forgetPresented(vc.get());
}

// Acts only on controllers this one presented. The way of closing follows from what was stored at
// presentation: popover first, then modal session, then sheet, else a plain close.
void ViewController::dismiss(const ViewControllerPtr& vc) {
    if (!vc) return;
    auto it = std::find(presented_.begin(), presented_.end(), vc);
    if (it == presented_.end()) return;
    if (auto p = vc->popover_.lock()) {
        p->close();  // forgets the controller through the close
    } else if (auto w = vc->presentationWindow_) {
        if (vc->modalSession_) {
            Application::shared().endModalSession(vc->modalSession_);
            vc->modalSession_.reset();
            w->close();
        } else if (auto parent = w->sheetParent()) {
            parent->endSheet(w);
        } else {
            w->close();
        }
        w->setContentViewController(nullptr);
        vc->presentationWindow_.reset();
    }
    forgetPresented(vc.get());
}

void ViewController::dismissSelf() {
    if (auto p = presenting_.lock()) p->dismiss(self());
}

std::vector<ViewControllerPtr> ViewController::presentedViewControllers() const { return presented_; }

// ---- storyboards and nibs --------------------------------------------------------------------

namespace {
// Guards all three tables below. They are function-local statics, built on first use, so
// registering during static initialisation does not depend on file order.
std::mutex gRegistryMutex;
std::map<std::pair<std::string, std::string>, Storyboard::Factory>& storyboardFactories() {
    static std::map<std::pair<std::string, std::string>, Storyboard::Factory> m;
    return m;
}
std::map<std::string, Storyboard::Factory>& initialFactories() {
    static std::map<std::string, Storyboard::Factory> m;
    return m;
}
std::map<std::string, Nib::Loader>& nibLoaders() {
    static std::map<std::string, Nib::Loader> m;
    return m;
}

// Null and objects that are not view controllers pass through unchanged.
ObjectPtr made(const ObjectPtr& o, const std::string& storyboard, const std::string& id) {
    if (auto vc = std::dynamic_pointer_cast<ViewController>(o)) vc->setStoryboardOrigin(storyboard, id);
    return o;
}
}  // namespace

void Storyboard::registerController(const std::string& storyboard, const std::string& identifier, Factory f) {
    std::lock_guard lock(gRegistryMutex);
    storyboardFactories()[{storyboard, identifier}] = std::move(f);
}

void Storyboard::registerInitialController(const std::string& storyboard, Factory f) {
    std::lock_guard lock(gRegistryMutex);
    initialFactories()[storyboard] = std::move(f);
}

void Storyboard::unregisterStoryboard(const std::string& storyboard) {
    std::lock_guard lock(gRegistryMutex);
    auto& m = storyboardFactories();
    // erase returns the next iterator, so the loop never steps from an erased entry.
    for (auto it = m.begin(); it != m.end();) it = it->first.first == storyboard ? m.erase(it) : std::next(it);
    initialFactories().erase(storyboard);
}

// One entry of either kind makes the name known. The object holds just the name, so later
// registrations and removals affect it too.
std::shared_ptr<Storyboard> Storyboard::named(const std::string& name) {
    std::lock_guard lock(gRegistryMutex);
    bool known = initialFactories().count(name) > 0;
    for (auto& [key, f] : storyboardFactories()) known = known || key.first == name;
    return known ? std::make_shared<Storyboard>(name) : nullptr;
}

ObjectPtr Storyboard::instantiateController(const std::string& identifier) const {
    Factory f;
    {
        std::lock_guard lock(gRegistryMutex);
        auto it = storyboardFactories().find({name_, identifier});
        if (it == storyboardFactories().end()) return nullptr;
        // The factory is copied and called after the lock is released: the mutex is not recursive,
        // and a factory may itself register or instantiate something.
        f = it->second;
    }
    return made(f ? f() : nullptr, name_, identifier);
}

ObjectPtr Storyboard::instantiateInitialController() const {
    Factory f;
    {
        std::lock_guard lock(gRegistryMutex);
        auto it = initialFactories().find(name_);
        if (it == initialFactories().end()) return nullptr;
        f = it->second;
    }
    // An initial controller gets its storyboard's name but an empty identifier.
    return made(f ? f() : nullptr, name_, {});
}

void Nib::registerNib(const std::string& name, Loader loader) {
    std::lock_guard lock(gRegistryMutex);
    nibLoaders()[name] = std::move(loader);
}

void Nib::unregisterNib(const std::string& name) {
    std::lock_guard lock(gRegistryMutex);
    nibLoaders().erase(name);
}

bool Nib::exists(const std::string& name) {
    std::lock_guard lock(gRegistryMutex);
    return nibLoaders().count(name) > 0;
}

std::optional<std::vector<ObjectPtr>> Nib::instantiate(const std::string& name, const ObjectPtr& owner) {
    Loader l;
    {
        std::lock_guard lock(gRegistryMutex);
        auto it = nibLoaders().find(name);
        if (it == nibLoaders().end()) return std::nullopt;
        l = it->second;
    }
    // An empty loader gives an empty list, distinct from the nullopt of an unknown name. As with
    // the factories, the loader runs unlocked so it can use the registry.
    return l ? l(owner) : std::vector<ObjectPtr>{};
}

}  // namespace plat
