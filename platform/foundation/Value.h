#pragma once
// One dynamic value: the property-list kinds, the null object, and a reference to an Object.
// "Nothing" (the default) is distinct from the null object, as a missing key is from a JSON null.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/Object.h"

namespace plat {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

struct Date {
    double secondsSince1970 = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};

class Value {
public:
    enum class Kind { Nothing, Null, Bool, Integer, Real, String, Date, Data, Array, Dictionary, Object };

    Value() = default;
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    // Nested arrays and dictionaries are taken apart without recursion: a value as deep as the
    // JSON reader admits is freed on a worker's small stack too.
    ~Value();
    Value(Null) : v_(Null{}) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t(i)) {}
    Value(long i) : v_(std::int64_t(i)) {}
    Value(long long i) : v_(std::int64_t(i)) {}
    Value(unsigned i) : v_(std::int64_t(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(plat::Date d) : v_(d) {}
    Value(plat::Data d) : v_(std::move(d)) {}
    Value(plat::Array a) : v_(std::move(a)) {}
    Value(plat::Dictionary d) : v_(std::move(d)) {}
    Value(ObjectPtr o) : v_(std::move(o)) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> o) : v_(ObjectPtr(std::move(o))) {}

    static Value null() { return Value(Null{}); }

    Kind kind() const { return Kind(v_.index()); }
    bool isNothing() const { return kind() == Kind::Nothing; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNumber() const { return kind() == Kind::Bool || kind() == Kind::Integer || kind() == Kind::Real; }
    explicit operator bool() const { return !isNothing(); }

    // Typed access: null when the value is of another kind. The pointers point into this value,
    // so asking a temporary is refused at compile time (it would leave them dangling).
    const bool* boolValue() const& { return std::get_if<bool>(&v_); }
    const std::int64_t* integer() const& { return std::get_if<std::int64_t>(&v_); }
    const double* real() const& { return std::get_if<double>(&v_); }
    const std::string* string() const& { return std::get_if<std::string>(&v_); }
    const plat::Date* date() const& { return std::get_if<plat::Date>(&v_); }
    const plat::Data* data() const& { return std::get_if<plat::Data>(&v_); }
    const plat::Array* array() const& { return std::get_if<plat::Array>(&v_); }
    const plat::Dictionary* dictionary() const& { return std::get_if<plat::Dictionary>(&v_); }
    plat::Array* array() & { return std::get_if<plat::Array>(&v_); }
    plat::Dictionary* dictionary() & { return std::get_if<plat::Dictionary>(&v_); }
    const bool* boolValue() const&& = delete;
    const std::int64_t* integer() const&& = delete;
    const double* real() const&& = delete;
    const std::string* string() const&& = delete;
    const plat::Date* date() const&& = delete;
    const plat::Data* data() const&& = delete;
    const plat::Array* array() const&& = delete;
    const plat::Dictionary* dictionary() const&& = delete;
    ObjectPtr object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }

    // Numbers (Bool, Integer, Real) as double; nothing else converts.
    std::optional<double> number() const;
    // Member of a dictionary, or nothing.
    const Value& operator[](const std::string& key) const&;
    const Value& operator[](const std::string& key) const&& = delete;
    // Element of an array, or nothing (also keeps v[0] from reading as a null key).
    template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
    const Value& operator[](I index) const& {
        if constexpr (std::is_signed_v<I>) {
            if (index < 0) return element(static_cast<std::size_t>(-1));
        }
        return element(static_cast<std::size_t>(index));
    }
    template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
    const Value& operator[](I index) const&& = delete;
    const Value& element(std::size_t index) const&;
    const Value& element(std::size_t index) const&& = delete;

    // Copies, safe on temporaries: bundle.objectForInfoDictionaryKey(k).stringValue().
    std::optional<std::string> stringValue() const {
        if (auto* s = string()) return *s;
        return std::nullopt;
    }
    std::optional<std::int64_t> integerValue() const {
        if (auto* i = integer()) return *i;
        return std::nullopt;
    }

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, Null, bool, std::int64_t, double, std::string, plat::Date, plat::Data,
                 plat::Array, plat::Dictionary, ObjectPtr>
        v_;
};

}  // namespace plat
