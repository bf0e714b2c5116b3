/*
 * Colours generated Swift 2, Swift 3 and Objective-C drawing code for display. A caller gets the
 * highlighter of a language from syntaxHighlighter and passes it the code with either a layer or a
 * list of names; the layer form only builds that list. The language's class then has
 * drawingCodeRules assemble an ordered list of rules, each a pattern with its colour and a
 * scanner, and hands it to highlighting::paint with the base font. Word tables, colours and the
 * font are built on first use and shared from then on, while the names rule is made anew for each
 * call.
 */
#include "snippets/SyntaxHighlighter.h"

#include "model/Layer.h"
#include "snippets/HighlightRules.h"

namespace mirelo {

using highlighting::namesPattern;
using highlighting::Rule;
using highlighting::wordList;

// Falls back to the system font at the same size when the named font is not available, so callers
// have a font in either case. The choice is made on the first call and kept while the program
// runs.
const plat::Font& syntaxFont() {
    static const plat::Font font =
        plat::Font::named(kSyntaxFontName, kSyntaxFontSize).value_or(plat::Font::systemFont(kSyntaxFontSize));
    return font;
}

// The colours are function-local statics because the rule tables below are built from them:
// calling the function makes the colour exist before a table copies it, whatever is used first.
const plat::Color& syntaxTypeColor() {
    static const plat::Color color = plat::Color::calibratedRGB(0.359, 0.149, 0.601);
    return color;
}
const plat::Color& syntaxNumberColor() {
    static const plat::Color color = plat::Color::calibratedRGB(0.11, 0.0, 0.81);
    return color;
}
const plat::Color& syntaxKeywordColor() {
    static const plat::Color color = plat::Color::calibratedRGB(0.722, 0.2, 0.631);
    return color;
}
// The colour of the names rule, so the layer's own identifiers are given black and not the colour
// of types or keywords.
const plat::Color& syntaxPlainColor() {
    static const plat::Color color = plat::Color::black();
    return color;
}
const plat::Color& syntaxCommentColor() {
    static const plat::Color color = plat::Color::calibratedRGB(0.0, 0.475, 0.0);
    return color;
}
const plat::Color& syntaxStringColor() {
    // Components are given out of 255 and scaled to the range 0 to 1, so 196 becomes about 0.769.
    // The .0 matters: 196 / 255 in integers would be 0.
    static const plat::Color color = plat::Color::calibratedRGB(196 / 255.0, 26 / 255.0, 22 / 255.0);
    return color;
}

plat::AttributedString SyntaxHighlighter::highlight(const std::string& code, const Layer& layer) const {
    auto name = layer.variableName();
    // A layer without a variable name gives an empty string, not uncoloured code, so a caller that
    // has to show the text anyway passes a list of names instead.
    if (!name) return {};
    // A layer whose variable name is star gives the names context, star and demoView. Spelling out
    // the vector type selects the overload that takes names, which the language classes implement.
    return highlight(code, std::vector<std::string>{"context", *name, "demoView"});
}

// The caller owns the new highlighter, which is never null. The switch has no default, so a
// compiler that checks enum switches can point here when a language is added.
std::unique_ptr<SyntaxHighlighter> syntaxHighlighter(SnippetLanguage language) {
    switch (language) {
        case SnippetLanguage::swift:
            return std::make_unique<SwiftSyntaxHighlighter>();
        case SnippetLanguage::swift3:
            return std::make_unique<Swift3SyntaxHighlighter>();
        case SnippetLanguage::objC:
            return std::make_unique<ObjectiveCSyntaxHighlighter>();
        case SnippetLanguage::css:
            break;
    }
    // Reached for css through the break, and for a value outside the enumerators, so that every
    // path returns a highlighter.
    return std::make_unique<CSSSyntaxHighlighter>();
}

namespace {

// The rules with the scanners that find what their patterns find, in one pass: ICU's search for a
// list of 50 words costs about 100 ns a character, and any text it is given is coloured on the
// main thread.
std::vector<Rule> scanned(std::vector<Rule> rules) {
    // Each rule keeps its pattern and gains a scanner beside it. The two have to find the same
    // matches, or the colouring would depend on which of them is used.
    for (auto& rule : rules) {
        // The digit rule has to be tested first, since it is case-insensitive too and would
        // otherwise be taken for a word list. The comparison is on the exact text: "[0-9]+" would
        // go to wordListScanner. Options are compared for equality, so a rule with other or
        // additional flags passes through unchanged.
        if (rule.pattern == "[0-9]")
            rule.scan = highlighting::scanDigits;
        else if (rule.options == RegularExpression::CaseInsensitive)
            rule.scan = highlighting::wordListScanner(rule.pattern);
    }
    return rules;
}

// Only these seven headings get the comment colour; there is no general rule for "//". A heading
// added to the generated code therefore has to be added here as well.
const std::string& sectionCommentWords() {
    static const std::string words = wordList({"// Fills", "// Borders", "// Shadows", "// Inner Shadows",
                                               "// Setup", "// Drawing code", "// Transforms"});
    return words;
}

// The words stand as the tables give them: "." is any character, a word twice is joined twice.
const std::vector<Rule>& swift2Rules() {
    // The order is types, then functions and members in the same colour, then digits, then
    // keywords. The digit pattern matches one character at a time, so 12.5 is three matches, with
    // the point left out. Matching ignores case throughout, so "true" also finds "TRUE". The
    // static makes scanned run once, not for each snippet.
    static const std::vector<Rule> rules = scanned({
        {wordList({"UIBezierPath", "CGPointMake", "CGRectMake", "CGSizeMake", "CGColor", "UIColor",
                   "UIImageView", "XCPlaygroundPage", "CGBlendMode", "CGLineJoin", "CGLineCap",
                   "CGGradientDrawingOptions", "fatalError"}),
         RegularExpression::CaseInsensitive, syntaxTypeColor()},
        {wordList({"CGColorCreateCopyWithAlpha",
                   "CGColorGetAlpha",
                   "CGContextBeginPath",
                   "UIGraphicsBeginImageContextWithOptions",
                   "UIGraphicsGetCurrentContext",
                   "UIGraphicsGetImageFromCurrentImageContext",
                   "UIGraphicsEndImageContext",
                   "CGContextAddPath",
                   "CGGradientCreateWithColors",
                   "CGContextSetAlpha",
                   "CGContextSetMiterLimit",
                   "CGContextTranslateCTM",
                   "CGContextScaleCTM",
                   "CGContextRotateCTM",
                   "CGContextSetBlendMode",
                   "CGContextBeginTransparencyLayer",
                   "CGContextEndTransparencyLayer",
                   "CGContextStrokePath",
                   "CGContextEOFillPath",
                   "CGContextSetShadowWithColor",
                   "CGContextSetLineWidth",
                   "CGContextSetLineCap",
                   "CGContextSetLineJoin",
                   "CGContextEOClip",
                   "CGContextClip",
                   "CGContextSetStrokeColorWithColor",
                   "CGContextSetFillColorWithColor",
                   "CGContextDrawLinearGradient",
                   "CGContextDrawRadialGradient",
                   "CGContextSaveGState",
                   "CGContextRestoreGState",
                   ".usesEvenOddFillRule",
                   ".lineCapStyle",
                   ".lineJoinStyle",
                   ".miterLimit",
                   ".moveToPoint",
                   ".addLineToPoint",
                   ".addCurveToPoint",
                   ".closePath",
                   ".Butt",
                   ".Miter",
                   ".Round",
                   ".Square",
                   ".Bevel",
                   ".Round",
                   ".backgroundColor"}),
         RegularExpression::CaseInsensitive, syntaxTypeColor()},
        {"[0-9]", RegularExpression::CaseInsensitive, syntaxNumberColor()},
        {wordList({"import", "let", "nil", "extension", "class", "func", "return", "var", "else", "guard",
                   "true", "false"}),
         RegularExpression::CaseInsensitive, syntaxKeywordColor()},
    });
    return rules;
}

// Swift 3 turned the CGContext functions into members, so this table lists .saveGState where the
// Swift 2 one has CGContextSaveGState. The UIGraphics functions kept their names and stand in
// both.
const std::vector<Rule>& swift3Rules() {
    static const std::vector<Rule> rules = scanned({
        {wordList({"UIKit", "PlaygroundSupport", "UIImageView", "PlaygroundPage", "UIColor", "CGSize",
                   "CFArray", "CGPoint", "CGGradient", "UIBezierPath", "fatalError"}),
         RegularExpression::CaseInsensitive, syntaxTypeColor()},
        {wordList({"UIGraphicsBeginImageContextWithOptions",
                   "UIGraphicsGetCurrentContext",
                   "UIGraphicsGetImageFromCurrentImageContext",
                   "UIGraphicsEndImageContext",
                   ".cgPath",
                   ".evenOdd",
                   ".copy",
                   ".lineCapStyle",
                   ".lineJoinStyle",
                   ".miterLimit",
                   ".rotate",
                   ".move",
                   ".addLine",
                   ".addCurve",
                   ".close",
                   ".usesEvenOddFillRule",
                   ".lineCapStyle",
                   ".lineJoinStyle",
                   ".saveGState",
                   ".restoreGState",
                   ".addPath",
                   ".clip",
                   ".setAlpha",
                   ".beginTransparencyLayer",
                   ".setShadow",
                   ".setBlendMode",
                   ".setFillColor",
                   ".fillPath",
                   ".endTransparencyLayer",
                   ".setLineWidth",
                   ".setStrokeColor",
                   ".strokePath",
                   ".drawLinearGradient",
                   ".drawsBeforeStartLocation",
                   ".drawsAfterEndLocation",
                   ".drawRadialGradient",
                   ".setLineCap",
                   ".setLineJoin",
                   ".setMiterLimit",
                   ".setLineDash",
                   ".replacePathWithStrokedPath",
                   ".butt",
                   ".miter",
                   ".cgColor",
                   ".round",
                   ".square",
                   ".bevel",
                   ".round",
                   ".backgroundColor"}),
         RegularExpression::CaseInsensitive, syntaxTypeColor()},
        {"[0-9]", RegularExpression::CaseInsensitive, syntaxNumberColor()},
        {wordList({"import", "let", "nil", "extension", "class", "func", "return", "var", "else", "if",
                   "guard", "false", "true"}),
         RegularExpression::CaseInsensitive, syntaxKeywordColor()},
    });
    return rules;
}

// Path methods stand without the leading dot here, because Objective-C sends them as messages, as
// in [path moveToPoint:...], while properties such as .miterLimit keep it. The keywords
// @implementation and @end include their at sign.
const std::vector<Rule>& objectiveCRules() {
    static const std::vector<Rule> rules = scanned({
        {wordList({"UIBezierPath", "CGPointMake", "CGRectMake", "CGSizeMake", "CGColor", "UIColor",
                   "UIImageView", "XCPlaygroundPage", "CGBlendMode", "CGLineJoin", "CGLineCap",
                   "CGGradientDrawingOptions", "CGPath"}),
         RegularExpression::CaseInsensitive, syntaxTypeColor()},
        {wordList({"CGColorCreateCopyWithAlpha",
                   "CGColorGetAlpha",
                   "CGContextBeginPath",
                   "UIGraphicsBeginImageContextWithOptions",
                   "UIGraphicsGetCurrentContext",
                   "UIGraphicsGetImageFromCurrentImageContext",
                   "UIGraphicsEndImageContext",
                   "CGContextAddPath",
                   "CGGradientCreateWithColors",
                   "CGContextSetAlpha",
                   "CGContextSetMiterLimit",
                   "CGContextTranslateCTM",
                   "CGContextScaleCTM",
                   "CGContextRotateCTM",
                   "CGContextSetBlendMode",
                   "CGContextBeginTransparencyLayer",
                   "CGContextEndTransparencyLayer",
                   "CGContextStrokePath",
                   "CGContextEOFillPath",
                   "CGContextSetShadowWithColor",
                   "CGContextSetLineWidth",
                   "CGContextSetLineCap",
                   "CGContextSetLineJoin",
                   "CGContextEOClip",
                   "CGContextClip",
                   "CGContextSetStrokeColorWithColor",
                   "CGContextSetFillColorWithColor",
                   "CGContextDrawLinearGradient",
                   "CGContextDrawRadialGradient",
                   "CGContextSaveGState",
                   "CGContextRestoreGState",
                   ".usesEvenOddFillRule",
                   ".lineCapStyle",
                   ".lineJoinStyle",
                   ".miterLimit",
                   "moveToPoint",
                   "addLineToPoint",
                   "addCurveToPoint",
                   "closePath",
                   "kCGLineCapButt",
                   "kCGLineCapRound",
                   "kCGLineCapSquare",
                   "kCGLineJoinBevel",
                   "kCGLineJoinMiter",
                   "kCGLineJoinRound"}),
         RegularExpression::CaseInsensitive, syntaxTypeColor()},
        {"[0-9]", RegularExpression::CaseInsensitive, syntaxNumberColor()},
        {wordList({"@implementation", "@end", "return", "self", "void", "FALSE", "TRUE"}),
         RegularExpression::CaseInsensitive, syntaxKeywordColor()},
    });
    return rules;
}

}  // namespace

// The table's first four rules, then the names (case-sensitive, free-spacing as the names rule is
// compiled), the section comments and, but for Objective-C, the error message.
std::vector<Rule> highlighting::drawingCodeRules(SnippetLanguage language,
                                                 const std::vector<std::string>& names) {
    // Copies the shared table, so the rules added below belong to this call alone and the static
    // stays at four. A language other than the two Swift ones gets the Objective-C table, css
    // included; the callers in the classes below pass swift, swift3 and objC.
    std::vector<Rule> rules = language == SnippetLanguage::swift    ? swift2Rules()
                              : language == SnippetLanguage::swift3 ? swift3Rules()
                                                                    : objectiveCRules();
    // Built for each call, since the names change with the layer. The rule gets its scanner
    // directly because scanned would skip it: its options are not CaseInsensitive. Pattern and
    // scanner have to come from the same list of names.
    rules.push_back({namesPattern(names), RegularExpression::AllowCommentsAndWhitespace, syntaxPlainColor(),
                     highlighting::namesScanner(names)});
    // The helper works on a vector, so a list of one rule goes in and its element is copied out
    // before the temporary list is destroyed. Neither this rule nor the next depends on the names,
    // so both are made once.
    static const Rule comments = scanned({{sectionCommentWords(), RegularExpression::CaseInsensitive, syntaxCommentColor()}})[0];
    // The quotes are part of the pattern, so they are coloured with the text. It is the only
    // string literal these rules colour; others get no string colour.
    static const Rule message = scanned({{"\"Current graphics context is not available\"",
                                          RegularExpression::CaseInsensitive, syntaxStringColor()}})[0];
    rules.push_back(comments);
    // Swift code ends up with seven rules, the table's four plus names, headings and message;
    // Objective-C ends up with six.
    if (language != SnippetLanguage::objC) rules.push_back(message);
    return rules;
}

namespace {
// Text that no rule matches has just the base attributes made from the syntax font. This helper
// stands after drawingCodeRules, which is a member of the highlighting namespace and so cannot sit
// among the file-local functions.
plat::AttributedString highlightDrawingCode(SnippetLanguage language, const std::string& code,
                                            const std::vector<std::string>& names) {
    return highlighting::paint(code, highlighting::drawingCodeRules(language, names),
                               plat::TextAttributes::withFont(syntaxFont()));
}
}  // namespace

// The three classes differ only in the language they pass, which decides the word table and
// whether the message rule is added. Another drawing-code language would need its own table, a
// branch in drawingCodeRules and a case in syntaxHighlighter.
plat::AttributedString SwiftSyntaxHighlighter::highlight(const std::string& code,
                                                         const std::vector<std::string>& names) const {
    return highlightDrawingCode(SnippetLanguage::swift, code, names);
}

plat::AttributedString Swift3SyntaxHighlighter::highlight(const std::string& code,
                                                          const std::vector<std::string>& names) const {
    return highlightDrawingCode(SnippetLanguage::swift3, code, names);
}

// The names are used exactly as given, as in the two Swift classes: context or demoView is covered
// only when the caller lists it, which the layer overload does by itself.
plat::AttributedString ObjectiveCSyntaxHighlighter::highlight(const std::string& code,
                                                              const std::vector<std::string>& names) const {
    return highlightDrawingCode(SnippetLanguage::objC, code, names);
}

}  // namespace mirelo
