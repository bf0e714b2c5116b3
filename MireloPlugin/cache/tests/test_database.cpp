/*
 * Exercises the property-list database that records projects, their bundles and the unread counts
 * per spot, together with the files kept beside it. Project reconciliation creates the file;
 * bundle updates and message counts then change records in it, and the tests read the result back
 * through load or through Python's own parser. The fixture empties the cache folder before each
 * test, and most tests call seed first, since message counting does not create missing records.
 * Later tests bring in other threads, a second process, damaged files, odd lock files and a killed
 * writer, to show that no count is lost and no foreign file is touched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "cache/OrveltDatabaseService.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "foundation/PropertyList.h"
#include "service/MireloBundlesService.h"
#include "service/ProjectsService.h"
#include "testing/StoredFiles.h"
#include "testing/TestSupport.h"
#include "utilities/FilesystemUtils.h"

using namespace mirelo;

namespace plat {
// Failures show the value as property-list text.
static void PrintTo(const Value& value, std::ostream* os) {
    // Wrapped in a one-element array so that a bare number or string is printed inside a container
    // as well. A value that cannot be converted falls back to the fixed text.
    auto text = plist::xml(Value(Array{value}));
    *os << (text ? *text : "(no property-list form)");
}
}  // namespace plat

namespace {

// Stands in for the project list on screen and records which of the two reload calls the database
// makes, and with which collection.
class RecordingList final : public ProjectsListControllerInterface {
public:
    void reloadTable() override { ++tableReloads; }
    void reloadProjects(const MireloProjectsCollectionPtr& projects) override {
        reloadedWith.push_back(projects);
    }
    int tableReloads = 0;
    // Keeps the pointers, so a test can check that it got the very collection it passed in and not
    // an equal one.
    std::vector<MireloProjectsCollectionPtr> reloadedWith;
};

// A date of nullopt produces a project without a date, which the database stores as N/A.
MireloProjectItemPtr project(const std::string& id,
                             std::optional<std::string> date = "2021-05-01T10:00:00.000Z") {
    return std::make_shared<MireloProjectItem>(id, std::nullopt, "Project " + id, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, date, std::nullopt, std::nullopt);
}

MireloBundleItemPtr version(const std::string& projectId, std::optional<std::string> id,
                            std::optional<std::string> number = "3",
                            std::optional<std::string> date = "2021-06-01T10:00:00.000Z") {
    auto item = std::make_shared<MireloBundleItem>(id, "Design", id, std::nullopt, std::nullopt, std::nullopt,
                                                   number, date, date, std::nullopt, "ready", std::nullopt);
    // The constructor does not take the project id, and without one updateBundles records nothing.
    item->projectId = projectId;
    return item;
}

// Each test starts without a design cache (the program's home folder is a temporary one).
class Database : public ::testing::Test {
protected:
    // The home folder outlives a single test, so leftovers are removed here. The second path lies
    // outside the cache folder and is made by the test that uses a bundle id with a parent-folder
    // step.
    void SetUp() override {
        plat::fs::removeItem(cache());
        plat::fs::removeItem(home + "/.orvelt/x");
    }
    std::string cache() const { return home + "/.orvelt/xbundles"; }
    // Loads the file anew on each call, so a check sees what was stored and not a copy held in
    // memory. A database that cannot be loaded reads as an empty dictionary.
    plat::Dictionary root() const {
        auto loaded = OrveltDatabaseService::load();
        return loaded ? *loaded : plat::Dictionary{};
    }
    // The database with projects P1 and P2 and version v1 of P1.
    void seed() {
        RecordingList list;
        // Reconciliation comes first because it creates the file and the project records; the
        // version is then added under P1.
        OrveltDatabaseService::removeStaleProjects(
            std::make_shared<MireloProjectsCollection>(std::vector{project("P1"), project("P2")}), list);
        OrveltDatabaseService::updateBundles(version("P1", "v1"), false);
    }
    // Serves as a sign that the file was left alone: a write that puts a new file in place of the
    // old one changes the number.
    ino_t inode() const {
        struct stat st {};
        ::stat(OrveltDatabaseService::databasePath().c_str(), &st);
        return st.st_ino;
    }
    const std::string home = plat::fs::homeFolder();
};

// Gives the tests a reader and writer of property lists independent of the program's own. The
// extra arguments arrive in the script as sys.argv[1] onwards. If the process cannot be run, an
// empty result comes back.
plat::ProcessResult python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = plat::runProcess("/usr/bin/env", argv);
    return result ? *result : plat::ProcessResult{};
}

}  // namespace

TEST_F(Database, IsMadeByTheFirstReconciliationAsAPrivateXMLPropertyList) {
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s1");
    EXPECT_FALSE(plat::fs::exists(OrveltDatabaseService::databasePath())) << "no file: nothing changes";
    EXPECT_FALSE(plat::fs::exists(cache()));

    RecordingList list;
    // A null collection still reloads the table but must not be taken for an empty list of
    // projects, so no file is made.
    OrveltDatabaseService::removeStaleProjects(nullptr, list);
    EXPECT_EQ(list.tableReloads, 1) << "reloaded also without a collection";
    EXPECT_FALSE(plat::fs::exists(OrveltDatabaseService::databasePath()));

    auto projects =
        std::make_shared<MireloProjectsCollection>(std::vector{project("P1"), project("P2", std::nullopt)});
    OrveltDatabaseService::removeStaleProjects(projects, list);
    EXPECT_EQ(list.tableReloads, 2);

    const std::string path = OrveltDatabaseService::databasePath();
    EXPECT_EQ(path, cache() + "/io.orvelt.db.plist");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Readable and writable by the owner alone, whatever the umask of the test run allows.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto lint = plat::runProcess("/usr/bin/xmllint", {"--noout", path});
    ASSERT_TRUE(lint);
    EXPECT_EQ(lint->exitStatus, 0) << lint->errorOutput;
    // Naming the XML format makes the load fail on a binary property list, so this checks the
    // format as well as the content.
    auto read = python(
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'), fmt=plistlib.FMT_XML)\n"
        "for k in sorted(d): print(k, d[k]['bundles'], d[k]['name'], d[k]['date'], d[k]['autosync'])\n",
        {path});
    EXPECT_EQ(read.exitStatus, 0) << read.errorOutput;
    // P2 was given no date, hence N/A. Both projects start with no bundles and with autosync off.
    EXPECT_EQ(read.output,
              "P1 {} Project P1 2021-05-01T10:00:00.000Z False\n"
              "P2 {} Project P2 N/A False\n");
}

TEST_F(Database, ReconciliationDropsUnlistedProjectsAndRefreshesListedOnes) {
    seed();
    // Noted before P3 has a record; reconciliation picks it up when it creates the record, which
    // is why autosync is true below.
    MireloProjectItem::addSyncState("P3");
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s1");
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s2");
    ASSERT_TRUE(plat::fs::createDirectory(cache() + "/v1"));

    // P1 comes back with another date, P2 is gone, P3 is new.
    auto p1 = project("P1", "2021-07-01T10:00:00.000Z");
    auto p3 = project("P3");
    auto projects = std::make_shared<MireloProjectsCollection>(std::vector{p1, p3});
    RecordingList list;
    plat::LogCapture log;
    // A separate object from the projects passed in, so the pointer comparison shows which of the
    // two reaches the list. Giving it also replaces the plain table reload by reloadProjects.
    auto reloadWith = std::make_shared<MireloProjectsCollection>();
    OrveltDatabaseService::removeStaleBundles(projects, list, reloadWith);

    EXPECT_EQ(list.reloadedWith, std::vector<MireloProjectsCollectionPtr>{reloadWith});
    EXPECT_EQ(list.tableReloads, 0);
    EXPECT_FALSE(p1->isUpToDate) << "stored date differs";
    // Two spots with one unread message each add up to 2 for the project.
    EXPECT_EQ(p1->messagesCount, 2);
    auto db = root();
    EXPECT_EQ(db.count("P2"), 0u);
    EXPECT_EQ(db["P3"]["autosync"], plat::Value(true));
    EXPECT_TRUE(db["P1"]["bundles"]["v1"].dictionary()) << "listed project keeps its bundles";
    // The log line belongs to the removal of a bundle, so its absence shows that dropping P2
    // triggered none.
    EXPECT_FALSE(log.contains("Remove bundle:")) << "P2 had no bundles";
    EXPECT_TRUE(plat::fs::exists(cache() + "/v1"));
}

TEST_F(Database, UnreadCountsRiseFallAndClear) {
    seed();
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s1");
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s1");
    // Starts as true so that the false expected below must have been written by the call.
    bool noneLeft = true;
    EXPECT_TRUE(OrveltDatabaseService::removeUnreadMessage("P1", "v1", "s1", &noneLeft));
    // Two messages were added to the same spot and one removed, so the count is 1: counts go down
    // one at a time and the spot is not simply cleared.
    EXPECT_EQ(root()["P1"]["bundles"]["v1"]["spots"]["s1"], plat::Value(1));
    EXPECT_FALSE(noneLeft) << "one still unread";

    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s2");
    // Brings s1 to 0 while s2 is still at 1. The flag speaks for the whole design, so it turns
    // true only with the next call, when s2 reaches 0 too.
    EXPECT_TRUE(OrveltDatabaseService::removeUnreadMessage("P1", "v1", "s1", &noneLeft));
    EXPECT_FALSE(noneLeft) << "another spot of the design still unread";
    EXPECT_TRUE(OrveltDatabaseService::removeUnreadMessage("P1", "v1", "s2", &noneLeft));
    EXPECT_TRUE(noneLeft);
    // Taken before two removals that have nothing to remove: one for a spot at 0, one for a spot
    // never seen. Both must return false and leave the file unwritten.
    ino_t before = inode();
    EXPECT_FALSE(OrveltDatabaseService::removeUnreadMessage("P1", "v1", "s1")) << "already at 0";
    EXPECT_FALSE(OrveltDatabaseService::removeUnreadMessage("P1", "v1", "other"));
    EXPECT_EQ(inode(), before) << "nothing written";

    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s1");
    // The result tells whether the design has nothing unread left. Here s2 is at 0, so clearing s1
    // is enough; three lines further down s2 is at 1 and the answer is false.
    EXPECT_TRUE(OrveltDatabaseService::markSpotRead("P1", "v1", "s1")) << "the only spot";
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s1");
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s2");
    EXPECT_FALSE(OrveltDatabaseService::markSpotRead("P1", "v1", "s1")) << "s2 still unread";
    EXPECT_FALSE(OrveltDatabaseService::markSpotRead("P1", "nope", "s1"));

    // Keeps the counts of spots in the given set and drops the rest: s1 goes, s2 stays at 1, and
    // s9 gets no entry because it had none before.
    OrveltDatabaseService::syncSpots("P1", "v1", {"s2", "s9"});
    EXPECT_EQ(root()["P1"]["bundles"]["v1"]["spots"], plat::Value(plat::Dictionary{{"s2", plat::Value(1)}}));

    // Bundle records of unknown projects or bundles are never made by message counting.
    OrveltDatabaseService::addUnreadMessage("P1", "v2", "s1");
    OrveltDatabaseService::addUnreadMessage("P9", "v1", "s1");
    EXPECT_EQ(root()["P1"]["bundles"]["v2"], plat::Value());
    EXPECT_EQ(root().count("P9"), 0u);

    // addProject makes a fresh record: the counts go.
    OrveltDatabaseService::addProject({project("P1")});
    // An empty dictionary and not a missing key, as for a project recorded for the first time.
    EXPECT_EQ(root()["P1"]["bundles"], plat::Value(plat::Dictionary{}));
}

// The whole text has to be a decimal number: 1a is refused and not read as 1, while -4 is
// accepted. A missing number counts as 1, but an empty or unreadable text stores no version at
// all.
TEST_F(Database, VersionNumberIsStoredOnlyWhenDecimal) {
    seed();
    struct Case {
        std::optional<std::string> text;
        plat::Value stored;
    } cases[] = {{"12", plat::Value(12)}, {std::nullopt, plat::Value(1)}, {"abc", plat::Value()},
                 {"1a", plat::Value()},   {"-4", plat::Value(-4)},        {"", plat::Value()}};
    for (const auto& c : cases) {
        // Each case updates the same bundle. The abc case follows one that stored 1, so it also
        // shows that an old version number does not survive an update without a valid one.
        auto item = version("P1", "v1", c.text);
        item->name = std::nullopt;
        OrveltDatabaseService::updateBundles(item, true);
        auto record = root()["P1"]["bundles"]["v1"];
        EXPECT_EQ(record["version"], c.stored) << c.text.value_or("(none)");
        EXPECT_EQ(record["name"], plat::Value("N/A"));
        // Comes from the second argument of updateBundles, which is true here and false in seed.
        EXPECT_EQ(record["new"], plat::Value(true));
    }
    // Without a project id or an id nothing is recorded.
    auto orphan = version("P1", "v5");
    orphan->projectId = std::nullopt;
    OrveltDatabaseService::updateBundles(orphan, false);
    EXPECT_EQ(root()["P1"]["bundles"]["v5"], plat::Value());
}

TEST_F(Database, CleanBundlesRefreshesItemsAndRemovesGoneVersionsWithTheirFiles) {
    seed();
    OrveltDatabaseService::updateBundles(version("P1", "gone"), false);
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s1");
    OrveltDatabaseService::addUnreadMessage("P1", "v1", "s2");
    // The three files named after the gone bundle are its archive and its two images. The v1
    // archive is the control that has to survive.
    for (const char* file : {"/gone.tar.gz", "/gone.png", "/gone_scaled.png", "/v1.tar.gz"}) {
        ASSERT_TRUE(plat::fs::writeAtomically(cache() + file, std::string("x")));
    }
    ASSERT_TRUE(plat::fs::createDirectory(cache() + "/gone"));

    // v1 listed with a newer date, v2 listed for the first time, "gone" no longer listed.
    auto v1 = version("P1", "v1", "3", "2021-09-09T00:00:00.000Z");
    auto v2 = version("P1", "v2");
    auto bundles = std::make_shared<MireloBundleCollection>(std::vector{v1, v2});
    plat::LogCapture log;
    int completions = 0;
    // Called from inside the refresh queue, where it must not block on that same queue. The
    // completion has run by the time sync returns, so the counter needs no waiting.
    OrveltDatabaseService::refreshBundleQueue()->sync(
        [&] { OrveltDatabaseService::cleanBundles("P1", bundles, [&] { ++completions; }); });

    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(v1->isUpToDate);
    // One unread message on each of two spots, copied from the stored record to the listed item.
    EXPECT_EQ(v1->messagesCount, 2);
    EXPECT_TRUE(v2->isUpToDate);
    auto records = root()["P1"]["bundles"];
    // The listed date of September differs from the stored one of June, so the record is flagged
    // as new.
    EXPECT_EQ(records["v1"]["new"], plat::Value(true));
    EXPECT_EQ(records["v1"]["date"], plat::Value("2021-06-01T10:00:00.000Z")) << "the stored date stays";
    // A version seen for the first time gets these three keys only: no new flag and no spots. Its
    // number is stored as an integer although the item holds it as text.
    EXPECT_EQ(records["v2"],
              plat::Value(plat::Dictionary{{"version", plat::Value(3)},
                                           {"name", plat::Value("Design")},
                                           {"date", plat::Value("2021-06-01T10:00:00.000Z")}}));
    EXPECT_EQ(records["gone"], plat::Value());
    EXPECT_TRUE(log.contains("Remove bundle:gone"));
    for (const char* file : {"/gone", "/gone.tar.gz", "/gone.png", "/gone_scaled.png"}) {
        EXPECT_FALSE(plat::fs::exists(cache() + file)) << file;
    }
    EXPECT_TRUE(plat::fs::exists(cache() + "/v1.tar.gz"));

    // Without a record of the project or without a collection only the completion runs.
    OrveltDatabaseService::cleanBundles("P9", bundles, [&] { ++completions; });
    OrveltDatabaseService::cleanBundles("P1", nullptr, [&] { ++completions; });
    // One completion from the full run and one from each of the two calls that had nothing to do,
    // both made before the call returned.
    EXPECT_EQ(completions, 3);
}

TEST_F(Database, AnUnsafeBundleIdDropsItsRecordAndDeletesNothing) {
    seed();
    // This is where the bundle id ../x leads when it is appended to the cache folder, so the
    // folder and the two files beside it are what a careless removal would hit.
    const std::string outside = home + "/.orvelt/x";
    ASSERT_TRUE(plat::fs::createDirectory(outside));
    ASSERT_TRUE(plat::fs::writeAtomically(outside + ".tar.gz", std::string("keep")));
    ASSERT_TRUE(plat::fs::writeAtomically(outside + ".png", std::string("keep")));
    // Another writer of the file puts in a record under "../x".
    auto wrote = python(
        "import plistlib, sys\n"
        "p = sys.argv[1]\n"
        "d = plistlib.load(open(p, 'rb'))\n"
        "d['P1']['bundles']['../x'] = {'name': 'evil'}\n"
        "d['P2']['bundles']['../x'] = {'name': 'evil'}\n"
        "d['P1']['bundles']['GetProjectsResponse.json'] = {'name': 'evil'}\n"
        "plistlib.dump(d, open(p, 'wb'))\n",
        {OrveltDatabaseService::databasePath()});
    ASSERT_EQ(wrote.exitStatus, 0) << wrote.errorOutput;
    // The third added record bears the name of a file that the cache itself keeps. The name has no
    // path step in it, so it must be recognised as reserved.
    const std::string projectList = cache() + "/GetProjectsResponse.json";
    ASSERT_TRUE(plat::fs::writeAtomically(projectList, std::string("{\"data\":[]}")));

    // The two removal paths are both tried: cleanBundles drops the odd records of P1 because only
    // v1 is listed, and the reconciliation after it drops P2 together with its record.
    auto bundles = std::make_shared<MireloBundleCollection>(std::vector{version("P1", "v1")});
    OrveltDatabaseService::cleanBundles("P1", bundles, [] {});
    RecordingList list;
    OrveltDatabaseService::removeStaleProjects(
        std::make_shared<MireloProjectsCollection>(std::vector{project("P1")}), list);

    EXPECT_EQ(root()["P1"]["bundles"]["../x"], plat::Value());
    EXPECT_EQ(root().count("P2"), 0u);
    EXPECT_TRUE(plat::fs::exists(outside));
    EXPECT_EQ(plat::fs::readText(outside + ".tar.gz"), "keep");
    EXPECT_EQ(plat::fs::readText(outside + ".png"), "keep");
    EXPECT_EQ(plat::fs::readText(projectList), "{\"data\":[]}") << "the cache's own file is no design";
}

// Each writer counts on a spot of its own, but they all rewrite the same file. If two of them read
// the same state and wrote in turn, the later write would undo the earlier one and some spot would
// end below 50.
TEST_F(Database, ConcurrentWritersInThreadsAndAnotherProcessLoseNoCount) {
    seed();
    constexpr int kThreads = 4, kEach = 50;
    std::optional<plat::ProcessResult> peer;
    std::thread other([&] {
        // The second process adds the same number under the spot peer, so the exclusion has to
        // hold between processes and not only between threads.
        peer = plat::runProcess(orvtest::buildDir() + "/tests/cache_peer",
                                {"unread", "P1", "v1", "peer", std::to_string(kEach)});
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                OrveltDatabaseService::addUnreadMessage("P1", "v1", "s" + std::to_string(t));
            }
        });
    }
    for (auto& t : threads) t.join();
    // Joined before the first ASSERT, because leaving the function with a joinable thread would
    // end the program.
    other.join();
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->exitStatus, 0) << peer->errorOutput;

    auto spots = root()["P1"]["bundles"]["v1"]["spots"];
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(spots["s" + std::to_string(t)], plat::Value(kEach)) << t;
    EXPECT_EQ(spots["peer"], plat::Value(kEach));
}

TEST_F(Database, CacheOperationsWriteAndReadPreviews) {
    const std::string path = home + "/previews/p.png";
    plat::fs::removeItem(home + "/previews");
    ASSERT_TRUE(plat::fs::createDirectory(home + "/previews"));
    auto png = plat::Image::blank({3, 2}).pngData();
    ASSERT_FALSE(png.empty());
    plat::OperationQueue queue("Cache load queue");
    // With one operation at a time the queue works in the order of adding, so the load finds the
    // file that the save has just written.
    queue.setMaxConcurrentOperationCount(1);
    auto save = std::make_shared<CacheSaveOperation>(plat::Data(png.begin(), png.end()), path);
    auto load = std::make_shared<CacheLoadOperation>(path);
    auto cancelled = std::make_shared<CacheLoadOperation>(path);
    // Cancelled before it is queued. It must still finish, but without an image, although the file
    // exists by then.
    cancelled->cancel();
    queue.addOperation(save);
    queue.addOperation(load);
    queue.addOperation(cancelled);
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(10));
    EXPECT_EQ(plat::fs::readFile(path), plat::Data(png.begin(), png.end()));
    // The blank image is 3 by 2 pixels, so a width of 3 shows that the bytes were really decoded.
    EXPECT_EQ(load->image().pixelWidth(), 3);
    EXPECT_FALSE(cancelled->image());
    auto missing = std::make_shared<CacheLoadOperation>(home + "/none.png");
    // As on its queue: previews are decoded off the main thread.
    orvtest::offMainThread([&] { missing->start(); });
    EXPECT_FALSE(missing->image());
}

// Each form a second process meets when it brings the database in line with projects p1 and p2:
// a readable file gains p2 and keeps every other key as it was; any other file stays byte for byte.
TEST_F(Database, AStoredDatabaseIsKeptWholeOrLeftAsItIs) {
    ASSERT_TRUE(plat::fs::createDirectory(cache(), true));
    const std::string path = OrveltDatabaseService::databasePath();
    const std::string before = home + "/before";
    for (const auto& c : orvtest::storedFileCases()) {
        SCOPED_TRACE(c.name);
        // The same case is written twice: path is handed to the other process, and before stays
        // untouched for the comparison.
        ASSERT_TRUE(orvtest::writeStoredFile(c.name, path, false));
        ASSERT_TRUE(orvtest::writeStoredFile(c.name, before, false));
        // The process must end with status 0 even when the file cannot be read; such a file is
        // reported in its log and not treated as a reason to abort.
        auto peer = plat::runProcess(orvtest::buildDir() + "/tests/cache_peer", {"stale", "p1", "p2"});
        ASSERT_TRUE(peer && peer->exitStatus == 0) << (peer ? peer->errorOutput : "not started");
        if (c.readable) {
            EXPECT_EQ(orvtest::keysKeptByPlistlib(before, path, "p2"), "");
        } else {
            EXPECT_TRUE(orvtest::sameBytes(before, path));
            EXPECT_NE(peer->errorOutput.find(path), std::string::npos) << "the log names the file";
        }
    }
}

TEST_F(Database, ALockFileThatIsALinkOrAPipeIsNeitherWrittenThroughNorWaitedOn) {
    seed();
    // The database is changed only while this file is locked, so replacing it by something that
    // cannot serve as a lock must stop the change.
    const std::string lock = OrveltDatabaseService::lockPath();
    const std::string other = home + "/precious";
    const std::string before = home + "/before";
    // The mode differs from the 0600 used for the database, so a change of permissions through the
    // link would show up as well as a change of content.
    ASSERT_TRUE(plat::fs::writeAtomically(other, std::string_view("keep me\n"), 0644));
    ASSERT_TRUE(plat::fs::writeAtomically(before, *plat::fs::readFile(OrveltDatabaseService::databasePath())));
    for (const std::string kind : {"link", "pipe"}) {
        SCOPED_TRACE(kind);
        plat::fs::removeItem(lock);
        ASSERT_EQ(kind == "link" ? ::symlink(other.c_str(), lock.c_str()) : ::mkfifo(lock.c_str(), 0600), 0);
        // Run on another thread so that an operation stuck in opening the pipe can be noticed
        // after ten seconds instead of hanging the test.
        auto done = std::async(std::launch::async, [] { OrveltDatabaseService::addUnreadMessage("P1", "v1", "s1"); });
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the operation waits on the lock file";
            // Opening a pipe for writing blocks until a reader appears. Without this reader the
            // wait below, and the destructor of the future too, would never return.
            int reader = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK);  // lets a waiting opener go on
            done.wait();
            ::close(reader);
        }
        // The unread message is given up rather than written without the lock: the file has to
        // match the copy byte for byte.
        EXPECT_TRUE(orvtest::sameBytes(before, OrveltDatabaseService::databasePath()))
            << "no change without the lock";
        EXPECT_EQ(plat::fs::readText(other), std::optional<std::string>("keep me\n"));
        struct stat st {};
        ASSERT_EQ(::stat(other.c_str(), &st), 0);
        // Reached for both kinds, though only the link leads to this file; for the pipe it simply
        // has to be as before.
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
}

TEST_F(Database, ACopyKilledInTheMiddleOfItsWritesLeavesAReadableFileAndNoTemporaries) {
    seed();
    const std::string path = OrveltDatabaseService::databasePath();
    std::string peerPath = orvtest::buildDir() + "/tests/cache_peer";
    std::vector<std::string> args{peerPath, "unread", "P1", "v1", "s1", "100"};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must not be changed or destroyed before the
    // spawn. The closing null pointer marks the end of the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, peerPath.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Killed once some of its writes are in.
    auto count = [&] {
        // Read without stopping the writer, so this also relies on the file being replaced as a
        // whole. A count not yet present reads as 0.
        auto d = plat::plist::readDictionaryFile(path).dictionary;
        auto* n = d["P1"]["bundles"]["v1"]["spots"]["s1"].integer();
        return n ? *n : 0;
    };
    // Waits for 10 of the 100 writes, so the kill is meant to fall among the remaining ones; after
    // 20 seconds it goes ahead regardless.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count() < 10 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    // Once this returns the process is gone, so nothing can write to the folder while its contents
    // are inspected.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // As if the last write had been cut short: its temporary file. The next start comes an hour
    // later, so every temporary left is an hour old.
    ASSERT_TRUE(plat::fs::writeAtomically(cache() + "/.io.orvelt.db.plist.Zq81xW", std::string_view("<?xml")));
    // The two entries are the access and the modification time, both set an hour back so that the
    // leftovers do not look like files of a writer still at work.
    struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const auto& name : plat::fs::contentsOfDirectory(cache())) {
        // A search that is only allowed to match at position 0, in other words a test for the
        // prefix.
        if (name.rfind(".io.orvelt.db.plist.", 0) == 0) {
            ASSERT_EQ(::utimensat(AT_FDCWD, (cache() + "/" + name).c_str(), old, 0), 0);
        }
    }

    // One ordinary write by a new process has to do two things: add to the count left by the
    // killed one, and clear away the old temporary files.
    auto next = plat::runProcess(peerPath, {"unread", "P1", "v1", "s1", "1"});
    ASSERT_TRUE(next && next->exitStatus == 0);
    // Read with Python's parser. A count above 1 shows that the new process continued from the
    // stored value; had it started over, the result would be exactly 1.
    auto read = python(
        "import plistlib, sys; print(plistlib.load(open(sys.argv[1], 'rb'))['P1']['bundles']['v1']['spots']['s1'] > 1)",
        {path});
    EXPECT_EQ(read.output, "True\n") << read.errorOutput;
    for (const auto& name : plat::fs::contentsOfDirectory(cache()))
        EXPECT_NE(name.rfind(".io.orvelt.db.plist.", 0), 0u) << name;
}

// Files in the cache folder are named after design ids, so an id equal to one of the cache's own
// names could lead to that file being overwritten or removed. The names are taken from the
// functions that build the paths, so a renamed file stays covered.
TEST_F(Database, TheCachesOwnFileNamesAreNoDesignIds) {
    auto last = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    EXPECT_FALSE(isSafeDesignId(last(OrveltDatabaseService::databasePath())));
    EXPECT_FALSE(isSafeDesignId(last(OrveltDatabaseService::lockPath())));
    EXPECT_FALSE(isSafeDesignId(kProjectsCacheFileName));
    // If no path is returned, the fallback of a single slash leaves an empty name, which must be
    // refused as an id as well. The next line does the same for an empty project id.
    EXPECT_FALSE(isSafeDesignId(last(cachedBundleListPath("P1").value_or("/"))));
    EXPECT_FALSE(isSafeDesignId(last(cachedBundleListPath("").value_or("/"))));
}
