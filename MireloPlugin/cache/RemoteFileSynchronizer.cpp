/*
 * Keeps a table of downloads by key and decides when each is started or dropped. The table, its
 * bucket counts and the pending-pass flag are touched only in blocks on queue_, while
 * processingQueue_ does the waiting between passes. A new main-priority action starts as it is
 * registered; a background one waits for a pass about a second later. Callers report progress
 * through deliveryState, and the next pass reads it to fetch again or remove the entry. Passes
 * repeat while entries remain.
 */
#include "cache/RemoteFileSynchronizer.h"

#include <vector>

#include "clock/Clock.h"
#include "dispatch/WorkSession.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

std::shared_ptr<RemoteFileSynchronizer> RemoteFileSynchronizer::shared() {
    static plat::OnceFlag flag;
    static std::shared_ptr<RemoteFileSynchronizer>* instance = nullptr;
    // The heap-held pointer is not deleted, so the instance outlives static destruction at exit.
    // Only this instance is registered as the scheduler; unshared ones are not.
    plat::once(flag, [] {
        instance = new std::shared_ptr<RemoteFileSynchronizer>(new RemoteFileSynchronizer);
        registerDownloadScheduler(*instance);
    });
    return *instance;
}

std::shared_ptr<RemoteFileSynchronizer> RemoteFileSynchronizer::makeUnshared() {
    return std::shared_ptr<RemoteFileSynchronizer>(new RemoteFileSynchronizer);
}

RemoteFileSynchronizer::RemoteFileSynchronizer()
    // Its blocks read and change the table of downloads and start them, waiting for nothing: the
    // main thread asks it for an action's state as it would take a lock.
    : queue_(plat::DispatchQueue::serial(std::string(kReverseDomainPrefix) + ".RemoteFileSynchronizer",
                                         plat::QueueUse::lock)) {
    // The one-second sleeps run here one at a time, leaving queue_ free to answer lookups
    // meanwhile.
    processingQueue_.setMaxConcurrentOperationCount(1);
}

void RemoteFileSynchronizer::addDownloadAction(DownloadAction action) {
    queue_->asyncBarrier([self = shared_from_this(), action = std::move(action)]() mutable {
        self->registerAction(std::move(action));
    });
}

// Call it only on queue_, since passPending_ has no other protection.
void RemoteFileSynchronizer::queuePass() {
    // One pending pass serves every addition until it runs: a chain per addition would multiply.
    if (passPending_) return;
    passPending_ = true;
    // The second is counted on the clock of the moment the pass was queued.
    processingQueue_.addOperation([clock = plat::currentClock(), weak = weak_from_this()] {
        clock->sleep(1);
        // The application quit: no further pass (each would queue the next while downloads wait).
        if (plat::workEnded()) return;
        if (auto self = weak.lock()) {
            self->queue_->sync([&] {
                // Cleared before processing, because the pass may queue its successor; with the
                // flag still set, queuePass would return early and the passes would stop.
                self->passPending_ = false;
                self->processDownloadActions();
            });
        }
    });
}

// Blocks the calling thread for the second, then runs a pass without touching passPending_.
void RemoteFileSynchronizer::launch() {
    plat::currentClock()->sleep(1);
    if (plat::workEnded()) return;
    queue_->sync([self = shared_from_this()] { self->processDownloadActions(); });
}

std::map<std::string, std::int64_t> RemoteFileSynchronizer::bucketCounts() {
    return queue_->syncResult([self = shared_from_this()] { return self->downloadBucket_; });
}

void RemoteFileSynchronizer::registerAction(DownloadAction action) {
    // Also for a first action: a lone background one would otherwise never be fetched.
    queuePass();
    auto start = [](DownloadAction& started) {
        started.downloadDelivery->deliveryState = DeliveryState::Queued;
        if (started.download) started.download(started);
    };
    // A settled main entry is finished, so it gives way and the new action is stored and started
    // as a first one.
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
    // A new timestamp is recorded even while a download runs. If a background entry with "1" is
    // Queued and "2" arrives, the URL and mark change now, and a pass fetches again once the
    // running download settles.
    if (action.timestamp && stored.timestamp != action.timestamp) {
        stored.downloadingFileURL = action.downloadingFileURL;
        stored.timestamp = action.timestamp;
        stored.requireDownload = true;
    }
    if (!isSettled(stored.downloadDelivery->deliveryState)) return;
    if (action.syncPriority == SynchronizationPriority::main) return start(action);
    if (!action.requireDownload) return;
    // Only marks the entry; the pass queued above does the fetching.
    stored.requireDownload = true;
}

// Gives a copy, so replacing its URL or timestamp leaves the table unchanged.
std::optional<DownloadAction> RemoteFileSynchronizer::downloadActionBy(const std::string& key) {
    std::optional<DownloadAction> found;
    queue_->sync([&, self = shared_from_this()] {
        auto it = self->downloadDictionary_.find(key);
        if (it != self->downloadDictionary_.end()) found = it->second;
    });
    return found;
}

void RemoteFileSynchronizer::deliveryState(const std::optional<DownloadAction>& action, DeliveryState state) {
    if (!action) return;
    queue_->asyncBarrier([self = shared_from_this(), key = action->key, state] {
        auto it = self->downloadDictionary_.find(key);
        if (it == self->downloadDictionary_.end()) return;
        it->second.downloadDelivery->deliveryState = state;
        // Set whatever the state, so a pass no longer treats the entry as never fetched; from then
        // on only requireDownload or Cancelled leads to another fetch.
        it->second.isUpToDate = true;
    });
}

void RemoteFileSynchronizer::requireUpdate(const std::optional<DownloadAction>& action,
                                           const std::optional<std::string>& timestamp,
                                           const std::string& downloadUrl) {
    if (!action || !timestamp) return;
    queue_->asyncBarrier([self = shared_from_this(), key = action->key, timestamp, downloadUrl] {
        auto it = self->downloadDictionary_.find(key);
        // An entry without a timestamp counts as different from any given one. No pass is queued
        // here, as passes already repeat while the table holds entries.
        if (it == self->downloadDictionary_.end() || it->second.timestamp == timestamp) return;
        it->second.downloadingFileURL = downloadUrl;
        it->second.timestamp = timestamp;
        it->second.requireDownload = true;
    });
}

void RemoteFileSynchronizer::processDownloadActions() {
    // The keys are copied because removal erases entries during the loop.
    std::vector<std::string> keys;
    keys.reserve(downloadDictionary_.size());
    for (const auto& [key, action] : downloadDictionary_) keys.push_back(key);
    for (const auto& key : keys) {
        auto it = downloadDictionary_.find(key);
        if (it == downloadDictionary_.end()) continue;
        DownloadAction& action = it->second;
        auto& delivery = *action.downloadDelivery;
        if (action.syncPriority == SynchronizationPriority::main) {
            if (isSettled(delivery.deliveryState)) {
                removeDownloadAction(key);
                // Needed: action and delivery refer into the entry just erased.
                continue;
            }
        } else {
            DeliveryState state = delivery.deliveryState;
            bool needsFetch = action.requireDownload || state == DeliveryState::Cancelled;
            bool fetch = false;
            if (state == DeliveryState::Unknown && !action.isUpToDate) {
                fetch = true;
            } else if (needsFetch && isSettled(state)) {
                // Lowered before the start, so one mark does not cause a fetch on each later pass.
                action.requireDownload = false;
                fetch = true;
            }
            if (fetch) {
                // Set before the callback runs, so a state the callback sets itself is not
                // overwritten. The callback gets a copy, not a reference into the table.
                delivery.deliveryState = DeliveryState::Queued;
                DownloadAction started = action;
                if (started.download) started.download(started);
            }
        }
        // An inactive action stays until its download settles; one without an isActive callback is
        // not removed here.
        if (action.isActive && !action.isActive() && isSettled(delivery.deliveryState))
            removeDownloadAction(key);
    }
    // Each entry is counted in one bucket, so no buckets means an empty table and the passes rest
    // until the next registration.
    if (!downloadBucket_.empty()) queuePass();
}

// The key must be absent, or its entry would be counted twice.
void RemoteFileSynchronizer::storeDownloadAction(const DownloadAction& action) {
    downloadDictionary_[action.key] = action;
    downloadKeyBucketHash_[action.key] = action.bucket;
    ++downloadBucket_[action.bucket];
}

// The key is used after the erase, so it must not refer into the erased entry. A bucket going from
// 2 to 1 stays; from 1 to 0 it is erased, which lets the passes end.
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
