#include "model/LayerDecoding.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/LayerMembers.h"
#include "model/LayerQueries.h"
#include "model/LayerSlab.h"
#include "model/RGBAColorModel.h"
#include "model/ValueReadings.h"

namespace mirelo {

namespace r = readings;
using JSONObject = boost::json::object;
using JSONValue = boost::json::value;

// --- fonts -------------------------------------------------------------------------------------

namespace {

// A value that is no text as JSON text, as Boost.JSON writes it.
std::string writtenAsJson(const JSONValue* value) { return plat::json::write(*value); }
std::string writtenAsJson(const IndexedValue* value) { return plat::json::write(r::valueOf(value)); }

}  // namespace

// The decoders below read either source of a design's arrays and objects alike: Boost.JSON values
// (`const JSONObject*`, `const JSONValue*`) or the values the on-demand reader made from simdjson's
// index (`const IndexedValue*`), through the same readings (ValueReadings.h).
template <class Source>
std::shared_ptr<FontItem> FontItem::decode(Source json) {
    Decoded d;
    d.name = r::text(r::member(json, "name"));
    d.style = r::text(r::member(json, "style"));
    if (auto usages = r::list(r::member(json, "usages"))) {
        std::vector<std::string> texts;
        texts.reserve(r::elementCount(usages));
        for (auto element : r::elements(usages)) {
            // A number as its decimal text.
            auto text = r::text(element);
            texts.push_back(text ? std::move(*text) : writtenAsJson(element));
        }
        d.usages = std::move(texts);
    }
    d.notifications = r::textList(r::member(json, "notifications"));
    d.error = r::text(r::member(json, "error"));
    if (auto info = r::object(r::member(json, "info"))) {
        d.info = Info{r::text(r::member(info, "style")), r::text(r::member(info, "postScriptName")),
                      r::text(r::member(info, "name")), r::text(r::member(info, "family"))};
    }
    return fromDecoded(std::move(d));
}

template std::shared_ptr<FontItem> FontItem::decode(const boost::json::object*);
template std::shared_ptr<FontItem> FontItem::decode(const IndexedValue*);
std::shared_ptr<FontItem> FontItem::initWithJSON(const boost::json::object& json) { return decode(&json); }

// --- small readings ----------------------------------------------------------------------------

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    std::string_view digits = text.substr(start);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsed with the sign, which from_chars reads only as a minus, so that the most negative value
    // fits; a plus is passed over.
    const char* first = negative ? text.data() : digits.data();
    const char* last = text.data() + text.size();
    std::int64_t value = 0;
    auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return value;
}

// --- the layer decoder -------------------------------------------------------------------------

namespace layerdecoding {

namespace {

template <class OptionalText>
bool equals(const OptionalText& value, std::string_view text) {
    return value && *value == text;
}

template <class Object>
std::shared_ptr<Fills> decodeFill(Object json) {
    auto fill = LayerSlab::makeShared<Fills>();
    static constexpr std::string_view kKeys[] = {"class", "type", "gradient", "color"};
    const auto [fillClass, type, gradientValue, colorValue] = r::membersOf(json, kKeys);
    fill->fillClass = r::text(fillClass);
    fill->type = r::text(type);
    if (auto gradient = r::object(gradientValue)) fill->gradient = Gradient::decode(gradient);
    if (auto color = r::object(colorValue)) fill->color = RGBAColorModel::decode(color);
    return fill;
}

// Texts of a layer made in a tree's slab go to its store; those of the layer the caller gave, which
// may outlive the slab, are the layer's own.
[[gnu::always_inline]] inline void keep(DesignText& into, TextStore* store, std::string_view text) {
    if (store)
        store->keep(into, text);
    else
        into = text;
}
[[gnu::always_inline]] inline void keep(DesignText& into, TextStore* store, std::optional<std::string_view> text) {
    if (text)
        keep(into, store, *text);
    else
        into.reset();
}

// A layer given a store is one the decoder has just made (LayerSlab::makeShared<Layer>()), with
// nothing set: what a member absent from the object would reset is unset already, and the groups of
// members most layers lack are passed by one test of the members read.
[[gnu::always_inline]] inline void decodeIdentity(Layer& layer, const LayerMembers& json, TextStore* store) {
    using M = LayerMembers;
    if (json.id) layer.setId(integerOrZero(json.id));
    constexpr std::uint32_t kRareIdentity =
        M::bit(M::kIndex) | M::bit(M::kRole) | M::bit(M::kSource) | M::bit(M::kProtocol);
    if (!store || json.mayHold(kRareIdentity)) {
        if (json.index) layer.extras().index = integerOrZero(json.index);
        if (auto role = text(json.role))
            keep(layer.extras().role, store, *role);
        else if (layer.hasExtras())
            layer.extras().role.reset();
        if (json.source || layer.source) keep(layer.source, store, text(json.source));
        if (json.protocol) layer.extras().protocolVersion = integerOrZero(json.protocol);
    }
    if (auto baseline = text(json.baseline)) {
        keep(layer.baseline, store, *baseline);
    } else {
        // The baseline nearly every layer goes without is one of the kept texts: held at once.
        static const std::string* const kDefaultBaseline = DesignText::known("@1x");
        layer.baseline.holdKnown(kDefaultBaseline);
    }
    if (auto name = text(json.name)) {
        // The original name and the name are one text until the name is changed.
        keep(layer.name, store, *name);
        if (store)
            layer.originalName.lendFrom(layer.name);
        else
            layer.originalName = layer.name;
    }
}

MarkerType markerForType(std::string_view type) {
    if (type == layerkeys::kAsset) return MarkerType::UIImageView;
    if (type == layerkeys::kTextLayer) return MarkerType::UILabel;
    return MarkerType::UIView;
}

template <class Object>
void decodeArchivedPathOf(Layer& layer, Object info) {
    auto text = r::text(r::member(info, "orveltShapeBezierPath"));
    if (!text) return;
    auto bytes = decodeBase64Strict(*text);
    if (!bytes) return;
    if (auto path = unarchiveBezierPath(*bytes)) layer.extras().bezierPath = std::move(path);
}

void decodeArchivedPath(Layer& layer, const LayerMembers& json) {
    json.orveltInfo.visit([&layer](auto value) {
        if (auto info = r::object(value)) decodeArchivedPathOf(layer, info);
    });
}

// A shape point's "x" and "y", both numbers; nothing otherwise.
template <class Value>
std::optional<plat::Point> shapePointOf(Value point) {
    auto x = r::number(r::member(point, "x"));
    auto y = r::number(r::member(point, "y"));
    if (!x || !y) return std::nullopt;
    return plat::Point{*x, *y};
}

template <class Value>
void decodePointListOf(Layer& layer, Value shape) {
    auto path = r::object(r::member(shape, "path"));
    if (!path) return;
    auto points = r::list(r::member(path, "points"));
    if (!points) return;
    std::vector<std::shared_ptr<ORVShapePoint>> collected;
    collected.reserve(r::elementCount(points));
    for (auto element : r::elements(points)) {
        auto point = LayerSlab::makeShared<ORVShapePoint>();
        static constexpr std::string_view kKeys[] = {"point", "curveTo", "curveFrom", "curveMode", "hasCurveFrom",
                                                     "hasCurveTo"};
        const auto [at, curveTo, curveFrom, curveMode, hasCurveFrom, hasCurveTo] = r::membersOf(r::object(element), kKeys);
        point->point = shapePointOf(at);
        point->curveToPoint = shapePointOf(curveTo);
        point->curveFromPoint = shapePointOf(curveFrom);
        point->curveMode = r::integer(curveMode);
        point->hasCurveFrom = r::integer(hasCurveFrom) == 1;
        point->hasCurveTo = r::integer(hasCurveTo) == 1;
        collected.push_back(std::move(point));
    }
    auto group = LayerSlab::makeShared<ORVShapeGroup>(std::move(collected));
    if (auto closed = r::integer(r::member(path, "isClosed"))) group->isClosed = *closed == 1;
    layer.extras().shapeGroup = std::move(group);
}

void decodePointList(Layer& layer, const LayerMembers& json) {
    if (json.shape) json.shape.visit([&layer](auto shape) { decodePointListOf(layer, shape); });
}

template <class Value>
void decodeBlendOptionsOf(Layer& layer, Value value) {
    auto blend = r::object(value);
    if (!blend) return;
    auto options = LayerSlab::makeShared<BlendOptions>();
    if (auto mode = r::member(blend, "mode")) options->mode = r::textOrEmpty(mode);
    if (auto opacity = r::object(r::member(blend, "opacity"))) {
        if (auto value = r::member(opacity, "value")) options->value = r::integerOrZero(value);
    }
    layer.extras().blendOptions = std::move(options);
}

void decodeBlendOptions(Layer& layer, const LayerMembers& json) {
    if (json.blendOptions) json.blendOptions.visit([&layer](auto value) { decodeBlendOptionsOf(layer, value); });
}

// The field of `constraints` a key of "constraints" sets: a flag (integerOrZero not 0) or a length
// (a text of a decimal integer). Told by its length and a letter or two, then compared whole.
struct ConstraintField {
    bool* flag = nullptr;
    std::optional<std::int64_t>* length = nullptr;
};
ConstraintField constraintField(Constraints& c, std::string_view key) {
    // Within a case the lengths are equal: a compare of a known length, made inline (keyIs).
    auto flag = [key](const auto& name, bool& field) {
        return keyIs(key, name) ? ConstraintField{&field, nullptr} : ConstraintField{};
    };
    auto length = [key](const auto& name, std::optional<std::int64_t>& field) {
        return keyIs(key, name) ? ConstraintField{nullptr, &field} : ConstraintField{};
    };
    switch (key.size()) {
        case 8: return flag("disabled", c.disabled);
        case 10: return key[0] == 'f' ? length("fixedWidth", c.fixedWidth) : length("topPinning", c.topPinning);
        case 11: return key[0] == 'f' ? length("fixedHeight", c.fixedHeight) : length("leftPinning", c.leftPinning);
        case 12: return length("rightPinning", c.rightPinning);
        case 13:
            if (key[0] == 'p') return flag("pinRelativeTo", c.pinRelativeTo);
            if (key[0] == 'b') return length("bottomPinning", c.bottomPinning);
            return key[3] == 'T' ? flag("useTopPinning", c.useTopPinning) : flag("useFixedWidth", c.useFixedWidth);
        case 14:
            if (key[0] == 's') return flag("sizeRelativeTo", c.sizeRelativeTo);
            return key[3] == 'L' ? flag("useLeftPinning", c.useLeftPinning) : flag("useFixedHeight", c.useFixedHeight);
        case 15: return flag("useRightPinning", c.useRightPinning);
        case 16:
            if (key[0] == 'u') return flag("useBottomPinning", c.useBottomPinning);
            return key[6] == 'R' ? flag("centerRelativeTo", c.centerRelativeTo)
                                 : flag("centerVertically", c.centerVertically);
        case 18: return key == "centerHorizontally" ? ConstraintField{&c.centerHorizontally, nullptr} : ConstraintField{};
        default: return {};
    }
}

template <class Value>
void decodeConstraintsOf(Layer& layer, Value value) {
    auto info = r::object(value);
    auto sketch = r::object(r::member(info, "sketch-constraints"));
    auto values = r::object(r::member(sketch, "constraints"));
    if (!values) return;
    auto constraints = LayerSlab::makeShared<Constraints>();
    // One pass over the members rather than a lookup of each of the eighteen keys. A key read
    // again (a repeated key of the text) sets its field again, as if its last value alone were
    // there: a length that is no text is none.
    r::forEachMember(values, [&constraints](std::string_view key, auto member) {
        const ConstraintField field = constraintField(*constraints, key);
        if (field.flag) {
            *field.flag = r::integerOrZero(member) != 0;
        } else if (field.length) {
            auto text = r::text(member);
            *field.length = text ? parseDecimalInteger(*text) : std::nullopt;
        }
    });
    layer.extras().constraints = std::move(constraints);
}

void decodeConstraints(Layer& layer, const LayerMembers& json) {
    if (json.userInfo) json.userInfo.visit([&layer](auto value) { decodeConstraintsOf(layer, value); });
}

template <class Value>
void decodeShapeOf(Layer& layer, Value value) {
    const auto object = r::object(value);
    auto shape = LayerSlab::makeShared<Shape>();
    if (auto type = r::member(object, "type")) {
        std::string text = r::textOrEmpty(type);
        if (text == "rectangle")
            shape->type = ShapeType::rectangle;
        else if (text == "oval")
            shape->type = ShapeType::oval;
    }
    if (shape->type) {
        if (auto rounds = r::list(r::member(object, "rounds"))) {
            // A short list gives 0 for the radii it lacks.
            double radii[4] = {0, 0, 0, 0};
            std::size_t i = 0;
            for (auto element : r::elements(rounds)) {
                if (i == 4) break;
                radii[i++] = r::numberOrZero(element);
            }
            auto at = [&radii](std::size_t i) { return radii[i]; };
            if (*shape->type == ShapeType::rectangle)
                shape->rectRounds = LayerSlab::makeShared<RectangleRounds>(at(0), at(1), at(2), at(3));
            else
                shape->ovalRounds = LayerSlab::makeShared<OvalRounds>(at(1), at(0));
        }
    }
    if (auto rotation = r::member(object, "rotation")) shape->rotation = r::integerOrZero(rotation);
    layer.extras().shape = std::move(shape);
}

void decodeShape(Layer& layer, const LayerMembers& json) {
    if (json.shape) json.shape.visit([&layer](auto value) { decodeShapeOf(layer, value); });
}

template <class Value>
void decodeFillsOf(Layer& layer, Value value) {
    auto items = r::list(r::member(r::object(value), "items"));
    if (!items) return;
    layer.extras().fills.reserve(layer.extras().fills.size() + r::elementCount(items));
    for (auto element : r::elements(items)) layer.extras().fills.push_back(decodeFill(&r::objectOrEmpty(element)));
}

void decodeFills(Layer& layer, const LayerMembers& json) {
    if (json.fills) json.fills.visit([&layer](auto value) { decodeFillsOf(layer, value); });
}

template <class Value>
void decodeLayerEffectsOf(Layer& layer, Value value) {
    auto effects = r::object(value);
    if (!effects) return;
    if (!layer.extras().layerEffects) layer.extras().layerEffects = LayerSlab::makeShared<LayerEffects>();
    LayerEffects& made = *layer.extras().layerEffects;
    // The lists made at their length rather than grown record by record.
    if (auto borders = r::list(r::member(r::object(r::member(effects, "borders")), "items"))) {
        made.borders.reserve(made.borders.size() + r::elementCount(borders));
        for (auto element : r::elements(borders)) {
            auto border = LayerSlab::makeShared<Border>();
            const auto b = r::object(element);
            border->position = r::textOrEmpty(r::member(b, "position"));
            border->thickness = r::numberOrZero(r::member(b, "thickness"));
            auto fill = r::object(r::member(b, "fill"));
            border->fills = fill ? decodeFill(fill) : LayerSlab::makeShared<Fills>();
            made.borders.push_back(std::move(border));
        }
    }
    static constexpr std::pair<const char*, std::string_view> kShadows[] = {{"dropShadow", "dropShadows"},
                                                                             {"innerShadow", "innerShadows"}};
    decltype(r::list(r::member(effects, ""))) shadows[2];
    std::size_t count = made.shadows.size();
    for (std::size_t i = 0; i < 2; ++i) {
        shadows[i] = r::list(r::member(r::object(r::member(effects, kShadows[i].second)), "items"));
        count += r::elementCount(shadows[i]);
    }
    made.shadows.reserve(count);
    for (std::size_t i = 0; i < 2; ++i)
        for (auto element : r::elements(shadows[i]))
            made.shadows.push_back(Shadow::decode(kShadows[i].first, &r::objectOrEmpty(element)));
}

void decodeLayerEffects(Layer& layer, const LayerMembers& json) {
    if (json.layerEffects) json.layerEffects.visit([&layer](auto value) { decodeLayerEffectsOf(layer, value); });
}

[[gnu::always_inline]] inline void decodeImagePath(Layer& layer, const LayerPtr& root, const std::string& folder) {
    if (layer.source) {
        if (equals(layer.source, layerkeys::kSketch)) {
            // The name becomes a file name only when it cannot leave the design folder.
            if (layer.name && plat::fs::isSafePathComponent(*layer.name))
                layer.imagePath = joinedPath(folder, {*layer.name}, ".png");
            return;
        }
        if (isFlattenedSource(layer.source)) {
            layer.imagePath = folder + "/document.png";
            return;
        }
    }
    // A root without a type gives no layer a picture file (assetImagePath's first test, made here
    // without the call).
    if (!root || !root->type) return;
    if (auto path = assetImagePath(root, layer, folder)) layer.imagePath = std::move(path);
}

void decodeEdges(const Member& member, Bounds& bounds) {
    // Those read in place as they are, else read here.
    Edges own;
    const Edges* read = member.edges();
    if (!read) {
        for (const auto& item : r::objectOrEmpty(member.json()))
            if (auto* edge = own.edge(item.key())) *edge = r::numberOrZero(&item.value());
        read = &own;
    }
    const Edges& edges = *read;
    if (edges.top) bounds.top = edges.top;
    if (edges.left) bounds.left = edges.left;
    if (edges.bottom) bounds.bottom = edges.bottom;
    if (edges.right) bounds.right = edges.right;
}

struct CompleteRect {
    double top, left, bottom, right;
};

template <class Value>
std::optional<CompleteRect> completeRect(Value value) {
    auto top = r::number(r::member(value, "top"));
    auto left = r::number(r::member(value, "left"));
    auto bottom = r::number(r::member(value, "bottom"));
    auto right = r::number(r::member(value, "right"));
    if (!r::object(value) || !top || !left || !bottom || !right) return std::nullopt;
    return CompleteRect{*top, *left, *bottom, *right};
}

// The selection bounds and the artboard, which few layers have: apart, so that the bounds nearly
// every layer has are decoded inline.
[[gnu::noinline]] void decodeSelectionAndArtboard(Layer& layer, const LayerPtr& root, const std::string& folder,
                                                  const LayerMembers& json);

[[gnu::always_inline]] inline void decodeGeometry(Layer& layer, const LayerPtr& root, const std::string& folder,
                                                  const LayerMembers& json) {
    auto decodeInto = [](BoundsPtr& field, const Member& member) {
        if (!field) {
            // New bounds of the edges read in place are made with them (as the edges would set them).
            if (const Edges* read = member.edges()) {
                field = LayerSlab::makeShared<Bounds>(read->left, read->right, read->top, read->bottom);
                return;
            }
            field = LayerSlab::makeShared<Bounds>();
        }
        decodeEdges(member, *field);
    };
    if (json.boundsActual)
        decodeInto(layer.extras().boundsActual, json.boundsActual);
    else if (layer.hasExtras())
        layer.extras().boundsActual = nullptr;
    if (json.bounds)
        decodeInto(layer.bounds, json.bounds);
    else if (layer.bounds)
        layer.bounds = nullptr;
    if (json.selectionBounds || json.artboard) decodeSelectionAndArtboard(layer, root, folder, json);
}

void decodeSelectionAndArtboard(Layer& layer, const LayerPtr& root, const std::string& folder, const LayerMembers& json) {
    if (auto rect = json.selectionBounds
                        ? json.selectionBounds.visit([](auto value) { return completeRect(value); })
                        : std::nullopt)
        layer.extras().selectionBounds =
            LayerSlab::makeShared<Bounds>(rect->left, rect->right, rect->top, rect->bottom);

    if (!json.artboard) return;
    auto parent = layer.ancestor.lock();
    if (!parent || !parent->isEqual(root.get()) || !isFlattenedSource(root->source)) return;
    layer.isPsArtboard = true;
    layer.imagePath = folder + "/document.png";
    if (auto rect = json.artboard.visit([](auto artboard) { return completeRect(r::member(artboard, "artboardRect")); })) {
        auto shared = LayerSlab::makeShared<Bounds>(0.0, rect->right - rect->left, 0.0, rect->bottom - rect->top);
        layer.bounds = shared;
        layer.extras().boundsActual = shared;
    }
}

template <class Value>
void decodeColorsOf(Layer& layer, Value value) {
    if (auto colors = r::list(value)) {
        layer.extras().colors.reserve(layer.extras().colors.size() + r::elementCount(colors));
        for (auto element : r::elements(colors)) {
            const auto entry = r::object(element);
            auto item = LayerSlab::makeShared<ColorItem>();
            item->rgbColor = RGBAColorModel::decode(r::object(r::member(entry, "color")));
            item->name = r::text(r::member(entry, "name"));
            item->hex = r::text(r::member(entry, "hex"));
            layer.extras().colors.push_back(std::move(item));
        }
    }
}

template <class Value>
void decodeFontsOf(Layer& layer, Value value) {
    if (auto fonts = r::list(value)) {
        layer.extras().fonts.reserve(layer.extras().fonts.size() + r::elementCount(fonts));
        for (auto element : r::elements(fonts))
            if (auto font = r::object(element)) layer.extras().fonts.push_back(FontItem::decode(font));
    }
}

void decodeColorsAndFonts(Layer& layer, const LayerMembers& json) {
    json.colors.visit([&layer](auto value) { decodeColorsOf(layer, value); });
    json.fonts.visit([&layer](auto value) { decodeFontsOf(layer, value); });
}

}  // namespace

bool decodeOwnMembers(const std::string& designFolder, Layer& layer, const LayerMembers& json,
                      const LayerPtr& root, TextStore* store, std::optional<bool> ancestorIsAsset) {
    // The key groups go in a fixed order: later groups read fields that earlier ones set (the
    // asset flag reads the type, the image path the name and source, the artboards the bounds).
    decodeIdentity(layer, json, store);
    if (auto type = text(json.type)) {
        if (*type == layerkeys::kAdjustmentLayer) return false;
        layer.marker = markerForType(*type);
        keep(layer.type, store, *type);
    }
    // An id read in place as a plain integer (nearly every layer's) has its digits; an id that is a
    // text has none.
    if (!json.idDigits.empty()) {
        keep(layer.identifier, store, json.idDigits);
    } else if (auto identifier = text(json.id)) {
        keep(layer.identifier, store, *identifier);
    } else {
        char digits[24];
        const char* end = digits;
        if (layer.id()) end = std::to_chars(digits, digits + sizeof digits, *layer.id()).ptr;
        keep(layer.identifier, store, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    // Most layers hold none of the members read from here to the visibility: one test passes them.
    using M = LayerMembers;
    constexpr std::uint32_t kRare = M::bit(M::kSmartObject) | M::bit(M::kOrveltInfo) | M::bit(M::kResizingType) |
                                    M::bit(M::kShape) | M::bit(M::kBlendOptions) | M::bit(M::kUserInfo) |
                                    M::bit(M::kFills) | M::bit(M::kLayerEffects);
    if (json.mayHold(kRare)) {
        if (equals(layer.type, layerkeys::kLayerSection) &&
            json.smartObject.visit([](auto value) { return r::object(value) != nullptr; }))
            layer.isSmartObject = true;
        decodeArchivedPath(layer, json);
        if (auto resizing = integer(json.resizingType))
            if (auto type = resizingTypeFromInteger(*resizing)) layer.resizingType = type;
        decodePointList(layer, json);
        decodeBlendOptions(layer, json);
        decodeConstraints(layer, json);
        decodeShape(layer, json);
        decodeFills(layer, json);
        decodeLayerEffects(layer, json);
    }
    if (json.visible) layer.visible = flag(json.visible);
    // A layer without extras has no role.
    if (!(layer.hasExtras() && equals(layer.role(), layerkeys::kAssetSource)))
        layer.mixedAssetType = !(ancestorIsAsset ? isAssetType(layer.type) || *ancestorIsAsset : Layer::isInsideAsset(layer));
    decodeImagePath(layer, root, designFolder);
    // A new layer without any of the members read from here on has nothing to reset either.
    constexpr std::uint32_t kPlaced = M::bit(M::kText) | M::bit(M::kBoundsActual) | M::bit(M::kBounds) |
                                      M::bit(M::kSelectionBounds) | M::bit(M::kArtboard) | M::bit(M::kColors) |
                                      M::bit(M::kFonts);
    if (store && !json.mayHold(kPlaced)) return true;
    if (json.text)
        layer.extras().textModel =
            json.text.visit([](auto value) { return MireloTextModel::decode(&r::objectOrEmpty(value)); });
    decodeGeometry(layer, root, designFolder, json);
    if (json.mayHold(M::bit(M::kColors) | M::bit(M::kFonts))) decodeColorsAndFonts(layer, json);
    return true;
}

}  // namespace layerdecoding

LayerPtr decodeLayer(const std::string& designFolder, const LayerPtr& layerPtr, const JSONObject& json,
                     const LayerPtr& root) {
    return decodeLayer(designFolder, layerPtr, json, root, {});
}

LayerPtr decodeLayer(const std::string& designFolder, const LayerPtr& layerPtr, const JSONObject& json,
                     const LayerPtr& root, const std::function<void(const JSONObject&)>& decoded) {
    return *decodeLayerTree(designFolder, layerPtr, json, root, SIZE_MAX, decoded);
}

std::optional<LayerPtr> decodeLayerTree(const std::string& designFolder, const LayerPtr& layerPtr,
                                        const JSONObject& json, const LayerPtr& root, std::size_t maxLayers,
                                        const std::function<void(const JSONObject&)>& decoded) {
    using namespace layerdecoding;
    if (maxLayers != SIZE_MAX && moreLayersThan(json, maxLayers)) return std::nullopt;
    LayerMembers members(json);
    if (!decodeOwnMembers(designFolder, *layerPtr, members, root, nullptr)) return LayerPtr();
    // Depth first in document order, on a stack of our own: the input decides how deep it goes.
    // A layer joins its parent once everything below it is decoded.
    // The children of a layer are made together, before any is decoded, so that siblings lie side
    // by side in memory rather than each after all its predecessor's records: walks over the tree
    // (search, saves, checks) then read a few pages per run of siblings instead of one per layer.
    struct Open {
        LayerPtr layer;
        const JSONObject* object;
        const boost::json::array* children;
        std::size_t next;
        std::vector<LayerPtr> made;  // one per child that is an object, in order
        std::size_t nextMade;
    };
    std::vector<Open> open;
    const LayerSlab::Scope slab;
    const DecimalFormatter::ThreadPin formatters;
    auto enter = [&open](LayerPtr layer, const JSONObject& object, const LayerMembers& members) {
        const boost::json::array* children = r::list(members.layers.json());
        std::vector<LayerPtr> made;
        if (children) {
            layer->layers.reserve(children->size());
            made.reserve(children->size());
            for (const auto& element : *children)
                if (element.is_object()) made.push_back(LayerSlab::makeShared<Layer>());
        }
        open.push_back({std::move(layer), &object, children, 0, std::move(made), 0});
    };
    enter(layerPtr, json, members);
    while (!open.empty()) {
        Open& current = open.back();
        if (!current.children || current.next == current.children->size()) {
            Open done = std::move(current);
            open.pop_back();
            if (open.empty()) break;
            open.back().layer->layers.push_back(std::move(done.layer));
            if (decoded) decoded(*done.object);
            continue;
        }
        const JSONValue& element = (*current.children)[current.next++];
        if (!element.is_object()) continue;
        LayerPtr child = std::move(current.made[current.nextMade++]);
        child->ancestor = current.layer;
        LayerMembers childMembers(element.get_object());
        if (decodeOwnMembers(designFolder, *child, childMembers, root, &slab.slab()))
            enter(std::move(child), element.get_object(), childMembers);
        else if (decoded)
            decoded(element.get_object());
    }
    return layerPtr;
}

}  // namespace mirelo
