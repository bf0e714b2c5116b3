#pragma once
// Highlighted texts written as one letter per character, and the drawing code of a fixture star:
// T type, N number, K keyword, P plain, C comment, S string, "-" no colour, "?" another colour.
#include <cmath>
#include <memory>
#include <string>

#include "Quillary/CodeGeneratorService.h"
#include "Quillary/tests/TestStyle.h"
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

// A star of `points` tips with one curved edge, filled, stroked and shadowed in every way the
// generator writes, turned by 30 degrees: its drawing code uses every template.
inline std::shared_ptr<const plat::Path> starPath(int points) {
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
    return std::make_shared<plat::Path>(path);
}

inline std::shared_ptr<quillary_test::Style> starStyle() {
    using namespace quillary_test;
    auto style = std::make_shared<Style>();
    auto linear = std::make_shared<Gradient>();
    linear->start = {0, 0};
    linear->end = {100, 80};
    linear->stopColors = {plat::Color::rgb(1, 0.8, 0), plat::Color::rgb(0.9, 0.2, 0.1, 0.5)};
    linear->stopLocations = {0, 1};
    auto radial = std::make_shared<Gradient>(*linear);
    radial->type = Quillary::CodeGeneratorStyleGradientType::radial;
    radial->radius = 40;
    style->paints = {Fill::solid(plat::Color::rgb(1, 0.75, 0)), Fill::gradient(linear),
                     Fill::gradient(radial)};
    style->strokes = {std::make_shared<Border>(2, Fill::solid(plat::Color::rgb(0.5, 0.25, 0))),
                      std::make_shared<Border>(1, Fill::gradient(linear)),
                      std::make_shared<Border>(1, Fill::gradient(radial))};
    style->drop = {std::make_shared<Shadow>(0, 2, 4, plat::Color::rgb(0, 0, 0, 0.5))};
    style->inner = {std::make_shared<Shadow>(1, 1, 3, plat::Color::rgb(0.2, 0.1, 0, 0.25))};
    return style;
}

inline std::string starCode(Quillary::CodeGeneratorLang lang, bool playMode, int points = 5) {
    auto style = starStyle();
    auto options = std::make_shared<quillary_test::BorderOptions>();
    options->dashed = true;
    options->dashes = {4, 2};
    options->join = plat::LineJoin::Round;
    options->cap = plat::LineCap::Square;
    Quillary::CodeGeneratorServiceImp service;
    return service.generate(
        Quillary::CodeGeneratorSource(starPath(points), style),
        Quillary::CodeGeneratorOptions("star_1", lang, playMode, options,
                                       std::make_shared<quillary_test::ContextOptions>(30)));
}

}  // namespace mirelo::highlight_fixtures
