#include <gtest/gtest.h>

#include "testing/FileSizeLimit.h"
#include "testing/TestSupport.h"

#include <chrono>
#include <thread>
#include <vector>

#include "cache/BatchDownload.h"
#include "cache/BundleDownloaderViewController.h"
#include "cache/RemoteFileSynchronizer.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "runtime/KeyValue.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using namespace std::chrono_literals;

namespace {

using orvtest::pumpUntil;

// Differs from the data file inside the archive, so a test can tell which of the two ended up in
// the cache.
const std::string kServedData = R"({"name":"served","layers":[{"id":"L1"}]})";
const std::string kArchivedData = R"({"name":"from the archive"})";

// A design archive as the service stores it, made by tar: bundle/data.json and one asset.
std::string makeArchive(const std::string& folder) {
    // Makes src, bundle and ios in one call, as none of them exists yet.
    plat::fs::createDirectory(folder + "/src/bundle/ios", true);
    plat::fs::writeAtomically(folder + "/src/bundle/data.json", kArchivedData);
    plat::fs::writeAtomically(folder + "/src/bundle/ios/logo.png", std::string_view("png bytes"));
    // With -C, tar works from inside src, so the names in the archive begin with "bundle/" and
    // carry no part of the temporary folder.
    auto tar =
        plat::runProcess("/usr/bin/tar", {"czf", folder + "/bundle.tar.gz", "-C", folder + "/src", "bundle"});
    // An ASSERT cannot be used in a function that returns a value, so a failure is noted here and
    // the caller goes on with whatever was read.
    EXPECT_TRUE(tar && tar->exitStatus == 0);
    return plat::fs::readText(folder + "/bundle.tar.gz").value_or("");
}

// Whether python's json reads the stored design data file as a record around the served file.
bool storesServedData(const std::string& stored, const std::string& served) {
    // Python compares the parsed values, so spacing and key order do not matter. The exit status
    // is the answer: a file that is missing or is not JSON raises an error, which also ends with 1
    // and reads as false.
    auto result = plat::runProcess("/usr/bin/python3",
                                   {"-c",
                                    "import json,sys\n"
                                    "stored=json.load(open(sys.argv[1]))\n"
                                    "sys.exit(0 if stored['data']['data']==json.loads(sys.argv[2]) else 1)",
                                    stored, served});
    return result && result->exitStatus == 0;
}

// One sheet with its results and the states it showed.
struct Sheet {
    std::shared_ptr<BundleDownloaderViewController> controller;
    std::vector<BundleDownloaderResult> results;
    std::vector<std::string> shown;
    // Declared last and so destroyed first: the observer is gone before the lists it writes to.
    std::unique_ptr<plat::runtime::Observation> observation;

    // The callback and the observer capture this, so a Sheet must stay where it was built. A test
    // that needs to pass one around keeps it behind a unique_ptr. Both are in place before
    // startDownload, so no state is missed.
    Sheet(const MireloBundleItemPtr& item, const std::shared_ptr<Account>& account) {
        controller = BundleDownloaderViewController::make(BundleDownloaderViewController::kNibName, nullptr,
                                                          item, account);
        controller->closeCallback = [this](const BundleDownloaderResult& result) {
            EXPECT_TRUE(plat::isMainThread());
            results.push_back(result);
        };
        controller->loadViewIfNeeded();
        observation = std::make_unique<plat::runtime::Observation>(
            controller, "loaderState", plat::runtime::ObservingOptionNew,
            [this](plat::Object&, const plat::runtime::KeyValueChange& change) {
                EXPECT_TRUE(plat::isMainThread());
                auto text = *change.newValue.stringValue();
                // Repeats of the same text are folded into one entry, which leaves the sequence of
                // distinct states for the tests to compare.
                if (shown.empty() || shown.back() != text) shown.push_back(text);
            });
    }
    // Waits for a result of whatever kind. Sheets that stay open in the Error state give none, so
    // their tests wait for the state instead.
    bool waitForResult() {
        return pumpUntil([&] { return !results.empty(); });
    }
};

// Provides the service, one archive made for the test, and an account. The versions a test creates
// all serve that same archive.
class BundleDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        routes = orvtest::ArchiveRoutes::install(service);
        ASSERT_TRUE(service.start());
        plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt", false);
        work = plat::fs::makeTemporaryDirectory("sheet");
        archive = makeArchive(work);
        // The fixture owns the account for the length of a test, because a sheet does not keep it
        // alive; the "account-gone" case below depends on that.
        account = std::make_shared<Account>("access", "refresh", 3600, "Bearer");
    }
    // Held replies are let go before the drain, so that what they still set off can run before the
    // folder is deleted.
    void TearDown() override {
        routes->releaseAll();
        plat::RunLoop::drain();
        plat::fs::removeItem(work);
    }

    // A version of a design whose archive and data file the service has.
    MireloBundleItemPtr version(const std::string& id, const std::string& bundle) {
        // The archive and the data file are separate replies under the same id, so a test can
        // break one and leave the other intact.
        routes->put(id + "/bundle.tar.gz", archive, "application/gzip");
        routes->put(id + "/bundle/data.json", kServedData, "application/json");
        auto item = std::make_shared<MireloBundleItem>(
            id, "Design", bundle, "tok", "design.sketch", "hash", "1", "2021-03-04T05:06:07.000Z",
            "2021-03-04T05:06:07.000Z", routes->prefix(id), "ready", std::nullopt);
        // A version without a project is refused before its transfer, as the "no-project" case
        // shows.
        item->projectId = "project";
        return item;
    }
    std::string cached(const std::string& path) { return designCacheFolder() + "/" + path; }
    // Compares the path without its query, because the address asked for ends in a "?t=" value
    // that is not known beforehand.
    std::size_t requestsFor(const std::string& id) {
        std::size_t count = 0;
        for (const auto& request : service.requests())
            count += request.path == "/files/" + id + "/bundle.tar.gz";
        return count;
    }

    orvtest::StandInService service;
    std::shared_ptr<orvtest::ArchiveRoutes> routes;
    std::string work, archive;
    std::shared_ptr<Account> account;
};

}  // namespace

TEST_F(BundleDownloaderTest, DeliversTheVersionWithTheServedDataFile) {
    auto item = version("v-ok", "design-ok");
    // The reply is held before its first byte and again half-way. For an archive of odd size the
    // half is rounded down: 150 of 301 bytes is 49.8 percent, which still shows as 50.
    routes->holdAt("v-ok/bundle.tar.gz", {0, archive.size() / 2});
    Sheet sheet(item, account);
    sheet.controller->startDownload(item);

    ASSERT_TRUE(pumpUntil([&] { return routes->holdsReached() >= 1; }));
    // No byte has arrived yet, so the sheet must still say it is queued.
    ASSERT_TRUE(pumpUntil([&] { return sheet.controller->loaderState() == "Queued"; }));
    routes->release();
    ASSERT_TRUE(pumpUntil([&] { return routes->holdsReached() >= 2; }));
    ASSERT_TRUE(pumpUntil([&] { return sheet.controller->progressPoints() == 50; }));
    EXPECT_EQ(sheet.controller->loaderState(), "Downloading");
    // The controls are reached through weak pointers, and the number, the indicator and the label
    // must agree.
    EXPECT_EQ(sheet.controller->downloadProgressIndicator.lock()->doubleValue(), 50);
    EXPECT_EQ(sheet.controller->downloadProgressLabel.lock()->stringValue(), "50%");
    routes->release();

    ASSERT_TRUE(sheet.waitForResult());
    plat::RunLoop::drain();
    // The whole sequence is compared, so a state that is skipped, added or out of order fails the
    // test.
    EXPECT_EQ(sheet.shown,
              (std::vector<std::string>{"Queued", "Downloading", "Downloaded", "Inflating", "Delivered"}));
    ASSERT_EQ(sheet.results.size(), 1u);
    EXPECT_EQ(sheet.results[0].kind, BundleDownloaderResult::Case::Success);
    // The result carries the very object that was passed in, not an equal copy.
    EXPECT_EQ(sheet.results[0].item, item);
    // Progress goes back to 0 after delivery, although the last report stood at the end of the
    // transfer.
    EXPECT_EQ(sheet.controller->progressPoints(), 0);
    EXPECT_EQ(item->progressMessage(), "");
    EXPECT_EQ(sheet.controller->loaderStateLabel.lock()->stringValue(), "Delivered");
    EXPECT_EQ(item->loaderState(), DeliveryState::Delivered);
    // The stored data file holds the content the service sent on its own, in place of the one
    // unpacked from the archive. The image below exists in the archive alone, so both sources have
    // to arrive.
    EXPECT_TRUE(storesServedData(cached("v-ok/bundle/data.json"), kServedData));
    EXPECT_EQ(plat::fs::readText(cached("v-ok/bundle/ios/logo.png")), "png bytes");
    // The first request is the archive's, so the data file is not fetched ahead of it.
    auto request = service.requests()[0];
    EXPECT_EQ(request.target.rfind("/files/v-ok/bundle.tar.gz?t=", 0), 0u);
}

TEST_F(BundleDownloaderTest, FailuresEndWithTheirError) {
    struct Case {
        const char* name;
        // Takes the pointer by reference, so that a case can also replace the item with null.
        std::function<void(MireloBundleItemPtr&)> arrange;
        BundleDownloaderError error;
        // Whether the archive is asked for at all. The cases without a transfer must be turned
        // down before a request goes out.
        bool transfers;
    };
    // Stops the reply after 10 bytes, which gives the test time to drop the account in
    // mid-transfer.
    auto holdTransfer = [this](MireloBundleItemPtr& item) {
        routes->holdAt(*item->id.get() + "/bundle.tar.gz", {10});
    };
    // The first four cases spoil the item itself and fail before the transfer. The last four let
    // the archive be requested and fail during or after it.
    const std::vector<Case> cases = {
        {"no-prefix", [](MireloBundleItemPtr& item) { item->blobUrlPrefix = std::nullopt; },
         BundleDownloaderError::BundleError, false},
        {"no-project", [](MireloBundleItemPtr& item) { item->projectId = std::nullopt; },
         BundleDownloaderError::BundleError, false},
        {"unsafe-id", [](MireloBundleItemPtr& item) { item->id = ".."; }, BundleDownloaderError::BundleError,
         false},
        {"no-item", [](MireloBundleItemPtr& item) { item = nullptr; }, BundleDownloaderError::BundleError,
         false},
        {"account-gone", holdTransfer, BundleDownloaderError::AccountError, true},
        {"corrupt",
         [this](MireloBundleItemPtr& item) { routes->put(*item->id.get() + "/bundle.tar.gz", "not gzip"); },
         BundleDownloaderError::InflatingError, true},
        {"no-data",
         [this](MireloBundleItemPtr& item) { routes->fail(*item->id.get() + "/bundle/data.json", 500); },
         BundleDownloaderError::JsonError, true},
        // Stored while no file may grow past 64 KiB, as on a full disk: no delivery.
        {"data-not-written",
         [this](MireloBundleItemPtr& item) {
             // 128 << 10 is 131072 bytes of text, twice the limit of 65536 set below. The archive
             // and its small files stay under that limit, so it is the storing of this data file
             // that fails.
             routes->put(*item->id.get() + "/bundle/data.json", R"({"name":")" + std::string(128 << 10, 'x') + R"("})",
                         "application/json");
         },
         BundleDownloaderError::InflatingError, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An id and a bundle of its own keep a case apart from the files and queue entries of the
        // one before.
        std::string id = std::string("v-") + c.name;
        auto item = version(id, std::string("design-") + c.name);
        // Survives a case that sets item to null. It points to the same object, so changes made to
        // the item show here too.
        auto keep = item;
        // A separate account, since one case has to let go of its last owner.
        auto sheetAccount = std::make_shared<Account>("access", "refresh", 3600, "Bearer");
        c.arrange(item);
        Sheet sheet(keep, sheetAccount);
        // Empty for the other cases, so that the limit applies to one of them alone.
        std::optional<orvtest::FileSizeLimit> full;
        if (std::string(c.name) == "data-not-written") full.emplace(64 << 10);
        sheet.controller->startDownload(item);
        if (c.error == BundleDownloaderError::AccountError) {
            ASSERT_TRUE(pumpUntil([&] { return routes->holdsReached() >= 1; }));
            // The transfer is held at this point, so the account is gone before the archive is
            // complete. Releasing the reply then lets the sheet find that out.
            sheetAccount.reset();
            routes->releaseAll();
        }
        ASSERT_TRUE(sheet.waitForResult());
        // Lifted once the result is in, so that the checks and later cases are not affected by it.
        full.reset();
        plat::RunLoop::drain();
        ASSERT_EQ(sheet.results.size(), 1u);
        EXPECT_EQ(sheet.results[0].kind, BundleDownloaderResult::Case::Error);
        EXPECT_EQ(sheet.results[0].error, c.error);
        // Counted by the original id, since a case may have changed the one in the item. Exactly
        // one request also rules out a silent retry.
        EXPECT_EQ(requestsFor(id), c.transfers ? 1u : 0u);
        if (c.transfers) {
            EXPECT_EQ(sheet.controller->loaderState(), "Error");
            EXPECT_EQ(sheet.controller->progressPoints(), 0);
            EXPECT_EQ(keep->loaderState(), DeliveryState::Error);
        } else {
            // A refusal before the transfer gives its result without passing through a state.
            EXPECT_EQ(sheet.controller->loaderState(), "") << "nothing shown";
            // An entry left under this bundle could stand in the way of a later download of the
            // same design.
            EXPECT_FALSE(RemoteFileSynchronizer::shared()->downloadActionBy(*keep->bundle.get()))
                << "nothing queued";
        }
    }
}

TEST_F(BundleDownloaderTest, ACutTransferShowsErrorUntilTheUserCancels) {
    auto item = version("v-cut", "design-cut");
    // The connection breaks half-way through the archive, so the transfer ends with an error of
    // its own rather than with a bad file.
    routes->cutShortAfter("v-cut/bundle.tar.gz", archive.size() / 2);
    Sheet sheet(item, account);
    sheet.controller->startDownload(item);
    ASSERT_TRUE(pumpUntil([&] { return sheet.controller->loaderState() == "Error"; }));
    // Gives a wrongly sent result time to arrive before the list is found empty.
    plat::RunLoop::drain();
    EXPECT_TRUE(sheet.results.empty()) << "the sheet stays open";
    EXPECT_EQ(sheet.controller->progressPoints(), 0);
    EXPECT_EQ(item->loaderState(), DeliveryState::Error);

    // Relies on the cancel button being the last subview. With another view at the end the cast
    // would give null, or a different button would be pressed.
    std::dynamic_pointer_cast<plat::Button>(sheet.controller->view()->subviews().back())->performClick();
    plat::RunLoop::drain();
    ASSERT_EQ(sheet.results.size(), 1u);
    // Closing after a failure counts as the user's cancel, not as an error result.
    EXPECT_EQ(sheet.results[0].kind, BundleDownloaderResult::Case::Cancel);
}

// The error page of a refused transfer is never taken for the archive: nothing is unpacked, the
// sheet shows the failed transfer and stays open.
TEST_F(BundleDownloaderTest, AServerErrorIsAFailedTransferAndLeavesNoArchive) {
    auto item = version("v-500", "design-500");
    routes->fail("v-500/bundle.tar.gz", 500);
    Sheet sheet(item, account);
    sheet.controller->startDownload(item);
    ASSERT_TRUE(pumpUntil([&] { return sheet.controller->loaderState() == "Error"; }));
    plat::RunLoop::drain();

    EXPECT_TRUE(sheet.results.empty()) << "a failed transfer leaves the sheet open";
    // "Downloading" is missing from the sequence: the bytes of the error page do not count as a
    // download under way.
    EXPECT_EQ(sheet.shown, (std::vector<std::string>{"Queued", "Error"}));
    EXPECT_EQ(sheet.controller->progressPoints(), 0);
    EXPECT_EQ(item->loaderState(), DeliveryState::Error);
    EXPECT_EQ(item->progressMessage(), "Error");
    // Neither the archive file nor the folder it would be unpacked into may exist in the cache.
    EXPECT_FALSE(plat::fs::exists(cached("v-500.tar.gz")));
    EXPECT_FALSE(plat::fs::exists(cached("v-500")));
    for (const auto& request : service.requests())
        EXPECT_NE(request.path, "/files/v-500/bundle/data.json") << "nothing goes on to unpacking";
}

TEST_F(BundleDownloaderTest, CancelDuringTheTransferShowsCancelled) {
    // Told after the download's own delegate hears that the task ended.
    struct Completions : BatchManagerDelegate {
        int count = 0;
        void batchManagerDidComplete(BatchManager&, const BatchDownloadPtr&,
                                     const std::optional<plat::Error>&) override {
            ++count;
        }
    };
    // Kept in a local variable for the length of the test, and taken off the shared downloader
    // again below so that later tests do not report to it.
    auto completions = std::make_shared<Completions>();
    BatchDownloader()->setDelegate(completions);
    auto item = version("v-cancel", "design-cancel");
    routes->holdAt("v-cancel/bundle.tar.gz", {100});
    Sheet sheet(item, account);
    sheet.controller->startDownload(item);
    ASSERT_TRUE(pumpUntil([&] { return routes->holdsReached() >= 1; }));
    // Waits until the held bytes have reached the sheet, so that the cancel has a progress to
    // reset: 100 of 400 bytes, say, would show 25.
    ASSERT_TRUE(pumpUntil([&] { return sheet.controller->progressPoints() > 0; }));

    sheet.controller->actionCancel(nullptr);
    // The second cancel must add nothing, which the single result below confirms.
    sheet.controller->actionCancel(nullptr);
    // The cancelled task still ends, and it does so with an error. The state is checked after that
    // end has come in, because this is the moment that could turn "Cancelled" into "Error".
    ASSERT_TRUE(pumpUntil([&] { return completions->count == 1; }));
    plat::RunLoop::drain();
    BatchDownloader()->setDelegate(nullptr);
    ASSERT_EQ(sheet.results.size(), 1u);
    EXPECT_EQ(sheet.results[0].kind, BundleDownloaderResult::Case::Cancel);
    EXPECT_EQ(sheet.controller->loaderState(), "Cancelled") << "not turned into an error by the task's end";
    EXPECT_EQ(sheet.controller->progressPoints(), 0);
    EXPECT_EQ(item->loaderState(), DeliveryState::Cancelled);
}

TEST_F(BundleDownloaderTest, AnotherVersionOfTheDesignStartsAfterDeliveryCancelOrBadAddress) {
    // Hands the sheet back on the heap, as its callbacks hold its address. With cancelAtOnce the
    // cancel follows the start directly, before the main loop has run again.
    auto run = [&](const MireloBundleItemPtr& item, bool cancelAtOnce) {
        auto sheet = std::make_unique<Sheet>(item, account);
        sheet->controller->startDownload(item);
        if (cancelAtOnce) sheet->controller->actionCancel(nullptr);
        return sheet;
    };
    // The four versions have different ids but share one bundle, the name under which download
    // actions are looked up. Each start thus shows that the run before it left nothing behind that
    // blocks the design.
    auto first = run(version("v1", "design-b"), false);
    ASSERT_TRUE(first->waitForResult());
    EXPECT_EQ(first->results[0].kind, BundleDownloaderResult::Case::Success);

    auto badItem = version("v2", "design-b");
    // The spaces make the prefix unusable as an address, so this run fails without a transfer.
    badItem->blobUrlPrefix = routes->prefix("v2") + " with spaces";
    auto bad = run(badItem, false);
    ASSERT_TRUE(pumpUntil([&] { return bad->controller->loaderState() == "Error"; }));
    EXPECT_EQ(badItem->loaderState(), DeliveryState::Error);
    // The sheet stays open in its Error state, and the next versions must be able to start beside
    // it.
    EXPECT_TRUE(bad->results.empty());

    auto cancelled = run(version("v3", "design-b"), true);
    ASSERT_TRUE(cancelled->waitForResult());
    EXPECT_EQ(cancelled->results[0].kind, BundleDownloaderResult::Case::Cancel);

    // Follows both a bad address and a cancel, so it succeeds only if neither still holds the
    // design.
    auto last = run(version("v4", "design-b"), false);
    ASSERT_TRUE(last->waitForResult());
    EXPECT_EQ(last->results[0].kind, BundleDownloaderResult::Case::Success);
    plat::RunLoop::drain();
    // The counts are taken at the end, after a drain, so a transfer that started late or twice
    // would show up in them.
    EXPECT_EQ(requestsFor("v1"), 1u);
    EXPECT_EQ(requestsFor("v3"), 0u) << "a cancel before the transfer starts none";
    EXPECT_EQ(requestsFor("v4"), 1u);
}

TEST(BundleDownloaderProgress, PercentOfKnownSizesOnly) {
    auto item = std::make_shared<MireloBundleItem>();
    // Made without an account, which is enough here because no download is started.
    auto controller = BundleDownloaderViewController::make(BundleDownloaderViewController::kNibName, nullptr,
                                                           item, nullptr);
    controller->loadViewIfNeeded();
    // Bytes written, bytes expected and the percent to show. 1 of 3 is 33.3 and shows 33, while 2
    // of 3 is 66.7 and shows 67, so the value is rounded rather than cut off. The sizes -1 and 0
    // are unknown and leave the 67 standing.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> reports = {
        {512, 1024, 50}, {1, 3, 33}, {2, 3, 67}, {5, -1, 67}, {5, 0, 67}, {1024, 1024, 100}};
    for (auto [written, expected, shown] : reports) {
        // The fraction is passed as 0 each time, so the percent has to come from the two byte
        // counts.
        controller->batchDownloadProgress(nullptr, written, expected, 0);
        // The controls change on the main queue, after the delegate call has returned.
        plat::RunLoop::drain();
        EXPECT_EQ(controller->progressPoints(), shown) << written << " of " << expected;
        EXPECT_EQ(controller->downloadProgressIndicator.lock()->doubleValue(), double(shown));
    }
    EXPECT_EQ(item->progressPoints(), 0) << "the item's own progress is left alone";
}
