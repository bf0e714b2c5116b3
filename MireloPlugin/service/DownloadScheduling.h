#pragma once
// What the bundle records need of the download scheduler: its action and delivery types and the
// three calls they make. The scheduler itself lives with the downloads (cache/), below which this
// library sits, so it implements DownloadScheduler and registers its one instance here.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

enum class SynchronizationPriority { background, main };

// In this order, which is also the stored number of each case.
enum class DeliveryState {
    Queued,
    Downloaded,
    Downloading,
    Inflating,
    Pausing,
    Paused,
    Cancelled,
    Delivered,
    Error,
    Unknown
};

// The case's name.
std::string rawValue(DeliveryState state);
// Exactly the ten names, case-sensitive.
std::optional<DeliveryState> deliveryStateFromRawValue(std::string_view raw);
// Delivered, Cancelled, Error and Unknown: no fetch is queued or running.
bool isSettled(DeliveryState state);

// The progress record every copy of one action shares. The bundle records write the percentage
// from any thread; the state is written on the scheduler's queue and read anywhere.
class DownloadDelivery {
public:
    std::atomic<double> percentCompleteDownload{0};
    std::atomic<DeliveryState> deliveryState{DeliveryState::Unknown};
};

// A new random (version 4) UUID in upper-case text.
std::string newUUIDString();

// One remote file to fetch. A value: copies share the same DownloadDelivery.
struct DownloadAction {
    using Handler = std::function<void(std::optional<DownloadAction>)>;

    DownloadAction() = default;
    DownloadAction(std::string bucket, std::string key, std::optional<std::string> downloadingFileURL,
                   std::optional<std::string> timestamp, bool requireDownload, bool isUpToDate,
                   Handler download, Handler ignore, std::function<bool()> isActive,
                   SynchronizationPriority syncPriority);

    std::string bucket = "defaultBucket";
    std::string key = newUUIDString();
    std::optional<std::string> downloadingFileURL;
    bool requireDownload = true;
    std::optional<std::string> timestamp;
    bool isUpToDate = true;
    // Called on the scheduler's queue: must hand its work elsewhere, never wait for that queue.
    Handler download;
    Handler ignore;                  // carried, never called
    std::function<bool()> isActive;  // absent: always wanted
    SynchronizationPriority syncPriority = SynchronizationPriority::main;
    std::shared_ptr<DownloadDelivery> downloadDelivery = std::make_shared<DownloadDelivery>();
};

class DownloadScheduler {
public:
    virtual ~DownloadScheduler() = default;
    // A copy of the action registered under the key; waits for the scheduler's queue.
    virtual std::optional<DownloadAction> downloadActionBy(const std::string& key) = 0;
    // Later, on the scheduler's queue: the registered action under the given action's key takes
    // the state and counts as up to date. Nothing without an action or a registered one.
    virtual void deliveryState(const std::optional<DownloadAction>& action, DeliveryState state) = 0;
    // Later, on the scheduler's queue: a registered action whose timestamp differs from the given
    // one takes it with the address and must be fetched again. An absent timestamp changes nothing.
    virtual void requireUpdate(const std::optional<DownloadAction>& action,
                               const std::optional<std::string>& timestamp,
                               const std::string& downloadUrl) = 0;
};

// The scheduler as it registered itself; null while none exists (then no action exists either).
std::shared_ptr<DownloadScheduler> registeredDownloadScheduler();
void registerDownloadScheduler(std::shared_ptr<DownloadScheduler> scheduler);

}  // namespace mirelo
