// The highlighters' colours, one letter per UTF-16 unit (see HighlightFixtures.h), for the cases the
// rule tables decide: rule order, case, lookahead, names that are no patterns, and fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "HighlightFixtures.h"
#include "foundation/Log.h"
#include "foundation/Text.h"
#include "model/Layer.h"
#include "snippets/DetailsHighlighter.h"
#include "snippets/HighlightRules.h"
#include "snippets/SyntaxHighlighter.h"

namespace mirelo {
namespace {

using highlight_fixtures::colourLetters;

// Checks the highlighters from the outside and from within. Tables of short snippets fix the
// colour of each character; other tests run each rule's hand-written scanner and its regular
// expression over the same text and require the same result. A third group bounds CPU time and the
// work counter on texts built to be expensive, and the last tests cover patterns that give up or
// do not compile. Colours are compared as strings of letters, with "-" for a character that has
// none.
struct HighlightCase {
    SnippetLanguage language;
    std::vector<std::string> names;
    std::string code;
    std::string letters;
};

// "rectangle2" ends in a digit so that the number rule and the names rule both claim that
// character, which makes their order visible.
const std::vector<std::string> kStarNames = {"context", "rectangle2", "demoView"};

// A row is read letter under character. In "x.miterLimit = 4" the x has no colour, the eleven
// characters of ".miterLimit" with its dot are a type, three more have none, and the 4 is a
// number. In CSS the same word changes with its place: "left" is a property in "left: 0;" and a
// value in "float: left;".
TEST(Highlighters, ColourEachCharacterAsTheRuleTablesSay) {
    const HighlightCase cases[] = {
        // The digit is painted as a number, then plain again by the names rule.
        {SnippetLanguage::swift, kStarNames, "let rectangle2 = UIBezierPath()",
         /*                               */ "KKK-PPPPPPPPPP---TTTTTTTTTTTT--"},
        {SnippetLanguage::swift, kStarNames, "CGContextSaveGState()",
         /*                               */ "TTTTTTTTTTTTTTTTTTT--"},
        // Names are case-sensitive: "Context" inside the function keeps the type colour.
        {SnippetLanguage::swift, kStarNames, "CGContextAddPath(context, path)",
         /*                               */ "TTTTTTTTTTTTTTTT-PPPPPPP-------"},
        {SnippetLanguage::swift, kStarNames, "x.miterLimit = 4; p.moveToPoint(q)",
         /*                               */ "-TTTTTTTTTTT---N---TTTTTTTTTTTT---"},
        {SnippetLanguage::swift3, kStarNames, "// Inner Shadows\nvar variable",
         /*                                */ "CCCCCCCCCCCCCCCC-KKK-KKK-----"},
        {SnippetLanguage::swift3, kStarNames, "fatalError(\"Current graphics context is not available\")",
         "TTTTTTTTTT-SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS-"},
        // Objective-C has no error-message rule: only the name inside the literal is coloured.
        {SnippetLanguage::objC, kStarNames, "@\"Current graphics context is not available\"",
         /*                              */ "-------------------PPPPPPP------------------"},
        {SnippetLanguage::objC, kStarNames, "[rectangle2 moveToPoint: CGPointMake(1, 2)];",
         /*                              */ "-PPPPPPPPPP-TTTTTTTTTTT--TTTTTTTTTTT-N--N---"},
        // Names stand for themselves: white space, "#", "[" and "|" included.
        {SnippetLanguage::swift3, {"x|.*"}, "x|.* xx", "PPPP---"},
        {SnippetLanguage::swift3, {"Star 1"}, "Star 1 Star1", "PPPPPP-----N"},
        {SnippetLanguage::swift3, {"a#b", "c"}, "a#b c", "PPP-P"},
        {SnippetLanguage::swift3, {"s[1", "q"}, "s[1 q", "PPP-P"},
        {SnippetLanguage::swift3, {}, "", ""},
        // CSS: a property name only before a colon, a value keyword only before neither "-" nor ":".
        {SnippetLanguage::css, {}, "font-size: 12px;", "KKKKKKKKK--NNNN-"},
        {SnippetLanguage::css, {}, "float: left;", "KKKKK--PPPP-"},
        {SnippetLanguage::css, {}, "left: 0;", "KKKK--N-"},
        {SnippetLanguage::css, {}, "color: #FF0000;", "KKKKK--SSSSSSS-"},
        {SnippetLanguage::css, {}, "/* a\nb */ c", "CCCCCCCCC--"},
        {SnippetLanguage::css, {}, "/* a */ b /* c */", "CCCCCCC---CCCCCCC"},
        {SnippetLanguage::css, {}, "content: \"a\\\"b\";", "KKKKKKK--SSSSSS-"},
        {SnippetLanguage::css, {}, "COLOR: RED", "KKKKK--PPP"},
        {SnippetLanguage::css, {}, "radial-gradient(", "PPPPPPPPPPPPPPP-"},
        {SnippetLanguage::css, {}, "repeat-x", "PPPPPPPP"},
        {SnippetLanguage::css, {}, "width: 10px !important;", "KKKKK--NNNN-TTTTTTTTTT-"},
    };
    for (const auto& c : cases) {
        auto text = syntaxHighlighter(c.language)->highlight(c.code, c.names);
        // Highlighting may only add attributes; the characters themselves have to come back
        // unchanged.
        EXPECT_EQ(text.string(), c.code);
        EXPECT_EQ(colourLetters(text), c.letters) << caseName(c.language) << ": " << c.code;
    }
}

TEST(Highlighters, DrawingCodeCarriesTheCodeFontToItsLastCharacterAndCSSNone) {
    // The emoji takes two UTF-16 units; the digit after it is found at its UTF-16 place.
    const std::string code = "// Fills \xF0\x9F\x8E\xA8 2";
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        auto text = syntaxHighlighter(language)->highlight(code, std::vector<std::string>{});
        // The digit is the 14th byte but the 12th UTF-16 unit, counted from 0, because the emoji
        // takes four bytes and two units. Positions counted in bytes would paint past the end.
        EXPECT_EQ(colourLetters(text), "CCCCCCCC----N");
        std::size_t covered = 0;
        for (const auto& run : text.runs()) {
            EXPECT_EQ(run.attributes.font, syntaxFont());
            covered += run.range.length;
        }
        // The lengths of the runs add up to the whole text, so no stretch is left without a font,
        // not even one without a colour.
        EXPECT_EQ(covered, text.length());
    }
    auto css = CSSSyntaxHighlighter().highlight("a { color: red; }", std::vector<std::string>{});
    for (const auto& run : css.runs()) EXPECT_FALSE(run.attributes.font);
    // An empty text yields no run at all, rather than an empty run that carries the font.
    EXPECT_TRUE(
        syntaxHighlighter(SnippetLanguage::swift)->highlight("", std::vector<std::string>{}).runs().empty());
}

TEST(Highlighters, TheCodeFontIsMenloElseTheElevenPointSystemFont) {
    // Chosen by the same fallback, so the test also holds on a machine without Menlo.
    const plat::Font expected = plat::Font::named("Menlo", 11).value_or(plat::Font::systemFont(11));
    EXPECT_EQ(syntaxFont(), expected);
    EXPECT_EQ(syntaxStringColor(), plat::Color::calibratedRGB(196 / 255.0, 26 / 255.0, 22 / 255.0));
    EXPECT_EQ(syntaxPlainColor(), plat::Color::black());
}

TEST(Highlighters, ALayerGivesItsVariableNameBetweenContextAndDemoView) {
    auto layer = std::make_shared<Layer>();
    layer->name = "Star 1";
    // The expectations below are written for this variable name, so the test stops here if the
    // layer derives another.
    ASSERT_EQ(layer->variableName(), "star_1");
    const std::string code = "context star_1 demoView Star_1";
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        auto text = syntaxHighlighter(language)->highlight(code, *layer);
        EXPECT_EQ(text, syntaxHighlighter(language)->highlight(code, {"context", "star_1", "demoView"}));
        // "Star_1" with a capital is not the layer's name: its letters stay uncoloured and only
        // its digit is painted as a number. The digit of "star_1" is plain because the names are
        // painted after the numbers.
        EXPECT_EQ(colourLetters(text), "PPPPPPP-PPPPPP-PPPPPPPP------N");
    }
    auto unnamed = std::make_shared<Layer>();
    // A layer without a name gives no variable name, and the result is then an empty text rather
    // than uncoloured code. This holds for CSS too, although CSS makes no use of the name.
    ASSERT_FALSE(unnamed->variableName());
    for (auto language :
         {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC, SnippetLanguage::css})
        EXPECT_EQ(syntaxHighlighter(language)->highlight(code, *unnamed).length(), 0u);
    // For a named layer the CSS highlighter gives the same result as with no names at all.
    EXPECT_EQ(CSSSyntaxHighlighter().highlight("top: 1px", *layer),
              CSSSyntaxHighlighter().highlight("top: 1px", std::vector<std::string>{}));
}


// CPU time of the calling thread, in seconds.
double threadSeconds() {
    timespec t{};
    // Counts only the time this thread spends computing, so other work on the machine does not use
    // up the limits below.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Adds whole pieces until the size is reached, so the result may be longer than asked by up to one
// piece less a byte. The piece must not be empty, or the loop would not end.
std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

// The CSS rules as their patterns alone, without the scanners.
std::vector<highlighting::Rule> cssPatternsOnly() {
    // "auto" makes a copy here, so taking the scanners away does not touch the rules that other
    // calls receive.
    auto rules = highlighting::cssRules();
    for (auto& rule : rules) rule.scan = nullptr;
    return rules;
}

TEST(Highlighters, TheCSSScannersFindWhatTheirPatternsFind) {
    // Ordinary CSS first, then the places where scanner and pattern are likeliest to disagree:
    // properties after "*" or "_", keywords inside longer hyphenated words, escaped quotes and
    // line breaks in strings. Near the end accents, digits, underscores, a zero-width joiner and
    // emoji stand right beside keywords, where the edge of a word is hard to tell. The last
    // comment is left open.
    const std::string ordinary =
        "#main .card {\n  background-color: #FF00AA;\n  border: 1px solid rgba(0, 0, 0, 0.5);\n"
        "  font-family: \"Helvetica Neue\", 'Grüße \\' x', sans-serif;\n  width: 120px; /* wide */\n"
        "  *zoom: 1; _color: red; xcolor: blue; *ascent: 2; a*color: 3; border-top-color:x;\n"
        "  list-style-type: lower-alpha; font-size: x-large; background-repeat: no-repeat;\n"
        "  display: table-cell inline-table; float: left-side; text-align: center-left;\n"
        "}\n/* two\nlines */ p{color:RED;COLOR:Red} a:color:b:width: \"x\\\"y\" 'a\\\nb' \"open\n"
        "re\u0301d col\u0301or: \u00e9left left\u00e9 _left left_ -left left- 1left left1 \u200dleft\n"
        "\xf0\x9f\x98\x80red: \xf0\x9f\x98\x80 red\xf0\x9f\x98\x80 /* unclosed";
    // The repeated pieces place many possible beginnings close together, such as quotes that are
    // all escaped or comments opened again inside a comment.
    const std::string inputs[] = {ordinary,
                                  repeated("\\\"", 400),
                                  "\"" + repeated("\\\"", 400),
                                  repeated("/*", 300) + "*/" + repeated("/*", 300),
                                  repeated("color:", 200),
                                  repeated("a-", 500) + "red",
                                  repeated("'", 301),
                                  repeated("{\"", 300)};
    const auto patterns = cssPatternsOnly();
    for (const auto& input : inputs) {
        // Both calls take the same path through paint() and differ only in whether the rules carry
        // scanners.
        const auto scanned = highlighting::paint(input, highlighting::cssRules(), {});
        const auto matched = highlighting::paint(input, patterns, {});
        EXPECT_EQ(colourLetters(scanned), colourLetters(matched)) << input.substr(0, 80);
    }
}

// Every matched place of a rule over the text (an empty match paints nothing: left out), by its
// scanner or, with `pattern`, by its pattern.
std::vector<std::pair<std::size_t, std::size_t>> matchesOf(const highlighting::Rule& rule, std::u16string_view text,
                                                           bool pattern) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    const auto add = [&](MatchRange range) {
        // A pattern may match nothing at some place while a scanner reports no such place. Since
        // an empty match has no effect on the colours, it must not count as a difference.
        if (range.length) found.emplace_back(range.location, range.length);
    };
    if (!pattern) {
        EXPECT_TRUE(rule.scan(text, add));
    } else if (!rule.pattern.empty()) {
        // A rule whose pattern is empty does not get here and yields no places, so its scanner
        // must find none either. EXPECT does not stop the function, which is why the expression is
        // tested again before it is used.
        auto expression = highlighting::compiled(rule.pattern, rule.options);
        EXPECT_TRUE(expression) << rule.pattern;
        if (expression) {
            EXPECT_TRUE(expression->forEachMatch(text, add));
        }
    }
    return found;
}

// The drawing-code rules' scanners (word lists, digits, names, section comments, the error
// message) against ICU's search for their patterns: the same places, on the real drawing code
// and on text made of fragments where the two could differ: case folding beyond ASCII, "." before
// line ends and two-unit characters, words within words, names in any order or empty.
TEST(Highlighters, TheDrawingCodeScannersFindWhatTheirPatternsFind) {
    using Quillary::CodeGeneratorLang;
    // Thirty texts in the end: drawing code in three languages, each plain and in its play
    // version, and 24 mixtures of the fragments below.
    std::vector<std::string> texts;
    for (auto lang : {CodeGeneratorLang::swift2, CodeGeneratorLang::swift3, CodeGeneratorLang::objc})
        for (bool play : {false, true}) texts.push_back(highlight_fixtures::starCode(lang, play));
    // Several fragments equal a listed word only under Unicode case folding: U+212A folds to "k",
    // U+017F to "s", and the single character U+FB06 to the two letters "st". A scanner that folds
    // unit by unit would miss such a word or get its length wrong. Others are halves of words,
    // which the mixture may join into a whole one.
    const char* const fragments[] = {
        "UIKit", "uikit", "UI\u212Ait", "CGContextRe\uFB06oreGState", "CGContextRestoreGState", "CGContext\u017FaveGState",
        "\u017F", "\u00DF", "\u1E9E", "\uFB01", "\u0130mport", "import", "IMPORT", "\u0131f", "if", "ifx", ".move",
        ".moveToPoint", "\n", "\r\n", "\u2028", "\u0085", "\xF0\x9F\x98\x80", "x", ".", "..close", ".cl\u00F6se",
        "@end", "@END", "@implementation", "// Fills", "// fills", "//  Fills", "// Inner Shadows", "// Shadow",
        "\"Current graphics context is not available\"", "\"current GRAPHICS context", " is not available\"",
        "context", "Context", "star_1", "demoView", "st\u00e4r", "\u00e4", "\u0301", "var", "variable", "letvar",
        "CGContextSetLine", "Width", "Cap", "\uFF35\uFF29\uFF2B\uFF49\uFF54", "h\u1E96", "\u01F0", "\xFF", "1", "23",
        " ", "(", ")", "CGColor", "CGColorGetAlpha", "kCGLineCapRound", "self", "FALSE", "true", "fatalError", "nil",
        "\u212A", "CGPath", "CGPointMake", "setLineDash", ".setLineDash"};
    // A fixed seed and an own generator give the same texts on each run, so a reported difference
    // can be produced again.
    std::uint32_t seed = 12345;
    const auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator that wraps at 2^32 repeat after few steps; dropping eight of
        // them keeps the choice of fragments from falling into a short cycle.
        return seed >> 8;
    };
    for (int t = 0; t < 24; ++t) {
        std::string text;
        for (int k = 0; k < 300; ++k) text += fragments[random() % std::size(fragments)];
        texts.push_back(text);
    }
    // The lists aim at overlaps: a name that begins another, in both orders, names that share
    // their ends, an empty name among others, and no names at all. "\xFF" and "\x80" are not
    // well-formed UTF-8, so converting them to UTF-16 is covered as well.
    const std::vector<std::vector<std::string>> nameLists = {
        {"context", "star_1", "demoView"}, {"a", "ab", "b"}, {"ab", "a"}, {"context", "", "demoView"},
        {"x|.*", "Star 1", "\u00e4", "\xF0\x9F\x98\x80", "\xFF"}, {"textext", "tex", "ext", "context", "t"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\x80"}, {}};
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        for (const auto& names : nameLists) {
            // The rules are built anew for each list, because the names become part of them.
            const auto rules = highlighting::drawingCodeRules(language, names);
            for (const auto& rule : rules) {
                // Each drawing-code rule needs a scanner; matchesOf() calls it without asking, and
                // calling an empty std::function throws.
                ASSERT_TRUE(rule.scan) << caseName(language) << ": " << rule.pattern.substr(0, 40);
                for (const auto& text : texts) {
                    const std::u16string units = plat::text::toUTF16(text);
                    const auto scanned = matchesOf(rule, units, false), matched = matchesOf(rule, units, true);
                    // Counts the places both lists agree on from the start, which gives the index
                    // of the first difference.
                    std::size_t first = 0;
                    while (first < scanned.size() && first < matched.size() && scanned[first] == matched[first]) ++first;
                    EXPECT_EQ(scanned.size(), matched.size());
                    if (first < scanned.size() || first < matched.size()) {
                        // The condition above ensures that at least one list has an entry at this
                        // index. The pattern's place is preferred, and the scanner's is taken when
                        // the pattern's list has already ended.
                        const std::size_t from = first < matched.size() ? matched[first].first
                                                                        : scanned[first].first;
                        // Names the rule by the first 40 bytes of its pattern and prints each
                        // place as start+length. The excerpt begins ten units before the
                        // difference: for a match at 25 it shows units 15 to 54, for one at 4 it
                        // begins at 0.
                        ADD_FAILURE() << caseName(language) << ": " << rule.pattern.substr(0, 40) << ": match " << first
                                      << " differs: scanned "
                                      << (first < scanned.size() ? std::to_string(scanned[first].first) + "+" + std::to_string(scanned[first].second) : "none")
                                      << ", pattern "
                                      << (first < matched.size() ? std::to_string(matched[first].first) + "+" + std::to_string(matched[first].second) : "none")
                                      << ", near: "
                                      << plat::text::fromUTF16(std::u16string_view(units).substr(
                                             from > 10 ? from - 10 : 0, 40));
                    }
                }
            }
        }
    }
}

// Hostile CSS of 100 KB (unterminated strings and comments, runs of one character, deep nesting)
// is coloured in well under a second of CPU, as 1 MB of ordinary CSS is in a few.
TEST(Highlighters, HostileCSSIsColouredInTimeLinearInItsSize) {
    // 102400 bytes. Work growing with the square of the size would take some ten thousand million
    // steps, far beyond a second, so the limit separates linear from quadratic without being
    // tight.
    const std::size_t kHostile = 100 * 1024;
    const std::pair<const char*, std::string> inputs[] = {
        {"unterminated string of escapes", "\"" + repeated("\\\"", kHostile)},
        {"unterminated single quotes", "'" + repeated("\\'a", kHostile)},
        {"unclosed comments", repeated("/*", kHostile)},
        {"one character", std::string(kHostile, 'a')},
        {"digits", std::string(kHostile, '7')},
        {"colons", std::string(kHostile, ':')},
        {"hyphens and letters", repeated("a-", kHostile)},
        {"nesting", repeated("{", kHostile / 2) + repeated("}", kHostile / 2)},
        {"property names without colons", repeated("border-top-color ", kHostile)},
    };
    for (const auto& [name, input] : inputs) {
        const double before = threadSeconds();
        const auto text = CSSSyntaxHighlighter().highlight(input, std::vector<std::string>{});
        EXPECT_LT(threadSeconds() - before, 1.0) << name;
        // A quick answer must not come from dropping the text, so its full size is checked as
        // well.
        EXPECT_EQ(text.string().size(), input.size()) << name;
    }
}

// The work each highlighter counts (engine and scanner steps, the fuzz target's measure) stays
// within a bound linear in the text on the worst texts of each rule: each scanner's longest read
// back at every place, unclosed strings and comments, one character, deep nesting.
TEST(Highlighters, EveryHighlighterDoesWorkLinearInTheText) {
    const std::size_t kSize = 64 * 1024;
    // A name of 41 letters. The first input repeats its first 40, so a comparison begun at the
    // start of each piece fails only at the very last letter.
    const std::string firstName = "uigraphicsgetimagefromcurrentimagecontexx";
    const std::vector<std::string> inputs = {
        repeated("uigraphicsgetimagefromcurrentimagecontex", kSize),
        repeated("x.drawsbeforestartlocatio", kSize),
        repeated("cgcontextsetstrokecolorwithcolo", kSize),
        repeated("// inner shadow", kSize),
        "\"" + repeated("current graphics context is not availabl", kSize),
        repeated("\u00DF\uFB06\u017F\u212A", kSize),
        repeated("a-", kSize / 3) + ":" + repeated("a-a:", kSize / 2),
        repeated("border-top-colo:", kSize),
        "\"" + repeated("\\\"", kSize),
        repeated("/*", kSize),
        std::string(kSize, 'C'),
        repeated("{(", kSize / 2) + repeated(")}", kSize / 2),
        repeated("0.5px ", kSize),
    };
    double worst = 0;
    for (auto language : {SnippetLanguage::css, SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        for (const auto& input : inputs) {
            // The counter runs on from one call to the next, so each measurement is the difference
            // between two readings.
            const std::uint64_t before = highlighting::workDone();
            const auto text = syntaxHighlighter(language)->highlight(input, {"context", firstName, "demoView"});
            // Divided by the real size of the input, because repeated() may go a little over
            // kSize.
            const double perByte = double(highlighting::workDone() - before) / double(input.size());
            worst = std::max(worst, perByte);
            // At 65536 bytes, quadratic work would come to about 65536 steps per byte. The bound
            // of 128 therefore leaves room for many rules while still catching a scanner that
            // starts over at each place.
            EXPECT_LT(perByte, 128) << caseName(language) << ": " << input.substr(0, 40);
            EXPECT_EQ(text.string(), input);
        }
    }
    // Shows how much of the bound is used, so a slow rise can be noticed before the test fails.
    std::printf("most work per byte: %.1f\n", worst);
}

// The names come from a design (a layer's name, a palette's colours): long names that almost
// match at every place of 80 KB of code are found in work linear in the code, not in the code
// times the names' length (2.6 s for three names).
TEST(Highlighters, LongNamesAreFoundInWorkLinearInTheCode) {
    // The names agree in their first 3000 letters, two of them in 4000, and differ only in the
    // last one. Comparing each name afresh at each place would read thousands of letters per
    // place.
    const std::string prefix(4000, 'a');
    const std::vector<std::string> names = {prefix + "b", prefix.substr(0, 3000) + "c", prefix + "d"};
    // Each line holds 3998 letters "a", two short of what the longer names need, so neither of
    // them can match. The line break ends the run and makes the search begin again; 21 such lines
    // reach the size asked for.
    std::string code = repeated(std::string(3998, 'a') + "\n", 80 * 1024);
    // One real occurrence at the very end shows that the search still finds a long name and is not
    // quick merely because it has stopped looking.
    code += names[1] + "\n";
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        const std::uint64_t before = highlighting::workDone();
        const auto text = syntaxHighlighter(language)->highlight(code, names);
        const double perByte = double(highlighting::workDone() - before) / double(code.size());
        EXPECT_LT(perByte, 16) << caseName(language);
        // The last unit is the line break, so length - 2 is the "c" that ends the name. It has the
        // plain colour only if the name was found as a whole.
        EXPECT_EQ(text.attributesAt(text.length() - 2).foregroundColor, syntaxPlainColor()) << caseName(language);
    }
}

// A pattern that backtracks without end gives up at the wrapper's step limit: the text is shown
// uncoloured, with one log line, in bounded time.
TEST(Highlighters, APatternBeyondTheStepLimitLeavesTheTextUncoloured) {
    auto expression = RegularExpression::compile("(x+x+)+y");
    ASSERT_TRUE(expression);
    // Without a "y" no match exists, but the nested repetitions can divide forty letters in a vast
    // number of ways, and the engine tries them one after another until the limit stops it.
    const std::u16string text(40, u'x');
    const double before = threadSeconds();
    std::size_t matches = 0;
    // False means that the search was given up, which differs from a finished search that found
    // nothing.
    EXPECT_FALSE(expression->forEachMatch(text, [&](MatchRange) { ++matches; }));
    EXPECT_LT(threadSeconds() - before, 2.0);
    EXPECT_EQ(matches, 0u);
    // The same compiled expression still works after giving up: the limit applies to a search and
    // does not wear out the object.
    EXPECT_TRUE(expression->forEachMatch(u"xxy", [&](MatchRange) { ++matches; }));
    EXPECT_EQ(matches, 1u);

    // Has to exist before paint() runs, or the message would not be captured.
    plat::LogCapture log;
    // The first rule alone would colour all forty letters as numbers. The result has to be without
    // colour nonetheless, so a rule that gives up also takes back what the rules before it
    // painted.
    const std::vector<highlighting::Rule> rules = {{"x", 0, syntaxNumberColor()}, {"(x+x+)+y", 0, syntaxKeywordColor()}};
    const auto shown = highlighting::paint(std::string(40, 'x'), rules, {});
    EXPECT_EQ(colourLetters(shown), std::string(40, '-'));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Highlighting gave up on 40 bytes of code: shown uncoloured"}));
}

TEST(DetailsHighlighterTest, OneFontAndColourOverTheTextAndABadWordListIsLogged) {
    const plat::TextAttributes details =
        plat::TextAttributes::withFont(plat::Font::systemFont(12), plat::Color::text());
    const std::string text = "Thickness: 2pt  Position: inside";
    // The listed words do occur in the text, yet the result is one single run: they are not set
    // apart from the rest.
    auto rendered = DetailsHighlighter::render(text, {"Thickness:", "Position:"});
    ASSERT_EQ(rendered.runs().size(), 1u);
    EXPECT_EQ(rendered.runs()[0].attributes, details);
    EXPECT_EQ(rendered.runs()[0].range.length, rendered.length());

    plat::LogCapture log;
    // "(" does not compile as a regular expression. The text is still shown whole and in the usual
    // style, and the arrow, three bytes long, comes through unharmed.
    auto bad = DetailsHighlighter::render("Sort by: \xE2\x86\x91 Natural", {"Sort", "("});
    ASSERT_EQ(bad.runs().size(), 1u);
    EXPECT_EQ(bad.runs()[0].attributes, details);
    EXPECT_EQ(bad.string(), "Sort by: \xE2\x86\x91 Natural");
    ASSERT_EQ(log.messages().size(), 1u);
    // Only the beginning of the message is compared, so the wording of the reason that follows is
    // free to change.
    EXPECT_EQ(log.messages()[0].rfind("ERROR: DetailsHighlighter.render: ", 0), 0u) << log.messages()[0];
}

}  // namespace
}  // namespace mirelo
