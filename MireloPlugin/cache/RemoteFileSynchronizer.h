#pragma once
// The application's one register of remote files to fetch into the cache. It decides when each
// action's download closure runs: a `main` action at once, a `background` one on a processing
// pass. Passes run one second after they were queued, through the process clock's sleep, and
// also drop actions that have come to rest or are no longer wanted. At most one pass is pending
// at a time: additions while one waits are taken by it. The bundle records read
// progress and report states through the DownloadScheduler calls, which is why the shared
// instance registers itself there.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dispatch/Dispatch.h"
#include "dispatch/Operation.h"
#include "service/DownloadScheduling.h"

namespace mirelo {

class RemoteFileSynchronizer final : public DownloadScheduler,
                                     public std::enable_shared_from_this<RemoteFileSynchronizer> {
public:
    // Made on first use, and registered as the application's download scheduler then.
    static std::shared_ptr<RemoteFileSynchronizer> shared();
    // A register of its own, not the application's (tests). Its passes stop once it is let go.
    static std::shared_ptr<RemoteFileSynchronizer> makeUnshared();

    // Registers the action later, on the register's queue, and queues a pass; a `main` action
    // starts at once. Closures of actions run on the register's queue: they must not wait for it.
    void addDownloadAction(DownloadAction action);
    std::optional<DownloadAction> downloadActionBy(const std::string& key) override;
    void deliveryState(const std::optional<DownloadAction>& action, DeliveryState state) override;
    void requireUpdate(const std::optional<DownloadAction>& action,
                       const std::optional<std::string>& timestamp, const std::string& downloadUrl) override;

    // Sleeps one second on the calling thread, then runs one pass.
    void launch();
    // Actions registered per bucket.
    std::map<std::string, std::int64_t> bucketCounts();

    // Serial; owns the three tables. Its label ends in ".RemoteFileSynchronizer".
    const std::shared_ptr<plat::DispatchQueue>& concurrentQueue() const { return queue_; }
    // "Processing Queue", one operation at a time: each sleeps a second, then runs a pass.
    plat::OperationQueue& processingQueue() { return processingQueue_; }

private:
    RemoteFileSynchronizer();
    void queuePass();
    // On the queue.
    void storeDownloadAction(const DownloadAction& action);
    void removeDownloadAction(const std::string& key);
    void registerAction(DownloadAction action);
    void processDownloadActions();

    std::shared_ptr<plat::DispatchQueue> queue_;
    plat::OperationQueue processingQueue_{"Processing Queue"};
    std::map<std::string, DownloadAction> downloadDictionary_;
    std::map<std::string, std::int64_t> downloadBucket_;
    std::map<std::string, std::string> downloadKeyBucketHash_;
    // On the queue: a pass is queued and has not begun.
    bool passPending_ = false;
};

}  // namespace mirelo
