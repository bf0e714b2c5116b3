#pragma once
// Colours that arrive as hex text, the table of named colours and the checkerboard behind
// transparent content.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/Color.h"

namespace mirelo {

// The platform scanner's unsigned 64-bit hex reading: leading white space skipped, an optional
// 0x or 0X, then the longest run of hex digits (saturating at the largest value). Nothing when no
// digit follows.
std::optional<std::uint64_t> scanHexLongLong(std::string_view text);

namespace NSColor {
// "#" and 3, 4, 6 or 8 hex digits (the last digit or pair is alpha). A bad text is logged and
// gives opaque black. Characters are counted in UTF-16 units, also those the scanner did not read.
plat::Color fromHexString(std::string_view text);
}  // namespace NSColor

struct RGB {
    int red = 0, green = 0, blue = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
};

struct NamedColor {
    std::string key;  // "#rrggbb", lower case
    std::string name;
    RGB rgb;
};

// The named colours: exact lookup by key, and the storage order that decides between equally
// near names. Built once, read-only afterwards.
class NamedColorTable {
public:
    explicit NamedColorTable(std::vector<NamedColor> entries);
    const std::vector<NamedColor>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    // Exact, case-sensitive key match.
    std::optional<std::string> nameForKey(const std::string& key) const;

private:
    std::vector<NamedColor> entries_;
    std::unordered_map<std::string, std::size_t> byKey_;
};

class ColorUtils {
public:
    ColorUtils() = delete;
    static const NamedColorTable& namedColors();
    // With or without the leading "#"; three-digit texts are not widened ("#fff" is (0, 15, 255)).
    static std::optional<RGB> rgbFromHex(std::string_view text);
    // The name of the nearest entry by Euclidean distance in RGB; the first in storage order wins
    // a tie. Nothing when the text does not read as hex.
    static std::optional<std::string> colorName(std::string_view text);
};

// A pattern of a 2·size square tile: light grey squares at the lower left and upper right, white
// at the other two. Sizes below 1 are taken as 1.
plat::Color checkerboardColor(int size);

}  // namespace mirelo
