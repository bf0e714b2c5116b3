#pragma once
// The program's one JSON type is boost::json::value. Outside bytes are parsed with one depth
// limit, well above Boost's default of 32 (a layer tree nests two levels per layer).
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace plat::json {

constexpr std::size_t kMaxDepth = 4096;
// Levels of indentation the pretty form writes at most; deeper levels are indented as this one.
constexpr std::size_t kMaxPrettyIndent = 64;

std::optional<boost::json::value> parse(std::string_view text, std::string* error = nullptr);

// The member `key`'s text; none when the object lacks the member or it is no text.
std::optional<std::string> textAt(const boost::json::object& object, std::string_view key);

// The platform serialiser's text form: "/" written as "\/", integral reals without a fraction,
// other reals in their shortest round-trip form, no white space.
std::string write(const boost::json::value& value);
// Appends one string literal in that form.
void appendString(std::string& out, std::string_view text);
// The same rules pretty-printed as the platform's writer does: a member or element per line,
// indented two spaces a level (at most kMaxPrettyIndent levels), "key" : value. Time and text
// grow with the value's size, whatever its depth.
std::string writePretty(const boost::json::value& value);

// Conversions to and from the dynamic value. JSON null is the null object; a Value of a kind
// JSON lacks (date, data, object) converts to nothing.
Value toValue(const boost::json::value& value);
std::optional<boost::json::value> fromValue(const Value& value);

}  // namespace plat::json
