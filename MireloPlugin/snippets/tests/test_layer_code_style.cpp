/*
 * Checks how LayerCodeStyle turns a layer's effects, fills and rotation, together with SVG stroke
 * attributes, into the values a code generator reads. Small builders make the model parts, the
 * tests hang them on a Layer through extras(), and a style is then built from the layer, the
 * attributes and a baseline. Border, dash and shadow lengths come out divided by that baseline,
 * while gradient points do not. Other tests fix which incomplete or unknown entries are left out
 * and which survive in part.
 */
#include <gtest/gtest.h>

#include "snippets/LayerCodeStyle.h"

namespace mirelo {
namespace {

// A null fillClass leaves the field unset, and colour and gradient default to null, so a test can
// build a fill that lacks what its class draws with.
std::shared_ptr<Fills> styleFill(const char* fillClass, RGBAColorModelPtr color = nullptr,
                                 std::shared_ptr<Gradient> gradient = nullptr) {
    auto fill = std::make_shared<Fills>();
    if (fillClass) fill->fillClass = fillClass;
    fill->color = std::move(color);
    fill->gradient = std::move(gradient);
    return fill;
}

// The position is "outside" for every border, so the centre position expected of the style cannot
// have come from the model.
std::shared_ptr<Border> styleBorder(std::optional<double> thickness, std::shared_ptr<Fills> fill) {
    auto border = std::make_shared<Border>();
    border->position = "outside";
    border->thickness = thickness;
    border->fills = std::move(fill);
    return border;
}

// The lengths are fixed and even, so a baseline of 2 gives whole numbers: spread 2 becomes 1, blur
// 6 becomes 3, and the offsets 4 and -8 become 2 and -4.
std::shared_ptr<Shadow> styleShadow(std::optional<std::string> type, RGBAColorModelPtr color) {
    auto shadow = std::make_shared<Shadow>();
    shadow->type = std::move(type);
    shadow->color = std::move(color);
    shadow->spreadRadius = 2;
    shadow->blurRadius = 6;
    shadow->offsetX = 4;
    shadow->offsetY = -8;
    return shadow;
}

// Malformed JSON throws here, while a gradient the model cannot read may come back null, which the
// caller has to check.
std::shared_ptr<Gradient> styleGradient(const char* json) {
    auto parsed = boost::json::parse(json).as_object();
    return Gradient::fromJSON(parsed);
}

TEST(LayerCodeStyle, LengthsAreInPointsOfTheBaseline) {
    Layer layer;
    auto solid = styleFill("solidColor", RGBAColorModel::make(255, 0, 51, 0.5));
    layer.extras().layerEffects = std::make_shared<LayerEffects>();
    layer.layerEffects()->borders = {styleBorder(4, solid), styleBorder(1, solid),
                                     styleBorder(std::nullopt, solid)};
    layer.layerEffects()->shadows = {styleShadow("dropShadow", RGBAColorModel::make(0, 0, 0, 1)),
                                     styleShadow("innerShadow", RGBAColorModel::make(10, 20, 30, 0.25))};
    layer.extras().shape = std::make_shared<Shape>();
    layer.shape()->rotation = 90;
    Vectrine::SVGAttributes attributes;
    attributes.strokeDasharrayAttribute = "4,2";
    attributes.strokeDashoffsetAttribute = "3";
    attributes.strokeMiterlimitAttribute = "10";
    attributes.strokeLinejoinAttribute = "round";
    attributes.strokeLinecapAttribute = "square";
    attributes.fillRuleAttribute = "evenodd";

    LayerCodeStyle style(layer, attributes, 2);
    ASSERT_EQ(style.borders().size(), 3u);
    EXPECT_EQ(style.borders()[0]->thickness(), 2);
    EXPECT_EQ(style.borders()[1]->thickness(), 0.5);
    EXPECT_EQ(style.borders()[2]->thickness(), 0);  // no thickness: 0 for itself, nothing for the widest
    for (const auto& border : style.borders())
        EXPECT_EQ(border->position(), Quillary::CodeGeneratorStyleBorderPosition::center);
    // Colour channels are divided by 255 and not by the baseline: 51 / 255 is 0.2. Alpha passes
    // through as it is.
    EXPECT_EQ(style.borders()[0]->fill()->color(), plat::Color::rgb(1, 0, 0.2, 0.5));

    auto options = style.borderOptions();
    // The options carry one width for all borders, the widest thickness over the baseline: 4 / 2 =
    // 2.
    EXPECT_EQ(options->lineWidth(), 2);
    // Each dash entry is scaled on its own, so "4,2" gives 2 and 1, and the offset 3 below gives
    // 1.5.
    EXPECT_EQ(options->dashPattern(), (std::vector<double>{2, 1}));
    EXPECT_TRUE(options->isDashed());
    EXPECT_EQ(options->lineDashPhase(), 1.5);
    EXPECT_EQ(options->miterLimit(), 5);
    EXPECT_EQ(options->lineJoinStyle(), plat::LineJoin::Round);
    EXPECT_EQ(options->lineCapStyle(), plat::LineCap::Square);
    EXPECT_TRUE(options->usesEvenOddFillRule());

    // The two shadows of the layer are split by type, one into each list.
    ASSERT_EQ(style.shadows().size(), 1u);
    ASSERT_EQ(style.innerShadows().size(), 1u);
    auto drop = style.shadows()[0];
    EXPECT_EQ(drop->spread(), 1);
    EXPECT_EQ(drop->blurRadius(), 3);
    EXPECT_EQ(drop->offsetX(), 2);
    EXPECT_EQ(drop->offsetY(), -4);
    EXPECT_EQ(style.innerShadows()[0]->color(), plat::Color::rgb(10 / 255.0, 20 / 255.0, 30 / 255.0, 0.25));

    EXPECT_EQ(style.rotation(), 45);
    // The drawing context gets its angle from layerCodeRotation rather than from the style, so the
    // two have to agree.
    EXPECT_EQ(LayerContextOptions(layerCodeRotation(layer, 2)).angle(), 45);
}

TEST(LayerCodeStyle, BordersOfOneAndThreeAndNoDashes) {
    Layer layer;
    auto solid = styleFill("solidColor", RGBAColorModel::make(0, 0, 0, 1));
    layer.extras().layerEffects = std::make_shared<LayerEffects>();
    layer.layerEffects()->borders = {styleBorder(1, solid), styleBorder(3, solid)};
    LayerCodeStyle style(layer, Vectrine::SVGAttributes{}, 2);
    // The widest border is listed second here: 3 / 2 = 1.5. Taking the first would give 0.5, and
    // adding them up would give 2.
    EXPECT_EQ(style.borderOptions()->lineWidth(), 1.5);
    // Attributes left at their defaults mean a solid line, given as an empty pattern rather than a
    // pattern of zeros.
    EXPECT_TRUE(style.borderOptions()->dashPattern().empty());
    EXPECT_FALSE(style.borderOptions()->isDashed());
    EXPECT_FALSE(style.borderOptions()->usesEvenOddFillRule());
    EXPECT_EQ(style.rotation(), 0);  // no shape

    // No borders at all: no width.
    EXPECT_EQ(LayerCodeStyle(Layer(), Vectrine::SVGAttributes{}, 2).borderOptions()->lineWidth(), 0);
}

TEST(LayerCodeStyle, WhatIsDropped) {
    Layer layer;
    const auto black = RGBAColorModel::make(0, 0, 0, 1);
    layer.extras().layerEffects = std::make_shared<LayerEffects>();
    // Types compare exactly; a shadow needs its colour.
    layer.layerEffects()->shadows = {styleShadow("DropShadow", black), styleShadow("dropShadow", nullptr),
                                     styleShadow(std::nullopt, black), styleShadow("innerShadow", nullptr)};
    // A border needs a fill of a known class; a fill needs what its class draws with.
    layer.layerEffects()->borders = {styleBorder(2, nullptr), styleBorder(2, styleFill("pattern", black)),
                                     styleBorder(2, styleFill("solidColor"))};
    // In order: an unknown class, no class, a class in the wrong case, a solid fill without
    // colour, and a gradient fill without gradient. The colour given to the last one does not
    // stand in for its gradient.
    layer.extras().fills = {styleFill("pattern", black), styleFill(nullptr, black),
                            styleFill("SolidColor", black), styleFill("solidColor"),
                            styleFill("gradient", black)};
    // A baseline of 1 leaves lengths undivided, so the width checked at the end is the thickness
    // itself.
    LayerCodeStyle style(layer, Vectrine::SVGAttributes{}, 1);
    EXPECT_TRUE(style.shadows().empty());
    EXPECT_TRUE(style.innerShadows().empty());
    EXPECT_TRUE(style.borders().empty());
    EXPECT_TRUE(style.fills().empty());
    // The dropped borders still had thicknesses.
    EXPECT_EQ(style.borderOptions()->lineWidth(), 2);
}

TEST(LayerCodeStyle, GradientFills) {
    // This is a fragment, one key with its value, spliced into both objects below. Each colour
    // omits some channels, and the checks expect the omitted ones to read as 0.
    const char* const stops = R"("colors": [{"color": {"red": 255, "alpha": 1}, "location": 0},
                                             {"color": {"blue": 255, "alpha": 0.5}, "location": 100}])";
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // while styleGradient parses it.
    auto complete = styleGradient((std::string(R"({"type": "radial", "from": {"x": 0, "y": 0}, "to": {"x": 30, "y": 40},
        "interfaceIconFrameDimmed": 100, )") + stops + "}").c_str());
    auto withoutEnd = styleGradient((std::string(R"({"from": {"x": 0, "y": 0}, "interfaceIconFrameDimmed": 100, )") +
                                     stops + "}").c_str());
    // A gradient without an end point still parses to an object; it is the style that later leaves
    // it out.
    ASSERT_TRUE(complete && withoutEnd);
    Layer layer;
    layer.extras().fills = {styleFill("gradient", nullptr, complete),
                            styleFill("gradient", nullptr, withoutEnd)};

    // Two baselines show that gradient geometry is not scaled: dividing by 3 would turn the x of
    // 30 into 10.
    for (double baseline : {1.0, 3.0}) {
        LayerCodeStyle style(layer, Vectrine::SVGAttributes{}, baseline);
        ASSERT_EQ(style.fills().size(), 2u);
        auto fill = style.fills()[0];
        EXPECT_EQ(fill->fillType(), Quillary::CodeGeneratorStyleFillType::gradient);
        EXPECT_EQ(fill->color(), plat::Color::clear());
        // The fill hands out a base type, so the cast is needed to reach the values checked below,
        // and a failed cast ends the test.
        auto gradient = std::dynamic_pointer_cast<LayerCodeStyleGradient>(fill->gradient());
        ASSERT_TRUE(gradient);
        EXPECT_EQ(gradient->gradientType(), Quillary::CodeGeneratorStyleGradientType::radial);
        // Points stay in design units at any baseline; the radius is their distance.
        EXPECT_EQ(gradient->to(), (plat::Point{30, 40}));
        // For this radial gradient angle() carries the radius: the square root of 30 * 30 + 40 *
        // 40 is 50.
        EXPECT_EQ(gradient->angle(), 50);
        // Stop locations 0 and 100 come out as fractions from 0 to 1.
        EXPECT_EQ(gradient->locations(), (std::vector<double>{0, 1}));
        ASSERT_EQ(gradient->colors().size(), 2u);
        EXPECT_EQ(gradient->colors()[0].redComponent(), 1);
        EXPECT_EQ(gradient->colors()[1], plat::Color::rgb(0, 0, 1, 0.5));
        EXPECT_EQ(gradient->gradient().colors(), gradient->colors());

        // Without its end point the fill stays a gradient fill, with no gradient.
        auto lacking = style.fills()[1];
        // Unlike a gradient fill whose model has no gradient object at all, this one keeps its
        // place in the list, so code that reads fills must expect a null gradient.
        EXPECT_EQ(lacking->fillType(), Quillary::CodeGeneratorStyleFillType::gradient);
        EXPECT_EQ(lacking->color(), plat::Color::clear());
        EXPECT_FALSE(lacking->gradient());
    }
}

}  // namespace
}  // namespace mirelo
