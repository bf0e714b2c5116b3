#pragma once
// The fixed ways the design decoders read a JSON value. A value may be absent (a null pointer):
// a key that is not there, or a member looked up in something that is no object. No reading
// fails; a value of another kind gives the reading's default.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::readings {

using JSONValue = boost::json::value;
using JSONObject = boost::json::object;
using JSONArray = boost::json::array;

// Exact, case-sensitive lookup; absent when the holder is absent or no object.
const JSONValue* member(const JSONValue* holder, std::string_view key);
const JSONValue* member(const JSONValue& holder, std::string_view key);
const JSONValue* member(const JSONObject* holder, std::string_view key);
const JSONValue* member(const JSONObject& holder, std::string_view key);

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
std::optional<double> number(const JSONValue* value);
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
const JSONObject* object(const JSONValue* value);
// The member map, or a shared empty map.
const JSONObject& objectOrEmpty(const JSONValue* value);
// The elements of a JSON array; absent otherwise.
const JSONArray* list(const JSONValue* value);
// The texts of a JSON array all of whose elements are texts; absent otherwise.
std::optional<std::vector<std::string>> textList(const JSONValue* value);

}  // namespace mirelo::readings
