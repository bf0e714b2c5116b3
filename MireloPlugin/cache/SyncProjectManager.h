#pragma once
// Synced projects: every version of a project on the sync list ("sync_project_ids") is kept in the
// design cache without being opened. Its versions are queued with the download scheduler at
// background priority, fetched through the shared batch downloader, their design data files
// fetched and their archives unpacked as the download sheet does, without a view; each change of
// a version's progress or state is told with "BundleReloadedNotification".
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cache/BatchDownload.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "net/URLSession.h"
#include "service/Account.h"
#include "service/BundleCollection.h"
#include "service/BundleItem.h"
#include "service/DownloadScheduling.h"
#include "service/ProjectItem.h"

namespace mirelo {

inline constexpr const char* kBundleReloadedNotification = "BundleReloadedNotification";
// The scheduler bucket of every synced version.
inline constexpr const char* kSyncBucket = "ShouldBeProjectId";

class ORVSyncProjectManager final : public plat::Object {
public:
    using ProjectCompletion = std::function<void(const MireloProjectItemPtr&)>;
    class BundleBatchDownloadDelegate;

    // Made on first use.
    static std::shared_ptr<ORVSyncProjectManager> shared();
    std::string className() const override { return "ORVSyncProjectManager"; }

    // Set by the projects list before it syncs or unsyncs; empty at first.
    std::shared_ptr<Account> account() const;
    void setAccount(std::shared_ptr<Account> account);
    // The session of the design data requests.
    std::shared_ptr<plat::URLSession> session() const;
    void setSession(std::shared_ptr<plat::URLSession> session);
    // True while a synced version is being transferred or processed.
    bool isDownloading() const { return activeDownloads_.load() > 0; }

    // The project becomes `downloading`; without an account nothing more. Otherwise its versions
    // are asked for: none → `synched`, on the sync list, completion; some → on the sync list, each
    // queued, no completion (the versions report themselves); a failed request → completion.
    void syncProject(const MireloProjectItemPtr& project, ProjectCompletion completion);
    // The reply handler of the bundle list asked for when sync is switched off: with a list the
    // project leaves the sync list and its switch is usable again; the completion runs in every case.
    void finishUnsyncProject(const std::string& projectId, const MireloBundleCollectionPtr& bundles,
                             const std::optional<plat::Error>& error, const MireloProjectItemPtr& project,
                             ProjectCompletion completion);
    // A background action keyed by the version's bundle, in the bucket "ShouldBeProjectId", active
    // while the project is synced. Not queued without archive address or bundle, nor without an id
    // that is a safe design id (it names the archive and the folder).
    void queueBundleDownload(const MireloBundleItemPtr& item, const std::string& projectId);
    // The download closure of a synced version's action (on the scheduler's queue): goes on on the
    // main queue. States given to the item are reported to this action too.
    void startBundleDownload(const std::optional<DownloadAction>& action, const MireloBundleItemPtr& item,
                             const std::shared_ptr<ORVSyncProjectManager>& manager);
    // On the sync list (a missing list is empty).
    static bool isProjectSynced(const std::string& projectId);
    // The design data file's handler: unpacks the archive and stores the file (Delivered), or Error.
    void bundleDataJsonHandler(const std::optional<plat::Data>& data, const std::optional<plat::Error>& error,
                               const MireloBundleItemPtr& item, std::function<void()> completion);
    void postBundleReloaded(const plat::ObjectPtr& object);

private:
    ORVSyncProjectManager() = default;
    friend class BundleBatchDownloadDelegate;

    mutable std::mutex mutex_;
    std::shared_ptr<Account> account_;
    std::shared_ptr<plat::URLSession> session_;
    std::atomic<int> activeDownloads_{0};
};

// The delegate of one synced transfer; the transfer holds it, it holds the item and the manager.
class ORVSyncProjectManager::BundleBatchDownloadDelegate final : public plat::Object,
                                                                 public BatchDownloadDelegate {
public:
    BundleBatchDownloadDelegate(MireloBundleItemPtr item, std::shared_ptr<ORVSyncProjectManager> manager,
                                std::optional<DownloadAction> action = std::nullopt);
    ~BundleBatchDownloadDelegate() override;
    std::string className() const override { return "BundleBatchDownloadDelegate"; }

    const MireloBundleItemPtr mireloBundleItem;
    const std::shared_ptr<ORVSyncProjectManager> syncProjectManager;

    void batchDownloadStateChanged(const BatchDownloadPtr& download, BatchDownloadState state,
                                   BatchDownloadState lastState) override;
    void batchDownloadProgress(const BatchDownloadPtr& download, std::int64_t totalBytesWritten,
                               std::int64_t totalBytesExpectedToWrite, float fractionCompleted) override;
    std::optional<std::string> batchDownloadDestination(const BatchDownloadPtr& download,
                                                        plat::URLSession& session,
                                                        const std::string& location) override;
    void batchDownloadFinished(const BatchDownloadPtr& download,
                               const std::optional<plat::Error>& error) override;

private:
    friend class ORVSyncProjectManager;
    std::shared_ptr<BundleBatchDownloadDelegate> self();
    // The item's state (and message), and the same state for the action it was registered with.
    void setItemState(DeliveryState state, std::optional<double> points, bool withMessage = true);
    // The transfer counts as busy from its start until the version has settled.
    void begin();
    void settle();
    // Main queue, after the transfer completed.
    void process();

    const std::optional<DownloadAction> action_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> processing_{false};
};

}  // namespace mirelo
