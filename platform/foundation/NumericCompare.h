#pragma once
// The platform's string comparison with the numeric option alone: runs of decimal digits compare
// by their value (leading zeros do not count), everything else by UTF-16 code unit; no locale,
// no case folding. Version gates are built on it.
#include <string_view>

namespace plat {

enum class ComparisonResult { ascending = -1, same = 0, descending = 1 };

// How a orders against b ("9.4.1" is ascending against "10.0", "12.00" is the same as "12.0").
ComparisonResult compareNumerically(std::string_view a, std::string_view b);

// Whether the version is the release or a later one: the same text, or ordered after it. A text
// that differs but compares the same ("12.00" against "12.0") is not at least the release.
bool versionIsAtLeast(std::string_view version, std::string_view release);

}  // namespace plat
