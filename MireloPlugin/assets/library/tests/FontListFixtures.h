/*
 * Builds layer trees in memory, with no design read from disk. A test starts with a root and hangs
 * groups and texts under it; the two helpers for these set both directions of the link, the
 * child's ancestor and the parent's list, so children stand in the order of the calls. The locale
 * and canvas structs work by lifetime and have to stay in scope while the test relies on them.
 */
#pragma once
// Small designs for the font list and project summary tests: a root of a given tool and platform
// with text layers whose runs are made field by field, a canvas to highlight on, and a locale
// switched for the length of a test.
#include <unicode/locid.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/FontItem.h"
#include "model/Layer.h"
#include "model/MireloTextModel.h"
#include "model/RGBAColorModel.h"
#include "viewer/LayerProjection.h"

namespace fontlisttest {

// The default locale belongs to the whole process, so the old one is saved before the new one is
// set and put back at the end of the scope, also when a test returns early. Nested scopes undo
// themselves in reverse order.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : previous_(icu::Locale::getDefault()) { set(icu::Locale(name)); }
    ~LocaleScope() { set(previous_); }

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    icu::Locale previous_;
};

// A test states just the fields it is about: the rest is opaque black, size 14, left aligned and
// without a font name. An empty rgba leaves the style's colour unset, which is not the same as
// black.
struct TextRun {
    std::optional<std::string> fontName;
    std::optional<std::string> fontStyleName;
    std::optional<std::array<double, 4>> rgba{std::array<double, 4>{0, 0, 0, 1}};
    std::optional<double> size = 14;
    mirelo::ParagraphStyleAlign align = mirelo::ParagraphStyleAlign::left;
};

inline mirelo::LayerPtr makeRoot(const std::string& source, const std::string& type = "ios") {
    auto root = std::make_shared<mirelo::Layer>();
    root->source = source;
    root->type = type;
    root->baseline = "@1x";
    return root;
}

inline mirelo::LayerPtr addGroup(const mirelo::LayerPtr& parent, const std::string& id) {
    auto group = std::make_shared<mirelo::Layer>();
    group->identifier = id;
    group->type = std::string("layerSection");
    group->ancestor = parent;
    parent->layers.push_back(group);
    return group;
}

// A text layer with one character run and one paragraph run per TextRun.
inline mirelo::LayerPtr addText(const mirelo::LayerPtr& parent, const std::string& id,
                                const std::vector<TextRun>& runs,
                                std::optional<std::string> textStyleName = std::nullopt) {
    auto layer = std::make_shared<mirelo::Layer>();
    layer->identifier = id;
    layer->type = std::string("textLayer");
    layer->ancestor = parent;
    auto model = std::make_shared<mirelo::MireloTextModel>("Text " + id);
    model->textStyleName = std::move(textStyleName);
    // Both lists are created even when there are no runs, so such a layer has empty lists rather
    // than missing ones.
    model->textStyleItems.emplace();
    model->paragraphStyleItems.emplace();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& run = runs[i];
        // Run i covers the one character at i: three runs give {0, 1}, {1, 1} and {2, 1}. The text
        // is "Text " plus the id, so with the id "t1" it has 7 characters and room for 7 runs.
        mirelo::TextRange range{std::int64_t(i), 1};
        auto style = std::make_shared<mirelo::TextStyleModel>(model->textKey, range, model);
        style->fontName = run.fontName;
        style->fontStyleName = run.fontStyleName;
        if (run.rgba)
            style->color =
                mirelo::RGBAColorModel::make((*run.rgba)[0], (*run.rgba)[1], (*run.rgba)[2], (*run.rgba)[3]);
        style->sizeInDp = run.size;
        model->textStyleItems->push_back(style);
        auto paragraph = std::make_shared<mirelo::ParagraphStyleModel>(model->textKey, range, model);
        paragraph->alignment = run.align;
        model->paragraphStyleItems->push_back(paragraph);
    }
    layer->extras().textModel = model;
    parent->layers.push_back(layer);
    return layer;
}

inline mirelo::FontItemPtr makeFont(std::optional<std::string> postScriptName,
                                    std::optional<std::string> originalName,
                                    std::optional<std::string> originalStyle) {
    auto font = std::make_shared<mirelo::FontItem>();
    font->postScriptName = std::move(postScriptName);
    font->originalName = std::move(originalName);
    font->originalStyle = std::move(originalStyle);
    return font;
}

// A canvas mapping with its layer view and image view, as the canvas builds them.
struct Canvas {
    // The projection is made by its member initialiser before this body runs, and the image has to
    // exist before the view that is built on it.
    Canvas() {
        image = std::make_shared<mirelo::LayerImageView>();
        view = mirelo::LayerView::init(plat::Rect(0, 0, 400, 300), image, std::nullopt);
        projection->canvasView = view;
    }
    std::shared_ptr<mirelo::LayerProjection> projection = mirelo::LayerProjection::make();
    std::shared_ptr<mirelo::LayerImageView> image;
    std::shared_ptr<mirelo::LayerView> view;
};

}  // namespace fontlisttest
