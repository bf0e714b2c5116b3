/*
 * Builds the Interface Builder font description for a design text style. Names beginning with "SF"
 * take the system font path, where a weight word is found, lower-cased and mapped to a number by a
 * small fixed table. Other names take the named font path, where the style may supply a family.
 * The weight word is returned beside the description so that a caller can tell the two paths
 * apart.
 */
#include "ibautomation/commands/FontDescriptions.h"

#include <array>
#include <utility>

#include "foundation/Text.h"
#include "ibarchive/ArchivedViews.h"
#include "model/MireloTextModel.h"

namespace mirelo {

int ibWeightCategory(const std::string& weight) {
    static const std::array<std::pair<const char*, int>, 9> categories{{{"ultralight", -30},
                                                                        {"thin", -20},
                                                                        {"light", -10},
                                                                        {"regular", 0},
                                                                        {"medium", 10},
                                                                        {"semibold", 20},
                                                                        {"bold", 30},
                                                                        {"heavy", 40},
                                                                        {"black", 50}}};
    // The match is exact, case included, so "Bold" is not found while "bold" gives 30. An unknown
    // word such as "italic" ends at 0, the same as "regular".
    for (const auto& [word, category] : categories)
        if (weight == word) return category;
    return 0;
}

IBFontDescriptionResult ibFontDescription(const std::string& postScriptName,
                                          const std::shared_ptr<TextStyleModel>& textStyle, double pointSize) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (postScriptName.rfind("SF", 0) == 0) {
        std::string word;
        if (textStyle && textStyle->fontStyleName) {
            word = *textStyle->fontStyleName;
        } else {
            // "SFProText-Semibold" yields "Semibold", then "semibold" and category 20. A name
            // without a dash is used whole, matches no word in the table and gets 0.
            const auto dash = postScriptName.rfind('-');
            word = dash == std::string::npos ? postScriptName : postScriptName.substr(dash + 1);
        }
        word = plat::text::lowercased(word);
        return {IBUIFontDescription::fontDescriptionWithType(1, pointSize, ibWeightCategory(word)), word};
    }
    std::string family = postScriptName;
    if (textStyle) {
        if (textStyle->fontFamily) family = *textStyle->fontFamily;
        else if (textStyle->fontName) family = *textStyle->fontName;
    }
    return {IBUIFontDescription::fontDescriptionWithName(postScriptName, family, pointSize), std::nullopt};
}

}  // namespace mirelo
