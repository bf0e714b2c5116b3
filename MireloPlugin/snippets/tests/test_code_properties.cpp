/*
 * Checks how a layer is turned into the typed property entries that snippets are generated from.
 * Hand-made and fixture layers go in with a unit and a multiplier or color mode, and the returned
 * lists are compared by entry type and order, then by selected values. Lengths are divided by the
 * multiplier and rounded as the unit demands, so the expected numbers depend on both. Converter
 * objects carried in the entries are also read by key, the way the templates reach them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/KeyValue.h"
#include "snippets/CodeProperties.h"
#include "SnippetFixtures.h"

namespace mirelo {
namespace {

using fixtures::border;
using fixtures::colorFill;
using fixtures::gradientFill;

// Keeps the order and any repeats, so comparing its result checks the sequence of entries and not
// just their presence.
std::vector<LayerPropertyType> kinds(const std::vector<CodeGenerationProperty>& entries) {
    std::vector<LayerPropertyType> out;
    for (const auto& e : entries) out.push_back(e.type);
    return out;
}

// Returns a pointer into the caller's vector, to the first entry of that type, or nullptr if there
// is none. The vector must outlive the pointer, so don't pass a temporary and keep the result.
const CodeGenerationProperty* entry(const std::vector<CodeGenerationProperty>& entries, LayerPropertyType type) {
    for (const auto& e : entries)
        if (e.type == type) return &e;
    return nullptr;
}

TEST(CodeUnit, Conversions) {
    struct Case {
        CodeUnit unit;
        double value, multiplier, expected;
    };
    // Em values are divided by the multiplier and the base and kept to three decimals: 100 / 1 /
    // 16 is 6.25, and 1 / 16 = 0.0625 becomes 0.063. Pixels are whole numbers with halves rounded
    // away from zero, so 101 / 2 = 50.5 gives 51 and -101 / 2 gives -51. Points and dp keep the
    // 50.5.
    const Case cases[] = {
        {CodeUnit::em(16), 100, 1, 6.25}, {CodeUnit::em(16), 1, 1, 0.063}, {CodeUnit::em(17), 34, 2, 2},
        {CodeUnit::px(), 101, 2, 51},     {CodeUnit::px(), -101, 2, -51}, {CodeUnit::pt(), 101, 2, 50.5},
        {CodeUnit::dp(), 101, 2, 50.5},   {CodeUnit::px(), 34, 2, 17},
        // No finite value to write: an em base of 0, a multiplier of 0.
        {CodeUnit::em(0), 10, 1, 0},      {CodeUnit::pt(), 10, 0, 0},     {CodeUnit::em(16), NAN, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.unit.convert(c.value, c.multiplier), c.expected) << c.unit.text() << " " << c.value;
    EXPECT_EQ(CodeUnit::em(3).text(), "em");
    EXPECT_EQ(CodeUnit::dp().text(), "dp");
}

TEST(LayerPropertyType, TitlesAndNames) {
    EXPECT_EQ(title(LayerPropertyType::initWithFrame), "initWithFrame");
    EXPECT_EQ(title(LayerPropertyType::gradientFill), "Fill");
    EXPECT_EQ(title(LayerPropertyType::numberOfLines), "");
    EXPECT_EQ(title(LayerPropertyType::textAlign), "Alignment");
    EXPECT_EQ(caseName(LayerPropertyType::gradientFill), "gradientFill");
    EXPECT_EQ(rawValue(LayerPropertyType::blendMode), "BlendMode");
}

TEST(CornerRadius, SymmetryDecidesTheRadiusEntry) {
    struct Case {
        const char* name;
        std::shared_ptr<Shape> shape;
        bool radiusEntry;
    };
    auto rect = [](double a, double b, double c, double d) {
        auto s = std::make_shared<Shape>();
        s->type = ShapeType::rectangle;
        s->rectRounds = std::make_shared<RectangleRounds>(a, b, c, d);
        return s;
    };
    auto oval = [](double h, double v) {
        auto s = std::make_shared<Shape>();
        s->type = ShapeType::oval;
        s->ovalRounds = std::make_shared<OvalRounds>(h, v);
        return s;
    };
    // One differing corner, or an oval with unequal radii, is enough to drop the single radius
    // entry, because one number could no longer describe the shape.
    const Case cases[] = {{"4 4 4 4", rect(4, 4, 4, 4), true},
                          {"4 4 4 5", rect(4, 4, 4, 5), false},
                          {"oval 10 x 10", oval(10, 10), true},
                          {"oval 10 x 12", oval(10, 12), false}};
    for (const auto& c : cases) {
        Layer layer;
        layer.extras().shape = c.shape;
        auto entries = geometryProperties(layer, CodeUnit::pt(), true, 2);
        EXPECT_EQ(entry(entries, LayerPropertyType::radius) != nullptr, c.radiusEntry) << c.name;
    }
    auto converter = CornerRadiusConverter::make(*oval(10, 10), CodeUnit::pt(), 3);
    ASSERT_TRUE(converter);
    EXPECT_TRUE(converter->isOval);
    // 10 / 3 is cut to two decimals and held as a float, hence the comparison with 3.33f and not
    // with a double.
    EXPECT_EQ(converter->horizontal, 3.33f);
    for (float corner : {converter->topLeft, converter->topRight, converter->bottomLeft, converter->bottomRight})
        EXPECT_EQ(corner, converter->horizontal);
    // The templates read the fields by name.
    EXPECT_EQ(plat::runtime::valueForKey(*converter, "isSymmetric"), plat::Value(true));
    // Widening the float 3.33f to a double does not give exactly 3.33, so this comparison needs a
    // tolerance.
    EXPECT_NEAR(*plat::runtime::valueForKey(*converter, "topLeft").number(), 3.33, 1e-6);

    // A shape without a type gives no converter, and neither does an oval whose radii were not
    // set; callers have to check for nullptr.
    auto untyped = std::make_shared<Shape>();
    EXPECT_EQ(CornerRadiusConverter::make(*untyped, CodeUnit::pt(), 1), nullptr);
    untyped->type = ShapeType::oval;
    EXPECT_EQ(CornerRadiusConverter::make(*untyped, CodeUnit::pt(), 1), nullptr);
}

TEST(GeometryProperties, OrderAndBlendValue) {
    // 100 is full opacity and needs no entry, while 99 adds one, placed between the radius and the
    // blend mode.
    for (auto [value, opacity] : {std::pair{100, false}, {99, true}}) {
        auto layer = fixtures::richLayer();
        layer->blendOptions()->value = value;
        auto entries = geometryProperties(*layer, CodeUnit::px(), false, 2);
        using K = LayerPropertyType;
        std::vector<K> expected = {K::initialization, K::size, K::numberOfLines, K::rotation, K::radius};
        if (opacity) expected.push_back(K::opacity);
        expected.push_back(K::blendMode);
        EXPECT_EQ(kinds(entries), expected) << value;
        if (opacity) {
            EXPECT_EQ(entry(entries, K::opacity)->value, plat::Value(99));
        }
        // 100 by 50 design pixels at 2x.
        const auto size = unboxed<plat::Rect>(entry(entries, K::size)->value);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->size.width, 50);
        EXPECT_EQ(size->size.height, 25);
    }
    // Position is asked for here, yet a layer without bounds yields neither a position nor a size
    // entry. Only the two entries that need no layer data remain.
    Layer bare;
    EXPECT_EQ(kinds(geometryProperties(bare, CodeUnit::px(), true, 1)),
              (std::vector{LayerPropertyType::initialization, LayerPropertyType::numberOfLines}));
}

TEST(CodeFrame, ChoosesTheBounds) {
    Layer layer;
    EXPECT_FALSE(codeFrame(layer));
    // The arguments are left, right, top and bottom, while the rectangle holds origin and size: 11
    // - 1 = 10 wide and 22 - 2 = 20 high.
    layer.bounds = std::make_shared<Bounds>(1.0, 11.0, 2.0, 22.0);
    EXPECT_EQ(codeFrame(layer), plat::Rect(1, 2, 10, 20));
    layer.extras().boundsActual = std::make_shared<Bounds>(0.0, 5.0, 0.0, std::nullopt);  // incomplete: not taken
    EXPECT_EQ(codeFrame(layer), plat::Rect(1, 2, 10, 20));
    layer.extras().selectionBounds =
        std::make_shared<Bounds>(0.0, 5.0, 0.0, std::nullopt);  // taken, though incomplete
    // Selection bounds win over the others even when a side is missing, and the frame is then a
    // null rectangle. A caller must therefore test isNull() as well as whether a frame came back.
    EXPECT_TRUE(codeFrame(layer)->isNull());
}

TEST(EffectProperties, BordersFillsAndShadows) {
    auto layer = fixtures::richLayer();
    auto both = colorFill(1, 1);
    both->gradient = gradientFill("linear")->gradient;
    // The first three borders produce no entry: one is made with 0, one has no fill and one has an
    // empty fill. The fourth has both a color and a gradient and counts as a gradient border only,
    // so the color entry comes from the fifth.
    layer->layerEffects()->borders = {border(0, colorFill(1, 1)), border(2, nullptr),
                                      border(2, std::make_shared<Fills>()), border(2, both),
                                      border(1.5, colorFill(3, 1))};
    auto entries = effectProperties(*layer, CodeUnit::px(), MireloColorMode::hex, 1);
    using K = LayerPropertyType;
    EXPECT_EQ(kinds(entries), (std::vector{K::gradientBorder, K::border, K::fill, K::gradientFill, K::shadows}));
    EXPECT_TRUE(entries[0].userInfo->count("gradient"));
    EXPECT_EQ(entries[1].userInfo->at("colorCode"), plat::Value("#038000, 1"));
    EXPECT_EQ(entries[2].userInfo->at("colorCode"), plat::Value("#ff8000, 0.5"));
    // Both gradient fills share one entry whose value is an array of converters, rather than
    // getting an entry apiece.
    EXPECT_EQ(entries[3].value.array()->size(), 2u);
    ASSERT_TRUE(entries[4].userInfo && entries[4].userInfo->count("object"));
    // The shadow entry carries the layer itself under "object", so whoever handles the entry can
    // get back to the shadows.
    EXPECT_EQ(entries[4].userInfo->at("object").object(), layer);

    auto gradient = entries[3].value.array()->front().objectAs<GradientConverter>();
    ASSERT_TRUE(gradient);
    EXPECT_EQ(plat::runtime::valueForKey(*gradient, "isLinear"), plat::Value(true));
    EXPECT_EQ(plat::runtime::valueForKey(*layer->fills()[2]->gradient, "isLinear"), plat::Value(false));

    // Without shadows the entry is left out altogether, which makes the gradient fill the last
    // one.
    layer->layerEffects()->shadows.clear();
    auto noShadows = effectProperties(*layer, CodeUnit::px(), MireloColorMode::hex, 1);
    EXPECT_EQ(noShadows.back().type, K::gradientFill);
    for (const auto& e : noShadows) EXPECT_FALSE(e.userInfo && e.userInfo->count("object"));
}

TEST(ShadowConverter, ConvertsLengthsAndCopiesTheRest) {
    // Offsets and blur are lengths and are scaled by the multiplier of 2, but the opacity is taken
    // over as it is. The color is already written out as text in the requested mode.
    ShadowConverter inner(*fixtures::shadow("innerShadow"), CodeUnit::px(), MireloColorMode::rgba, 2);
    EXPECT_TRUE(inner.isInner);
    EXPECT_EQ(inner.offsetY, 2);
    EXPECT_EQ(inner.blurRadius, 3);
    EXPECT_EQ(inner.opacity, 50);
    EXPECT_EQ(inner.colorCode, "rgba(10, 20, 30, 0.75)");
    // A shadow with no data still converts: the offset reads as 0 and the color code stays empty.
    Shadow empty;
    ShadowConverter none(empty, CodeUnit::px(), MireloColorMode::rgba, 2);
    EXPECT_FALSE(none.isInner);
    EXPECT_EQ(none.offsetX, 0);
    EXPECT_FALSE(none.colorCode);
}

TEST(TextProperties, PlainAttributedAndAsset) {
    fixtures::FontWindow window;
    // The font entry depends on the window, where the layer's identifier "T1" is looked up among
    // the used fonts. With no window the entry is missing and the other three keep their order.
    window.fonts = {fixtures::usedFont("Avenir-Heavy", "T1")};
    auto plain = fixtures::plainTextLayer("T1");
    using K = LayerPropertyType;
    EXPECT_EQ(kinds(textProperties(*plain, &window, CodeUnit::em(16), MireloColorMode::hex)),
              (std::vector{K::text, K::font, K::textAlign, K::textColor}));
    EXPECT_EQ(kinds(textProperties(*plain, nullptr, CodeUnit::px(), MireloColorMode::hex)),
              (std::vector{K::text, K::textAlign, K::textColor}));
    auto rich = fixtures::richLayer();
    auto attributed = textProperties(*rich, nullptr, CodeUnit::em(16), MireloColorMode::hex);
    EXPECT_EQ(kinds(attributed), (std::vector{K::attributedString, K::attributedText}));
    // Letter spacing of 5 % at size 20, in em of 16: 1 / 16.
    auto converter = attributed[0].value.objectAs<TextModelConverter>();
    ASSERT_TRUE(converter);
    // 5 % of 20 is 1, and 1 / 16 = 0.0625 is kept to two decimals here, unlike the three decimals
    // of CodeUnit::convert for em.
    EXPECT_EQ(*converter->textStyleItems->at(0)->letterSpacing, 0.06f);
    EXPECT_TRUE(textProperties(Layer(), nullptr, CodeUnit::px(), MireloColorMode::hex).empty());

    // The original name comes first, then the layer's name, and with neither there is no asset
    // entry. The two resets below walk down that order.
    EXPECT_EQ(assetProperty(*rich).at(0).value, plat::Value("card_icon"));
    rich->originalName.reset();
    EXPECT_EQ(assetProperty(*rich).at(0).value, plat::Value("Card 1"));
    rich->name.reset();
    EXPECT_TRUE(assetProperty(*rich).empty());
    EXPECT_TRUE(assetProperty(*plain).empty());
}

}  // namespace
}  // namespace mirelo
