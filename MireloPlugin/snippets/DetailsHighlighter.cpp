/*
 * Gives a text the details font and colour by handing highlighting::paint a single rule built from
 * the caller's words.
 */
#include "snippets/DetailsHighlighter.h"

#include "foundation/Log.h"
#include "snippets/HighlightRules.h"

namespace mirelo {

const plat::Font& detailsFont() {
    static const plat::Font font = plat::Font::systemFont(12);
    return font;
}

const plat::Color& detailsColor() {
    static const plat::Color color = plat::Color::text();
    return color;
}

plat::AttributedString DetailsHighlighter::render(const std::string& text,
                                                  const std::vector<std::string>& words) {
    std::string pattern;
    // "Width" and "Height" give "Width|Height|"; the empty alternative after the last bar has no
    // length, so it paints nothing. Without words the pattern stays empty and paint skips the
    // rule.
    for (const auto& word : words) pattern += word + "|";
    std::vector<std::string> failed;
    // The matched labels get the details colour again, so they read as the rest of the text.
    auto rendered =
        highlighting::paint(text, {{pattern, RegularExpression::AllowCommentsAndWhitespace, detailsColor()}},
                            plat::TextAttributes::withFont(detailsFont(), detailsColor()), &failed);
    if (!failed.empty())
        plat::log("ERROR: DetailsHighlighter.render: The value \u201c" + pattern + "\u201d is invalid. (" +
                  failed.front() + ")");
    return rendered;
}

}  // namespace mirelo
