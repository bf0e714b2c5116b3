#pragma once
// The style of one vector layer as the renderer draws it for the layer export window: its drop and
// inner shadows, fills, borders and stroke options, every value as the layer and the SVG
// attributes hold it (no division by the design's density). Filled once from the layer's own
// data; nothing refers back to the layer or the attributes.
#include <memory>
#include <vector>

#include "Pictavo/Style.h"
#include "Vectrine/SVGService.h"
#include "model/Layer.h"

namespace mirelo {

class LayerStyleGradient : public Pictavo::StyleGradient {
public:
    // None without both end points, or without a colour stop to make the gradient of.
    static std::shared_ptr<LayerStyleGradient> make(const Gradient& gradient);

    Pictavo::StyleGradientType gradientType() const override { return gradientType_; }
    void setGradientType(Pictavo::StyleGradientType v) override { gradientType_ = v; }
    plat::Gradient gradient() const override { return gradient_; }
    void setGradient(plat::Gradient v) override { gradient_ = std::move(v); }
    plat::Point from() const override { return from_; }
    void setFrom(plat::Point v) override { from_ = v; }
    plat::Point to() const override { return to_; }
    void setTo(plat::Point v) override { to_ = v; }
    // The distance between the end points: the renderer's radius of a radial gradient, not the
    // design gradient's own angle.
    double angle() const override { return angle_; }
    void setAngle(double v) override { angle_ = v; }

private:
    Pictavo::StyleGradientType gradientType_ = Pictavo::StyleGradientType::linear;
    plat::Gradient gradient_;
    plat::Point from_, to_;
    double angle_ = 0;
};

class LayerStyleFill : public Pictavo::StyleFill {
public:
    // A "solidColor" fill with a colour, or a "gradient" fill with a gradient (kept without one,
    // in the clear colour, when the gradient cannot be made); none for any other class.
    static std::shared_ptr<LayerStyleFill> make(const Fills& fill);

    Pictavo::StyleFillType fillType() const override { return fillType_; }
    void setFillType(Pictavo::StyleFillType v) override { fillType_ = v; }
    plat::Color color() const override { return color_; }
    void setColor(plat::Color v) override { color_ = v; }
    std::shared_ptr<Pictavo::StyleGradient> gradient() const override { return gradient_; }
    void setGradient(std::shared_ptr<Pictavo::StyleGradient> v) override { gradient_ = std::move(v); }

private:
    Pictavo::StyleFillType fillType_ = Pictavo::StyleFillType::solid;
    plat::Color color_;
    std::shared_ptr<Pictavo::StyleGradient> gradient_;
};

class LayerStyleBorder : public Pictavo::StyleBorder {
public:
    // None for a border without a fill that makes a LayerStyleFill; centred on the path whatever
    // side the design drew it on, 0 thick without a thickness.
    static std::shared_ptr<LayerStyleBorder> make(const Border& border);

    double thickness() const override { return thickness_; }
    void setThickness(double v) override { thickness_ = v; }
    Pictavo::StyleBorderPosition position() const override { return position_; }
    void setPosition(Pictavo::StyleBorderPosition v) override { position_ = v; }
    std::shared_ptr<Pictavo::StyleFill> fill() const override { return fill_; }
    void setFill(std::shared_ptr<Pictavo::StyleFill> v) override { fill_ = std::move(v); }

private:
    double thickness_ = 0;
    Pictavo::StyleBorderPosition position_ = Pictavo::StyleBorderPosition::center;
    std::shared_ptr<Pictavo::StyleFill> fill_;
};

class LayerStyleShadow : public Pictavo::StyleShadow {
public:
    // None for a shadow without a colour; absent numbers are 0.
    static std::shared_ptr<LayerStyleShadow> make(const Shadow& shadow);

    plat::Color color() const override { return color_; }
    void setColor(plat::Color v) override { color_ = v; }
    double spread() const override { return spread_; }
    void setSpread(double v) override { spread_ = v; }
    double blurRadius() const override { return blurRadius_; }
    void setBlurRadius(double v) override { blurRadius_ = v; }
    double offsetX() const override { return offsetX_; }
    void setOffsetX(double v) override { offsetX_ = v; }
    double offsetY() const override { return offsetY_; }
    void setOffsetY(double v) override { offsetY_ = v; }

private:
    plat::Color color_;
    double spread_ = 0, blurRadius_ = 0, offsetX_ = 0, offsetY_ = 0;
};

class LayerStyleBorderOptions : public Pictavo::StyleBorderOptions {
public:
    // The widest border that has a thickness (0 when none has), and the SVG attributes' stroke
    // options.
    LayerStyleBorderOptions(const Layer& layer, const Vectrine::SVGAttributes& attributes);

    double lineWidth() const override { return lineWidth_; }
    void setLineWidth(double v) override { lineWidth_ = v; }
    plat::LineJoin lineJoinStyle() const override { return lineJoin_; }
    void setLineJoinStyle(plat::LineJoin v) override { lineJoin_ = v; }
    plat::LineCap lineCapStyle() const override { return lineCap_; }
    void setLineCapStyle(plat::LineCap v) override { lineCap_ = v; }
    double miterLimit() const override { return miterLimit_; }
    void setMiterLimit(double v) override { miterLimit_ = v; }
    double lineDashPhase() const override { return lineDashPhase_; }
    void setLineDashPhase(double v) override { lineDashPhase_ = v; }
    std::vector<double> dashPattern() const override { return dashPattern_; }
    void setDashPattern(std::vector<double> v) override { dashPattern_ = std::move(v); }
    bool isDashed() const override { return isDashed_; }
    void setIsDashed(bool v) override { isDashed_ = v; }
    bool usesEvenOddFillRule() const override { return usesEvenOddFillRule_; }
    void setUsesEvenOddFillRule(bool v) override { usesEvenOddFillRule_ = v; }

private:
    double lineWidth_ = 0;
    plat::LineJoin lineJoin_ = plat::LineJoin::Miter;
    plat::LineCap lineCap_ = plat::LineCap::Butt;
    double miterLimit_ = 4, lineDashPhase_ = 0;
    std::vector<double> dashPattern_;
    bool isDashed_ = false, usesEvenOddFillRule_ = false;
};

class LayerStyle : public Pictavo::Style {
public:
    // Never fails: parts that cannot be made are left out.
    LayerStyle(const Layer& layer, const Vectrine::SVGAttributes& attributes);

    std::vector<std::shared_ptr<Pictavo::StyleShadow>> shadows() const override { return shadows_; }
    void setShadows(std::vector<std::shared_ptr<Pictavo::StyleShadow>> v) override {
        shadows_ = std::move(v);
    }
    std::vector<std::shared_ptr<Pictavo::StyleShadow>> innerShadows() const override { return innerShadows_; }
    void setInnerShadows(std::vector<std::shared_ptr<Pictavo::StyleShadow>> v) override {
        innerShadows_ = std::move(v);
    }
    std::vector<std::shared_ptr<Pictavo::StyleFill>> fills() const override { return fills_; }
    void setFills(std::vector<std::shared_ptr<Pictavo::StyleFill>> v) override { fills_ = std::move(v); }
    std::vector<std::shared_ptr<Pictavo::StyleBorder>> borders() const override { return borders_; }
    void setBorders(std::vector<std::shared_ptr<Pictavo::StyleBorder>> v) override {
        borders_ = std::move(v);
    }
    std::shared_ptr<Pictavo::StyleBorderOptions> borderOptions() const override { return borderOptions_; }
    void setBorderOptions(std::shared_ptr<Pictavo::StyleBorderOptions> v) override {
        borderOptions_ = std::move(v);
    }
    // Degrees; the renderer never reads it: the export window turns the path itself.
    double rotation() const { return rotation_; }
    void setRotation(double v) { rotation_ = v; }

private:
    std::vector<std::shared_ptr<Pictavo::StyleShadow>> shadows_, innerShadows_;
    std::vector<std::shared_ptr<Pictavo::StyleFill>> fills_;
    std::vector<std::shared_ptr<Pictavo::StyleBorder>> borders_;
    std::shared_ptr<Pictavo::StyleBorderOptions> borderOptions_;
    double rotation_ = 0;
};

}  // namespace mirelo
