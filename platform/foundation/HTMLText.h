#pragma once
// The text an HTML fragment shows, as the platform reads HTML into an attributed string: libxml2's
// HTML parser with network access off, block elements ending their lines, scripts and styles left
// out. For short documents such as release notes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

inline constexpr std::size_t kMaxHTMLTextBytes = 1u << 20;
// One start tag (a name and its attributes) at most; attributes per element, and nesting, are
// capped as for every reader of outside markup (foundation/InputLimits.h).
inline constexpr std::size_t kMaxHTMLStartTagBytes = 64u << 10;

// Nothing for a document larger than kMaxHTMLTextBytes, beyond the caps of its markup, or one the
// parser cannot read.
std::optional<std::string> htmlText(std::string_view html);

}  // namespace plat
