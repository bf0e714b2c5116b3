#pragma once
// Side tables keyed by object address. An object held by a shared pointer is recognised as dead
// (and a new object at the same address as new) through a weak reference taken at first use.
#include <memory>

#include "foundation/Object.h"

namespace plat::runtime::detail {

struct ObjectIdentity {
    std::weak_ptr<const Object> weak;
    bool tracked = false;

    static ObjectIdentity of(const Object& object) {
        ObjectIdentity identity;
        identity.weak = object.weak_from_this();
        identity.tracked = !identity.weak.expired();
        return identity;
    }
    // False once a tracked object has died; an untracked one cannot be told apart.
    bool alive() const { return !tracked || !weak.expired(); }
};

}  // namespace plat::runtime::detail
