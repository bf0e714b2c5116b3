#pragma once
// One row under a font header of the library's Fonts tab: one character-style run of a text layer,
// with the paragraph run at the same index. Its texts, sample and alignment picture are worked out
// on every read (the cell reads them by name), so a changed colour notation or locale shows at the
// next reload.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "graphics/AttributedString.h"
#include "graphics/Image.h"
#include "inspector/PanelInterfaces.h"
#include "model/ColorItem.h"
#include "model/FontItem.h"
#include "model/Layer.h"
#include "model/MireloTextModel.h"
#include "model/RGBAColorModel.h"

namespace mirelo {

class FontListStyleItem : public plat::Object, public NodeChildren {
public:
    static constexpr const char* kClassName = "FontListStyleItem";
    // The key of the sample's shadow among the attributed text's other attributes.
    static constexpr const char* kShadowAttribute = "NSShadow";

    FontListStyleItem(std::string layerId, TextStyleModelPtr textStyle, ParagraphStyleModelPtr paragraphStyle,
                      double baseline, std::optional<std::string> textStyleName, ColorNames colorNames,
                      LayerPtr layerRef, LayerPtr rootLayer, MireloColorMode colorMode);
    std::string className() const override { return kClassName; }

    // Decimal, the user's locale, 0 to 2 fraction digits.
    std::shared_ptr<DecimalFormatter> numberFormatter;
    std::string layerId;
    TextStyleModelPtr textStyle;
    ParagraphStyleModelPtr paragraphStyle;
    double baseline = 1;
    std::optional<std::string> textStyleName;
    ColorNames colorNames;
    LayerPtr layerRef;
    LayerPtr rootLayer;
    MireloColorMode colorMode;

    // The run's colour in the window's notation; nothing without a colour.
    std::optional<std::string> rgba() const;
    // The project's name of the colour, else the named colour of exactly that hex, else the
    // nearest named colour; nothing without a colour.
    std::optional<std::string> colorName() const;
    // "16.5sp": the size in the user's number format and the unit of the design's platform.
    std::optional<std::string> size() const;
    // "Aa" in the run's colour; a near-white colour gets a black shadow so that it shows on white.
    std::optional<plat::AttributedString> attributed() const;
    // The picture of the paragraph's alignment ("left", "right", "center", "justify").
    plat::Image alignImage() const;
    std::string alignImageName() const;

    // Whether the two rows look the same: equal alignment, colour text and size.
    static bool compare(const FontListStyleItem& a, const FontListStyleItem& b);
    // The same, with each item's `rgba` already worked out (a list compares every run with every
    // row before it, and the colour text is the costly part).
    static bool compare(const FontListStyleItem& a, const std::optional<std::string>& aRgba,
                        const FontListStyleItem& b, const std::optional<std::string>& bRgba);
};

using FontListStyleItemPtr = std::shared_ptr<FontListStyleItem>;

}  // namespace mirelo
