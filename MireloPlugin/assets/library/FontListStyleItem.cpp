/*
 * Works out what a row of the font list shows from its character and paragraph run, and decides
 * when two rows count as the same. Constructing an item also registers its fields and computed
 * values by name, so the names exist before any item can be read through them. The text and sample
 * readers give nothing when the value they start from is missing; the alignment has a default
 * instead. compare looks at alignment, colour text and size only, so rows that differ just in
 * style name or layer are equal.
 */
#include "assets/library/FontListStyleItem.h"

#include <cstdio>

#include "common/ShellResources.h"
#include "inspector/ValuePanelSupport.h"
#include "model/ModelRuntime.h"

namespace mirelo {

namespace {

// Components above this (of 1) are near enough to white to vanish on the list's white background.
constexpr double kNearWhiteComponent = 0.95;
// The shadow is drawn without an offset, so the blur forms an even edge around the letters.
constexpr double kSampleShadowAlpha = 0.75, kSampleShadowBlur = 1.5;

void registerFontListStyleItemNames() {
    // A function-local static is initialised once, even with several threads, so every later item
    // pays only for a check.
    static const bool registered = [] {
        using C = FontListStyleItem;
        const std::string n = C::kClassName;
        kv::field(n, "layerId", &C::layerId, true);
        kv::field(n, "textStyle", &C::textStyle, true);
        kv::field(n, "paragraphStyle", &C::paragraphStyle, true);
        kv::field(n, "baseline", &C::baseline, true);
        kv::field(n, "textStyleName", &C::textStyleName);
        kv::field(n, "layerRef", &C::layerRef, true);
        kv::field(n, "rootLayer", &C::rootLayer, true);
        kv::reader<C>(n, "rgba", [](const C& c) { return c.rgba(); });
        kv::reader<C>(n, "colorName", [](const C& c) { return c.colorName(); });
        kv::reader<C>(n, "size", [](const C& c) { return c.size(); });
        // The text is boxed into an object because a Value carries it as an object pointer; a run
        // without a colour reads as an empty Value.
        kv::reader<C>(n, "attributed", [](const C& c) {
            auto text = c.attributed();
            return text ? plat::Value(plat::ObjectPtr(boxed(*text))) : plat::Value();
        });
        kv::reader<C>(n, "alignImage",
                      [](const C& c) { return plat::Value(plat::ObjectPtr(boxed(c.alignImage()))); });
        return true;
    }();
    (void)registered;
}

template <class T>
bool fontListSameOptional(const std::optional<T>& a, const std::optional<T>& b) {
    // Two missing values are equal, and a missing one never equals a present one.
    return a && b ? *a == *b : !a && !b;
}

}  // namespace

FontListStyleItem::FontListStyleItem(std::string layerId, TextStyleModelPtr textStyle,
                                     ParagraphStyleModelPtr paragraphStyle, double baseline,
                                     std::optional<std::string> textStyleName, ColorNames colorNames,
                                     LayerPtr layerRef, LayerPtr rootLayer, MireloColorMode colorMode)
    : numberFormatter(DecimalFormatter::forCurrentThread(2)),
      layerId(std::move(layerId)),
      textStyle(std::move(textStyle)),
      paragraphStyle(std::move(paragraphStyle)),
      baseline(baseline),
      textStyleName(std::move(textStyleName)),
      colorNames(std::move(colorNames)),
      layerRef(std::move(layerRef)),
      rootLayer(std::move(rootLayer)),
      colorMode(colorMode) {
    registerFontListStyleItemNames();
}

std::optional<std::string> FontListStyleItem::rgba() const {
    if (!textStyle || !textStyle->color) return std::nullopt;
    return textStyle->color->colorValueString(colorMode);
}

std::optional<std::string> FontListStyleItem::colorName() const {
    if (!textStyle || !textStyle->color) return std::nullopt;
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    return mirelo::colorName(*textStyle->color, colorNames);
}

std::optional<std::string> FontListStyleItem::size() const {
    if (!textStyle || !textStyle->sizeInDp) return std::nullopt;
    const double value = *textStyle->sizeInDp;
    std::optional<std::string> number =
        numberFormatter ? numberFormatter->stringFromNumber(value) : std::nullopt;
    // If the formatter is absent or yields no text, the size falls back to one fixed decimal: 16
    // becomes "16.0" and 16.25 is cut to one digit. snprintf is bounded by the buffer, so a huge
    // value is truncated rather than written past its end.
    if (!number || number->empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", value);
        number = text;
    }
    return *number + designTextUnitText(rootLayer);
}

std::optional<plat::AttributedString> FontListStyleItem::attributed() const {
    if (!textStyle || !textStyle->color) return std::nullopt;
    const auto& c = *textStyle->color;
    // The model holds red, green and blue on a scale of 0 to 255 and the colour takes 0 to 1;
    // alpha is passed on unscaled.
    const double r = c.red / 255, g = c.green / 255, b = c.blue / 255;
    plat::TextAttributes attributes =
        plat::TextAttributes::withColor(plat::Color::deviceRGB(r, g, b, c.alpha));
    // All three components must pass the limit, which lies at 242.25 of 255: 243, 243, 243 gets
    // the shadow, while 242, 255, 255 and pure yellow (255, 255, 0) do not. Alpha plays no part.
    if (r > kNearWhiteComponent && g > kNearWhiteComponent && b > kNearWhiteComponent)
        attributes.other[kShadowAttribute] = plat::Value(plat::Dictionary{
            {"color", plat::Value(plat::Color::calibratedWhite(0, kSampleShadowAlpha).description())},
            {"offsetWidth", plat::Value(0.0)},
            {"offsetHeight", plat::Value(0.0)},
            {"blurRadius", plat::Value(kSampleShadowBlur)}});
    return plat::AttributedString("Aa", attributes);
}

std::string FontListStyleItem::alignImageName() const {
    // A row without a paragraph run shows the picture for justified text.
    return alignName(paragraphStyle ? paragraphStyle->alignment : ParagraphStyleAlign::justify);
}

plat::Image FontListStyleItem::alignImage() const { return ShellResources::image(alignImageName()); }

bool FontListStyleItem::compare(const FontListStyleItem& a, const FontListStyleItem& b) {
    return compare(a, a.rgba(), b, b.rgba());
}

bool FontListStyleItem::compare(const FontListStyleItem& a, const std::optional<std::string>& aRgba,
                                const FontListStyleItem& b, const std::optional<std::string>& bRgba) {
    // A missing paragraph is kept apart from a justified one here, although alignImageName gives
    // both the same picture.
    const auto alignment = [](const FontListStyleItem& item) {
        return item.paragraphStyle ? std::optional<ParagraphStyleAlign>(item.paragraphStyle->alignment)
                                   : std::nullopt;
    };
    // Sizes are compared as stored, not as shown: 16 and 16.001 are different rows even though
    // both read as 16 with two fraction digits.
    const auto sizeOf = [](const FontListStyleItem& item) {
        return item.textStyle ? item.textStyle->sizeInDp : std::nullopt;
    };
    // The colour is compared as text in the item's notation, so two colours written alike count as
    // one.
    return fontListSameOptional(alignment(a), alignment(b)) && fontListSameOptional(aRgba, bRgba) &&
           fontListSameOptional(sizeOf(a), sizeOf(b));
}

}  // namespace mirelo
