#pragma once
// A layer as typed code-generation entries: the property kinds, the unit the numbers are written
// in, the converters the templates read by name, and the builders for geometry, effects, text and
// image assets.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Geometry.h"
#include "model/CodeGeneration.h"
#include "model/ColorItem.h"
#include "model/FontInspectorDelegate.h"
#include "model/Layer.h"

namespace mirelo {

// The label of the kind in the effect panels ("initialization" gives "Initialization").
std::string title(LayerPropertyType type);
// The enumeration's own name: "gradientFill", "numberOfLines".
std::string caseName(LayerPropertyType type);

// One entry as the drag-to-code popover shows it: the user may switch it when `enabled`.
struct ExcludableCodeGenerationProperty {
    plat::Value value;
    std::optional<plat::Dictionary> userInfo;
    LayerPropertyType type;
    bool enabled = true;
    bool on = true;
};

// An element of an array value that the user switches on or off by itself.
class ExcludableArrayValue : public plat::Object {
public:
    ExcludableArrayValue(plat::Value value, bool on) : value(std::move(value)), on(on) {}
    std::string className() const override { return "ExcludableArrayValue"; }
    plat::Value valueForKey(const std::string& key) const override;
    plat::Value value;
    bool on;
};

// The unit of generated numbers: dp, pt, px, or em of a base in design pixels.
class CodeUnit {
public:
    enum class Kind { dp = 0, pt = 1, px = 2, em = 3 };
    static CodeUnit dp() { return CodeUnit(Kind::dp, 0); }
    static CodeUnit pt() { return CodeUnit(Kind::pt, 0); }
    static CodeUnit px() { return CodeUnit(Kind::px, 0); }
    static CodeUnit em(std::int64_t base) { return CodeUnit(Kind::em, base); }

    Kind kind() const { return kind_; }
    std::int64_t emBase() const { return base_; }
    // "dp", "pt", "px", "em".
    std::string text() const;
    // em: to three decimals of the base; dp and pt: divided by the multiplier; px: that, rounded
    // whole (halves away from zero). A result that is no finite number (em base 0, multiplier 0)
    // gives 0.
    double convert(double value, double multiplier) const;
    // What the text model's own conversion takes: em(b) as (b, false), px as (2, true), dp and
    // pt as (1, true).
    std::int64_t unitBase() const;
    bool pixelUnits() const { return kind_ != Kind::em; }

    friend bool operator==(const CodeUnit&, const CodeUnit&) = default;

private:
    CodeUnit(Kind kind, std::int64_t base) : kind_(kind), base_(base) {}
    Kind kind_;
    std::int64_t base_;
};

class FrameConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "FrameConverter";
    FrameConverter(const plat::Rect& frame, const CodeUnit& unit, double multiplier);
    std::string className() const override { return kClassName; }
    plat::Rect frame;
    double x, y, width, height;
};

class CornerRadiusConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "CornerRadiusConverter";
    // None for a shape without a type, an oval without oval rounds, a rectangle without
    // rectangle rounds.
    static std::shared_ptr<CornerRadiusConverter> make(const Shape& shape, const CodeUnit& unit, double multiplier);
    std::string className() const override { return kClassName; }
    bool isSymmetric = false, isOval = false;
    float topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0, vertical = 0, horizontal = 0;
};

class BorderConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "BorderConverter";
    BorderConverter(const Border& border, const CodeUnit& unit, double multiplier);
    std::string className() const override { return kClassName; }
    std::optional<std::string> position;
    std::shared_ptr<Fills> fills;
    float thickness;
};

class PointConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "PointConverter";
    static std::shared_ptr<PointConverter> make(const std::optional<plat::Point>& point, const CodeUnit& unit,
                                                double multiplier);
    std::string className() const override { return kClassName; }
    plat::Point resultPoint;
};

class GradientColorConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "GradientColorConverter";
    GradientColorConverter(const GradientColor& stop, MireloColorMode colorMode);
    std::string className() const override { return kClassName; }
    double location;
    RGBAColorModelPtr color;
    std::int64_t locationPercentage;
    std::string colorCode;
};

class GradientConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "GradientConverter";
    GradientConverter(const Gradient& gradient, const CodeUnit& unit, MireloColorMode colorMode, double multiplier);
    std::string className() const override { return kClassName; }
    double interfaceIconFrameDimmed;
    std::vector<std::shared_ptr<GradientColorConverter>> colors;
    std::shared_ptr<PointConverter> pointFrom, pointTo;
    GradientType type;
    std::optional<double> radius;
    double angle;
};

class ShadowConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "ShadowConverter";
    ShadowConverter(const Shadow& shadow, const CodeUnit& unit, MireloColorMode colorMode, double multiplier);
    std::string className() const override { return kClassName; }
    bool isInner;
    double spreadRadius, blurRadius, offsetX, offsetY, opacity, distance, size, spread, angle;
    RGBAColorModelPtr color;
    std::optional<std::string> colorCode;
};

// Makes the converters' fields and the gradient's "isLinear" readable by name.
void registerCodePropertyNames();

// The selection bounds, else the complete actual bounds, else the bounds, as a rectangle (the
// null rectangle when an edge is missing); none without any of them.
std::optional<plat::Rect> codeFrame(const Layer& layer);

std::vector<CodeGenerationProperty> geometryProperties(const Layer& layer, const CodeUnit& unit, bool isPosition,
                                                       double multiplier);
std::vector<CodeGenerationProperty> effectProperties(const Layer& layer, const CodeUnit& unit,
                                                     MireloColorMode colorMode, double multiplier);
std::vector<CodeGenerationProperty> textProperties(const Layer& layer, const FontInspectorDelegate* fontProvider,
                                                   const CodeUnit& unit, MireloColorMode colorMode);
std::vector<CodeGenerationProperty> assetProperty(const Layer& layer);

}  // namespace mirelo
