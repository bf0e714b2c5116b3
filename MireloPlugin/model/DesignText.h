#pragma once
// An optional text of a layer, one pointer wide. A design repeats a few texts on nearly every layer
// (types, roles, sources, baselines): those point to one kept copy each and cost nothing more. The
// decoder keeps the other texts of a tree side by side in the tree's own store and lends them to
// its layers; any copy or move out of a layer owns its text, so a lent text never outlives the store.
// Reads as std::optional<std::string> does (test, *, ->, value_or, comparisons); the text itself
// is not changed in place, only replaced.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace mirelo {

namespace designtexts {

// The texts nearly every layer of a design carries one of: its kind, its role, its source, its
// baseline.
inline constexpr std::array<std::string_view, 33> kKept{
    "1x",          "2x",          "3x",           "@1x",        "@2x",           "@3x",
    "adjustmentLayer", "android", "artboard",     "asset",      "assetSource",   "figma-native",
    "group",       "hdpi",        "ios",          "layer",      "layerSection",  "ldpi",
    "mdpi",        "page",        "photoshop",    "photoshop-flat", "shapeLayer", "sketch",
    "symbol",      "textLayer",   "web",          "xd",         "xd-native",     "xhdpi",
    "xxhdpi",      "xxxhdpi",     "",
};

// Any longer text is told apart from them all by its length alone: identifiers and most names.
inline constexpr std::size_t kLongestKept = 15;

// By first byte, the lengths of the kept texts that start with it (a bit each): a name or an
// identifier is mostly told from them by its first byte and length alone, inline where it is kept.
inline constexpr std::array<std::uint16_t, 256> kLengthsByFirst = [] {
    static_assert(kLongestKept < 16, "lengths are bits of a 16-bit word");
    std::array<std::uint16_t, 256> lengths{};
    for (std::string_view kept : kKept) {
        if (kept.size() > kLongestKept) throw "a kept text longer than kLongestKept";
        if (!kept.empty()) lengths[static_cast<unsigned char>(kept.front())] |= std::uint16_t(1u << kept.size());
    }
    return lengths;
}();

}  // namespace designtexts

class DesignText {
public:
    DesignText() = default;
    DesignText(std::nullopt_t) {}
    DesignText(std::string_view text) : bits_(make(text)) {}
    DesignText(const std::string& text) : bits_(make(text)) {}
    DesignText(std::string&& text) : bits_(make(std::move(text))) {}
    DesignText(const char* text) : bits_(make(std::string_view(text))) {}
    DesignText(const std::optional<std::string>& text) : bits_(text ? make(*text) : 0) {}
    DesignText(std::optional<std::string>&& text) : bits_(text ? make(std::move(*text)) : 0) {}
    DesignText(const DesignText& other) : bits_(other.copied()) {}
    DesignText(DesignText&& other) : bits_(other.moved()) {}
    ~DesignText() { release(); }

    DesignText& operator=(const DesignText& other) {
        if (this != &other) replace(other.copied());
        return *this;
    }
    DesignText& operator=(DesignText&& other) {
        if (this != &other) replace(other.moved());
        return *this;
    }
    DesignText& operator=(std::nullopt_t) {
        replace(0);
        return *this;
    }
    template <class T>
        requires std::constructible_from<DesignText, T&&> && (!std::same_as<std::remove_cvref_t<T>, DesignText>)
    DesignText& operator=(T&& text) {
        return *this = DesignText(std::forward<T>(text));
    }

    // Holds, from now on, a text the caller keeps alive and unchanged for as long as this holds
    // it: the decoder's store of a tree's texts. Copies and moves of this own their text.
    void lend(const std::string& text);
    // Holds what `holder` holds: the same kept copy, else its text lent, as lend(*holder) would
    // without looking the text up again (a text not held as a kept copy is no known one). Absent
    // when `holder` is. The caller keeps `holder`'s text alive and unchanged as for lend().
    void lendFrom(const DesignText& holder) {
        if (this == &holder) return;
        replace(holder.kind() == kKept ? holder.bits_ : reinterpret_cast<std::uintptr_t>(holder.pointer()) | kLent);
    }
    // The one kept copy of a text designs repeat on many layers, or nothing for any other text.
    static const std::string* known(std::string_view text) {
        if (text.empty()) return knownAmongKept(text);
        if (text.size() > designtexts::kLongestKept ||
            !(designtexts::kLengthsByFirst[static_cast<unsigned char>(text.front())] >> text.size() & 1u))
            return nullptr;
        return knownAmongKept(text);
    }
    // For a store that asks known() first, so that no text is looked up twice: holds the kept copy
    // known() gave, or lends a text it gave nothing for (as lend() does).
    void holdKnown(const std::string* kept) { replace(reinterpret_cast<std::uintptr_t>(kept) | kKept); }
    void lendUnknown(const std::string& text) { replace(reinterpret_cast<std::uintptr_t>(&text) | kLent); }

    bool has_value() const { return bits_ != 0; }
    explicit operator bool() const { return bits_ != 0; }
    const std::string& operator*() const { return *pointer(); }
    const std::string* operator->() const { return pointer(); }
    const std::string& value() const {
        if (!bits_) throw std::bad_optional_access();
        return *pointer();
    }
    std::string value_or(std::string_view fallback) const {
        return bits_ ? *pointer() : std::string(fallback);
    }
    void reset() { replace(0); }
    std::optional<std::string> optional() const { return bits_ ? std::optional<std::string>(*pointer()) : std::nullopt; }
    operator std::optional<std::string>() const { return optional(); }

    friend bool operator==(const DesignText& a, std::nullopt_t) { return !a; }
    friend bool operator==(const DesignText& a, const DesignText& b) {
        return a && b ? *a == *b : !a && !b;
    }
    friend bool operator==(const DesignText& a, const std::optional<std::string>& b) {
        return a && b ? *a == *b : !a && !b;
    }
    friend bool operator==(const DesignText& a, std::string_view b) { return a && *a == b; }
    friend bool operator==(const DesignText& a, const std::string& b) { return a && *a == b; }
    friend bool operator==(const DesignText& a, const char* b) { return a && *a == b; }
    // Absent first, as std::optional orders.
    friend std::strong_ordering operator<=>(const DesignText& a, const DesignText& b) {
        if (!a || !b) return bool(a) <=> bool(b);
        return *a <=> *b;
    }

private:
    // The pointer's low bits say whose the text is. Only an owned text has the lowest bit set, so
    // that a release tests that one bit: a layer's texts are released as it goes, and most of
    // them are kept or lent.
    enum Kind : std::uintptr_t { kKept = 0, kOwned = 1, kLent = 2, kKindBits = 3 };

    // known() for a text whose first byte and length are those of a kept text.
    static const std::string* knownAmongKept(std::string_view text);
    static std::uintptr_t make(std::string_view text);
    static std::uintptr_t make(std::string&& text);
    const std::string* pointer() const { return reinterpret_cast<const std::string*>(bits_ & ~kKindBits); }
    Kind kind() const { return static_cast<Kind>(bits_ & kKindBits); }
    std::uintptr_t copied() const;
    std::uintptr_t moved();
    void replace(std::uintptr_t bits) {
        release();
        bits_ = bits;
    }
    // Inline to the test: most texts a layer holds are kept or lent, and go with no call.
    void release() {
        if (bits_ & kOwned) deleteOwned(pointer());
        bits_ = 0;
    }
    static void deleteOwned(const std::string* text);

    std::uintptr_t bits_ = 0;
};

}  // namespace mirelo
