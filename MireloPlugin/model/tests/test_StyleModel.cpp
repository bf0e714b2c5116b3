/*
 * Checks how gradients, shadows and corner rounds are decoded from JSON or built directly, and how
 * their fields answer to names through plat::runtime. Literal text goes through the two small
 * helpers into a model's fromJSON, and the tests then compare the fields with expected values.
 * Unusable input shows up in three ways: a gradient may not be made at all, a stop may be dropped
 * from it, or a single field may stay empty. Key-value reads are checked apart from the fields,
 * because an empty field can read as zero there.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/ModelRuntime.h"
#include "model/StyleModel.h"
#include "runtime/KeyValue.h"

using namespace mirelo;

namespace {

// The parse result is dereferenced at once, so the literal has to be well-formed JSON with an
// object at the top. The object is returned by value and outlives the parsed document.
boost::json::object object(const char* json) { return plat::json::parse(json)->as_object(); }


// Adds the outer braces, so a case lists only members and a test can append more of them after a
// comma.
std::shared_ptr<Gradient> gradient(const std::string& members) {
    return Gradient::fromJSON(object(("{" + members + "}").c_str()));
}

// A stop's location is divided by interfaceIconFrameDimmed, which is 4096 when the key is absent:
// 2048 / 4096 gives 0.5. A numeric string divides too, so 1 / "2" is 0.5. The percentage is cut
// toward zero, not rounded: 0.999 gives 99 and -0.015 gives -1.
TEST(Gradient, StopLocationsAndPercentages) {
    struct Case {
        const char* members;
        double location;
        std::int64_t percentage;
    };
    const Case cases[] = {
        {R"("colors": [{"color": {}, "location": 2048}])", 0.5, 50},
        {R"("interfaceIconFrameDimmed": 1, "colors": [{"color": {}, "location": 0.999}])", 0.999, 99},
        {R"("interfaceIconFrameDimmed": 1, "colors": [{"color": {}, "location": -0.015}])", -0.015, -1},
        {R"("interfaceIconFrameDimmed": "2", "colors": [{"color": {}, "location": 1}])", 0.5, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        auto g = gradient(c.members);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->colors.size(), 1u);
        EXPECT_DOUBLE_EQ(g->colors[0]->location, c.location);
        EXPECT_EQ(g->colors[0]->locationPercentage, c.percentage);
    }
    EXPECT_EQ(gradient(R"("colors": [{"color": {}, "location": 2048}])")->interfaceIconFrameDimmed, 4096);
}

// A bad stop is dropped while the gradient itself survives. The first case holds a non-object, a
// stop without color, one whose color is no object and one without location. A null divisor counts
// as unusable, unlike an absent one, and 1e300 / 1e-300 overflows a double.
TEST(Gradient, UnusableStopsAreSkipped) {
    const char* members[] = {
        R"("colors": [7, {"location": 1}, {"color": 3, "location": 1}, {"color": {}}])",
        R"("interfaceIconFrameDimmed": 0, "colors": [{"color": {}, "location": 1}])",
        R"("interfaceIconFrameDimmed": null, "colors": [{"color": {}, "location": 1}])",
        R"("interfaceIconFrameDimmed": 1e-300, "colors": [{"color": {}, "location": 1e300}])",
    };
    for (const char* m : members) {
        SCOPED_TRACE(m);
        auto g = gradient(m);
        ASSERT_TRUE(g);
        EXPECT_TRUE(g->colors.empty());
    }
}

// An absent type means linear, but a type that is present has to match exactly, case included.
// Without an array under "colors" there is no gradient, even when the type is valid.
TEST(Gradient, TypeDecidesWhetherThereIsOne) {
    EXPECT_EQ(gradient(R"("colors": [])")->type, GradientType::linear);
    EXPECT_EQ(gradient(R"("type": "radial", "colors": [], "radius": 12)")->radius, 12);
    EXPECT_FALSE(gradient(R"("type": "angular", "colors": [])"));
    EXPECT_FALSE(gradient(R"("type": "Linear", "colors": [])"));
    EXPECT_FALSE(gradient(R"("colors": {})"));
    EXPECT_FALSE(gradient(R"("type": "linear")"));
}

// With "reverse" the two points trade places before the angle is taken, so (0,0) to (0,100)
// becomes (0,100) to (0,0) and gives 180. An explicit angle of 90 is kept when there are no
// points, yet with both points it turns the result from 90 into -90. One point alone gives angle
// 0, and a point lacking y, or written as an array, is absent.
TEST(Gradient, PointsAndAngle) {
    struct Case {
        const char* members;
        std::optional<plat::Point> from, to;
        double angle;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {R"("reverse": true, "from": {"x": 0, "y": 0}, "to": {"x": 0, "y": 100})", plat::Point{0, 100}, plat::Point{0, 0}, 180},
        {R"("from": {"x": 0, "y": 0}, "to": {"x": 100, "y": 0})", plat::Point{0, 0}, plat::Point{100, 0}, 90},
        {R"("angle": 90, "from": {"x": 0, "y": 0}, "to": {"x": 100, "y": 0})", plat::Point{0, 0}, plat::Point{100, 0}, -90},
        {R"("reverse": true, "angle": 90)", none, none, 90},
        {R"("from": {"x": 5, "y": 6})", plat::Point{5, 6}, none, 0},
        {R"("from": {"x": 5}, "to": [1, 2])", none, none, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        auto g = gradient(std::string(c.members) + R"(, "colors": [])");
        ASSERT_TRUE(g);
        EXPECT_EQ(g->pointFrom, c.from);
        EXPECT_EQ(g->pointTo, c.to);
        EXPECT_DOUBLE_EQ(g->angle, c.angle);
    }
    // By name a present point comes back boxed, and an absent one as nothing, not as a zero point.
    auto g = gradient(R"("colors": [], "from": {"x": 1, "y": 2})");
    auto from = unboxed<plat::Point>(plat::runtime::valueForKey(*g, "pointFrom"));
    ASSERT_TRUE(from);
    EXPECT_EQ(*from, (plat::Point{1, 2}));
    EXPECT_TRUE(plat::runtime::valueForKey(*g, "pointTo").isNothing());
}

// Opacity and localLightingAngle count only when wrapped as {"value": n}, so the bare 0.5 here and
// the bare 7 below leave their fields empty. The two offsets are read separately, "blur" lands in
// size, and distance accepts a numeric string.
TEST(Shadow, Decoding) {
    auto s = Shadow::fromJSON("dropShadow", object(R"({"opacity": 0.5, "offset": {"x": 3}, "blur": 4,
        "distance": "2", "localLightingAngle": {"value": 120}, "color": {"red": 10}})"));
    EXPECT_EQ(s->type, "dropShadow");
    EXPECT_FALSE(s->isInner());
    EXPECT_EQ(s->opacity, std::nullopt);
    EXPECT_EQ(s->offsetX, 3);
    EXPECT_EQ(s->offsetY, std::nullopt);
    EXPECT_EQ(s->size, 4);
    EXPECT_EQ(s->distance, 2);
    EXPECT_EQ(s->angle, 120);
    EXPECT_EQ(s->spread, std::nullopt);
    ASSERT_TRUE(s->color);
    EXPECT_EQ(s->color->red, 10);

    auto inner = Shadow::fromJSON("innerShadow", object(R"({"opacity": {"value": 0.25}, "offset": 3,
        "localLightingAngle": 7, "color": "red"})"));
    EXPECT_TRUE(inner->isInner());
    EXPECT_EQ(inner->opacity, 0.25);
    EXPECT_EQ(inner->offsetX, std::nullopt);
    EXPECT_EQ(inner->angle, std::nullopt);
    EXPECT_FALSE(inner->color);
}

// The numeric fields are empty in a fresh Shadow, but reading them by name gives 0, so key-value
// callers can't tell absent from zero.
TEST(Shadow, RuntimeReadersGiveZeroForAbsent) {
    Shadow s;
    EXPECT_EQ(plat::runtime::valueForKey(s, "isInner"), plat::Value(false));
    for (const char* key : {"opacity", "distance", "size", "spread", "angle", "offsetX", "offsetY", "spreadRadius",
                            "blurRadius"}) {
        EXPECT_EQ(plat::runtime::valueForKey(s, key).number(), 0.0) << key;
    }
    // isInner follows the type, so writing the type by name is enough to change it.
    plat::runtime::setValueForKey(s, plat::Value("innerShadow"), "type");
    EXPECT_TRUE(s.isInner());
    Border b;
    EXPECT_EQ(plat::runtime::valueForKey(b, "thickness").number(), 0.0);
}

// Integers outside the known values give nullopt instead of an invalid enumerator: 8 is accepted
// as a constraint, while -1 and 9 are refused.
TEST(StyleModel, EnumerationsFromIntegers) {
    EXPECT_EQ(resizingTypeFromInteger(2), ResizingType::resizeObject);
    EXPECT_EQ(resizingTypeFromInteger(4), std::nullopt);
    EXPECT_EQ(constraintTypeFromInteger(8), ConstraintType::centerY);
    EXPECT_EQ(constraintTypeFromInteger(-1), std::nullopt);
    EXPECT_EQ(constraintTypeFromInteger(9), std::nullopt);
}

// Each corner starts with a different number, so a name bound to the wrong corner would show:
// topRight has to read the second constructor argument, 2.
TEST(StyleModel, RoundsReadAndWrittenByName) {
    RectangleRounds rounds(1, 2, 3, 4);
    plat::runtime::setValueForKey(rounds, plat::Value(9.5), "bottomRight");
    EXPECT_EQ(rounds.bottomRight, 9.5);
    EXPECT_EQ(plat::runtime::valueForKey(rounds, "topRight").number(), 2.0);
    OvalRounds oval(5, 6);
    EXPECT_EQ(plat::runtime::valueForKey(oval, "vertical").number(), 6.0);
}

}  // namespace
