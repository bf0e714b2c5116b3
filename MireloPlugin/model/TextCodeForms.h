#pragma once
// The code-generation forms of a text layer: plain entries for a single plain run, and a
// converter copy of the whole model, with numbers in the units of the code and colour texts in
// the chosen colour mode.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/CodeGeneration.h"
#include "model/ColorItem.h"
#include "model/FontInspectorDelegate.h"
#include "model/MireloTextModel.h"

namespace mirelo {

class Layer;

// A length in code units: with `pixelUnits`, divided by `scale` and rounded to whole pixels for a
// base of 2 or more (unsigned, so a negative base counts as large); in em, divided by the em base
// to three decimals. Then to two decimals, as a float. Nothing for an em base of 0 or any result
// that is not finite.
std::optional<float> convertedLength(double length, std::int64_t unitBase, bool pixelUnits, double scale);

class TextStyleConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "TextStyleConverter";
    TextStyleConverter(const TextStyleModel& textStyle, std::int64_t unitBase, bool pixelUnits,
                       MireloColorMode colorMode, double scale);
    std::string className() const override { return kClassName; }

    SharedText textKey;
    TextRange range;
    std::string text;
    RGBAColorModelPtr color;  // the run's own colour object
    std::optional<float> sizeInDp;
    std::optional<std::string> fontName, fontFamily, fontStyleName, fontWeight;
    std::optional<float> letterSpacing;  // size × spacing / 100, converted
    std::optional<float> lineSpacing;
    std::optional<std::string> colorCode;
    bool isSystemFont = false;
    std::optional<std::string> postScriptName;  // the font name when the run has none
};

class ParagraphStyleConverter : public ParagraphStyleModel {
public:
    static constexpr const char* kClassName = "ParagraphStyleConverter";
    // Text, parent, range and alignment of the paragraph run.
    explicit ParagraphStyleConverter(const ParagraphStyleModel& paragraph);
    std::string className() const override { return kClassName; }

    // The converted line height of the character run at the same position.
    std::optional<float> lineSpacing;
};

class TextModelConverter : public plat::Object {
public:
    static constexpr const char* kClassName = "TextModelConverter";
    TextModelConverter(const MireloTextModel& textModel, std::int64_t unitBase, bool pixelUnits,
                       MireloColorMode colorMode, double scale);
    std::string className() const override { return kClassName; }

    SharedText textKey;
    std::optional<std::string> textStyleName;
    std::optional<std::vector<std::shared_ptr<TextStyleConverter>>> textStyleItems;
    // Never longer than the character list.
    std::optional<std::vector<std::shared_ptr<ParagraphStyleConverter>>> paragraphStyleItems;
};

// The fonts of the design open in the provider's window whose usages hold the layer's
// identifier; absent unless the layer is a text layer with an identifier.
std::optional<std::vector<FontItemPtr>> usedFontItems(const Layer& layer, const FontInspectorDelegate& viewController);

// The entries of a plain text: text, font (with a provider and a used font), alignment, colour.
std::vector<CodeGenerationProperty> codeProperties(const MireloTextModel& textModel,
                                                   const FontInspectorDelegate* fontProvider, std::int64_t unitBase,
                                                   bool pixelUnits, MireloColorMode colorMode, double scale,
                                                   const Layer& layer);

}  // namespace mirelo
