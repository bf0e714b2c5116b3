#include "model/DesignText.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace mirelo {

namespace {

// The texts nearly every layer of a design carries one of: its kind, its role, its source, its
// baseline.
constexpr std::array<std::string_view, 33> kKeptTexts{
    "1x",          "2x",          "3x",           "@1x",        "@2x",           "@3x",
    "adjustmentLayer", "android", "artboard",     "asset",      "assetSource",   "figma-native",
    "group",       "hdpi",        "ios",          "layer",      "layerSection",  "ldpi",
    "mdpi",        "page",        "photoshop",    "photoshop-flat", "shapeLayer", "sketch",
    "symbol",      "textLayer",   "web",          "xd",         "xd-native",     "xhdpi",
    "xxhdpi",      "xxxhdpi",     "",
};

// Any longer text is told apart from them all by its length alone: identifiers and most names.
constexpr std::size_t kLongestKept = 15;
static_assert(std::all_of(kKeptTexts.begin(), kKeptTexts.end(),
                          [](std::string_view kept) { return kept.size() <= kLongestKept; }));

// Their one copy each, which the layers point to.
const std::array<std::string, kKeptTexts.size()>& keptTexts() {
    static const auto texts = [] {
        std::array<std::string, kKeptTexts.size()> made;
        for (std::size_t i = 0; i < made.size(); ++i) made[i] = kKeptTexts[i];
        return made;
    }();
    return texts;
}

// The kept texts by a hash of their length and end characters, in a table about four times their number
// (open addressing): most texts a decoder meets (names, identifiers) are none of them, and are told
// so from one or two slots, most of them empty or of another length, without a call or a loop over
// a list.
constexpr std::size_t kKnownSlots = 128;

std::size_t knownSlot(std::string_view text) {
    const std::size_t size = text.size();
    if (size == 0) return 0;
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    return (size * 37 + first * 11 + last) & (kKnownSlots - 1);
}

struct KnownTable {
    // Null where no kept text hashes; a kept text sits in the first free slot from its hash on.
    std::array<const std::string*, kKnownSlots> slots{};
    KnownTable() {
        for (const std::string& kept : keptTexts()) {
            std::size_t slot = knownSlot(kept);
            while (slots[slot]) slot = (slot + 1) & (kKnownSlots - 1);
            slots[slot] = &kept;
        }
    }
};

const KnownTable& knownTable() {
    static const KnownTable table;
    return table;
}

}  // namespace

const std::string* DesignText::known(std::string_view text) {
    if (text.size() > kLongestKept) return nullptr;
    const auto& slots = knownTable().slots;
    // The table is at most a quarter full, so the probe ends at a free slot.
    for (std::size_t slot = knownSlot(text);; slot = (slot + 1) & (kKnownSlots - 1)) {
        const std::string* kept = slots[slot];
        if (!kept) return nullptr;
        if (kept->size() == text.size() && std::string_view(*kept) == text) return kept;
    }
}

void DesignText::lend(const std::string& text) {
    if (const std::string* kept = known(text))
        replace(reinterpret_cast<std::uintptr_t>(kept) | kKept);
    else
        replace(reinterpret_cast<std::uintptr_t>(&text) | kLent);
}

std::uintptr_t DesignText::make(std::string_view text) {
    if (const std::string* kept = known(text)) return reinterpret_cast<std::uintptr_t>(kept) | kKept;
    return reinterpret_cast<std::uintptr_t>(new std::string(text)) | kOwned;
}

std::uintptr_t DesignText::make(std::string&& text) {
    if (const std::string* kept = known(text)) return reinterpret_cast<std::uintptr_t>(kept) | kKept;
    return reinterpret_cast<std::uintptr_t>(new std::string(std::move(text))) | kOwned;
}

std::uintptr_t DesignText::copied() const {
    switch (kind()) {
        case kKept:
            return bits_;
        case kOwned:
        case kLent:
            return reinterpret_cast<std::uintptr_t>(new std::string(*pointer())) | kOwned;
        default:
            return 0;
    }
}

std::uintptr_t DesignText::moved() {
    std::uintptr_t bits = kind() == kLent ? copied() : bits_;
    if (kind() != kLent) bits_ = 0;
    return bits;
}

}  // namespace mirelo
