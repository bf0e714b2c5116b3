/*
 * Reads hex text into colours, finds the named colour nearest to such a text and paints a
 * checkerboard pattern. Both readers of hex text pass through scanHexLongLong, which yields one
 * integer whose low bits are then cut into components. colorName goes on from there to a linear
 * search over the named table. That table and the packed copy of its components are function-local
 * statics, filled on first use and only read later. A text that does not read is logged and ends
 * as opaque black or as nothing, depending on the caller.
 */
#include "utilities/ColorUtils.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "foundation/Log.h"
#include "foundation/Text.h"
#include "graphics/BitmapContext.h"

namespace mirelo {

namespace {

// ASCII digits only; -1 is what ends the scanner's run, so it must stay outside 0 to 15.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes the low 24 bits and ignores the rest: 0x11223344 gives (34, 51, 68).
RGB rgbOf(std::uint64_t v) { return RGB{int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)}; }

plat::Color opaqueBlack() { return plat::Color::rgb(0.0, 0.0, 0.0, 1.0); }

}  // namespace

std::optional<std::uint64_t> scanHexLongLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        UChar32 c;
        // U8_NEXT moves next past a whole code point and sets c negative for malformed UTF-8. The
        // position i follows only once white space is confirmed, so the first other byte is still
        // there for the digit scan.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), next, text.size(), c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        i = next;
    }
    // The prefix is skipped only when a digit follows it. "0xg" therefore reads as 0: the scan
    // takes the "0" and stops at the "x".
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool any = false, overflow = false;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        any = true;
        // Tested before the shift, which would push the top four bits out. Fifteen digits give at
        // most the limit, so a sixteenth still fits; leading zeros never count towards overflow.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
        value = (value << 4) | std::uint64_t(hexDigit(text[i]));
    }
    // Tells a text without digits from one that reads as 0.
    if (!any) return std::nullopt;
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

plat::Color NSColor::fromHexString(std::string_view text) {
    if (text.empty() || text.front() != '#') {
        plat::log("Invalid RGB string, missing '#' as prefix");
        return opaqueBlack();
    }
    std::string_view rest = text.substr(1);
    auto scanned = scanHexLongLong(rest);
    if (!scanned) {
        plat::log("Scan hex error");
        return opaqueBlack();
    }
    std::uint64_t v = *scanned;
    // Dividing by 15 makes a single digit equal to its doubled pair: 8/15 is the same as 0x88/255.
    auto nibble = [v](int shift) { return double((v >> shift) & 15) / 15.0; };
    auto byte = [v](int shift) { return double((v >> shift) & 255) / 255.0; };
    // The length decides where the components lie. "#f80" scans to 0xf80, so red is 15/15, green
    // 8/15 and blue 0.
    switch (plat::text::utf16Length(rest)) {
        case 3:
            return plat::Color::rgb(nibble(8), nibble(4), nibble(0), 1.0);
        case 4:
            return plat::Color::rgb(nibble(12), nibble(8), nibble(4), nibble(0));
        case 6:
            return plat::Color::rgb(byte(16), byte(8), byte(0), 1.0);
        case 8:
            return plat::Color::rgb(byte(24), byte(16), byte(8), byte(0));
        default:
            plat::log("Invalid RGB string, number of characters after '#' should be either 3, 4, 6 or 8");
            return opaqueBlack();
    }
}

NamedColorTable::NamedColorTable(std::vector<NamedColor> entries) : entries_(std::move(entries)) {
    // emplace keeps the first index when a key occurs twice. Indexes rather than pointers stay
    // valid when the table is moved or copied.
    for (std::size_t i = 0; i < entries_.size(); ++i) byKey_.emplace(entries_[i].key, i);
}

std::optional<std::string> NamedColorTable::nameForKey(const std::string& key) const {
    auto it = byKey_.find(key);
    if (it == byKey_.end()) return std::nullopt;
    return entries_[it->second].name;
}

const NamedColorTable& ColorUtils::namedColors() {
    // Built once on first use (thread-safe), read-only afterwards. Each key's components are read
    // here once rather than on every lookup.
    // The list is data walked by a loop: one statement per colour made a function the optimiser
    // spent a minute on.
    struct Named {
        const char* key;
        const char* name;
    };
    static constexpr Named kNamed[] = {
#define ORV_NAMED_COLOR(key, name) {key, name},
#include "utilities/NamedColors.def"
#undef ORV_NAMED_COLOR
    };
    static const NamedColorTable table = [] {
        std::vector<NamedColor> entries;
        entries.reserve(std::size(kNamed));
        // The + 1 steps over the "#". The scan result is dereferenced unchecked, so each key in
        // the list needs a hex digit right after it.
        for (const Named& named : kNamed)
            entries.push_back(NamedColor{named.key, named.name, rgbOf(*scanHexLongLong(named.key + 1))});
        return NamedColorTable(std::move(entries));
    }();
    return table;
}

std::optional<RGB> ColorUtils::rgbFromHex(std::string_view text) {
    // The scanner does not accept "#", so it is taken off first. Unlike fromHexString, no length
    // is checked here.
    std::string_view digits = !text.empty() && text.front() == '#' ? text.substr(1) : text;
    auto scanned = scanHexLongLong(digits);
    if (!scanned) {
        plat::log("ERROR: Can't convert " + std::string(text) + " to rgb");
        return std::nullopt;
    }
    return rgbOf(*scanned);
}

std::optional<std::string> ColorUtils::colorName(std::string_view text) {
    auto rgb = rgbFromHex(text);
    if (!rgb) return std::nullopt;
    // Squared distances order the entries as the distances do, without a root per entry, over a
    // packed copy of the table's components; the name is copied once, for the winner.
    static const std::vector<RGB> components = [] {
        std::vector<RGB> out;
        // Same order as entries(), so one index serves both lists.
        for (const auto& entry : namedColors().entries()) out.push_back(entry.rgb);
        return out;
    }();
    long long best = std::numeric_limits<long long>::max();
    // One past the end stands for "none found", which remains only if the table is empty.
    std::size_t nearest = components.size();
    for (std::size_t i = 0; i < components.size(); ++i) {
        const long long dr = rgb->red - components[i].red, dg = rgb->green - components[i].green,
                        db = rgb->blue - components[i].blue;
        const long long distance = dr * dr + dg * dg + db * db;
        // The strict comparison leaves a tie with the earlier entry; with <= the last one would
        // win.
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    if (nearest == components.size()) return std::nullopt;
    return namedColors().entries()[nearest].name;
}

plat::Color checkerboardColor(int size) {
    double s = size < 1 ? 1 : size;
    plat::BitmapContext bitmap(int(2 * s), int(2 * s));
    auto& ctx = bitmap.context();
    // Origin at the lower left, y up.
    ctx.setFillColor(plat::Color::lightGray());
    // For size 8 the tile is 16 by 16, with grey at (0, 0) and (8, 8). The four squares together
    // cover the whole bitmap.
    ctx.fillRect(plat::Rect(0, 0, s, s));
    ctx.fillRect(plat::Rect(s, s, s, s));
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(plat::Rect(s, 0, s, s));
    ctx.fillRect(plat::Rect(0, s, s, s));
    return plat::Color::pattern(bitmap.makeImage());
}

}  // namespace mirelo
