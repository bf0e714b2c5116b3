#pragma once
// Names from a design as identifiers of the code we write (a palette's colours, a shape's path):
// every identifier goes through identifierName, so that the code parses in Swift and Objective-C
// and declares each name once.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// Identifiers are cut to this many bytes (at a character's end): a design's name of any length
// stays a short identifier, and code that repeats it stays small.
inline constexpr std::size_t kMaxIdentifierBytes = 64;

// The name as an identifier both Swift and Objective-C accept: every character that can not
// continue an identifier (Unicode's identifier rules; "-", ":", "(" ...) becomes "_", a leading
// one that can not start an identifier gets "_" before it, and so do the languages' keywords
// ("default" gives "_default", "id" "_id") and the names in `reserved` (those the code around it
// declares or calls); an empty name or a lone "_" gives `fallback`. The result is cut to
// kMaxIdentifierBytes. A short name that is already such an identifier is unchanged.
std::string identifierName(std::string_view name, std::string_view fallback = "_color",
                           const std::vector<std::string_view>& reserved = {});

}  // namespace mirelo
