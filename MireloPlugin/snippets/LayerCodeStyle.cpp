#include "snippets/LayerCodeStyle.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace mirelo {

namespace {

// colorWithRed:green:blue:alpha: of the design's 0–255 components.
plat::Color codeStyleColor(const RGBAColorModel& color) { return color.calibratedColor(); }

double zeroIfAbsent(const std::optional<double>& value) { return value.value_or(0); }

}  // namespace

std::shared_ptr<LayerCodeStyleGradient> LayerCodeStyleGradient::make(const Gradient& g) {
    if (!g.pointFrom || !g.pointTo) return nullptr;
    auto made = std::make_shared<LayerCodeStyleGradient>();
    // The end points stay in design units: the generator places them in the path's own space.
    made->from_ = *g.pointFrom;
    made->to_ = *g.pointTo;
    made->gradientType_ = g.type == GradientType::radial ? Quillary::CodeGeneratorStyleGradientType::radial
                                                         : Quillary::CodeGeneratorStyleGradientType::linear;
    for (const auto& stop : g.colors) {
        made->colors_.push_back(stop->color ? codeStyleColor(*stop->color) : plat::Color::black());
        made->locations_.push_back(stop->location);
    }
    // A gradient of no colours is no gradient.
    if (made->colors_.empty()) return nullptr;
    made->gradient_ = plat::Gradient(made->colors_, made->locations_);
    made->angle_ = std::hypot(made->to_.x - made->from_.x, made->to_.y - made->from_.y);
    return made;
}

std::shared_ptr<LayerCodeStyleFill> LayerCodeStyleFill::make(const Fills& fill) {
    if (!fill.fillClass) return nullptr;
    auto made = std::make_shared<LayerCodeStyleFill>();
    if (*fill.fillClass == "solidColor") {
        if (!fill.color) return nullptr;
        made->fillType_ = Quillary::CodeGeneratorStyleFillType::solid;
        made->color_ = codeStyleColor(*fill.color);
    } else if (*fill.fillClass == "gradient") {
        if (!fill.gradient) return nullptr;
        made->fillType_ = Quillary::CodeGeneratorStyleFillType::gradient;
        made->gradient_ = LayerCodeStyleGradient::make(*fill.gradient);
        made->color_ = plat::Color::clear();
    } else {
        return nullptr;
    }
    return made;
}

std::shared_ptr<LayerCodeStyleShadow> LayerCodeStyleShadow::make(const Shadow& shadow, double b) {
    if (!shadow.color) return nullptr;
    auto made = std::make_shared<LayerCodeStyleShadow>();
    made->color_ = codeStyleColor(*shadow.color);
    made->spread_ = zeroIfAbsent(shadow.spreadRadius) / b;
    made->blurRadius_ = zeroIfAbsent(shadow.blurRadius) / b;
    made->offsetX_ = zeroIfAbsent(shadow.offsetX) / b;
    made->offsetY_ = zeroIfAbsent(shadow.offsetY) / b;
    return made;
}

LayerCodeStyleBorderOptions::LayerCodeStyleBorderOptions(const Layer& layer, const Vectrine::SVGAttributes& attributes,
                                                         double b) {
    std::optional<double> widest;
    for (const auto& border : layer.effects().borders)
        if (border && border->thickness) widest = std::max(widest.value_or(*border->thickness), *border->thickness);
    lineWidth_ = widest ? *widest / b : 0;
    lineJoin_ = attributes.lineJoinStyle();
    lineCap_ = attributes.lineCapStyle();
    miterLimit_ = attributes.miterLimit() / b;
    lineDashPhase_ = attributes.lineDashPhase() / b;
    for (double dash : attributes.dashPattern()) dashPattern_.push_back(dash / b);
    isDashed_ = !dashPattern_.empty();
    usesEvenOddFillRule_ = attributes.usesEvenOddFillRule();
}

LayerCodeStyle::LayerCodeStyle(const Layer& layer, const Vectrine::SVGAttributes& attributes, double b) {
    const LayerEffects& effects = layer.effects();
    for (const auto& shadow : effects.shadows) {
        if (!shadow || !shadow->type) continue;
        auto* list = *shadow->type == "dropShadow" ? &shadows_ : *shadow->type == "innerShadow" ? &innerShadows_ : nullptr;
        if (!list) continue;
        if (auto made = LayerCodeStyleShadow::make(*shadow, b)) list->push_back(std::move(made));
    }
    for (const auto& fill : layer.fills())
        if (fill)
            if (auto made = LayerCodeStyleFill::make(*fill)) fills_.push_back(std::move(made));
    for (const auto& border : effects.borders) {
        if (!border || !border->fills) continue;
        auto fill = LayerCodeStyleFill::make(*border->fills);
        if (!fill) continue;
        auto made = std::make_shared<LayerCodeStyleBorder>();
        made->setFill(std::move(fill));
        made->setThickness(zeroIfAbsent(border->thickness) / b);
        // Generated code strokes on the path whatever side the design drew the border on.
        made->setPosition(Quillary::CodeGeneratorStyleBorderPosition::center);
        borders_.push_back(std::move(made));
    }
    borderOptions_ = std::make_shared<LayerCodeStyleBorderOptions>(layer, attributes, b);
    rotation_ = layerCodeRotation(layer, b);
}

double layerCodeRotation(const Layer& layer, double baseline) {
    if (!layer.shape() || !layer.shape()->rotation) return 0;
    return static_cast<double>(*layer.shape()->rotation) / baseline;
}

}  // namespace mirelo
