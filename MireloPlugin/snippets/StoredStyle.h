/*
 * Gives the style objects of a drawing library stored members behind their virtual getters and
 * setters. A template derives from the interface it is given and deduces enum, pointer and list
 * types from what that interface's getters return, so one body compiles against either library as
 * long as both spell the methods alike. The objects nest: a style holds lists of shadows, fills
 * and borders, a border holds a fill, and a fill holds a gradient. Setters just store their
 * argument; no value is checked or derived from another, so callers keep related values in step.
 */
#pragma once
// Stored values behind the style interfaces of the two drawing libraries: the renderer and the
// drawing-code generator declare the same shadows, fills, borders, stroke options and styles,
// each in its own types. Each template implements one of them over either library's interface
// (`Interface`), reading the library's own types off its accessors; the layer's styles fill the
// protected values.
#include <memory>
#include <utility>
#include <vector>

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Path.h"

namespace mirelo {

// Kind, end points and radius; each library's gradient adds its colours.
template <class Interface>
class StoredStyleGradient : public Interface {
public:
    using StoredGradientType = decltype(std::declval<const Interface&>().gradientType());

    // The alias is the getter's own return type, so getter, setter and member agree. A library
    // whose setter took another type would fail to compile at the override.
    StoredGradientType gradientType() const override { return gradientType_; }
    void setGradientType(StoredGradientType v) override { gradientType_ = v; }
    plat::Point from() const override { return from_; }
    void setFrom(plat::Point v) override { from_ = v; }
    plat::Point to() const override { return to_; }
    void setTo(plat::Point v) override { to_ = v; }
    // The distance between the end points: the radius of a radial gradient.
    double angle() const override { return angle_; }
    // Moving an end point does not recompute this value: with from (0, 0) and to (3, 4) the caller
    // has to pass 5 itself.
    void setAngle(double v) override { angle_ = v; }

protected:
    // The library's enum needs an enumerator spelled linear, or the template does not compile for
    // it. The defaults solid and center further down make the same demand.
    StoredGradientType gradientType_ = StoredGradientType::linear;
    plat::Point from_, to_;
    double angle_ = 0;
};

// Kind, colour and gradient are independent: setting a gradient leaves fillType_ at solid, so the
// caller has to change the kind as well.
template <class Interface>
class StoredStyleFill : public Interface {
public:
    using StoredFillType = decltype(std::declval<const Interface&>().fillType());
    using StoredGradientPtr = decltype(std::declval<const Interface&>().gradient());

    StoredFillType fillType() const override { return fillType_; }
    void setFillType(StoredFillType v) override { fillType_ = v; }
    plat::Color color() const override { return color_; }
    void setColor(plat::Color v) override { color_ = v; }
    StoredGradientPtr gradient() const override { return gradient_; }
    void setGradient(StoredGradientPtr v) override { gradient_ = std::move(v); }

protected:
    StoredFillType fillType_ = StoredFillType::solid;
    plat::Color color_;
    StoredGradientPtr gradient_;
};

// The paint of a border is a fill object of its own, so a border can take whatever a fill can
// express. A new border has thickness 0 until one is set.
template <class Interface>
class StoredStyleBorder : public Interface {
public:
    using StoredPosition = decltype(std::declval<const Interface&>().position());
    using StoredFillPtr = decltype(std::declval<const Interface&>().fill());

    double thickness() const override { return thickness_; }
    void setThickness(double v) override { thickness_ = v; }
    StoredPosition position() const override { return position_; }
    void setPosition(StoredPosition v) override { position_ = v; }
    StoredFillPtr fill() const override { return fill_; }
    void setFill(StoredFillPtr v) override { fill_ = std::move(v); }

protected:
    double thickness_ = 0;
    StoredPosition position_ = StoredPosition::center;
    StoredFillPtr fill_;
};

// Nothing here tells an outer shadow from an inner one. The difference lies in which of the two
// lists of StoredStyle holds the object.
template <class Interface>
class StoredStyleShadow : public Interface {
public:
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

protected:
    plat::Color color_;
    double spread_ = 0, blurRadius_ = 0, offsetX_ = 0, offsetY_ = 0;
};

template <class Interface>
class StoredStyleBorderOptions : public Interface {
public:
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
    // Returns a copy, so changing the result does not change the style; a new pattern goes in
    // through setDashPattern. Storing {4, 2} there leaves isDashed() false until setIsDashed(true)
    // is called too.
    std::vector<double> dashPattern() const override { return dashPattern_; }
    void setDashPattern(std::vector<double> v) override { dashPattern_ = std::move(v); }
    bool isDashed() const override { return isDashed_; }
    void setIsDashed(bool v) override { isDashed_ = v; }
    bool usesEvenOddFillRule() const override { return usesEvenOddFillRule_; }
    void setUsesEvenOddFillRule(bool v) override { usesEvenOddFillRule_ = v; }

protected:
    double lineWidth_ = 0;
    plat::LineJoin lineJoin_ = plat::LineJoin::Miter;
    plat::LineCap lineCap_ = plat::LineCap::Butt;
    // By the usual miter rule, 1 / sin(angle / 2), a limit of 4 turns corners sharper than about
    // 29 degrees into bevels.
    double miterLimit_ = 4, lineDashPhase_ = 0;
    std::vector<double> dashPattern_;
    bool isDashed_ = false, usesEvenOddFillRule_ = false;
};

// The lists of the style and its stroke options, and the layer's rotation, which neither library
// reads.
template <class Interface>
class StoredStyle : public Interface {
public:
    using StoredShadows = decltype(std::declval<const Interface&>().shadows());
    using StoredFills = decltype(std::declval<const Interface&>().fills());
    using StoredBorders = decltype(std::declval<const Interface&>().borders());
    using StoredBorderOptionsPtr = decltype(std::declval<const Interface&>().borderOptions());

    StoredShadows shadows() const override { return shadows_; }
    void setShadows(StoredShadows v) override { shadows_ = std::move(v); }
    // Uses the type deduced from shadows(), so a library has to return the same list type for both
    // kinds of shadow.
    StoredShadows innerShadows() const override { return innerShadows_; }
    void setInnerShadows(StoredShadows v) override { innerShadows_ = std::move(v); }
    StoredFills fills() const override { return fills_; }
    void setFills(StoredFills v) override { fills_ = std::move(v); }
    StoredBorders borders() const override { return borders_; }
    void setBorders(StoredBorders v) override { borders_ = std::move(v); }
    StoredBorderOptionsPtr borderOptions() const override { return borderOptions_; }
    void setBorderOptions(StoredBorderOptionsPtr v) override { borderOptions_ = std::move(v); }
    // This pair is not marked override as the others are: it belongs to the template, so it is
    // called on a StoredStyle and not through the library's interface.
    double rotation() const { return rotation_; }
    void setRotation(double v) { rotation_ = v; }

protected:
    StoredShadows shadows_, innerShadows_;
    StoredFills fills_;
    StoredBorders borders_;
    StoredBorderOptionsPtr borderOptions_;
    double rotation_ = 0;
};

}  // namespace mirelo
