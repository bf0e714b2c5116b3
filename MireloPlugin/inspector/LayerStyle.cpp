/*
 * Copies the look of one layer into the style objects the renderer reads. The LayerStyle
 * constructor walks the layer's shadows, fills and borders and hands each to the matching make
 * function, which returns null for what it cannot represent. Nulls are skipped, so the finished
 * lists hold real objects in the layer's order. The makers build on one another: a border needs a
 * fill, and a gradient fill asks for a gradient.
 */
#include "inspector/LayerStyle.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "snippets/LayerCodeStyle.h"

namespace mirelo {

namespace {

// colorWithRed:green:blue:alpha: of the design's 0–255 components, alpha as stored.
plat::Color layerStyleColor(const RGBAColorModel& color) { return color.calibratedColor(); }

}  // namespace

std::shared_ptr<LayerStyleGradient> LayerStyleGradient::make(const Gradient& g) {
    if (!g.pointFrom || !g.pointTo) return nullptr;
    std::vector<plat::Color> colors;
    std::vector<double> locations;
    for (const auto& stop : g.colors) {
        if (!stop) continue;
        // A stop without a colour counts as black and keeps its place, whereas a null stop is
        // dropped with its location. Either way the two lists stay equally long.
        colors.push_back(stop->color ? layerStyleColor(*stop->color) : plat::Color::black());
        locations.push_back(stop->location);
    }
    // A gradient of no colours cannot be made.
    if (colors.empty()) return nullptr;
    auto made = std::make_shared<LayerStyleGradient>();
    made->from_ = *g.pointFrom;
    made->to_ = *g.pointTo;
    // Any type other than radial is drawn as linear.
    made->gradientType_ = g.type == GradientType::radial ? Pictavo::StyleGradientType::radial
                                                         : Pictavo::StyleGradientType::linear;
    made->gradient_ = plat::Gradient(std::move(colors), std::move(locations));
    // Stores the distance between the end points, in their own units: from (0, 0) to (3, 4) gives
    // 5.
    made->angle_ = std::hypot(made->to_.x - made->from_.x, made->to_.y - made->from_.y);
    return made;
}

std::shared_ptr<LayerStyleFill> LayerStyleFill::make(const Fills& fill) {
    if (!fill.fillClass) return nullptr;
    auto made = std::make_shared<LayerStyleFill>();
    if (*fill.fillClass == "solidColor") {
        if (!fill.color) return nullptr;
        made->fillType_ = Pictavo::StyleFillType::solid;
        made->color_ = layerStyleColor(*fill.color);
    } else if (*fill.fillClass == "gradient") {
        if (!fill.gradient) return nullptr;
        made->fillType_ = Pictavo::StyleFillType::gradient;
        // The result may be null and the fill is kept all the same, so whoever reads the gradient
        // has to check it.
        made->gradient_ = LayerStyleGradient::make(*fill.gradient);
        made->color_ = plat::Color::clear();
    } else {
        return nullptr;
    }
    return made;
}

std::shared_ptr<LayerStyleBorder> LayerStyleBorder::make(const Border& border) {
    if (!border.fills) return nullptr;
    // The fill decides whether the border exists. One whose gradient could not be made still
    // counts as a fill, so its border is kept.
    auto fill = LayerStyleFill::make(*border.fills);
    if (!fill) return nullptr;
    auto made = std::make_shared<LayerStyleBorder>();
    made->fill_ = std::move(fill);
    made->thickness_ = border.thickness.value_or(0);
    made->position_ = Pictavo::StyleBorderPosition::center;
    return made;
}

std::shared_ptr<LayerStyleShadow> LayerStyleShadow::make(const Shadow& shadow) {
    if (!shadow.color) return nullptr;
    auto made = std::make_shared<LayerStyleShadow>();
    made->color_ = layerStyleColor(*shadow.color);
    made->spread_ = shadow.spreadRadius.value_or(0);
    made->blurRadius_ = shadow.blurRadius.value_or(0);
    made->offsetX_ = shadow.offsetX.value_or(0);
    made->offsetY_ = shadow.offsetY.value_or(0);
    return made;
}

LayerStyleBorderOptions::LayerStyleBorderOptions(const Layer& layer,
                                                 const Vectrine::SVGAttributes& attributes) {
    // Every border with a thickness counts, also those left out of the drawn borders.
    std::optional<double> widest;
    // Starting from the first thickness found, not from 0, lets the maximum come from real borders
    // only: 2, none and 5 give 5.
    for (const auto& border : layer.effects().borders)
        if (border && border->thickness)
            widest = std::max(widest.value_or(*border->thickness), *border->thickness);
    lineWidth_ = widest.value_or(0);
    lineJoin_ = attributes.lineJoinStyle();
    lineCap_ = attributes.lineCapStyle();
    miterLimit_ = attributes.miterLimit();
    lineDashPhase_ = attributes.lineDashPhase();
    dashPattern_ = attributes.dashPattern();
    // Derived from the member just filled, so it must come after the pattern is copied.
    isDashed_ = !dashPattern_.empty();
    usesEvenOddFillRule_ = attributes.usesEvenOddFillRule();
}

LayerStyle::LayerStyle(const Layer& layer, const Vectrine::SVGAttributes& attributes) {
    const LayerEffects& effects = layer.effects();
    for (const auto& shadow : effects.shadows) {
        if (!shadow || !shadow->type) continue;
        // The type must match exactly; a shadow of any other type is left out before an object is
        // made for it.
        auto* list = *shadow->type == "dropShadow"    ? &shadows_
                     : *shadow->type == "innerShadow" ? &innerShadows_
                                                      : nullptr;
        if (!list) continue;
        if (auto made = LayerStyleShadow::make(*shadow)) list->push_back(std::move(made));
    }
    for (const auto& fill : layer.fills())
        if (fill)
            if (auto made = LayerStyleFill::make(*fill)) fills_.push_back(std::move(made));
    for (const auto& border : effects.borders)
        if (border)
            if (auto made = LayerStyleBorder::make(*border)) borders_.push_back(std::move(made));
    // Takes the layer itself, not borders_, because the line width also counts borders that were
    // skipped above.
    borderOptions_ = std::make_shared<LayerStyleBorderOptions>(layer, attributes);
    // Whole degrees, as the shape holds them (the drawing-code twin divides by the baseline).
    rotation_ = layerCodeRotation(layer, 1);
}

}  // namespace mirelo
