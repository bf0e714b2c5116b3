/*
 * Checks mirelo::loop, which repeats a step until it yields a value or the time limit has passed,
 * and the codes of AXIBDocumentError. Sleeps go to a manual clock that records them and moves its
 * time on, so the number of attempts follows from the limit and the 0.15 second pause without real
 * waiting. The captured log shows each caught error and the end of a successful loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "foundation/Log.h"
#include "ibautomation/RetryLoop.h"

namespace {

using mirelo::AXIBDocumentError;

struct RetryLoopFixture : ::testing::Test {
    plat::ManualClock::Scope clock;
    plat::LogCapture log;

    // Compares whole lines, so "attempt 1" does not also count "attempt 11".
    std::size_t loggedLines(const std::string& line) const {
        auto messages = log.messages();
        return std::size_t(std::count(messages.begin(), messages.end(), line));
    }
};

TEST_F(RetryLoopFixture, AlwaysThrowingStepsRunByTheLimitThenTheLastErrorIsThrown) {
    // Each attempt is followed by a sleep of 0.15. With limit 1.0, six sleeps make 0.9 and a
    // seventh attempt runs; the seventh sleep makes 1.05 and ends it. With 1.5, ten sleeps only
    // reach the limit, so an eleventh attempt still runs.
    const std::vector<std::pair<double, int>> cases = {{1.0, 7}, {1.5, 11}, {2.0, 14}, {4.0, 27}, {5.0, 34}};
    for (const auto& [limit, expected] : cases) {
        SCOPED_TRACE(limit);
        clock->clearSleeps();
        log.clear();
        int calls = 0;
        try {
            mirelo::loop(limit, [&]() -> std::optional<bool> {
                // The attempt's number becomes the error's code, which tells below whose error
                // came out.
                ++calls;
                throw plat::Exception(plat::Error{"test", calls, "attempt " + std::to_string(calls), {}});
            });
            ADD_FAILURE() << "no error";
        } catch (const plat::Exception& e) {
            EXPECT_EQ(e.error().code, expected);  // the last attempt's own error
        }
        EXPECT_EQ(calls, expected);
        // As many sleeps as attempts: the loop also sleeps after the last failure, before it gives
        // up.
        EXPECT_EQ(clock->sleeps(), std::vector<double>(std::size_t(expected), 0.15));
        EXPECT_EQ(loggedLines("Caught error in loop: attempt 1"), 1u);
        EXPECT_EQ(loggedLines("Caught error in loop: attempt " + std::to_string(expected)), 1u);
        EXPECT_EQ(log.messages().size(), std::size_t(expected));
    }
}

TEST_F(RetryLoopFixture, AValueAtOnceEndsWithoutSleeping) {
    EXPECT_EQ(mirelo::loop(1.5, [] { return std::optional<std::string>("file:///a.xib"); }), "file:///a.xib");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Loop ended after 0.0"});
    EXPECT_TRUE(clock->sleeps().empty());

    int calls = 0;
    EXPECT_TRUE(mirelo::loop(1.5, [&]() -> std::optional<bool> {
        // Two empty answers cost two sleeps, 2 x 0.15, which is the 0.3 in the log.
        if (++calls < 3) return std::nullopt;
        return true;
    }));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(log.messages().back(), "Loop ended after 0.3");
}

TEST_F(RetryLoopFixture, ErrorsEarlyAndNothingLastIsTheDocumentsTimeout) {
    int calls = 0;
    try {
        mirelo::loop(2.0, [&]() -> std::optional<int> {
            // Attempts 1 to 4 throw and 5 to 14 yield nothing. Only the last attempt decides the
            // outcome, so the early error is logged but not kept, and the timeout is thrown
            // instead.
            if (++calls < 5) throw plat::Exception(plat::Error{"test", 1, "early", {}});
            return std::nullopt;
        });
        ADD_FAILURE() << "no error";
    } catch (const AXIBDocumentError& e) {
        EXPECT_EQ(e.errorCase(), AXIBDocumentError::Case::timeout);
        EXPECT_EQ(e.error().domain, "OrveltXcode8.AXIBDocumentError");
        EXPECT_EQ(e.error().code, 0);
    }
    EXPECT_EQ(calls, 14);
    EXPECT_EQ(loggedLines("Caught error in loop: early"), 4u);
}

TEST(AXIBDocumentErrorCodes, AreTheCasePositions) {
    const std::vector<std::pair<AXIBDocumentError::Case, const char*>> cases = {
        {AXIBDocumentError::Case::timeout, "timeout"},
        {AXIBDocumentError::Case::viewNotFound, "viewNotFound"},
        {AXIBDocumentError::Case::pasteboardError, "pasteboardError"},
    };
    // Code 0 belongs to timeout, so a zero code in this domain is a real error and not the absence
    // of one.
    const std::vector<std::int64_t> codes = {0, 9, 16};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        AXIBDocumentError e(cases[i].first);
        EXPECT_EQ(e.error().code, codes[i]);
        EXPECT_EQ(e.error().description, cases[i].second);
        EXPECT_EQ(e.error().domain, "OrveltXcode8.AXIBDocumentError");
    }
    EXPECT_EQ(AXIBDocumentError::timeout(), AXIBDocumentError(AXIBDocumentError::Case::timeout));
    EXPECT_NE(std::hash<AXIBDocumentError>()(AXIBDocumentError::timeout()),
              std::hash<AXIBDocumentError>()(AXIBDocumentError::viewNotFound()));
}

}  // namespace
