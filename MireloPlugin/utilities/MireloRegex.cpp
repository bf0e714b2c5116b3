/*
 * Compiles patterns with ICU and uses them to find, replace and escape text. compile hands out an
 * expression only after ICU has accepted the pattern, so the searches use it without a check, each
 * with a matcher of its own. matchesInString converts UTF-8 text and collects the matches with
 * their groups. forEachMatch reads a UTF-16 buffer in place under a limit on engine steps, and
 * replacingMatches is built on it. Ranges count UTF-16 units in both, not bytes of the UTF-8 text.
 */
#include "utilities/MireloRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cstdio>

namespace mirelo {

struct RegularExpression::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(std::string pattern, unsigned options, std::unique_ptr<Impl> impl)
    : pattern_(std::move(pattern)), options_(options), impl_(std::move(impl)) {}

RegularExpression::~RegularExpression() = default;

std::shared_ptr<const RegularExpression> RegularExpression::compile(const std::string& pattern,
                                                                    unsigned options, std::string* error) {
    // Options are translated bit by bit. A bit without a line here does not affect matching but is
    // still kept in options_.
    uint32_t flags = 0;
    if (options & CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & AllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & IgnoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & AnchorsMatchLines) flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        // The error text is optional; a null result is the signal of failure.
        if (error)
            *error = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->pattern = std::move(compiled);
    return std::shared_ptr<const RegularExpression>(new RegularExpression(pattern, options, std::move(impl)));
}

std::vector<RegexMatch> RegularExpression::matchesInString(const std::string& text) const {
    std::vector<RegexMatch> matches;
    // The matcher refers to this string rather than copying it, so it has to live as long as the
    // matcher.
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return matches;
    auto rangeOf = [&](int32_t group) {
        // A status of its own keeps a failed group lookup from ending the outer search.
        UErrorCode s = U_ZERO_ERROR;
        int32_t start = matcher->start(group, s);
        int32_t end = matcher->end(group, s);
        // ICU gives -1 for a group that took no part, such as group 1 of "(a)|(b)" on "b". It
        // becomes a default range.
        if (U_FAILURE(s) || start < 0) return MatchRange{};
        return MatchRange{std::size_t(start), std::size_t(end - start)};
    };
    // Each find moves past the previous match (an empty match advances by one), so this ends.
    while (matcher->find(status) && U_SUCCESS(status)) {
        RegexMatch match;
        match.range = rangeOf(0);
        // Every group gets an entry, matched or not, so group g is always at groups[g - 1].
        for (int32_t g = 1; g <= matcher->groupCount(); ++g) match.groups.push_back(rangeOf(g));
        // The substring only aliases input and is converted at once.
        input.tempSubString(int32_t(match.range.location), int32_t(match.range.length))
            .toUTF8String(match.text);
        matches.push_back(std::move(match));
    }
    return matches;
}

// Grows with the text above a fixed base: 1000 units allow 5,500,000 steps, which is 550
// callbacks.
std::uint64_t RegularExpression::stepLimit(std::size_t units) { return 500 * std::uint64_t(units) + 5'000'000; }

namespace {

// The engine calls back about every kEngineStepsPerCall steps of one search (ICU's own timer
// unit); the count runs over all searches of one scan.
constexpr std::uint64_t kEngineStepsPerCall = 10'000;

struct StepBudget {
    std::uint64_t callsLeft;
    bool exhausted = false;
};

// Returning false makes ICU abandon the running search. The step count ICU passes is ignored
// because it belongs to a single search, while the budget spans the whole scan.
UBool countSteps(const void* context, int32_t) {
    auto* budget = static_cast<StepBudget*>(const_cast<void*>(context));
    // With 550 calls left at the start, 550 callbacks pass and the next one stops the search.
    if (budget->callsLeft == 0) {
        budget->exhausted = true;
        return false;
    }
    --budget->callsLeft;
    return true;
}

}  // namespace

bool RegularExpression::forEachMatch(std::u16string_view text, const std::function<void(MatchRange)>& each,
                                     std::uint64_t* steps) const {
    // Set first, so that every early return reports 0 steps.
    if (steps) *steps = 0;
    // A read-only alias: the matcher reads the caller's buffer without a copy.
    if (text.size() > std::size_t(INT32_MAX)) return false;
    // ICU lengths are 32-bit signed, hence the test above. The caller's buffer must stay alive and
    // unchanged until the scan ends, also inside the callback.
    const icu::UnicodeString input(false, text.data(), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return false;
    matcher->useTransparentBounds(true);
    const std::uint64_t calls = stepLimit(text.size()) / kEngineStepsPerCall;
    StepBudget budget{calls};
    // Installed before the first find, so that no search runs uncounted.
    matcher->setMatchCallback(countSteps, &budget, status);
    if (U_FAILURE(status)) return false;
    const auto counted = [&] {
        // Counts completed callbacks, so the figure is a multiple of 10,000 and a short scan
        // reports 0.
        if (steps) *steps = (calls - budget.callsLeft) * kEngineStepsPerCall;
    };
    // Each find moves past the previous match (an empty match advances by one), so this ends.
    while (matcher->find(status) && U_SUCCESS(status)) {
        int32_t start = matcher->start(status), end = matcher->end(status);
        if (U_FAILURE(status)) return counted(), false;
        // Matches are handed over as they are found, so the caller may already have seen some when
        // the result is false.
        each(MatchRange{std::size_t(start), std::size_t(end - start)});
    }
    counted();
    // True only when the search ran to the end of the text within its budget.
    return U_SUCCESS(status) && !budget.exhausted;
}

std::u16string RegularExpression::replacingMatches(std::u16string_view text, std::u16string_view with) const {
    std::u16string out;
    std::size_t copied = 0;
    // Each match adds the text since the previous one, then the replacement, taken literally: "$1"
    // is not expanded. Replacing digit runs in "a1b22" by "#" moves copied from 0 to 2 to 5 and
    // gives "a#b#".
    forEachMatch(text, [&](MatchRange match) {
        out.append(text.substr(copied, match.location - copied));
        out.append(with);
        copied = match.location + match.length;
    });
    // Adds what follows the last match; without any match this is the whole text.
    out.append(text.substr(copied));
    return out;
}

std::string RegularExpression::escapedPattern(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() * 2);
    const icu::UnicodeString chars = icu::UnicodeString::fromUTF8(text);
    // Steps by code point, so a surrogate pair becomes one escape, not two halves.
    for (int32_t i = 0; i < chars.length(); i = chars.moveIndex32(i, 1)) {
        UChar32 c = chars.char32At(i);
        // Testing for ASCII first keeps the argument within the range isalnum accepts.
        if (c < 0x80 && (std::isalnum(c) || c == '_')) {
            escaped += char(c);
        } else if (c < 0x80 && std::ispunct(c)) {
            // ICU takes any quoted ASCII punctuation literally; letters and digits must stay bare.
            escaped += '\\';
            escaped += char(c);
        } else {
            // Spaces, controls and everything outside ASCII by number: no option can drop them.
            char hex[16];
            // The longest form, for 10FFFF, takes ten characters and a terminator, which fits the
            // buffer. A space becomes \x{20}, so "a.b c" gives a\.b\x{20}c.
            std::snprintf(hex, sizeof hex, "\\x{%X}", unsigned(c));
            escaped += hex;
        }
    }
    return escaped;
}

std::shared_ptr<MireloRegex> MireloRegex::create(const std::string& pattern, unsigned options) {
    auto expression = RegularExpression::compile(pattern, options);
    // Gives null for a pattern that does not compile; the reason is not passed on.
    if (!expression) return nullptr;
    return std::shared_ptr<MireloRegex>(new MireloRegex(std::move(expression), pattern));
}

}  // namespace mirelo
