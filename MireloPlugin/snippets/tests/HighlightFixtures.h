#pragma once
// Highlighted texts written as one letter per character, and the drawing code of the fixture star:
// T type, N number, K keyword, P plain, C comment, S string, "-" no colour, "?" another colour.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Quillary/CodeGeneratorService.h"
#include "ShapeFixtures.h"
#include "foundation/Files.h"
#include "snippets/LayerCodeStyle.h"
#include "snippets/SyntaxHighlighter.h"

namespace mirelo::highlight_fixtures {

inline char colourLetter(const std::optional<plat::Color>& colour) {
    if (!colour) return '-';
    const std::pair<const plat::Color&, char> letters[] = {
        {syntaxTypeColor(), 'T'},  {syntaxNumberColor(), 'N'},  {syntaxKeywordColor(), 'K'},
        {syntaxPlainColor(), 'P'}, {syntaxCommentColor(), 'C'}, {syntaxStringColor(), 'S'},
    };
    for (const auto& [known, letter] : letters)
        if (*colour == known) return letter;
    return '?';
}

// One letter per UTF-16 unit.
inline std::string colourLetters(const plat::AttributedString& text) {
    std::string letters;
    for (const auto& run : text.runs())
        letters.append(run.range.length, colourLetter(run.attributes.foregroundColor));
    return letters;
}

// One letter per character (code point), as a reader of whole characters sees the text.
inline std::string colourLettersPerCharacter(const plat::AttributedString& text) {
    std::string perUnit = colourLetters(text), letters;
    const std::u16string& units = text.utf16();
    for (std::size_t i = 0; i < units.size() && i < perUnit.size(); ++i)
        if (units[i] < 0xDC00 || units[i] > 0xDFFF) letters += perUnit[i];
    return letters;
}

// A star of `points` tips with one curved edge: a path of as many elements as a test wants.
inline plat::Path starPath(int points) {
    plat::Path path;
    for (int i = 0; i < 2 * points; ++i) {
        double angle = M_PI * i / points, radius = i % 2 ? 20 : 50;
        plat::Point p{60 + radius * std::sin(angle), 60 - radius * std::cos(angle)};
        if (i == 0)
            path.moveTo(p);
        else if (i == 1)
            path.curveTo({p.x - 5, p.y - 5}, {p.x + 5, p.y + 5}, p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// The drawing code of the fixture layer "Star 1" (every kind of fill, border and shadow, dashed,
// turned) as the shape window makes it: its SVG read by Vectrine, its style ours. With `points`,
// the star of that many tips instead of the SVG's path.
inline std::string starCode(Quillary::CodeGeneratorLang lang, bool playMode, int points = 0) {
    const std::string folder = plat::fs::makeTemporaryDirectory("highlight-star");
    std::ofstream(folder + "/star.svg", std::ios::binary) << fixtures::starSVG();
    auto item = Vectrine::SVGServiceImp().processFile(folder + "/star.svg");
    std::filesystem::remove_all(folder);
    if (!item) return {};
    auto layer = fixtures::starLayer();
    const double baseline = layer->multiplier();
    auto style = std::make_shared<LayerCodeStyle>(*layer, item->attributes(), baseline);
    auto path = std::make_shared<const plat::Path>(points > 0 ? starPath(points) : item->path());
    Quillary::CodeGeneratorOptions options(
        layer->variableName().value_or(""), lang, playMode, style->borderOptions(),
        std::make_shared<LayerContextOptions>(layerCodeRotation(*layer, baseline)));
    return Quillary::CodeGeneratorServiceImp().generate(Quillary::CodeGeneratorSource(path, style), options);
}

}  // namespace mirelo::highlight_fixtures
