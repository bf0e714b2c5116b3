/*
 * Checks the texts and names that a style run or a paragraph derives from its stored fields: font
 * weight constants, labelled sizes and spacings, covered text and alignment names. The tests
 * mostly set fields on an item built alone and call the rendering directly; the containing
 * paragraph's alignment instead needs a whole decoded model. The last test reads the same results
 * by name, as key-value callers do.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/MireloTextModel.h"
#include "model/ModelRuntime.h"
#include "model/TextRenderings.h"
#include "runtime/KeyValue.h"

using namespace mirelo;

namespace {

// The range is a start and a length, so {2, 4} covers "2345". The run is built with a null third
// argument and has no paragraphs to look in, which is why align() finds nothing for it.
TextStyleModel run() { return TextStyleModel("0123456789", TextRange{2, 4}, nullptr); }

// The font name has to match "SFProText" with its case to count as a system font. For the weight,
// the style name is compared without case and the weight field is used only when no style is
// given: "Italic" with "bold" still gives Regular. Names that aren't recognized, such as "Semi
// Bold" with a space, fall back to Regular as well.
TEST(TextRenderings, SystemFontAndWeight) {
    struct Case {
        std::optional<std::string> fontName, styleName, weight;
        bool system;
        const char* constant;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {"SFProText-Regular", none, none, true, "UIFontWeightRegular"},
        {"Helvetica", "SemiBold", none, false, "UIFontWeightSemibold"},
        {"sfProText", "Semi Bold", none, false, "UIFontWeightRegular"},
        {none, "Black", none, false, "UIFontWeightRegular"},
        {none, none, "Light", false, "UIFontWeightLight"},
        {none, "Italic", "bold", false, "UIFontWeightRegular"},
        {none, "ULTRALIGHT", none, false, "UIFontWeightUltraLight"},
    };
    for (const auto& c : cases) {
        // A fresh run for each case keeps one row's fields from leaking into the next.
        auto r = run();
        r.fontName = c.fontName;
        r.fontStyleName = c.styleName;
        r.fontWeight = c.weight;
        EXPECT_EQ(r.isSystemFont(), c.system) << c.fontName.value_or("-");
        EXPECT_EQ(r.iOSFontWeight(), c.constant) << c.styleName.value_or("-") << c.weight.value_or("-");
    }
}

// The style is added after a space unless the font name already contains it: "Roboto-Bold" stays
// as it is, and "Roboto" becomes "Roboto Bold". Without a font name there is no text, whatever the
// style.
TEST(TextRenderings, FontAndNumberTexts) {
    struct Case {
        std::optional<std::string> fontName, styleName, shown;
    };
    const auto none = std::nullopt;
    for (const auto& c : {Case{"Roboto-Bold", "Bold", "Roboto-Bold"}, Case{"Roboto", "Bold", "Roboto Bold"},
                          Case{"Roboto", none, "Roboto"}, Case{"Roboto", "", "Roboto "}, Case{none, "Bold", none}}) {
        auto r = run();
        r.fontName = c.fontName;
        r.fontStyleName = c.styleName;
        EXPECT_EQ(r.fontStringValue(), c.shown);
    }
    auto r = run();
    EXPECT_EQ(r.sizeValueString(), std::nullopt);
    EXPECT_EQ(r.colorStringValue(), std::nullopt);
    // Numbers show at most two decimals and at least one, so 13.333 gives "13.33" and 12 gives
    // "12.0". A spacing of 0 is a set value and is printed; only an unset field gives no text.
    // Letter spacing is labelled as a percentage, the others in points.
    r.sizeInDp = 13.333;
    r.lineSpacing = 0;
    r.letterSpacing = 1.5;
    r.color = RGBAColorModel::make(1, 2, 3, 0.5);
    EXPECT_EQ(r.sizeValueString(), "13.33 pt");
    EXPECT_EQ(r.lineSpacingStringValue(), "line spacing: 0.0pt");
    EXPECT_EQ(r.letterSpacingStringValue(), "letter spacing: 1.5%");
    EXPECT_EQ(r.colorStringValue(), "rgba(1, 2, 3, 0.5)");
    r.sizeInDp = 12;
    EXPECT_EQ(r.sizeValueString(), "12.0 pt");
    EXPECT_EQ(r.text(), "2345");
    EXPECT_EQ(r.textKeyAttributedString()->string(), "2345");
}

// Ranges count whole characters as a reader sees them, so {1, 2} takes the accented letter and the
// flag, which together fill 11 bytes. The last "b" is a literal of its own because it would
// otherwise be read as another digit of the hex escape before it.
TEST(TextRenderings, TextCountsUserPerceivedCharacters) {
    // "e" + combining acute, then a flag of two code points.
    TextStyleModel r("ae\xCC\x81\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" "b", TextRange{1, 2}, nullptr);
    EXPECT_EQ(r.text(), "e\xCC\x81\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
}

// A run gets an alignment only if one paragraph holds all of it. The run 2 to 5 lies inside 0 to 6
// and is "left"; the run 3 to 8 crosses the boundary at 6 and gets none.
TEST(TextRenderings, AlignOfTheContainingParagraph) {
    auto m = MireloTextModel::fromJSON(plat::json::parse(R"({"textKey": "0123456789",
        "textStyleRange": [{"from": 2, "to": 5, "textStyle": {}}, {"from": 3, "to": 8, "textStyle": {}}],
        "paragraphStyleRange": [{"to": 6, "paragraphStyle": {"align": "left"}},
                                {"from": 6, "paragraphStyle": {"align": "center"}}]})")->as_object());
    EXPECT_EQ(m->textStyleItems->at(0)->align(), "left");
    EXPECT_EQ(m->textStyleItems->at(1)->align(), std::nullopt);
    EXPECT_EQ(run().align(), std::nullopt);
    EXPECT_EQ(plat::runtime::valueForKey(*m->textStyleItems->at(0), "align"), plat::Value("left"));
}

// Justify breaks the pattern: the swift3 name is ".justified", while the other three only lose the
// capital of the older form.
TEST(TextRenderings, AlignmentNames) {
    ParagraphStyleModel p("x", TextRange{0, 1}, nullptr);
    struct Case {
        ParagraphStyleAlign align;
        const char *swift, *swift3, *objc, *value;
    };
    for (const auto& c : {Case{ParagraphStyleAlign::left, ".Left", ".left", "NSTextAlignmentLeft", "Align: left"},
                          Case{ParagraphStyleAlign::right, ".Right", ".right", "NSTextAlignmentRight", "Align: right"},
                          Case{ParagraphStyleAlign::center, ".Center", ".center", "NSTextAlignmentCenter", "Align: center"},
                          Case{ParagraphStyleAlign::justify, ".Justify", ".justified", "NSTextAlignmentJustify",
                               "Align: justify"}}) {
        p.alignment = c.align;
        EXPECT_EQ(p.swiftAlignment(), c.swift);
        EXPECT_EQ(p.swift3Alignment(), c.swift3);
        EXPECT_EQ(p.objcAlignment(), c.objc);
        EXPECT_EQ(p.alignValueString(), c.value);
        EXPECT_EQ(plat::runtime::valueForKey(p, "swift3Alignment"), plat::Value(c.swift3));
    }
}

// Stored fields and computed results answer to names alike, and an unset spacing reads as nothing.
TEST(TextRenderings, NamesReadByKeyValueAccess) {
    auto r = run();
    r.fontName = "SFProText-Regular";
    r.sizeInDp = 12;
    const std::pair<const char*, plat::Value> values[] = {
        {"text", plat::Value("2345")},          {"isSystemFont", plat::Value(true)},
        {"iOSFontWeight", plat::Value("UIFontWeightRegular")}, {"sizeValueString", plat::Value("12.0 pt")},
        {"fontStringValue", plat::Value("SFProText-Regular")}, {"sizeInDp", plat::Value(12.0)},
        {"letterSpacingStringValue", plat::Value()},           {"textKey", plat::Value("0123456789")},
    };
    for (const auto& [key, expected] : values) EXPECT_EQ(plat::runtime::valueForKey(r, key), expected) << key;
    EXPECT_TRUE(plat::runtime::valueForKey(r, "textKeyAttributedString").object());
    // The range arrives boxed and has to be unboxed to its own type before comparing.
    const auto range = unboxed<TextRange>(plat::runtime::valueForKey(r, "range"));
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, (TextRange{2, 4}));
}

}  // namespace
