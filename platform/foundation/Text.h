#pragma once
// The one conversion between the program's UTF-8 text and UTF-16 positions, and the text rules
// the platform applies (user-perceived characters, canonical equivalence).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::text {

std::u16string toUTF16(std::string_view utf8);
std::string fromUTF16(std::u16string_view utf16);
std::size_t utf16Length(std::string_view utf8);
// User-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view utf8);
std::string prefixCharacters(std::string_view utf8, std::size_t count);
// Where each user-perceived character starts, in bytes, then the text's size: characters i to j
// are the bytes [starts[i], starts[j]). One pass, for texts cut at many character positions.
// Nothing for text that is not valid UTF-8 (its characters are not its bytes).
std::optional<std::vector<std::size_t>> characterStarts(std::string_view utf8);
// Equal under canonical equivalence (NFD of both compared).
bool canonicallyEqual(std::string_view a, std::string_view b);
// Canonical decomposition (NFD), as the platform's file names are written.
std::string decomposed(std::string_view utf8);
// Canonical composition (NFC): one form for text typed or stored either way.
std::string composed(std::string_view utf8);
std::string lowercased(std::string_view utf8);
// Only A-Z changed: for protocol names (schemes, hosts, cookie attributes), never locale-dependent.
std::string asciiLowercased(std::string_view text);
std::string uppercased(std::string_view utf8);
// The file browser's order (localizedStandardCompare): without regard to case, runs of digits by
// their numeric value; negative, 0 or positive.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace plat::text
