// The main thread waits on nothing it does not own past its action's deadline: the platform's
// queues, groups, work locks, file locks and process waits check each wait of the main thread
// (dispatch/Waits.h). A wait made with a primitive of its own would pass that check by, so the
// application's code (and the framework's) makes none: a source scan finds a new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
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
    const std::filesystem::path root = orvtest::sourceDir();
    const std::regex own(kOwnWaits);
    std::vector<std::string> found;
    for (const char* folder : {"MireloPlugin", "Marionet/src", "Marionet/include", "Quillary", "Vectrine", "Pictavo"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto path = entry.path();
            const auto text = path.string();
            if ((path.extension() != ".cpp" && path.extension() != ".h") || text.find("/tests/") != std::string::npos ||
                text.find("/fuzz/") != std::string::npos)
                continue;
            std::ifstream in(path);
            std::stringstream source;
            source << in.rdbuf();
            const auto relative = std::filesystem::relative(path, root).generic_string();
            if (std::regex_search(source.str(), own) && !allowedWaits().count(relative)) found.push_back(relative);
        }
    }
    EXPECT_TRUE(found.empty()) << "waits past the platform's check of the main thread's waits: "
                               << ::testing::PrintToString(found);
}
