/*
 * Turns the styles of a text layer into the forms used for generated code. TextModelConverter
 * copies every character run and pairs it by position with a paragraph run, while codeProperties
 * builds a short list of entries that takes its text, size and colour from the first run alone.
 * Lengths in the converters go through convertedLength with the caller's base, unit mode and
 * scale, so they agree with one another. usedFontItems supplies the font entry by matching the
 * layer's identifier against the open design's fonts.
 */
#include "model/TextCodeForms.h"

#include <algorithm>
#include <cmath>

#include "model/Layer.h"
#include "model/ModelRuntime.h"
#include "model/TextRenderings.h"

namespace mirelo {

std::optional<float> convertedLength(double length, std::int64_t unitBase, bool pixelUnits, double scale) {
    double v;
    if (pixelUnits) {
        v = length / scale;
        // Only bases 0 and 1 keep fractions of a pixel. A length of 15 at scale 2 is 7.5, which
        // becomes 8 with base 2 and stays 7.5 with base 1.
        if (static_cast<std::uint64_t>(unitBase) >= 2) v = std::round(v);
    } else {
        // An em base of 0 has no em value, rather than an infinity in the code.
        if (unitBase == 0) return std::nullopt;
        // Multiplying before rounding keeps three decimals: 12 on a base of 16 gives 750, then
        // 0.75.
        v = std::round(length * 1000 / static_cast<double>(unitBase)) / 1000;
    }
    const float result = static_cast<float>(roundedToHundredths(v));
    // Tested on the final float, so it also catches the infinity or NaN that a scale of 0 produces
    // in the pixel branch.
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

namespace {

void registerTextCodeFormsNames() {
    // Runs once, on the first converter constructed; nothing in the lambda may construct a
    // converter, as that would re-enter the initialisation.
    static const bool registered = [] {
        {
            using T = TextStyleConverter;
            const std::string n = T::kClassName;
            kv::field(n, "textKey", &T::textKey);
            plat::runtime::addProperty(
                n, "range", [](const plat::Object& o) { return plat::Value(boxed(kv::self<T>(o).range)); },
                [](plat::Object& o, const plat::Value& v) {
                    // A value that does not unbox to a TextRange is ignored and the old range
                    // stays.
                    if (auto range = unboxed<TextRange>(v)) static_cast<T&>(o).range = *range;
                });
            kv::field(n, "text", &T::text);
            kv::field(n, "color", &T::color);
            kv::field(n, "sizeInDp", &T::sizeInDp, true);
            kv::field(n, "fontName", &T::fontName);
            kv::field(n, "fontFamily", &T::fontFamily);
            kv::field(n, "fontStyleName", &T::fontStyleName);
            kv::field(n, "fontWeight", &T::fontWeight);
            kv::reader<T>(n, "letterSpacing", [](const T& t) { return t.letterSpacing; });
            kv::reader<T>(n, "lineSpacing", [](const T& t) { return t.lineSpacing; });
            kv::field(n, "colorCode", &T::colorCode);
            kv::field(n, "isSystemFont", &T::isSystemFont);
            kv::field(n, "postScriptName", &T::postScriptName);
        }
        // Registered along with its C++ base class; lineSpacing is the one property added for it
        // here.
        plat::runtime::registerClass(ParagraphStyleConverter::kClassName, ParagraphStyleModel::kClassName);
        plat::runtime::addProperty(
            ParagraphStyleConverter::kClassName, "lineSpacing",
            [](const plat::Object& o) { return kv::toValue(kv::self<ParagraphStyleConverter>(o).lineSpacing); },
            [](plat::Object& o, const plat::Value& v) {
                auto& p = static_cast<ParagraphStyleConverter&>(o);
                // Unlike the range setter above, a value without a number clears the field.
                if (auto n = v.number()) p.lineSpacing = static_cast<float>(*n);
                else p.lineSpacing.reset();
            });
        {
            using M = TextModelConverter;
            const std::string n = M::kClassName;
            kv::field(n, "textKey", &M::textKey);
            kv::field(n, "textStyleName", &M::textStyleName);
            kv::reader<M>(n, "textStyleItems", [](const M& m) { return m.textStyleItems; });
            kv::reader<M>(n, "paragraphStyleItems", [](const M& m) { return m.paragraphStyleItems; });
        }
        return true;
    }();
    (void)registered;
}

}  // namespace

TextStyleConverter::TextStyleConverter(const TextStyleModel& r, std::int64_t unitBase, bool pixelUnits,
                                       MireloColorMode colorMode, double scale)
    : textKey(r.textKey), range(r.range), text(r.text()), color(r.color) {
    registerTextCodeFormsNames();
    if (color) colorCode = color->colorValueString(colorMode);
    if (r.sizeInDp) sizeInDp = convertedLength(*r.sizeInDp, unitBase, pixelUnits, scale);
    fontName = r.fontName;
    fontFamily = r.fontFamily;
    fontStyleName = r.fontStyleName;
    fontWeight = r.fontWeight;
    // Letter spacing is a percentage of the font size, so without a size there is no length to
    // convert. A size of 20 with a spacing of 5 gives a length of 1 before conversion.
    if (r.sizeInDp && r.letterSpacing) {
        letterSpacing = convertedLength(*r.sizeInDp * *r.letterSpacing / 100, unitBase, pixelUnits, scale);
    }
    // Line spacing is already a length and does not depend on the size.
    if (r.lineSpacing) lineSpacing = convertedLength(*r.lineSpacing, unitBase, pixelUnits, scale);
    isSystemFont = r.isSystemFont();
    postScriptName = r.postScriptName ? r.postScriptName : r.fontName;
}

// Copies the base part only. lineSpacing stays absent until TextModelConverter sets it from the
// matching character run.
ParagraphStyleConverter::ParagraphStyleConverter(const ParagraphStyleModel& paragraph) : ParagraphStyleModel(paragraph) {
    registerTextCodeFormsNames();
}

TextModelConverter::TextModelConverter(const MireloTextModel& m, std::int64_t unitBase, bool pixelUnits,
                                       MireloColorMode colorMode, double scale)
    : textKey(m.textKey), textStyleName(m.textStyleName) {
    registerTextCodeFormsNames();
    std::vector<std::shared_ptr<TextStyleConverter>> runs;
    std::vector<std::shared_ptr<ParagraphStyleConverter>> paragraphs;
    const auto* characterRuns = m.textStyleItems ? &*m.textStyleItems : nullptr;
    const auto* paragraphRuns = m.paragraphStyleItems ? &*m.paragraphStyleItems : nullptr;
    // An absent character list is a null pointer here, and the loop ends before asking for its
    // size.
    for (std::size_t i = 0; characterRuns && i < characterRuns->size(); ++i) {
        const auto& run = *(*characterRuns)[i];
        runs.push_back(std::make_shared<TextStyleConverter>(run, unitBase, pixelUnits, colorMode, scale));
        // Pairing is by index. Three character runs with one paragraph run give lists of three and
        // one; one character run with three paragraph runs gives one and one.
        if (paragraphRuns && i < paragraphRuns->size()) {
            auto paragraph = std::make_shared<ParagraphStyleConverter>(*(*paragraphRuns)[i]);
            if (run.lineSpacing) paragraph->lineSpacing = convertedLength(*run.lineSpacing, unitBase, pixelUnits, scale);
            paragraphs.push_back(std::move(paragraph));
        }
    }
    // Both lists are set even when the model had none, so a reader finds an empty list and not an
    // absent one.
    textStyleItems = std::move(runs);
    paragraphStyleItems = std::move(paragraphs);
}

// Two kinds of "none" are kept apart: absent when the layer does not qualify, an empty list when
// it does but no open font names it. Matches keep the provider's order.
std::optional<std::vector<FontItemPtr>> usedFontItems(const Layer& layer, const FontInspectorDelegate& viewController) {
    if (!layer.type || *layer.type != "textLayer" || !layer.identifier) return std::nullopt;
    std::vector<FontItemPtr> used;
    for (auto& font : viewController.openDesignFonts()) {
        if (!font || !font->usages) continue;
        const auto& usages = *font->usages;
        if (std::find(usages.begin(), usages.end(), *layer.identifier) != usages.end()) used.push_back(font);
    }
    return used;
}

std::vector<CodeGenerationProperty> codeProperties(const MireloTextModel& textModel,
                                                   const FontInspectorDelegate* fontProvider, std::int64_t unitBase,
                                                   bool pixelUnits, MireloColorMode colorMode, double scale,
                                                   const Layer& layer) {
    std::vector<CodeGenerationProperty> entries;
    // Null when the list is absent or empty. The text, font and colour entries all depend on this
    // run.
    const TextStyleModel* first =
        textModel.textStyleItems && !textModel.textStyleItems->empty() ? textModel.textStyleItems->front().get() : nullptr;
    if (first) {
        auto converter = std::make_shared<TextStyleConverter>(*first, unitBase, pixelUnits, colorMode, scale);
        // The value is the plain text; the converted size, spacing and colour code travel in the
        // converter under "object".
        entries.push_back({plat::Value(first->text()), LayerPropertyType::text,
                           plat::Dictionary{{"object", plat::Value(converter)}}});
    }
    if (fontProvider && first && first->sizeInDp) {
        auto fonts = usedFontItems(layer, *fontProvider);
        // Only the first matching font is considered. If it has no PostScript name there is no
        // font entry, even when a later match has one.
        if (fonts && !fonts->empty() && fonts->front() && fonts->front()->postScriptName) {
            const FontItem& f = *fonts->front();
            // "size" is the run's own size, not passed through convertedLength, so it differs from
            // the converter's sizeInDp whenever the units do.
            plat::Dictionary font{
                {"family", plat::Value(f.family.value_or(""))},
                {"style", plat::Value(f.fontStyle.value_or(""))},
                {"fontName", plat::Value(f.fontName.value_or(""))},
                {"postScriptName", plat::Value(*f.postScriptName)},
                {"size", plat::Value(*first->sizeInDp)},
            };
            LayerPropertyType kind = LayerPropertyType::font;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test: "SFx" passes, "xSF" does not. A match changes the entry's kind and adds
            // a weight derived from the font's style.
            if (f.postScriptName->rfind("SF", 0) == 0) {
                font["weight"] = plat::Value(fontWeightConstantName(f.fontStyle));
                kind = LayerPropertyType::systemFont;
            }
            entries.push_back({plat::Value(std::move(font)), kind, std::nullopt});
        }
    }
    // Independent of the first character run, so this entry can appear on its own. Its value is
    // the whole paragraph run, not just the alignment.
    if (textModel.paragraphStyleItems && !textModel.paragraphStyleItems->empty()) {
        entries.push_back({plat::Value(textModel.paragraphStyleItems->front()), LayerPropertyType::textAlign, std::nullopt});
    }
    // Carries the colour object itself; the text form in the chosen colour mode is the converter's
    // colorCode.
    if (first && first->color) entries.push_back({plat::Value(first->color), LayerPropertyType::textColor, std::nullopt});
    return entries;
}

}  // namespace mirelo
