/*
 * Checks two functions against tables of text pairs: compareNumerically, which orders texts with
 * digit runs taken by value, and versionIsAtLeast, which answers yes or no for a version and a
 * release. Each row of the first table is run in both directions, so it checks its mirror too.
 * Both loops put the pair in a trace, so that a failure names its row.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/NumericCompare.h"

namespace {

using plat::compareNumerically;
using plat::ComparisonResult;

struct Case {
    const char* a;
    const char* b;
    ComparisonResult result;
};

TEST(NumericCompare, DigitRunsCompareByValueAndTheRestByCodeUnit) {
    const auto asc = ComparisonResult::ascending, same = ComparisonResult::same,
               desc = ComparisonResult::descending;
    const Case cases[] = {
        {"12.1", "12.0", desc},
        {"11.7", "12.0", asc},
        {"9.4.1", "10.0", asc},  // by value, not character by character
        {"10.0", "9.0", desc},
        {"13.0", "13", desc},     // a longer text after its equal beginning
        {"12.00", "12.0", same},  // leading zeros do not count
        {"007", "7", same},
        {"0", "000", same},
        {"745.10", "745.9", desc},
        {"745.10", "745.10", same},
        {"99999999999999999999", "100000000000000000000", asc},  // longer than any integer type
        {"123456789012345678901234567890", "123456789012345678901234567891", asc},
        {"a2", "a10", asc},
        {"A", "a", asc},  // no case folding
        {"1a", "1b", asc},
        {"1", "a", asc},  // "1" < "a" as code units
        {"", "", same},
        {"", "0", asc},
        {"\u00e9", "e", desc},
        {"\U0001F600", "\uFFFD", asc},  // UTF-16 order: a surrogate sorts before U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareNumerically(c.a, c.b), c.result);
        // Swapping the texts must flip the sign, so ascending and descending have to be opposite
        // values and same zero: "a2" against "a10" is ascending, "a10" against "a2" descending.
        EXPECT_EQ(compareNumerically(c.b, c.a), ComparisonResult(-int(c.result)));
    }
}

TEST(NumericCompare, AVersionIsAtLeastItsOwnTextOrWhatItOrdersAfter) {
    struct Gate {
        const char* version;
        const char* release;
        bool atLeast;
    };
    // Comparing as same is not enough: "12.00" against "12.0" is false because the texts differ,
    // while "13.0" passes "13" by ordering after it.
    const Gate gates[] = {
        {"12.0", "12.0", true}, {"12.1", "12.0", true}, {"11.7", "12.0", false},  {"9.4.1", "10.0", false},
        {"10.0", "9.0", true},  {"13.0", "13", true},   {"12.00", "12.0", false}, {"", "", true},
    };
    for (const auto& g : gates) {
        SCOPED_TRACE(std::string(g.version) + " >= " + g.release);
        EXPECT_EQ(plat::versionIsAtLeast(g.version, g.release), g.atLeast);
    }
}

}  // namespace
