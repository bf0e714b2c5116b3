/*
 * Decodes gradients and shadows from design objects and gives the style records their key-value
 * names. The decoders are templates over the source pointer, and fromJSON is a thin entry to them
 * for a boost::json object. A gradient that lacks its essentials comes back null, while a shadow
 * is returned with whatever members were found. The constructors here all call one registration
 * function, and the first to run registers the names of every record in it.
 */
#include "model/StyleModel.h"

#include <cmath>

#include "model/LayerSlab.h"
#include "model/ModelRuntime.h"
#include "model/ValueReadings.h"

namespace mirelo {

namespace r = readings;

// Yields the same two words that Gradient::decode accepts, so a decoded kind reads back as it was
// given, and a missing one as "linear".
std::string gradientTypeText(GradientType type) { return type == GradientType::linear ? "linear" : "radial"; }

// The bounds are the first and last enumerators, so a new constraint type needs the upper one
// raised. 0 gives `unknown`, which is a value, while 9 gives nothing.
std::optional<ConstraintType> constraintTypeFromInteger(std::int64_t value) {
    if (value < 0 || value > 8) return std::nullopt;
    return static_cast<ConstraintType>(value);
}

// The range test has to come before the cast: the enum is stored in eight bits, so 256 would
// otherwise wrap to 0 and pass for `stretch`.
std::optional<ResizingType> resizingTypeFromInteger(std::int64_t value) {
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<ResizingType>(value);
}

namespace {

// The readings below read either source of a design's objects alike (ValueReadings.h).
template <class Object>
std::optional<plat::Point> pointOf(Object json) {
    const auto* x = r::member(json, "x");
    const auto* y = r::member(json, "y");
    // Half a point is no point: with only "x" given the result is absent, not a point with y at 0.
    if (!x || !y) return std::nullopt;
    return plat::Point{r::numberOrZero(x), r::numberOrZero(y)};
}

// A member's number, numberOrZero's reading of it; absent where the member is.
template <class Value>
std::optional<double> numberOf(Value value) {
    if (!value) return std::nullopt;
    return r::numberOrZero(value);
}

template <class Object>
std::optional<double> numberIfPresent(Object json, std::string_view key) {
    return numberOf(r::member(json, key));
}

// Absence stays outside the box, so a reader gets nullopt and not a box with a made-up point.
std::optional<std::shared_ptr<Boxed<plat::Point>>> boxedPoint(const std::optional<plat::Point>& p) {
    if (!p) return std::nullopt;
    return boxed(*p);
}

void registerStyleModelNames() {
    // A function-local static runs the lambda once, and concurrent first callers wait for it to
    // finish. The lambda must not construct any of the records whose constructors call this
    // function, because re-entering the initialisation is undefined behaviour.
    static const bool registered = [] {
        {
            using C = GradientColor;
            const std::string n = C::kClassName;
            kv::field(n, "location", &C::location, true);
            kv::field(n, "color", &C::color, true);
            kv::field(n, "locationPercentage", &C::locationPercentage, true);
        }
        {
            using C = Gradient;
            const std::string n = C::kClassName;
            kv::field(n, "interfaceIconFrameDimmed", &C::interfaceIconFrameDimmed, true);
            kv::field(n, "colors", &C::colors, true);
            kv::reader<C>(n, "pointFrom", [](const C& c) { return boxedPoint(c.pointFrom); });
            kv::reader<C>(n, "pointTo", [](const C& c) { return boxedPoint(c.pointTo); });
            kv::reader<C>(n, "type", [](const C& c) { return gradientTypeText(c.type); });
            kv::field(n, "radius", &C::radius);
            kv::field(n, "angle", &C::angle);
        }
        {
            using C = Fills;
            kv::field("Fills", "type", &C::type);
            kv::field("Fills", "className", &C::fillClass);
            kv::field("Fills", "color", &C::color);
            kv::field("Fills", "colorHex", &C::colorHex);
            kv::field("Fills", "gradient", &C::gradient);
        }
        {
            using C = Border;
            kv::field("Border", "position", &C::position);
            kv::field("Border", "fills", &C::fills);
            // Read by key, an absent thickness is 0; only the field itself tells "not given" from
            // 0.
            kv::reader<C>("Border", "thickness", [](const C& c) { return c.thickness.value_or(0); });
        }
        {
            using C = Shadow;
            const std::string n = C::kClassName;
            kv::field(n, "type", &C::type);
            kv::reader<C>(n, "isInner", [](const C& c) { return c.isInner(); });
            // These members share one type, so one loop covers them. Each lambda keeps its own
            // copy of the member pointer because the loop variable is gone by the time a key is
            // read. As with the border's thickness, absent reads as 0.
            for (auto [key, member] : {std::pair{"opacity", &C::opacity}, {"distance", &C::distance},
                                       {"size", &C::size}, {"spread", &C::spread}, {"angle", &C::angle},
                                       {"offsetX", &C::offsetX}, {"offsetY", &C::offsetY},
                                       {"spreadRadius", &C::spreadRadius}, {"blurRadius", &C::blurRadius}}) {
                kv::reader<C>(n, key, [m = member](const C& c) { return (c.*m).value_or(0); });
            }
            kv::field(n, "color", &C::color);
        }
        {
            using C = RectangleRounds;
            kv::field("RectangleRounds", "topLeft", &C::topLeft);
            kv::field("RectangleRounds", "topRight", &C::topRight);
            kv::field("RectangleRounds", "bottomLeft", &C::bottomLeft);
            kv::field("RectangleRounds", "bottomRight", &C::bottomRight);
            kv::field("OvalRounds", "horizontal", &OvalRounds::horizontal);
            kv::field("OvalRounds", "vertical", &OvalRounds::vertical);
        }
        {
            using C = ORVShapePoint;
            const std::string n = "ORVShapePoint";
            kv::reader<C>(n, "point", [](const C& c) { return boxedPoint(c.point); });
            kv::reader<C>(n, "curveToPoint", [](const C& c) { return boxedPoint(c.curveToPoint); });
            kv::reader<C>(n, "curveFromPoint", [](const C& c) { return boxedPoint(c.curveFromPoint); });
            kv::field(n, "curveMode", &C::curveMode);
            kv::field(n, "hasCurveFrom", &C::hasCurveFrom);
            kv::field(n, "hasCurveTo", &C::hasCurveTo);
            kv::reader<ORVShapeGroup>("ORVShapeGroup", "points", [](const ORVShapeGroup& g) { return g.points; });
            kv::field("ORVShapeGroup", "isClosed", &ORVShapeGroup::isClosed);
        }
        return true;
    }();
    (void)registered;
}

}  // namespace

GradientColor::GradientColor(double location, RGBAColorModelPtr color, std::int64_t locationPercentage)
    : location(location), color(std::move(color)), locationPercentage(locationPercentage) {
    registerStyleModelNames();
}

Gradient::Gradient(MadeByDecode, double dimension, std::vector<std::shared_ptr<GradientColor>> colors)
    : interfaceIconFrameDimmed(dimension), colors(std::move(colors)) {
    registerStyleModelNames();
}

template <class Source>
std::shared_ptr<Gradient> Gradient::decode(Source json) {
    static constexpr std::string_view kKeys[] = {"interfaceIconFrameDimmed", "colors", "type", "reverse",
                                                 "from", "to", "radius", "angle"};
    // The names bind to kKeys by position, so a key added or moved there needs the same change
    // here.
    const auto [dimensionValue, colorsValue, typeValue, reverseValue, fromValue, toValue, radiusValue, angleValue] =
        r::membersOf(json, kKeys);
    // Stop locations are measured against this dimension. With the default of 4096, a stop at 1024
    // becomes location 0.25 and percentage 25.
    const double dimension = dimensionValue ? r::numberOrZero(dimensionValue) : 4096;
    const auto stops = r::list(colorsValue);
    // Only a missing or unusable list ends the decode; a list whose stops are all skipped still
    // gives a gradient, with no colours.
    if (!stops) return nullptr;
    const auto typeText = r::text(typeValue).value_or("linear");
    GradientType type;
    if (typeText == "linear") type = GradientType::linear;
    else if (typeText == "radial") type = GradientType::radial;
    else return nullptr;

    std::vector<std::shared_ptr<GradientColor>> colors;
    colors.reserve(r::elementCount(stops));
    for (auto element : r::elements(stops)) {
        static constexpr std::string_view kStopKeys[] = {"color", "location"};
        const auto stop = r::object(element);
        const auto [colorValue, location] = r::membersOf(stop, kStopKeys);
        const auto color = r::object(colorValue);
        if (!stop || !color || !location) continue;
        const double l = r::numberOrZero(location);
        const double percent = l * 100 / dimension;
        // A stop whose percentage has no whole number is not kept.
        if (!std::isfinite(percent) || percent < -9223372036854775808.0 || percent >= 9223372036854775808.0) continue;
        // Locations are not clamped: 8192 in a dimension of 4096 is kept as 2 and 200. The cast
        // drops the fraction, so 1365 gives 33.3 and is stored as 33.
        colors.push_back(LayerSlab::makeShared<GradientColor>(l / dimension, RGBAColorModel::decode(color),
                                                         static_cast<std::int64_t>(percent)));
    }
    // The colours and the dimension are const members, so both must be final before construction;
    // the remaining fields are filled in afterwards.
    auto gradient = LayerSlab::makeShared<Gradient>(MadeByDecode(), dimension, std::move(colors));
    gradient->type = type;

    const bool reverse = reverseValue ? r::flag(reverseValue) : false;
    // Reversing swaps which end each point lands on. The two are read independently, so a gradient
    // may end up with just one of them.
    if (auto from = pointOf(r::object(fromValue))) (reverse ? gradient->pointTo : gradient->pointFrom) = from;
    if (auto to = pointOf(r::object(toValue))) (reverse ? gradient->pointFrom : gradient->pointTo) = to;
    gradient->radius = r::number(radiusValue);
    // A given angle wins over one derived from the points. Its sign is flipped unless the gradient
    // is reversed: 30 is stored as -30, or as 30 with "reverse".
    if (auto angle = r::number(angleValue)) {
        gradient->angle = reverse ? *angle : -*angle;
    } else if (gradient->pointFrom && gradient->pointTo) {
        const auto& from = *gradient->pointFrom;
        const auto& to = *gradient->pointTo;
        // With x as the first argument the angle is measured from the y axis: from (0,0) to (0,1)
        // is 0 degrees and to (1,0) is 90. The points are already swapped here, so reversing the
        // latter gives -90. With a point missing, the angle keeps its default of 0.
        gradient->angle = std::atan2(to.x - from.x, to.y - from.y) * 180 / 3.141592653589793;
    }
    return gradient;
}

// The template's body is visible only in this source file, so other files can link against these
// two forms alone; a further source type needs its own line.
template std::shared_ptr<Gradient> Gradient::decode(const boost::json::object*);
template std::shared_ptr<Gradient> Gradient::decode(const IndexedValue*);
std::shared_ptr<Gradient> Gradient::fromJSON(const boost::json::object& json) { return decode(&json); }

Fills::Fills() { registerStyleModelNames(); }
Border::Border() { registerStyleModelNames(); }
Shadow::Shadow() { registerStyleModelNames(); }

template <class Source>
std::shared_ptr<Shadow> Shadow::decode(std::string type, Source json) {
    auto shadow = LayerSlab::makeShared<Shadow>();
    shadow->type = std::move(type);
    static constexpr std::string_view kKeys[] = {"opacity",    "distance", "blur",   "spread",
                                                 "spreadRadius", "blurRadius", "offset", "localLightingAngle", "color"};
    // Bound by position, as in Gradient::decode. "blur" and "blurRadius" are separate keys and
    // fill separate fields, size and blurRadius.
    const auto [opacity, distance, blur, spread, spreadRadius, blurRadius, offset, lighting, color] =
        r::membersOf(json, kKeys);
    // Opacity is nested one level down, under "value"; without that member the field stays absent.
    if (const auto o = r::object(opacity)) {
        if (const auto value = r::member(o, "value")) shadow->opacity = r::numberOrZero(value);
    }
    shadow->distance = numberOf(distance);
    shadow->size = numberOf(blur);
    shadow->spread = numberOf(spread);
    shadow->spreadRadius = numberOf(spreadRadius);
    shadow->blurRadius = numberOf(blurRadius);
    // Each offset stands alone, so x may be present without y, unlike the points of a gradient.
    if (offset) {
        const auto o = r::object(offset);
        shadow->offsetX = numberIfPresent(o, "x");
        shadow->offsetY = numberIfPresent(o, "y");
    }
    // The lighting angle is kept with its sign as given, unlike a gradient's.
    if (lighting) shadow->angle = numberIfPresent(r::object(lighting), "value");
    if (const auto object = r::object(color)) shadow->color = RGBAColorModel::decode(object);
    return shadow;
}

template std::shared_ptr<Shadow> Shadow::decode(std::string, const boost::json::object*);
template std::shared_ptr<Shadow> Shadow::decode(std::string, const IndexedValue*);
std::shared_ptr<Shadow> Shadow::fromJSON(std::string type, const boost::json::object& json) {
    return decode(std::move(type), &json);
}

RectangleRounds::RectangleRounds(double tl, double tr, double bl, double br)
    : topLeft(tl), topRight(tr), bottomLeft(bl), bottomRight(br) {
    registerStyleModelNames();
}

OvalRounds::OvalRounds(double h, double v) : horizontal(h), vertical(v) { registerStyleModelNames(); }

ORVShapePoint::ORVShapePoint() { registerStyleModelNames(); }

// Absent points and an empty list remain distinct.
ORVShapeGroup::ORVShapeGroup(std::optional<std::vector<std::shared_ptr<ORVShapePoint>>> points)
    : points(std::move(points)) {
    registerStyleModelNames();
}

}  // namespace mirelo
