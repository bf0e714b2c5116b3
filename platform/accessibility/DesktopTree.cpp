// The element tree: nodes, their children, frames, actions, injected errors and counted calls.
#include "accessibility/Desktop.h"

#include <algorithm>
#include <stdexcept>

#include "accessibility/DesktopInternal.h"

namespace plat::ax {

namespace detail {

std::vector<std::string> Access::actionNames(const Node& node) {
    std::vector<std::string> names;
    for (const auto& a : node.actions_) names.push_back(a.first);
    return names;
}

// The effect is copied out so that the caller can run it after letting go of the lock. When there
// is no such action, effect is left as it was.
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

// Climbs to the root, which counts as an application only if it has a pid. A tree not yet added
// under an application therefore gives null.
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
    // The effects are moved out and the list cleared, so ending a node a second time hands over
    // nothing and no effect runs twice.
    for (auto& e : node.closeEffects_) effects.push_back(std::move(e));
    node.closeEffects_.clear();
}

// Injected errors, call counts and the response time are not carried over. Links in the copied
// attributes still point at the original nodes until rebuild remaps them.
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
        // Children are linked directly instead of through insertChild, so copying a window posts
        // no AXWindowCreated.
        made->parent_ = copy;
        copy->children_.push_back(made);
    }
    return copy;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Nodes

struct Node::Private {};

// The role is kept as an ordinary attribute, so an AXRole among the attributes given to make
// replaces it.
Node::Node(const Private&, std::string role) {
    attributes_["AXRole"] = {plat::Value(std::move(role)), false};
}

NodePtr Node::make(std::string role, plat::Dictionary attributes) {
    auto n = std::make_shared<Node>(Private{}, std::move(role));
    for (const auto& [name, value] : attributes) n->attributes_[name] = {detail::toStored(value), false};
    return n;
}

// Names the node by the first non-empty string among title, description and identifier, as in
// AXButton "OK", and adds (gone) once it is no longer alive.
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

NodePtr Node::addChild(std::string role, plat::Dictionary attributes) {
    return addChild(make(std::move(role), std::move(attributes)));
}

NodePtr Node::addChild(NodePtr child) {
    Guard g(lock());
    return insertChild(children_.size(), std::move(child));
}

NodePtr Node::insertChild(std::size_t index, NodePtr child) {
    Guard g(lock());
    // Applications have a pid and belong directly to a desktop, so they are refused as children,
    // as is a node that still has a parent.
    if (!child || child.get() == this || !child->parent_.expired() || child->pid_ != 0)
        throw std::invalid_argument("a node can be added once, under another node");
    if (!alive_ || !child->alive_) throw std::invalid_argument("a node that has gone cannot take part again");
    NodePtr me = detail::self(*this);
    child->parent_ = me;
    // An index past the end appends.
    children_.insert(children_.begin() + std::min(index, children_.size()), child);
    std::weak_ptr<Desktop> desktop = desktop_;
    // The whole subtree gets the desktop, since each node looks up its own link when it posts.
    attach(child, desktop, [&](Node& n) { n.desktop_ = desktop; });
    auto d = desktop_.lock();
    if (d && pid_ != 0 && child->role() == "AXWindow") {
        // A number set beforehand is kept. It is settled before the post so that whoever hears
        // AXWindowCreated can already read it.
        if (!child->windowNumber_) child->windowNumber_ = d->nextWindowNumber();
        d->post(child, "AXWindowCreated");
    }
    return child;
}

void Node::removeFromParent() {
    Guard g(lock());
    // An application has no parent to leave; its desktop ends it by pid.
    if (pid_ != 0) {
        if (auto d = desktop_.lock()) d->terminate(pid_);
        return;
    }
    auto p = parent_.lock();
    if (!p || !alive_) return;
    // This comes before the parent link is cut, because delivery climbs that link to find the
    // application and the registrations above the node.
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

// Replaces the subtree with a living copy in the same place and leaves the old nodes gone, so that
// handles to them go stale. No notification is posted.
NodePtr Node::rebuild() {
    Guard g(lock());
    if (!alive_) throw std::invalid_argument("a node that has gone cannot be rebuilt");
    std::map<const Node*, NodePtr> copies;
    NodePtr copy = Access::clone(*this, copies);
    // A link to a node inside the subtree is turned to its copy; a link to a node outside it, or
    // to one already destroyed, stays as it is.
    auto remap = [&](const NodePtr& n) {
        auto it = n ? copies.find(n.get()) : copies.end();
        return detail::link(it != copies.end() ? it->second : n);
    };
    // This waits until the whole subtree is cloned, since a node may link to one that is copied
    // after it.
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
        // Replacing in place keeps the position among the siblings, which decides what a hit test
        // finds first.
        std::replace(p->children_.begin(), p->children_.end(), me, copy);
    } else if (auto d = desktop_.lock(); d && pid_ != 0) {
        std::replace(d->applications_.begin(), d->applications_.end(), me, copy);
    }
    parent_.reset();
    // The old nodes are marked gone directly and not through end, so their close effects do not
    // run here; the copy carries them and runs them when it is closed.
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

// Searches depth first below this node, which is not itself tested. With an empty attribute name
// the role alone decides.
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

NodePtr Node::setFrame(const plat::Rect& frame) {
    Guard g(lock());
    // The old frame is read before it is overwritten, as the shift of the elements below is worked
    // out from it. A first frame has nothing to compare with, so it moves nothing and posts
    // nothing.
    auto old = this->frame();
    attributes_["AXFrame"].value = value(frame);
    attributes_["AXPosition"].value = value(frame.origin);
    attributes_["AXSize"].value = value(frame.size);
    if (old && role() == "AXWindow") {
        if (!(old->origin == frame.origin)) {
            const double dx = frame.origin.x - old->origin.x, dy = frame.origin.y - old->origin.y;
            // Only the frames the application reports: an element without one stays without.
            for (const auto& child : children_) {
                // Each element shifts by the window's own offset. From (100, 100) to (150, 80), dx
                // is 50 and dy is -20, so a button at (110, 160) goes to (160, 140). The position
                // attribute is updated with the frame to keep the two in agreement.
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
    // An empty list still sets an order, which differs from having none. The nodes are held
    // weakly.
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

NodePtr Node::addAction(const std::string& name, Action effect) {
    Guard g(lock());
    for (auto& a : actions_) {
        // Adding a name again replaces its effect and keeps its place in the list of names.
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
    // Written as a negation so that NaN is refused too; a test for seconds < 0 would let it
    // through.
    if (!(seconds >= 0)) throw std::invalid_argument("a response time is zero or more");
    responseTime_ = seconds;
    return detail::self(*this);
}

double Node::responseTime() const {
    Guard g(lock());
    return responseTime_;
}

ElementRef Node::handle() { return detail::makeHandle(detail::self(*this)); }

}  // namespace plat::ax
