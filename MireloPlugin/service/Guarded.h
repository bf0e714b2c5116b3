#pragma once
// A record field that collection queues write while the interface reads it on the main thread.
// Reads hand out copies; a write replaces the value whole. Trivial fields use std::atomic instead.
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/Value.h"
#include "model/ModelRuntime.h"

namespace mirelo {

template <class T>
class Guarded {
public:
    Guarded() = default;
    Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    operator T() const { return get(); }

    void set(T value) {
        // The old value goes after the lock is released: its destructor may be arbitrary code.
        {
            std::lock_guard lock(mutex_);
            std::swap(value_, value);
        }
    }
    Guarded& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Runs f on the stored value under the lock (a read-change-write in one step); f must not
    // touch this field again.
    template <class F>
    auto modify(F&& f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

namespace kv {

// Key-value access to a guarded or atomic field by name; read-write unless `readOnly`.
template <class C, class T>
void guardedField(const std::string& cls, const std::string& key, Guarded<T> C::*member,
                  bool readOnly = false) {
    plat::runtime::Setter setter;
    if (!readOnly) {
        setter = [member](plat::Object& o, const plat::Value& v) {
            T value{};
            assign(v, value);
            (static_cast<C&>(o).*member).set(std::move(value));
        };
    }
    plat::runtime::addProperty(
        cls, key, [member](const plat::Object& o) { return toValue((self<C>(o).*member).get()); },
        std::move(setter));
}

template <class C, class T>
void atomicField(const std::string& cls, const std::string& key, std::atomic<T> C::*member) {
    plat::runtime::addProperty(
        cls, key, [member](const plat::Object& o) { return toValue((self<C>(o).*member).load()); },
        [member](plat::Object& o, const plat::Value& v) {
            T value = (static_cast<C&>(o).*member).load();
            assign(v, value);
            (static_cast<C&>(o).*member).store(value);
        });
}

}  // namespace kv
}  // namespace mirelo
