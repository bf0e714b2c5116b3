#pragma once
// How a shape is filled, stroked and shadowed, as the code generator reads it: interfaces the
// application implements for each shape. The library only reads them, and only during the call
// that received them; a property may be read several times and must answer the same each time.
// Lengths are in path units, y growing downwards.
#include <memory>
#include <vector>

#include "Quillary/Export.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Path.h"

namespace Quillary {

enum class CodeGeneratorStyleFillType { solid, gradient };
enum class CodeGeneratorStyleGradientType { linear, radial };
enum class CodeGeneratorStyleBorderPosition { inside, center, outside };

class QUILLARY_EXPORT CodeGeneratorStyleGradient {
public:
    virtual ~CodeGeneratorStyleGradient() = default;
    virtual CodeGeneratorStyleGradientType gradientType() const = 0;
    virtual void setGradientType(CodeGeneratorStyleGradientType gradientType) = 0;
    // Stop colours in stop order, one location (0 to 1) per colour.
    virtual std::vector<plat::Color> colors() const = 0;
    virtual void setColors(std::vector<plat::Color> colors) = 0;
    virtual std::vector<double> locations() const = 0;
    virtual void setLocations(std::vector<double> locations) = 0;
    // Start of a linear gradient, centre of a radial one.
    virtual plat::Point from() const = 0;
    virtual void setFrom(plat::Point from) = 0;
    // End of a linear gradient; not read for a radial one.
    virtual plat::Point to() const = 0;
    virtual void setTo(plat::Point to) = 0;
    // The end radius of a radial gradient; not read for a linear one.
    virtual double angle() const = 0;
    virtual void setAngle(double angle) = 0;
};

class QUILLARY_EXPORT CodeGeneratorStyleFill {
public:
    virtual ~CodeGeneratorStyleFill() = default;
    virtual CodeGeneratorStyleFillType fillType() const = 0;
    virtual void setFillType(CodeGeneratorStyleFillType fillType) = 0;
    virtual plat::Color color() const = 0;
    virtual void setColor(plat::Color color) = 0;
    // Null when absent: a gradient fill without a gradient produces no code.
    virtual std::shared_ptr<CodeGeneratorStyleGradient> gradient() const = 0;
    virtual void setGradient(std::shared_ptr<CodeGeneratorStyleGradient> gradient) = 0;
};

class QUILLARY_EXPORT CodeGeneratorStyleBorder {
public:
    virtual ~CodeGeneratorStyleBorder() = default;
    virtual double thickness() const = 0;
    virtual void setThickness(double thickness) = 0;
    // Not read: the generated code strokes every border centred on the path.
    virtual CodeGeneratorStyleBorderPosition position() const = 0;
    virtual void setPosition(CodeGeneratorStyleBorderPosition position) = 0;
    virtual std::shared_ptr<CodeGeneratorStyleFill> fill() const = 0;
    virtual void setFill(std::shared_ptr<CodeGeneratorStyleFill> fill) = 0;
};

class QUILLARY_EXPORT CodeGeneratorStyleShadow {
public:
    virtual ~CodeGeneratorStyleShadow() = default;
    virtual plat::Color color() const = 0;
    virtual void setColor(plat::Color color) = 0;
    // Not read: the generated code has no spread.
    virtual double spread() const = 0;
    virtual void setSpread(double spread) = 0;
    virtual double blurRadius() const = 0;
    virtual void setBlurRadius(double blurRadius) = 0;
    virtual double offsetX() const = 0;
    virtual void setOffsetX(double offsetX) = 0;
    virtual double offsetY() const = 0;
    virtual void setOffsetY(double offsetY) = 0;
};

class QUILLARY_EXPORT CodeGeneratorStyleBorderOptions {
public:
    virtual ~CodeGeneratorStyleBorderOptions() = default;
    virtual double lineWidth() const = 0;
    virtual void setLineWidth(double lineWidth) = 0;
    virtual plat::LineJoin lineJoinStyle() const = 0;
    virtual void setLineJoinStyle(plat::LineJoin lineJoinStyle) = 0;
    virtual plat::LineCap lineCapStyle() const = 0;
    virtual void setLineCapStyle(plat::LineCap lineCapStyle) = 0;
    virtual double miterLimit() const = 0;
    virtual void setMiterLimit(double miterLimit) = 0;
    virtual double lineDashPhase() const = 0;
    virtual void setLineDashPhase(double lineDashPhase) = 0;
    virtual std::vector<double> dashPattern() const = 0;
    virtual void setDashPattern(std::vector<double> dashPattern) = 0;
    // When clear, borders are solid whatever the pattern holds.
    virtual bool isDashed() const = 0;
    virtual void setIsDashed(bool isDashed) = 0;
    virtual bool usesEvenOddFillRule() const = 0;
    virtual void setUsesEvenOddFillRule(bool usesEvenOddFillRule) = 0;
};

class QUILLARY_EXPORT CodeGeneratorContextOptions {
public:
    virtual ~CodeGeneratorContextOptions() = default;
    // Rotation of the shape.
    virtual double angle() const = 0;
    virtual void setAngle(double angle) = 0;
};

class QUILLARY_EXPORT CodeGeneratorStyle {
public:
    virtual ~CodeGeneratorStyle() = default;
    // Drop shadows, in drawing order.
    virtual std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> shadows() const = 0;
    virtual void setShadows(std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> shadows) = 0;
    virtual std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> innerShadows() const = 0;
    virtual void setInnerShadows(std::vector<std::shared_ptr<CodeGeneratorStyleShadow>> innerShadows) = 0;
    // Painted in list order, later over earlier.
    virtual std::vector<std::shared_ptr<CodeGeneratorStyleFill>> fills() const = 0;
    virtual void setFills(std::vector<std::shared_ptr<CodeGeneratorStyleFill>> fills) = 0;
    virtual std::vector<std::shared_ptr<CodeGeneratorStyleBorder>> borders() const = 0;
    virtual void setBorders(std::vector<std::shared_ptr<CodeGeneratorStyleBorder>> borders) = 0;
    // Not read by the generator: it takes the border options from CodeGeneratorOptions.
    virtual std::shared_ptr<CodeGeneratorStyleBorderOptions> borderOptions() const = 0;
    virtual void setBorderOptions(std::shared_ptr<CodeGeneratorStyleBorderOptions> borderOptions) = 0;
};

}  // namespace Quillary
