#pragma once
// What the pieces of the simulated desktop share: the lock's guard and the walks over nodes and
// the links between them. Not installed.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "accessibility/Internal.h"

namespace plat::ax {

namespace detail {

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

inline plat::Value link(const NodePtr& n) { return plat::Value(std::make_shared<NodeLink>(n)); }

inline NodePtr self(const Node& n) {
    return std::static_pointer_cast<Node>(std::const_pointer_cast<plat::Object>(n.shared_from_this()));
}

}  // namespace detail

using detail::Access;
using detail::lock;
using Guard = std::lock_guard<std::recursive_mutex>;

inline void attach(const NodePtr& n, const std::weak_ptr<Desktop>& desktop,
                   const std::function<void(Node&)>& each) {
    each(*n);
    for (const auto& c : n->children()) attach(c, desktop, each);
}

// Ends the subtree; its close effects, to run once the caller may take other locks in order.
inline std::vector<std::function<void()>> end(const NodePtr& n) {
    std::vector<std::function<void()>> effects;
    attach(n, {}, [&](Node& node) { detail::Access::end(node, effects); });
    return effects;
}

inline void run(const std::vector<std::function<void()>>& effects) {
    for (const auto& e : effects)
        if (e) e();
}

}  // namespace plat::ax
