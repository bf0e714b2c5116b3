// Attributes: the tables of stored values, the ones computed from the tree, and their reading and
// writing through handles and from tests.
#include "accessibility/Desktop.h"

#include "accessibility/DesktopInternal.h"

namespace plat::ax {

namespace detail {

// Turns handles and nodes into weak links, also inside nested arrays, so that attribute tables
// never own nodes; two nodes naming each other would otherwise keep each other alive. The
// system-wide handle has no node and is kept as it is.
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

plat::Value toHandles(const plat::Value& v) {
    return mapLinks(v, [](const NodePtr& n) { return plat::Value(makeHandle(n)); });
}

// The form tests work with: nodes in place of links, and nothing where the target no longer
// exists.
plat::Value toNodes(const plat::Value& v) {
    return mapLinks(v, [](const NodePtr& n) { return n ? plat::Value(n) : plat::Value(); });
}

// Takes no lock and counts nothing; callers hold the lock, and handle calls go through enter()
// first.
plat::Value Access::readAttribute(const Node& node, const std::string& name) {
    auto it = node.attributes_.find(name);
    // A stored entry wins even when it holds nothing, which is how a test hides a computed
    // attribute such as AXChildren.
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
            // Nodes that have been freed since the order was set are left out.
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
        // The walk starts at the node itself, so a window is its own AXWindow. A node with no
        // window above it falls through to nothing.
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
        // Stored names were dealt with above: listing them here would repeat them, or bring back
        // one that was set to nothing.
        if (node.attributes_.count(computed)) continue;
        if (!readAttribute(node, computed).isNothing()) names.push_back(computed);
    }
    return names;
}

bool Access::isSettable(const Node& node, const std::string& name) {
    auto it = node.attributes_.find(name);
    if (it != node.attributes_.end()) {
        // The flag is tested before the value, so an attribute that is settable but still empty
        // answers true and not attributeUnsupported.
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
    // The hook is handed back instead of being run, because the lock is held here; the backend
    // runs it after letting go. The value isn't stored in that case, as keeping it is up to the
    // hook.
    if (hook != node.hooks_.end()) return hook->second;
    it->second.value = toStored(value);
    return {};
}

}  // namespace detail

NodePtr Node::set(const std::string& name, const plat::Value& value) {
    Guard g(lock());
    auto& a = attributes_[name];
    // Stored links are turned back into nodes first, so that they compare with the nodes a test
    // passes in.
    bool changed = !(detail::toNodes(a.value) == value);
    a.value = detail::toStored(value);
    // Posted after the new title is stored, so an observer that reads it back sees the new one.
    // Setting the same title again posts nothing.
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
    // A name not stored yet gets an entry holding nothing: it accepts a value through a handle but
    // reads as absent until then.
    attributes_[name].settable = settable;
    return detail::self(*this);
}

void Node::remove(const std::string& name) {
    Guard g(lock());
    // The settable flag goes with the value, so a later plain set() starts out not settable.
    attributes_.erase(name);
}

plat::Value Node::get(const std::string& name) const {
    Guard g(lock());
    // Bypasses enter(): a test's own reads aren't counted, use up no injection and still work on
    // an ended node.
    return detail::toNodes(Access::readAttribute(*this, name));
}

NodePtr Node::onSet(const std::string& name, SetHook hook) {
    Guard g(lock());
    // store() turns down an attribute that isn't settable before it looks for a hook, so the hook
    // would never run without this.
    attributes_[name].settable = true;
    hooks_[name] = std::move(hook);
    return detail::self(*this);
}

}  // namespace plat::ax
