#pragma once
// The application's one register of remote files to fetch into the cache. It decides when each
// action's download closure runs; the bundle records read progress and report states through the
// DownloadScheduler calls, which is why the shared instance registers itself there.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dispatch/Dispatch.h"
#include "service/DownloadScheduling.h"

namespace mirelo {

class RemoteFileSynchronizer final : public DownloadScheduler {
public:
    // Made on first use, and registered as the application's download scheduler then.
    static std::shared_ptr<RemoteFileSynchronizer> shared();

    // Registers the action later, on the register's queue; a `main` action starts at once.
    void addDownloadAction(DownloadAction action);
    std::optional<DownloadAction> downloadActionBy(const std::string& key) override;
    void deliveryState(const std::optional<DownloadAction>& action, DeliveryState state) override;
    void requireUpdate(const std::optional<DownloadAction>& action,
                       const std::optional<std::string>& timestamp, const std::string& downloadUrl) override;

    // Serial; owns the three tables. Its label ends in ".RemoteFileSynchronizer".
    const std::shared_ptr<plat::DispatchQueue>& concurrentQueue() const { return queue_; }

private:
    RemoteFileSynchronizer();
    // On the queue.
    void storeDownloadAction(const DownloadAction& action);
    void removeDownloadAction(const std::string& key);
    void registerAction(DownloadAction action);

    std::shared_ptr<plat::DispatchQueue> queue_;
    std::map<std::string, DownloadAction> downloadDictionary_;
    std::map<std::string, std::int64_t> downloadBucket_;
    std::map<std::string, std::string> downloadKeyBucketHash_;
};

}  // namespace mirelo
