#pragma once
// The engine shared by the highlighters: rules of (pattern, options, colour) painted over a text
// in order, later rules over earlier ones.
#include <cstdint>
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
// The scanner of a word list compiled case-insensitively: words of ASCII characters with no
// pattern characters but one leading "." (one character, not a line end). At each place it finds
// what ICU's search finds, the first word of the list that matches there, with ICU's full case
// folding ("\u017F" and the Kelvin sign read as "s" and "k", "\u00DF" and the ligatures as their
// letters), in one pass whatever the text. None for any other pattern.
Scanner wordListScanner(const std::string& pattern);
// The scanner of namesPattern(names) compiled with AllowCommentsAndWhitespace alone: each name as
// written, the first of the list at each place; no name after an empty one (that one matches
// nothing, everywhere first).
Scanner namesScanner(const std::vector<std::string>& names);
// The scanner of "[0-9]": each ASCII digit.
bool scanDigits(std::u16string_view text, const std::function<void(MatchRange)>& each);

// The work paint() and the scanners have done on this thread since it started: engine steps of
// the regular expressions and steps of the scanners (about one per UTF-16 unit read). A measure
// of cost that does not depend on the machine or its load.
std::uint64_t workDone();
// Counts `steps` of a scanner's work on this thread.
void addWork(std::uint64_t steps);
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
