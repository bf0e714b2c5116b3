/*
 * Turns a layer tree and a list of fonts into grouped rows. fontList collects the text layers, has
 * styleItems make a row per usable character run, and gives each font the rows whose font name
 * equals its title. fontTitle and styleFontName must therefore spell a font alike for the same
 * tool, since their results are compared as plain, case-sensitive strings. The fonts passed in are
 * changed in place and returned by pointer, while the row objects are made anew on each call.
 */
#include "assets/library/FontListDataSource.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/Text.h"

namespace mirelo {

namespace {

// Tools whose fonts are named by family and style apart.
bool namesFontsByFamilyAndStyle(std::string_view source) {
    constexpr std::array<std::string_view, 5> kSources{layerkeys::kPhotoshop, layerkeys::kPhotoshopFlat,
                                                       layerkeys::kXD, layerkeys::kXDNative,
                                                       layerkeys::kFigmaNative};
    return std::find(kSources.begin(), kSources.end(), source) != kSources.end();
}

// The family alone when it already holds the style (ignoring case), else family and style.
std::string familyWithStyle(const std::string& family, const std::string& style) {
    // "Roboto" with "Bold" gives "Roboto Bold", while "Roboto Bold" with "bold" stays as it is
    // instead of naming the style twice. An empty style is found in any family, so no trailing
    // space is added.
    if (plat::text::lowercased(family).find(plat::text::lowercased(style)) != std::string::npos)
        return family;
    return family + " " + style;
}

}  // namespace

FontListDataSource::FontListDataSource(LayerPtr rootLayer, ColorNames colorNames, MireloColorMode colorMode)
    : rootLayer(std::move(rootLayer)), colorNames(std::move(colorNames)), colorMode(colorMode) {}

std::vector<LayerPtr> FontListDataSource::textLayers(const LayerPtr& layer) {
    std::vector<LayerPtr> texts;
    if (!layer) return texts;
    // Depth first without recursion: a decoded tree may be some thousand levels deep.
    struct Step {
        // Not owned: the layer passed in keeps its subtree alive during the walk.
        Layer* layer;
        std::size_t next;
    };
    // The chain from the given layer down to the current one; next is the index of the child to
    // enter after the present one.
    std::vector<Step> path{{layer.get(), 0}};
    while (!path.empty()) {
        Step& top = path.back();
        if (top.next < top.layer->layers.size()) {
            // The index moves on before push_back, which may reallocate the path and leave top
            // dangling. It also means that a null child is simply passed over.
            Layer* child = top.layer->layers[top.next++].get();
            if (child) path.push_back({child, 0});
            continue;
        }
        path.pop_back();
        if (path.empty()) break;  // the layer given is not itself a candidate
        const Step& parent = path.back();
        // The parent's index was already advanced on the way down, so the child just finished is
        // one before it: after entering child 0, next is 1. Adding a layer here, after its
        // children, is what gives the subtree-first order.
        const LayerPtr& done = parent.layer->layers[parent.next - 1];
        if (done->type == layerkeys::kTextLayer) texts.push_back(done);
    }
    return texts;
}

std::vector<FontListStyleItemPtr> FontListDataSource::styleItems(const std::vector<LayerPtr>& texts) const {
    std::vector<FontListStyleItemPtr> items;
    // Without a root layer the rows get a neutral multiplier of 1.
    const double baseline = rootLayer ? rootLayer->multiplier() : 1;
    for (const auto& layer : texts) {
        // The identifier is dereferenced for the row's layerId below, and fontList later tells
        // layers apart by it, so a layer without one is left out.
        if (!layer || !layer->identifier || !layer->textModel()) continue;
        const auto& model = *layer->textModel();
        if (!model.textStyleItems || model.textStyleItems->empty()) continue;
        const auto& runs = *model.textStyleItems;
        // A text without paragraph runs lists nothing rather than failing.
        const std::size_t paragraphs = model.paragraphStyleItems ? model.paragraphStyleItems->size() : 0;
        // Character and paragraph runs are paired by index and the shorter list ends the loop:
        // three character runs with two paragraph runs give at most two rows. A null on either
        // side drops that pair without shifting the later ones.
        for (std::size_t i = 0; i < runs.size() && i < paragraphs; ++i) {
            if (!runs[i] || !(*model.paragraphStyleItems)[i]) continue;
            items.push_back(std::make_shared<FontListStyleItem>(
                *layer->identifier, runs[i], (*model.paragraphStyleItems)[i], baseline, model.textStyleName,
                colorNames, layer, rootLayer, colorMode));
        }
    }
    return items;
}

std::optional<std::string> FontListDataSource::fontTitle(const FontItem& font) const {
    const std::string source = rootLayer && rootLayer->source ? *rootLayer->source : "";
    // Sketch designs go by the PostScript name; the original name stands in only when there is
    // none.
    if (source == layerkeys::kSketch) return font.postScriptName ? font.postScriptName : font.originalName;
    if (!namesFontsByFamilyAndStyle(source)) return std::nullopt;
    if (font.originalName && font.originalStyle)
        return familyWithStyle(*font.originalName, *font.originalStyle);
    return font.originalStyle;
}

std::optional<std::string> FontListDataSource::styleFontName(const TextStyleModel& style) const {
    const std::string source = rootLayer && rootLayer->source ? *rootLayer->source : "";
    if (source == layerkeys::kSketch) return style.fontName;
    if (!namesFontsByFamilyAndStyle(source) || !style.fontName) return std::nullopt;
    if (style.fontStyleName) return familyWithStyle(*style.fontName, *style.fontStyleName);
    return style.fontName;
}

std::vector<FontItemPtr> FontListDataSource::fontList(const std::vector<FontItemPtr>& fonts) const {
    std::vector<FontItemPtr> result;
    const auto texts = textLayers(rootLayer);
    // Without text layers no font can have rows, and the fonts are left untouched.
    if (texts.empty()) return result;
    const auto styles = styleItems(texts);
    // Each run's font name and colour text, worked out once for all fonts and comparisons.
    std::vector<std::optional<std::string>> styleNames, styleColors;
    styleNames.reserve(styles.size());
    styleColors.reserve(styles.size());
    for (const auto& style : styles) {
        // Dereferencing is sound because styleItems makes no row from a null run. Both lists stay
        // parallel to styles, so index i means the same run in all three.
        styleNames.push_back(styleFontName(*style->textStyle));
        styleColors.push_back(style->rgba());
    }

    for (const auto& font : fonts) {
        if (!font) continue;
        auto title = fontTitle(*font);
        if (!title) continue;
        // Set before the rows are known: a font that turns out to have none is not returned and
        // keeps its earlier children, but has its title by then.
        font->title = title;
        std::vector<NodeChildrenPtr> children;
        std::vector<LayerPtr> layers;
        std::vector<std::size_t> distinct;  // indices into styles
        for (std::size_t i = 0; i < styles.size(); ++i) {
            if (!styleNames[i] || *styleNames[i] != *title) continue;
            const auto& style = styles[i];
            // Layers are collected before the test for repeated rows. If two layers both use the
            // same size, colour and alignment, the font gets one row but both layers, so its
            // header can highlight both. Several runs of one layer list it once, by identifier.
            const bool layerListed = std::any_of(layers.begin(), layers.end(), [&](const LayerPtr& listed) {
                return listed->identifier == style->layerRef->identifier;
            });
            if (!layerListed) layers.push_back(style->layerRef);
            const bool repeated = std::any_of(distinct.begin(), distinct.end(), [&](std::size_t row) {
                return FontListStyleItem::compare(*styles[row], styleColors[row], *style, styleColors[i]);
            });
            if (!repeated) {
                // The first of equal runs becomes the row, so its layerRef and style name are
                // those of the earliest layer in textLayers order.
                distinct.push_back(i);
                children.push_back(style);
            }
        }
        if (children.empty()) continue;
        font->children = std::move(children);
        font->childrenLayers = std::move(layers);
        result.push_back(font);
    }
    return result;
}

}  // namespace mirelo
