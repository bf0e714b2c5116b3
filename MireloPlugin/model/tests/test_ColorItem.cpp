/*
 * Checks how colour items are read from JSON, how names and integers map to colour modes and
 * paragraph alignments, and what freshly made text records hold. Badly typed members are expected
 * to leave fields unset or zero rather than fail the whole item.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/ColorItem.h"
#include "model/RGBAColorModel.h"
#include "model/TextRecords.h"
#include "runtime/KeyValue.h"

using namespace mirelo;

namespace {

// The text must parse to a JSON object, since the result is dereferenced and read as one
// unchecked.
std::shared_ptr<ColorItem> colorItem(const char* json) { return ColorItem::fromJSON(plat::json::parse(json)->as_object()); }

TEST(ColorItem, FromJSON) {
    auto a = colorItem(R"({"name": "Brand", "hex": "#ff0000", "usages": ["a", "b"],
                      "color": {"red": 255, "blue": 0, "alpha": 0.2}})");
    EXPECT_EQ(a->name, "Brand");
    EXPECT_EQ(a->hex, "#ff0000");
    EXPECT_EQ(a->usages, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(a->rgbColor);
    // Green is absent from the JSON and comes out as 0; the alpha of 0.2 does not show in this
    // text, which ends in 1.0.
    EXPECT_EQ(a->rgbColor->rgbaString(), "rgba(255, 0, 0, 1.0)");
    EXPECT_FALSE(a->isBrandbook);

    auto b = colorItem(R"({"name": 3, "usages": 4, "color": {"red": "255", "green": 7}})");
    EXPECT_EQ(b->name, std::nullopt);
    EXPECT_EQ(b->usages, std::nullopt);
    ASSERT_TRUE(b->rgbColor);
    // A channel given as text is not converted: "255" reads as 0, while the number 7 is kept.
    EXPECT_EQ(b->rgbColor->red, 0);
    EXPECT_EQ(b->rgbColor->green, 7);

    auto c = colorItem(R"({"hex": "#000", "usages": ["a", 1], "color": [1]})");
    EXPECT_EQ(c->hex, "#000");
    // One element that is no text drops the whole list, not just that element.
    EXPECT_EQ(c->usages, std::nullopt);
    EXPECT_FALSE(c->rgbColor);
    EXPECT_EQ(plat::runtime::valueForKey(*c, "hex"), plat::Value("#000"));
}

TEST(ColorItem, ModesAndAlignments) {
    EXPECT_EQ(colorModeFromText("rgba"), MireloColorMode::rgba);
    EXPECT_EQ(colorModeFromText("hex"), MireloColorMode::hex);
    EXPECT_EQ(colorModeFromText("RGBA"), std::nullopt);
    const std::pair<const char*, std::optional<ParagraphStyleAlign>> names[] = {
        {"justify", ParagraphStyleAlign::justify}, {"justifyAll", ParagraphStyleAlign::justify},
        {"center", ParagraphStyleAlign::center},   {"justifyCenter", ParagraphStyleAlign::center},
        {"left", ParagraphStyleAlign::left},       {"justifyLeft", ParagraphStyleAlign::left},
        {"right", ParagraphStyleAlign::right},     {"justifyRight", ParagraphStyleAlign::right},
        {"Left", std::nullopt},                    {"", std::nullopt},
    };
    // Names are case-sensitive, so "Left" gives nothing.
    for (const auto& [name, align] : names) EXPECT_EQ(paragraphStyleAlignFromName(name), align) << name;
    EXPECT_EQ(paragraphStyleAlignFromInteger(3), ParagraphStyleAlign::justify);
    EXPECT_EQ(paragraphStyleAlignFromInteger(4), std::nullopt);
}

TEST(TextRecords, Defaults) {
    TextItem text;
    ASSERT_TRUE(text.textStyleRange);
    EXPECT_TRUE(text.textStyleRange->textStyleItems.empty());
    TextStyleItem style;
    EXPECT_EQ(style.alignment, ParagraphStyleAlign::center);
    EXPECT_EQ(plat::runtime::valueForKey(style, "layerId"), plat::Value(""));
    EXPECT_EQ(plat::runtime::valueForKey(ParagraphStyleItem(), "align"), plat::Value(2));
}

}  // namespace
