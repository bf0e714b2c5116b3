/*
 * Turns a layer into lists of typed entries for code generation, with lengths converted into the
 * unit of the generated code. The property builders at the end read the layer's geometry, effects,
 * text or asset name, wrap the values in converter objects and tag each entry with its kind.
 * Templates later read those objects by key, so the names must be registered first; a converter's
 * constructor or its make function sees to that. The converters copy and convert their numbers
 * when they are made, so a later change to the layer's numbers does not reach them.
 */
#include "snippets/CodeProperties.h"

#include <array>
#include <cmath>

#include "model/ModelRuntime.h"
#include "model/TextCodeForms.h"

namespace mirelo {

namespace {

// The two texts of one property kind: the enumerator's own spelling and the label shown to the
// user. An empty title marks a kind without a label.
struct KindNames {
    const char* caseName;
    const char* title;
};

// Indexed directly by the enumerator's value, without a bounds check, so the rows must stay in the
// order of LayerPropertyType and a new kind needs its row at the same place. Index 9, for example,
// is "gradientFill" with the title "Fill", which it shares with the plain fill at index 8.
constexpr std::array<KindNames, 22> kKinds = {{
    {"initialization", "Initialization"}, {"frame", "Frame"},          {"size", "Size"},
    {"initWithFrame", "initWithFrame"},   {"opacity", "Opacity"},      {"rotation", "Rotation"},
    {"radius", "Radius"},                 {"blendMode", "Blend Mode"}, {"fill", "Fill"},
    {"gradientFill", "Fill"},             {"border", "Border"},        {"gradientBorder", "Border"},
    {"shadows", "Shadow"},                {"text", "Text"},            {"textColor", "Text Color"},
    {"font", "Font"},                     {"systemFont", "SystemFont"}, {"textAlign", "Alignment"},
    {"numberOfLines", ""},                {"image", "Image"},          {"attributedText", "Attributed Text"},
    {"attributedString", ""},
}};

// The rounding happens in double and the result is narrowed to float afterwards, as the radius and
// thickness fields are floats: 3.14159 gives 3.14f.
float hundredths(double value) { return static_cast<float>(roundedToHundredths(value)); }

// The layer the entries refer to; nothing for one that no shared owner holds.
plat::Value sharedSelf(const Layer& layer) {
    // Locking the weak pointer gives null for a layer that lives on the stack or in another
    // object, where shared_from_this would throw. The const is cast away because the value holds a
    // pointer to a mutable object.
    auto self = std::const_pointer_cast<plat::Object>(layer.weak_from_this().lock());
    return self ? plat::Value(self) : plat::Value();
}

}  // namespace

std::string title(LayerPropertyType type) { return kKinds[static_cast<std::size_t>(type)].title; }
std::string caseName(LayerPropertyType type) { return kKinds[static_cast<std::size_t>(type)].caseName; }

// The element's own two keys are answered here first; every other key goes to the base class.
plat::Value ExcludableArrayValue::valueForKey(const std::string& key) const {
    if (key == "value") return value;
    if (key == "on") return plat::Value(on);
    return plat::Object::valueForKey(key);
}

// ---- Units ----

std::string CodeUnit::text() const {
    // In the order of Kind, whose enumerators are numbered 0 to 3 for this lookup.
    static constexpr std::array<const char*, 4> kTexts = {"dp", "pt", "px", "em"};
    return kTexts[static_cast<std::size_t>(kind_)];
}

// Only em ignores the multiplier, since its base is already in design pixels. Converting 24 gives
// 1.5 for em(16), and 12 for dp or pt at multiplier 2.
double CodeUnit::convert(double value, double multiplier) const {
    double result;
    switch (kind_) {
    // Scaling by 1000 before the rounding keeps three decimals: 10 at base 16 is 625 / 1000 =
    // 0.625, and 10 at base 12 is 833.33, rounded to 833, so 0.833.
    case Kind::em: result = std::round(value * 1000 / static_cast<double>(base_)) / 1000; break;
    // At multiplier 2 a value of 15 is 7.5 and becomes 8, and -15 becomes -8.
    case Kind::px: result = std::round(value / multiplier); break;
    default: result = value / multiplier; break;
    }
    // A zero divisor gives infinity or NaN in floating point rather than a trap, so one check
    // after the switch covers each unit.
    return std::isfinite(result) ? result : 0;
}

std::int64_t CodeUnit::unitBase() const {
    switch (kind_) {
    case Kind::em: return base_;
    case Kind::px: return 2;
    default: return 1;
    }
}

// ---- Converters ----

FrameConverter::FrameConverter(const plat::Rect& frame, const CodeUnit& unit, double multiplier)
    : frame(frame),
      x(unit.convert(frame.origin.x, multiplier)),
      y(unit.convert(frame.origin.y, multiplier)),
      width(unit.convert(frame.width(), multiplier)),
      height(unit.convert(frame.height(), multiplier)) {
    // Registered in the constructor body, so that the keys exist before anyone can hold a
    // converter to read from.
    registerCodePropertyNames();
}

// A null result means the shape has no radii to write, and callers must test for it. Radii are
// converted to the unit and then rounded to hundredths.
std::shared_ptr<CornerRadiusConverter> CornerRadiusConverter::make(const Shape& shape, const CodeUnit& unit,
                                                                   double multiplier) {
    if (!shape.type) return nullptr;
    // The class has only its implicit constructor, so the registration happens here; an object
    // made without this function would not trigger it.
    registerCodePropertyNames();
    auto converted = [&](double v) { return hundredths(unit.convert(v, multiplier)); };
    auto c = std::make_shared<CornerRadiusConverter>();
    if (*shape.type == ShapeType::oval) {
        if (!shape.ovalRounds) return nullptr;
        const OvalRounds& r = *shape.ovalRounds;
        c->isOval = true;
        // Symmetry is judged on the design's own radii, not on the converted ones, so rounding can
        // not make two different radii count as equal.
        c->isSymmetric = r.horizontal == r.vertical;
        c->horizontal = converted(r.horizontal);
        c->vertical = converted(r.vertical);
        // An oval has no corners of its own. The four corner fields repeat the horizontal radius,
        // so a template that reads a corner still gets a number.
        c->topLeft = c->topRight = c->bottomLeft = c->bottomRight = c->horizontal;
    } else {
        if (!shape.rectRounds) return nullptr;
        const RectangleRounds& r = *shape.rectRounds;
        // Comparing three corners with the top left one is enough for all four to be equal.
        c->isSymmetric = r.topLeft == r.topRight && r.topLeft == r.bottomLeft && r.topLeft == r.bottomRight;
        c->topLeft = converted(r.topLeft);
        c->topRight = converted(r.topRight);
        c->bottomLeft = converted(r.bottomLeft);
        c->bottomRight = converted(r.bottomRight);
        // The reverse of the oval case: the two oval fields repeat the top left corner, which
        // stands for the whole shape only when isSymmetric is true.
        c->horizontal = c->vertical = c->topLeft;
    }
    return c;
}

// The fills are shared with the border rather than converted. A border without a thickness gets 0
// here, though effectProperties leaves such borders out before it makes a converter.
BorderConverter::BorderConverter(const Border& border, const CodeUnit& unit, double multiplier)
    : position(border.position),
      fills(border.fills),
      thickness(hundredths(unit.convert(border.thickness.value_or(0), multiplier))) {
    registerCodePropertyNames();
}

// A missing point stays a null pointer, so a gradient without end points differs from one whose
// points are at the origin.
std::shared_ptr<PointConverter> PointConverter::make(const std::optional<plat::Point>& point, const CodeUnit& unit,
                                                     double multiplier) {
    if (!point) return nullptr;
    registerCodePropertyNames();
    auto c = std::make_shared<PointConverter>();
    c->resultPoint = {unit.convert(point->x, multiplier), unit.convert(point->y, multiplier)};
    return c;
}

// A stop without a colour keeps a null colour and an empty colorCode; its location is still
// readable.
GradientColorConverter::GradientColorConverter(const GradientColor& stop, MireloColorMode colorMode)
    : location(stop.location),
      color(stop.color),
      locationPercentage(stop.locationPercentage),
      colorCode(stop.color ? stop.color->colorValueString(colorMode) : std::string()) {
    registerCodePropertyNames();
}

// Both end points and the radius are lengths and go through the unit; the angle and the type are
// taken over as they are.
GradientConverter::GradientConverter(const Gradient& gradient, const CodeUnit& unit, MireloColorMode colorMode,
                                     double multiplier)
    : interfaceIconFrameDimmed(gradient.interfaceIconFrameDimmed),
      pointFrom(PointConverter::make(gradient.pointFrom, unit, multiplier)),
      pointTo(PointConverter::make(gradient.pointTo, unit, multiplier)),
      type(gradient.type),
      angle(gradient.angle) {
    registerCodePropertyNames();
    // Null stops are skipped, so an index in colors can differ from the index in the gradient's
    // own list.
    for (const auto& stop : gradient.colors)
        if (stop) colors.push_back(std::make_shared<GradientColorConverter>(*stop, colorMode));
    // Stays unset when the gradient has no radius, which keeps it apart from a radius of 0.
    if (gradient.radius) radius = unit.convert(*gradient.radius, multiplier);
}

// Only the spread radius, blur radius and offsets go through the unit. The remaining numbers are
// copied unconverted, and a missing one counts as 0.
ShadowConverter::ShadowConverter(const Shadow& shadow, const CodeUnit& unit, MireloColorMode colorMode,
                                 double multiplier)
    : isInner(shadow.isInner()),
      spreadRadius(unit.convert(shadow.spreadRadius.value_or(0), multiplier)),
      blurRadius(unit.convert(shadow.blurRadius.value_or(0), multiplier)),
      offsetX(unit.convert(shadow.offsetX.value_or(0), multiplier)),
      offsetY(unit.convert(shadow.offsetY.value_or(0), multiplier)),
      opacity(shadow.opacity.value_or(0)),
      distance(shadow.distance.value_or(0)),
      size(shadow.size.value_or(0)),
      spread(shadow.spread.value_or(0)),
      angle(shadow.angle.value_or(0)),
      color(shadow.color) {
    registerCodePropertyNames();
    // Without a colour the code stays unset, unlike a gradient stop's, which is then an empty
    // string.
    if (color) colorCode = color->colorValueString(colorMode);
}

// Cheap to call again, which is why each converter does so without asking whether it has been
// done. A field added to a converter needs its line here before a template can read it by name.
void registerCodePropertyNames() {
    // The initializer of a local static runs once, even when several threads arrive together, and
    // later calls only pass its guard.
    static const bool registered = [] {
        {
            using C = FrameConverter;
            const std::string n = C::kClassName;
            // A reader instead of a field, because the rectangle has to be boxed before it can be
            // a value.
            kv::reader<C>(n, "frame", [](const C& c) { return plat::Value(boxed(c.frame)); });
            kv::field(n, "x", &C::x);
            kv::field(n, "y", &C::y);
            kv::field(n, "width", &C::width);
            kv::field(n, "height", &C::height);
        }
        {
            using C = CornerRadiusConverter;
            const std::string n = C::kClassName;
            kv::field(n, "isSymmetric", &C::isSymmetric);
            kv::field(n, "isOval", &C::isOval);
            kv::field(n, "topLeft", &C::topLeft);
            kv::field(n, "topRight", &C::topRight);
            kv::field(n, "bottomLeft", &C::bottomLeft);
            kv::field(n, "bottomRight", &C::bottomRight);
            kv::field(n, "vertical", &C::vertical);
            kv::field(n, "horizontal", &C::horizontal);
        }
        {
            using C = BorderConverter;
            const std::string n = C::kClassName;
            kv::field(n, "position", &C::position);
            kv::field(n, "fills", &C::fills);
            kv::field(n, "thickness", &C::thickness);
        }
        kv::reader<PointConverter>(PointConverter::kClassName, "resultPoint",
                                   [](const PointConverter& c) { return plat::Value(boxed(c.resultPoint)); });
        {
            using C = GradientColorConverter;
            const std::string n = C::kClassName;
            kv::field(n, "location", &C::location);
            kv::field(n, "color", &C::color);
            kv::field(n, "locationPercentage", &C::locationPercentage);
            kv::field(n, "colorCode", &C::colorCode);
        }
        {
            using C = GradientConverter;
            const std::string n = C::kClassName;
            kv::field(n, "interfaceIconFrameDimmed", &C::interfaceIconFrameDimmed);
            kv::reader<C>(n, "colors", [](const C& c) { return c.colors; });
            kv::field(n, "pointFrom", &C::pointFrom);
            kv::field(n, "pointTo", &C::pointTo);
            // Templates see the type as text; isLinear below gives them a plain condition to
            // branch on.
            kv::reader<C>(n, "type", [](const C& c) { return gradientTypeText(c.type); });
            kv::reader<C>(n, "isLinear", [](const C& c) { return c.type == GradientType::linear; });
            kv::field(n, "radius", &C::radius);
            kv::field(n, "angle", &C::angle);
        }
        {
            using C = ShadowConverter;
            const std::string n = C::kClassName;
            kv::field(n, "isInner", &C::isInner);
            // The nine fields are all doubles, so one pointer-to-member type fits the whole list.
            // A field of another type needs its own line, as the colour has.
            for (auto [key, member] : {std::pair{"spreadRadius", &C::spreadRadius}, {"blurRadius", &C::blurRadius},
                                       {"offsetX", &C::offsetX}, {"offsetY", &C::offsetY}, {"opacity", &C::opacity},
                                       {"distance", &C::distance}, {"size", &C::size}, {"spread", &C::spread},
                                       {"angle", &C::angle}})
                kv::field(n, key, member);
            kv::field(n, "color", &C::color);
            kv::field(n, "colorCode", &C::colorCode);
        }
        // The CSS keyword of a paragraph's alignment.
        kv::reader<ParagraphStyleModel>(ParagraphStyleModel::kClassName, "cssAlignment", [](const ParagraphStyleModel& p) {
            switch (p.alignment) {
            case ParagraphStyleAlign::left: return std::string("left");
            case ParagraphStyleAlign::right: return std::string("right");
            case ParagraphStyleAlign::center: return std::string("center");
            case ParagraphStyleAlign::justify: break;
            }
            // Outside the switch, so that justify and a value that matches no enumerator both end
            // here and the lambda returns on every path.
            return std::string("justify");
        });
        // Gradient is a model class, not a converter, yet it answers the same key as
        // GradientConverter, so a template can ask either one.
        kv::reader<Gradient>(Gradient::kClassName, "isLinear", [](const Gradient& g) { return g.type == GradientType::linear; });
        return true;
    }();
    (void)registered;
}

// ---- The layer's entries ----

std::optional<plat::Rect> codeFrame(const Layer& layer) {
    // Selection bounds win as soon as they exist, even with an edge missing, while the actual
    // bounds are taken only when complete. That completeness is therefore checked again for the
    // chosen one below.
    BoundsPtr chosen = layer.selectionBounds();
    if (!chosen) chosen = layer.boundsActual() && layer.boundsActual()->isComplete() ? layer.boundsActual() : layer.bounds;
    if (!chosen) return std::nullopt;
    // Edges are optional, and this return is what makes the dereferences below valid.
    if (!chosen->isComplete()) return plat::Rect::null();
    // Edges become origin and size: left 10, top 20, right 110, bottom 70 give the rectangle at
    // 10, 20 with width 100 and height 50.
    return plat::Rect(*chosen->left, *chosen->top, *chosen->right - *chosen->left, *chosen->bottom - *chosen->top);
}

// The initialization and numberOfLines entries are written for every layer; the others depend on
// what the layer has. Entries are appended in a fixed order, which is the order the caller
// receives.
std::vector<CodeGenerationProperty> geometryProperties(const Layer& layer, const CodeUnit& unit, bool isPosition,
                                                       double multiplier) {
    std::vector<CodeGenerationProperty> entries;
    entries.push_back({sharedSelf(layer), LayerPropertyType::initialization, std::nullopt});
    // The converter serves only for its four numbers here. A boxed plain rectangle goes into the
    // entry, under the frame kind when the position is wanted and as a size otherwise.
    if (auto frame = codeFrame(layer)) {
        FrameConverter converted(*frame, unit, multiplier);
        entries.push_back({plat::Value(boxed(plat::Rect(converted.x, converted.y, converted.width, converted.height))),
                           isPosition ? LayerPropertyType::frame : LayerPropertyType::size, std::nullopt});
    }
    entries.push_back({plat::Value(0), LayerPropertyType::numberOfLines, std::nullopt});
    if (const auto& shape = layer.shape()) {
        if (shape->rotation && *shape->rotation != 0)
            entries.push_back({plat::Value(static_cast<long long>(*shape->rotation)), LayerPropertyType::rotation, std::nullopt});
        auto radius = CornerRadiusConverter::make(*shape, unit, multiplier);
        // One radius entry can describe only equal corners, so a shape with differing corners gets
        // none.
        if (radius && radius->isSymmetric) entries.push_back({plat::Value(radius), LayerPropertyType::radius, std::nullopt});
    }
    if (const auto& blend = layer.blendOptions()) {
        // Full opacity is the default and needs no code: a value of 100 gives no entry, 50 gives
        // one.
        if (blend->value && *blend->value <= 99)
            entries.push_back({plat::Value(static_cast<long long>(*blend->value)), LayerPropertyType::opacity, std::nullopt});
        if (blend->mode) entries.push_back({plat::Value(*blend->mode), LayerPropertyType::blendMode, std::nullopt});
    }
    return entries;
}

// Entries come in the order borders, solid fills, one entry for all gradient fills, one for all
// shadows. The colour code for the chosen mode travels in userInfo beside the object it belongs
// to.
std::vector<CodeGenerationProperty> effectProperties(const Layer& layer, const CodeUnit& unit,
                                                     MireloColorMode colorMode, double multiplier) {
    std::vector<CodeGenerationProperty> entries;
    const LayerEffects& effects = layer.effects();
    for (const auto& border : effects.borders) {
        // Written as a negated comparison, so that a thickness of NaN is skipped together with
        // zero and negative ones.
        if (!border || !border->thickness || !(*border->thickness > 0) || !border->fills) continue;
        const Fills& fill = *border->fills;
        auto converter = std::make_shared<BorderConverter>(*border, unit, multiplier);
        // A border gives at most one entry, and its gradient takes precedence over its colour.
        // With neither, nothing is written.
        if (fill.gradient) {
            auto gradient = std::make_shared<GradientConverter>(*fill.gradient, unit, colorMode, multiplier);
            entries.push_back({plat::Value(converter), LayerPropertyType::gradientBorder,
                               plat::Dictionary{{"gradient", plat::Value(gradient)}}});
        } else if (fill.color) {
            entries.push_back({plat::Value(converter), LayerPropertyType::border,
                               plat::Dictionary{{"color", plat::Value(fill.color)},
                                                {"colorCode", plat::Value(fill.color->colorValueString(colorMode))}}});
        }
    }
    // Gradients are collected across the fills and written after the loop. A fill that has both a
    // colour and a gradient contributes to both kinds.
    plat::Array gradients;
    for (const auto& fill : layer.fills()) {
        if (!fill) continue;
        if (fill->color)
            entries.push_back({plat::Value(fill->color), LayerPropertyType::fill,
                               plat::Dictionary{{"colorCode", plat::Value(fill->color->colorValueString(colorMode))}}});
        if (fill->gradient)
            gradients.push_back(plat::Value(std::make_shared<GradientConverter>(*fill->gradient, unit, colorMode, multiplier)));
    }
    if (!gradients.empty()) entries.push_back({plat::Value(std::move(gradients)), LayerPropertyType::gradientFill, std::nullopt});
    if (!effects.shadows.empty()) {
        plat::Array shadows;
        for (const auto& shadow : effects.shadows)
            if (shadow) shadows.push_back(plat::Value(std::make_shared<ShadowConverter>(*shadow, unit, colorMode, multiplier)));
        // The shadows share one entry, with the layer itself in userInfo under "object"; that
        // value is empty when no shared owner holds the layer.
        entries.push_back({plat::Value(std::move(shadows)), LayerPropertyType::shadows,
                           plat::Dictionary{{"object", sharedSelf(layer)}}});
    }
    return entries;
}

// Text with a single plain form becomes separate entries from the model's own codeProperties.
// Attributed text becomes two entries: the converter first, then the model itself.
std::vector<CodeGenerationProperty> textProperties(const Layer& layer, const FontInspectorDelegate* fontProvider,
                                                   const CodeUnit& unit, MireloColorMode colorMode) {
    const auto& model = layer.textModel();
    // Tested before the model is asked for its form, so the code below can rely on at least one
    // style item.
    if (!model || !model->textStyleItems || model->textStyleItems->empty()) return {};
    if (!model->shouldUseAttributedText())
        return codeProperties(*model, fontProvider, unit.unitBase(), unit.pixelUnits(), colorMode, 1, layer);
    auto converter = std::make_shared<TextModelConverter>(*model, unit.unitBase(), unit.pixelUnits(), colorMode, 1);
    return {{plat::Value(converter), LayerPropertyType::attributedString, std::nullopt},
            {plat::Value(plat::ObjectPtr(model)), LayerPropertyType::attributedText, std::nullopt}};
}

// Layers of any other type, or without a type or name, give an empty list. The original name is
// preferred and the current name is used only when there is none.
std::vector<CodeGenerationProperty> assetProperty(const Layer& layer) {
    if (!layer.type || *layer.type != layerkeys::kAsset) return {};
    const auto& name = layer.originalName ? layer.originalName : layer.name;
    if (!name) return {};
    return {{plat::Value(*name), LayerPropertyType::image, std::nullopt}};
}

}  // namespace mirelo
