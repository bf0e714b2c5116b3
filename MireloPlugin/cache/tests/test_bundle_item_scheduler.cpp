/*
 * Checks how a bundle item and the download action registered under its id act together. While no
 * action has that id, the item answers from its own fields; once one is registered, reads and
 * writes of state, points and message go through the action's delivery record, and observers of
 * the item are still told. The second test sets a new update time and looks up the registered
 * action again to see what changed. Both tests use the shared synchronizer, so each takes its own
 * id to stay clear of the other's action.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cache/RemoteFileSynchronizer.h"
#include "cache/tests/SteppedClock.h"
#include "clock/Clock.h"
#include "runtime/KeyValue.h"
#include "service/BundleItem.h"

using namespace mirelo;

namespace {

// Registers a background action (never started on registration) under the key.
DownloadAction registerAction(const std::string& key, std::optional<std::string> timestamp = std::nullopt) {
    DownloadAction action("bucket", key, std::nullopt, std::move(timestamp), false, true, nullptr, nullptr,
                          nullptr, SynchronizationPriority::background);
    // The register and the returned copy refer to the same delivery record, which is why a test
    // can read a later write through the copy it holds.
    RemoteFileSynchronizer::shared()->addDownloadAction(action);
    return action;
}

// Keys announced to observers of the item, in order.
struct Announcements {
    // The callbacks capture this, so the object must stay where it was built for as long as its
    // observations live.
    explicit Announcements(const MireloBundleItemPtr& item) {
        for (const char* key : {"loaderState", "_progressPoints", "_progressMessage"}) {
            observations.push_back(std::make_unique<plat::runtime::Observation>(
                item, key, plat::runtime::ObservingOptionNew,
                [this, key](plat::Object&, const plat::runtime::KeyValueChange& change) {
                    keys.push_back(key);
                    values.push_back(change.newValue);
                }));
        }
    }
    std::vector<std::unique_ptr<plat::runtime::Observation>> observations;
    std::vector<std::string> keys;
    std::vector<plat::Value> values;
};

}  // namespace

TEST(BundleItemScheduler, StateFollowsTheActionUnderTheItemsId) {
    auto item = std::make_shared<MireloBundleItem>();
    item->id = "v-state";
    Announcements told(item);

    // Without an action the item's own values count.
    item->setProgressPoints(12);
    EXPECT_EQ(item->_progressPoints(), 12);
    EXPECT_FALSE(item->_progressMessage());
    item->setLoaderState(DeliveryState::Downloading);
    EXPECT_EQ(item->loaderState(), DeliveryState::Downloading);

    auto action = registerAction("v-state");
    // The 12 set earlier is no longer visible: the registered action's record starts at 0 and
    // takes precedence over the item's own value.
    EXPECT_EQ(item->_progressPoints(), 0) << "the action's percentage";
    EXPECT_EQ(item->_progressMessage(), "Unknown");

    item->setProgressPoints(40);
    EXPECT_EQ(action.downloadDelivery->percentCompleteDownload, 40) << "written through to the shared record";
    item->setLoaderState(DeliveryState::Inflating);
    EXPECT_EQ(item->_progressMessage(), "Inflating");
    EXPECT_EQ(RemoteFileSynchronizer::shared()->downloadActionBy("v-state")->downloadDelivery->deliveryState,
              DeliveryState::Inflating);
    item->setProgressMessage("Unpacking");
    EXPECT_EQ(item->progressMessage(), "Unpacking");

    // Five setter calls give five entries in call order: 12, Downloading, 40, Inflating,
    // Unpacking. Registering the action changes what the getters return but adds no entry, so
    // index 2 is the 40 and index 3 is Inflating.
    EXPECT_EQ(told.keys, (std::vector<std::string>{"_progressPoints", "loaderState", "_progressPoints",
                                                   "loaderState", "_progressMessage"}));
    EXPECT_EQ(told.values[2], plat::Value(40.0));
    EXPECT_EQ(told.values[3], plat::Value("Inflating"));
}

TEST(BundleItemScheduler, NewTimestampAsksForTheArchiveAgain) {
    // Time stands still: the register's passes wait for the second that never ends here.
    orvtest::SteppedClockScope clock;
    // The quarter second has an exact binary form, so the time can be compared as text in the
    // address below.
    clock->setNow(1600000000.25);
    auto item = std::make_shared<MireloBundleItem>();
    item->id = "v-update";
    item->date = "2021-01-01T00:00:00.000Z";
    registerAction("v-update", "2021-01-01T00:00:00.000Z");
    auto scheduler = RemoteFileSynchronizer::shared();

    item->setUpdatedAt("2021-02-02T00:00:00.000Z");
    EXPECT_EQ(scheduler->downloadActionBy("v-update")->timestamp, "2021-01-01T00:00:00.000Z")
        << "nothing without a file prefix";

    // With the prefix set, the remaining condition is a timestamp that differs from the action's,
    // so the equal one is tried first and the newer one after it.
    item->blobUrlPrefix = "https://cdn.test/v";
    item->setUpdatedAt("2021-01-01T00:00:00.000Z");
    EXPECT_FALSE(scheduler->downloadActionBy("v-update")->downloadingFileURL)
        << "the same timestamp changes nothing";

    item->setUpdatedAt("2021-02-02T00:00:00.000Z");
    auto updated = scheduler->downloadActionBy("v-update");
    EXPECT_EQ(updated->timestamp, "2021-02-02T00:00:00.000Z");
    // The address is the prefix, the archive name and the current clock value as the t parameter.
    EXPECT_EQ(updated->downloadingFileURL, "https://cdn.test/v/bundle.tar.gz?t=1600000000.25");
    EXPECT_TRUE(updated->requireDownload);
    EXPECT_EQ(item->updatedAt(), "2021-01-01T00:00:00.000Z") << "the item's date stays";
}
