#pragma once
// The fixed ways the design decoders read a JSON value. A value may be absent (a null pointer):
// a key that is not there, or a member looked up in something that is no object. No reading
// fails; a value of another kind gives the reading's default.
#include <array>
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// An array or object of the design data file made straight from simdjson's index, for the decoders
// to read in place of a Boost.JSON value (SimdjsonDecoding.cpp): its values laid out in document
// order, each array or object followed by what it holds (an object's members each a key, then its
// value), in memory the reader reuses layer by layer. Made only of what the index reads as
// Boost.JSON's parser reads it, and read by the readings below as they read the value that parser
// makes: a key that repeats gives its last value, as Boost.JSON keeps it.
struct IndexedValue {
    enum class Kind : std::uint8_t { object, array, key, string, signedInteger, unsignedInteger, real, boolean, null };
    Kind kind;
    // An array or object: how many values it spans, itself included; a key or text: its length.
    std::uint32_t size;
    union {
        std::uint32_t count;  // an array's elements, an object's members
        const char* text;
        std::int64_t signedInteger;
        std::uint64_t unsignedInteger;
        double real;
        bool boolean;
    };

    bool isContainer() const { return kind == Kind::object || kind == Kind::array; }
    // The value after this one and all it holds.
    const IndexedValue* next() const { return this + (isContainer() ? size : 1); }
    std::string_view textView() const { return std::string_view(text, size); }
    // An object with no members, for the readings that give one in place of what is none.
    static const IndexedValue& emptyObject() {
        static const IndexedValue empty{Kind::object, 1, {0}};
        return empty;
    }
};

}  // namespace mirelo

namespace mirelo::readings {

using JSONValue = boost::json::value;
using JSONObject = boost::json::object;
using JSONArray = boost::json::array;

// Exact, case-sensitive lookup; absent when the holder is absent or no object. Inline, as are
// the readings of numbers, objects and lists: a layer's decoding makes dozens of them.
inline const JSONValue* member(const JSONObject* holder, std::string_view key) {
    if (!holder) return nullptr;
    // The objects of a design (fills, colours, points, constraints) hold a few members each, and
    // a layer's decoding asks each for several: looked through here, lengths first, they are found
    // in a fraction of the object's own lookup (three calls deep and a memcmp per key of the length
    // asked). Keys are unique once parsed, so the first match is the member. A large object is
    // looked up through its hash table.
    constexpr std::size_t kLookedThrough = 16;
    if (holder->size() > kLookedThrough) return holder->if_contains(key);
    for (const auto& item : *holder) {
        const auto name = item.key();
        if (name.size() != key.size()) continue;
        std::size_t i = 0;
        while (i < key.size() && name[i] == key[i]) ++i;
        if (i == key.size()) return &item.value();
    }
    return nullptr;
}
inline const JSONValue* member(const JSONObject& holder, std::string_view key) { return member(&holder, key); }
inline const JSONValue* member(const JSONValue* holder, std::string_view key) {
    return holder ? member(holder->if_object(), key) : nullptr;
}
inline const JSONValue* member(const JSONValue& holder, std::string_view key) { return member(&holder, key); }

// A JSON string; absent otherwise.
std::optional<std::string> text(const JSONValue* value);
// A JSON string; the empty text otherwise.
std::string textOrEmpty(const JSONValue* value);
// A JSON number, fractions truncated; absent for other kinds, NaN and numbers beyond the signed
// 64-bit range.
std::optional<std::int64_t> integer(const JSONValue* value);
// As integer, and also a text holding a decimal number, true/false as 1/0; else 0.
std::int64_t integerOrZero(const JSONValue* value);
// A double within the signed 64-bit range, its fraction truncated; absent for NaN, the infinities
// and what lies beyond that range. The integer readings' one reading of a double.
std::optional<std::int64_t> integerOfDouble(double d);
// A JSON number as a double; absent otherwise.
inline std::optional<double> number(const JSONValue* value) {
    if (!value) return std::nullopt;
    if (value->is_double()) return value->get_double();
    if (value->is_int64()) return static_cast<double>(value->get_int64());
    if (value->is_uint64()) return static_cast<double>(value->get_uint64());
    return std::nullopt;
}
// As number, and also a text holding a decimal number, true/false as 1/0; else 0.
double numberOrZero(const JSONValue* value);
// true/false give themselves, a number is true when not 0, a text when it reads "true" or a
// non-zero decimal number; anything else (absent included) is false.
bool flag(const JSONValue* value);
// What integerOrZero, numberOrZero and flag read from a JSON string of this text, for a reader that
// has the text without a value made for it.
std::int64_t textIntegerOrZero(std::string_view text);
double textNumberOrZero(std::string_view text);
bool textFlag(std::string_view text);
// A whole text of the form [+-]digits[.digits][e[+-]digits] read in the C locale; absent for
// anything else ("inf", "nan", hex, white space around it, trailing text) and for overflow. The
// one rule for numbers in texts of other programs (design files, Interface Builder documents).
std::optional<double> decimalNumber(std::string_view text);

// The member map of a JSON object; absent otherwise.
inline const JSONObject* object(const JSONValue* value) { return value ? value->if_object() : nullptr; }
// The member map, or a shared empty map.
const JSONObject& objectOrEmpty(const JSONValue* value);
// The elements of a JSON array; absent otherwise.
inline const JSONArray* list(const JSONValue* value) { return value ? value->if_array() : nullptr; }
// The texts of a JSON array all of whose elements are texts; absent otherwise.
std::optional<std::vector<std::string>> textList(const JSONValue* value);

// `visit(key, value)` for each member of an object (absent: none), `value` a pointer to it, in
// order; a key that repeats is visited for each, its last value last (as Boost.JSON keeps it).
template <class Visit>
void forEachMember(const JSONObject* object, Visit&& visit) {
    if (!object) return;
    for (const auto& item : *object) visit(std::string_view(item.key()), &item.value());
}
template <class Visit>
void forEachMember(const JSONValue* value, Visit&& visit) {
    forEachMember(object(value), visit);
}

// A list's elements, each as a pointer to it, and their count: the same walk over either source.
class ValueElements {
public:
    explicit ValueElements(const JSONArray* list) {
        if (list) first_ = list->data(), last_ = list->data() + list->size();
    }
    struct iterator {
        const JSONValue* at;
        const JSONValue* operator*() const { return at; }
        iterator& operator++() { return ++at, *this; }
        bool operator!=(const iterator& other) const { return at != other.at; }
    };
    iterator begin() const { return {first_}; }
    iterator end() const { return {last_}; }

private:
    const JSONValue* first_ = nullptr;
    const JSONValue* last_ = nullptr;
};
inline ValueElements elements(const JSONArray* list) { return ValueElements(list); }
inline std::size_t elementCount(const JSONArray* list) { return list ? list->size() : 0; }

// --- the same readings of values made from simdjson's index ----------------------------------------
// An absent value is a null pointer here too; an array or object read as a scalar reads as null does.

// Inline, as the readings of numbers, objects and lists: a layer's records make dozens of them.
[[gnu::always_inline]] inline const IndexedValue* member(const IndexedValue* holder, std::string_view key) {
    if (!holder || holder->kind != IndexedValue::Kind::object) return nullptr;
    // Every member looked at: the last of a repeated key is the one Boost.JSON keeps.
    const IndexedValue* found = nullptr;
    const IndexedValue* at = holder + 1;
    for (std::uint32_t i = 0; i < holder->count; ++i) {
        const IndexedValue* value = at + 1;
        if (at->size == key.size()) {
            std::size_t k = 0;
            while (k < key.size() && at->text[k] == key[k]) ++k;
            if (k == key.size()) found = value;
        }
        at = value->next();
    }
    return found;
}
template <class Visit>
void forEachMember(const IndexedValue* object, Visit&& visit) {
    if (!object || object->kind != IndexedValue::Kind::object) return;
    const IndexedValue* at = object + 1;
    for (std::uint32_t i = 0; i < object->count; ++i) {
        visit(at->textView(), at + 1);
        at = (at + 1)->next();
    }
}
inline const IndexedValue* object(const IndexedValue* value) {
    return value && value->kind == IndexedValue::Kind::object ? value : nullptr;
}
inline const IndexedValue& objectOrEmpty(const IndexedValue* value) {
    const IndexedValue* o = object(value);
    return o ? *o : IndexedValue::emptyObject();
}
inline const IndexedValue* list(const IndexedValue* value) {
    return value && value->kind == IndexedValue::Kind::array ? value : nullptr;
}
class IndexedElements {
public:
    explicit IndexedElements(const IndexedValue* list) : list_(list) {}
    struct iterator {
        const IndexedValue* at;
        std::uint32_t left;
        const IndexedValue* operator*() const { return at; }
        iterator& operator++() { return at = at->next(), --left, *this; }
        bool operator!=(const iterator& other) const { return left != other.left; }
    };
    iterator begin() const { return {list_ ? list_ + 1 : nullptr, list_ ? list_->count : 0}; }
    iterator end() const { return {nullptr, 0}; }

private:
    const IndexedValue* list_;
};
inline IndexedElements elements(const IndexedValue* list) { return IndexedElements(list); }
inline std::size_t elementCount(const IndexedValue* list) { return list ? list->count : 0; }

namespace detail {
inline bool isText(const IndexedValue* v) { return v && v->kind == IndexedValue::Kind::string; }
}  // namespace detail

// What member() gives of each of `keys` (`found[i]` of keys[i], absent where the object lacks it),
// read in one pass over the object's members rather than a lookup each: a record read by a dozen
// lookups reads every member a dozen times. Of either source.
template <class Object, std::size_t N>
auto membersOf(Object object, const std::string_view (&keys)[N]) {
    std::array<decltype(member(object, std::string_view())), N> found{};
    forEachMember(object, [&keys, &found](std::string_view key, auto value) {
        for (std::size_t i = 0; i < N; ++i) {
            if (keys[i].size() != key.size()) continue;
            std::size_t k = 0;
            while (k < key.size() && keys[i][k] == key[k]) ++k;
            // A repeated key's last value is the one kept.
            if (k == key.size()) {
                found[i] = value;
                return;
            }
        }
    });
    return found;
}

inline std::optional<std::string> text(const IndexedValue* value) {
    if (!detail::isText(value)) return std::nullopt;
    return std::string(value->textView());
}
inline std::string textOrEmpty(const IndexedValue* value) { return text(value).value_or(std::string()); }
// The integers as integer() reads a value's, at once, a double through integerOfDouble: a layer's
// records read flags and counts by the dozen.
inline std::optional<std::int64_t> integer(const IndexedValue* value) {
    if (!value) return std::nullopt;
    switch (value->kind) {
        case IndexedValue::Kind::signedInteger: return value->signedInteger;
        case IndexedValue::Kind::unsignedInteger:
            if (value->unsignedInteger > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(value->unsignedInteger);
        case IndexedValue::Kind::real: return integerOfDouble(value->real);
        default: return std::nullopt;
    }
}
inline std::int64_t integerOrZero(const IndexedValue* value) {
    if (detail::isText(value)) return textIntegerOrZero(value->textView());
    if (value && value->kind == IndexedValue::Kind::boolean) return value->boolean ? 1 : 0;
    return integer(value).value_or(0);
}
// The numbers as number() reads a value's, at once: most numbers of a design are read so.
inline std::optional<double> number(const IndexedValue* value) {
    if (!value) return std::nullopt;
    switch (value->kind) {
        case IndexedValue::Kind::real: return value->real;
        case IndexedValue::Kind::signedInteger: return static_cast<double>(value->signedInteger);
        case IndexedValue::Kind::unsignedInteger: return static_cast<double>(value->unsignedInteger);
        default: return std::nullopt;
    }
}
inline double numberOrZero(const IndexedValue* value) {
    if (detail::isText(value)) return textNumberOrZero(value->textView());
    if (value && value->kind == IndexedValue::Kind::boolean) return value->boolean ? 1 : 0;
    return number(value).value_or(0);
}
inline bool flag(const IndexedValue* value) {
    if (detail::isText(value)) return textFlag(value->textView());
    if (value && value->kind == IndexedValue::Kind::boolean) return value->boolean;
    const auto n = number(value);
    return n && *n != 0;
}
std::optional<std::vector<std::string>> textList(const IndexedValue* value);
// The Boost.JSON value the parser would have made of it (for the rare reader that needs one whole).
JSONValue valueOf(const IndexedValue* value);

}  // namespace mirelo::readings
