/*
 * Checks the path from a decoded text model to the entries used for generated code. Lengths are
 * first converted to pixels or em, then style and paragraph converters wrap single ranges, and
 * codeProperties joins these with the fonts a layer uses. Fonts come from a delegate that a small
 * class here stands in for, and they are matched by the layer's identifier, so the layer and the
 * font usages in a test have to agree. Many cases check what is left out when a part of the input
 * is absent.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/Layer.h"
#include "model/ModelRuntime.h"
#include "model/TextCodeForms.h"
#include "runtime/KeyValue.h"

using namespace mirelo;

namespace {

// The text has to parse to a JSON object, since the result is dereferenced unchecked. Going
// through fromJSON gives the tests the same ranges and items that a decoded design would have.
MireloTextModelPtr decodedTextForms(const std::string& json) {
    return MireloTextModel::fromJSON(plat::json::parse(json)->as_object());
}

// A font provider with a public list, so a test can swap the fonts between two calls. The vector
// is copied on return, but the items in it are shared.
class Window : public FontInspectorDelegate {
public:
    std::vector<FontItemPtr> fonts;
    std::vector<FontItemPtr> openDesignFonts() const override { return fonts; }
};

// Passing nullopt leaves that attribute absent on the item. The family is fixed, and the font
// dictionary expected in CodeProperties relies on it.
FontItemPtr font(std::optional<std::string> postScriptName, std::optional<std::string> style,
                 std::optional<std::vector<std::string>> usages) {
    auto f = std::make_shared<FontItem>();
    f->postScriptName = std::move(postScriptName);
    f->fontStyle = std::move(style);
    f->usages = std::move(usages);
    f->family = "Family";
    return f;
}

// By default this is a text layer named "L1", the identifier used in the font usages. Passing
// nullopt removes the type or identifier, which is not the same as leaving the argument out.
std::shared_ptr<Layer> textLayer(std::optional<std::string> type = "textLayer", std::optional<std::string> id = "L1") {
    auto layer = std::make_shared<Layer>();
    layer->type = std::move(type);
    layer->identifier = std::move(id);
    return layer;
}

// In pixels the length is divided by the scale and moved to the nearest multiple of the base: 31
// at scale 2 is 15.5, which becomes 16 for base 2. Base 1 keeps the fraction, so 15.6 stays, while
// base -1 gives 16. In em the length is divided by the base and kept to two decimals: 15 / 16 =
// 0.9375 becomes 0.94. A base or scale of 0 gives no result.
TEST(TextCodeForms, UnitConversion) {
    struct Case {
        double length;
        std::int64_t base;
        bool pixels;
        double scale;
        std::optional<float> result;
    };
    const Case cases[] = {
        {15.6, 2, true, 1, 16.0f},  {15.6, 1, true, 1, 15.6f}, {15.6, -1, true, 1, 16.0f},
        {31, 2, true, 2, 16.0f},    {15, 16, false, 1, 0.94f}, {1, 16, false, 1, 0.06f},
        {15, 0, false, 1, std::nullopt}, {15, 2, true, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convertedLength(c.length, c.base, c.pixels, c.scale), c.result)
            << c.length << " base " << c.base << (c.pixels ? " px" : " em");
    }
}

// Letter spacing is a percentage of the font size: 5% of 20 is 1. In pixels it stays 1 and is not
// moved to a multiple of base 2, while line spacing is, from 24.4 to 24. In em the same values are
// divided by 16, so the spacing is 0.0625, shown as 0.06, and the size 1.25.
TEST(TextCodeForms, StyleConverter) {
    auto m = decodedTextForms(R"({"textKey": "Hello world", "textStyleRange": [
        {"to": 5, "textStyle": {"fontName": "SFProText", "letterSpacing": 5, "size": {"innerValue": 20},
                                "lineSpacing": 24.4, "color": {"red": 255, "alpha": 0.5}}},
        {"from": 5, "textStyle": {"letterSpacing": 5, "fontPostScriptName": "Roboto-Bold"}}]})");
    const auto& run = *m->textStyleItems->at(0);
    TextStyleConverter px(run, 2, true, MireloColorMode::hex, 1);
    EXPECT_EQ(px.text, "Hello");
    EXPECT_EQ(px.range, run.range);
    EXPECT_EQ(px.color, run.color);
    EXPECT_EQ(px.sizeInDp, 20.0f);
    EXPECT_EQ(px.letterSpacing, 1.0f);
    EXPECT_EQ(px.lineSpacing, 24.0f);
    EXPECT_EQ(px.colorCode, run.color->colorValueString(MireloColorMode::hex));
    EXPECT_TRUE(px.isSystemFont);
    // This run has no fontPostScriptName, so its fontName is used in its place; the second run
    // below carries the key and keeps that value.
    EXPECT_EQ(px.postScriptName, "SFProText");
    TextStyleConverter em(run, 16, false, MireloColorMode::rgba, 1);
    EXPECT_EQ(em.letterSpacing, 0.06f);
    EXPECT_EQ(em.sizeInDp, 1.25f);
    EXPECT_EQ(em.colorCode, "rgba(255, 0, 0, 0.5)");

    // The second run has a letter spacing of 5 but no size to take the percentage of, so the
    // converted spacing is absent. Without a color there is no color code either.
    TextStyleConverter second(*m->textStyleItems->at(1), 2, true, MireloColorMode::hex, 1);
    EXPECT_EQ(second.sizeInDp, std::nullopt);
    EXPECT_EQ(second.letterSpacing, std::nullopt);
    EXPECT_EQ(second.colorCode, std::nullopt);
    EXPECT_EQ(second.postScriptName, "Roboto-Bold");
    EXPECT_EQ(plat::runtime::valueForKey(px, "letterSpacing"), plat::Value(1.0));
    EXPECT_EQ(plat::runtime::valueForKey(px, "text"), plat::Value("Hello"));
}

// The run from 3 to 6 carries the only line spacing and crosses the paragraph boundary at 5. The
// second paragraph reports its 18, the first none. The first paragraph's indent is also absent
// from the converter, although the JSON nests a firstLineIndent of 4.
TEST(TextCodeForms, ModelConverter) {
    auto m = decodedTextForms(R"({"textKey": "0123456789", "textStyleName": "Body", "textStyleRange": [
        {"to": 3, "textStyle": {}}, {"from": 3, "to": 6, "textStyle": {"lineSpacing": 18}}, {"from": 6, "textStyle": {}}],
        "paragraphStyleRange": [{"to": 5, "paragraphStyle": {"align": "left",
                                 "paragraphStyle": {"firstLineIndent": {"innerValue": 4}}}},
                                {"from": 5, "paragraphStyle": {"align": "right"}}]})");
    TextModelConverter converter(*m, 2, true, MireloColorMode::hex, 1);
    EXPECT_EQ(converter.textKey, "0123456789");
    EXPECT_EQ(converter.textStyleName, "Body");
    ASSERT_EQ(converter.textStyleItems->size(), 3u);
    ASSERT_EQ(converter.paragraphStyleItems->size(), 2u);
    const auto& second = *converter.paragraphStyleItems->at(1);
    EXPECT_EQ(second.lineSpacing, 18.0f);
    EXPECT_EQ(second.alignment, ParagraphStyleAlign::right);
    EXPECT_EQ(converter.paragraphStyleItems->at(0)->lineSpacing, std::nullopt);
    EXPECT_EQ(converter.paragraphStyleItems->at(0)->firstLineIndent, std::nullopt);
    // The paragraph converter answers its own names and those of a paragraph style.
    EXPECT_EQ(plat::runtime::valueForKey(second, "lineSpacing"), plat::Value(18.0));
    EXPECT_EQ(plat::runtime::valueForKey(second, "swift3Alignment"), plat::Value(".right"));
    EXPECT_EQ(plat::runtime::valueForKey(second, "textKey"), plat::Value("0123456789"));

    // Without text runs both lists are empty, even the paragraph list, although the model does
    // hold a paragraph. The lists themselves still exist and can be dereferenced.
    auto onlyParagraphs = decodedTextForms(R"({"textKey": "ab", "paragraphStyleRange": [{"paragraphStyle": {}}]})");
    TextModelConverter empty(*onlyParagraphs, 2, true, MireloColorMode::hex, 1);
    EXPECT_TRUE(empty.textStyleItems->empty());
    EXPECT_TRUE(empty.paragraphStyleItems->empty());
}

// A font counts as used when its usages hold the layer's identifier, compared with case, so "l1"
// does not match and an item without usages is skipped. The matches keep the provider's order.
TEST(TextCodeForms, UsedFontItems) {
    Window window;
    window.fonts = {font("A", std::nullopt, std::vector<std::string>{"L2", "L1"}), font("B", std::nullopt, std::nullopt),
                    font("C", std::nullopt, std::vector<std::string>{"l1"}), font("D", std::nullopt, std::vector<std::string>{"L1"})};
    auto used = usedFontItems(*textLayer(), window);
    ASSERT_TRUE(used);
    ASSERT_EQ(used->size(), 2u);
    EXPECT_EQ(used->at(0)->postScriptName, "A");
    EXPECT_EQ(used->at(1)->postScriptName, "D");
    // Having no list differs from having an empty one. A layer of another or unknown type, or one
    // without identifier, gives no list, while a text layer that no font mentions gives an empty
    // list.
    EXPECT_FALSE(usedFontItems(*textLayer("layer"), window));
    EXPECT_FALSE(usedFontItems(*textLayer(std::nullopt), window));
    EXPECT_FALSE(usedFontItems(*textLayer("textLayer", std::nullopt), window));
    EXPECT_TRUE(usedFontItems(*textLayer(), Window())->empty());
}

// Entries come in a fixed order: text, font, alignment, color. A part with nothing to show is left
// out, so the positions of later entries shift.
TEST(TextCodeForms, CodeProperties) {
    auto m = decodedTextForms(R"({"textKey": "Hello", "textStyleRange": [
        {"textStyle": {"size": {"innerValue": 15.6}, "color": {"green": 255}}}],
        "paragraphStyleRange": [{"paragraphStyle": {"align": "center"}}]})");
    Window window;
    window.fonts = {font("SFProText-Semibold", "Semibold", std::vector<std::string>{"L1"})};
    auto entries = codeProperties(*m, &window, 2, true, MireloColorMode::rgba, 1, *textLayer());
    ASSERT_EQ(entries.size(), 4u);
    const LayerPropertyType kinds[] = {LayerPropertyType::text, LayerPropertyType::systemFont,
                                       LayerPropertyType::textAlign, LayerPropertyType::textColor};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(entries[i].type, kinds[i]) << i;

    EXPECT_EQ(entries[0].value, plat::Value("Hello"));
    ASSERT_TRUE(entries[0].userInfo);
    // The text entry carries the converter as extra data. Its size is the converted one, 15.6
    // moved to 16 for base 2, while the font entry below keeps the unconverted 15.6.
    auto converter = (*entries[0].userInfo)["object"].objectAs<TextStyleConverter>();
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->sizeInDp, 16.0f);

    // The run names no font, so the kind and these values depend on the provider's item: its
    // PostScript name makes this a system font, and its style "Semibold" gives the weight
    // constant.
    const plat::Dictionary expectedFont{{"family", plat::Value("Family")},
                                        {"style", plat::Value("Semibold")},
                                        {"fontName", plat::Value("")},
                                        {"postScriptName", plat::Value("SFProText-Semibold")},
                                        {"size", plat::Value(15.6)},
                                        {"weight", plat::Value("UIFontWeightSemibold")}};
    EXPECT_EQ(entries[1].value, plat::Value(expectedFont));
    EXPECT_FALSE(entries[1].userInfo);
    // Alignment and color entries hold the model's own objects, not copies, so the pointers have
    // to be equal.
    EXPECT_EQ(entries[2].value.object(), m->paragraphStyleItems->front());
    EXPECT_EQ(entries[3].value.object(), m->textStyleItems->front()->color);

    // A font outside the system family changes the entry's kind and drops the weight, although its
    // style is "Bold".
    window.fonts = {font("Roboto-Bold", "Bold", std::vector<std::string>{"L1"})};
    entries = codeProperties(*m, &window, 2, true, MireloColorMode::rgba, 1, *textLayer());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].type, LayerPropertyType::font);
    EXPECT_TRUE(entries[1].value["weight"].isNothing());

    // No provider, another layer kind, a font without PostScript name: no font entry.
    EXPECT_EQ(codeProperties(*m, nullptr, 2, true, MireloColorMode::rgba, 1, *textLayer()).size(), 3u);
    EXPECT_EQ(codeProperties(*m, &window, 2, true, MireloColorMode::rgba, 1, *textLayer("shapeLayer")).size(), 3u);
    window.fonts = {font(std::nullopt, "Bold", std::vector<std::string>{"L1"})};
    EXPECT_EQ(codeProperties(*m, &window, 2, true, MireloColorMode::rgba, 1, *textLayer()).size(), 3u);

    // With no color, no paragraphs and no provider, only the text entry is left.
    auto bare = decodedTextForms(R"({"textKey": "Hi", "textStyleRange": [{"textStyle": {}}]})");
    entries = codeProperties(*bare, nullptr, 2, true, MireloColorMode::hex, 1, *textLayer());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, LayerPropertyType::text);
}

// Raw values are separate strings that needn't match the enumerator names: initialization is
// "Init". The lookup back is case-sensitive and gives nullopt for an unknown string.
TEST(TextCodeForms, RawValuesOfTheKinds) {
    EXPECT_EQ(rawValue(LayerPropertyType::initialization), "Init");
    EXPECT_EQ(rawValue(LayerPropertyType::systemFont), "SystemFont");
    EXPECT_EQ(layerPropertyTypeFromRawValue("AttributedString"), LayerPropertyType::attributedString);
    EXPECT_EQ(layerPropertyTypeFromRawValue("attributedString"), std::nullopt);
}

}  // namespace
