#pragma once
// The sheet that downloads one design version while the user waits: it queues the version's
// archive with the download scheduler, fetches it through the shared batch downloader, fetches
// the design data file, unpacks the archive into the design cache and stores the data file over
// the unpacked copy, showing the state and percentage meanwhile. The owner hears the outcome
// once through closeCallback.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cache/BatchDownload.h"
#include "foundation/Bundle.h"
#include "service/Account.h"
#include "service/BundleItem.h"
#include "service/DownloadScheduling.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

enum class BundleDownloaderError { BundleError, AccountError, InflatingError, JsonError, DownloadError };

struct BundleDownloaderResult {
    enum class Case { Success, Error, Cancel };

    static BundleDownloaderResult Success(MireloBundleItemPtr item) {
        return {Case::Success, std::move(item), {}};
    }
    static BundleDownloaderResult Error(BundleDownloaderError error) { return {Case::Error, nullptr, error}; }
    static BundleDownloaderResult Cancel() { return {Case::Cancel, nullptr, {}}; }

    Case kind;
    MireloBundleItemPtr item;                    // Success
    std::optional<BundleDownloaderError> error;  // Error
};

class BundleDownloaderViewController final : public plat::ViewController, public BatchDownloadDelegate {
public:
    static constexpr const char* kNibName = "BundleDownloaderViewController";
    using CloseCallback = std::function<void(const BundleDownloaderResult&)>;

    // init(nibName:bundle:bundleRef:accountRef:). The item and the account are held weakly. The
    // nib comes from the nib registry, so the bundle is not consulted.
    static std::shared_ptr<BundleDownloaderViewController> make(std::optional<std::string> nibName,
                                                                const std::shared_ptr<plat::Bundle>& bundle,
                                                                const MireloBundleItemPtr& bundleRef,
                                                                const std::shared_ptr<Account>& accountRef);
    // init(coder:): the same defaults, without item or account.
    static std::shared_ptr<BundleDownloaderViewController> makeFromArchive();
    std::string className() const override { return "BundleDownloaderViewController"; }

    // Outlets, set by the nib; the controller never writes to them.
    std::weak_ptr<plat::TextField> loaderStateLabel;
    std::weak_ptr<plat::ProgressIndicator> downloadProgressIndicator;
    std::weak_ptr<plat::TextField> downloadProgressLabel;

    const std::weak_ptr<MireloBundleItem> bundleRef;
    const std::weak_ptr<Account> accountRef;
    // Called at most once, on the main queue.
    CloseCallback closeCallback;

    // Observable ("loaderState", "progressPoints"); changed only on the main queue.
    const std::string& loaderState() const { return loaderState_; }
    std::int64_t progressPoints() const { return progressPoints_; }

    // Queues the version's download with the scheduler. Main queue, once, after presenting.
    void startDownload(const MireloBundleItemPtr& item);
    // The cancel button: cancels the transfer, reports Cancel. Main queue.
    void actionCancel(const plat::ObjectPtr& sender);

    void batchDownloadStateChanged(const BatchDownloadPtr& download, BatchDownloadState state,
                                   BatchDownloadState lastState) override;
    void batchDownloadProgress(const BatchDownloadPtr& download, std::int64_t totalBytesWritten,
                               std::int64_t totalBytesExpectedToWrite, float fractionCompleted) override;
    std::optional<std::string> batchDownloadDestination(const BatchDownloadPtr& download,
                                                        plat::URLSession& session,
                                                        const std::string& location) override;
    void batchDownloadFinished(const BatchDownloadPtr& download,
                               const std::optional<plat::Error>& error) override;

    // Use make() or makeFromArchive().
    BundleDownloaderViewController(std::string nibName, const MireloBundleItemPtr& bundleRef,
                                   const std::shared_ptr<Account>& accountRef);

private:
    std::shared_ptr<BundleDownloaderViewController> self();
    // Main queue: the download closure's part.
    void beginTransfer(const MireloBundleItemPtr& item, const DownloadAction& action);
    // Main queue, after "Downloaded".
    void process();
    // The item's state, its percentage (when given) and message, and the same state for the
    // action this sheet registered (whose key is the item's bundle, not its id).
    void setItemState(MireloBundleItem& item, DeliveryState state, std::optional<double> points);
    void reportToAction(DeliveryState state);
    // Later, on the main queue, in order.
    void show(std::string state, std::optional<std::int64_t> points = std::nullopt);
    void finish(BundleDownloaderResult result);
    void setLoaderState(std::string state);
    void setProgressPoints(std::int64_t points);

    std::string loaderState_;
    std::int64_t progressPoints_ = 0;
    // Main queue only.
    bool cancelled_ = false;
    bool processing_ = false;
    bool closed_ = false;
    std::mutex mutex_;
    std::optional<DownloadAction> action_;
};

}  // namespace mirelo
