#pragma once
// A compiled regular expression kept with its pattern, so a pattern is compiled once and reused.
// The expression is ICU's, the engine of the platform's regular expressions, and positions are
// UTF-16 offsets as the platform gives them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

struct MatchRange {
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
    std::size_t location = kNotFound;
    std::size_t length = 0;
    friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

struct RegexMatch {
    MatchRange range;
    // Capture groups from 1; a group that took no part has location kNotFound.
    std::vector<MatchRange> groups;
    std::string text;
};

class RegularExpression {
public:
    enum Options : unsigned {
        CaseInsensitive = 1u << 0,
        AllowCommentsAndWhitespace = 1u << 1,
        IgnoreMetacharacters = 1u << 2,
        DotMatchesLineSeparators = 1u << 3,
        AnchorsMatchLines = 1u << 4,
    };

    // Nothing when the pattern does not compile; the reason goes to `error` when given.
    static std::shared_ptr<const RegularExpression> compile(const std::string& pattern, unsigned options = 0,
                                                            std::string* error = nullptr);
    ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    const std::string& pattern() const { return pattern_; }
    unsigned options() const { return options_; }
    // Every match over the whole text, in order. Safe to call from several threads at once.
    std::vector<RegexMatch> matchesInString(const std::string& text) const;
    std::size_t numberOfMatchesInString(const std::string& text) const {
        return matchesInString(text).size();
    }

    // The range of every match over the whole of a UTF-16 text, in order, with transparent
    // bounds; the text is read in place. Safe to call from several threads at once. Texts come
    // from other people and patterns can backtrack: the scan gives up (false; the matches handed
    // out so far stand) once the engine has taken stepLimit(text size) steps over all its
    // searches, or when the engine itself fails (its stack of 8 MB); true when it read the text.
    // `steps`, when given, receives the engine steps the scan took, to the nearest 10,000 below.
    bool forEachMatch(std::u16string_view text, const std::function<void(MatchRange)>& each,
                      std::uint64_t* steps = nullptr) const;
    // 500 engine steps per UTF-16 unit and 5,000,000 besides (about 10 ns each): an ordinary
    // pattern takes a few dozen per unit, and no scan of 100 KB takes more than about 0.6 s.
    static std::uint64_t stepLimit(std::size_t units);
    // The text with every match (as forEachMatch finds them) replaced by `with`, taken literally.
    std::u16string replacingMatches(std::u16string_view text, std::u16string_view with) const;

    // Text that matches itself literally when put into a pattern, under any options (white space
    // and "#" too, which the comments-and-whitespace option would otherwise drop).
    static std::string escapedPattern(const std::string& text);

private:
    struct Impl;
    RegularExpression(std::string pattern, unsigned options, std::unique_ptr<Impl> impl);
    std::string pattern_;
    unsigned options_;
    std::unique_ptr<Impl> impl_;
};

class MireloRegex {
public:
    // Nothing, and nothing logged, when the pattern does not compile. Case-insensitive unless the
    // caller gives other options.
    static std::shared_ptr<MireloRegex> create(const std::string& pattern,
                                               unsigned options = RegularExpression::CaseInsensitive);

    const std::shared_ptr<const RegularExpression>& internalExpression() const { return internalExpression_; }
    const std::string& pattern() const { return pattern_; }

private:
    MireloRegex(std::shared_ptr<const RegularExpression> expression, std::string pattern)
        : internalExpression_(std::move(expression)), pattern_(std::move(pattern)) {}
    std::shared_ptr<const RegularExpression> internalExpression_;
    std::string pattern_;
};

}  // namespace mirelo
