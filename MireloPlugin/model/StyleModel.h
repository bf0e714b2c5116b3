#pragma once
// The style records a layer holds: fills, gradients, borders, shadows, blend options, shape
// rounds, pinning constraints, resizing and vector points; and the gradient and shadow decoders.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Geometry.h"
#include "model/RGBAColorModel.h"

namespace plat {
class Image;
}

namespace mirelo {

enum class GradientType { linear, radial };
std::string gradientTypeText(GradientType type);

class GradientColor : public plat::Object {
public:
    static constexpr const char* kClassName = "GradientColor";
    GradientColor(double location, RGBAColorModelPtr color, std::int64_t locationPercentage);
    std::string className() const override { return kClassName; }

    const double location;  // fraction of the gradient's dimension
    const RGBAColorModelPtr color;
    const std::int64_t locationPercentage;  // truncated towards zero
};

class Gradient : public plat::Object {
public:
    static constexpr const char* kClassName = "Gradient";
    // Nothing unless "colors" is a list and "type" (default "linear") names a kind. Stops without
    // an object, a "color" object or a "location" are skipped, as are stops whose percentage
    // cannot be formed (dimension 0, beyond the 64-bit range).
    static std::shared_ptr<Gradient> fromJSON(const boost::json::object& json);
    // The same of either source of a design's objects: `const boost::json::object*` or the
    // `const IndexedValue*` the design decoder made from simdjson's index (made for those two).
    template <class Source>
    static std::shared_ptr<Gradient> decode(Source json);
    std::string className() const override { return kClassName; }

    const double interfaceIconFrameDimmed;
    const std::vector<std::shared_ptr<GradientColor>> colors;
    std::optional<plat::Point> pointFrom;
    std::optional<plat::Point> pointTo;
    GradientType type = GradientType::linear;
    std::optional<double> radius;
    double angle = 0;

    // Made by decode alone (the key), in the slab of the layers being decoded as their other records.
    class MadeByDecode {
        MadeByDecode() = default;
        friend class Gradient;
    };
    Gradient(MadeByDecode, double dimension, std::vector<std::shared_ptr<GradientColor>> colors);
};

class Fills : public plat::Object {
public:
    Fills();
    std::string className() const override { return "Fills"; }
    std::optional<std::string> type;
    // The design tool's class of the fill ("class"; "className" to key-value readers).
    std::optional<std::string> fillClass;
    RGBAColorModelPtr color;
    std::optional<std::string> colorHex;
    std::shared_ptr<Gradient> gradient;
};

class Border : public plat::Object {
public:
    Border();
    std::string className() const override { return "Border"; }
    std::optional<std::string> position;
    std::shared_ptr<Fills> fills;
    std::optional<double> thickness;
};

class Shadow : public plat::Object {
public:
    static constexpr const char* kClassName = "Shadow";
    Shadow();
    // One shadow object of the design data; `type` is "dropShadow" or "innerShadow". Never fails.
    static std::shared_ptr<Shadow> fromJSON(std::string type, const boost::json::object& json);
    // The same of either source of a design's objects: `const boost::json::object*` or the
    // `const IndexedValue*` the design decoder made from simdjson's index (made for those two).
    template <class Source>
    static std::shared_ptr<Shadow> decode(std::string type, Source json);
    std::string className() const override { return kClassName; }

    bool isInner() const { return type && *type == "innerShadow"; }

    std::optional<std::string> type;
    std::optional<double> opacity;
    std::optional<double> distance;
    std::optional<double> size;  // "blur"
    std::optional<double> spread;
    std::optional<double> angle;
    std::optional<double> offsetX;
    std::optional<double> offsetY;
    std::optional<double> spreadRadius;
    std::optional<double> blurRadius;
    RGBAColorModelPtr color;
};

class LayerEffects : public plat::Object {
public:
    std::string className() const override { return "LayerEffects"; }
    std::vector<std::shared_ptr<Shadow>> shadows;  // drop shadows, then inner shadows
    std::vector<std::shared_ptr<Border>> borders;
};

class BlendOptions : public plat::Object {
public:
    std::string className() const override { return "BlendOptions"; }
    std::optional<std::string> mode;
    std::optional<std::int64_t> value;
};

enum class ShapeType { rectangle, oval };

class RectangleRounds : public plat::Object {
public:
    RectangleRounds(double topLeft, double topRight, double bottomLeft, double bottomRight);
    std::string className() const override { return "RectangleRounds"; }
    double topLeft, topRight, bottomLeft, bottomRight;
};

class OvalRounds : public plat::Object {
public:
    OvalRounds(double horizontal, double vertical);
    std::string className() const override { return "OvalRounds"; }
    double horizontal, vertical;
};

class Shape : public plat::Object {
public:
    std::string className() const override { return "Shape"; }
    std::optional<ShapeType> type;
    std::optional<std::int64_t> rotation;
    std::shared_ptr<RectangleRounds> rectRounds;
    std::shared_ptr<OvalRounds> ovalRounds;
};

class Constraints : public plat::Object {
public:
    std::string className() const override { return "Constraints"; }
    bool pinRelativeTo = false;
    bool centerRelativeTo = false;
    bool sizeRelativeTo = false;
    bool useTopPinning = false;
    bool useLeftPinning = false;
    bool useRightPinning = false;
    bool useBottomPinning = false;
    bool centerHorizontally = false;
    bool centerVertically = false;
    bool useFixedWidth = false;
    bool useFixedHeight = false;
    std::optional<std::int64_t> fixedWidth;
    std::optional<std::int64_t> fixedHeight;
    std::optional<std::int64_t> topPinning;
    std::optional<std::int64_t> leftPinning;
    std::optional<std::int64_t> rightPinning;
    std::optional<std::int64_t> bottomPinning;
    bool disabled = false;
};

enum class ConstraintType : std::int64_t {
    unknown = 0, width = 1, height = 2, leading = 3, trailing = 4, top = 5, bottom = 6, centerX = 7, centerY = 8
};
std::optional<ConstraintType> constraintTypeFromInteger(std::int64_t value);

class Constraint : public plat::Object {
public:
    std::string className() const override { return "Constraint"; }
    std::optional<std::string> name;
    std::optional<std::int64_t> value;
    std::shared_ptr<plat::Image> image;
    ConstraintType type = ConstraintType::unknown;
    bool isValue = false;
};

enum class ResizingType : std::uint8_t { stretch = 0, pinToCorner = 1, resizeObject = 2, floatInPlace = 3 };
std::optional<ResizingType> resizingTypeFromInteger(std::int64_t value);

class ORVShapePoint : public plat::Object {
public:
    ORVShapePoint();
    std::string className() const override { return "ORVShapePoint"; }
    std::optional<plat::Point> point;
    std::optional<plat::Point> curveToPoint;
    std::optional<plat::Point> curveFromPoint;
    std::optional<std::int64_t> curveMode;
    bool hasCurveFrom = false;
    bool hasCurveTo = false;
};

class ORVShapeGroup : public plat::Object {
public:
    explicit ORVShapeGroup(std::optional<std::vector<std::shared_ptr<ORVShapePoint>>> points);
    std::string className() const override { return "ORVShapeGroup"; }
    std::optional<std::vector<std::shared_ptr<ORVShapePoint>>> points;
    bool isClosed = false;
};

}  // namespace mirelo
