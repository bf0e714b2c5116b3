#include "model/DesignText.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mirelo {

namespace {

using designtexts::kKept;
using designtexts::kLongestKept;

// Their one copy each, which the layers point to.
const std::array<std::string, kKept.size()>& keptTexts() {
    static const auto texts = [] {
        std::array<std::string, kKept.size()> made;
        for (std::size_t i = 0; i < made.size(); ++i) made[i] = kKept[i];
        return made;
    }();
    return texts;
}

// A text of at most kLongestKept characters as two words that together hold every character: its
// first and last eight, four, or (under four) its first, middle and last. Two texts of one length
// are equal where their words are.
struct Words {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
};

[[gnu::always_inline]] inline Words wordsOf(std::string_view text) {
    const char* p = text.data();
    const std::size_t size = text.size();
    Words words;
    if (size >= 8) {
        std::memcpy(&words.head, p, 8);
        std::memcpy(&words.tail, p + size - 8, 8);
    } else if (size >= 4) {
        std::uint32_t head = 0, tail = 0;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + size - 4, 4);
        words = {head, tail};
    } else if (size > 0) {
        words.head = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[size / 2]) << 8 |
                     static_cast<unsigned char>(p[size - 1]) << 16;
    }
    return words;
}

// The kept texts by a hash of their words, in a table about four times their number (open
// addressing): a text that has the first byte and length of a kept one (known() tells most names
// and identifiers from them inline by those alone) is found or told apart from a slot or two,
// compared as two words, without a call or a loop over a list.
constexpr std::size_t kKnownSlots = 128;

std::size_t knownSlot(const Words& words, std::size_t size) {
    return static_cast<std::size_t>(((words.head ^ words.tail * 31 ^ size) * 0x9E3779B97F4A7C15ull) >> 57);
}
static_assert(kKnownSlots == std::size_t(1) << (64 - 57));

struct KnownSlot {
    const std::string* kept = nullptr;
    std::size_t size = 0;
    Words words;
};

struct KnownTable {
    // Empty where no kept text hashes; a kept text sits in the first free slot from its hash on.
    std::array<KnownSlot, kKnownSlots> slots{};
    KnownTable() {
        for (const std::string& kept : keptTexts()) {
            const Words words = wordsOf(kept);
            std::size_t slot = knownSlot(words, kept.size());
            while (slots[slot].kept) slot = (slot + 1) & (kKnownSlots - 1);
            slots[slot] = {&kept, kept.size(), words};
        }
    }
};

// Made at the first look-up, apart from it, so that a look-up saves no registers for the making.
[[gnu::noinline, gnu::cold]] const KnownTable* makeKnownTable() {
    static const KnownTable table;
    return &table;
}

const KnownTable& knownTable() {
    static const KnownTable* table = makeKnownTable();
    return *table;
}

}  // namespace

const std::string* DesignText::knownAmongKept(std::string_view text) {
    const auto& slots = knownTable().slots;
    const Words words = wordsOf(text);
    // The table is at most a quarter full, so the probe ends at a free slot.
    for (std::size_t slot = knownSlot(words, text.size());; slot = (slot + 1) & (kKnownSlots - 1)) {
        const KnownSlot& at = slots[slot];
        if (!at.kept) return nullptr;
        if (at.size == text.size() && at.words.head == words.head && at.words.tail == words.tail) return at.kept;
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

void DesignText::deleteOwned(const std::string* text) { delete text; }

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
