#include "snippets/HighlightRules.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/Log.h"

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
            finished = expression->forEachMatch(units, paintMatch);
        }
        if (!finished) {
            // Half a colouring would mislead more than none.
            plat::log("Highlighting gave up on " + std::to_string(code.size()) + " bytes of code: shown uncoloured");
            return plat::AttributedString(code, base);
        }
    }
    // Counted first: each run holds a whole attribute set, so the list is made once at its size.
    std::size_t count = 1;
    for (std::size_t i = 1; i < units.size(); ++i) count += painter[i] != painter[i - 1];
    std::vector<plat::AttributedString::Run> runs;
    runs.reserve(count);
    std::size_t start = 0;
    for (std::size_t i = 1; i <= units.size(); ++i) {
        if (i < units.size() && painter[i] == painter[start]) continue;
        plat::TextAttributes attributes = base;
        if (painter[start]) attributes.foregroundColor = rules[painter[start] - 1].color;
        runs.push_back({{start, i - start}, std::move(attributes)});
        start = i;
    }
    text.setRuns(std::move(runs));
    return text;
}

}  // namespace mirelo::highlighting
