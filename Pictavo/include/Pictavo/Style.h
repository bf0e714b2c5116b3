#pragma once
// How a styled path is filled, stroked and shadowed: interfaces the application implements for
// each shape it draws. The library only reads them, and only during the call that received them.
// Lengths are in path units, y growing downwards.
#include <memory>
#include <vector>

#include "Pictavo/Export.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Gradient.h"
#include "graphics/Path.h"

namespace Pictavo {

enum class StyleFillType { solid, gradient };
enum class StyleGradientType { linear, radial };
enum class StyleBorderPosition { inside, center, outside };

class PICTAVO_EXPORT StyleGradient {
public:
    virtual ~StyleGradient() = default;
    virtual StyleGradientType gradientType() const = 0;
    virtual void setGradientType(StyleGradientType gradientType) = 0;
    virtual plat::Gradient gradient() const = 0;
    virtual void setGradient(plat::Gradient gradient) = 0;
    // Start of a linear gradient, centre of a radial one; from the top-left of the path's box.
    virtual plat::Point from() const = 0;
    virtual void setFrom(plat::Point from) = 0;
    // End of a linear gradient; not read for a radial one.
    virtual plat::Point to() const = 0;
    virtual void setTo(plat::Point to) = 0;
    // The end radius of a radial gradient; not read for a linear one.
    virtual double angle() const = 0;
    virtual void setAngle(double angle) = 0;
};

class PICTAVO_EXPORT StyleFill {
public:
    virtual ~StyleFill() = default;
    virtual StyleFillType fillType() const = 0;
    virtual void setFillType(StyleFillType fillType) = 0;
    virtual plat::Color color() const = 0;
    virtual void setColor(plat::Color color) = 0;
    // Null when absent: a gradient fill without a gradient paints nothing.
    virtual std::shared_ptr<StyleGradient> gradient() const = 0;
    virtual void setGradient(std::shared_ptr<StyleGradient> gradient) = 0;
};

class PICTAVO_EXPORT StyleBorder {
public:
    virtual ~StyleBorder() = default;
    virtual double thickness() const = 0;
    virtual void setThickness(double thickness) = 0;
    // Not read: every border is stroked centred on the path.
    virtual StyleBorderPosition position() const = 0;
    virtual void setPosition(StyleBorderPosition position) = 0;
    virtual std::shared_ptr<StyleFill> fill() const = 0;
    virtual void setFill(std::shared_ptr<StyleFill> fill) = 0;
};

class PICTAVO_EXPORT StyleShadow {
public:
    virtual ~StyleShadow() = default;
    virtual plat::Color color() const = 0;
    virtual void setColor(plat::Color color) = 0;
    // Not read.
    virtual double spread() const = 0;
    virtual void setSpread(double spread) = 0;
    virtual double blurRadius() const = 0;
    virtual void setBlurRadius(double blurRadius) = 0;
    virtual double offsetX() const = 0;
    virtual void setOffsetX(double offsetX) = 0;
    virtual double offsetY() const = 0;
    virtual void setOffsetY(double offsetY) = 0;
};

class PICTAVO_EXPORT StyleBorderOptions {
public:
    virtual ~StyleBorderOptions() = default;
    // The width of the outline that bounds the drawing and of the borders' shadow silhouette.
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
    // When clear, strokes are solid whatever the pattern holds.
    virtual bool isDashed() const = 0;
    virtual void setIsDashed(bool isDashed) = 0;
    // Not read: fills are always even-odd.
    virtual bool usesEvenOddFillRule() const = 0;
    virtual void setUsesEvenOddFillRule(bool usesEvenOddFillRule) = 0;
};

class PICTAVO_EXPORT Style {
public:
    virtual ~Style() = default;
    // Drop shadows, in drawing order.
    virtual std::vector<std::shared_ptr<StyleShadow>> shadows() const = 0;
    virtual void setShadows(std::vector<std::shared_ptr<StyleShadow>> shadows) = 0;
    virtual std::vector<std::shared_ptr<StyleShadow>> innerShadows() const = 0;
    virtual void setInnerShadows(std::vector<std::shared_ptr<StyleShadow>> innerShadows) = 0;
    // Painted in list order, later over earlier.
    virtual std::vector<std::shared_ptr<StyleFill>> fills() const = 0;
    virtual void setFills(std::vector<std::shared_ptr<StyleFill>> fills) = 0;
    virtual std::vector<std::shared_ptr<StyleBorder>> borders() const = 0;
    virtual void setBorders(std::vector<std::shared_ptr<StyleBorder>> borders) = 0;
    // Always present.
    virtual std::shared_ptr<StyleBorderOptions> borderOptions() const = 0;
    virtual void setBorderOptions(std::shared_ptr<StyleBorderOptions> borderOptions) = 0;
};

}  // namespace Pictavo
