#pragma once
// What both layer decoders share (the one over Boost.JSON values, LayerDecoding.cpp, and the walk
// over simdjson's index, LayerWalk.cpp): the members of one layer object as read, and the decoding
// of a layer's own members from them. Internal to the model library.
#include <bit>
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "model/Layer.h"
#include "model/LayerSlab.h"
#include "model/ValueReadings.h"

namespace mirelo::layerdecoding {

namespace r = readings;
using JSONObject = boost::json::object;
using JSONValue = boost::json::value;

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
// on-demand reader read in place (a text, a number, true/false or null, an array or object made
// from the index as IndexedValues) with no Boost.JSON value made for it. What is read in place
// stays valid until the layer's own members are decoded.
class Member {
    enum class Form : std::uint8_t { absent, value, text, signedInteger, unsignedInteger, real, boolean, null, edges, indexed };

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
        const IndexedValue* indexed_;
        std::size_t indexedAt_;  // until placed (LayerMembers::placeIndexed)
    };

public:
    explicit operator bool() const { return form_ != Form::absent; }
    // The member as an object or a list is read; nothing for one read in place, which is neither.
    const JSONValue* json() const { return form_ == Form::value ? value_ : nullptr; }
    // `read` given the member as an array or object is read, of either source: a Boost.JSON value
    // (nothing for a member read in place as a scalar) or IndexedValues. What both give is the
    // reading's result.
    template <class Reading>
    decltype(auto) visit(Reading&& read) const {
        if (form_ == Form::indexed) return read(indexed_);
        return read(json());
    }
    // An object's edges, read in place; nothing for a member of another form.
    const Edges* edges() const { return form_ == Form::edges ? edges_ : nullptr; }

    void setValue(const JSONValue* value) {
        form_ = Form::value;
        value_ = value;
    }
    // The IndexedValue at `at` in the reader's list of them, placed once the layer's members are read.
    void setIndexed(std::size_t at) {
        form_ = Form::indexed;
        indexedAt_ = at;
    }
    void placeIndexed(const IndexedValue* values) {
        if (form_ == Form::indexed) indexed_ = values + indexedAt_;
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

    // The readings of ValueReadings.h. Inline: a layer's own members are read for every layer.
    [[gnu::always_inline]] friend std::optional<std::string_view> text(const Member& m) {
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
        // Not slots: the root's "layout" member, and a "data" member, which decides where the root
        // is when the root is the file's top object; told by the same reading of the key.
        kLayout, kData
    };
    static constexpr std::size_t kSlots = 25;

    // The slot at `at` (an Index below kSlots), given out: clear() empties it.
    Member& slot(int at) {
        used_ |= std::uint32_t(1) << at;
        return this->*kAll[at];
    }
    // The arrays and objects read as IndexedValues, placed in the list they were made in.
    void placeIndexed(const IndexedValue* values) {
        for (std::uint32_t left = used_; left; left &= left - 1) (this->*kAll[std::countr_zero(left)]).placeIndexed(values);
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

    // The Index of the member of `key`, kLayout and kData for "layout" and "data"; -1 for a key the
    // decoder does not read.
    [[gnu::always_inline]] static int slotFor(std::string_view key) {
        // Within a case the lengths are equal: a compare of a known length, made inline (keyIs).
        switch (key.size()) {
            case 2:
                return keyIs(key, "id") ? kId : -1;
            case 4:
                return keyIs(key, "name")   ? kName
                       : keyIs(key, "type") ? kType
                       : keyIs(key, "role") ? kRole
                       : keyIs(key, "text") ? kText
                       : keyIs(key, "data") ? kData
                                    : -1;
            case 5:
                return keyIs(key, "index")   ? kIndex
                       : keyIs(key, "shape") ? kShape
                       : keyIs(key, "fills") ? kFills
                       : keyIs(key, "fonts") ? kFonts
                                     : -1;
            case 6:
                return keyIs(key, "layers")   ? kLayers
                       : keyIs(key, "bounds") ? kBounds
                       : keyIs(key, "source") ? kSource
                       : keyIs(key, "colors") ? kColors
                       : keyIs(key, "layout") ? kLayout
                                      : -1;
            case 7:
                return keyIs(key, "visible") ? kVisible : -1;
            case 8:
                return keyIs(key, "baseline")   ? kBaseline
                       : keyIs(key, "protocol") ? kProtocol
                       : keyIs(key, "userInfo") ? kUserInfo
                       : keyIs(key, "artboard") ? kArtboard
                                        : -1;
            case 10:
                return keyIs(key, "orveltInfo") ? kOrveltInfo : -1;
            case 11:
                return keyIs(key, "smartObject") ? kSmartObject : -1;
            case 12:
                return keyIs(key, "boundsActual")   ? kBoundsActual
                       : keyIs(key, "resizingType") ? kResizingType
                       : keyIs(key, "blendOptions") ? kBlendOptions
                       : keyIs(key, "layerEffects") ? kLayerEffects
                                            : -1;
            case 15:
                return keyIs(key, "selectionBounds") ? kSelectionBounds : -1;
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

// A decoded tree's texts are kept by its slab and lent to its layers (LayerSlab::keep).
using TextStore = LayerSlab;

// Whether the layer's type is "asset", inline: a layer's own members are decoded for every layer.
[[gnu::always_inline]] inline bool isAssetType(const DesignText& type) {
    return type && type->size() == layerkeys::kAsset.size() &&
           std::memcmp(type->data(), layerkeys::kAsset.data(), layerkeys::kAsset.size()) == 0;
}

// The layer's own members, its children aside; false for an adjustment layer, whose members
// and children are then left undecoded. `ancestorIsAsset`, where the caller knows it, says whether
// an ancestor of the layer is an asset, which the layer would otherwise ask each ancestor. With a
// `store`, the layer is one the decoder has just made (LayerSlab::makeShared<Layer>()), with
// nothing set: what a member absent from the object would reset is unset already.
// Hidden: called by both decoders, within the library, without going through its symbol table.
[[gnu::visibility("hidden")]] bool decodeOwnMembers(const std::string& designFolder, Layer& layer,
                                                    const LayerMembers& json, const LayerPtr& root, TextStore* store,
                                                    std::optional<bool> ancestorIsAsset = std::nullopt);

// Whether the layer objects below `object` number more than `cap`, as the decoder over Boost.JSON
// values counts them (LayerCount.cpp, beside the reader's counts it agrees with).
[[gnu::visibility("hidden")]] bool moreLayersThan(const JSONObject& object, std::size_t cap);

}  // namespace mirelo::layerdecoding
