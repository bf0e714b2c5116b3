// The style the export window's renderer draws a vector layer with: which shadows, fills and
// borders are kept, the gradient's radius, the stroke options of the SVG attributes, and the
// values as the layer holds them. A style drawn by Pictavo is read back by pdftoppm.
#include <gtest/gtest.h>

#include "Pictavo/DrawService.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "inspector/LayerStyle.h"
#include "testing/TestSupport.h"

namespace layer_style_test {

using namespace mirelo;

// Builds small layers by hand and checks what LayerStyle makes of them: which shadows, fills and
// borders it keeps and which values they carry. The helpers leave unset whatever they are not
// given, so a test can omit just the value whose absence matters. A style takes two inputs: paint,
// border thickness and rotation come from the layer, while dashes, joins, caps and the fill rule
// come from the SVG attributes. The last test sends a finished style through the draw service to a
// PDF and reads pixels of the rendered page.
std::shared_ptr<Fills> fillOf(const char* fillClass, RGBAColorModelPtr color = nullptr,
                              std::shared_ptr<Gradient> gradient = nullptr) {
    auto fill = std::make_shared<Fills>();
    if (fillClass) fill->fillClass = fillClass;
    fill->color = std::move(color);
    fill->gradient = std::move(gradient);
    return fill;
}

// Thickness and fill can both be left out because the style treats the two gaps differently: a
// border without a fill is dropped, one without a thickness is kept and reads 0.
std::shared_ptr<Border> borderOf(std::optional<double> thickness, std::shared_ptr<Fills> fill) {
    auto border = std::make_shared<Border>();
    border->position = "inside";
    border->thickness = thickness;
    border->fills = std::move(fill);
    return border;
}

// The type is optional so that a shadow with no type can be told from one whose type is unknown.
std::shared_ptr<Shadow> shadowOf(std::optional<std::string> type, RGBAColorModelPtr color) {
    auto shadow = std::make_shared<Shadow>();
    shadow->type = std::move(type);
    shadow->color = std::move(color);
    return shadow;
}

// Starts from JSON so that a gradient can lack a key, such as its end point. Malformed text makes
// parse throw, which fails the test that uses it.
std::shared_ptr<Gradient> gradientOf(const char* json) {
    return Gradient::fromJSON(boost::json::parse(json).as_object());
}

RGBAColorModelPtr red() { return RGBAColorModel::make(255, 0, 0, 1); }

TEST(LayerStyle, AnEmptyLayerStillGivesAStyle) {
    Layer layer;
    LayerStyle style(layer, {});
    EXPECT_TRUE(style.shadows().empty());
    EXPECT_TRUE(style.innerShadows().empty());
    EXPECT_TRUE(style.fills().empty());
    EXPECT_TRUE(style.borders().empty());
    // The options exist even when there is nothing to stroke, with a line width of 0.
    ASSERT_TRUE(style.borderOptions());
    EXPECT_EQ(style.borderOptions()->lineWidth(), 0);
    EXPECT_TRUE(style.borderOptions()->dashPattern().empty());
    EXPECT_FALSE(style.borderOptions()->isDashed());
    // Four is also the initial value of stroke-miterlimit in SVG, and the attributes here name
    // none.
    EXPECT_EQ(style.borderOptions()->miterLimit(), 4);
    EXPECT_EQ(style.rotation(), 0);
}

TEST(LayerStyle, ShadowsAreSortedByTypeAndNeedAColour) {
    Layer layer;
    // The effects object has to be there before shadows can be assigned through it below.
    layer.extras().layerEffects = std::make_shared<LayerEffects>();
    auto drop = shadowOf("dropShadow", RGBAColorModel::make(0, 0, 255, 0.5));
    drop->spreadRadius = 2;
    drop->blurRadius = 6;
    drop->offsetX = 4;
    drop->offsetY = -8;
    // Only the first and the third of these five come through. The second has no colour, the
    // fourth has a type that is neither drop nor inner shadow, and the fifth has no type.
    layer.layerEffects()->shadows = {shadowOf("innerShadow", red()), shadowOf("dropShadow", nullptr), drop,
                                     shadowOf("outerGlow", red()), shadowOf(std::nullopt, red())};
    LayerStyle style(layer, {});
    ASSERT_EQ(style.shadows().size(), 1u);
    ASSERT_EQ(style.innerShadows().size(), 1u);
    const auto& shadow = *style.shadows()[0];
    // As the layer holds them: no division by the design's density.
    EXPECT_EQ(shadow.color(), plat::Color::rgb(0, 0, 1, 0.5));
    EXPECT_EQ(shadow.spread(), 2);
    EXPECT_EQ(shadow.blurRadius(), 6);
    EXPECT_EQ(shadow.offsetX(), 4);
    EXPECT_EQ(shadow.offsetY(), -8);
    // This shadow was made with a type and a colour only, so its unset measures read as 0.
    const auto& inner = *style.innerShadows()[0];
    EXPECT_EQ(inner.spread(), 0);
    EXPECT_EQ(inner.blurRadius(), 0);
    EXPECT_EQ(inner.offsetX(), 0);
    EXPECT_EQ(inner.offsetY(), 0);
}

TEST(LayerStyle, FillsNeedTheirClassesValueAndAGradientFillMayKeepNoGradient) {
    Layer layer;
    // Of these eight, the last three come through. The first two lack the value their class calls
    // for, a colour or a gradient. The next three have an unknown class, no class, and a class in
    // the wrong letter case. The sixth has a gradient description without an end point, so the
    // fill stays but its gradient is null, and users of the style must expect that.
    layer.extras().fills = {
        fillOf("solidColor", nullptr),
        fillOf("gradient", nullptr),
        fillOf("pattern", red()),
        fillOf(nullptr, red()),
        fillOf("SolidColor", red()),
        fillOf("gradient", nullptr, gradientOf(R"({"colors":[{"color":{"red":255},"location":0}],
                                                             "from":{"x":0,"y":0}})")),
        fillOf("gradient", nullptr,
               gradientOf(R"({"type":"radial","colors":[{"color":{"red":255},"location":0},
                                         {"color":{"blue":255,"alpha":0.5},"location":1}],
                                         "from":{"x":0,"y":0},"to":{"x":3,"y":4},"interfaceIconFrameDimmed":1})")),
        fillOf("solidColor", red())};
    LayerStyle style(layer, {});
    ASSERT_EQ(style.fills().size(), 3u);
    const auto& withoutEnd = *style.fills()[0];
    EXPECT_EQ(withoutEnd.fillType(), Pictavo::StyleFillType::gradient);
    EXPECT_EQ(withoutEnd.color(), plat::Color::clear());
    EXPECT_FALSE(withoutEnd.gradient());
    const auto& radial = *style.fills()[1];
    ASSERT_TRUE(radial.gradient());
    EXPECT_EQ(radial.gradient()->gradientType(), Pictavo::StyleGradientType::radial);
    // For a radial gradient the angle holds the radius, the distance between the two points: from
    // (0, 0) to (3, 4) it is the root of 9 + 16, which is 5.
    EXPECT_EQ(radial.gradient()->angle(), 5);
    EXPECT_EQ(radial.gradient()->to(), (plat::Point{3, 4}));
    // Channels run from 0 to 255 in the model and from 0 to 1 here, while alpha is already a
    // fraction and stays 0.5. A channel the JSON leaves out counts as 0, a missing alpha as 1.
    EXPECT_EQ(radial.gradient()->gradient().colors(),
              (std::vector<plat::Color>{plat::Color::rgb(1, 0, 0, 1), plat::Color::rgb(0, 0, 1, 0.5)}));
    EXPECT_EQ(radial.gradient()->gradient().locations(), (std::vector<double>{0, 1}));
    EXPECT_EQ(style.fills()[2]->fillType(), Pictavo::StyleFillType::solid);
    EXPECT_EQ(style.fills()[2]->color(), plat::Color::rgb(1, 0, 0, 1));
}

TEST(LayerStyle, BordersNeedAFillAndEveryThicknessCountsForTheLineWidth) {
    Layer layer;
    layer.extras().layerEffects = std::make_shared<LayerEffects>();
    layer.layerEffects()->borders = {borderOf(1, fillOf("solidColor", red())), borderOf(3, nullptr),
                                     borderOf(2, fillOf("solidColor", red())),
                                     borderOf(std::nullopt, fillOf("solidColor", red()))};
    LayerStyle style(layer, {});
    ASSERT_EQ(style.borders().size(), 3u);
    EXPECT_EQ(style.borders()[0]->thickness(), 1);
    EXPECT_EQ(style.borders()[1]->thickness(), 2);
    EXPECT_EQ(style.borders()[2]->thickness(), 0);
    // The helper gives every border the position "inside", so this shows that the layer's own
    // position does not reach the style.
    for (const auto& border : style.borders())
        EXPECT_EQ(border->position(), Pictavo::StyleBorderPosition::center);
    // The largest thickness, not the sum, which would be 6. It comes from the border that was
    // dropped for want of a fill; among the kept ones the largest is 2. A change that measured
    // only kept borders would therefore narrow the line.
    EXPECT_EQ(style.borderOptions()->lineWidth(), 3);
}

TEST(LayerStyle, StrokeOptionsComeFromTheSVGAttributesAndRotationFromTheShape) {
    struct Case {
        std::optional<std::string> dashes;
        std::optional<std::string> fillRule;
        std::vector<double> pattern;
        bool evenOdd;
    };
    // The rule is matched with its letter case: "evenodd" turns even-odd filling on, while
    // "EvenOdd", like a missing rule, leaves it off. Cases with and without dashes are mixed in to
    // show that the two attributes do not affect each other.
    for (const Case& c : std::vector<Case>{{std::nullopt, "evenodd", {}, true},
                                           {"4,2", "nonzero", {4, 2}, false},
                                           {"4,2", "EvenOdd", {4, 2}, false},
                                           {std::nullopt, std::nullopt, {}, false}}) {
        Vectrine::SVGAttributes attributes;
        attributes.strokeDasharrayAttribute = c.dashes;
        attributes.fillRuleAttribute = c.fillRule;
        // The attributes are text and the options are numbers or enumeration values, so these
        // lines also cover the parsing.
        attributes.strokeDashoffsetAttribute = "3";
        attributes.strokeMiterlimitAttribute = "10";
        attributes.strokeLinejoinAttribute = "round";
        attributes.strokeLinecapAttribute = "square";
        Layer layer;
        layer.extras().shape = std::make_shared<Shape>();
        layer.shape()->rotation = -90;
        LayerStyle style(layer, attributes);
        const auto& options = *style.borderOptions();
        EXPECT_EQ(options.dashPattern(), c.pattern);
        EXPECT_EQ(options.isDashed(), !c.pattern.empty());
        EXPECT_EQ(options.usesEvenOddFillRule(), c.evenOdd) << c.fillRule.value_or("none");
        // Holds in the cases without dashes too: the offset is read on its own and is not reset
        // when the pattern is empty.
        EXPECT_EQ(options.lineDashPhase(), 3);
        EXPECT_EQ(options.miterLimit(), 10);
        EXPECT_EQ(options.lineJoinStyle(), plat::LineJoin::Round);
        EXPECT_EQ(options.lineCapStyle(), plat::LineCap::Square);
        // The negative angle keeps its sign and is not turned into 270.
        EXPECT_EQ(style.rotation(), -90.0);
    }
}

TEST(LayerStyle, TheRendererPaintsTheLayersFillAndBorder) {
    Layer layer;
    layer.extras().fills = {fillOf("solidColor", RGBAColorModel::make(255, 0, 0, 1))};
    layer.extras().layerEffects = std::make_shared<LayerEffects>();
    layer.layerEffects()->borders = {borderOf(4, fillOf("solidColor", RGBAColorModel::make(0, 0, 255, 1)))};
    auto style = std::make_shared<LayerStyle>(layer, Vectrine::SVGAttributes{});
    plat::Path square;
    square.addRect({0, 0, 40, 40});
    Pictavo::DrawServiceImp service;
    auto pdf = service.draw({Pictavo::DrawItem(square, style)}, std::nullopt, plat::Color::white(), false);
    ASSERT_TRUE(pdf);
    const std::string folder = plat::fs::makeTemporaryDirectory("layer-style");
    ASSERT_TRUE(plat::fs::writeAtomically(folder + "/style.pdf", *pdf));
    // At 72 dots per inch one pixel is one PDF point, so page positions serve directly as pixel
    // positions below. With -singlefile no page number is added to the name, which makes the
    // output exactly style.png.
    auto rendered = plat::runProcess(
        "/usr/bin/pdftoppm", {"-png", "-r", "72", "-singlefile", folder + "/style.pdf", folder + "/style"});
    ASSERT_TRUE(rendered && rendered->exitStatus == 0);
    // The page is the path's box with half the line width around it: 44 × 44.
    EXPECT_EQ(orvtest::pngPixel(folder + "/style.png", 22, 22), "255,0,0,255");
    // The path's edge is at x = 2 on the page and the line of width 4 covers 0 to 4. Pixel 2 is in
    // the inner half, where fill and border overlap, so blue here shows that the border is painted
    // over the fill.
    EXPECT_EQ(orvtest::pngPixel(folder + "/style.png", 2, 22), "0,0,255,255");
    plat::fs::removeItem(folder);
}

}  // namespace layer_style_test
