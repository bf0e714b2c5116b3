/*
 * Holds style values in public members behind the style interfaces, so a test can write a member
 * directly and the renderers read it back through the virtual getters. A TestStyle ties the parts
 * together through shared pointers: a part changed after it was added is seen changed at the next
 * drawing. The setters store what they are given without checking it, which lets tests pass
 * unusual values on to the renderers. The free functions at the end build the common parts in one
 * call.
 */
#pragma once
// Plain implementations of the style interfaces, as the application's would be, for tests.
#include <Pictavo/Style.h>

namespace pictavotest {

using namespace Pictavo;

// type_ decides which members matter to the gradient painter: a linear gradient runs from from_ to
// to_, a radial one spreads around from_ and leaves to_ unread.
class Gradient : public StyleGradient {
public:
    StyleGradientType type_ = StyleGradientType::linear;
    plat::Gradient gradient_;
    plat::Point from_, to_;
    // Serves as the radius of a radial gradient, in the drawing's units; linear gradients leave it
    // unread.
    double angle_ = 0;
    StyleGradientType gradientType() const override { return type_; }
    void setGradientType(StyleGradientType v) override { type_ = v; }
    plat::Gradient gradient() const override { return gradient_; }
    void setGradient(plat::Gradient v) override { gradient_ = std::move(v); }
    plat::Point from() const override { return from_; }
    void setFrom(plat::Point v) override { from_ = v; }
    plat::Point to() const override { return to_; }
    void setTo(plat::Point v) override { to_ = v; }
    double angle() const override { return angle_; }
    void setAngle(double v) override { angle_ = v; }
};

class Fill : public StyleFill {
public:
    // Selects between color_ and gradient_. Setting gradient_ alone has no effect on the drawing
    // while the type is still solid.
    StyleFillType type_ = StyleFillType::solid;
    plat::Color color_;
    // Null until set. With the gradient type and a null pointer here, the renderers paint nothing
    // for this fill.
    std::shared_ptr<StyleGradient> gradient_;
    StyleFillType fillType() const override { return type_; }
    void setFillType(StyleFillType v) override { type_ = v; }
    plat::Color color() const override { return color_; }
    void setColor(plat::Color v) override { color_ = std::move(v); }
    std::shared_ptr<StyleGradient> gradient() const override { return gradient_; }
    void setGradient(std::shared_ptr<StyleGradient> v) override { gradient_ = std::move(v); }
};

class Border : public StyleBorder {
public:
    // Used for the drawn border. The frame and the drop shadow's silhouette take their width from
    // BorderOptions::lineWidth_ instead, so a test that needs both to agree must set both.
    double thickness_ = 1;
    StyleBorderPosition position_ = StyleBorderPosition::center;
    // Null until set, and a border without a fill strokes nothing.
    std::shared_ptr<StyleFill> fill_;
    double thickness() const override { return thickness_; }
    void setThickness(double v) override { thickness_ = v; }
    StyleBorderPosition position() const override { return position_; }
    void setPosition(StyleBorderPosition v) override { position_ = v; }
    std::shared_ptr<StyleFill> fill() const override { return fill_; }
    void setFill(std::shared_ptr<StyleFill> v) override { fill_ = std::move(v); }
};

// Serves for both drop and inner shadows; the list in TestStyle that holds it decides which one is
// drawn.
class Shadow : public StyleShadow {
public:
    plat::Color color_;
    // Positive x_ moves the shadow right and positive y_ moves it down, in the drawing's units.
    double spread_ = 0, blur_ = 0, x_ = 0, y_ = 0;
    plat::Color color() const override { return color_; }
    void setColor(plat::Color v) override { color_ = std::move(v); }
    double spread() const override { return spread_; }
    void setSpread(double v) override { spread_ = v; }
    double blurRadius() const override { return blur_; }
    void setBlurRadius(double v) override { blur_ = v; }
    double offsetX() const override { return x_; }
    void setOffsetX(double v) override { x_ = v; }
    double offsetY() const override { return y_; }
    void setOffsetY(double v) override { y_ = v; }
};

class BorderOptions : public StyleBorderOptions {
public:
    // At 0 the frame is the path's own box, with no allowance for a stroke, which keeps expected
    // page sizes easy to work out.
    double lineWidth_ = 0;
    plat::LineJoin join_ = plat::LineJoin::Miter;
    plat::LineCap cap_ = plat::LineCap::Butt;
    double miterLimit_ = 10, phase_ = 0;
    // Has no effect until dashed_ is set as well.
    std::vector<double> dashes_;
    // evenOdd_ does not reach the renderers' fills, which use the even-odd rule either way.
    bool dashed_ = false, evenOdd_ = false;
    double lineWidth() const override { return lineWidth_; }
    void setLineWidth(double v) override { lineWidth_ = v; }
    plat::LineJoin lineJoinStyle() const override { return join_; }
    void setLineJoinStyle(plat::LineJoin v) override { join_ = v; }
    plat::LineCap lineCapStyle() const override { return cap_; }
    void setLineCapStyle(plat::LineCap v) override { cap_ = v; }
    double miterLimit() const override { return miterLimit_; }
    void setMiterLimit(double v) override { miterLimit_ = v; }
    double lineDashPhase() const override { return phase_; }
    void setLineDashPhase(double v) override { phase_ = v; }
    std::vector<double> dashPattern() const override { return dashes_; }
    void setDashPattern(std::vector<double> v) override { dashes_ = std::move(v); }
    bool isDashed() const override { return dashed_; }
    void setIsDashed(bool v) override { dashed_ = v; }
    bool usesEvenOddFillRule() const override { return evenOdd_; }
    void setUsesEvenOddFillRule(bool v) override { evenOdd_ = v; }
};

// Starts with no fills, borders or shadows and with default options. The getters return copies of
// the vectors, but the pointers inside still lead to the same parts.
class TestStyle : public Style {
public:
    std::vector<std::shared_ptr<StyleShadow>> shadows_, innerShadows_;
    std::vector<std::shared_ptr<StyleFill>> fills_;
    std::vector<std::shared_ptr<StyleBorder>> borders_;
    std::shared_ptr<StyleBorderOptions> options_ = std::make_shared<BorderOptions>();
    std::vector<std::shared_ptr<StyleShadow>> shadows() const override { return shadows_; }
    void setShadows(std::vector<std::shared_ptr<StyleShadow>> v) override { shadows_ = std::move(v); }
    std::vector<std::shared_ptr<StyleShadow>> innerShadows() const override { return innerShadows_; }
    void setInnerShadows(std::vector<std::shared_ptr<StyleShadow>> v) override {
        innerShadows_ = std::move(v);
    }
    std::vector<std::shared_ptr<StyleFill>> fills() const override { return fills_; }
    void setFills(std::vector<std::shared_ptr<StyleFill>> v) override { fills_ = std::move(v); }
    std::vector<std::shared_ptr<StyleBorder>> borders() const override { return borders_; }
    void setBorders(std::vector<std::shared_ptr<StyleBorder>> v) override { borders_ = std::move(v); }
    std::shared_ptr<StyleBorderOptions> borderOptions() const override { return options_; }
    void setBorderOptions(std::shared_ptr<StyleBorderOptions> v) override { options_ = std::move(v); }

    // The cast is unchecked: it holds while options_ is the default object or another
    // BorderOptions. Do not call it after setBorderOptions has stored null or a different
    // implementation.
    BorderOptions& options() { return static_cast<BorderOptions&>(*options_); }
};

// Relies on Fill starting out as solid, so the colour is all there is to set.
inline std::shared_ptr<Fill> solid(plat::Color color) {
    auto f = std::make_shared<Fill>();
    f->color_ = std::move(color);
    return f;
}

// Sets the thickness of this border alone; the style's options keep their own line width.
inline std::shared_ptr<Border> border(double thickness, plat::Color color) {
    auto b = std::make_shared<Border>();
    b->thickness_ = thickness;
    b->fill_ = solid(std::move(color));
    return b;
}

// Takes the offset first, then the blur: shadow(0, 10, 2) lies 10 below the shape with a blur of
// 2.
inline std::shared_ptr<Shadow> shadow(double x, double y, double blur,
                                      plat::Color color = plat::Color::black()) {
    auto s = std::make_shared<Shadow>();
    s->x_ = x, s->y_ = y, s->blur_ = blur, s->color_ = std::move(color);
    return s;
}

}  // namespace pictavotest
