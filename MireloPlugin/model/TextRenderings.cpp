/*
 * Turns the runs of a text model into the texts that describe them: character runs give their
 * substring, font, size, spacing and colour, paragraph runs their alignment as constants in three
 * spellings and as a label. A character run's alignment is found through its parent model, by
 * looking for the paragraph run that covers it. Where a source value is missing the result is
 * absent, except for the font weight, which falls back to regular. The last function registers
 * these methods by name, under the name of their class.
 */
#include "model/TextRenderings.h"

#include <algorithm>

#include "foundation/Text.h"
#include "model/MireloTextModel.h"
#include "model/ModelRuntime.h"

namespace mirelo {

std::string fontWeightConstantName(const std::optional<std::string>& name) {
    if (!name) return "UIFontWeightRegular";
    static const std::pair<const char*, const char*> kWeights[] = {
        {"bold", "UIFontWeightBold"},     {"heavy", "UIFontWeightHeavy"},   {"thin", "UIFontWeightThin"},
        {"light", "UIFontWeightLight"},   {"medium", "UIFontWeightMedium"}, {"regular", "UIFontWeightRegular"},
        {"semibold", "UIFontWeightSemibold"}, {"ultralight", "UIFontWeightUltraLight"},
    };
    // "SemiBold" finds the semibold entry, while "Bold Italic" and "semi-bold" match none and end
    // as regular. Because lower is a std::string, the == below compares characters, not pointers.
    const std::string lower = plat::text::lowercased(*name);
    for (const auto& [key, constant] : kWeights) {
        if (lower == key) return constant;
    }
    return "UIFontWeightRegular";
}

// A float carries about seven significant digits, so for larger values the hundredths are those of
// the nearest float: 1234567.89 becomes 1234567.875 before it is written.
std::string valueText(double value) { return shortestText(static_cast<float>(roundedToHundredths(value))); }

// ---- Character runs ----

std::string TextStyleModel::text() const {
    // The stored range goes through clampedRange with the character count before the text is cut;
    // textKeyAttributedString tests the same range and refuses it instead.
    const auto r = clampedRange(range, textKey.characterCount());
    if (r.length == 0) return {};
    return textKey.characters(r.location, r.length).value_or(std::string());
}

// rfind with start 0 can match only at the beginning, so this is a case-sensitive prefix test:
// "SFProText-Bold" passes, "MySF" does not, and a run without a font name gives false.
bool TextStyleModel::isSystemFont() const { return fontName && fontName->rfind("SF", 0) == 0; }

std::string TextStyleModel::iOSFontWeight() const {
    // The style name wins whenever it is present, even if the table lacks it: style "Italic" with
    // weight "bold" gives UIFontWeightRegular.
    return fontWeightConstantName(fontStyleName ? fontStyleName : fontWeight);
}

std::optional<std::string> TextStyleModel::align() const {
    // The parent is held weakly, so a run that has outlived its model has no alignment; the lock
    // keeps the model alive during the search.
    auto model = parent.lock();
    if (!model || !model->paragraphStyleItems) return std::nullopt;
    // Widened to 128 bits so that location plus length cannot overflow.
    const __int128 start = range.location;
    const __int128 end = start + range.length;
    for (const auto& paragraph : *model->paragraphStyleItems) {
        const __int128 pStart = paragraph->range.location;
        const __int128 pEnd = pStart + paragraph->range.length;
        // A paragraph has to cover the whole run, and the first that does wins. A run from 5 to 12
        // takes the alignment of a paragraph from 0 to 20; a run from 15 to 25 over paragraphs 0
        // to 20 and 20 to 40 fits in neither and has none.
        if (pStart <= start && end <= pEnd) return alignName(paragraph->alignment);
    }
    return std::nullopt;
}

std::optional<std::string> TextStyleModel::sizeValueString() const {
    if (!sizeInDp) return std::nullopt;
    return valueText(*sizeInDp) + " pt";
}

std::optional<std::string> TextStyleModel::letterSpacingStringValue() const {
    if (!letterSpacing) return std::nullopt;
    return "letter spacing: " + valueText(*letterSpacing) + "%";
}

std::optional<std::string> TextStyleModel::lineSpacingStringValue() const {
    if (!lineSpacing) return std::nullopt;
    return "line spacing: " + valueText(*lineSpacing) + "pt";
}

std::optional<std::string> TextStyleModel::fontStringValue() const {
    if (!fontName) return std::nullopt;
    if (!fontStyleName) return fontName;
    const std::string style = plat::text::lowercased(*fontStyleName);
    // The style is left out when the font name already contains it, whatever the case:
    // "Roboto-Bold" with "Bold" stays as it is, "Roboto" with "Bold" gives "Roboto Bold". A
    // substring is enough, so "Inter-SemiBold" with "Bold" is also left alone.
    if (!style.empty() && plat::text::lowercased(*fontName).find(style) != std::string::npos) return fontName;
    return *fontName + " " + *fontStyleName;
}

std::optional<plat::AttributedString> TextStyleModel::textKeyAttributedString() const {
    const auto count = static_cast<__int128>(textKey.characterCount());
    // The range must lie wholly within the text, and the 128-bit sum keeps a huge location and
    // length from wrapping past the test. Location 5 with length 0 in a text of 5 characters still
    // passes.
    if (range.location < 0 || range.length < 0 || static_cast<__int128>(range.location) + range.length > count) {
        return std::nullopt;
    }
    plat::TextAttributes attributes;
    attributes.font = plat::Font::systemFont(11);
    return plat::AttributedString(text(), attributes);
}

std::optional<std::string> TextStyleModel::colorStringValue() const {
    if (!color) return std::nullopt;
    return color->rgbaString();
}

// ---- Paragraph runs ----

namespace {

// One switch serves all three spellings. The texts go in the order left, right, center, justify
// and share one type, so a swapped pair would compile unnoticed.
const char* pick(ParagraphStyleAlign align, const char* left, const char* right, const char* center,
                 const char* justify) {
    switch (align) {
        case ParagraphStyleAlign::left: return left;
        case ParagraphStyleAlign::right: return right;
        case ParagraphStyleAlign::center: return center;
        case ParagraphStyleAlign::justify: return justify;
    }
    return justify;
}

}  // namespace

std::string ParagraphStyleModel::swiftAlignment() const {
    return pick(alignment, ".Left", ".Right", ".Center", ".Justify");
}
// The Swift 3 case names of NSTextAlignment, where justify is spelled "justified".
std::string ParagraphStyleModel::swift3Alignment() const {
    return pick(alignment, ".left", ".right", ".center", ".justified");
}
std::string ParagraphStyleModel::objcAlignment() const {
    return pick(alignment, "NSTextAlignmentLeft", "NSTextAlignmentRight", "NSTextAlignmentCenter",
                "NSTextAlignmentJustify");
}
std::string ParagraphStyleModel::alignValueString() const { return "Align: " + alignName(alignment); }

void detail::registerTextRenderingNames() {
    using T = TextStyleModel;
    const std::string t = T::kClassName;
    // Each name is tied to a call of the method, so the text is worked out from the run's current
    // fields and not stored.
    kv::reader<T>(t, "text", [](const T& s) { return s.text(); });
    kv::reader<T>(t, "isSystemFont", [](const T& s) { return s.isSystemFont(); });
    kv::reader<T>(t, "iOSFontWeight", [](const T& s) { return s.iOSFontWeight(); });
    kv::reader<T>(t, "align", [](const T& s) { return s.align(); });
    kv::reader<T>(t, "sizeValueString", [](const T& s) { return s.sizeValueString(); });
    kv::reader<T>(t, "letterSpacingStringValue", [](const T& s) { return s.letterSpacingStringValue(); });
    kv::reader<T>(t, "lineSpacingStringValue", [](const T& s) { return s.lineSpacingStringValue(); });
    kv::reader<T>(t, "fontStringValue", [](const T& s) { return s.fontStringValue(); });
    kv::reader<T>(t, "textKeyAttributedString", [](const T& s) {
        auto text = s.textKeyAttributedString();
        // The attributed string has to be boxed to become a Value, so the absent case is turned
        // into an empty Value by hand; the other readers return their results directly.
        return text ? plat::Value(boxed(std::move(*text))) : plat::Value();
    });
    kv::reader<T>(t, "colorStringValue", [](const T& s) { return s.colorStringValue(); });

    using P = ParagraphStyleModel;
    const std::string p = P::kClassName;
    kv::reader<P>(p, "swiftAlignment", [](const P& s) { return s.swiftAlignment(); });
    kv::reader<P>(p, "swift3Alignment", [](const P& s) { return s.swift3Alignment(); });
    kv::reader<P>(p, "objcAlignment", [](const P& s) { return s.objcAlignment(); });
    kv::reader<P>(p, "alignValueString", [](const P& s) { return s.alignValueString(); });
}

}  // namespace mirelo
