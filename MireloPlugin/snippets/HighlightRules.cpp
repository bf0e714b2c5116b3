#include "snippets/HighlightRules.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "foundation/Log.h"
#include "foundation/Text.h"

namespace mirelo::highlighting {

std::string wordList(std::initializer_list<const char*> words) {
    std::string pattern;
    for (const char* word : words) {
        if (!pattern.empty()) pattern += '|';
        pattern += word;
    }
    return pattern;
}

std::string namesPattern(const std::vector<std::string>& names) {
    std::string pattern;
    // Names come from design data: escaped, a name can only ever match itself.
    for (const auto& name : names) pattern += RegularExpression::escapedPattern(name) + "|";
    return pattern;
}

namespace {

thread_local std::uint64_t tWork = 0;

// ICU's "." without the dot-all option stops at these.
bool isLineEnd(UChar32 c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The code points of the Basic Multilingual Plane outside ASCII whose full case folding starts
// with an ASCII character (the long s, the Kelvin sign, sharp s, the Latin ligatures, a few
// letters with a following mark). No other character can begin a match of an ASCII word.
const std::bitset<0x10000>& foldsToASCIIFirst() {
    static const std::bitset<0x10000> table = [] {
        std::bitset<0x10000> bits;
        for (UChar32 c = 0x80; c < 0x10000; ++c) {
            if (U_IS_SURROGATE(c) || !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) continue;
            UChar in[1] = {UChar(c)}, out[8];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = u_strFoldCase(out, 8, in, 1, U_FOLD_CASE_DEFAULT, &status);
            if (U_SUCCESS(status) && length > 0 && out[0] < 0x80) bits.set(std::size_t(c));
        }
        return bits;
    }();
    return table;
}

// Ordered words over a small alphabet: a trie whose nodes keep the first word (in list order)
// that ends at them.
class WordTrie {
public:
    static constexpr int kNone = INT_MAX;
    // Characters outside the alphabet make add() fail.
    explicit WordTrie(std::string_view alphabet) {
        classOf_.fill(0);
        for (char c : alphabet) classOf_[std::uint8_t(c)] = std::uint8_t(++classes_);
        ++classes_;
        addNode();  // the root
    }
    bool add(std::string_view word, int index) {
        std::uint32_t node = 0;
        for (char c : word) {
            const std::uint8_t k = std::uint8_t(c) < 0x80 ? classOf_[std::uint8_t(c)] : 0;
            if (!k) return false;
            std::uint32_t& child = next_[node * classes_ + k];
            if (!child) {
                const std::uint32_t made = addNode();
                next_[node * classes_ + k] = made;  // addNode may have moved next_
                node = made;
            } else {
                node = child;
            }
        }
        ends_[node] = std::min(ends_[node], index);
        return true;
    }
    // The node after `node` on the ASCII character c (already folded), or 0.
    std::uint32_t step(std::uint32_t node, char16_t c) const {
        const std::uint8_t k = classOf_[c & 0x7f];
        return k ? next_[node * classes_ + k] : 0;
    }
    int endsAt(std::uint32_t node) const { return ends_[node]; }

private:
    std::uint32_t addNode() {
        next_.resize(next_.size() + classes_, 0);
        ends_.push_back(kNone);
        return std::uint32_t(ends_.size() - 1);
    }
    std::array<std::uint8_t, 128> classOf_{};
    std::size_t classes_ = 0;
    std::vector<std::uint32_t> next_;
    std::vector<int> ends_;
};

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// The word-list scanner: one trie of the words as written, one of the words after their leading
// ".". At each place both are walked once, the second from the next character.
class WordListMatcher {
public:
    static std::shared_ptr<const WordListMatcher> make(const std::string& pattern) {
        std::string alphabet;
        for (char c : pattern)
            if (c != '|' && alphabet.find(asciiLower(char16_t(std::uint8_t(c)))) == std::string::npos)
                alphabet += char(asciiLower(char16_t(std::uint8_t(c))));
        auto matcher = std::shared_ptr<WordListMatcher>(new WordListMatcher(alphabet));
        int index = 0;
        std::size_t from = 0;
        while (from <= pattern.size()) {
            std::size_t bar = pattern.find('|', from);
            if (bar == std::string::npos) bar = pattern.size();
            std::string word = pattern.substr(from, bar - from);
            const bool dotted = !word.empty() && word[0] == '.';
            if (dotted) word.erase(0, 1);
            // Only literals of two characters or more: a single character is compiled differently.
            if (word.size() < 2) return nullptr;
            for (char& c : word) {
                if (std::uint8_t(c) >= 0x80 || std::string_view("\\^$.|?*+()[]{}#").find(c) != std::string_view::npos ||
                    (std::isspace(std::uint8_t(c)) && c != ' '))
                    return nullptr;
                c = char(asciiLower(char16_t(c)));
            }
            if (!(dotted ? matcher->dotted_ : matcher->plain_).add(word, index++)) return nullptr;
            from = bar + 1;
        }
        return matcher;
    }

    bool scan(std::u16string_view text, const std::function<void(MatchRange)>& each) const {
        std::uint64_t steps = 0;
        std::size_t resume = 0;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t next = at;
            UChar32 c = text[at];
            if (c < 0x80)
                ++next;
            else
                U16_NEXT(text.data(), next, text.size(), c);
            if (at >= resume) {
                std::size_t end = 0;
                int best = WordTrie::kNone;
                if (mayStart(plain_, text, at)) best = walk(plain_, text, at, best, end, steps);
                if (!isLineEnd(c) && mayStart(dotted_, text, next)) best = walk(dotted_, text, next, best, end, steps);
                if (best != WordTrie::kNone) {
                    each({at, end - at});
                    resume = end;
                }
            }
            ++steps;
            at = next;
        }
        addWork(steps);
        return true;
    }

private:
    explicit WordListMatcher(std::string_view alphabet) : plain_(alphabet), dotted_(alphabet) {}

    // Most places start no word: two ASCII characters that lead nowhere (every word has two
    // characters or more) are passed over without a walk.
    static bool mayStart(const WordTrie& trie, std::u16string_view text, std::size_t at) {
        if (at >= text.size()) return false;
        if (text[at] >= 0x80) return true;
        const std::uint32_t node = trie.step(0, asciiLower(text[at]));
        if (!node || at + 1 >= text.size()) return false;
        return text[at + 1] >= 0x80 || trie.step(node, asciiLower(text[at + 1])) != 0;
    }

    // Walks `trie` from `from` over the folded text; where a word of a lower index than `best`
    // ends at a character's end, it becomes the best and `end` its end.
    static int walk(const WordTrie& trie, std::u16string_view text, std::size_t from, int best, std::size_t& end,
                    std::uint64_t& steps) {
        std::uint32_t node = 0;
        std::size_t at = from;
        while (at < text.size()) {
            ++steps;
            const char16_t unit = text[at];
            if (unit < 0x80) {
                node = trie.step(node, asciiLower(unit));
                if (!node) break;
                ++at;
            } else {
                std::size_t next = at;
                UChar32 c;
                U16_NEXT(text.data(), next, text.size(), c);
                if (c >= 0x10000 || !foldsToASCIIFirst()[std::size_t(c)]) break;
                UChar in[1] = {UChar(c)}, folded[8];
                UErrorCode status = U_ZERO_ERROR;
                const int32_t length = u_strFoldCase(folded, 8, in, 1, U_FOLD_CASE_DEFAULT, &status);
                if (U_FAILURE(status)) break;
                // Node 0 is the root, and no step leads back to it: 0 after a step is a dead end.
                bool alive = length > 0;
                for (int32_t k = 0; k < length && alive; ++k) {
                    node = folded[k] < 0x80 ? trie.step(node, folded[k]) : 0;
                    alive = node != 0;
                }
                if (!alive) break;
                at = next;
            }
            if (trie.endsAt(node) < best) {
                best = trie.endsAt(node);
                end = at;
            }
        }
        return best;
    }

    WordTrie plain_, dotted_;
};

// Names compared unit for unit. At each place the first name of the list that starts there is
// taken, as the pattern's alternatives are. An automaton of the names read backwards (Aho and
// Corasick's), run over the text from its end, knows at every place the first name starting
// there in one step: a scan costs the text's length and the names', whatever names and text.
class NamesMatcher {
public:
    explicit NamesMatcher(const std::vector<std::string>& names) {
        nodes_.emplace_back();
        std::uint32_t index = 0;
        for (const auto& name : names) {
            const std::u16string units = plat::text::toUTF16(name);
            if (units.empty()) break;
            std::uint32_t node = 0;
            for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
                std::uint32_t next = childOf(node, *unit);
                if (!next) {
                    next = std::uint32_t(nodes_.size());
                    auto& children = nodes_[node].children;
                    children.insert(std::lower_bound(children.begin(), children.end(), std::make_pair(*unit, 0u)),
                                    {*unit, next});
                    nodes_.emplace_back();
                }
                node = next;
            }
            if (index < nodes_[node].best.index) nodes_[node].best = {index, std::uint32_t(units.size())};
            ++index;
        }
        // Breadth first: each node's fallback is the longest proper suffix of its text that is a
        // node too, and its best name the first among its own and its fallback's.
        std::vector<std::uint32_t> queue{0};
        for (std::size_t at = 0; at < queue.size(); ++at) {
            const std::uint32_t node = queue[at];
            for (const auto& [unit, child] : nodes_[node].children) {
                std::uint32_t fallback = 0;
                if (node != 0) {
                    std::uint32_t f = nodes_[node].fallback;
                    while (f != 0 && !childOf(f, unit)) f = nodes_[f].fallback;
                    fallback = childOf(f, unit);
                }
                nodes_[child].fallback = fallback;
                if (nodes_[fallback].best.index < nodes_[child].best.index) nodes_[child].best = nodes_[fallback].best;
                queue.push_back(child);
            }
        }
    }

    bool scan(std::u16string_view text, const std::function<void(MatchRange)>& each) const {
        std::uint64_t steps = 0;
        // The length of the first name that starts at each place, 0 for none.
        std::vector<std::uint32_t> starting(text.size(), 0);
        std::uint32_t node = 0;
        for (std::size_t at = text.size(); at-- > 0;) {
            const char16_t unit = text[at];
            std::uint32_t next = childOf(node, unit);
            while (!next && node != 0) {
                ++steps;
                node = nodes_[node].fallback;
                next = childOf(node, unit);
            }
            node = next;
            starting[at] = nodes_[node].best.length;
            ++steps;
        }
        for (std::size_t at = 0; at < text.size();) {
            ++steps;
            // Never from the second half of a character.
            const bool inside = U16_IS_TRAIL(text[at]) && at > 0 && U16_IS_LEAD(text[at - 1]);
            if (starting[at] && !inside) {
                each({at, starting[at]});
                at += starting[at];
            } else {
                ++at;
            }
        }
        addWork(steps);
        return true;
    }

private:
    struct Best {
        std::uint32_t index = UINT32_MAX;
        std::uint32_t length = 0;
    };
    struct Node {
        std::vector<std::pair<char16_t, std::uint32_t>> children;
        std::uint32_t fallback = 0;
        Best best;
    };
    // The child on `unit`, 0 for none (no edge leads back to the root).
    std::uint32_t childOf(std::uint32_t node, char16_t unit) const {
        const auto& children = nodes_[node].children;
        auto found = std::lower_bound(children.begin(), children.end(), std::make_pair(unit, 0u));
        return found != children.end() && found->first == unit ? found->second : 0;
    }
    std::vector<Node> nodes_;
};

}  // namespace

std::uint64_t workDone() { return tWork; }

void addWork(std::uint64_t steps) { tWork += steps; }

Scanner wordListScanner(const std::string& pattern) {
    auto matcher = WordListMatcher::make(pattern);
    if (!matcher) return nullptr;
    return [matcher](std::u16string_view text, const std::function<void(MatchRange)>& each) {
        return matcher->scan(text, each);
    };
}

Scanner namesScanner(const std::vector<std::string>& names) {
    auto matcher = std::make_shared<const NamesMatcher>(names);
    return [matcher](std::u16string_view text, const std::function<void(MatchRange)>& each) {
        return matcher->scan(text, each);
    };
}

bool scanDigits(std::u16string_view text, const std::function<void(MatchRange)>& each) {
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at] >= u'0' && text[at] <= u'9') each({at, 1});
    addWork(text.size());
    return true;
}

std::shared_ptr<const RegularExpression> compiled(const std::string& pattern, unsigned options,
                                                  std::string* error) {
    // Names patterns differ per layer, so the cache is bounded; the fixed rules stay warm in it.
    constexpr std::size_t kMaxCached = 256;
    static std::mutex mutex;
    static std::map<std::pair<unsigned, std::string>, std::shared_ptr<const RegularExpression>> cache;
    auto key = std::make_pair(options, pattern);
    {
        std::lock_guard lock(mutex);
        if (auto found = cache.find(key); found != cache.end()) return found->second;
    }
    auto expression = RegularExpression::compile(pattern, options, error);
    if (!expression) return nullptr;
    std::lock_guard lock(mutex);
    if (cache.size() >= kMaxCached) cache.clear();
    cache.emplace(std::move(key), expression);
    return expression;
}

plat::AttributedString paint(const std::string& code, const std::vector<Rule>& rules,
                             const plat::TextAttributes& base, std::vector<std::string>* failed) {
    plat::AttributedString text(code, base);
    const std::u16string& units = text.utf16();
    if (units.empty()) return text;
    // The rule that last painted each UTF-16 unit (0: none); runs are made once at the end.
    std::vector<std::uint8_t> painter(units.size(), 0);
    static_assert(sizeof(std::uint8_t) == 1);
    for (std::size_t r = 0; r < rules.size() && r < 255; ++r) {
        const auto mark = std::uint8_t(r + 1);
        const auto paintMatch = [&](MatchRange range) {
            auto* at = painter.data() + range.location;
            std::fill(at, at + range.length, mark);
        };
        bool finished = true;
        if (rules[r].scan) {
            finished = rules[r].scan(units, paintMatch);
        } else {
            // An empty pattern (no names) matches only empty text: nothing to paint.
            if (rules[r].pattern.empty()) continue;
            std::string error;
            auto expression = compiled(rules[r].pattern, rules[r].options, &error);
            if (!expression) {
                if (failed) failed->push_back(error);
                continue;
            }
            std::uint64_t steps = 0;
            finished = expression->forEachMatch(units, paintMatch, &steps);
            addWork(steps);
        }
        if (!finished) {
            // Half a colouring would mislead more than none.
            plat::log("Highlighting gave up on " + std::to_string(code.size()) + " bytes of code: shown uncoloured");
            return plat::AttributedString(code, base);
        }
    }
    // The base and each rule's colour over it, once: a run names its set by the rule that painted it.
    std::vector<plat::TextAttributes> sets(1, base);
    for (std::size_t r = 0; r < rules.size() && r < 255; ++r) {
        sets.push_back(base);
        sets.back().foregroundColor = rules[r].color;
    }
    std::size_t count = 1;
    for (std::size_t i = 1; i < units.size(); ++i) count += painter[i] != painter[i - 1];
    std::vector<plat::AttributedString::IndexedRun> runs;
    runs.reserve(count);
    std::size_t start = 0;
    for (std::size_t i = 1; i <= units.size(); ++i) {
        if (i < units.size() && painter[i] == painter[start]) continue;
        runs.push_back({{start, i - start}, painter[start]});
        start = i;
    }
    text.setRuns(std::move(sets), std::move(runs));
    return text;
}

}  // namespace mirelo::highlighting
