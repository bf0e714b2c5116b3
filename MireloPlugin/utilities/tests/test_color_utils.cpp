/*
 * Pins the colour helpers to exact results: hex colour strings and the messages logged for bad
 * ones, the hex scanner, the nearest named colour, and the checkerboard pattern. Expected
 * components are written as the fractions they come from, n/15 for a single digit and n/255 for a
 * pair. The last test has ImageMagick read the pattern's tile back, so it needs the convert
 * command.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "graphics/Image.h"
#include "utilities/ColorUtils.h"

using namespace mirelo;

namespace {

// The loops call this from one line for many inputs, so `text` tells which input failed.
void expectColor(const plat::Color& color, double r, double g, double b, double a, const std::string& text) {
    EXPECT_DOUBLE_EQ(color.redComponent(), r) << text;
    EXPECT_DOUBLE_EQ(color.greenComponent(), g) << text;
    EXPECT_DOUBLE_EQ(color.blueComponent(), b) << text;
    EXPECT_DOUBLE_EQ(color.alphaComponent(), a) << text;
}

}  // namespace

TEST(ColorUtils, HexStrings) {
    struct Case {
        const char* text;
        double r, g, b, a;
    };
    plat::LogCapture log;
    // Two cases depend on how scanning and counting differ. In "#12G" the scan stops at G with
    // 0x12, read as the digits 0, 1, 2. In "# 1f0" the space counts as a fourth character, which
    // selects the form with alpha, but the scan skips it: 0x1f0 gives 0, 1, f and alpha 0.
    for (const auto& c : {Case{"#FFF", 1, 1, 1, 1}, Case{"#fff8", 1, 1, 1, 8.0 / 15}, Case{"#1e90ff", 30.0 / 255, 144.0 / 255, 1, 1},
                          Case{"#12G", 0, 1.0 / 15, 2.0 / 15, 1}, Case{"#00a3bbff", 0, 0xa3 / 255.0, 0xbb / 255.0, 1},
                          Case{"# 1f0", 0, 1.0 / 15, 1, 0}}) {
        expectColor(NSColor::fromHexString(c.text), c.r, c.g, c.b, c.a, c.text);
    }
    EXPECT_TRUE(log.messages().empty());

    struct Bad {
        const char* text;
        const char* message;
    };
    // Each bad input gives opaque black and exactly one message. The accented letter is two bytes
    // but one character, so that string counts five and is refused; counted in bytes it would pass
    // as six. "#xyz" has a valid length and fails in the scan.
    for (const auto& c : {Bad{"1e90ff", "Invalid RGB string, missing '#' as prefix"},
                          Bad{"#12345", "Invalid RGB string, number of characters after '#' should be either 3, 4, 6 or 8"},
                          Bad{"#abcd\xC3\xA9", "Invalid RGB string, number of characters after '#' should be either 3, 4, 6 or 8"},
                          Bad{"#xyz", "Scan hex error"}, Bad{"", "Invalid RGB string, missing '#' as prefix"}}) {
        log.clear();
        expectColor(NSColor::fromHexString(c.text), 0, 0, 0, 1, c.text);
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.message}) << c.text;
    }
}

TEST(ColorUtils, ScannerReadsAsThePlatformDoes) {
    // The literal is split because the escape \xA0 would otherwise take the following 0 as another
    // hex digit. Leading white space, here with a no-break space, is skipped, and the scan stops
    // at z.
    EXPECT_EQ(scanHexLongLong("  \n\xC2\xA0" "0X1fz"), std::optional<std::uint64_t>(0x1f));
    // Without a hex digit after the x, the leading 0 counts as the number.
    EXPECT_EQ(scanHexLongLong("0xg"), std::optional<std::uint64_t>(0));
    // Too many digits for 64 bits give the largest value instead of wrapping round.
    EXPECT_EQ(scanHexLongLong("ffffffffffffffffff"), std::optional<std::uint64_t>(UINT64_MAX));
    EXPECT_FALSE(scanHexLongLong(""));
    EXPECT_FALSE(scanHexLongLong("-1"));
}

TEST(ColorUtils, NamesAndNearestNames) {
    // No short form here: "#fff" is the number 0x000fff, hence 0, 15, 255, where fromHexString
    // reads it as white.
    EXPECT_EQ(ColorUtils::rgbFromHex("#fff"), (RGB{0, 15, 255}));
    EXPECT_EQ(ColorUtils::rgbFromHex("1e90ff"), (RGB{30, 144, 255}));
    EXPECT_EQ(ColorUtils::colorName("#00FFFF"), "Waterspout");
    EXPECT_EQ(ColorUtils::colorName("#ffffff"), "White");
    // Not in the table: it lies one step from #808080 in red and in green, and gets that entry's
    // name.
    EXPECT_EQ(ColorUtils::colorName("#817f80"), "Trolley Grey");

    plat::LogCapture log;
    EXPECT_FALSE(ColorUtils::colorName("white"));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"ERROR: Can't convert white to rgb"});
}

TEST(ColorUtils, TableHas676UniqueNamesAndKeys) {
    const auto& table = ColorUtils::namedColors();
    ASSERT_EQ(table.size(), 676u);
    std::set<std::string> keys, names;
    const std::regex keyForm("#[0-9a-f]{6}");
    for (const auto& entry : table.entries()) {
        keys.insert(entry.key);
        names.insert(entry.name);
        EXPECT_TRUE(std::regex_match(entry.key, keyForm)) << entry.key;
        EXPECT_TRUE(entry.name.size() >= 3 && entry.name.size() <= 29) << entry.name;
        EXPECT_EQ(ColorUtils::colorName(entry.key), entry.name) << "every entry is its own nearest";
    }
    // Sets drop duplicates, so full size means that no key and no name occurs twice.
    EXPECT_EQ(keys.size(), 676u);
    EXPECT_EQ(names.size(), 676u);
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
             {"#008080", "Teal"}, {"#808080", "Trolley Grey"}, {"#f0ffff", "Azure mist/web"}, {"#00ffff", "Waterspout"}}) {
        EXPECT_EQ(table.nameForKey(key), name);
    }
    // colorName accepted the same text in capitals; this lookup does not search for the nearest.
    EXPECT_FALSE(table.nameForKey("#00FFFF")) << "keys match exactly";
    for (const char* absent : {"Cyan", "Aqua", "Gray", "Grey"}) EXPECT_FALSE(names.count(absent));
}

TEST(ColorUtils, CheckerboardTileReadByImageMagick) {
    auto color = checkerboardColor(10);
    ASSERT_TRUE(color.isPattern());
    ASSERT_TRUE(color.patternImage());
    const auto& tile = *color.patternImage();
    // Two squares of 10 each way make one repeat of the pattern.
    EXPECT_EQ(tile.size().width, 20);
    EXPECT_EQ(tile.size().height, 20);

    std::string folder = plat::fs::makeTemporaryDirectory("checkerboard");
    std::string path = folder + "/tile.png";
    ASSERT_TRUE(tile.writePNG(path));
    // One pixel from each quarter of the tile, away from the edges between squares.
    auto result = plat::runProcess("/usr/bin/env", {"convert", path, "-format", "%w %h %[hex:p{2,2}] %[hex:p{15,2}] %[hex:p{2,15}] %[hex:p{15,15}]", "info:"});
    // Removed before the result is checked, so a failed conversion leaves no folder behind.
    plat::fs::removeItem(folder);
    ASSERT_TRUE(result && result->exitStatus == 0) << (result ? result->errorOutput : "");
    // Light grey at the lower left and the upper right (image rows run top down).
    std::regex form("20 20 FFFFFF(FF)? AAAAAA(FF)? AAAAAA(FF)? FFFFFF(FF)?");
    EXPECT_TRUE(std::regex_match(result->output, form)) << result->output;
}
