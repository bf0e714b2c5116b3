#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_set>

#include "snippets/HighlightRules.h"
#include "snippets/SyntaxHighlighter.h"

namespace mirelo {

namespace {

const char* const kCSSPropertyNames =
    "ascent azimuth background-attachment background-color background-image background-position "
    "background-repeat "
    "background baseline bbox border-collapse border-color border-spacing border-style border-top "
    "border-right "
    "border-bottom border-left border-top-color border-right-color border-bottom-color border-left-color "
    "border-top-style border-right-style border-bottom-style border-left-style border-top-width "
    "border-right-width "
    "border-bottom-width border-left-width border-width border bottom cap-height caption-side centerline "
    "clear clip "
    "color content counter-increment counter-reset cue-after cue-before cue cursor definition-src descent "
    "direction "
    "display elevation empty-cells float font-size-adjust font-family font-size font-stretch font-style "
    "font-variant "
    "font-weight font height left letter-spacing line-height list-style-image list-style-position "
    "list-style-type "
    "list-style margin-top margin-right margin-bottom margin-left margin marker-offset marks mathline "
    "max-height "
    "max-width min-height min-width orphans outline-color outline-style outline-width outline overflow "
    "padding-top "
    "padding-right padding-bottom padding-left padding page page-break-after page-break-before "
    "page-break-inside "
    "pause pause-after pause-before pitch pitch-range play-during position quotes right richness size slope "
    "src "
    "speak-header speak-numeral speak-punctuation speak speech-rate stemh stemv stress table-layout "
    "text-align top "
    "text-decoration text-indent text-shadow text-transform unicode-bidi unicode-range units-per-em "
    "vertical-align "
    "visibility voice-family volume white-space widows width widths word-spacing x-height z-index "
    "border-radius "
    "box-shadow";

const char* const kCSSValueKeywords =
    "above absolute all always aqua armenian attr aural auto avoid baseline behind below bidi-override black "
    "blink "
    "block blue bold bolder both bottom braille capitalize caption center center-left center-right circle "
    "close-quote code collapse compact condensed continuous counter counters crop cross crosshair cursive "
    "dashed "
    "decimal decimal-leading-zero default digits disc dotted double embed embossed e-resize expanded "
    "extra-condensed extra-expanded fantasy far-left far-right fast faster fixed format fuchsia gray green "
    "groove "
    "handheld hebrew help hidden hide high higher icon inline-table inline inset inside invert italic "
    "justify "
    "landscape large larger left-side left leftwards level lighter lime line-through list-item local loud "
    "lower-alpha lowercase lower-greek lower-latin lower-roman lower low ltr marker maroon medium "
    "message-box middle "
    "mix move narrower navy ne-resize no-close-quote none no-open-quote no-repeat normal nowrap n-resize "
    "nw-resize "
    "oblique olive once open-quote outset outside overline pointer portrait pre print projection purple red "
    "relative repeat repeat-x repeat-y rgb ridge right right-side rightwards rtl run-in screen scroll "
    "semi-condensed semi-expanded separate se-resize show silent silver slower slow small small-caps "
    "small-caption "
    "smaller soft solid speech spell-out square s-resize static status-bar sub super sw-resize table-caption "
    "table-cell table-column table-column-group table-footer-group table-header-group table-row "
    "table-row-group "
    "teal text-bottom text-top thick thin top transparent tty tv ultra-condensed ultra-expanded underline "
    "upper-alpha uppercase upper-latin upper-roman url visible wait white wider w-resize x-fast x-high "
    "x-large "
    "x-loud x-low x-slow x-small x-soft xx-large xx-small yellow linear-gradient radial-gradient";

// The list with every single space replaced by `between`, between `before` and `after`.
std::string joinedKeywords(const char* list, const char* before, const char* between, const char* after) {
    std::string pattern = before;
    for (const char* c = list; *c; ++c) {
        if (*c == ' ')
            pattern += between;
        else
            pattern += *c;
    }
    return pattern + after;
}

// ---- Scanners that find exactly what the patterns of cssRules() find, in one pass ----
//
// The patterns backtrack: from every quote of an unterminated string, every "/*" of an unclosed
// comment, and at every position for the 170-word lists, so 100 KB took seconds to minutes. Each
// scanner reads the text once (a few steps per unit) and gives the same matches, in the same
// order, as ICU's search loop over the pattern. Words compare in ASCII case only: the pattern's
// Unicode folding of "ß", "ſ" and the Kelvin sign is not followed.

// ICU's "\w": alphabetic, marks, decimal digits, connector punctuation, the two joiners.
bool isWordCodePoint(UChar32 c) {
    if (c < 0x80) return std::isalnum(c) || c == '_';
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) ||
           c == 0x200c || c == 0x200d;
}

// What ICU's "\b" skips when it looks back: combining and format characters.
bool isCombining(UChar32 c) {
    if (c < 0x80) return false;
    return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR;
}

// The text's code points with what "\b" needs at each UTF-16 position.
struct CodeScan {
    explicit CodeScan(std::u16string_view text) : text(text), wordBefore(text.size() + 1, 0), kind(text.size() + 1, 0) {
        bool lastBaseIsWord = false;
        for (std::size_t i = 0; i < text.size();) {
            UChar32 c;
            std::size_t next = i;
            U16_NEXT(text.data(), next, text.size(), c);
            for (std::size_t k = i; k < next; ++k) wordBefore[k] = lastBaseIsWord;
            const bool combining = isCombining(c);
            const bool word = isWordCodePoint(c);
            kind[i] = combining ? kCombining : word ? kWord : 0;
            if (!combining) lastBaseIsWord = word;
            i = next;
        }
        wordBefore[text.size()] = lastBaseIsWord;
    }
    // ICU's "\b" at position i (a code point's start).
    bool boundary(std::size_t i) const {
        if (i < text.size()) {
            if (kind[i] & kCombining) return false;
            return bool(kind[i] & kWord) != bool(wordBefore[i]);
        }
        return wordBefore[i];
    }
    static constexpr std::uint8_t kWord = 1, kCombining = 2;
    std::u16string_view text;
    std::vector<std::uint8_t> wordBefore;
    std::vector<std::uint8_t> kind;
};

// The words of a list (lower case) and the longest.
struct WordSet {
    explicit WordSet(const char* list) {
        std::string word;
        for (const char* c = list;; ++c) {
            if (*c == ' ' || !*c) {
                if (!word.empty()) {
                    longest = std::max(longest, word.size());
                    words.insert(word);
                    if (!first) first = word;
                }
                word.clear();
                if (!*c) break;
            } else {
                word += *c;
            }
        }
    }
    // text[from, to) as an ASCII word of the set, in any case.
    bool contains(std::u16string_view text, std::size_t from, std::size_t to) const {
        if (to <= from || to - from > longest) return false;
        std::string key;
        key.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            const char16_t c = text[i];
            if (c >= 0x80) return false;
            key += char(std::tolower(int(c)));
        }
        return words.count(key) > 0;
    }
    bool isFirst(std::u16string_view text, std::size_t from, std::size_t to) const {
        if (!first || to - from != first->size()) return false;
        for (std::size_t i = from; i < to; ++i)
            if (std::tolower(int(text[i])) != (*first)[i - from]) return false;
        return true;
    }
    std::unordered_set<std::string> words;
    std::optional<std::string> first;
    std::size_t longest = 0;
};

bool isAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "Q(?:[^Q\\\n]|\\.)*Q" with "." taking line feeds: a string that ends on its line. A start whose
// string does not end fails, and so does every quote it passed (each was escaped, so a search
// from there reads the same tokens): the search goes on where the failed one stopped.
bool scanQuoted(char16_t quote, std::u16string_view text, const std::function<void(MatchRange)>& each) {
    std::size_t i = 0;
    std::uint64_t work = text.size();  // the searches for quotes read each unit once
    while (i < text.size()) {
        const std::size_t start = text.find(quote, i);
        if (start == std::u16string_view::npos) break;
        std::size_t j = start + 1;
        bool closed = false;
        while (j < text.size()) {
            const char16_t c = text[j];
            if (c == quote) {
                closed = true;
                break;
            }
            if (c == u'\n') break;
            if (c == u'\\') {
                if (j + 1 >= text.size()) break;
                j += U16_IS_LEAD(text[j + 1]) && j + 2 < text.size() && U16_IS_TRAIL(text[j + 2]) ? 3 : 2;
                continue;
            }
            ++j;
        }
        work += j - start;
        if (closed) {
            each({start, j + 1 - start});
            i = j + 1;
        } else {
            i = std::max(j, start + 1);
        }
    }
    highlighting::addWork(work);
    return true;
}

// "/\*.*?\*/" with "." taking line feeds: an unclosed comment means no comment follows either.
bool scanComments(std::u16string_view text, const std::function<void(MatchRange)>& each) {
    std::size_t i = 0;
    // Each search starts where the one before ended: every unit is read once or twice.
    highlighting::addWork(2 * text.size());
    while (i < text.size()) {
        const std::size_t start = text.find(u"/*", i);
        if (start == std::u16string_view::npos) break;
        const std::size_t end = text.find(u"*/", start + 2);
        if (end == std::u16string_view::npos) break;
        each({start, end + 2 - start});
        i = end + 2;
    }
    return true;
}

// The property-name pattern: at a word boundary, one optional character of [a-z_*] ("*" not before
// the list's first word), then a word of the list followed at once by ":". Every match ends at a
// colon; the leftmost start before each colon wins.
bool scanPropertyNames(std::u16string_view text, const std::function<void(MatchRange)>& each) {
    static const WordSet names(kCSSPropertyNames);
    const CodeScan scan(text);
    std::size_t done = 0;
    // The code scan and the search for colons read each unit once; each colon reads at most the
    // longest name back, and compares each start of a word with the names.
    std::uint64_t work = 3 * text.size();
    for (std::size_t colon = text.find(u':'); colon != std::u16string_view::npos; colon = text.find(u':', colon + 1)) {
        if (colon == 0 || !scan.boundary(colon)) continue;
        const std::size_t reach = std::min(colon, names.longest + 1);
        for (std::size_t back = reach; back >= 1; --back) {
            const std::size_t start = colon - back;
            ++work;
            if (start < done || !scan.boundary(start)) continue;
            work += 2 * back;
            bool found = isAsciiLetter(text[start]) && names.contains(text, start, colon);
            if (!found && back >= 2) {
                const char16_t prefix = text[start];
                if (isAsciiLetter(prefix) || prefix == u'_') found = names.contains(text, start + 1, colon);
                else if (prefix == u'*')
                    found = names.contains(text, start + 1, colon) && !names.isFirst(text, start + 1, colon);
            }
            if (found) {
                each({start, colon - start});
                done = colon;
                break;
            }
        }
    }
    highlighting::addWork(work);
    return true;
}

// The value-keyword pattern: at a word boundary, a word of the list that ends where its run of
// word characters, marks and hyphens ends, followed by neither ":" nor a mark.
bool scanValueKeywords(std::u16string_view text, const std::function<void(MatchRange)>& each) {
    static const WordSet keywords(kCSSValueKeywords);
    const CodeScan scan(text);
    // The end of the run of word characters, combining characters and hyphens from each position.
    std::vector<std::uint32_t> runEnd(text.size() + 1);
    runEnd[text.size()] = std::uint32_t(text.size());
    for (std::size_t i = text.size(); i-- > 0;) {
        const bool inRun = text[i] == u'-' || scan.kind[i] != 0 || U16_IS_TRAIL(text[i]);
        runEnd[i] = inRun ? runEnd[i + 1] : std::uint32_t(i);
    }
    std::size_t i = 0;
    // The code scan and the runs read each unit once, the loop once more; each start of a word
    // reads its run.
    std::uint64_t work = 3 * text.size();
    while (i < text.size()) {
        if (isAsciiLetter(text[i]) && scan.boundary(i)) {
            const std::size_t end = runEnd[i];
            work += std::min(end - i, keywords.longest + 1);
            if ((end == text.size() || text[end] != u':') && keywords.contains(text, i, end)) {
                each({i, end - i});
                i = end;
                continue;
            }
        }
        ++i;
    }
    highlighting::addWork(work);
    return true;
}

}  // namespace

const std::vector<highlighting::Rule>& highlighting::cssRules() {
    constexpr unsigned options =
        RegularExpression::CaseInsensitive | RegularExpression::DotMatchesLineSeparators;
    using namespace std::placeholders;
    // The patterns stay beside their scanners: they say what each scanner finds.
    static const std::vector<highlighting::Rule> rules = {
        {R"("(?:[^"\\\n]|\\.)*")", options, syntaxStringColor(), std::bind(scanQuoted, u'"', _1, _2)},
        // The line feed in this bracket expression is a real one.
        {"'(?:[^'\\\\\n]|\\\\.)*'", options, syntaxStringColor(), std::bind(scanQuoted, u'\'', _1, _2)},
        {R"((-?\d+)(\.\d+)?(px|em|pt|\:|\%|))", options, syntaxNumberColor()},
        {"!important", options, syntaxTypeColor()},
        // A property name only where a colon follows it at once.
        {joinedKeywords(kCSSPropertyNames, R"(\b([a-z_]|))", R"((?=:)\b|\b([a-z_\*]|\*|))", R"((?=:)\b)"),
         options, syntaxKeywordColor(), scanPropertyNames},
        // A value keyword only where neither a hyphen nor a colon follows it.
        {joinedKeywords(kCSSValueKeywords, R"(\b)", R"((?!-)(?!:)\b|\b())", R"((?!-)(?!:)\b)"), options,
         syntaxPlainColor(), scanValueKeywords},
        {"#[a-fA-F0-9]{3,6}", options, syntaxStringColor()},
        {R"(\/\*.*?\*\/)", options, syntaxCommentColor(), scanComments},
    };
    return rules;
}

plat::AttributedString CSSSyntaxHighlighter::highlight(const std::string& code,
                                                       const std::vector<std::string>&) const {
    return highlighting::paint(code, highlighting::cssRules(), {});
}

}  // namespace mirelo
