#pragma once
// Generated code coloured as in an editor: a fixed-pitch font over the whole text, then colours
// laid on by an ordered list of regular-expression rules, each later rule painting over what an
// earlier one coloured. Positions are the UTF-16 positions of plat::AttributedString.
#include <memory>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "snippets/SnippetLanguage.h"

namespace mirelo {

class Layer;

// Shared by every highlighter; each is made once, on first use, from any thread.
inline constexpr const char* kSyntaxFontName = "Menlo";
inline constexpr double kSyntaxFontSize = 11;
// "Menlo" at 11 points, or the system font at 11 points where there is no such font.
const plat::Font& syntaxFont();
const plat::Color& syntaxTypeColor();     // type names, drawing functions, members; CSS "!important"
const plat::Color& syntaxNumberColor();   // digits; CSS numbers
const plat::Color& syntaxKeywordColor();  // language keywords; CSS property names
const plat::Color& syntaxPlainColor();    // the names given to highlight; CSS value keywords
const plat::Color& syntaxCommentColor();  // section comments; CSS comments
const plat::Color& syntaxStringColor();   // the error-message literal; CSS strings and hex colours

class SyntaxHighlighter {
public:
    virtual ~SyntaxHighlighter() = default;
    // The drawing code of one layer: its variable name, with "context" before and "demoView" after
    // it, shows in the plain colour. Empty when the layer has no variable name.
    virtual plat::AttributedString highlight(const std::string& code, const Layer& layer) const;
    // `names` show in the plain colour. Each name stands for itself: none is read as a pattern.
    virtual plat::AttributedString highlight(const std::string& code,
                                             const std::vector<std::string>& names) const = 0;
};

// The highlighter every caller uses for code of a language.
std::unique_ptr<SyntaxHighlighter> syntaxHighlighter(SnippetLanguage language);

// Drawing code: Swift 2 (the `swift` language), Swift 3 and Objective-C.
class SwiftSyntaxHighlighter : public SyntaxHighlighter {
public:
    using SyntaxHighlighter::highlight;
    plat::AttributedString highlight(const std::string& code,
                                     const std::vector<std::string>& names) const override;
};

class Swift3SyntaxHighlighter : public SyntaxHighlighter {
public:
    using SyntaxHighlighter::highlight;
    plat::AttributedString highlight(const std::string& code,
                                     const std::vector<std::string>& names) const override;
};

class ObjectiveCSyntaxHighlighter : public SyntaxHighlighter {
public:
    using SyntaxHighlighter::highlight;
    plat::AttributedString highlight(const std::string& code,
                                     const std::vector<std::string>& names) const override;
};

// CSS sets no font (the text view gives it) and has no names to show plainly.
class CSSSyntaxHighlighter : public SyntaxHighlighter {
public:
    using SyntaxHighlighter::highlight;
    plat::AttributedString highlight(const std::string& code,
                                     const std::vector<std::string>& names) const override;
};

}  // namespace mirelo
