/*
 * Checks the framed error message, the text and path helpers, version lookup, the making of
 * folders in the home, and the filter for design ids. Most tests compare plain inputs with
 * results. The folder test differs: it works in the process's home folder and on the shared
 * standard() store, its steps build on one another, and it needs a home without ".orvelt" at the
 * start.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "clock/Clock.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;

TEST(ErrorLogPrinter, WritesTheFramedBlockWithTheFileNameAlone) {
    plat::LogCapture log;
    errorLogPrinter(plat::Error{"NSURLErrorDomain", -1001, "The request has timed out.", {}}, "loginDidEnd(_:)",
                    "/src/Auth.cpp", 42);
    ASSERT_EQ(log.messages().size(), 1u);
    // Of the path "/src/Auth.cpp" the last component alone is printed.
    EXPECT_EQ(log.messages()[0],
              "\n*********** ERROR ***********\nFile: Auth.cpp\nFunction: loginDidEnd(_:)\nLine: 42\n"
              "Error: The request has timed out.\nCode: -1001\n*****************************");
}

TEST(TextUtilities, TruncatedCountsUserPerceivedCharacters) {
    std::string thirty(30, 'x');
    EXPECT_EQ(truncated(thirty, 30), thirty);
    // 31 characters are cut to 30 and the dots come on top, so the result is 33 long.
    EXPECT_EQ(truncated(thirty + "y", 30), thirty + "...");
    // "e" + combining acute is one character.
    std::string accented;
    // Thirty characters in 90 bytes: counted by bytes or code points, the text would be cut.
    for (int i = 0; i < 30; ++i) accented += "e\xCC\x81";
    EXPECT_EQ(truncated(accented, 30), accented);
}

TEST(TextUtilities, ContainsPathComponentSkipsEveryCopyOfTheLastComponent) {
    // Letter case is ignored, as "project" and "BUNDLE" show. In "/p/q/p" the first p does not
    // count either, because it equals the last component. A closing slash adds no component, so b
    // is the last one in "/a/bundle/b/".
    struct Case {
        const char* path;
        const char* name;
        bool expected;
    } cases[] = {
        {"/a/Project/x", "project", true},
        {"/a/b/p", "p", false},
        {"/p/q/p", "p", false},
        {"/a/bundle/b/", "BUNDLE", true},
        {"", "p", false},
    };
    for (const auto& c : cases) EXPECT_EQ(containsPathComponent(c.path, c.name), c.expected) << c.path;
}

TEST(TextUtilities, RemovingDuplicatesKeepsFirstOccurrencesByCanonicalEquivalence) {
    EXPECT_EQ(removingDuplicates({"b", "a", "b", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
    // The accented letter as one code point and as e with a combining accent are equal here; the
    // spelling that came first is kept.
    EXPECT_EQ(removingDuplicates({"\xC3\xA9", "e\xCC\x81"}), (std::vector<std::string>{"\xC3\xA9"}));
}

TEST(TextUtilities, PathJoiningFollowsThePlatformRules) {
    EXPECT_EQ(appendingPathComponent("/home/u", ".orvelt"), "/home/u/.orvelt");
    // Slashes on both sides of the joint become one, and the closing slash goes.
    EXPECT_EQ(appendingPathComponent("/home/u/", "/x/"), "/home/u/x");
    EXPECT_EQ(appendingPathComponent("/", "x"), "/x");
    EXPECT_EQ(appendingPathComponent("", "x"), "x");
    EXPECT_EQ(appendingPathExtension("/a/b", "png"), std::optional<std::string>("/a/b.png"));
    // Neither an empty path nor the root has a last component to carry an extension, so the answer
    // is nothing.
    EXPECT_EQ(appendingPathExtension("", "png"), std::nullopt);
    EXPECT_EQ(appendingPathExtension("/", "png"), std::nullopt);
}

TEST(Versions, ComeFromTheInformationDictionaryWhenText) {
    // The second version is a number on purpose: it is not turned into text but treated as absent.
    auto bundle = plat::Bundle::withInfo({{"CFBundleShortVersionString", plat::Value("2.1")},
                                          {"CFBundleVersion", plat::Value(305)}});
    EXPECT_EQ(shortVersion(*bundle), std::optional<std::string>("2.1"));
    plat::RunningApplication app;
    app.bundle = bundle;
    EXPECT_EQ(shortVersion(app), std::optional<std::string>("2.1"));
    EXPECT_EQ(bundleVersion(app), std::nullopt) << "a number is no version text";
    plat::RunningApplication noBundle;
    EXPECT_EQ(shortVersion(noBundle), std::nullopt);
    // A location that leads to no bundle gives nothing, just like having no bundle at all.
    noBundle.bundleURL = "/nonexistent/App.app";
    EXPECT_EQ(bundleVersion(noBundle), std::nullopt);
}

TEST(EnsureHomeFolder, MakesNoParentsAndClearsTheSyncListOnlyForTheDataFolderAndCache) {
    plat::ManualClock::Scope clock;
    std::string home = plat::fs::homeFolder();
    auto& store = OrveltUserDefaults::standard();
    const plat::Value list(plat::Array{plat::Value("p1")});

    // Without the data folder the cache is not made, and the list has gone all the same.
    store.set(list, "sync_project_ids");
    ASSERT_FALSE(store.valueForKey("sync_project_ids").isNothing());
    FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");
    // The parent ".orvelt" is not there yet and is not made on the way.
    EXPECT_FALSE(plat::fs::exists(home + "/.orvelt/xbundles"));
    EXPECT_TRUE(store.valueForKey("sync_project_ids").isNothing());

    store.set(list, "sync_project_ids");
    FilesystemUtils::ensureHomeFolder(".orvelt");
    struct stat st {};
    ASSERT_EQ(stat((home + "/.orvelt").c_str(), &st), 0);
    // The new data folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(store.valueForKey("sync_project_ids").isNothing()) << "a new data folder empties the list";

    store.set(list, "sync_project_ids");
    FilesystemUtils::ensureHomeFolder(".orvelt/userdata");
    EXPECT_TRUE(plat::fs::exists(home + "/.orvelt/userdata"));
    EXPECT_FALSE(store.valueForKey("sync_project_ids").isNothing()) << "another folder keeps the list";
    // The data folder empties the list when it is made, not when it is found; the list set before
    // ".orvelt/userdata" is therefore still there.
    FilesystemUtils::ensureHomeFolder(".orvelt");
    EXPECT_FALSE(store.valueForKey("sync_project_ids").isNothing()) << "an existing folder keeps the list";
    // The parent exists now, and asking for the cache folder empties the list again, as it did at
    // the start without one.
    FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");
    EXPECT_TRUE(store.valueForKey("sync_project_ids").isNothing());
}

TEST(DesignIds, NeverNameTheCachesOwnFiles) {
    // The database's name and its lock are refused as whole names, so the one ending in ".old"
    // passes. The response names are refused by their beginning, with or without what follows, so
    // "MyGetBundlesResponse" passes. A leading dot is refused, which also covers temporaries such
    // as ".io.orvelt.db.plist.Ab12Cd". A slash would reach into another folder, and a NUL would
    // end the path early in system calls.
    struct Case {
        std::string id;
        bool usable;
    } cases[] = {
        {"v1", true},
        {"5f0c2a7e9d1b", true},
        {"io.orvelt.db.plist.old", true},
        {"MyGetBundlesResponse", true},
        {"io.orvelt.db.plist", false},
        {"io.orvelt.db.plist.lock", false},
        {"GetProjectsResponse.json", false},
        {"GetBundlesResponse", false},
        {"GetBundlesResponseP1.json", false},
        {".hidden", false},
        {".io.orvelt.db.plist.Ab12Cd", false},
        {"", false},
        {"..", false},
        {"a/b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSafeDesignId(c.id), c.usable) << c.id;
}
