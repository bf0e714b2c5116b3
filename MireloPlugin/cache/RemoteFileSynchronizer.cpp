// The register and the calls the bundle records make. Processing passes (background actions,
// dropping settled and unwanted ones) are not here yet.
#include "cache/RemoteFileSynchronizer.h"

#include "utilities/AppIdentity.h"

namespace mirelo {

std::shared_ptr<RemoteFileSynchronizer> RemoteFileSynchronizer::shared() {
    static plat::OnceFlag flag;
    static std::shared_ptr<RemoteFileSynchronizer>* instance = nullptr;
    plat::once(flag, [] {
        instance = new std::shared_ptr<RemoteFileSynchronizer>(new RemoteFileSynchronizer);
        registerDownloadScheduler(*instance);
    });
    return *instance;
}

RemoteFileSynchronizer::RemoteFileSynchronizer()
    : queue_(plat::DispatchQueue::serial(std::string(kReverseDomainPrefix) + ".RemoteFileSynchronizer")) {}

void RemoteFileSynchronizer::addDownloadAction(DownloadAction action) {
    queue_->asyncBarrier([this, action = std::move(action)]() mutable { registerAction(std::move(action)); });
}

void RemoteFileSynchronizer::registerAction(DownloadAction action) {
    auto start = [](DownloadAction& started) {
        started.downloadDelivery->deliveryState = DeliveryState::Queued;
        if (started.download) started.download(started);
    };
    auto existing = downloadDictionary_.find(action.key);
    if (existing != downloadDictionary_.end() &&
        existing->second.syncPriority == SynchronizationPriority::main &&
        isSettled(existing->second.downloadDelivery->deliveryState)) {
        removeDownloadAction(action.key);
    }
    auto registered = downloadDictionary_.find(action.key);
    if (registered == downloadDictionary_.end()) {
        storeDownloadAction(action);
        if (action.syncPriority == SynchronizationPriority::main) start(action);
        return;
    }
    DownloadAction& stored = registered->second;
    if (action.timestamp && stored.timestamp != action.timestamp) {
        stored.downloadingFileURL = action.downloadingFileURL;
        stored.timestamp = action.timestamp;
        stored.requireDownload = true;
    }
    if (!isSettled(stored.downloadDelivery->deliveryState)) return;
    if (action.syncPriority == SynchronizationPriority::main) return start(action);
    if (!action.requireDownload) return;
    stored.requireDownload = true;
}

std::optional<DownloadAction> RemoteFileSynchronizer::downloadActionBy(const std::string& key) {
    std::optional<DownloadAction> found;
    queue_->sync([&] {
        auto it = downloadDictionary_.find(key);
        if (it != downloadDictionary_.end()) found = it->second;
    });
    return found;
}

void RemoteFileSynchronizer::deliveryState(const std::optional<DownloadAction>& action, DeliveryState state) {
    if (!action) return;
    queue_->asyncBarrier([this, key = action->key, state] {
        auto it = downloadDictionary_.find(key);
        if (it == downloadDictionary_.end()) return;
        it->second.downloadDelivery->deliveryState = state;
        it->second.isUpToDate = true;
    });
}

void RemoteFileSynchronizer::requireUpdate(const std::optional<DownloadAction>& action,
                                           const std::optional<std::string>& timestamp,
                                           const std::string& downloadUrl) {
    if (!action || !timestamp) return;
    queue_->asyncBarrier([this, key = action->key, timestamp, downloadUrl] {
        auto it = downloadDictionary_.find(key);
        if (it == downloadDictionary_.end() || it->second.timestamp == timestamp) return;
        it->second.downloadingFileURL = downloadUrl;
        it->second.timestamp = timestamp;
        it->second.requireDownload = true;
    });
}

void RemoteFileSynchronizer::storeDownloadAction(const DownloadAction& action) {
    downloadDictionary_[action.key] = action;
    downloadKeyBucketHash_[action.key] = action.bucket;
    ++downloadBucket_[action.bucket];
}

void RemoteFileSynchronizer::removeDownloadAction(const std::string& key) {
    downloadDictionary_.erase(key);
    auto bucket = downloadKeyBucketHash_.find(key);
    if (bucket != downloadKeyBucketHash_.end()) {
        auto count = downloadBucket_.find(bucket->second);
        if (count != downloadBucket_.end() && --count->second <= 0) downloadBucket_.erase(count);
        downloadKeyBucketHash_.erase(bucket);
    }
}

}  // namespace mirelo
