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
#include "model/LayerQueries.h"
#include "model/LayerSlab.h"
#include "model/SimdjsonDecoding.h"
#include "model/ValueReadings.h"

namespace mirelo {

namespace r = readings;
using JSONObject = boost::json::object;
using JSONValue = boost::json::value;

// --- fonts -------------------------------------------------------------------------------------

std::shared_ptr<FontItem> FontItem::initWithJSON(const boost::json::object& json) {
    Decoded d;
    d.name = r::text(r::member(json, "name"));
    d.style = r::text(r::member(json, "style"));
    if (auto usages = r::list(r::member(json, "usages"))) {
        std::vector<std::string> texts;
        texts.reserve(usages->size());
        for (const auto& element : *usages) {
            // A number as its decimal text.
            texts.push_back(element.is_string() ? std::string(element.get_string())
                                                : plat::json::write(element));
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

// --- small readings ----------------------------------------------------------------------------

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    std::string_view digits = text.substr(start);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Parse with the sign so that the most negative value fits.
    std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    auto result = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (result.ec != std::errc() || result.ptr != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

// --- the layer decoder -------------------------------------------------------------------------

namespace {

template <class OptionalText>
bool equals(const OptionalText& value, std::string_view text) {
    return value && *value == text;
}

// Whether a key of the length of `known` is `known`: two loads of the key, which may overlap,
// compared with constants. memcmp is left a call for most such lengths (3, 5, 6...), even of a
// constant length, and the walk compares a key or two of every member it reads.
template <std::size_t N>
[[gnu::always_inline]] inline bool keyIs(std::string_view key, const char (&known)[N]) {
    constexpr std::size_t size = N - 1;
    static_assert(size >= 2 && size <= 16, "two words of 2, 4 or 8 bytes");
    using Word = std::conditional_t<(size >= 8), std::uint64_t, std::conditional_t<(size >= 4), std::uint32_t, std::uint16_t>>;
    constexpr std::size_t tail = size - sizeof(Word);
    Word keyHead, keyTail, knownHead, knownTail;
    std::memcpy(&keyHead, key.data(), sizeof(Word));
    std::memcpy(&keyTail, key.data() + tail, sizeof(Word));
    std::memcpy(&knownHead, known, sizeof(Word));
    std::memcpy(&knownTail, known + tail, sizeof(Word));
    return keyHead == knownHead && keyTail == knownTail;
}

// What an object's "top", "left", "bottom" and "right" members give a Bounds.
struct Edges {
    std::optional<double> top, left, bottom, right;

    std::optional<double>* edge(std::string_view key) {
        // By length first, then a compare of that known length, made inline.
        switch (key.size()) {
            case 3: return keyIs(key, "top") ? &top : nullptr;
            case 4: return keyIs(key, "left") ? &left : nullptr;
            case 5: return keyIs(key, "right") ? &right : nullptr;
            case 6: return keyIs(key, "bottom") ? &bottom : nullptr;
            default: return nullptr;
        }
    }
};

// One member of a layer object as the decoder reads it: a Boost.JSON value, or what the
// on-demand reader read in place (a text, a number, true/false or null) with no value made for
// it. A text read in place stays valid until the layer's own members are decoded.
class Member {
    enum class Form : std::uint8_t { absent, value, text, signedInteger, unsignedInteger, real, boolean, null, edges };

    // A reading of anything but a text, through a value made on the stack for a scalar (no
    // allocation: numbers, true/false and null hold no memory).
    template <class Reading>
    auto read(Reading reading) const {
        switch (form_) {
            case Form::absent: return reading(nullptr);
            case Form::value: return reading(value_);
            case Form::signedInteger: { const JSONValue v(signedInteger_); return reading(&v); }
            case Form::unsignedInteger: { const JSONValue v(unsignedInteger_); return reading(&v); }
            case Form::real: { const JSONValue v(real_); return reading(&v); }
            case Form::boolean: { const JSONValue v(boolean_); return reading(&v); }
            default: { const JSONValue v(nullptr); return reading(&v); }  // null; edges are read apart
        }
    }

    std::string_view textView() const { return std::string_view(text_.data, text_.size); }

    Form form_ = Form::absent;
    union {
        const JSONValue* value_ = nullptr;
        struct {
            const char* data;
            std::size_t size;
        } text_;
        std::int64_t signedInteger_;
        std::uint64_t unsignedInteger_;
        double real_;
        bool boolean_;
        const Edges* edges_;
    };

public:
    explicit operator bool() const { return form_ != Form::absent; }
    // The member as an object or a list is read; nothing for one read in place, which is neither.
    const JSONValue* json() const { return form_ == Form::value ? value_ : nullptr; }
    // An object's edges, read in place; nothing for a member of another form.
    const Edges* edges() const { return form_ == Form::edges ? edges_ : nullptr; }

    void setValue(const JSONValue* value) {
        form_ = Form::value;
        value_ = value;
    }
    void setEdges(const Edges* edges) {
        form_ = Form::edges;
        edges_ = edges;
    }
    void setText(std::string_view text) {
        form_ = Form::text;
        text_ = {text.data(), text.size()};
    }
    // A number as readNumber gives it.
    void setNumber(std::int64_t number) { form_ = Form::signedInteger, signedInteger_ = number; }
    void setNumber(std::uint64_t number) { form_ = Form::unsignedInteger, unsignedInteger_ = number; }
    void setNumber(double number) { form_ = Form::real, real_ = number; }
    // True/false or null, as the reader gave it.
    void setBooleanOrNull(const JSONValue& scalar) {
        if (scalar.is_bool())
            form_ = Form::boolean, boolean_ = scalar.get_bool();
        else
            form_ = Form::null;
    }
    // Where a container read for this member is made, kept when a repeated key reads it again.
    JSONValue* held = nullptr;

    // The readings of ValueReadings.h.
    friend std::optional<std::string_view> text(const Member& m) {
        if (m.form_ == Form::text) return m.textView();
        if (m.form_ == Form::value && m.value_->is_string()) {
            const auto& s = m.value_->get_string();
            return std::string_view(s.data(), s.size());
        }
        return std::nullopt;
    }
    friend std::int64_t integerOrZero(const Member& m) {
        // An identifier is nearly always a signed integer read in place: that reading's own value.
        if (m.form_ == Form::signedInteger) return m.signedInteger_;
        if (m.form_ == Form::text) return r::textIntegerOrZero(m.textView());
        return m.read([](const JSONValue* v) { return r::integerOrZero(v); });
    }
    friend std::optional<std::int64_t> integer(const Member& m) {
        if (m.form_ == Form::text) return std::nullopt;
        return m.read([](const JSONValue* v) { return r::integer(v); });
    }
    friend double numberOrZero(const Member& m) {
        // The edges' reading, once per edge: the number forms as r::numberOrZero reads them.
        switch (m.form_) {
            case Form::text: return r::textNumberOrZero(m.textView());
            case Form::signedInteger: return static_cast<double>(m.signedInteger_);
            case Form::unsignedInteger: return static_cast<double>(m.unsignedInteger_);
            case Form::real: return m.real_;
            default: return m.read([](const JSONValue* v) { return r::numberOrZero(v); });
        }
    }
    friend bool flag(const Member& m) {
        if (m.form_ == Form::text) return r::textFlag(m.textView());
        return m.read([](const JSONValue* v) { return r::flag(v); });
    }
};

// The members of one layer object that the decoder reads, found in one pass over the object
// rather than by a lookup each: a file of many small layers spends most of its decoding here.
// Keys are unique once parsed, so a slot holds what a lookup of its key would give.
struct LayerMembers {
    Member id, index, role, baseline, source, protocol, name, type, smartObject, orveltInfo, resizingType, shape,
        blendOptions, userInfo, fills, layerEffects, visible, text, boundsActual, bounds, selectionBounds, artboard,
        colors, fonts, layers;
    // The four edges of "bounds" and "boundsActual" objects the on-demand reader read in place.
    Edges boundsEdges, boundsActualEdges;

    // The id's own digits in the text, where the on-demand reader read it as a plain integer: the
    // same text the identifier would be made from the number (no sign of zero, no leading zero).
    std::string_view idDigits;

    explicit LayerMembers(const JSONObject& json) {
        for (const auto& member : json) {
            if (int at = slotFor(member.key()); at >= 0 && at < static_cast<int>(kSlots)) {
                (this->*kAll[at]).setValue(&member.value());
                used_ |= std::uint32_t(1) << at;
            }
        }
    }

    LayerMembers() = default;

    enum Index {
        kId, kIndex, kRole, kBaseline, kSource, kProtocol, kName, kType, kSmartObject, kOrveltInfo, kResizingType,
        kShape, kBlendOptions, kUserInfo, kFills, kLayerEffects, kVisible, kText, kBoundsActual, kBounds,
        kSelectionBounds, kArtboard, kColors, kFonts, kLayers,
        // Not a slot: the root's "layout" member, told by the same reading of the key.
        kLayout
    };
    static constexpr std::size_t kSlots = 25;

    // The slot at `at` (an Index below kSlots), given out: clear() empties it.
    Member& slot(int at) {
        used_ |= std::uint32_t(1) << at;
        return this->*kAll[at];
    }
    // Empties the slots given out since the last time: a layer object holds few of them.
    void clear() {
        for (std::uint32_t left = used_; left; left &= left - 1) this->*kAll[std::countr_zero(left)] = Member();
        used_ = 0;
        idDigits = {};
    }
    // Whether any slot of `mask` (bits of Index) may hold a member.
    bool mayHold(std::uint32_t mask) const { return (used_ & mask) != 0; }
    static constexpr std::uint32_t bit(Index at) { return std::uint32_t(1) << at; }

    // The Index of the member of `key`, kLayout for "layout"; -1 for a key the decoder does not read.
    [[gnu::always_inline]] static int slotFor(std::string_view key) {
        // Within a case the lengths are equal: a compare of a known length, made inline.
        auto is = [key](std::string_view known) { return std::memcmp(key.data(), known.data(), known.size()) == 0; };
        switch (key.size()) {
            case 2:
                return is("id") ? kId : -1;
            case 4:
                return is("name")   ? kName
                       : is("type") ? kType
                       : is("role") ? kRole
                       : is("text") ? kText
                                    : -1;
            case 5:
                return is("index")   ? kIndex
                       : is("shape") ? kShape
                       : is("fills") ? kFills
                       : is("fonts") ? kFonts
                                     : -1;
            case 6:
                return is("layers")   ? kLayers
                       : is("bounds") ? kBounds
                       : is("source") ? kSource
                       : is("colors") ? kColors
                       : is("layout") ? kLayout
                                      : -1;
            case 7:
                return is("visible") ? kVisible : -1;
            case 8:
                return is("baseline")   ? kBaseline
                       : is("protocol") ? kProtocol
                       : is("userInfo") ? kUserInfo
                       : is("artboard") ? kArtboard
                                        : -1;
            case 10:
                return is("orveltInfo") ? kOrveltInfo : -1;
            case 11:
                return is("smartObject") ? kSmartObject : -1;
            case 12:
                return is("boundsActual")   ? kBoundsActual
                       : is("resizingType") ? kResizingType
                       : is("blendOptions") ? kBlendOptions
                       : is("layerEffects") ? kLayerEffects
                                            : -1;
            case 15:
                return is("selectionBounds") ? kSelectionBounds : -1;
            default:
                return -1;
        }
    }

private:
    static constexpr Member LayerMembers::*kAll[kSlots] = {
        &LayerMembers::id,           &LayerMembers::index,        &LayerMembers::role,
        &LayerMembers::baseline,     &LayerMembers::source,       &LayerMembers::protocol,
        &LayerMembers::name,         &LayerMembers::type,         &LayerMembers::smartObject,
        &LayerMembers::orveltInfo,   &LayerMembers::resizingType, &LayerMembers::shape,
        &LayerMembers::blendOptions, &LayerMembers::userInfo,     &LayerMembers::fills,
        &LayerMembers::layerEffects, &LayerMembers::visible,      &LayerMembers::text,
        &LayerMembers::boundsActual, &LayerMembers::bounds,       &LayerMembers::selectionBounds,
        &LayerMembers::artboard,     &LayerMembers::colors,       &LayerMembers::fonts,
        &LayerMembers::layers};
    std::uint32_t used_ = 0;
};

std::shared_ptr<Fills> decodeFill(const JSONObject& json) {
    auto fill = LayerSlab::makeShared<Fills>();
    fill->fillClass = r::text(r::member(json, "class"));
    fill->type = r::text(r::member(json, "type"));
    if (auto gradient = r::object(r::member(json, "gradient")))
        fill->gradient = Gradient::fromJSON(*gradient);
    if (auto color = r::object(r::member(json, "color"))) fill->color = RGBAColorModel::fromJSON(color);
    return fill;
}

// A decoded tree's texts are kept by its slab and lent to its layers (LayerSlab::keep).
using TextStore = LayerSlab;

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

void decodeArchivedPath(Layer& layer, const LayerMembers& json) {
    auto info = r::object(json.orveltInfo.json());
    if (!info) return;
    auto text = r::text(r::member(info, "orveltShapeBezierPath"));
    if (!text) return;
    auto bytes = decodeBase64Strict(*text);
    if (!bytes) return;
    if (auto path = unarchiveBezierPath(*bytes)) layer.extras().bezierPath = std::move(path);
}

std::optional<plat::Point> pointMember(const JSONObject& json, std::string_view key) {
    auto point = r::member(json, key);
    auto x = r::number(r::member(point, "x"));
    auto y = r::number(r::member(point, "y"));
    if (!x || !y) return std::nullopt;
    return plat::Point{*x, *y};
}

void decodePointList(Layer& layer, const LayerMembers& json) {
    if (!json.shape) return;
    auto path = r::object(r::member(json.shape.json(), "path"));
    if (!path) return;
    auto points = r::list(r::member(path, "points"));
    if (!points) return;
    std::vector<std::shared_ptr<ORVShapePoint>> collected;
    collected.reserve(points->size());
    for (const auto& element : *points) {
        auto point = LayerSlab::makeShared<ORVShapePoint>();
        const JSONObject& p = r::objectOrEmpty(&element);
        point->point = pointMember(p, "point");
        point->curveToPoint = pointMember(p, "curveTo");
        point->curveFromPoint = pointMember(p, "curveFrom");
        point->curveMode = r::integer(r::member(p, "curveMode"));
        point->hasCurveFrom = r::integer(r::member(p, "hasCurveFrom")) == 1;
        point->hasCurveTo = r::integer(r::member(p, "hasCurveTo")) == 1;
        collected.push_back(std::move(point));
    }
    auto group = LayerSlab::makeShared<ORVShapeGroup>(std::move(collected));
    if (auto closed = r::integer(r::member(path, "isClosed"))) group->isClosed = *closed == 1;
    layer.extras().shapeGroup = std::move(group);
}

void decodeBlendOptions(Layer& layer, const LayerMembers& json) {
    if (!json.blendOptions) return;
    auto blend = r::object(json.blendOptions.json());
    if (!blend) return;
    auto options = LayerSlab::makeShared<BlendOptions>();
    if (auto mode = r::member(blend, "mode")) options->mode = r::textOrEmpty(mode);
    if (auto opacity = r::object(r::member(blend, "opacity"))) {
        if (auto value = r::member(opacity, "value")) options->value = r::integerOrZero(value);
    }
    layer.extras().blendOptions = std::move(options);
}

void decodeConstraints(Layer& layer, const LayerMembers& json) {
    if (!json.userInfo) return;
    auto info = r::object(json.userInfo.json());
    auto sketch = r::object(r::member(info, "sketch-constraints"));
    auto values = r::object(r::member(sketch, "constraints"));
    if (!values) return;
    auto constraints = LayerSlab::makeShared<Constraints>();
    auto flag = [&](std::string_view key, bool& field) {
        if (auto v = r::member(values, key)) field = r::integerOrZero(v) != 0;
    };
    auto length = [&](std::string_view key, std::optional<std::int64_t>& field) {
        if (auto text = r::text(r::member(values, key))) field = parseDecimalInteger(*text);
    };
    flag("pinRelativeTo", constraints->pinRelativeTo);
    flag("centerRelativeTo", constraints->centerRelativeTo);
    flag("sizeRelativeTo", constraints->sizeRelativeTo);
    flag("useTopPinning", constraints->useTopPinning);
    flag("useLeftPinning", constraints->useLeftPinning);
    flag("useRightPinning", constraints->useRightPinning);
    flag("useBottomPinning", constraints->useBottomPinning);
    flag("centerHorizontally", constraints->centerHorizontally);
    flag("centerVertically", constraints->centerVertically);
    flag("useFixedWidth", constraints->useFixedWidth);
    flag("useFixedHeight", constraints->useFixedHeight);
    length("fixedWidth", constraints->fixedWidth);
    length("fixedHeight", constraints->fixedHeight);
    length("topPinning", constraints->topPinning);
    length("leftPinning", constraints->leftPinning);
    length("rightPinning", constraints->rightPinning);
    length("bottomPinning", constraints->bottomPinning);
    flag("disabled", constraints->disabled);
    layer.extras().constraints = std::move(constraints);
}

void decodeShape(Layer& layer, const LayerMembers& json) {
    if (!json.shape) return;
    const JSONObject& object = r::objectOrEmpty(json.shape.json());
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
            auto at = [&](std::size_t i) {
                return i < rounds->size() ? r::numberOrZero(&(*rounds)[i]) : 0.0;
            };
            if (*shape->type == ShapeType::rectangle)
                shape->rectRounds = LayerSlab::makeShared<RectangleRounds>(at(0), at(1), at(2), at(3));
            else
                shape->ovalRounds = LayerSlab::makeShared<OvalRounds>(at(1), at(0));
        }
    }
    if (auto rotation = r::member(object, "rotation")) shape->rotation = r::integerOrZero(rotation);
    layer.extras().shape = std::move(shape);
}

void decodeFills(Layer& layer, const LayerMembers& json) {
    if (!json.fills) return;
    auto items = r::list(r::member(r::object(json.fills.json()), "items"));
    if (!items) return;
    layer.extras().fills.reserve(layer.extras().fills.size() + items->size());
    for (const auto& element : *items) layer.extras().fills.push_back(decodeFill(r::objectOrEmpty(&element)));
}

void decodeLayerEffects(Layer& layer, const LayerMembers& json) {
    if (!json.layerEffects) return;
    auto effects = r::object(json.layerEffects.json());
    if (!effects) return;
    if (!layer.extras().layerEffects) layer.extras().layerEffects = LayerSlab::makeShared<LayerEffects>();
    if (auto borders = r::list(r::member(r::object(r::member(effects, "borders")), "items"))) {
        for (const auto& element : *borders) {
            auto border = LayerSlab::makeShared<Border>();
            const JSONObject& b = r::objectOrEmpty(&element);
            border->position = r::textOrEmpty(r::member(b, "position"));
            border->thickness = r::numberOrZero(r::member(b, "thickness"));
            auto fill = r::object(r::member(b, "fill"));
            border->fills = fill ? decodeFill(*fill) : LayerSlab::makeShared<Fills>();
            layer.extras().layerEffects->borders.push_back(std::move(border));
        }
    }
    for (const char* kind : {"dropShadow", "innerShadow"}) {
        std::string key = std::string(kind) + "s";
        auto items = r::list(r::member(r::object(r::member(effects, key)), "items"));
        if (!items) continue;
        for (const auto& element : *items)
            layer.extras().layerEffects->shadows.push_back(
                Shadow::fromJSON(kind, r::objectOrEmpty(&element)));
    }
}

// Whether the layer's type is "asset", inline: a layer's own members are decoded for every layer.
[[gnu::always_inline]] inline bool isAssetType(const DesignText& type) {
    return type && type->size() == layerkeys::kAsset.size() &&
           std::memcmp(type->data(), layerkeys::kAsset.data(), layerkeys::kAsset.size()) == 0;
}

[[gnu::always_inline]] inline void decodeImagePath(Layer& layer, const LayerPtr& root, const std::string& folder) {
    if (layer.source) {
        if (equals(layer.source, layerkeys::kSketch)) {
            // The name becomes a file name only when it cannot leave the design folder.
            if (layer.name && plat::fs::isSafePathComponent(*layer.name))
                layer.imagePath = joinPathComponent(folder, *layer.name) + ".png";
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

std::optional<CompleteRect> completeRect(const JSONValue* value) {
    auto top = r::number(r::member(value, "top"));
    auto left = r::number(r::member(value, "left"));
    auto bottom = r::number(r::member(value, "bottom"));
    auto right = r::number(r::member(value, "right"));
    if (!r::object(value) || !top || !left || !bottom || !right) return std::nullopt;
    return CompleteRect{*top, *left, *bottom, *right};
}

void decodeGeometry(Layer& layer, const LayerPtr& root, const std::string& folder, const LayerMembers& json) {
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
    if (auto rect = json.selectionBounds ? completeRect(json.selectionBounds.json()) : std::nullopt)
        layer.extras().selectionBounds =
            LayerSlab::makeShared<Bounds>(rect->left, rect->right, rect->top, rect->bottom);

    if (!json.artboard) return;
    const JSONValue* artboard = json.artboard.json();
    auto parent = layer.ancestor.lock();
    if (!parent || !parent->isEqual(root.get()) || !isFlattenedSource(root->source)) return;
    layer.isPsArtboard = true;
    layer.imagePath = folder + "/document.png";
    if (auto rect = completeRect(r::member(artboard, "artboardRect"))) {
        auto shared = LayerSlab::makeShared<Bounds>(0.0, rect->right - rect->left, 0.0, rect->bottom - rect->top);
        layer.bounds = shared;
        layer.extras().boundsActual = shared;
    }
}

void decodeColorsAndFonts(Layer& layer, const LayerMembers& json) {
    if (auto colors = r::list(json.colors.json())) {
        for (const auto& element : *colors) {
            const JSONObject& entry = r::objectOrEmpty(&element);
            auto item = LayerSlab::makeShared<ColorItem>();
            item->rgbColor = RGBAColorModel::fromJSON(r::object(r::member(entry, "color")));
            item->name = r::text(r::member(entry, "name"));
            item->hex = r::text(r::member(entry, "hex"));
            layer.extras().colors.push_back(std::move(item));
        }
    }
    if (auto fonts = r::list(json.fonts.json())) {
        for (const auto& element : *fonts)
            if (element.is_object())
                layer.extras().fonts.push_back(FontItem::initWithJSON(element.get_object()));
    }
}

// The layer's own members, its children aside; false for an adjustment layer, whose members
// and children are then left undecoded. `ancestorIsAsset`, where the caller knows it, says whether
// an ancestor of the layer is an asset, which the layer would otherwise ask each ancestor. With a
// `store`, the layer is one the decoder has just made (see decodeIdentity).
bool decodeOwnMembers(const std::string& designFolder, Layer& layer, const LayerMembers& json,
                      const LayerPtr& root, TextStore* store, std::optional<bool> ancestorIsAsset = std::nullopt) {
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
        if (equals(layer.type, layerkeys::kLayerSection) && r::object(json.smartObject.json()))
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
    if (json.text) layer.extras().textModel = MireloTextModel::fromJSON(r::objectOrEmpty(json.text.json()));
    decodeGeometry(layer, root, designFolder, json);
    if (json.mayHold(M::bit(M::kColors) | M::bit(M::kFonts))) decodeColorsAndFonts(layer, json);
    return true;
}

// Whether the layer objects below `object` number more than `cap`; counted before anything is
// made, so that a file refused for its size costs nothing. Layers below adjustment layers, which
// are dropped unread, count too.
bool moreLayersThan(const JSONObject& object, std::size_t cap) {
    std::size_t count = 0;
    std::vector<const boost::json::array*> lists;
    if (auto children = r::list(r::member(object, "layers"))) lists.push_back(children);
    while (!lists.empty()) {
        const boost::json::array* list = lists.back();
        lists.pop_back();
        for (const auto& element : *list) {
            if (!element.is_object()) continue;
            if (++count > cap) return true;
            if (auto children = r::list(r::member(element.get_object(), "layers"))) lists.push_back(children);
        }
    }
    return false;
}

}  // namespace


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

// --- the same through simdjson's on-demand front end ------------------------------------------

namespace {

namespace ondemand = simdjson::ondemand;

// A layer object or the "layers" list of one, as the on-demand counter below goes through them.
struct OnDemandOpen {
    OnDemandOpen(bool isList, std::size_t depth) : isList(isList), depth(depth) {}

    bool isList;
    bool started = false;
    bool sawLayers = false;  // for a layer object: its "layers" member was reached
    std::size_t depth;
    // One of the two, as isList says. The on-demand front end's end iterators hold nothing: an
    // iterator is at its end when its container is no longer open.
    ondemand::object_iterator member;
    ondemand::array_iterator element;

    bool enter(ondemand::object& object) { return !object.begin().get(member); }
    bool enter(ondemand::value& value) {
        ondemand::array array;
        return !value.get_array().get(array) && !array.begin().get(element);
    }
    // Moves to the next child once the last one is read in full; false at the end.
    bool next() {
        if (started) {
            if (isList)
                ++element;
            else
                ++member;
        }
        started = true;
        return isList ? element != ondemand::array_iterator() : member != ondemand::object_iterator();
    }
};

bool isLayersKey(std::string_view key) { return key.size() == 6 && std::memcmp(key.data(), "layers", 6) == 0; }

bool isArray(ondemand::value& value) {
    ondemand::json_type type;
    return !value.type().get(type) && type == ondemand::json_type::array;
}

// A number written as a plain integer of up to 18 digits (no fraction, no exponent, no leading
// zero, not minus zero), read from its text: every parser reads it as this signed integer, and its
// text is the one the integer's decimal form would be. Anything else is left to the number reader,
// as is a number not followed by what may end it. `start` is the number's first byte in the text.
[[gnu::always_inline]] inline bool plainInteger(const char* start, std::int64_t& into, std::string_view& text) {
    const bool negative = *start == '-';
    const char* first = start + negative;
    // Up to eight digits at once, the first eight bytes read as one number (within the padding the
    // text is followed by): a byte is no digit where adding 0x46 or taking 0x30 sets its top bit.
    // A carry or borrow reaches only the bytes after the first that is no digit.
    std::uint64_t chunk;
    std::memcpy(&chunk, first, sizeof chunk);
    const std::uint64_t notDigit = ((chunk + 0x4646464646464646) | (chunk - 0x3030303030303030)) & 0x8080808080808080;
    const char* p = first;
    std::uint64_t read = 0;
    if (std::endian::native == std::endian::little && notDigit) {
        const int count = std::countr_zero(notDigit) / 8;
        if (count == 0) return false;
        // The digits to the top bytes, zeros before them, then summed in pairs, fours and eights.
        std::uint64_t v = (chunk & 0x0F0F0F0F0F0F0F0F) << (8 * (8 - count));
        v = (v * 2561) >> 8;
        v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
        read = ((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
        p += count;
    } else {
        // At most 19 digits are looked at.
        while (p - first < 19 && static_cast<unsigned char>(*p - '0') < 10)
            read = read * 10 + static_cast<unsigned>(*p++ - '0');
    }
    const std::size_t digits = static_cast<std::size_t>(p - first);
    if (digits == 0 || digits > 18 || (*first == '0' && (digits > 1 || negative))) return false;
    switch (*p) {
        case ',': case '}': case ']': case ' ': case '\t': case '\n': case '\r':
            break;
        default:
            return false;
    }
    into = negative ? -static_cast<std::int64_t>(read) : static_cast<std::int64_t>(read);
    text = std::string_view(start, static_cast<std::size_t>(p - start));
    return true;
}

}  // namespace

OnDemandTree countLayerTree(OnDemandText& text, ondemand::object object, std::size_t depth, std::size_t maxLayers) {
    std::vector<OnDemandOpen> open;
    open.emplace_back(false, depth);
    if (!open.back().enter(object)) return OnDemandTree::leftToReference;
    std::size_t count = 0;
    while (!open.empty()) {
        OnDemandOpen& current = open.back();
        if (!current.next()) {
            open.pop_back();
            continue;
        }
        if (current.depth + 1 >= text.maxDepth()) return OnDemandTree::leftToReference;
        if (current.isList) {
            // Anything but an object is passed over when the list moves on.
            ondemand::value element;
            ondemand::json_type type;
            if ((*current.element).get(element) || element.type().get(type)) return OnDemandTree::leftToReference;
            if (type != ondemand::json_type::object) continue;
            // Counted on past the cap: the rest of the file must still be of the shape read here.
            ++count;
            ondemand::object child;
            if (element.get_object().get(child)) return OnDemandTree::leftToReference;
            const std::size_t below = current.depth + 1;
            if (!open.emplace_back(false, below).enter(child)) return OnDemandTree::leftToReference;
            continue;
        }
        ondemand::field member;
        std::string_view key;
        if ((*current.member).get(member) || !text.text(member.key(), key)) return OnDemandTree::leftToReference;
        if (!isLayersKey(key)) continue;
        // Of two, the decoder over Boost.JSON values reads the last: that reader decides.
        if (current.sawLayers) return OnDemandTree::leftToReference;
        current.sawLayers = true;
        ondemand::value value = member.value();
        if (!isArray(value)) continue;
        const std::size_t below = current.depth + 1;
        if (!open.emplace_back(true, below).enter(value)) return OnDemandTree::leftToReference;
    }
    return count > maxLayers ? OnDemandTree::tooManyLayers : OnDemandTree::decoded;
}

namespace {

// A layer object or the "layers" list of one, open in the decoder's walk over the index. Made with
// only what is set at once: an entry is made per layer.
struct IndexOpen {
    IndexOpen(bool isList, std::size_t depth) : isList(isList), depth(depth) {}

    bool isList;
    bool started = false;    // a member or element was reached
    bool sawLayers = false;  // for a layer object: its "layers" member was reached
    bool kept = true;        // false for an adjustment layer
    // For a layer object, whether it or an ancestor is an asset, once its own members are decoded;
    // for a list, the same of the layer whose children it holds.
    bool insideAsset = false;
    std::size_t depth;
    LayerPtr layer;             // for a layer object, its layer; a list's is the entry's below it
    std::size_t firstDone = 0;  // for a list: where its finished layers start
};

}  // namespace

OnDemandTree decodeLayerTree(OnDemandText& text, const std::string& designFolder, LayerPtr& layerPtr,
                             std::size_t depth, boost::json::value& layout) {
    const LayerPtr root = layerPtr;
    const LayerSlab::Scope slab;
    // The walk reads the index itself, what it goes by held in locals: a reading through the
    // document's iterators or the reader's members loads each again from memory at every step.
    const char* const bytes = text.data();
    const char* const bytesEnd = bytes + text.size();
    const std::uint32_t* const index = text.index();
    const std::size_t tokens = text.indexSize();
    const std::size_t maxDepth = text.maxDepth();
    const std::uint32_t iteratorDepth = text.iteratorDepth();
    std::size_t at = text.iteratorAt();
    // Entries past the last read as a byte no value starts with.
    auto charAt = [&](std::size_t token) __attribute__((always_inline)) -> char {
        return token < tokens ? bytes[index[token]] : '\0';
    };
    // The text whose opening quote is at `p`: read at once when it holds no escape, else through
    // the reader (unescaped into its buffer, valid until the next; refused for a control character).
    auto readText = [&](const char* p, std::string_view& into) __attribute__((always_inline)) {
        const char* first = p + 1;
        const char* end = textEnd(first, bytesEnd);
        if (end < bytesEnd && *end == '"') {
            into = std::string_view(first, static_cast<std::size_t>(end - first));
            return true;
        }
        return text.text(ondemand::raw_json_string(reinterpret_cast<const std::uint8_t*>(first)), into);
    };
    // The key at entry `token`, its colon checked, as `tell` tells it (a slot, an edge...). Most keys
    // end right before their colon: a key told from the bytes as written is one of the names read,
    // which hold no escape, and needs no reading of its own; any other is read whole and told again.
    auto readKey = [&](std::size_t token, auto tell) __attribute__((always_inline)) {
        using Told = decltype(tell(std::string_view()));
        if (token + 1 >= tokens) return std::optional<Told>();
        const std::uint32_t start = index[token], colon = index[token + 1];
        if (bytes[start] != '"' || bytes[colon] != ':') return std::optional<Told>();
        if (bytes[colon - 1] == '"' && colon > start + 1) {
            Told told = tell(std::string_view(bytes + start + 1, colon - start - 2));
            if (told != Told()) return std::optional<Told>(told);
        }
        std::string_view key;
        if (!readText(bytes + start, key)) return std::optional<Told>();
        return std::optional<Told>(tell(key));
    };

    // The members read of the one layer object whose own members are not decoded yet: a layer's
    // own members are decoded once its children are reached, before any child is read.
    constexpr std::size_t kBufferSize = 1 << 14;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBufferSize]);
    boost::json::monotonic_resource resource(buffer.get(), kBufferSize, boost::json::storage_ptr());
    // Made only for a layer with a member that is an object or a list, or a text with escapes:
    // most layers hold texts and numbers only, read in place.
    std::optional<boost::json::array> values;
    bool resourceUsed = false;
    LayerMembers members;
    auto startMembers = [&]() __attribute__((always_inline)) {
        if (resourceUsed) {
            values.reset();
            resource.release();
            resourceUsed = false;
        }
        members.clear();
    };
    // At most one value per slot, reused when a key repeats: the list never grows past its first
    // block, so the slots' pointers into it hold.
    auto valueFor = [&](Member& slot) -> JSONValue* {
        if (slot.held) return slot.held;
        if (!values) {
            values.emplace(&resource);
            values->reserve(LayerMembers::kSlots);
        }
        resourceUsed = true;
        slot.held = &values->emplace_back(nullptr);
        return slot.held;
    };
    // A text, number, true/false or null whose first byte is at `p`; false for a container or what
    // the reader refuses. `digits`, where given, gets the text of an integer read as plainInteger
    // reads it.
    auto readScalar = [&](const char* p, Member& slot, std::string_view* digits) __attribute__((always_inline)) {
        switch (*p) {
            case '"': {
                std::string_view read;
                if (!readText(p, read)) return false;
                // A text with escapes was unescaped into the reader's buffer, which the next one
                // overwrites.
                if (read.data() != p + 1) {
                    resourceUsed = true;
                    auto* copy = static_cast<char*>(resource.allocate(read.size() + 1, 1));
                    std::memcpy(copy, read.data(), read.size());
                    read = std::string_view(copy, read.size());
                }
                slot.setText(read);
                return true;
            }
            case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
                std::int64_t integer;
                std::string_view integerText;
                if (plainInteger(p, integer, integerText)) {
                    slot.setNumber(integer);
                    if (digits) *digits = integerText;
                    return true;
                }
                return readNumberAt(p, [&slot](auto number) { slot.setNumber(number); });
            }
            default: {
                JSONValue scalar;
                if (!readLiteral(p, scalar)) return false;
                slot.setBooleanOrNull(scalar);
                return true;
            }
        }
    };
    // An object's edges at `token`, walked in place: nearly every layer has bounds, and a value
    // made of them would cost more than the rest of the layer. What the object holds besides is
    // checked as the value's parser would check it. The entry after the object, 0 where refused.
    auto readEdges = [&](std::size_t token, Edges& edges, std::size_t depth) -> std::size_t {
        edges = Edges();
        std::size_t k = token + 1;
        if (charAt(k) == '}') return k + 1;
        for (;;) {
            auto edge = readKey(k, [&edges](std::string_view key) __attribute__((always_inline)) { return edges.edge(key); });
            if (!edge) return 0;
            const std::size_t item = k + 2;
            const char c = charAt(item);
            if (c == '{' || c == '[') {
                // Reads as no number.
                k = text.readAt(item, nullptr, depth + 1);
                if (k == 0) return 0;
                if (*edge) **edge = 0.0;
            } else {
                if (c == '\0') return 0;
                // An edge is nearly always a plain integer, read at once.
                const char* p = bytes + index[item];
                std::int64_t integer;
                std::string_view digits;
                if (plainInteger(p, integer, digits)) {
                    if (*edge) **edge = static_cast<double>(integer);
                } else {
                    Member scalar;
                    if (!readScalar(p, scalar, nullptr)) return 0;
                    if (*edge) **edge = numberOrZero(scalar);
                }
                k = item + 1;
            }
            const char after = charAt(k);
            if (after == '}') return k + 1;
            if (after != ',') return 0;
            ++k;
        }
    };
    // The member at `token` into the slot `at`: the entry after it, 0 where refused.
    auto readMember = [&](std::size_t token, int at, std::size_t depth) __attribute__((always_inline)) -> std::size_t {
        Member& slot = members.slot(at);
        const bool isId = at == LayerMembers::kId;
        // A later "id" replaces what an earlier one gave.
        if (isId) members.idDigits = {};
        const char c = charAt(token);
        if (c == '{' || c == '[') {
            if (c == '{' && (at == LayerMembers::kBounds || at == LayerMembers::kBoundsActual)) {
                Edges& edges = at == LayerMembers::kBounds ? members.boundsEdges : members.boundsActualEdges;
                const std::size_t next = readEdges(token, edges, depth);
                if (next) slot.setEdges(&edges);
                return next;
            }
            JSONValue* into = valueFor(slot);
            const std::size_t next = text.readAt(token, into, depth);
            if (next) slot.setValue(into);
            return next;
        }
        return c != '\0' && readScalar(bytes + index[token], slot, isId ? &members.idDigits : nullptr) ? token + 1 : 0;
    };
    // The layer objects and lists open, the innermost last. Reserved for the nesting designs reach,
    // so that an entry is rarely moved.
    std::vector<IndexOpen> open;
    open.reserve(64);
    // The layer object innermost on the stack, below it the lists and layers holding it (the
    // root's ancestors are the caller's).
    auto decodeOwn = [&] {
        IndexOpen& layer = open.back();
        layer.sawLayers = true;
        const bool isRoot = open.size() == 1;
        TextStore* store = isRoot ? nullptr : &slab.slab();
        std::optional<bool> ancestorIsAsset;
        if (!isRoot) ancestorIsAsset = open[open.size() - 2].insideAsset;
        layer.kept = decodeOwnMembers(designFolder, *layer.layer, members, root, store, ancestorIsAsset);
        layer.insideAsset = isRoot ? Layer::isInsideAsset(*root) : isAssetType(layer.layer->type) || *ancestorIsAsset;
    };

    // The layers of the lists open, each finished, in order: a list's go to its layer at once when
    // it ends, in a list made at its length rather than grown layer by layer.
    std::vector<LayerPtr> done;
    // The root object is entered: its first member is next.
    open.emplace_back(false, depth).layer = root;
    startMembers();
    while (!open.empty()) {
        IndexOpen& current = open.back();
        const std::size_t below = current.depth + 1;
        if (current.isList) {
            // After an element a comma or the list's end; at its start an element or its end.
            char c = charAt(at);
            if (c == ']') {
                ++at;
                // The list's layers join its layer, the entry's below it.
                auto& layers = open[open.size() - 2].layer->layers;
                const auto first = done.begin() + static_cast<std::ptrdiff_t>(current.firstDone);
                layers.reserve(layers.size() + static_cast<std::size_t>(done.end() - first));
                layers.insert(layers.end(), std::make_move_iterator(first), std::make_move_iterator(done.end()));
                done.erase(first, done.end());
                open.pop_back();
                continue;
            }
            if (current.started) {
                if (c != ',') return OnDemandTree::leftToReference;
                c = charAt(++at);
            }
            current.started = true;
            if (below >= maxDepth) return OnDemandTree::leftToReference;
            if (c != '{') {
                at = text.readAt(at, nullptr, below);
                if (at == 0) return OnDemandTree::leftToReference;
                continue;
            }
            ++at;
            LayerPtr made = LayerSlab::makeShared<Layer>();
            // The list's layer is the entry's below it.
            made->ancestor = open[open.size() - 2].layer;
            // `current` is not read again in this turn: the entry may move the stack.
            open.emplace_back(false, below).layer = std::move(made);
            startMembers();
            continue;
        }
        // A layer object: its members in one turn, up to its "layers" list or its end.
        const bool isRoot = open.size() == 1;
        bool started = current.started;
        // Nothing before a layer object is read again once it is reached.
        if (!started && !isRoot && at < tokens) text.passedBefore(bytes + index[at]);
        bool enteredList = false;
        for (;;) {
            char c = charAt(at);
            if (c == '}') {
                ++at;
                break;
            }
            if (started) {
                if (c != ',') return OnDemandTree::leftToReference;
                ++at;
            }
            started = true;
            if (below >= maxDepth) return OnDemandTree::leftToReference;
            const auto told = readKey(at, [](std::string_view key) __attribute__((always_inline)) { return LayerMembers::slotFor(key) + 1; });
            if (!told) return OnDemandTree::leftToReference;
            const int slot = *told - 1;
            const std::size_t value = at + 2;
            if (slot == LayerMembers::kLayers) {
                if (current.sawLayers) return OnDemandTree::leftToReference;
                current.started = true;
                decodeOwn();
                if (!current.kept || charAt(value) != '[') {
                    at = text.readAt(value, nullptr, below);
                    if (at == 0) return OnDemandTree::leftToReference;
                    continue;
                }
                at = value + 1;
                const bool insideAsset = current.insideAsset;
                // `current` is not read again in this turn: the entry may move the stack.
                IndexOpen& list = open.emplace_back(true, below);
                list.firstDone = done.size();
                list.insideAsset = insideAsset;
                enteredList = true;
                break;
            }
            if (slot == LayerMembers::kLayout) {
                if (isRoot) {
                    at = text.readAt(value, &layout, below);
                    if (at == 0) return OnDemandTree::leftToReference;
                    continue;
                }
            } else if (slot >= 0) {
                // A member the decoder reads after the layer's children: that reader decides.
                if (current.sawLayers) return OnDemandTree::leftToReference;
                at = readMember(value, slot, below);
                if (at == 0) return OnDemandTree::leftToReference;
                continue;
            }
            at = text.readAt(value, nullptr, below);
            if (at == 0) return OnDemandTree::leftToReference;
        }
        if (enteredList) continue;
        // The object has ended.
        if (!current.sawLayers) decodeOwn();
        if (isRoot) {
            if (!current.kept) layerPtr = nullptr;
            break;
        }
        // A layer joins its parent once everything below it is decoded.
        if (current.kept) done.push_back(std::move(current.layer));
        open.pop_back();
    }
    // The document's iterator where its own reading of the object would have left it: past the
    // object, back at the depth of the object holding it.
    text.resumeAt(at, iteratorDepth - 1);
    return OnDemandTree::decoded;
}

}  // namespace mirelo
