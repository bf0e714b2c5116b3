/*
 * Walks the source tree and fails if a C++ or CMake file outside a short exempt list contains the
 * sanitizer define's name. The same predicate is first checked on two literal snippets, then
 * applied to each scanned file, with offenders gathered so one failure lists them together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

// A test that tests the sanitizer build's define itself skips its bound there and nothing runs it
// again where the bound holds; boundsRelaxed() records it for CI's second run in the g++ tree.
const std::set<std::string> kMayNameTheDefine = {
    "testing/TestSupport.h", "testing/CMakeLists.txt", "cmake/Orvelt.cmake", "testing/tests/test_relaxed_bounds.cpp"};

bool namesTheDefine(const std::string& relative, const std::string& text) {
    // A plain substring search, so a mention in a comment or inside a longer identifier counts
    // too. The exemption needs an exact match with the path relative to the source root.
    return !kMayNameTheDefine.count(relative) && text.find("ORV_SANITIZED") != std::string::npos;
}

TEST(RelaxedBounds, OnlyTheTestSupportTellsASanitizedBuild) {
    EXPECT_TRUE(namesTheDefine("MireloPlugin/x/tests/test_a.cpp", "#ifndef ORV_SANITIZED\n"));
    EXPECT_FALSE(namesTheDefine("MireloPlugin/x/tests/test_a.cpp", "if (!orvtest::boundsRelaxed()) {"));

    const std::filesystem::path root = orvtest::sourceDir();
    std::vector<std::string> found;
    int files = 0;
    for (const char* top : {"MireloPlugin", "platform", "Marionet", "Quillary", "Vectrine", "Pictavo", "testing",
                            "bench", "cmake"}) {
        // The directory iterator throws on a missing path, so an absent top directory is skipped.
        if (!std::filesystem::exists(root / top)) continue;
        for (auto it = std::filesystem::recursive_directory_iterator(root / top);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && it->path().filename() == "node_modules") {
                // Must come before the increment, which would otherwise descend into the
                // directory.
                it.disable_recursion_pending();
                continue;
            }
            const std::string extension = it->path().extension().string();
            if (!it->is_regular_file() ||
                (extension != ".cpp" && extension != ".h" && extension != ".txt" && extension != ".cmake"))
                continue;
            ++files;
            std::ifstream in(it->path());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            const std::string relative = std::filesystem::relative(it->path(), root).string();
            if (namesTheDefine(relative, text)) found.push_back(relative);
        }
    }
    // Guards against an empty pass: with a wrong root nothing is scanned and found stays empty.
    EXPECT_GT(files, 500);
    EXPECT_TRUE(found.empty()) << "test the sanitizer build through orvtest::boundsRelaxed(): "
                               << ::testing::PrintToString(found);
}

}  // namespace
