#include <gtest/gtest.h>

#include "testing/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "cache/RemoteFileSynchronizer.h"
#include "cache/SyncProjectManager.h"
#include "cache/tests/SteppedClock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "service/ServiceConfiguration.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using namespace std::chrono_literals;
using Delegate = ORVSyncProjectManager::BundleBatchDownloadDelegate;

namespace {

using orvtest::pumpUntil;

// Differs on purpose from the data.json inside the archive, whose name is "archived", so the
// stored file tells which of the two was kept.
const std::string kSyncServedData = R"({"name":"served","layers":[{"id":"L1"}]})";
const std::string kDate = "2021-03-04T05:06:07.000Z";

// A design archive as the service stores it, made by tar.
std::string makeSyncedArchive(const std::string& folder) {
    plat::fs::createDirectory(folder + "/src/bundle", true);
    plat::fs::writeAtomically(folder + "/src/bundle/data.json", std::string_view(R"({"name":"archived"})"));
    // With -C, tar changes into src first, so the entries start at bundle/ and carry no path of
    // the temporary folder.
    auto tar =
        plat::runProcess("/usr/bin/tar", {"czf", folder + "/bundle.tar.gz", "-C", folder + "/src", "bundle"});
    // An EXPECT, since a fatal ASSERT returns without a value and does not compile in a function
    // that returns a string.
    EXPECT_TRUE(tar && tar->exitStatus == 0);
    return plat::fs::readText(folder + "/bundle.tar.gz").value_or("");
}

// Whether python's json reads the stored design data file as the record around the served file.
bool storesServedData(const std::string& id) {
    // Compares parsed values, so key order and spacing do not matter. A missing or malformed file
    // makes python raise an exception and exit with a non-zero status, which reads as false here.
    auto result = plat::runProcess("/usr/bin/env",
                                   {"python3", "-c",
                                    "import json,sys\n"
                                    "stored=json.load(open(sys.argv[1]))\n"
                                    "sys.exit(0 if stored['data']['data']==json.loads(sys.argv[2]) else 1)",
                                    designCacheFolder() + "/" + id + "/bundle/data.json", kSyncServedData});
    return result && result->exitStatus == 0;
}

MireloProjectItemPtr project(const std::string& id) {
    return std::make_shared<MireloProjectItem>(id, std::nullopt, "Project", std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt);
}

// Unknown also stands for a key without an action, so a test can poll before the action exists.
DeliveryState actionState(const std::string& key) {
    auto action = RemoteFileSynchronizer::shared()->downloadActionBy(key);
    return action ? action->downloadDelivery->deliveryState.load() : DeliveryState::Unknown;
}

// Counts entries instead of asking whether there is one, so a project listed twice would show as
// 2.
std::int64_t syncedCount(const std::string& projectId) {
    auto ids = MireloProjectItem::syncProjectIds();
    return std::count(ids.begin(), ids.end(), projectId);
}

class SyncProjects : public ::testing::Test {
protected:
    void SetUp() override {
        bundles = orvtest::BundleRoutes::install(service, "/api", "/bfiles");
        bundles->acceptAccessToken("t0k");
        files = orvtest::ArchiveRoutes::install(service, "/files");
        ASSERT_TRUE(service.start());
        // Each test starts a service of its own, so the address has to be set anew every time.
        ServiceAddress::setInUse(service.baseURL());
        plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt");
        // Tests begin with a cache folder in place; the one-version test removes it again to see
        // it made by syncing.
        plat::fs::createDirectory(designCacheFolder());
        work = plat::fs::makeTemporaryDirectory("sync");
        archive = makeSyncedArchive(work);
        manager->setAccount(account);
        manager->setSession(plat::URLSession::shared());
    }
    void TearDown() override {
        // Replies still on hold are let go first, so that no transfer is left waiting on them
        // while the rest is taken down.
        files->releaseAll();
        plat::RunLoop::drain();
        // The manager is shared by the whole process, so this test's account and session must not
        // stay behind in it.
        manager->setAccount(nullptr);
        manager->setSession(nullptr);
        plat::fs::removeItem(work);
    }

    // A version whose archive and data file the service has, as the listing gives it.
    std::string version(const std::string& id) {
        // Stores both files under the id that also ends the blobUrlPrefix, because the manager
        // builds the archive's address from that prefix plus "/bundle.tar.gz". The result is a
        // single entry, which serveListing joins with others.
        files->put(id + "/bundle.tar.gz", archive, "application/gzip");
        files->put(id + "/bundle/data.json", kSyncServedData, "application/json");
        return R"({"id":")" + id + R"(","name":"Design","status":"ready","version":2,"updatedAt":")" + kDate +
               R"(","blobUrlPrefix":")" + files->prefix(id) + R"("})";
    }
    void serveListing(const std::string& projectId, const std::vector<std::string>& versions,
                      int status = 200) {
        std::string data;
        // The comma goes before each entry but the first; without versions the reply is still
        // valid JSON with an empty data list.
        for (const auto& v : versions) data += (data.empty() ? "" : ",") + v;
        bundles->setReply("listing", projectId,
                          orvtest::CannedReply{status, R"({"status":200,"data":[)" + data + "]}"});
    }
    // Looks through all requests received so far, so 0 means the archive was never asked for and 2
    // that it was fetched again.
    std::size_t archiveRequests(const std::string& id) {
        auto all = service.requests();
        return std::count_if(all.begin(), all.end(),
                             [&](const auto& r) { return r.path == "/files/" + id + "/bundle.tar.gz"; });
    }
    // The register drops the entry of an empty bucket, and operator[] on the map then gives 0.
    std::int64_t syncBucket() { return RemoteFileSynchronizer::shared()->bucketCounts()[kSyncBucket]; }

    // Declared before the routes and so destroyed after them, as members go in reverse order.
    orvtest::StandInService service;
    std::shared_ptr<orvtest::BundleRoutes> bundles;
    std::shared_ptr<orvtest::ArchiveRoutes> files;
    std::string work, archive;
    // Its token has to be the one that SetUp tells the service to accept.
    std::shared_ptr<Account> account = std::make_shared<Account>("t0k", "r", 3600, "Bearer");
    std::shared_ptr<ORVSyncProjectManager> manager = ORVSyncProjectManager::shared();
};

}  // namespace

// One counter runs through the whole test: 1 after the failed list, 2 after the empty one,
// unchanged without an account, then 3 and 4 for the two calls that finish switching off.
TEST_F(SyncProjects, AProjectWithoutVersionsIsSyncedAtOnceAndSwitchedOffByTheListReply) {
    serveListing("P-empty", {});
    bundles->setReply("listing", "P-fail", orvtest::CannedReply{500, "{}"});
    std::atomic<int> completions{0};
    auto completion = [&](const MireloProjectItemPtr&) { ++completions; };

    auto failing = project("P-fail");
    manager->syncProject(failing, completion);
    ASSERT_TRUE(pumpUntil([&] { return completions == 1; })) << "a failed list still completes";
    // The completion is no sign of success: after a failed list the state is still downloading and
    // the project is not on the sync list.
    EXPECT_EQ(failing->loaderState, ProjectLoaderState::downloading);
    EXPECT_FALSE(ORVSyncProjectManager::isProjectSynced("P-fail"));

    auto empty = project("P-empty");
    manager->syncProject(empty, completion);
    ASSERT_TRUE(pumpUntil([&] { return completions == 2; }));
    EXPECT_EQ(empty->loaderState, ProjectLoaderState::synched);
    EXPECT_EQ(syncedCount("P-empty"), 1);

    // Without an account nothing is asked and nothing completes.
    manager->setAccount(nullptr);
    auto requests = service.requestCount();
    auto signedOut = project("P-empty");
    manager->syncProject(signedOut, completion);
    EXPECT_EQ(signedOut->loaderState, ProjectLoaderState::downloading);
    EXPECT_EQ(service.requestCount(), requests);

    // Switching off: only a list makes the switch usable again and takes the project off.
    empty->isSyncEnabled = false;
    // Together with the disabled switch this is the starting point for both calls, so each later
    // change can be told from it.
    empty->isSyncChecked = true;
    manager->finishUnsyncProject("P-empty", nullptr, plat::Error{"x", 1, "failed", {}}, empty, completion);
    // Read without pumping, so finishUnsyncProject has to complete before it returns.
    EXPECT_EQ(completions, 3);
    EXPECT_FALSE(empty->isSyncEnabled);
    EXPECT_TRUE(ORVSyncProjectManager::isProjectSynced("P-empty"));
    manager->finishUnsyncProject("P-empty",
                                 std::make_shared<MireloBundleCollection>(std::vector<MireloBundleItemPtr>{}),
                                 std::nullopt, empty, completion);
    EXPECT_EQ(completions, 4);
    EXPECT_TRUE(empty->isSyncEnabled);
    EXPECT_FALSE(empty->isSyncChecked);
    EXPECT_FALSE(ORVSyncProjectManager::isProjectSynced("P-empty"));
    EXPECT_EQ(completions, 4) << "versions report through their own state";
}

// Follows one project through a whole round. Of three queued versions the cached v1 is never
// fetched and v2 and v3 are; v5 is then queued by hand and fetched twice, and at the end all of
// them leave together.
TEST_F(SyncProjects, VersionsAreQueuedInTheBackgroundFetchedDeliveredAndFetchedAgainWhenUpdated) {
    // In place before anything is queued, so that the shared register's passes wait for a step.
    orvtest::SteppedClockScope clock;
    auto& passes = RemoteFileSynchronizer::shared()->processingQueue();
    serveListing("P3", {version("v1"), version("v2"), version("v3")});
    // An empty folder named after the id is enough for the version to count as up to date.
    ASSERT_TRUE(plat::fs::createDirectory(designCacheFolder() + "/v1")) << "v1 is cached";
    // Stops v2 halfway through its archive, so that isDownloading() can be seen true; otherwise
    // the transfer could end between two polls.
    files->holdAt("v2/bundle.tar.gz", {archive.size() / 2});
    plat::NotificationCenter::Recorder posted;

    std::atomic<int> completions{0};
    manager->syncProject(project("P3"), [&](const MireloProjectItemPtr&) { ++completions; });
    ASSERT_TRUE(pumpUntil([&] { return syncBucket() == 3; }));
    EXPECT_EQ(syncedCount("P3"), 1);
    // Unlike a project without versions, this one has not completed when its versions are queued.
    EXPECT_EQ(completions, 0);
    auto v1 = RemoteFileSynchronizer::shared()->downloadActionBy("v1");
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->bucket, kSyncBucket);
    EXPECT_EQ(v1->syncPriority, SynchronizationPriority::background);
    EXPECT_EQ(v1->downloadingFileURL, files->prefix("v1") + "/bundle.tar.gz");
    EXPECT_EQ(v1->timestamp, kDate);
    EXPECT_FALSE(v1->requireDownload);
    EXPECT_TRUE(v1->isUpToDate);
    // Follows the sync list: true while P3 is on it, false after removeSyncState further down.
    EXPECT_TRUE(v1->isActive());
    EXPECT_FALSE(RemoteFileSynchronizer::shared()->downloadActionBy("v2")->isUpToDate);

    // The next pass fetches what is not cached; the manager is busy until both have settled.
    ASSERT_TRUE(clock->step(passes));
    ASSERT_TRUE(pumpUntil([&] { return files->holdsReached() >= 1; })) << "transfers start on the main queue";
    ASSERT_TRUE(pumpUntil([&] { return manager->isDownloading(); }));
    files->releaseAll();
    ASSERT_TRUE(pumpUntil([&] {
        return actionState("v2") == DeliveryState::Delivered &&
               actionState("v3") == DeliveryState::Delivered && !manager->isDownloading();
    }));
    EXPECT_EQ(archiveRequests("v1"), 0u);
    EXPECT_TRUE(storesServedData("v2"));
    EXPECT_TRUE(storesServedData("v3"));
    std::size_t told = 0;
    for (const auto& p : posted.named(kBundleReloadedNotification)) {
        auto delegate = std::dynamic_pointer_cast<Delegate>(p.notification.object);
        ASSERT_TRUE(delegate) << "the object is the transfer's delegate";
        // Adds 1 for each notice about v2; the transfer of v3 posts under the same name and must
        // not be counted.
        told += delegate->mireloBundleItem->id.get() == "v2";
    }
    EXPECT_GE(told, 2u) << "progress and the end";

    // A version registered under its design's key (not its id), then changed on the service.
    files->put("v5/bundle.tar.gz", archive, "application/gzip");
    files->put("v5/bundle/data.json", kSyncServedData, "application/json");
    auto v5 = std::make_shared<MireloBundleItem>("v5", "Design", "design-5", std::nullopt, std::nullopt,
                                                 std::nullopt, "1", kDate, kDate, files->prefix("v5"),
                                                 "ready", std::nullopt);
    // Queued directly instead of through a listing, so the test holds the very item whose
    // loaderState it reads afterwards.
    manager->queueBundleDownload(v5, "P3");
    ASSERT_TRUE(clock->step(passes));
    ASSERT_TRUE(pumpUntil([&] { return actionState("design-5") == DeliveryState::Delivered; }))
        << "the action under the design's key settles too";
    EXPECT_EQ(v5->loaderState(), DeliveryState::Delivered);
    // The archive is requested under the id v5, although the action is registered as "design-5".
    EXPECT_EQ(archiveRequests("v5"), 1u);
    clock->setNow(1'700'000'000);
    // Only the timestamp differs from what is registered, so it alone can be the cause of the
    // second fetch.
    RemoteFileSynchronizer::shared()->requireUpdate(
        RemoteFileSynchronizer::shared()->downloadActionBy("design-5"), "2022-01-01T00:00:00.000Z",
        files->prefix("v5") + "/bundle.tar.gz");
    ASSERT_TRUE(clock->step(passes));
    // Waiting for Delivered alone would prove nothing, as that state still stands from the first
    // fetch. The second archive request shows that the new one has begun.
    ASSERT_TRUE(pumpUntil([&] { return archiveRequests("v5") == 2 && !manager->isDownloading(); }));
    ASSERT_TRUE(pumpUntil([&] { return actionState("design-5") == DeliveryState::Delivered; }));
    EXPECT_EQ(v5->loaderState(), DeliveryState::Delivered);

    // Off the sync list, the settled actions go on the next pass.
    MireloProjectItem::removeSyncState("P3");
    EXPECT_FALSE(RemoteFileSynchronizer::shared()->downloadActionBy("v1")->isActive());
    ASSERT_TRUE(clock->step(passes));
    // The action for v5 goes as well, because it was queued for P3 like the other three.
    EXPECT_EQ(syncBucket(), 0);
}

TEST_F(SyncProjects, AOneVersionProjectStaysSyncedWhenTheCacheIsMadeForIt) {
    orvtest::SteppedClockScope clock;
    // Removes the folder SetUp made, so that it is missing when P1 is synced.
    plat::fs::removeItem(designCacheFolder());
    serveListing("P1", {version("v9")});
    manager->syncProject(project("P1"), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return syncBucket() == 1; }));
    EXPECT_TRUE(ORVSyncProjectManager::isProjectSynced("P1"))
        << "the new cache folder did not empty the list after";
    ASSERT_TRUE(clock->step(RemoteFileSynchronizer::shared()->processingQueue()));
    ASSERT_TRUE(pumpUntil([&] { return actionState("v9") == DeliveryState::Delivered; }));
    // Read from the cache folder, so this also shows that the folder is back.
    EXPECT_TRUE(storesServedData("v9"));
    MireloProjectItem::removeSyncState("P1");
}

// Calls the delegate, queueBundleDownload and startBundleDownload directly, with no listing and no
// pass in between, so no stepped clock is needed.
TEST_F(SyncProjects, TransfersReportProgressFailuresAndUnusableVersions) {
    // Progress: 3 of 4 is 75; an unknown size changes nothing.
    auto item = std::make_shared<MireloBundleItem>();
    item->id = "vp";
    auto delegate = std::make_shared<Delegate>(item, manager);
    plat::NotificationCenter::Recorder posted;
    delegate->batchDownloadProgress(nullptr, 3, 4, 0.75f);
    EXPECT_EQ(item->progressPoints(), 75);
    ASSERT_EQ(posted.count(kBundleReloadedNotification), 1u);
    EXPECT_EQ(posted.named(kBundleReloadedNotification)[0].notification.object, delegate);
    delegate->batchDownloadProgress(nullptr, 1, 0, 0);
    EXPECT_EQ(item->progressPoints(), 75);
    EXPECT_EQ(posted.count(kBundleReloadedNotification), 1u);

    // Not queued: no id, an id that is no file name, no archive address, no design key.
    auto before = RemoteFileSynchronizer::shared()->bucketCounts()[kSyncBucket];
    // Each row spoils exactly one of the three fields and keeps the other two usable, so a version
    // that gets queued points to the check that let it through.
    struct Case {
        std::optional<std::string> id, bundle, prefix;
    } cases[] = {{std::nullopt, "k1", "http://h/p"},
                 {"../x", "k2", "http://h/p"},
                 {"a", "k3", std::nullopt},
                 {"b", std::nullopt, "http://h/p"}};
    for (const auto& c : cases) {
        auto v =
            std::make_shared<MireloBundleItem>(c.id, "D", c.bundle, std::nullopt, std::nullopt, std::nullopt,
                                               "1", kDate, kDate, c.prefix, "ready", std::nullopt);
        manager->queueBundleDownload(v, "P");
    }
    EXPECT_EQ(RemoteFileSynchronizer::shared()->bucketCounts()[kSyncBucket], before);

    // An address that forms no URL, a transfer cut short and one refused: Error, 0, "Error", told.
    auto run = [&](const std::string& id, const std::string& address) {
        auto v = std::make_shared<MireloBundleItem>();
        v->id = id;
        DownloadAction action(kSyncBucket, id, address, kDate, false, false, nullptr, nullptr, nullptr,
                              SynchronizationPriority::background);
        // The recorder runs through the whole test; counting first keeps a notice from an earlier
        // run from passing for this one.
        auto count = posted.count(kBundleReloadedNotification);
        manager->startBundleDownload(action, v, manager);
        // All three have to hold in the same poll, so the next run starts with an idle manager.
        EXPECT_TRUE(pumpUntil([&] {
            return v->loaderState() == DeliveryState::Error &&
                   posted.count(kBundleReloadedNotification) > count && !manager->isDownloading();
        })) << id;
        EXPECT_EQ(v->progressPoints(), 0) << id;
        EXPECT_EQ(v->progressMessage(), "Error") << id;
    };
    // The blanks in the path keep this from forming a URL; the run still has to end in Error with
    // a notice instead of staying pending.
    run("v-bad", "http://127.0.0.1/a b/bundle.tar.gz");
    files->put("v-cut/bundle.tar.gz", archive, "application/gzip");
    // Half of the archive arrives before the break, so this failure comes in mid-transfer, while
    // the refused one below never gets an archive at all.
    files->cutShortAfter("v-cut/bundle.tar.gz", archive.size() / 2);
    run("v-cut", files->prefix("v-cut") + "/bundle.tar.gz");
    files->fail("v-refused/bundle.tar.gz", 500);
    run("v-refused", files->prefix("v-refused") + "/bundle.tar.gz");
    EXPECT_FALSE(plat::fs::exists(designCacheFolder() + "/v-refused.tar.gz")) << "the error page is no archive";
}

// Versions listed under the names of the cache's own files are never fetched, unpacked or
// removed: the local database and the cached project list stay what they are.
TEST_F(SyncProjects, VersionsNamedAfterTheCachesOwnFilesLeaveThemAlone) {
    orvtest::SteppedClockScope clock;
    const std::string cache = designCacheFolder();
    // A version is unpacked in the cache under its id, so one with this id would land on the
    // database itself.
    const std::string database = cache + "/io.orvelt.db.plist";
    const std::string projects = cache + "/GetProjectsResponse.json";
    // Python writes the database and reads it back below, so the check does not lean on the code
    // under test.
    auto made = plat::runProcess("/usr/bin/python3",
                                 {"-c",
                                  "import plistlib, sys\n"
                                  "plistlib.dump({'P4': {'bundles': {}, 'name': 'Kept'}}, open(sys.argv[1], 'wb'),"
                                  " fmt=plistlib.FMT_XML)",
                                  database});
    ASSERT_TRUE(made && made->exitStatus == 0);
    ASSERT_TRUE(plat::fs::writeAtomically(projects, std::string_view(R"({"status":200,"data":[{"id":"P4"}]})")));
    // The ordinary v7 comes last in the listing; its delivery shows that the pass did fetch, which
    // gives the zero request counts for the other two their meaning.
    serveListing("P4", {version("io.orvelt.db.plist"), version("GetProjectsResponse.json"), version("v7")});

    manager->syncProject(project("P4"), nullptr);
    // At least 1 rather than exactly 1, so a wrongly queued version fails the clearer expectation
    // below and not this wait.
    ASSERT_TRUE(pumpUntil([&] { return syncBucket() >= 1; }));
    ASSERT_TRUE(clock->step(RemoteFileSynchronizer::shared()->processingQueue()));
    ASSERT_TRUE(pumpUntil([&] { return actionState("v7") == DeliveryState::Delivered; }));
    EXPECT_EQ(syncBucket(), 1) << "only v7 is queued";
    EXPECT_EQ(archiveRequests("io.orvelt.db.plist") + archiveRequests("GetProjectsResponse.json"), 0u);

    // If the file no longer parses, plistlib raises an exception, the output is not "Kept" and the
    // error text is shown with the failure.
    auto kept = plat::runProcess("/usr/bin/python3",
                                 {"-c",
                                  "import plistlib, sys\n"
                                  "print(plistlib.load(open(sys.argv[1], 'rb'))['P4']['name'])",
                                  database});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->output, "Kept\n") << kept->errorOutput;
    // With -e, jq exits with 0 only when the last result is neither false nor null, so the status
    // carries the comparison.
    auto listed = plat::runProcess("/usr/bin/jq", {"-e", ".data[0].id == \"P4\"", projects});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->exitStatus, 0) << listed->output << listed->errorOutput;
    for (const auto& path : {database, projects}) {
        // Starts as true, so the check passes only if exists() has set it to false: the path must
        // still be a plain file and not an unpacked folder.
        bool isDirectory = true;
        EXPECT_TRUE(plat::fs::exists(path, &isDirectory) && !isDirectory) << path;
        EXPECT_FALSE(plat::fs::exists(path + ".tar.gz")) << path;
    }
    MireloProjectItem::removeSyncState("P4");
}
