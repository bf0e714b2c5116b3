#include "snippets/LayerCodeStyle.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "model/ApplicableValues.h"

namespace mirelo {

namespace {

// colorWithRed:green:blue:alpha: of the design's 0–255 components, clamped to their ranges; none
// for a colour no view can hold (applicableColor), which counts as no colour.
std::optional<plat::Color> codeStyleColor(const RGBAColorModelPtr& color) {
    const auto applicable = applicableColor(color);
    if (!applicable) return std::nullopt;
    return applicable->calibratedColor();
}

// A length of the design in points of code: 0 when absent, none when it is no value a view can
// hold (panelValue), so that nothing but finite numbers is written into code.
std::optional<double> codeLength(const std::optional<double>& value, double baseline) {
    return panelValue(value.value_or(0) / baseline);
}

}  // namespace

std::shared_ptr<LayerCodeStyleGradient> LayerCodeStyleGradient::make(const Gradient& g) {
    if (!g.pointFrom || !g.pointTo) return nullptr;
    auto made = std::make_shared<LayerCodeStyleGradient>();
    // The end points stay in design units: the generator places them in the path's own space.
    made->from_ = *g.pointFrom;
    made->to_ = *g.pointTo;
    made->gradientType_ = g.type == GradientType::radial ? Quillary::CodeGeneratorStyleGradientType::radial
                                                         : Quillary::CodeGeneratorStyleGradientType::linear;
    if (!panelValue(made->from_.x) || !panelValue(made->from_.y) || !panelValue(made->to_.x) || !panelValue(made->to_.y))
        return nullptr;
    for (const auto& stop : g.colors) {
        if (!std::isfinite(stop->location)) return nullptr;
        made->colors_.push_back(codeStyleColor(stop->color).value_or(plat::Color::black()));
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
        const auto color = codeStyleColor(fill.color);
        if (!color) return nullptr;
        made->fillType_ = Quillary::CodeGeneratorStyleFillType::solid;
        made->color_ = *color;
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
    const auto color = codeStyleColor(shadow.color);
    const auto spread = codeLength(shadow.spreadRadius, b), blur = codeLength(shadow.blurRadius, b),
               offsetX = codeLength(shadow.offsetX, b), offsetY = codeLength(shadow.offsetY, b);
    if (!color || !spread || !blur || !offsetX || !offsetY) return nullptr;
    auto made = std::make_shared<LayerCodeStyleShadow>();
    made->color_ = *color;
    made->spread_ = *spread;
    made->blurRadius_ = *blur;
    made->offsetX_ = *offsetX;
    made->offsetY_ = *offsetY;
    return made;
}

LayerCodeStyleBorderOptions::LayerCodeStyleBorderOptions(const Layer& layer, const Vectrine::SVGAttributes& attributes,
                                                         double b) {
    // Borders whose thickness no view can hold are left out, here as in the borders.
    std::optional<double> widest;
    for (const auto& border : layer.effects().borders)
        if (border && border->thickness)
            if (const auto thickness = codeLength(border->thickness, b))
                widest = std::max(widest.value_or(*thickness), *thickness);
    lineWidth_ = widest.value_or(0);
    lineJoin_ = attributes.lineJoinStyle();
    lineCap_ = attributes.lineCapStyle();
    // The shape file's own values too: one no view can hold counts as absent (the SVG defaults).
    miterLimit_ = codeLength(attributes.miterLimit(), b).value_or(4 / b);
    lineDashPhase_ = codeLength(attributes.lineDashPhase(), b).value_or(0);
    for (double dash : attributes.dashPattern()) {
        const auto length = codeLength(dash, b);
        if (!length) {
            dashPattern_.clear();
            break;
        }
        dashPattern_.push_back(*length);
    }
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
        const auto thickness = codeLength(border->thickness, b);
        if (!thickness) continue;
        auto made = std::make_shared<LayerCodeStyleBorder>();
        made->setFill(std::move(fill));
        made->setThickness(*thickness);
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
