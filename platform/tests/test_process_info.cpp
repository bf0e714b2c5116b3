// The system version of the process information: set by the program or a test, else the kernel's.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <set>
#include <string>

#include "foundation/ProcessInfo.h"

using plat::OperatingSystemVersion;
using plat::ProcessInfo;

TEST(ProcessInfoTest, TheVersionSetHoldsUntilClearedThenTheKernelReleaseStandsIn) {
    ProcessInfo::setOperatingSystemVersion(OperatingSystemVersion{10, 15, 7});
    EXPECT_EQ(ProcessInfo::operatingSystemVersion(), (OperatingSystemVersion{10, 15, 7}));
    EXPECT_TRUE(ProcessInfo::isOperatingSystemAtLeastVersion({10, 15, 7}));
    // Fields are compared in order, not one by one: 10.15.7 passes 10.9.12 since 15 is above 9,
    // although 7 is below 12.
    EXPECT_TRUE(ProcessInfo::isOperatingSystemAtLeastVersion({10, 9, 12}));
    EXPECT_FALSE(ProcessInfo::isOperatingSystemAtLeastVersion({10, 16, 0}));
    EXPECT_FALSE(ProcessInfo::isOperatingSystemAtLeastVersion({11, 0, 0}));

    // Clearing also keeps the set version from reaching later tests in the same process, as it is
    // held statically and not by an object.
    ProcessInfo::setOperatingSystemVersion(std::nullopt);
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    const auto v = ProcessInfo::operatingSystemVersion();
    const std::string release = name.release;
    // Searching back from position 0 can match only at the start, so this is a prefix test: 6 and
    // 8 need a release beginning "6.8.", and the last dot keeps "6.80." from passing.
    EXPECT_EQ(release.rfind(std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + ".", 0), 0u)
        << release;
}

TEST(ProcessInfoTest, GloballyUniqueStringsAreUpperCaseUUIDsNeverRepeated) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string text = ProcessInfo::globallyUniqueString();
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(text[at], '-');
        // Index 14 is the first digit of the third group, where a UUID carries its version.
        EXPECT_EQ(text[14], '4') << "version 4";
        EXPECT_EQ(text.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
        EXPECT_TRUE(seen.insert(text).second);
    }
}
