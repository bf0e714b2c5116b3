#pragma once
// What the design model hands the code snippets: the chosen code notation and the typed entries
// that code is generated from. The snippets subsystem builds on these.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace mirelo {

enum class CodeNotation { swift, objC };

// "codeNotation" of the application's own defaults: "Swift" (also when nothing or no text is
// stored) gives swift, "Obj-C" objC, any other text none.
std::optional<CodeNotation> codeNotation();
// Stores the notation's text under "codeNotation"; none removes the key. Synchronous, so a read
// that follows in this process sees it.
void setCodeNotation(std::optional<CodeNotation> notation);
std::string codeNotationText(CodeNotation notation);

enum class LayerPropertyType {
    initialization,
    frame,
    size,
    initWithFrame,
    opacity,
    rotation,
    radius,
    blendMode,
    fill,
    gradientFill,
    border,
    gradientBorder,
    shadows,
    text,
    textColor,
    font,
    systemFont,
    textAlign,
    numberOfLines,
    image,
    attributedText,
    attributedString,
};

// "Init", "Frame", ... "AttributedString": the key the code templates are looked up by.
std::string rawValue(LayerPropertyType type);
std::optional<LayerPropertyType> layerPropertyTypeFromRawValue(std::string_view raw);

struct CodeGenerationProperty {
    plat::Value value;
    LayerPropertyType type;
    std::optional<plat::Dictionary> userInfo;
};

}  // namespace mirelo
