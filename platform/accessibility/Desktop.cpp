#include "accessibility/Desktop.h"

#include <algorithm>
#include <set>
#include <unistd.h>
#include <stdexcept>

#include "accessibility/Backend.h"
#include "accessibility/Internal.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "windowserver/WindowServer.h"

namespace plat::ax {

namespace detail {

std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

plat::Value toStored(const plat::Value& v) {
    if (auto e = v.objectAs<AXUIElement>()) {
        if (e->isSystemWide()) return v;
        return plat::Value(std::make_shared<NodeLink>(nodeOf(*e)));
    }
    if (auto n = v.objectAs<Node>()) return plat::Value(std::make_shared<NodeLink>(n));
    if (const plat::Array* a = v.array()) {
        plat::Array out;
        for (const auto& item : *a) out.push_back(toStored(item));
        return plat::Value(std::move(out));
    }
    return v;
}

namespace {

template <class F>
plat::Value mapLinks(const plat::Value& v, const F& f) {
    if (auto link = v.objectAs<NodeLink>()) return f(link->node.lock());
    if (const plat::Array* a = v.array()) {
        plat::Array out;
        for (const auto& item : *a) out.push_back(mapLinks(item, f));
        return plat::Value(std::move(out));
    }
    return v;
}

plat::Value link(const NodePtr& n) { return plat::Value(std::make_shared<NodeLink>(n)); }

bool contains(const plat::Rect& r, plat::Point p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

NodePtr self(const Node& n) {
    return std::static_pointer_cast<Node>(std::const_pointer_cast<plat::Object>(n.shared_from_this()));
}

}  // namespace

plat::Value toHandles(const plat::Value& v) {
    return mapLinks(v, [](const NodePtr& n) { return plat::Value(makeHandle(n)); });
}

plat::Value toNodes(const plat::Value& v) {
    return mapLinks(v, [](const NodePtr& n) { return n ? plat::Value(n) : plat::Value(); });
}

// ---------------------------------------------------------------------------------------------

Node& Access::enter(const NodePtr& node, Call call, std::string_view name) {
    std::shared_ptr<Desktop> desktop = node ? node->desktop_.lock() : nullptr;
    if (desktop) {
        desktop->calls_.count(call, name);
        node->calls_.count(call, name);
    }
    if (!node || !desktop || !node->alive_) throw AXException(AXError::invalidUIElement);
    auto& list = node->injections_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->call != call || (!it->name.empty() && it->name != name)) continue;
        AXError error = it->error;
        if (it->remaining > 0 && --it->remaining == 0) list.erase(it);
        throw AXException(error);
    }
    return *node;
}

void Access::count(const Node& node, Call call, std::string_view name) {
    if (auto desktop = node.desktop_.lock()) {
        desktop->calls_.count(call, name);
        const_cast<Node&>(node).calls_.count(call, name);
    }
}

double Access::responseTime(const Node& node) {
    if (!node.alive_) return 0;
    double longest = 0;
    for (NodePtr n = self(node); n; n = n->parent_.lock()) longest = std::max(longest, n->responseTime_);
    return longest;
}

std::shared_ptr<Desktop> Access::desktopOf(const Node& node) { return node.desktop_.lock(); }

std::optional<float> Access::systemWideTimeout(const Desktop& desktop) { return desktop.systemWideTimeout_; }

std::shared_ptr<Desktop> Access::enterSystemWide(Call call, std::string_view name) {
    auto desktop = Desktop::current();
    desktop->calls_.count(call, name);
    return desktop;
}

plat::Value Access::readAttribute(const Node& node, const std::string& name) {
    auto it = node.attributes_.find(name);
    if (it != node.attributes_.end()) return it->second.value;
    auto links = [](const std::vector<NodePtr>& nodes) {
        plat::Array out;
        for (const auto& n : nodes) out.push_back(link(n));
        return plat::Value(std::move(out));
    };
    if (name == "AXChildren") return links(node.children_);
    if (name == "AXChildrenInNavigationOrder") {
        if (!node.navigationOrder_) return links(node.children_);
        std::vector<NodePtr> order;
        for (const auto& w : *node.navigationOrder_) {
            if (auto n = w.lock()) order.push_back(n);
        }
        return links(order);
    }
    if (name == "AXParent") {
        auto p = node.parent_.lock();
        return p ? link(p) : plat::Value();
    }
    if (name == "AXWindows" && node.role() == "AXApplication") {
        std::vector<NodePtr> windows;
        for (const auto& c : node.children_) {
            if (c->role() == "AXWindow") windows.push_back(c);
        }
        return links(windows);
    }
    if (name == "AXWindow" || name == "AXTopLevelUIElement") {
        for (NodePtr n = self(node); n; n = n->parent_.lock()) {
            if (n->role() == "AXWindow") return link(n);
        }
    }
    return {};
}

std::vector<std::string> Access::attributeNames(const Node& node) {
    std::vector<std::string> names;
    for (const auto& [name, a] : node.attributes_) {
        if (!a.value.isNothing()) names.push_back(name);
    }
    for (const char* computed :
         {"AXChildren", "AXChildrenInNavigationOrder", "AXParent", "AXWindows", "AXWindow"}) {
        if (node.attributes_.count(computed)) continue;
        if (!readAttribute(node, computed).isNothing()) names.push_back(computed);
    }
    return names;
}

bool Access::isSettable(const Node& node, const std::string& name) {
    auto it = node.attributes_.find(name);
    if (it != node.attributes_.end()) {
        if (it->second.settable) return true;
        if (it->second.value.isNothing()) throw AXException(AXError::attributeUnsupported);
        return false;
    }
    if (readAttribute(node, name).isNothing()) throw AXException(AXError::attributeUnsupported);
    return false;
}

Node::SetHook Access::store(Node& node, const std::string& name, const plat::Value& value) {
    auto it = node.attributes_.find(name);
    if (it == node.attributes_.end() || !it->second.settable)
        throw AXException(AXError::attributeUnsupported);
    auto hook = node.hooks_.find(name);
    if (hook != node.hooks_.end()) return hook->second;
    it->second.value = toStored(value);
    return {};
}

std::vector<std::string> Access::actionNames(const Node& node) {
    std::vector<std::string> names;
    for (const auto& a : node.actions_) names.push_back(a.first);
    return names;
}

bool Access::action(const Node& node, const std::string& name, Node::Action& effect) {
    for (const auto& a : node.actions_) {
        if (a.first == name) {
            effect = a.second;
            return true;
        }
    }
    return false;
}

pid_t Access::pid(const Node& node) {
    auto app = applicationOf(node);
    if (!app) throw AXException(AXError::invalidUIElement);
    return app->pid_;
}

NodePtr Access::applicationOf(const Node& node) {
    NodePtr n = self(node);
    while (auto p = n->parent_.lock()) n = p;
    return n->pid_ != 0 ? n : nullptr;
}

std::optional<std::int64_t> Access::windowNumberOf(const Node& node) {
    for (NodePtr n = self(node); n; n = n->parent_.lock()) {
        if (n->windowNumber_) return n->windowNumber_;
    }
    return std::nullopt;
}

bool Access::alive(const Node& node) { return node.alive_; }

void Access::end(Node& node, std::vector<std::function<void()>>& effects) {
    node.alive_ = false;
    for (auto& e : node.closeEffects_) effects.push_back(std::move(e));
    node.closeEffects_.clear();
}

namespace {

NodePtr hitNode(const NodePtr& n, plat::Point p) {
    auto frame = rectValue(Access::readAttribute(*n, "AXFrame"));
    if (frame && !contains(*frame, p)) return nullptr;
    auto kids = n->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (auto hit = hitNode(*it, p)) return hit;
    }
    return frame ? n : nullptr;
}

}  // namespace

NodePtr Access::hitTest(const Node& application, plat::Point p) {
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
            if (child->role() != "AXWindow" || (child->windowNumber_ && known.count(*child->windowNumber_)))
                continue;
            if (auto hit = hitNode(child, p)) return hit;
        }
    }
    return nullptr;
}

std::vector<NodePtr> Access::applications(const Desktop& desktop) { return desktop.applications_; }

void Access::setSystemWideTimeout(Desktop& desktop, float seconds) { desktop.systemWideTimeout_ = seconds; }

void Access::addObserver(Desktop& desktop, const std::shared_ptr<AXObserver>& observer) {
    auto& list = desktop.observers_;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& r) { return r.observer.expired(); }),
               list.end());
    list.push_back({observer.get(), observer, {}});
}

namespace {

template <class Records>
auto recordOf(Records& list, const AXObserver& observer) -> decltype(&list.front()) {
    for (auto& r : list) {
        if (r.key == &observer && !r.observer.expired()) return &r;
    }
    return nullptr;
}

}  // namespace

void Access::addRegistration(Desktop& desktop, const AXObserver& observer, const NodePtr& node,
                             const std::string& notification) {
    auto* record = recordOf(desktop.observers_, observer);
    if (!record) throw AXException(AXError::illegalArgument);
    for (const auto& r : record->registrations) {
        if (r.node.lock() == node && r.notification == notification)
            throw AXException(AXError::notificationAlreadyRegistered);
    }
    record->registrations.push_back({node, notification});
}

void Access::removeRegistration(const AXObserver& observer, const NodePtr& node,
                                const std::string& notification) {
    auto desktop = node ? node->desktop_.lock() : nullptr;
    if (!desktop) desktop = Desktop::current();
    auto* record = node ? recordOf(desktop->observers_, observer) : nullptr;
    if (record) {
        auto& list = record->registrations;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->node.lock() == node && it->notification == notification) {
                list.erase(it);
                return;
            }
        }
    }
    throw AXException(AXError::notificationNotRegistered);
}

void Access::deliver(Desktop& desktop, const NodePtr& node, const std::string& notification) {
    auto app = node ? applicationOf(*node) : nullptr;
    if (!app || !app->alive_ || app->desktop_.lock().get() != &desktop) return;
    for (const auto& record : desktop.observers_) {
        auto observer = record.observer.lock();
        if (!observer || observer->pid() != app->pid_) continue;
        bool wanted = false;
        for (const auto& r : record.registrations) {
            if (r.notification != notification) continue;
            auto target = r.node.lock();
            for (NodePtr n = node; n && !wanted; n = n->parent_.lock()) wanted = (n == target);
            if (wanted) break;
        }
        if (!wanted) continue;
        ElementRef handle = makeHandle(node);
        std::weak_ptr<AXObserver> receiver = observer;
        plat::DispatchQueue::main()->async([receiver, handle, notification] {
            if (auto o = receiver.lock()) notifyObserver(*o, handle, notification);
        });
    }
}

void Access::promptForTrust(Desktop& desktop) { ++desktop.prompts_; }

NodePtr Access::clone(const Node& from, std::map<const Node*, NodePtr>& copies) {
    auto copy = Node::make(from.role());
    copy->attributes_ = from.attributes_;
    copy->actions_ = from.actions_;
    copy->hooks_ = from.hooks_;
    copy->navigationOrder_ = from.navigationOrder_;
    copy->windowNumber_ = from.windowNumber_;
    copy->pid_ = from.pid_;
    copy->closeEffects_ = from.closeEffects_;
    copies[&from] = copy;
    for (const auto& c : from.children_) {
        auto made = clone(*c, copies);
        made->parent_ = copy;
        copy->children_.push_back(made);
    }
    return copy;
}

}  // namespace detail

using detail::Access;
using detail::lock;
using Guard = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------------------------------------
// Counters

void CallCounter::count(Call call, std::string_view name) {
    ++total_;
    auto it = counts_.find(std::pair<Call, std::string_view>{call, name});
    if (it != counts_.end()) {
        ++it->second;
    } else {
        counts_.emplace(std::pair<Call, std::string>{call, std::string(name)}, 1);
    }
}

std::size_t CallCounter::of(Call call, std::string_view name) const {
    if (!name.empty()) {
        auto it = counts_.find(std::pair<Call, std::string_view>{call, name});
        return it == counts_.end() ? 0 : it->second;
    }
    std::size_t sum = 0;
    for (const auto& [key, n] : counts_) {
        if (key.first == call) sum += n;
    }
    return sum;
}

void CallCounter::reset() {
    counts_.clear();
    total_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Nodes

struct Node::Private {};

Node::Node(const Private&, std::string role) {
    attributes_["AXRole"] = {plat::Value(std::move(role)), false};
}

NodePtr Node::make(std::string role, plat::Dictionary attributes) {
    auto n = std::make_shared<Node>(Private{}, std::move(role));
    for (const auto& [name, value] : attributes) n->attributes_[name] = {detail::toStored(value), false};
    return n;
}

std::string Node::description() const {
    Guard g(lock());
    std::string out = role();
    for (const char* key : {"AXTitle", "AXDescription", "AXIdentifier"}) {
        auto it = attributes_.find(key);
        if (it != attributes_.end() && it->second.value.string() && !it->second.value.string()->empty()) {
            out += " \"" + *it->second.value.string() + "\"";
            break;
        }
    }
    if (!alive_) out += " (gone)";
    return out;
}

std::string Node::role() const {
    Guard g(lock());
    auto it = attributes_.find("AXRole");
    if (it == attributes_.end() || !it->second.value.string()) return {};
    return *it->second.value.string();
}

namespace {

void attach(const NodePtr& n, const std::weak_ptr<Desktop>& desktop, const std::function<void(Node&)>& each) {
    each(*n);
    for (const auto& c : n->children()) attach(c, desktop, each);
}

// Ends the subtree; its close effects, to run once the caller may take other locks in order.
std::vector<std::function<void()>> end(const NodePtr& n) {
    std::vector<std::function<void()>> effects;
    attach(n, {}, [&](Node& node) { detail::Access::end(node, effects); });
    return effects;
}

void run(const std::vector<std::function<void()>>& effects) {
    for (const auto& e : effects)
        if (e) e();
}

}  // namespace

NodePtr Node::addChild(std::string role, plat::Dictionary attributes) {
    return addChild(make(std::move(role), std::move(attributes)));
}

NodePtr Node::addChild(NodePtr child) {
    Guard g(lock());
    return insertChild(children_.size(), std::move(child));
}

NodePtr Node::insertChild(std::size_t index, NodePtr child) {
    Guard g(lock());
    if (!child || child.get() == this || !child->parent_.expired() || child->pid_ != 0)
        throw std::invalid_argument("a node can be added once, under another node");
    if (!alive_ || !child->alive_) throw std::invalid_argument("a node that has gone cannot take part again");
    NodePtr me = detail::self(*this);
    child->parent_ = me;
    children_.insert(children_.begin() + std::min(index, children_.size()), child);
    std::weak_ptr<Desktop> desktop = desktop_;
    attach(child, desktop, [&](Node& n) { n.desktop_ = desktop; });
    auto d = desktop_.lock();
    if (d && pid_ != 0 && child->role() == "AXWindow") {
        if (!child->windowNumber_) child->windowNumber_ = d->nextWindowNumber();
        d->post(child, "AXWindowCreated");
    }
    return child;
}

void Node::removeFromParent() {
    Guard g(lock());
    if (pid_ != 0) {
        if (auto d = desktop_.lock()) d->terminate(pid_);
        return;
    }
    auto p = parent_.lock();
    if (!p || !alive_) return;
    post("AXUIElementDestroyed");
    auto& siblings = p->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), detail::self(*this)), siblings.end());
    parent_.reset();
    run(end(detail::self(*this)));
}

NodePtr Node::onClose(std::function<void()> effect) {
    Guard g(lock());
    closeEffects_.push_back(std::move(effect));
    return detail::self(*this);
}

NodePtr Node::rebuild() {
    Guard g(lock());
    if (!alive_) throw std::invalid_argument("a node that has gone cannot be rebuilt");
    std::map<const Node*, NodePtr> copies;
    NodePtr copy = Access::clone(*this, copies);
    auto remap = [&](const NodePtr& n) {
        auto it = n ? copies.find(n.get()) : copies.end();
        return detail::link(it != copies.end() ? it->second : n);
    };
    for (auto& [old, made] : copies) {
        for (auto& [name, a] : made->attributes_) a.value = detail::mapLinks(a.value, remap);
        if (made->navigationOrder_) {
            for (auto& w : *made->navigationOrder_) {
                auto it = copies.find(w.lock().get());
                if (it != copies.end()) w = it->second;
            }
        }
    }
    std::weak_ptr<Desktop> desktop = desktop_;
    attach(copy, desktop, [&](Node& n) { n.desktop_ = desktop; });
    NodePtr me = detail::self(*this);
    if (auto p = parent_.lock()) {
        copy->parent_ = p;
        std::replace(p->children_.begin(), p->children_.end(), me, copy);
    } else if (auto d = desktop_.lock(); d && pid_ != 0) {
        std::replace(d->applications_.begin(), d->applications_.end(), me, copy);
    }
    parent_.reset();
    attach(me, {}, [](Node& n) { n.alive_ = false; });
    return copy;
}

std::vector<NodePtr> Node::children() const {
    Guard g(lock());
    return children_;
}

NodePtr Node::parent() const {
    Guard g(lock());
    return parent_.lock();
}

NodePtr Node::find(std::string_view role, const std::string& attribute, const plat::Value& equals) const {
    Guard g(lock());
    for (const auto& c : children_) {
        if (c->role() == role &&
            (attribute.empty() || detail::toNodes(Access::readAttribute(*c, attribute)) == equals))
            return c;
        if (auto hit = c->find(role, attribute, equals)) return hit;
    }
    return nullptr;
}

bool Node::isAlive() const {
    Guard g(lock());
    return alive_;
}

pid_t Node::pid() const {
    Guard g(lock());
    auto app = Access::applicationOf(*this);
    return app ? app->pid_ : 0;
}

NodePtr Node::set(const std::string& name, const plat::Value& value) {
    Guard g(lock());
    auto& a = attributes_[name];
    bool changed = !(detail::toNodes(a.value) == value);
    a.value = detail::toStored(value);
    if (changed && name == "AXTitle" && role() == "AXWindow") post("AXTitleChanged");
    return detail::self(*this);
}

NodePtr Node::set(const std::string& name, const plat::Value& value, bool settable) {
    Guard g(lock());
    set(name, value);
    attributes_[name].settable = settable;
    return detail::self(*this);
}

NodePtr Node::setSettable(const std::string& name, bool settable) {
    Guard g(lock());
    attributes_[name].settable = settable;
    return detail::self(*this);
}

void Node::remove(const std::string& name) {
    Guard g(lock());
    attributes_.erase(name);
}

plat::Value Node::get(const std::string& name) const {
    Guard g(lock());
    return detail::toNodes(Access::readAttribute(*this, name));
}

NodePtr Node::setFrame(const plat::Rect& frame) {
    Guard g(lock());
    auto old = this->frame();
    attributes_["AXFrame"].value = value(frame);
    attributes_["AXPosition"].value = value(frame.origin);
    attributes_["AXSize"].value = value(frame.size);
    if (old && role() == "AXWindow") {
        if (!(old->origin == frame.origin)) {
            const double dx = frame.origin.x - old->origin.x, dy = frame.origin.y - old->origin.y;
            // Only the frames the application reports: an element without one stays without.
            for (const auto& child : children_) {
                attach(child, {}, [&](Node& n) {
                    auto it = n.attributes_.find("AXFrame");
                    auto r = it != n.attributes_.end() ? rectValue(it->second.value) : std::nullopt;
                    if (!r) return;
                    r->origin = {r->origin.x + dx, r->origin.y + dy};
                    it->second.value = value(*r);
                    n.attributes_["AXPosition"].value = value(r->origin);
                });
            }
            post("AXMoved");
        }
        if (!(old->size == frame.size)) post("AXResized");
    }
    return detail::self(*this);
}

std::optional<plat::Rect> Node::frame() const {
    Guard g(lock());
    return rectValue(Access::readAttribute(*this, "AXFrame"));
}

void Node::setNavigationOrder(const std::vector<NodePtr>& order) {
    Guard g(lock());
    navigationOrder_.emplace();
    for (const auto& n : order) navigationOrder_->push_back(n);
}

std::optional<std::int64_t> Node::windowNumber() const {
    Guard g(lock());
    return windowNumber_;
}

void Node::setWindowNumber(std::int64_t number) {
    Guard g(lock());
    windowNumber_ = number;
}

NodePtr Node::onSet(const std::string& name, SetHook hook) {
    Guard g(lock());
    attributes_[name].settable = true;
    hooks_[name] = std::move(hook);
    return detail::self(*this);
}

NodePtr Node::addAction(const std::string& name, Action effect) {
    Guard g(lock());
    for (auto& a : actions_) {
        if (a.first == name) {
            a.second = std::move(effect);
            return detail::self(*this);
        }
    }
    actions_.emplace_back(name, std::move(effect));
    return detail::self(*this);
}

void Node::removeAction(const std::string& name) {
    Guard g(lock());
    actions_.erase(
        std::remove_if(actions_.begin(), actions_.end(), [&](const auto& a) { return a.first == name; }),
        actions_.end());
}

NodePtr Node::inject(Call call, const std::string& name, AXError error, int times) {
    Guard g(lock());
    if (times != 0) injections_.push_back({call, name, error, times});
    return detail::self(*this);
}

void Node::clearInjections() {
    Guard g(lock());
    injections_.clear();
}

std::size_t Node::calls(Call call, std::string_view name) const {
    Guard g(lock());
    return calls_.of(call, name);
}

std::size_t Node::totalCalls() const {
    Guard g(lock());
    return calls_.total();
}

NodePtr Node::setResponseTime(double seconds) {
    Guard g(lock());
    if (!(seconds >= 0)) throw std::invalid_argument("a response time is zero or more");
    responseTime_ = seconds;
    return detail::self(*this);
}

double Node::responseTime() const {
    Guard g(lock());
    return responseTime_;
}

void Node::post(const std::string& notification) {
    Guard g(lock());
    if (auto d = desktop_.lock()) d->post(detail::self(*this), notification);
}

ElementRef Node::handle() { return detail::makeHandle(detail::self(*this)); }

// ---------------------------------------------------------------------------------------------
// Desktop

struct Desktop::Private {};

Desktop::Desktop(const Private&) {}

namespace {

std::shared_ptr<Desktop>& currentSlot() {
    static std::shared_ptr<Desktop> slot;
    return slot;
}

}  // namespace

std::shared_ptr<Desktop> Desktop::current() {
    Guard g(lock());
    auto& slot = currentSlot();
    if (!slot) slot = std::make_shared<Desktop>(Private{});
    return slot;
}

Desktop::Scope::Scope() {
    Guard g(lock());
    previous_ = currentSlot();
    desktop_ = std::make_shared<Desktop>(Private{});
    currentSlot() = desktop_;
}

Desktop::Scope::~Scope() {
    Guard g(lock());
    for (const auto& app : desktop_->applications()) desktop_->terminate(app->pid());
    currentSlot() = previous_;
}

NodePtr Desktop::addApplication(pid_t pid, std::string title) {
    Guard g(lock());
    if (pid <= 0 || application(pid)) throw std::invalid_argument("an application needs a pid of its own");
    auto app = Node::make("AXApplication", {{"AXTitle", plat::Value(std::move(title))}});
    app->pid_ = pid;
    app->desktop_ = weak_from_this();
    applications_.insert(applications_.begin(), app);
    return app;
}

NodePtr Desktop::application(pid_t pid) const {
    Guard g(lock());
    for (const auto& app : applications_) {
        if (app->pid() == pid) return app;
    }
    return nullptr;
}

std::vector<NodePtr> Desktop::applications() const {
    Guard g(lock());
    return applications_;
}

void Desktop::bringToFront(pid_t pid) {
    Guard g(lock());
    auto it = std::find_if(applications_.begin(), applications_.end(),
                           [&](const NodePtr& a) { return a->pid() == pid; });
    if (it != applications_.end()) std::rotate(applications_.begin(), it, it + 1);
}

void Desktop::terminate(pid_t pid) {
    Guard g(lock());
    auto app = application(pid);
    if (!app) return;
    applications_.erase(std::remove(applications_.begin(), applications_.end(), app), applications_.end());
    run(end(app));
}

void Desktop::setProcessTrusted(bool trusted) {
    Guard g(lock());
    trusted_ = trusted;
}

bool Desktop::processTrusted() const {
    Guard g(lock());
    return trusted_;
}

std::size_t Desktop::trustPromptRequests() const {
    Guard g(lock());
    return prompts_;
}

std::size_t Desktop::calls() const {
    Guard g(lock());
    return calls_.total();
}

std::size_t Desktop::calls(Call call, std::string_view name) const {
    Guard g(lock());
    return calls_.of(call, name);
}

void Desktop::resetCalls() {
    Guard g(lock());
    calls_.reset();
}

std::optional<float> Desktop::systemWideMessagingTimeout() const {
    Guard g(lock());
    return systemWideTimeout_;
}

void Desktop::post(const NodePtr& node, const std::string& notification) {
    Guard g(lock());
    Access::deliver(*this, node, notification);
}

std::int64_t Desktop::nextWindowNumber() {
    Guard g(lock());
    return nextWindowNumber_++;
}

// ---------------------------------------------------------------------------------------------
// The backend: every call of a handle, answered from the desktop

namespace {

class DesktopBackend final : public Backend {
public:
    static NodePtr node(const AXUIElement& element) {
        return std::static_pointer_cast<Node>(targetOf(element));
    }
    static ElementRef handle(NodePtr node) { return makeHandle(std::move(node)); }
    static void callBack(const AXObserver& observer, const ElementRef& element,
                         const std::string& notification) {
        notify(observer, element, notification);
    }

    ElementRef application(pid_t pid) override {
        Guard g(lock());
        return handle(Desktop::current()->application(pid));
    }

    pid_t pid(const AXUIElement& e) override {
        Guard g(lock());
        if (e.isSystemWide()) {
            Access::enterSystemWide(Call::pid, {});
            throw AXException(AXError::illegalArgument);
        }
        return Access::pid(Access::enter(node(e), Call::pid, {}));
    }

    plat::Value attribute(const AXUIElement& e, const std::string& name) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            auto desktop = Access::enterSystemWide(Call::copyAttribute, name);
            if (name == "AXRole") return plat::Value("AXSystemWide");
            auto apps = Access::applications(*desktop);
            if (name == "AXFocusedApplication" && !apps.empty()) return plat::Value(handle(apps.front()));
            return {};
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::copyAttribute, name);
        Guard g(lock());
        return detail::toHandles(Access::readAttribute(Access::enter(n, Call::copyAttribute, name), name));
    }

    std::vector<std::string> attributeNames(const AXUIElement& e) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::attributeNames, {});
            return {"AXRole", "AXFocusedApplication"};
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::attributeNames, {});
        Guard g(lock());
        return Access::attributeNames(Access::enter(n, Call::attributeNames, {}));
    }

    bool isAttributeSettable(const AXUIElement& e, const std::string& name) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::isAttributeSettable, name);
            return false;
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::isAttributeSettable, name);
        Guard g(lock());
        return Access::isSettable(Access::enter(n, Call::isAttributeSettable, name), name);
    }

    void setAttribute(const AXUIElement& e, const std::string& name, const plat::Value& value) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::setAttribute, name);
            throw AXException(AXError::attributeUnsupported);
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::setAttribute, name);
        Node::SetHook hook;
        {
            Guard g(lock());
            hook = Access::store(Access::enter(n, Call::setAttribute, name), name, value);
        }
        if (hook) hook(*n, detail::toNodes(detail::toStored(value)));
    }

    std::vector<std::string> actionNames(const AXUIElement& e) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::actionNames, {});
            return {};
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::actionNames, {});
        Guard g(lock());
        return Access::actionNames(Access::enter(n, Call::actionNames, {}));
    }

    void performAction(const AXUIElement& e, const std::string& action) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::performAction, action);
            throw AXException(AXError::actionUnsupported);
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::performAction, action);
        Node::Action effect;
        {
            Guard g(lock());
            if (!Access::action(Access::enter(n, Call::performAction, action), action, effect))
                throw AXException(AXError::actionUnsupported);
        }
        if (effect) effect(*n);
    }

    std::int64_t windowId(const AXUIElement& e) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::windowId, {});
            throw AXException(AXError::illegalArgument);
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::windowId, {});
        Guard g(lock());
        auto number = Access::windowNumberOf(Access::enter(n, Call::windowId, {}));
        if (!number) throw AXException(AXError::failure);
        return *number;
    }

    ElementRef elementAtPosition(const AXUIElement& e, double x, double y) override {
        const plat::Point p{x, y};
        NodePtr hit;
        if (e.isSystemWide()) {
            const std::vector<std::int64_t> order = onScreenWindowsFrontToBack();
            std::set<std::int64_t> known;
            const auto server = plat::ws::Server::current();
            for (auto number : server->windowNumbers()) known.insert(number);
            std::map<std::int64_t, plat::Rect> own;
            for (const auto& [number, bounds] : server->ownWindowsTakingMouse()) own.emplace(number, bounds);
            {
                Guard g(lock());
                auto desktop = Access::enterSystemWide(Call::elementAtPosition, {});
                hit = Access::hitTestSystemWide(*desktop, order, known, own, p);
            }
            // The application under the point answers the question, in its own time.
            if (hit) awaitAnswer(e, hit, std::nullopt, {});
            return hit ? handle(hit) : nullptr;
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::elementAtPosition, {});
        Guard g(lock());
        Node& app = Access::enter(n, Call::elementAtPosition, {});
        if (app.role() != "AXApplication") throw AXException(AXError::illegalArgument);
        hit = Access::hitTest(app, p);
        return hit ? handle(hit) : nullptr;
    }

    void setMessagingTimeout(const AXUIElement& e, float seconds) override {
        Guard g(lock());
        if (e.isSystemWide()) {
            Access::setSystemWideTimeout(*Access::enterSystemWide(Call::setMessagingTimeout, {}), seconds);
        } else {
            Access::enter(node(e), Call::setMessagingTimeout, {});
        }
    }

    std::string describe(const AXUIElement& e) override {
        Guard g(lock());
        const NodePtr n = node(e);
        return n ? n->description() : std::string("(no element)");
    }

    void addObserver(const std::shared_ptr<AXObserver>& observer) override {
        Guard g(lock());
        auto desktop = Desktop::current();
        if (!desktop->application(observer->pid())) throw AXException(AXError::illegalArgument);
        Access::addObserver(*desktop, observer);
    }

    void addNotification(AXObserver& observer, const ElementRef& element,
                         const std::string& notification) override {
        Guard g(lock());
        const NodePtr n = node(*element);
        if (!n || !Access::alive(*n)) throw AXException(AXError::invalidUIElement);
        auto app = Access::applicationOf(*n);
        auto desktop = Access::desktopOf(*n);
        if (!app || !desktop || app->pid() != observer.pid()) throw AXException(AXError::illegalArgument);
        Access::addRegistration(*desktop, observer, n, notification);
    }

    void removeNotification(AXObserver& observer, const ElementRef& element,
                            const std::string& notification) override {
        Guard g(lock());
        Access::removeRegistration(observer, element && !element->isSystemWide() ? node(*element) : nullptr,
                                   notification);
    }

    bool isProcessTrusted(bool prompt) override {
        Guard g(lock());
        auto desktop = Desktop::current();
        if (prompt) Access::promptForTrust(*desktop);
        return desktop->processTrusted();
    }

private:
    // The window server's on-screen windows, front to back: which window is in front at a point
    // is the window server's to say. Asked without the desktop's lock, as the server reads the
    // frames of the desktop's windows.
    static std::vector<std::int64_t> onScreenWindowsFrontToBack() {
        std::vector<std::int64_t> numbers;
        for (const auto& entry : plat::ws::windowListCopyWindowInfo(plat::ws::ListOption::OnScreenOnly, 0)) {
            if (const std::int64_t* n = entry[plat::ws::kWindowNumber].integer()) numbers.push_back(*n);
        }
        return numbers;
    }

    // The time-out of a call on the handle, as the platform picks it.
    static double timeoutOf(const AXUIElement& e, const std::shared_ptr<Desktop>& desktop) {
        if (e.messagingTimeout() > 0) return e.messagingTimeout();
        Guard g(lock());
        auto systemWide = desktop ? Access::systemWideTimeout(*desktop) : std::nullopt;
        return systemWide && *systemWide > 0 ? *systemWide : kDefaultMessagingTimeout;
    }

    // Waits, on the current clock and without the desktop's lock, as long as the node's
    // application takes to answer. When it takes longer than the time-out the call ends there
    // with cannotComplete (counted against the node when it is a call of its own).
    static void awaitAnswer(const AXUIElement& e, const NodePtr& n, std::optional<Call> call,
                            std::string_view name) {
        double response = 0;
        std::shared_ptr<Desktop> desktop;
        {
            Guard g(lock());
            if (!n) return;
            response = Access::responseTime(*n);
            desktop = Access::desktopOf(*n);
        }
        if (!(response > 0)) return;
        const double limit = timeoutOf(e, desktop);
        if (response < limit) {
            plat::clock().sleep(response);
            return;
        }
        plat::clock().sleep(limit);
        if (call) {
            Guard g(lock());
            Access::count(*n, *call, name);
        }
        throw AXException(AXError::cannotComplete);
    }
};

}  // namespace

std::shared_ptr<Backend> makeBackend() { return std::make_shared<DesktopBackend>(); }

ElementRef detail::makeHandle(std::shared_ptr<Node> node) { return DesktopBackend::handle(std::move(node)); }

NodePtr detail::nodeOf(const AXUIElement& element) { return DesktopBackend::node(element); }

void detail::notifyObserver(const AXObserver& observer, const ElementRef& element,
                            const std::string& notification) {
    DesktopBackend::callBack(observer, element, notification);
}

NodePtr nodeOf(const ElementRef& element) { return element ? detail::nodeOf(*element) : nullptr; }

}  // namespace plat::ax
