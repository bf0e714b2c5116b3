/*
 * Supplies in-memory implementations of the style interfaces the generator reads, so a test can
 * describe a shape by setting public fields. Getters hand back a field and setters overwrite it,
 * with no validation and no link between fields. A Style holds lists of shadows, fills and
 * borders; a border is painted through a fill, and a fill may point to a gradient. These links are
 * shared pointers, so one object can sit in several places, and a later change to it shows in the
 * next generation.
 */
#pragma once
// Plain style objects for the tests, as the application would build them for one shape.
#include <memory>
#include <vector>

#include "Quillary/Style.h"

namespace quillary_test {

using namespace Quillary;

// Serves both kinds of gradient: switching type leaves points, radius and stops as they were.
// stopColors and stopLocations are separate lists, and nothing here keeps them the same length.
class Gradient : public CodeGeneratorStyleGradient {
public:
    CodeGeneratorStyleGradientType type = CodeGeneratorStyleGradientType::linear;
    std::vector<plat::Color> stopColors;
    std::vector<double> stopLocations;
    plat::Point start, end;
    double radius = 0;

    CodeGeneratorStyleGradientType gradientType() const override { return type; }
    void setGradientType(CodeGeneratorStyleGradientType v) override { type = v; }
    std::vector<plat::Color> colors() const override { return stopColors; }
    void setColors(std::vector<plat::Color> v) override { stopColors = std::move(v); }
    std::vector<double> locations() const override { return stopLocations; }
    void setLocations(std::vector<double> v) override { stopLocations = std::move(v); }
    plat::Point from() const override { return start; }
    void setFrom(plat::Point v) override { start = v; }
    plat::Point to() const override { return end; }
    void setTo(plat::Point v) override { end = v; }
    // The radius travels through angle(): a radial gradient with radius 15 reaches its template as
    // radius 15.0.
    double angle() const override { return radius; }
    void setAngle(double v) override { radius = v; }
};

// type and shading are independent: setGradient() stores a gradient without turning a solid fill
// into a gradient fill. Code that sets the fields by hand must set both.
class Fill : public CodeGeneratorStyleFill {
public:
    CodeGeneratorStyleFillType type = CodeGeneratorStyleFillType::solid;
    plat::Color paint;
    std::shared_ptr<CodeGeneratorStyleGradient> shading;

    static std::shared_ptr<Fill> solid(plat::Color c) {
        auto f = std::make_shared<Fill>();
        f->paint = c;
        return f;
    }
    // Overloads the gradient() getter: this static one takes an argument and builds a fill, the
    // other takes none and reads shading. A null argument gives a fill of gradient type with no
    // gradient, a case the assembly tests use.
    static std::shared_ptr<Fill> gradient(std::shared_ptr<CodeGeneratorStyleGradient> g) {
        auto f = std::make_shared<Fill>();
        f->type = CodeGeneratorStyleFillType::gradient;
        f->shading = std::move(g);
        return f;
    }

    CodeGeneratorStyleFillType fillType() const override { return type; }
    void setFillType(CodeGeneratorStyleFillType v) override { type = v; }
    plat::Color color() const override { return paint; }
    void setColor(plat::Color v) override { paint = v; }
    std::shared_ptr<CodeGeneratorStyleGradient> gradient() const override { return shading; }
    void setGradient(std::shared_ptr<CodeGeneratorStyleGradient> v) override { shading = std::move(v); }
};

class Border : public CodeGeneratorStyleBorder {
public:
    // This thickness, not BorderOptions::width, is what the border templates print: a border of 2
    // under options of width 1 gives 2.0.
    double width = 1;
    CodeGeneratorStyleBorderPosition where = CodeGeneratorStyleBorderPosition::center;
    std::shared_ptr<CodeGeneratorStyleFill> paint;

    Border(double w, std::shared_ptr<CodeGeneratorStyleFill> f) : width(w), paint(std::move(f)) {}
    double thickness() const override { return width; }
    void setThickness(double v) override { width = v; }
    CodeGeneratorStyleBorderPosition position() const override { return where; }
    void setPosition(CodeGeneratorStyleBorderPosition v) override { where = v; }
    std::shared_ptr<CodeGeneratorStyleFill> fill() const override { return paint; }
    void setFill(std::shared_ptr<CodeGeneratorStyleFill> v) override { paint = std::move(v); }
};

class Shadow : public CodeGeneratorStyleShadow {
public:
    plat::Color paint;
    double spreadBy = 0, blur = 0, dx = 0, dy = 0;

    // Arguments run x offset, y offset, blur, colour, so Shadow(0, 2, 4, c) is moved 2 along y
    // with a blur of 4. Spread is not an argument and stays 0 until it is set.
    Shadow(double x, double y, double b, plat::Color c) : paint(c), blur(b), dx(x), dy(y) {}
    plat::Color color() const override { return paint; }
    void setColor(plat::Color v) override { paint = v; }
    double spread() const override { return spreadBy; }
    void setSpread(double v) override { spreadBy = v; }
    double blurRadius() const override { return blur; }
    void setBlurRadius(double v) override { blur = v; }
    double offsetX() const override { return dx; }
    void setOffsetX(double v) override { dx = v; }
    double offsetY() const override { return dy; }
    void setOffsetY(double v) override { dy = v; }
};

class BorderOptions : public CodeGeneratorStyleBorderOptions {
public:
    double width = 1, miter = 10, phase = 0;
    plat::LineJoin join = plat::LineJoin::Miter;
    plat::LineCap cap = plat::LineCap::Butt;
    std::vector<double> dashes;
    // dashed is a switch apart from dashes: filling the pattern does not turn it on, so the dashed
    // tests set both. evenOdd sits with the stroke settings but is printed by the path template.
    bool dashed = false, evenOdd = false;

    double lineWidth() const override { return width; }
    void setLineWidth(double v) override { width = v; }
    plat::LineJoin lineJoinStyle() const override { return join; }
    void setLineJoinStyle(plat::LineJoin v) override { join = v; }
    plat::LineCap lineCapStyle() const override { return cap; }
    void setLineCapStyle(plat::LineCap v) override { cap = v; }
    double miterLimit() const override { return miter; }
    void setMiterLimit(double v) override { miter = v; }
    double lineDashPhase() const override { return phase; }
    void setLineDashPhase(double v) override { phase = v; }
    std::vector<double> dashPattern() const override { return dashes; }
    void setDashPattern(std::vector<double> v) override { dashes = std::move(v); }
    bool isDashed() const override { return dashed; }
    void setIsDashed(bool v) override { dashed = v; }
    bool usesEvenOddFillRule() const override { return evenOdd; }
    void setUsesEvenOddFillRule(bool v) override { evenOdd = v; }
};

class ContextOptions : public CodeGeneratorContextOptions {
public:
    double rotation = 0;
    explicit ContextOptions(double a = 0) : rotation(a) {}
    double angle() const override { return rotation; }
    void setAngle(double v) override { rotation = v; }
};

class Style : public CodeGeneratorStyle {
public:
    std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> drop, inner;
    std::vector<std::shared_ptr<CodeGeneratorStyleFill>> paints;
    std::vector<std::shared_ptr<CodeGeneratorStyleBorder>> strokes;
    // Starts as default options rather than null. The dash settings the tests see printed come
    // from the BorderOptions inside CodeGeneratorOptions, even while this object keeps its
    // defaults.
    std::shared_ptr<CodeGeneratorStyleBorderOptions> options = std::make_shared<BorderOptions>();

    // The list comes back as a copy, but its pointers lead to the same shadows, so editing a
    // shadow reaches this style while editing the returned list does not.
    std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> shadows() const override { return drop; }
    void setShadows(std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> v) override { drop = std::move(v); }
    std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> innerShadows() const override { return inner; }
    void setInnerShadows(std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> v) override { inner = std::move(v); }
    std::vector<std::shared_ptr<CodeGeneratorStyleFill>> fills() const override { return paints; }
    void setFills(std::vector<std::shared_ptr<CodeGeneratorStyleFill>> v) override { paints = std::move(v); }
    std::vector<std::shared_ptr<CodeGeneratorStyleBorder>> borders() const override { return strokes; }
    void setBorders(std::vector<std::shared_ptr<CodeGeneratorStyleBorder>> v) override { strokes = std::move(v); }
    std::shared_ptr<CodeGeneratorStyleBorderOptions> borderOptions() const override { return options; }
    void setBorderOptions(std::shared_ptr<CodeGeneratorStyleBorderOptions> v) override { options = std::move(v); }
};

}  // namespace quillary_test
