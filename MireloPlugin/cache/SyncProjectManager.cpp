/*
 * Keeps the versions of synced projects in the design cache without a view. syncProject asks for a
 * project's versions and queues each with RemoteFileSynchronizer; a later pass calls
 * startBundleDownload, which moves to the main queue and starts a batch transfer with a delegate.
 * The delegate follows that transfer: on completion it fetches the design data, then
 * bundleDataJsonHandler unpacks the archive and stores the data. Account and session are shared
 * under one mutex, and an atomic count of busy transfers backs isDownloading(). A project must be
 * on the sync list before its versions are queued, because each action asks that list whether it
 * is still wanted.
 */
#include "cache/SyncProjectManager.h"

#include <charconv>
#include <cmath>

#include "cache/RemoteFileSynchronizer.h"
#include "cache/TaskService.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "net/URL.h"
#include "service/MireloBundlesService.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

using Delegate = ORVSyncProjectManager::BundleBatchDownloadDelegate;

// The data folder and the design cache. Making the cache afresh empties the sync list, so this
// comes before a project is put on it.
void ensureCacheFolder() {
    // The outer folder comes first, since the design cache lies inside it.
    FilesystemUtils::ensureHomeFolder(".orvelt");
    FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");
}

// Hands back the very copy that was checked, so a caller builds paths from the tested value and
// not from a second read of the item. Nothing for a missing or unsafe id.
std::optional<std::string> safeId(const MireloBundleItem& item) {
    auto id = item.id.get();
    if (!id || !isSafeDesignId(*id)) return std::nullopt;
    return id;
}

}  // namespace

// ---- The manager ----

std::shared_ptr<ORVSyncProjectManager> ORVSyncProjectManager::shared() {
    // The pointer is allocated and never freed, so closures still running while the process exits
    // find a live manager. The private constructor rules out make_shared.
    static auto* instance = new std::shared_ptr<ORVSyncProjectManager>(new ORVSyncProjectManager);
    return *instance;
}

// Returns a copy taken under the lock: a caller's account stays alive even if setAccount replaces
// it in the middle of a request.
std::shared_ptr<Account> ORVSyncProjectManager::account() const {
    std::lock_guard lock(mutex_);
    return account_;
}

void ORVSyncProjectManager::setAccount(std::shared_ptr<Account> account) {
    std::lock_guard lock(mutex_);
    account_ = std::move(account);
}

std::shared_ptr<plat::URLSession> ORVSyncProjectManager::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void ORVSyncProjectManager::setSession(std::shared_ptr<plat::URLSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

// Static, so an action's activity test needs to capture only the project id and not the manager.
bool ORVSyncProjectManager::isProjectSynced(const std::string& projectId) {
    return MireloProjectItem::isSyncState(projectId);
}

// A null project returns without running the completion. The reply closure holds the manager and
// the project until it has run.
void ORVSyncProjectManager::syncProject(const MireloProjectItemPtr& project, ProjectCompletion completion) {
    if (!project) return;
    project->loaderState = ProjectLoaderState::downloading;
    auto account = this->account();
    if (!account) return;
    auto self = std::static_pointer_cast<ORVSyncProjectManager>(shared_from_this());
    loadBundles(
        project->id, account,
        [self, project, completion = std::move(completion)](
            std::optional<std::string>, MireloBundleCollectionPtr bundles, std::optional<plat::Error>) {
            // A missing collection and a collection without an array both count as a failed
            // request: nothing is put on the sync list. An empty array is a real answer and takes
            // the next branch.
            auto versions = bundles ? bundles->array() : std::nullopt;
            if (!versions) {
                if (completion) completion(project);
                return;
            }
            if (versions->empty()) {
                project->loaderState = ProjectLoaderState::synched;
                MireloProjectItem::addSyncState(project->id);
                if (completion) completion(project);
                return;
            }
            ensureCacheFolder();
            for (const auto& version : *versions) {
                // Has to precede the queueing: the action is active only while the project is on
                // the list, and a pass drops actions that are no longer wanted.
                MireloProjectItem::addSyncState(project->id);
                self->queueBundleDownload(version, project->id);
            }
        });
}

// Taking the project off the sync list also turns off its queued actions, whose activity test
// reads that list. Without a list of bundles the project stays synced and its switches are
// untouched. The project may be null; the list entry is still removed by id.
void ORVSyncProjectManager::finishUnsyncProject(const std::string& projectId,
                                                const MireloBundleCollectionPtr& bundles,
                                                const std::optional<plat::Error>&,
                                                const MireloProjectItemPtr& project,
                                                ProjectCompletion completion) {
    if (bundles && bundles->array()) {
        if (project) {
            project->isSyncEnabled = true;
            project->isSyncChecked = false;
        }
        MireloProjectItem::removeSyncState(projectId);
    }
    if (completion) completion(project);
}

void ORVSyncProjectManager::queueBundleDownload(const MireloBundleItemPtr& item,
                                                const std::string& projectId) {
    if (!item) return;
    auto prefix = item->blobUrlPrefix.get();
    auto bundle = item->bundle.get();
    if (!prefix || !bundle || !safeId(*item)) return;
    ensureCacheFolder();
    auto self = std::static_pointer_cast<ORVSyncProjectManager>(shared_from_this());
    // The key is the bundle, while the item itself reports under its id. With prefix "P" the
    // address is "P/bundle.tar.gz". Whether the version exists locally is read now, at queueing,
    // but the sync list is asked anew each time the activity test runs.
    DownloadAction action(
        kSyncBucket, *bundle, *prefix + "/bundle.tar.gz", item->date.get(), false,
        item->isExistsAtLocalPath(),
        [self, item](std::optional<DownloadAction> started) {
            self->startBundleDownload(started, item, self);
        },
        nullptr, [projectId] { return isProjectSynced(projectId); }, SynchronizationPriority::background);
    RemoteFileSynchronizer::shared()->addDownloadAction(std::move(action));
}

void ORVSyncProjectManager::startBundleDownload(const std::optional<DownloadAction>& action,
                                                const MireloBundleItemPtr& item,
                                                const std::shared_ptr<ORVSyncProjectManager>& manager) {
    if (!item || !manager) return;
    // Called on the scheduler's queue, which the item's state setters wait for.
    plat::DispatchQueue::main()->async([action, item, manager] {
        auto delegate = std::make_shared<Delegate>(item, manager, action);
        item->setProgressPoints(0.01);
        removeLocalBundle(item->id.get().value_or(""), true);
        auto address = action ? action->downloadingFileURL : std::nullopt;
        auto url = address ? plat::URL::fromString(timestampedArchiveAddress(*address)) : std::nullopt;
        if (!url) {
            // Nothing would ever settle the version otherwise; the list shows the failure.
            delegate->setItemState(DeliveryState::Error, 0);
            manager->postBundleReloaded(delegate);
            return;
        }
        // Counted only once there is a valid address, so the failure branch above has nothing to
        // settle.
        delegate->begin();
        auto download = BatchDownloader()->downloadWithURL(*url, delegate, std::nullopt);
        // Stored before resume, so the item already knows its transfer when the first callback
        // arrives.
        item->batchDownload = download;
        download->resume();
    });
}

// A null item returns without running the completion; otherwise it runs once the outcome is set on
// the item. An error wins over data that came with it.
void ORVSyncProjectManager::bundleDataJsonHandler(const std::optional<plat::Data>& data,
                                                  const std::optional<plat::Error>& error,
                                                  const MireloBundleItemPtr& item,
                                                  std::function<void()> completion) {
    if (!item) return;
    if (error || !data) {
        item->setProgressPoints(0);
        item->setLoaderState(DeliveryState::Error);
        if (completion) completion();
        return;
    }
    // Unpacking runs on the bundle download queue, and so does this closure. The data file is
    // written only afterwards, because untar swaps a new folder in for the design's old one and
    // deletes the old: anything put there earlier would be lost.
    unpackBundleArchive(item->id.get().value_or(""), [item, data, completion = std::move(completion)](
                                                         std::optional<plat::Error> unpackError) {
        // A data file that could not be written (a full disk) leaves the design unusable: not delivered.
        DeliveryState state = !unpackError && item->writeDataJson(data) ? DeliveryState::Delivered : DeliveryState::Error;
        item->setProgressPoints(0);
        item->setLoaderState(state);
        if (completion) completion();
    });
}

void ORVSyncProjectManager::postBundleReloaded(const plat::ObjectPtr& object) {
    plat::NotificationCenter::defaultCenter().post(kBundleReloadedNotification, object);
}

// ---- One synced transfer ----

Delegate::BundleBatchDownloadDelegate(MireloBundleItemPtr item,
                                      std::shared_ptr<ORVSyncProjectManager> manager,
                                      std::optional<DownloadAction> action)
    : mireloBundleItem(std::move(item)), syncProjectManager(std::move(manager)), action_([&] {
          // Only the key is needed to report to it; its closures would hold this transfer's item.
          if (action) {
              action->download = nullptr;
              action->ignore = nullptr;
              action->isActive = nullptr;
          }
          return std::move(action);
      }()) {}

// Last resort for a transfer released without reaching an end state; otherwise isDownloading()
// would stay true.
Delegate::~BundleBatchDownloadDelegate() { settle(); }

// Works only while a shared_ptr owns the delegate, so it must not be called from the constructor
// or destructor.
std::shared_ptr<Delegate> Delegate::self() { return std::static_pointer_cast<Delegate>(shared_from_this()); }

// The exchange lets only the first call count. With settle() it keeps the total balanced: one
// transfer takes it from 0 to 1 and back to 0, even when an end state and then the destructor both
// settle.
void Delegate::begin() {
    if (!busy_.exchange(true)) ++syncProjectManager->activeDownloads_;
}

void Delegate::settle() {
    if (busy_.exchange(false)) --syncProjectManager->activeDownloads_;
}

// Without points the item's progress stays as it is; with withMessage false its last message stays
// too.
void Delegate::setItemState(DeliveryState state, std::optional<double> points, bool withMessage) {
    if (points) mireloBundleItem->setProgressPoints(*points);
    mireloBundleItem->setLoaderState(state);
    if (withMessage) mireloBundleItem->setProgressMessage(rawValue(state));
    // The action is registered under the bundle, the item reports under its id: tell the action too.
    if (action_) RemoteFileSynchronizer::shared()->deliveryState(action_, state);
}

// Completion does not settle the transfer: it remains busy until process() has ended. Cancelling
// ends it here, with progress back at 0.
void Delegate::batchDownloadStateChanged(const BatchDownloadPtr&, BatchDownloadState state,
                                         BatchDownloadState) {
    bool cancelled = state == BatchDownloadState::cancelled;
    setItemState(deliveryStateFor(state), cancelled ? std::optional(0.0) : std::nullopt);
    if (state == BatchDownloadState::completed) {
        plat::DispatchQueue::main()->async([self = self()] { self->process(); });
    } else if (cancelled) {
        settle();
        syncProjectManager->postBundleReloaded(self());
    }
}

void Delegate::batchDownloadProgress(const BatchDownloadPtr&, std::int64_t totalBytesWritten,
                                     std::int64_t totalBytesExpectedToWrite, float) {
    auto points = transferPercentage(totalBytesWritten, totalBytesExpectedToWrite);
    // No percentage can be told, so neither the item nor the listeners hear of this report.
    if (!points) return;
    mireloBundleItem->setProgressPoints(double(*points));
    syncProjectManager->postBundleReloaded(self());
}

// This is the path untar later looks for: id "ab" gives "ab.tar.gz" in the design cache folder,
// unpacked into "ab" beside it. An unsafe id gets no destination.
std::optional<std::string> Delegate::batchDownloadDestination(const BatchDownloadPtr&, plat::URLSession&,
                                                              const std::string&) {
    auto id = safeId(*mireloBundleItem);
    if (!id) return std::nullopt;
    return designCacheFolder() + "/" + *id + ".tar.gz";
}

void Delegate::batchDownloadFinished(const BatchDownloadPtr& download,
                                     const std::optional<plat::Error>& error) {
    // Only failures are handled here; a completed transfer goes on through
    // batchDownloadStateChanged.
    if (!isFailedTransfer(download, error)) return;
    setItemState(DeliveryState::Error, 0);
    settle();
    syncProjectManager->postBundleReloaded(self());
}

void Delegate::process() {
    // Two state reports that ran after the transfer ended may both read "completed".
    if (processing_.exchange(true)) return;
    setItemState(DeliveryState::Inflating, std::nullopt);
    auto account = syncProjectManager->account();
    auto session = syncProjectManager->session();
    auto self = this->self();
    if (!account || !session) {
        setItemState(DeliveryState::Error, 0, false);
        settle();
        syncProjectManager->postBundleReloaded(self);
        return;
    }
    receiveBundleDataJson(*mireloBundleItem, account, session,
                          [self](std::optional<plat::Data> data, std::optional<plat::Error> error) {
                              self->syncProjectManager->bundleDataJsonHandler(
                                  data, error, self->mireloBundleItem, [self] {
                                      if (self->action_) {
                                          // The handler sets its result on the item alone, so the
                                          // action is told here, with the state read back from the
                                          // item.
                                          RemoteFileSynchronizer::shared()->deliveryState(
                                              self->action_, self->mireloBundleItem->loaderState());
                                      }
                                      // Settled before the notification, so a listener that asks
                                      // isDownloading() no longer finds this version counted.
                                      self->settle();
                                      self->syncProjectManager->postBundleReloaded(self);
                                  });
                          });
}

}  // namespace mirelo
