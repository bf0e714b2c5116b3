// Every test program runs with HOME in a temporary folder of its own, so no test can touch the
// user's real data folder.
#include <gtest/gtest.h>

#include <memory>

#include "testing/TestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto home = std::make_unique<orvtest::TempHome>();
    int rc = RUN_ALL_TESTS();
    home.reset();
    return rc;
}
