#pragma once
// The style of one vector layer as the drawing-code generator reads it: its shadows, fills,
// borders and stroke options, every design length divided by the design's density (the
// baseline) so that the code works in points. Values are copied in; nothing refers back to the
// layer or to the SVG attributes.
#include <memory>
#include <vector>

#include "Quillary/Style.h"
#include "Vectrine/SVGService.h"
#include "graphics/Gradient.h"
#include "model/Layer.h"

namespace mirelo {

class LayerCodeStyleGradient : public Quillary::CodeGeneratorStyleGradient {
public:
    // None without both end points, or without a colour stop to make the gradient of.
    static std::shared_ptr<LayerCodeStyleGradient> make(const Gradient& gradient);

    Quillary::CodeGeneratorStyleGradientType gradientType() const override { return gradientType_; }
    void setGradientType(Quillary::CodeGeneratorStyleGradientType v) override { gradientType_ = v; }
    const plat::Gradient& gradient() const { return gradient_; }
    void setGradient(plat::Gradient v) { gradient_ = std::move(v); }
    plat::Point from() const override { return from_; }
    void setFrom(plat::Point v) override { from_ = v; }
    plat::Point to() const override { return to_; }
    void setTo(plat::Point v) override { to_ = v; }
    // The distance between the end points: the generator's radius of a radial gradient.
    double angle() const override { return angle_; }
    void setAngle(double v) override { angle_ = v; }
    std::vector<plat::Color> colors() const override { return colors_; }
    void setColors(std::vector<plat::Color> v) override { colors_ = std::move(v); }
    std::vector<double> locations() const override { return locations_; }
    void setLocations(std::vector<double> v) override { locations_ = std::move(v); }

private:
    Quillary::CodeGeneratorStyleGradientType gradientType_ = Quillary::CodeGeneratorStyleGradientType::linear;
    plat::Gradient gradient_;
    plat::Point from_, to_;
    double angle_ = 0;
    std::vector<plat::Color> colors_;
    std::vector<double> locations_;
};

class LayerCodeStyleFill : public Quillary::CodeGeneratorStyleFill {
public:
    // A "solidColor" fill with a colour, or a "gradient" fill with a gradient (kept without one
    // when the gradient cannot be made); none for any other class.
    static std::shared_ptr<LayerCodeStyleFill> make(const Fills& fill);

    Quillary::CodeGeneratorStyleFillType fillType() const override { return fillType_; }
    void setFillType(Quillary::CodeGeneratorStyleFillType v) override { fillType_ = v; }
    plat::Color color() const override { return color_; }
    void setColor(plat::Color v) override { color_ = v; }
    std::shared_ptr<Quillary::CodeGeneratorStyleGradient> gradient() const override { return gradient_; }
    void setGradient(std::shared_ptr<Quillary::CodeGeneratorStyleGradient> v) override { gradient_ = std::move(v); }

private:
    Quillary::CodeGeneratorStyleFillType fillType_ = Quillary::CodeGeneratorStyleFillType::solid;
    plat::Color color_;
    std::shared_ptr<Quillary::CodeGeneratorStyleGradient> gradient_;
};

class LayerCodeStyleBorder : public Quillary::CodeGeneratorStyleBorder {
public:
    double thickness() const override { return thickness_; }
    void setThickness(double v) override { thickness_ = v; }
    Quillary::CodeGeneratorStyleBorderPosition position() const override { return position_; }
    void setPosition(Quillary::CodeGeneratorStyleBorderPosition v) override { position_ = v; }
    std::shared_ptr<Quillary::CodeGeneratorStyleFill> fill() const override { return fill_; }
    void setFill(std::shared_ptr<Quillary::CodeGeneratorStyleFill> v) override { fill_ = std::move(v); }

private:
    double thickness_ = 0;
    Quillary::CodeGeneratorStyleBorderPosition position_ = Quillary::CodeGeneratorStyleBorderPosition::center;
    std::shared_ptr<Quillary::CodeGeneratorStyleFill> fill_;
};

class LayerCodeStyleShadow : public Quillary::CodeGeneratorStyleShadow {
public:
    // None for a shadow without a colour.
    static std::shared_ptr<LayerCodeStyleShadow> make(const Shadow& shadow, double baseline);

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

class LayerCodeStyleBorderOptions : public Quillary::CodeGeneratorStyleBorderOptions {
public:
    // The widest border for the line width; the stroke options of the SVG attributes.
    LayerCodeStyleBorderOptions(const Layer& layer, const Vectrine::SVGAttributes& attributes, double baseline);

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
    double miterLimit_ = 0, lineDashPhase_ = 0;
    std::vector<double> dashPattern_;
    bool isDashed_ = false, usesEvenOddFillRule_ = false;
};

class LayerCodeStyle : public Quillary::CodeGeneratorStyle {
public:
    LayerCodeStyle(const Layer& layer, const Vectrine::SVGAttributes& attributes, double baseline);

    std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleShadow>> shadows() const override { return shadows_; }
    void setShadows(std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleShadow>> v) override { shadows_ = std::move(v); }
    std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleShadow>> innerShadows() const override { return innerShadows_; }
    void setInnerShadows(std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleShadow>> v) override {
        innerShadows_ = std::move(v);
    }
    std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleFill>> fills() const override { return fills_; }
    void setFills(std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleFill>> v) override { fills_ = std::move(v); }
    std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleBorder>> borders() const override { return borders_; }
    void setBorders(std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleBorder>> v) override { borders_ = std::move(v); }
    std::shared_ptr<Quillary::CodeGeneratorStyleBorderOptions> borderOptions() const override { return borderOptions_; }
    void setBorderOptions(std::shared_ptr<Quillary::CodeGeneratorStyleBorderOptions> v) override {
        borderOptions_ = std::move(v);
    }
    double rotation() const { return rotation_; }
    void setRotation(double v) { rotation_ = v; }

private:
    std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleShadow>> shadows_, innerShadows_;
    std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleFill>> fills_;
    std::vector<std::shared_ptr<Quillary::CodeGeneratorStyleBorder>> borders_;
    std::shared_ptr<Quillary::CodeGeneratorStyleBorderOptions> borderOptions_;
    double rotation_ = 0;
};

class LayerContextOptions : public Quillary::CodeGeneratorContextOptions {
public:
    explicit LayerContextOptions(double angle) : angle_(angle) {}
    double angle() const override { return angle_; }
    void setAngle(double v) override { angle_ = v; }

private:
    double angle_;
};

// The rotation of the layer's shape divided by the baseline; 0 without a shape or a rotation.
double layerCodeRotation(const Layer& layer, double baseline);

}  // namespace mirelo
