#pragma once
// How the model's records show their properties to key-value access: boxed platform values and
// a compact registration of stored fields and computed readers by name.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "model/SharedText.h"
#include "runtime/KeyValue.h"
#include "runtime/Runtime.h"

namespace mirelo {

// A platform value that is no property-list kind (a point, a range, a colour, an attributed
// string), handed to key-value readers as an object.
template <class T>
class Boxed : public plat::Object {
public:
    explicit Boxed(T value) : value(std::move(value)) {}
    std::string className() const override { return "NSValue"; }
    const T value;
};

template <class T>
std::shared_ptr<Boxed<T>> boxed(T value) {
    return std::make_shared<Boxed<T>>(std::move(value));
}

// The boxed T inside a value, or null. It shares ownership of the box, so it stays valid after the
// value it was read from is gone (key-value readers hand out temporaries).
template <class T>
std::shared_ptr<const T> unboxed(const plat::Value& value) {
    auto box = value.objectAs<Boxed<T>>();
    return box ? std::shared_ptr<const T>(box, &box->value) : nullptr;
}

namespace kv {

template <class T>
plat::Value toValue(const std::optional<T>& o);
template <class T>
plat::Value toValue(const std::vector<T>& list);
template <class T>
plat::Value toValue(const std::weak_ptr<T>& p);

inline plat::Value toValue(plat::Value v) { return v; }
inline plat::Value toValue(bool b) { return plat::Value(b); }
inline plat::Value toValue(int i) { return plat::Value(i); }
inline plat::Value toValue(std::int64_t i) { return plat::Value(static_cast<long long>(i)); }
inline plat::Value toValue(double d) { return plat::Value(d); }
inline plat::Value toValue(float f) { return plat::Value(static_cast<double>(f)); }
inline plat::Value toValue(const std::string& s) { return plat::Value(s); }
inline plat::Value toValue(const SharedText& s) { return plat::Value(s.str()); }
template <class T, std::enable_if_t<std::is_base_of_v<plat::Object, T>, int> = 0>
plat::Value toValue(const std::shared_ptr<T>& p) {
    return p ? plat::Value(plat::ObjectPtr(p)) : plat::Value();
}
template <class T>
plat::Value toValue(const std::weak_ptr<T>& p) {
    return toValue(p.lock());
}
template <class T>
plat::Value toValue(const std::optional<T>& o) {
    return o ? toValue(*o) : plat::Value();
}
template <class T>
plat::Value toValue(const std::vector<T>& list) {
    plat::Array array;
    array.reserve(list.size());
    for (const auto& element : list) array.push_back(toValue(element));
    return plat::Value(std::move(array));
}

inline void assign(const plat::Value& v, bool& out) {
    if (auto n = v.number()) out = *n != 0;
}
inline void assign(const plat::Value& v, std::int64_t& out) {
    if (auto i = v.integer()) out = *i;
    else if (auto n = v.number()) out = static_cast<std::int64_t>(*n);
}
inline void assign(const plat::Value& v, double& out) {
    if (auto n = v.number()) out = *n;
}
inline void assign(const plat::Value& v, float& out) {
    if (auto n = v.number()) out = static_cast<float>(*n);
}
inline void assign(const plat::Value& v, std::string& out) {
    if (auto s = v.string()) out = *s;
}
inline void assign(const plat::Value& v, SharedText& out) {
    if (auto s = v.string()) out = SharedText(*s);
}
template <class T, std::enable_if_t<std::is_base_of_v<plat::Object, T>, int> = 0>
void assign(const plat::Value& v, std::shared_ptr<T>& out) {
    out = v.objectAs<T>();
}
template <class T>
void assign(const plat::Value& v, std::weak_ptr<T>& out) {
    out = v.objectAs<T>();
}
// Nothing (or the null object) clears an optional field.
template <class T>
void assign(const plat::Value& v, std::optional<T>& out) {
    if (v.isNothing() || v.isNull()) {
        out.reset();
        return;
    }
    T value{};
    assign(v, value);
    out = std::move(value);
}

template <class C>
const C& self(const plat::Object& o) {
    return static_cast<const C&>(o);
}

// A stored field by name; read-write unless `readOnly`.
template <class C, class T>
void field(const std::string& cls, const std::string& key, T C::*member, bool readOnly = false) {
    plat::runtime::Setter setter;
    if constexpr (!std::is_const_v<T>) {
        if (!readOnly) {
            setter = [member](plat::Object& o, const plat::Value& v) { assign(v, static_cast<C&>(o).*member); };
        }
    }
    plat::runtime::addProperty(
        cls, key, [member](const plat::Object& o) { return toValue(self<C>(o).*member); }, std::move(setter));
}

// A computed reader by name.
template <class C, class F>
void reader(const std::string& cls, const std::string& key, F read) {
    plat::runtime::addProperty(cls, key, [read](const plat::Object& o) { return toValue(read(self<C>(o))); });
}

// A method without arguments, answered by name as a property and as a selector.
template <class C, class F>
void method(const std::string& cls, const std::string& selector, F call) {
    reader<C>(cls, selector, call);
    plat::runtime::addMethod(cls, selector, [call](plat::Object& o, const plat::runtime::Arguments&) {
        return toValue(call(self<C>(o)));
    });
}

}  // namespace kv
}  // namespace mirelo
