// The main thread waits on nothing it does not own past its action's deadline: the platform's
// queues, groups, work locks, file locks and process waits check each wait of the main thread
// (dispatch/Waits.h). A wait made with a primitive of its own would pass that check by, so the
// application's code (and the framework's) makes none: a source scan finds a new one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

// What the code may not wait with, and the files that may, with the reason.
const char* const kOwnWaits =
    R"(std::condition_variable|std::future\b|std::shared_future|std::promise|std::async\b|\bsem_wait\b|)"
    R"(\bsem_timedwait\b|pthread_cond_wait|pthread_join|\bwaitpid\b|\bflock\s*\(|F_SETLKW|\.join\(\))";

const std::map<std::string, std::string>& allowedWaits() {
    static const std::map<std::string, std::string> allowed{
        {"MireloPlugin/shell/AccountHooks.cpp", "reaps the browser it started, on a thread of its own"},
    };
    return allowed;
}

}  // namespace

TEST(MainThreadWaits, TheApplicationWaitsOnlyThroughThePlatformsCheckedWaits) {
    std::vector<std::string> allowed;
    for (const auto& [file, reason] : allowedWaits()) allowed.push_back(file);
    const auto found = orvtest::applicationSourcesMatching(kOwnWaits, allowed);
    EXPECT_TRUE(found.empty()) << "waits past the platform's check of the main thread's waits: "
                               << ::testing::PrintToString(found);
}
