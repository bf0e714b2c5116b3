/*
 * Walks two strings in step as UTF-16, comparing digit runs as whole numbers and other code units
 * one by one; the first difference decides. The version check accepts identical text or a
 * descending result.
 */
#include "foundation/NumericCompare.h"

#include <cstddef>
#include <string>

#include "foundation/Text.h"

namespace plat {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

ComparisonResult order(int sign) {
    return sign < 0   ? ComparisonResult::ascending
           : sign > 0 ? ComparisonResult::descending
                      : ComparisonResult::same;
}

// The digit run starting at i, without its leading zeros; i moves past the run.
std::u16string_view digitRun(std::u16string_view s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    // A run of zeros alone gives an empty view, so "0" and "000" compare the same.
    std::size_t first = start;
    while (first < i && s[first] == u'0') ++first;
    return s.substr(first, i - first);
}

}  // namespace

ComparisonResult compareNumerically(std::string_view a, std::string_view b) {
    const std::u16string left = text::toUTF16(a), right = text::toUTF16(b);
    std::size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            // Any length: a longer run without leading zeros is the larger number.
            const std::u16string_view x = digitRun(left, i), y = digitRun(right, j);
            // "10" against "9" has sizes 2 and 1, so it is descending without any conversion that
            // could overflow.
            if (x.size() != y.size()) return order(x.size() < y.size() ? -1 : 1);
            if (const int c = x.compare(y); c != 0) return order(c);
            continue;
        }
        if (left[i] != right[j]) return order(left[i] < right[j] ? -1 : 1);
        ++i;
        ++j;
    }
    // At least one string is used up here, and the one with text left is the greater: "1.0"
    // against "1.0.1" gives 0 - 1, ascending.
    const bool leftLeft = i < left.size(), rightLeft = j < right.size();
    return order(int(leftLeft) - int(rightLeft));
}

bool versionIsAtLeast(std::string_view version, std::string_view release) {
    return version == release || compareNumerically(version, release) == ComparisonResult::descending;
}

}  // namespace plat
