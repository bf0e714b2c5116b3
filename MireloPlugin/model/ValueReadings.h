#pragma once
// The fixed ways the design decoders read a JSON value. A value may be absent (a null pointer):
// a key that is not there, or a member looked up in something that is no object. No reading
// fails; a value of another kind gives the reading's default.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace mirelo::readings
