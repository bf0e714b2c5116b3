#pragma once
// Builds the rows of the library's Fonts tab: pairs the design's fonts with the character-style runs
// of its text layers. Which font a run stands for depends on the design tool the design came from
// (the root layer's source). Writes each listed font's title, rows and layers into the font itself.
#include <optional>
#include <string>
#include <vector>

#include "assets/library/FontListStyleItem.h"
#include "model/FontItem.h"
#include "model/Layer.h"

namespace mirelo {

class FontListDataSource {
public:
    FontListDataSource(LayerPtr rootLayer, ColorNames colorNames, MireloColorMode colorMode);

    LayerPtr rootLayer;
    ColorNames colorNames;
    MireloColorMode colorMode;

    // The fonts that some run uses, in the given order, each with its title, its distinct style
    // rows and the text layers that use it. A font without a title or without a run is left out.
    std::vector<FontItemPtr> fontList(const std::vector<FontItemPtr>& fonts) const;
    // The text layers below the layer, depth first, each child's subtree before the child.
    static std::vector<LayerPtr> textLayers(const LayerPtr& layer);
    // One row per character run that has a paragraph run at its index.
    std::vector<FontListStyleItemPtr> styleItems(const std::vector<LayerPtr>& texts) const;
    // The header's title of the font in the design's tool; nothing for a tool not known.
    std::optional<std::string> fontTitle(const FontItem& font) const;
    // The font a run is set in, written as fontTitle writes fonts.
    std::optional<std::string> styleFontName(const TextStyleModel& style) const;
};

}  // namespace mirelo
