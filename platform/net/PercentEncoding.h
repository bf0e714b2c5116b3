#pragma once
// Percent-encoding of text put into an address, with the platform's character sets.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Every byte of the UTF-8 text outside the set a URL query allows (letters, digits and
// "!$&'()*+,-./:;=?@_~") as "%XX" in upper-case hex; "%" itself is always encoded. Nothing for
// text that is no valid UTF-8.
std::optional<std::string> addingPercentEncodingForURLQuery(std::string_view text);

}  // namespace plat
