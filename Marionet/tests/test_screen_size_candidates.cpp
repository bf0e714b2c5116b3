/*
 * Tests the set of lengths that a Simulator screen may have, computed from the device profiles
 * inside an Xcode installation. Each test builds a fake installation or passes a path, asks for
 * the candidates and compares the whole set. The scales applied depend on the attached screens, so
 * these are set before the first request for a path. Results are cached by bundle path in static
 * state that outlives a single test, which is why the tests look up their own paths or compare the
 * cache with an earlier copy.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Marionet/AXSimulatorWindow.h"
#include "Watchdog.h"
#include "foundation/Files.h"
#include "testing/desktop/FakeXcode.h"
#include "ui/Window.h"
#include "windowserver/WindowServer.h"

using Marionet::AXSimulatorWindow;
using orvtest::desktop::FakeXcode;
using Set = std::set<double>;

namespace {

class ScreenSizeCandidatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backing scale of 2.0 is what brings the factors 3/2, 2 and 2/3 into the expected
        // sets; a test that needs other factors replaces the screens first.
        plat::Screen::setScreens({std::make_shared<plat::Screen>(plat::Rect(0, 0, 1440, 900),
                                                                 plat::Rect(0, 0, 1440, 877), 2.0, 1)});
    }
    plat::ws::Server::Scope server;  // restores the screens
};

}  // namespace

TEST_F(ScreenSizeCandidatesTest, WithoutABundleTheFallbackTableUncached) {
    // Other tests may already have filled the cache, so it is compared with this copy and not
    // expected to be empty.
    auto before = AXSimulatorWindow::screenSizeCandidatesCache();
    Set fallback = AXSimulatorWindow::screenSizeCandidates(std::nullopt);
    EXPECT_EQ(fallback.size(), 40u);
    // Some fallback values are fractions and are kept unrounded, so they have to be matched as
    // exact doubles.
    for (double v : {80.0, 2272.0, 106.66666666666666, 2048.0, 341.3333333333333})
        EXPECT_EQ(fallback.count(v), 1u) << v;
    EXPECT_EQ(AXSimulatorWindow::screenSizeCandidates(std::nullopt), fallback);
    EXPECT_EQ(AXSimulatorWindow::screenSizeCandidatesCache(), before);
}

TEST_F(ScreenSizeCandidatesTest, ShortPathsAndMissingInstallationsGiveEmptySetsThatAreKept) {
    for (std::string path :
         {"/Simulator.app", "/Xcode.app/Simulator.app", "/nowhere/Developer/Applications/Simulator.app"}) {
        EXPECT_TRUE(AXSimulatorWindow::screenSizeCandidates(path).empty()) << path;
        auto cache = AXSimulatorWindow::screenSizeCandidatesCache();
        // Asserted, not just expected, because at() below throws for a missing key.
        ASSERT_EQ(cache.count(path), 1u) << path;
        EXPECT_TRUE(cache.at(path).empty());
    }
}

TEST_F(ScreenSizeCandidatesTest, EveryReadableProfileOfEverySimulatorPlatformAtEveryScale) {
    FakeXcode xcode;
    xcode.addDeviceType("iPhone 6", 750, 1334, 2, FakeXcode::Format::xml);
    xcode.addDeviceType("iPhone X", 1125, 2436, 3, FakeXcode::Format::binary);
    // A width given as text disqualifies the whole profile: neither 640 nor its valid height 1136
    // appears in the result. A missing height does the same to the next one.
    xcode.addDeviceType("Text width", R"({"mainScreenWidth": "640", "mainScreenHeight": 1136})");
    xcode.addDeviceType("No height", R"({"mainScreenWidth": 640})");
    xcode.addDeviceType("Empty", "{}");
    xcode.addResource("Not a plist", "profile.plist", plat::Data{'n', 'o', 'p', 'e'});
    // Another Simulator platform with a screen size already seen; a platform of another kind.
    xcode.addDeviceType("iPhone 6 again", 750, 1334, 2, FakeXcode::Format::binary, "WatchSimulator.platform");
    // Its size of 999 must be absent from the result, which shows that platforms for real devices
    // are not scanned.
    xcode.addDeviceType("Device", 999, 999, 1, FakeXcode::Format::xml, "iPhoneOS.platform");

    // Adding 0.4 before rounding favours the next length up: 1125 ÷ 4 = 281.25 becomes 281.65 and
    // rounds to 282, while 750 ÷ 3 = 250 stays 250. Sizes met twice collapse in the set.
    Set got = AXSimulatorWindow::screenSizeCandidates(xcode.simulatorPath());
    // 750 × 1334 and 1125 × 2436 at 1/4, 1/3, 1/2, 2/3, 3/4, 1, 3/2 and 2: round(x · s + 0.4).
    EXPECT_EQ(got, (Set{188,  250,  282,  334,  375,  445,  500,  563,  609,  667,  750,  812,  844,  890,
                        1001, 1125, 1218, 1334, 1500, 1624, 1688, 1827, 2001, 2250, 2436, 2668, 3654, 4872}));

    // Kept per bundle path: the same set after the installation has moved away.
    ASSERT_TRUE(plat::fs::moveItem(xcode.root() + "/Xcode.app", xcode.root() + "/Moved.app"));
    EXPECT_EQ(AXSimulatorWindow::screenSizeCandidates(xcode.simulatorPath()), got);
    EXPECT_EQ(AXSimulatorWindow::screenSizeCandidatesCache().at(xcode.simulatorPath()), got);
}

TEST_F(ScreenSizeCandidatesTest, XmlAndBinaryProfilesReadTheSameAndScreensSetTheScales) {
    // Replaces the 2.0 screen from SetUp before anything is computed, since a set once cached for
    // a path is not computed again.
    plat::Screen::setScreens(
        {std::make_shared<plat::Screen>(plat::Rect(0, 0, 1440, 900), plat::Rect(0, 0, 1440, 900), 1.0, 1)});
    FakeXcode xml, binary;
    // The fractional height shows that profile values are not cut to whole numbers: 2048.5 ÷ 4 +
    // 0.4 = 512.525 gives 513, next to the 512 that comes from 1536 ÷ 3.
    xml.addDeviceType("iPad", 1536, 2048.5, 2, FakeXcode::Format::xml);
    binary.addDeviceType("iPad", 1536, 2048.5, 2, FakeXcode::Format::binary);
    Set fromXml = AXSimulatorWindow::screenSizeCandidates(xml.simulatorPath());
    // Factors 1/4, 1/3, 1/2, 3/4 and 1 only: no 2 or 3/2 without a 2.0 screen.
    EXPECT_EQ(fromXml, (Set{384, 512, 513, 683, 768, 1025, 1152, 1536, 1537, 2049}));
    // The bundle may also be given as a file URL. The two installations have different paths, so
    // this result cannot come from the first one's cache entry.
    EXPECT_EQ(AXSimulatorWindow::screenSizeCandidates("file://" + binary.simulatorPath()), fromXml);
}

TEST_F(ScreenSizeCandidatesTest, OnlyRegularFilesAreRead) {
    FakeXcode xcode;
    xcode.addDeviceType("iPhone 6", 750, 1334);
    // A named pipe without a writer where a profile belongs: opening it to read would wait for
    // one for ever. It is left out like any unreadable profile; the others still count.
    const std::string resources = xcode.deviceTypesPath() + "/Pipe.simdevicetype/Contents/Resources";
    ASSERT_TRUE(plat::fs::createDirectory(resources, true));
    // Mode 0600 lets the owner read the pipe, so it is its file type and not a lack of permission
    // that must exclude it.
    ASSERT_EQ(::mkfifo((resources + "/profile.plist").c_str(), 0600), 0);
    const std::string folder =
        xcode.deviceTypesPath() + "/Folder.simdevicetype/Contents/Resources/profile.plist";
    // A directory bearing the profile's name is the second kind of entry that is not a regular
    // file.
    ASSERT_TRUE(plat::fs::createDirectory(folder, true));

    Set got;
    {
        // Guards against a scan that blocks on the pipe. The inner braces end its lifetime as soon
        // as the scan has returned.
        marionet_test::Watchdog watchdog("the profile scan");
        got = AXSimulatorWindow::screenSizeCandidates(xcode.simulatorPath());
    }
    EXPECT_EQ(got,
              (Set{188, 250, 334, 375, 445, 500, 563, 667, 750, 890, 1001, 1125, 1334, 1500, 2001, 2668}));
}
