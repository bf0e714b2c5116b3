#pragma once
// Shared pieces of the text renderings: the font-weight constant names and the number texts.
#include <optional>
#include <string>

namespace mirelo {

// The lower-cased name compared whole: "bold" gives "UIFontWeightBold", ..., "ultralight"
// "UIFontWeightUltraLight"; anything else, and no name, "UIFontWeightRegular".
std::string fontWeightConstantName(const std::optional<std::string>& styleOrWeight);
// The value rounded to hundredths, as a float in its shortest text: 12 gives "12.0".
std::string valueText(double value);

namespace detail {
void registerTextRenderingNames();
}

}  // namespace mirelo
