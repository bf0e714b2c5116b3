#pragma once
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace plat::plist {

// Binary or XML, told apart by the bytes; nothing on any malformed input.
std::optional<Value> parse(const Data& bytes);
std::optional<Value> parse(const std::string& bytes);
// Binary property list, format 1.0. Nothing when the value holds a kind a property list lacks
// (nothing, null, object).
std::optional<Data> binary(const Value& value);
std::optional<std::string> xml(const Value& value);

}  // namespace plat::plist
