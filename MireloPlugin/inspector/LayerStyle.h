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
#include "snippets/StoredStyle.h"

namespace mirelo {

class LayerStyleGradient : public StoredStyleGradient<Pictavo::StyleGradient> {
public:
    // None without both end points, or without a colour stop to make the gradient of.
    static std::shared_ptr<LayerStyleGradient> make(const Gradient& gradient);

    plat::Gradient gradient() const override { return gradient_; }
    void setGradient(plat::Gradient v) override { gradient_ = std::move(v); }

private:
    plat::Gradient gradient_;
};

class LayerStyleFill : public StoredStyleFill<Pictavo::StyleFill> {
public:
    // A "solidColor" fill with a colour, or a "gradient" fill with a gradient (kept without one,
    // in the clear colour, when the gradient cannot be made); none for any other class.
    static std::shared_ptr<LayerStyleFill> make(const Fills& fill);
};

class LayerStyleBorder : public StoredStyleBorder<Pictavo::StyleBorder> {
public:
    // None for a border without a fill that makes a LayerStyleFill; centred on the path whatever
    // side the design drew it on, 0 thick without a thickness.
    static std::shared_ptr<LayerStyleBorder> make(const Border& border);
};

class LayerStyleShadow : public StoredStyleShadow<Pictavo::StyleShadow> {
public:
    // None for a shadow without a colour; absent numbers are 0.
    static std::shared_ptr<LayerStyleShadow> make(const Shadow& shadow);
};

class LayerStyleBorderOptions : public StoredStyleBorderOptions<Pictavo::StyleBorderOptions> {
public:
    // The widest border that has a thickness (0 when none has), and the SVG attributes' stroke
    // options.
    LayerStyleBorderOptions(const Layer& layer, const Vectrine::SVGAttributes& attributes);
};

// The rotation is in degrees; the renderer never reads it: the export window turns the path itself.
class LayerStyle : public StoredStyle<Pictavo::Style> {
public:
    // Never fails: parts that cannot be made are left out.
    LayerStyle(const Layer& layer, const Vectrine::SVGAttributes& attributes);
};

}  // namespace mirelo
