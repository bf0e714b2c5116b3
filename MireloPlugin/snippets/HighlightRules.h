#pragma once
// The engine shared by the highlighters: rules of (pattern, options, colour) painted over a text
// in order, later rules over earlier ones.
#include <functional>
#include <initializer_list>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "snippets/SnippetLanguage.h"
#include "utilities/MireloRegex.h"

namespace mirelo::highlighting {

// Hands each match of a rule over the whole UTF-16 text to `each`, in order; false when it gave up.
using Scanner = std::function<bool(std::u16string_view text, const std::function<void(MatchRange)>& each)>;

struct Rule {
    std::string pattern;
    unsigned options = RegularExpression::CaseInsensitive;
    plat::Color color;
    // When set, finds the rule's matches in place of the pattern (which then only names the rule).
    Scanner scan = nullptr;
};

// The words joined by "|" as they stand: a word list is a pattern of its own.
std::string wordList(std::initializer_list<const char*> words);
// Each name escaped and followed by "|", so the pattern ends with an empty alternative.
std::string namesPattern(const std::vector<std::string>& names);

// The rules of a drawing-code language (swift, swift3 or objC) for the names, in order.
std::vector<Rule> drawingCodeRules(SnippetLanguage language, const std::vector<std::string>& names);

// The CSS rules, in order: strings, numbers, "!important", property names, value keywords, hex
// colours, comments. Strings, property names, value keywords and comments are found by scanners
// of one pass that find what their patterns would.
const std::vector<Rule>& cssRules();

// The code with `base` over all of it and each rule's matches in its colour. A rule whose pattern
// does not compile is skipped; `failed` receives its compiler message when given. When a rule
// gives up (the regular expression's step limit) the whole code is shown uncoloured, with one log
// line.
plat::AttributedString paint(const std::string& code, const std::vector<Rule>& rules,
                             const plat::TextAttributes& base, std::vector<std::string>* failed = nullptr);

// Compiled once per pattern and options, for as long as the process runs (a bounded number of
// them: beyond it the oldest are dropped). Nothing when the pattern does not compile.
std::shared_ptr<const RegularExpression> compiled(const std::string& pattern, unsigned options,
                                                  std::string* error = nullptr);

}  // namespace mirelo::highlighting
