/*
 * Keeps the chosen code notation as text in the user defaults, and maps layer property types to
 * their names and back through one table.
 */
#include "model/CodeGeneration.h"

#include <array>

#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

std::optional<CodeNotation> codeNotation() {
    auto stored = OrveltUserDefaults::standard().valueForKey("codeNotation");
    const std::string* text = stored.string();
    const std::string notation = text ? *text : "Swift";
    if (notation == "Swift") return CodeNotation::swift;
    if (notation == "Obj-C") return CodeNotation::objC;
    return std::nullopt;
}

// Storing none doesn't make the next read give none: with the key gone, codeNotation() falls back
// to Swift.
void setCodeNotation(std::optional<CodeNotation> notation) {
    OrveltUserDefaults::standard().set(notation ? plat::Value(codeNotationText(*notation)) : plat::Value(), "codeNotation");
}

std::string codeNotationText(CodeNotation notation) { return notation == CodeNotation::swift ? "Swift" : "Obj-C"; }

namespace {
// Must keep the order of LayerPropertyType, whose values index it: frame is 1, so "Frame" stands
// second. A type added to the enum needs its name here and a larger size, or rawValue reads past
// the end.
constexpr std::array<const char*, 22> kRawValues = {
    "Init",      "Frame",        "Size",   "InitWithFrame", "Opacity",       "Rotation",       "Radius",
    "BlendMode", "Fill",         "GradientFill", "Border", "GradientBorder", "Shadows",        "Text",
    "TextColor", "Font",         "SystemFont",   "TextAlign", "NumberOfLines", "Image",       "AttributedText",
    "AttributedString"};
}  // namespace

std::string rawValue(LayerPropertyType type) { return kRawValues[static_cast<std::size_t>(type)]; }

std::optional<LayerPropertyType> layerPropertyTypeFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (raw == kRawValues[i]) return static_cast<LayerPropertyType>(i);
    }
    return std::nullopt;
}

}  // namespace mirelo
