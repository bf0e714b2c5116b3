#include "model/DesignText.h"

#include <array>
#include <vector>

namespace mirelo {

namespace {

// The texts nearly every layer of a design carries one of: its kind, its role, its source, its
// baseline.
const std::array<std::string, 33>& keptTexts() {
    static const std::array<std::string, 33> texts{
        "1x",          "2x",          "3x",           "@1x",        "@2x",           "@3x",
        "adjustmentLayer", "android", "artboard",     "asset",      "assetSource",   "figma-native",
        "group",       "hdpi",        "ios",          "layer",      "layerSection",  "ldpi",
        "mdpi",        "page",        "photoshop",    "photoshop-flat", "shapeLayer", "sketch",
        "symbol",      "textLayer",   "web",          "xd",         "xd-native",     "xhdpi",
        "xxhdpi",      "xxxhdpi",     "",
    };
    return texts;
}

// The kept texts by length: most texts a decoder meets (names, identifiers) are none of them, and
// are told so after comparing at most a few texts of their length rather than all.
const std::array<std::vector<const std::string*>, 16>& keptTextsByLength() {
    static const auto byLength = [] {
        std::array<std::vector<const std::string*>, 16> lists;
        for (const std::string& kept : keptTexts()) lists.at(kept.size()).push_back(&kept);
        return lists;
    }();
    return byLength;
}

}  // namespace

const std::string* DesignText::known(std::string_view text) {
    const auto& byLength = keptTextsByLength();
    if (text.size() >= byLength.size()) return nullptr;
    // Most texts differ from every kept one of their length in the first character.
    for (const std::string* kept : byLength[text.size()])
        if ((text.empty() || kept->front() == text.front()) && *kept == text) return kept;
    return nullptr;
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
