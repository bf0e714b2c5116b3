// The design list against the loopback stand-in service with a manual clock and the real Secret
// Service: the request chain and its states, synced projects, previews, and design downloads from
// the file host with the states they show; and the grid drawn to PNG.
#include <gtest/gtest.h>

#include <mutex>

#include "browser/BundleViews.h"
#include "browser/tests/DesignListFixture.h"
#include "browser/tests/DownloadHelpers.h"
#include "cache/RemoteFileSynchronizer.h"
#include "cache/SyncProjectManager.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "net/Reachability.h"
#include "runtime/KeyValue.h"
#include "service/ServiceConfiguration.h"
#include "testing/FileSizeLimit.h"
#include "testing/TestSupport.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/StandInService.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using namespace browsertest;

namespace {

using Case = BrowserUIState::Case;
using orvtest::pumpUntil;

// PREFIX is a placeholder that SetUp replaces with the running service's address. The two designs
// differ on purpose: v1 names artboard a2, which the project of this fixture has, and v2 names zz,
// which it does not.
const std::string kListing =
    R"({"status":200,"data":[{"id":"v1","bundle":"b1","status":"ready","name":"One","artboardId":"a2",)"
    R"("updatedAt":"2021-01-01T00:00:00.000Z","blobUrlPrefix":"PREFIX/v1"},{"id":"v2","bundle":"b2",)"
    R"("status":"ready","name":"Two","artboardId":"zz","updatedAt":"2021-02-01T00:00:00.000Z",)"
    R"("blobUrlPrefix":"PREFIX/v2"}]})";
// Tags are joined to designs by version id: v1 carries the tag red here and v2 has no entry.
const std::string kMetadata =
    R"({"status":200,"data":{"metadata":{"bundles":[{"id":"v1","projectId":"P","tags":["red"]}]}}})";
// Compared as parsed JSON in storesServedData, so key order and spacing in the stored copy do not
// matter.
const std::string kServedData = R"({"name":"served","layers":[{"id":"L1"}]})";


class ServiceFixture : public DesignListTest {
protected:
    // The order matters: the base fixture makes the list that is wired up below, the .orvelt
    // folder is created before the store that takes the same home, and the service is started
    // before its base URL is read.
    void SetUp() override {
        DesignListTest::SetUp();
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
        store = std::make_unique<OrveltUserDefaults>(home.path());
        routes = orvtest::BundleRoutes::install(service, "/api", "/bfiles");
        archives = orvtest::ArchiveRoutes::install(service, "/files");
        ASSERT_TRUE(service.start());
        // These credentials and the two tokens below match what signIn stores, so the service
        // accepts both a direct request and a token renewal.
        service.setClientCredentials(ClientCredentials::kClientId, ClientCredentials::clientSecret());
        service.addRefreshToken("refresh-1");
        routes->acceptAccessToken("access-1");
        ServiceAddress::setInUse(service.baseURL());
        networking = OrveltNetworking::make();
        list->networking = networking;
        list->projectId = "P";
        // The list gets queues made here, so that tests and TearDown can wait for them. Cache
        // loads run one at a time, network operations up to three.
        list->networkQueue = std::make_shared<plat::OperationQueue>("Network queue");
        list->networkQueue->setMaxConcurrentOperationCount(3);
        list->cacheLoadQueue = std::make_shared<plat::OperationQueue>("Cache load queue");
        list->cacheLoadQueue->setMaxConcurrentOperationCount(1);
        project = std::make_shared<MireloProjectItem>("P", std::nullopt, "Project", std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt);
        // The position in this list is what a design's natural index is checked against: a2 stands
        // at position 2.
        project->flatArtboards = std::vector<std::string>{"a0", "a1", "a2"};
        recorders.content->project = project;
        routes->setReply("members", "P", {200, R"({"status":200,"data":[{"email":"a@x","profile":{"name":"A"}}]})"});
        routes->setReply("metadata", "P", {200, kMetadata});
        auto listing = kListing;
        // Each pass replaces one PREFIX, 6 characters long, and searches again from the start. The
        // loop ends because the inserted address does not itself contain PREFIX.
        for (auto at = listing.find("PREFIX"); at != std::string::npos; at = listing.find("PREFIX"))
            listing.replace(at, 6, service.baseURL() + "/bfiles");
        routes->setReply("listing", "P", {200, listing});
        // Sync states are reached through static functions and do not belong to this fixture, so
        // any left by an earlier test are removed before the next load can act on them.
        for (const auto& id : MireloProjectItem::syncProjectIds()) MireloProjectItem::removeSyncState(id);
    }
    void TearDown() override {
        // Held archive replies are let go first, since a transfer still waiting for one could keep
        // the network queue busy through the wait below. Both queues come to rest before the base
        // fixture is torn down, so that no operation is left working on the list.
        archives->releaseAll();
        plat::RunLoop::drain();
        list->networkQueue->cancelAllOperations();
        list->networkQueue->waitUntilAllOperationsAreFinished(10);
        list->cacheLoadQueue->waitUntilAllOperationsAreFinished(10);
        DesignListTest::TearDown();
    }

    // A signed-in user whose stored token set runs out `expiresAfter` seconds from now.
    void signIn(double expiresAfter) {
        auth = std::make_shared<AuthController>(AuthController::Dependencies{store.get(), nullptr, {}});
        auth->setNewAccount(std::make_shared<Account>("access-1", "refresh-1", 3600, "Bearer"));
        // Written after setNewAccount, so that this date stands in the store in place of one based
        // on the account's 3600 seconds. It is counted from plat::clock(), which is the manual
        // clock in DesignLoading and the system clock elsewhere.
        store->set(plat::Value(plat::Date{plat::clock().now() + expiresAfter}), "expirationDate");
        list->auth = auth;
        // Tests put previews and design folders here before any load has run, so the folder has to
        // exist already.
        plat::fs::createDirectory(designCacheFolder(), true);
    }
    // Requests to the service's interface, not its file host.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        // Preview requests go to /bfiles and may arrive at any moment once the list is known.
        // Leaving them out keeps the comparison with an exact sequence stable. The target is kept
        // with its query, so the query is checked too.
        for (const auto& r : service.requests())
            if (r.path.rfind("/api/", 0) == 0) out.push_back(r.method + " " + r.target);
        return out;
    }
    std::size_t fileRequests(const std::string& path) const {
        std::size_t n = 0;
        // The path is compared without its query, so an address with added parameters still
        // counts. Each match adds 1, because the comparison yields a bool.
        for (const auto& r : service.requests()) n += r.path == path;
        return n;
    }
    void load() {
        // Counting starts again with each load, so completionCount speaks of the latest load
        // alone. A test therefore waits for one load's completion before it starts another.
        completions.clear();
        list->reloadBundles([this](std::optional<plat::Error> error) {
            std::lock_guard lock(mutex);
            completions.push_back(error);
        });
    }
    std::size_t completionCount() {
        std::lock_guard lock(mutex);
        return completions.size();
    }

    // Members are destroyed in reverse order, so the temporary home outlives the store and the
    // service that are declared after it, and the simulated reachability outlives the networking
    // object.
    orvtest::TempHome home;
    plat::ReachabilitySimulation reachability;
    std::unique_ptr<OrveltUserDefaults> store;
    orvtest::StandInService service;
    std::shared_ptr<orvtest::BundleRoutes> routes;
    std::shared_ptr<orvtest::ArchiveRoutes> archives;
    std::shared_ptr<OrveltNetworking> networking;
    std::shared_ptr<AuthController> auth;
    MireloProjectItemPtr project;
    std::mutex mutex;
    std::vector<std::optional<plat::Error>> completions;
};

// Token expiry is counted on a manual clock.
class DesignLoading : public ServiceFixture {
protected:
    // Being a member, the manual clock is in place before SetUp runs and stays until after
    // TearDown. As the derived class's member it is destroyed before those of ServiceFixture.
    plat::ManualClock::Scope clock;
};

// The two rows stand on either side of a margin of 600 seconds: a token with 599 seconds left is
// renewed before the first request, one with 601 seconds is used as it is. The three requests that
// follow are the same in both rows.
TEST_F(DesignLoading, UsersDesignsAndTagsAreAskedInOrderAfterATokenCheck) {
    struct Row {
        double expiresAfter;
        std::vector<std::string> requests;
    };
    const std::vector<std::string> chain = {"GET /api/projects/P/users", "GET /api/bundles?project=P&limit=999",
                                            "GET /api/projects/P?select=metadata"};
    std::vector<std::string> renewed = {"POST /api/oauth/token"};
    renewed.insert(renewed.end(), chain.begin(), chain.end());
    for (const auto& row : {Row{599, renewed}, Row{601, chain}}) {
        SCOPED_TRACE(row.expiresAfter);
        // The service and the list live through both rows, so the first row's requests must be
        // dropped before the second row's are compared.
        service.clearRequests();
        signIn(row.expiresAfter);
        load();
        // Checked without pumping the run loop: the loading state is set before reloadBundles
        // returns.
        EXPECT_TRUE(is(Case::loading));
        ASSERT_TRUE(pumpUntil([&] { return is(Case::browser); }));
        EXPECT_EQ(targets(), row.requests);
        ASSERT_EQ(completionCount(), 1u);
        EXPECT_FALSE(completions[0]);
        auto designs = *list->mireloBundlesList->array();
        ASSERT_EQ(designs.size(), 2u);
        EXPECT_EQ(designs[0]->naturalIndex, 2) << "the third artboard";
        EXPECT_EQ(designs[1]->naturalIndex, INT64_MAX) << "an artboard not in the project keeps its index";
        ASSERT_TRUE(project->users.get());
        EXPECT_EQ(project->users.get()->size(), 1u);
        // The tag chip is made and laid out: one row.
        ASSERT_EQ(list->tags().size(), 2u);
        EXPECT_EQ(list->tags()[0]->originalText, "red");
        EXPECT_EQ(list->tagsViewHeightConstraint->constant, 42);
        EXPECT_EQ(RemoteFileSynchronizer::shared()->bucketCounts().count(kSyncBucket), 0u) << "not synced";
        // Network work begun by this row, such as previews, must end before the next row clears
        // the request log and signs in anew.
        ASSERT_TRUE(list->networkQueue->waitUntilAllOperationsAreFinished(10));
    }
}

// On the system clock: the synchronizer's one-second pauses and other threads' waits would move a
// manual clock past the archive request's time-out while a busy machine is still answering it.
class SyncedDesignLoading : public ServiceFixture {};

// The sync state is added before the load, because the list queues the downloads while it takes in
// the listing. Actions are keyed by the design (b1, b2), while files and folders are named by the
// version (v1, v2).
TEST_F(SyncedDesignLoading, ASyncedProjectQueuesOneBackgroundDownloadPerDesign) {
    signIn(3600);
    MireloProjectItem::addSyncState("P");
    // An empty folder under the version's id is enough for v1 to count as unpacked.
    plat::fs::createDirectory(designCacheFolder() + "/v1", true);
    load();
    ASSERT_TRUE(pumpUntil([&] { return is(Case::browser); }));
    // Both designs get an action, including the one that needs no download; what tells them apart
    // is isUpToDate.
    EXPECT_EQ(RemoteFileSynchronizer::shared()->bucketCounts()[kSyncBucket], 2);
    for (const auto* key : {"b1", "b2"}) {
        auto action = RemoteFileSynchronizer::shared()->downloadActionBy(key);
        ASSERT_TRUE(action) << key;
        EXPECT_EQ(action->bucket, kSyncBucket);
        EXPECT_EQ(action->syncPriority, SynchronizationPriority::background);
        EXPECT_FALSE(action->requireDownload);
    }
    // The design already unpacked counts as up to date and is not fetched; the other one is.
    EXPECT_TRUE(RemoteFileSynchronizer::shared()->downloadActionBy("b1")->isUpToDate);
    ASSERT_TRUE(pumpUntil([&] { return fileRequests("/bfiles/v2/bundle.tar.gz") == 1; }));
    EXPECT_EQ(fileRequests("/bfiles/v1/bundle.tar.gz"), 0u);
    // No longer synced: the actions go once they have come to rest.
    MireloProjectItem::removeSyncState("P");
    ASSERT_TRUE(pumpUntil([&] { return RemoteFileSynchronizer::shared()->bucketCounts().count(kSyncBucket) == 0; }, 30));
}

// Three loads run one after the other on the same list. The recorders are not reset between them,
// so the counts at the end cover all three: the empty listing and the failed one must not have led
// to the login panel.
TEST_F(DesignLoading, EmptyFailedAndSignedOutLoadsEndInTheirStatesAndCompleteOnce) {
    signIn(3600);
    routes->setReply("listing", "P", {200, R"({"status":200,"data":[]})"});
    load();
    ASSERT_TRUE(pumpUntil([&] { return completionCount() == 1; }));
    EXPECT_TRUE(is(Case::empty));
    EXPECT_FALSE(completions[0]);

    routes->setReply("listing", "P", {500, R"({"status":500})"});
    load();
    ASSERT_TRUE(pumpUntil([&] { return completionCount() == 1; }));
    // Draining runs whatever is still queued on the run loop, so that a late state change shows
    // before the checks.
    plat::RunLoop::drain();
    EXPECT_TRUE(is(Case::error));
    EXPECT_TRUE(completions[0]);

    auth->logout();
    load();
    ASSERT_TRUE(pumpUntil([&] { return completionCount() == 1; }));
    plat::RunLoop::drain();
    EXPECT_TRUE(is(Case::unauthorized));
    EXPECT_TRUE(completions[0]);
    // Counted again after the drain: the wait above ends at the first completion and would not
    // notice a second one.
    EXPECT_EQ(completionCount(), 1u);
    EXPECT_EQ(recorders.content->renewals, 1);
    EXPECT_EQ(recorders.content->panel->calls, (std::vector<std::string>{"clearSessionData", "state login"}));
}

// ---- previews ---------------------------------------------------------------------------------


TEST_F(DesignLoading, PreviewsComeFromTheCacheOrAreFetchedScaledAndKept) {
    // Four designs cover the cases: a preview already in the cache, one larger than the thumbnail
    // size, one smaller, and one the service has no file for.
    signIn(3600);
    auto cached = design("c1", "Cached", std::nullopt, routes->filePrefix("c1"));
    auto wide = design("w1", "Wide", std::nullopt, routes->filePrefix("w1"));
    auto small = design("s1", "Small", std::nullopt, routes->filePrefix("s1"));
    auto missing = design("m1", "Missing", std::nullopt, routes->filePrefix("m1"));
    // The width of 5 occurs in none of the other images, so finding it in the thumbnail later
    // proves that the cached file was used.
    ASSERT_TRUE(plat::Image::blank(plat::Size{5, 5}).writePNG(designCacheFolder() + "/c1_scaled.png"));
    routes->setFile("w1/bundle/document.png", {200, png(600, 300), "image/png"});
    routes->setFile("s1/bundle/document.png", {200, png(100, 80), "image/png"});
    list->mireloBundlesList = std::make_shared<MireloBundleCollection>(std::vector{cached, wide, small, missing});
    list->loadPreviews();
    // Three requests are expected for four designs: w1, s1 and the failing m1. The count is part
    // of the condition because the failed request leaves no file to wait for.
    ASSERT_TRUE(pumpUntil([&] {
        return plat::fs::exists(designCacheFolder() + "/w1_scaled.png") &&
               plat::fs::exists(designCacheFolder() + "/s1_scaled.png") && service.requestCount() == 3;
    }));
    // The files may exist before the thumbnails are set. Both queues are waited for and the run
    // loop is drained, so that results handed back to it have reached the items.
    ASSERT_TRUE(list->networkQueue->waitUntilAllOperationsAreFinished(10));
    ASSERT_TRUE(list->cacheLoadQueue->waitUntilAllOperationsAreFinished(10));
    plat::RunLoop::drain();
    for (const auto& r : service.requests()) EXPECT_EQ(r.target.find("/c1/"), std::string::npos) << r.target;
    // The picture of 600x300 is reduced by a factor of 4 to 150x75, keeping its proportions. The
    // one of 100x80 already fits and is not enlarged.
    EXPECT_EQ(run("/usr/bin/identify", {"-format", "%wx%h", designCacheFolder() + "/w1_scaled.png"}), "150x75");
    EXPECT_EQ(run("/usr/bin/identify", {"-format", "%wx%h", designCacheFolder() + "/s1_scaled.png"}), "100x80");
    EXPECT_EQ(cached->thumbImage().pixelWidth(), 5);
    EXPECT_EQ(wide->thumbImage().pixelWidth(), 150);
    EXPECT_EQ(missing->thumbImage().pixelWidth(), 10) << "the placeholder stays";
    // A failed fetch writes nothing to the cache, so no placeholder is stored that would later
    // pass for a real preview.
    EXPECT_FALSE(plat::fs::exists(designCacheFolder() + "/m1_scaled.png"));
}

// ---- downloads --------------------------------------------------------------------------------

// A design archive as the file host keeps it, made by tar.

// Whether python's json reads the stored design data file as the record around the served file.
bool storesServedData(const std::string& stored) {
    // The served JSON is expected under data.data of the stored record. The file's path and the
    // expected text are passed as arguments, so neither needs quoting in the script. A python that
    // cannot be started counts as a mismatch.
    auto result = plat::runProcess("/usr/bin/python3", {"-c",
                                                        "import json,sys\n"
                                                        "stored=json.load(open(sys.argv[1]))\n"
                                                        "sys.exit(0 if stored['data']['data']==json.loads(sys.argv[2]) else 1)",
                                                        stored, kServedData});
    return result && result->exitStatus == 0;
}


// Starts each test signed in for an hour on the system clock, with one packed archive that
// version() serves under as many ids as a test needs.
class DesignDownloads : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        signIn(3600);
        work = plat::fs::makeTemporaryDirectory("designs");
        archive = makeArchive(work);
    }
    void TearDown() override {
        // The base fixture waits for the running operations first; the work folder goes after
        // that.
        ServiceFixture::TearDown();
        plat::fs::removeItem(work);
    }
    // Puts a version on the file host and returns its list item. The archive and data.json are
    // served as separate files, so withData = false gives a design whose archive arrives while its
    // data file is missing. Versions that share a bundle are versions of one design.
    MireloBundleItemPtr version(const std::string& id, const std::string& bundle, bool withData = true) {
        archives->put(id + "/bundle.tar.gz", archive, "application/gzip");
        if (withData) archives->put(id + "/bundle/data.json", kServedData, "application/json");
        auto item = design(id, "Design " + id, "2021-03-04T05:06:07.000Z", archives->prefix(id));
        item->bundle = bundle;
        item->projectId = "P";
        return item;
    }
    // Takes in failure and cancelling as well as success, so a wait ends however the download
    // turns out and the test then checks which state it was.
    bool settled(const MireloBundleItemPtr& item) {
        auto s = item->loaderState();
        return s == DeliveryState::Delivered || s == DeliveryState::Error || s == DeliveryState::Cancelled;
    }
    std::size_t archiveRequests(const std::string& id) {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == "/files/" + id + "/bundle.tar.gz";
        return n;
    }
    std::string work, archive;
};

TEST_F(DesignDownloads, AClickDownloadsUnpacksAndOpensTheDesign) {
    auto item = version("v-ok", "d-ok");
    // Attached before the click, so that the first state is not missed.
    StateLog log(item);
    list->openOrDownloadDesign(item);
    ASSERT_TRUE(pumpUntil([&] { return recorders.content->openedDesigns.size() == 1; }));
    EXPECT_EQ(recorders.content->openedDesigns[0], item);
    auto states = log.get();
    // How many states come before the last three depends on timing: Queued may already have passed
    // and Downloading may be reported more than once. So the count has a lower bound, and just the
    // first state and the last three are fixed.
    ASSERT_GE(states.size(), 4u);
    EXPECT_TRUE(states[0] == "Queued" || states[0] == "Downloading") << states[0];
    EXPECT_EQ(std::vector<std::string>(states.end() - 3, states.end()),
              (std::vector<std::string>{"Downloaded", "Inflating", "Delivered"}));
    EXPECT_EQ(item->progressPoints(), 0);
    EXPECT_EQ(item->progressMessage(), "") << "a delivered version's row keeps its last step's text";
    // The archive is the first thing requested, ahead of the data file. The value after t= is left
    // open by comparing the beginning of the target alone.
    EXPECT_EQ(service.requests()[0].target.rfind("/files/v-ok/bundle.tar.gz?t=", 0), 0u);
    EXPECT_TRUE(storesServedData(designCacheFolder() + "/v-ok/bundle/data.json"));
    EXPECT_EQ(recorders.tracker->events, (std::vector<TrackedEvent>{{"downloaded-bundle-xc", "P", "v-ok"}}));
    EXPECT_EQ(recorders.analytics->events, std::vector<std::string>{"DownloadDesign"});
    EXPECT_TRUE(recorders.alerts->shown.empty());

    // Cached now: a second click opens without a request.
    auto before = service.requestCount();
    // There is no wait after this call: a cached design opens before openOrDownloadDesign returns.
    list->openOrDownloadDesign(item);
    EXPECT_EQ(recorders.content->openedDesigns.size(), 2u);
    EXPECT_EQ(service.requestCount(), before);

    // Another version of the same design starts and delivers.
    auto next = version("v-ok2", "d-ok");
    list->openOrDownloadDesign(next);
    ASSERT_TRUE(pumpUntil([&] { return recorders.content->openedDesigns.size() == 3; }));
    EXPECT_EQ(next->loaderState(), DeliveryState::Delivered);
}

// The mouse goes to the deepest view under it: the card hands it to the grid.
TEST_F(DesignDownloads, AClickOnACardsPictureOrNameOpensItsDesign) {
    // The recorders keep their entries through both passes, so the second pass waits for two
    // opened designs. Each pass has its own id, otherwise the second click would find the design
    // cached and request nothing.
    for (bool onName : {false, true}) {
        SCOPED_TRACE(onName ? "name" : "picture");
        std::string id = onName ? "v-name" : "v-picture";
        auto item = version(id, "d-" + id);
        show({item});
        list->setUIState(BrowserUIState::of(Case::browser));
        auto& table = *list->bundlesTable();
        // The card needs its final frame before points on it are converted to window coordinates.
        table.layout();
        auto card = std::dynamic_pointer_cast<BundleCellView>(table.viewAt(0, 0, true));
        ASSERT_TRUE(card);
        plat::View& target = onName ? static_cast<plat::View&>(*card->nameLabel) : *card;
        plat::Rect area = onName ? card->nameLabel->bounds() : BundleCellView::pictureRect(card->bounds());
        auto inWindow = target.convertPointToWindow({area.midX(), area.midY()});
        // Sent through the application rather than to the card, so that finding the view under the
        // mouse is part of the test.
        plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, inWindow, window));
        ASSERT_TRUE(pumpUntil([&] { return recorders.content->openedDesigns.size() == (onName ? 2u : 1u); }));
        EXPECT_EQ(recorders.content->openedDesigns.back(), item);
        EXPECT_EQ(archiveRequests(id), 1u);
    }
}

TEST_F(DesignDownloads, OfTwoDownloadsOnlyTheLaterOneOpens) {
    auto first = version("v-a", "d-a");
    auto second = version("v-b", "d-b");
    // Holding the first archive makes sure that the second click comes while the first download is
    // unfinished, whatever the speed of the machine.
    archives->holdAt("v-a/bundle.tar.gz", {0});
    list->openOrDownloadDesign(first);
    ASSERT_TRUE(pumpUntil([&] { return archives->holdsReached() >= 1; }));
    list->openOrDownloadDesign(second);
    // The second download finishes while the first is still held, so the two run side by side.
    ASSERT_TRUE(pumpUntil([&] { return settled(second); }));
    archives->release();
    ASSERT_TRUE(pumpUntil([&] { return settled(first); }));
    // If the first design were opened late, the call would run here and show in the list below.
    plat::RunLoop::drain();
    EXPECT_EQ(first->loaderState(), DeliveryState::Delivered);
    EXPECT_EQ(recorders.content->openedDesigns, std::vector<MireloBundleItemPtr>{second});
}

// A download belongs to the session it began in: after a log-out and the next sign-in it still
// fills the cache, but its design does not open in the next user's window.
TEST_F(DesignDownloads, ADownloadOfAnEndedSessionOpensNothingInTheNextOne) {
    auto item = version("v-s", "d-s");
    archives->holdAt("v-s/bundle.tar.gz", {0});
    list->openOrDownloadDesign(item);
    ASSERT_TRUE(pumpUntil([&] { return archives->holdsReached() >= 1; }));
    auth->logout();
    // The new account has the same tokens as the old one, so what keeps the design from opening is
    // the change of session, not a different user.
    auth->setNewAccount(std::make_shared<Account>("access-1", "refresh-1", 3600, "Bearer"));
    archives->release();
    ASSERT_TRUE(pumpUntil([&] { return settled(item); }));
    plat::RunLoop::drain();
    EXPECT_EQ(item->loaderState(), DeliveryState::Delivered);
    EXPECT_TRUE(recorders.content->openedDesigns.empty());
    EXPECT_TRUE(recorders.alerts->shown.empty());
}

// Fault: a design that could not be saved for lack of room said "Design is corrupted". Files this
// process writes may not grow past 64 KiB while the download runs (RLIMIT_FSIZE; a write beyond
// fails with EFBIG, as on a full disk, and tar inherits the limit): an archive larger than that
// fails where the transfer writes it, a small archive holding a larger file fails in tar, a larger
// data file fails where it is stored. Each says the disk is full and logs the file system's error;
// nothing opens.
TEST_F(DesignDownloads, ADesignThatCannotBeSavedForLackOfRoomSaysTheDiskIsFull) {
    struct Case {
        const char* id;
        const char* where;
        std::string archive;
        const char* logged;
    };
    // Runs a script that writes one archive and returns its bytes. The file is overwritten by each
    // call, so the content is read back at once.
    auto packed = [&](const char* script) {
        auto run = plat::runProcess("/usr/bin/python3", {"-c", script, work + "/made.tar.gz"});
        EXPECT_TRUE(run && run->exitStatus == 0) << (run ? run->errorOutput : "python3 did not run");
        return plat::fs::readText(work + "/made.tar.gz").value_or("");
    };
    // Each row passes the steps before the one it is meant to fail in. The 256 KiB of random bytes
    // are no real archive, which does not matter because the transfer stops at 64 KiB. The 1 MiB
    // member is one repeated character and packs to far less than the limit, so it arrives whole
    // and fails when it is unpacked.
    const std::vector<Case> cases{
        {"v-big-archive", "the transfer",
         packed("import os, sys; open(sys.argv[1], 'wb').write(os.urandom(256 << 10))"),
         "cannot write its file: File too large"},
        {"v-big-member", "tar",
         packed("import io, sys, tarfile\n"
                "with tarfile.open(sys.argv[1], 'w:gz') as t:\n"
                "    info = tarfile.TarInfo('bundle/big.bin'); info.size = 1 << 20\n"
                "    t.addfile(info, io.BytesIO(b'0' * info.size))\n"),
         "is not unpacked: File too large"},
        {"v-big-data", "the data file", archive, "The data file of design v-big-data is not written: File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Guards the setup: just the first row's archive may exceed 65536 bytes, or another row
        // would fail in the transfer instead of at its own step.
        EXPECT_EQ(c.archive.size() > (64u << 10), std::string(c.id) == "v-big-archive") << c.archive.size();
        auto item = version(c.id, std::string("d-") + c.id);
        // Replaces the ordinary archive that version() has just put under this path.
        archives->put(std::string(c.id) + "/bundle.tar.gz", c.archive, "application/gzip");
        if (std::string(c.id) == "v-big-data")
            archives->put("v-big-data/bundle/data.json", R"({"name":")" + std::string(128 << 10, 'x') + R"("})",
                          "application/json");
        plat::LogCapture log;
        {
            // The limit holds for the whole process, so it is kept to this block and lifted before
            // the checks. The log capture is declared outside and is still there to be read.
            orvtest::FileSizeLimit full(64 << 10);
            list->openOrDownloadDesign(item);
            ASSERT_TRUE(pumpUntil([&] { return !recorders.alerts->shown.empty(); }));
        }
        EXPECT_EQ(recorders.alerts->shown,
                  (std::vector<ShownAlert>{{"The design cannot be saved: the disk is full.", plat::AlertStyle::Informational, true}}));
        EXPECT_EQ(item->loaderState(), DeliveryState::Error);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_TRUE(recorders.content->openedDesigns.empty());
        // Without this the next row's wait would end at once on the alert of this one.
        recorders.alerts->shown.clear();
    }
}

// Covers three kinds of incomplete design: one whose data file the host does not have, a cached
// folder without its data file, and items that cannot be downloaded at all.
TEST_F(DesignDownloads, AMissingDataFileIsACorruptedDesignAndAFolderWithoutOneDownloadsAgain) {
    auto broken = version("v-bad", "d-bad", false);
    list->openOrDownloadDesign(broken);
    ASSERT_TRUE(pumpUntil([&] { return !recorders.alerts->shown.empty(); }));
    EXPECT_EQ(broken->loaderState(), DeliveryState::Error);
    EXPECT_EQ(broken->progressPoints(), 0);
    EXPECT_EQ(recorders.alerts->shown,
              (std::vector<ShownAlert>{{"Design is corrupted", plat::AlertStyle::Informational, true}}));
    EXPECT_TRUE(recorders.content->openedDesigns.empty());

    // A folder left without its data file is fetched again, not opened.
    auto item = version("v-folder", "d-folder");
    ASSERT_TRUE(plat::fs::createDirectory(designCacheFolder() + "/v-folder/bundle", true));
    list->openOrDownloadDesign(item);
    ASSERT_TRUE(pumpUntil([&] { return recorders.content->openedDesigns.size() == 1; }));
    EXPECT_EQ(archiveRequests("v-folder"), 1u);
    EXPECT_TRUE(storesServedData(designCacheFolder() + "/v-folder/bundle/data.json"));

    // Unsafe ids and missing addresses end at once and touch nothing.
    int answers = 0;
    auto unsafe = version("v-x", "d-x");
    // The id becomes a folder name in the cache, and .. would lead out of it. It is changed after
    // version() has built the item, so the id is the one thing wrong with it.
    unsafe->id = std::string("..");
    auto noPrefix = version("v-y", "d-y");
    noPrefix->blobUrlPrefix = std::nullopt;
    for (const auto& bad : {unsafe, noPrefix})
        list->downloadBundle(bad, "P", [&](DesignDownloadError e) {
            EXPECT_EQ(e, DesignDownloadError::bundleError);
            ++answers;
        });
    // No run loop is pumped before this check: both answers come from within downloadBundle
    // itself.
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(plat::fs::exists(designCacheFolder() + "/v-folder"));
}

TEST_F(DesignDownloads, AnAddressThatIsNoURLAnswersAtOnceAndKeepsTheCachedCopy) {
    auto item = version("v-inv", "d-inv");
    // The space makes this no valid URL. Unlike an absent prefix it is present, so the item gets
    // past that check and ends in the Error state.
    item->blobUrlPrefix = std::string("https://files.example/a b");
    // Stands for a copy from an earlier download. It must survive, so the old folder may not be
    // cleared before the address has proved usable.
    ASSERT_TRUE(plat::fs::createDirectory(designCacheFolder() + "/v-inv/bundle", true));
    std::vector<DesignDownloadError> outcomes;
    list->downloadBundle(item, "P", [&](DesignDownloadError e) { outcomes.push_back(e); });
    ASSERT_TRUE(pumpUntil([&] { return !outcomes.empty(); }));
    // Draining before the comparison shows that the callback is answered once and not again later.
    plat::RunLoop::drain();
    EXPECT_EQ(outcomes, std::vector<DesignDownloadError>{DesignDownloadError::bundleError});
    EXPECT_EQ(item->loaderState(), DeliveryState::Error);
    EXPECT_EQ(item->progressPoints(), 0);
    EXPECT_EQ(item->progressMessage(), "Error");
    EXPECT_TRUE(plat::fs::exists(designCacheFolder() + "/v-inv/bundle"));
}

TEST_F(DesignDownloads, AHeldTransferCancelledFromItsCardEndsCancelledWithoutAlert) {
    auto item = version("v-held", "d-held");
    list->mireloBundlesList = std::make_shared<MireloBundleCollection>(std::vector{item});
    list->mireloBundlesSearchArray.reset();
    list->setUIState(BrowserUIState::of(Case::browser));
    // The hold keeps the transfer from finishing before the click on the cancel button.
    archives->holdAt("v-held/bundle.tar.gz", {100});
    StateLog log(item);
    list->openOrDownloadDesign(item);
    ASSERT_TRUE(pumpUntil([&] { return archives->holdsReached() >= 1; }));
    // Reaching the hold is seen on the service's side; the item may get its batch download a
    // little later. The card is built after both, so that it shows a download under way.
    ASSERT_TRUE(pumpUntil([&] { return item->batchDownload.get().lock() != nullptr; }));
    auto& table = *list->bundlesTable();
    // Reloading makes the card take up the item's present state, in which its cancel button is
    // visible.
    table.reloadData();
    table.layout();
    auto card = std::dynamic_pointer_cast<BundleCellView>(table.viewAt(0, 0, true));
    ASSERT_TRUE(card);
    ASSERT_FALSE(card->cancelButton->isHidden());
    auto& button = *card->cancelButton;
    auto inWindow = button.convertPointToWindow({button.bounds().width() / 2, button.bounds().height() / 2});
    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, inWindow, window));
    ASSERT_TRUE(pumpUntil([&] { return item->loaderState() == DeliveryState::Cancelled; }));
    // The held reply is let go after the cancel, so data that still arrives gets its chance to
    // change the state. The last logged state shows that nothing followed Cancelled.
    archives->releaseAll();
    plat::RunLoop::drain();
    EXPECT_EQ(item->progressPoints(), 0);
    EXPECT_EQ(log.get().back(), "Cancelled");
    EXPECT_TRUE(recorders.alerts->shown.empty());
    EXPECT_TRUE(recorders.content->openedDesigns.empty());
}

// ---- drawn ------------------------------------------------------------------------------------

TEST_F(ServiceFixture, TheGridDrawsTheCachedPreviewsOnItsCards) {
    // No one is signed in and the network is reported as down, so the grid has to be filled from
    // the cached listing and the cached previews alone.
    plat::fs::createDirectory(designCacheFolder(), true);
    std::string listing = R"({"status":200,"data":[)";
    for (int i = 1; i <= 4; ++i) {
        std::string id = "r" + std::to_string(i);
        listing += std::string(i > 1 ? "," : "") + R"({"id":")" + id + R"(","status":"ready","name":"Red )" + id + "\"}";
        // Previews are found by the design's id with the ending _scaled.png. convert prints
        // nothing when it succeeds, so any output fails the test.
        ASSERT_EQ(run("/usr/bin/convert", {"-size", "40x40", "xc:red", designCacheFolder() + "/" + id + "_scaled.png"}), "");
    }
    plat::fs::writeAtomically(*cachedBundleListPath("P"), listing + "]}");
    reachability.setFlags({false, false, false});
    // The change of reachability arrives through the run loop. Reloading before it is known would
    // start network requests instead of reading the cached list.
    ASSERT_TRUE(pumpUntil([&] { return !networking->isReachable(); }));
    list->reloadBundles();
    // Reached without pumping: a list from the cache is shown within the call. The pictures come
    // later, through the cache queue.
    ASSERT_TRUE(is(Case::browser));
    ASSERT_TRUE(list->cacheLoadQueue->waitUntilAllOperationsAreFinished(10));
    plat::RunLoop::drain();
    auto& table = *list->bundlesTable();
    table.layout();
    auto card = std::dynamic_pointer_cast<BundleCellView>(table.viewAt(0, 0, true));
    ASSERT_TRUE(card);
    std::string file = home.path() + "/grid.png";
    ASSERT_TRUE(window->savePNG(file, 1));
    auto picture = BundleCellView::pictureRect(card->bounds());
    auto centre = card->convertPointToWindow({picture.midX(), picture.midY()});
    // Window coordinates count y from the bottom and the PNG counts rows from the top, so y is
    // turned over in the height of 600: a point at y = 450 is read from row 150. The middle of the
    // picture is taken to stay clear of its edges.
    EXPECT_EQ(run("/usr/bin/convert", {file, "-format",
                                       "%[pixel:p{" + std::to_string(int(centre.x)) + "," +
                                           std::to_string(int(600 - centre.y)) + "}]",
                                       "info:"}),
              "srgb(255,0,0)");
    // At scale 1 one point is one pixel. The conversion above relies on this and on the height of
    // 600.
    EXPECT_EQ(run("/usr/bin/identify", {"-format", "%wx%h", file}), "600x600");
}

}  // namespace
