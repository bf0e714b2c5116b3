#pragma once
// The Interface Builder font description of a design text style, made when a font command is.
#include <memory>
#include <optional>
#include <string>

namespace mirelo {

class IBUIFontDescription;
class TextStyleModel;

struct IBFontDescriptionResult {
    std::shared_ptr<IBUIFontDescription> fontDescription;
    // The lower-case weight word of a system font; nothing for a named font.
    std::optional<std::string> weight;
};

// A PostScript name starting "SF" is the system font: its weight word is the style's font style
// name, else the name's last "-" part, lower-cased, and its category that word's (-30 "ultralight"
// to 50 "black", 0 for other words). Any other font is named, in the style's family, else the
// style's font name, else its own name.
IBFontDescriptionResult ibFontDescription(const std::string& postScriptName,
                                          const std::shared_ptr<TextStyleModel>& textStyle, double pointSize);

// The weight category of a lower-case weight word.
int ibWeightCategory(const std::string& weight);

}  // namespace mirelo
