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
#include "snippets/StoredStyle.h"

namespace mirelo {

class LayerCodeStyleGradient : public StoredStyleGradient<Quillary::CodeGeneratorStyleGradient> {
public:
    // None without both end points, or without a colour stop to make the gradient of.
    static std::shared_ptr<LayerCodeStyleGradient> make(const Gradient& gradient);

    const plat::Gradient& gradient() const { return gradient_; }
    void setGradient(plat::Gradient v) { gradient_ = std::move(v); }
    std::vector<plat::Color> colors() const override { return colors_; }
    void setColors(std::vector<plat::Color> v) override { colors_ = std::move(v); }
    std::vector<double> locations() const override { return locations_; }
    void setLocations(std::vector<double> v) override { locations_ = std::move(v); }

private:
    plat::Gradient gradient_;
    std::vector<plat::Color> colors_;
    std::vector<double> locations_;
};

class LayerCodeStyleFill : public StoredStyleFill<Quillary::CodeGeneratorStyleFill> {
public:
    // A "solidColor" fill with a colour, or a "gradient" fill with a gradient (kept without one
    // when the gradient cannot be made); none for any other class.
    static std::shared_ptr<LayerCodeStyleFill> make(const Fills& fill);
};

using LayerCodeStyleBorder = StoredStyleBorder<Quillary::CodeGeneratorStyleBorder>;

class LayerCodeStyleShadow : public StoredStyleShadow<Quillary::CodeGeneratorStyleShadow> {
public:
    // None for a shadow without a colour.
    static std::shared_ptr<LayerCodeStyleShadow> make(const Shadow& shadow, double baseline);
};

class LayerCodeStyleBorderOptions : public StoredStyleBorderOptions<Quillary::CodeGeneratorStyleBorderOptions> {
public:
    // The widest border for the line width; the stroke options of the SVG attributes.
    LayerCodeStyleBorderOptions(const Layer& layer, const Vectrine::SVGAttributes& attributes, double baseline);
};

class LayerCodeStyle : public StoredStyle<Quillary::CodeGeneratorStyle> {
public:
    LayerCodeStyle(const Layer& layer, const Vectrine::SVGAttributes& attributes, double baseline);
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
