// The design list's downloads: a click on a card that is not yet here queues its archive, and the
// archive's delegate moves the card through its states until the design is unpacked.
#include "browser/BundleManagerController.h"

#include <cerrno>

#include "browser/TokenCheck.h"
#include "cache/RemoteFileSynchronizer.h"
#include "cache/TaskService.h"
#include "foundation/Files.h"
#include "net/URL.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

// Gives the id only if it passes isSafeDesignId. The id becomes part of a file name in
// batchDownloadDestination, so an empty result there means no path is built at all.
std::optional<std::string> safeId(const MireloBundleItem& item) {
    auto id = item.id.get();
    if (!id || !isSafeDesignId(*id)) return std::nullopt;
    return id;
}

}  // namespace

// ---- downloads --------------------------------------------------------------------------------

void BundleManagerController::showAlert(const std::string& text, plat::AlertStyle style, bool asSheet) {
    if (host.alerts) host.alerts->showAlert(text, style, asSheet);
}

// Checks the item, then lets withCheckedAccount decide between queueArchiveDownload and the
// expired path. An unusable item is answered at once on the calling thread, before this method
// returns; the other outcomes reach the completion through later callbacks.
void BundleManagerController::downloadBundle(const MireloBundleItemPtr& item, const std::string& bucket,
                                             DownloadCompletion completion) {
    auto id = item ? safeId(*item) : std::nullopt;
    // The id names the archive and the folder: without a usable one nothing is queued or removed.
    if (!item || !item->blobUrlPrefix.get() || !item->bundle.get() || !id) {
        if (completion) completion(DesignDownloadError::bundleError);
        return;
    }
    // Hops to the main queue, so the completion runs there whatever thread the account check
    // answers on.
    auto expired = [completion] {
        plat::DispatchQueue::main()->async([completion] {
            if (completion) completion(DesignDownloadError::authExpired);
        });
    };
    // The strong reference keeps the controller alive until the account check has answered.
    auto me = self();
    withCheckedAccount(
        auth,
        [me, item, bucket, completion](std::shared_ptr<Account>) { me->queueArchiveDownload(item, bucket, completion); },
        expired);
}

// Expects an item that has passed the checks in downloadBundle: the bundle and the blob prefix are
// dereferenced here without another test. The archive's address is the prefix plus a fixed name,
// so a prefix "p/42" gives "p/42/bundle.tar.gz".
void BundleManagerController::queueArchiveDownload(const MireloBundleItemPtr& item, const std::string& bucket,
                                                   DownloadCompletion completion) {
    FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");
    auto me = self();
    DownloadAction action(
        bucket, *item->bundle.get(), *item->blobUrlPrefix.get() + "/bundle.tar.gz", item->date.get(),
        !item->isExistsAtLocalPath(), true,
        [me, item, completion](std::optional<DownloadAction> started) {
            // The scheduler calls back when it starts the action; the real start is moved to the
            // main queue, because it changes the item's state and replaces its local copy.
            plat::DispatchQueue::main()->async(
                [me, item, completion, started] { me->startArchiveDownload(item, started, completion); });
        },
        nullptr, [] { return true; }, SynchronizationPriority::main);
    RemoteFileSynchronizer::shared()->addDownloadAction(std::move(action));
}

// Runs once the scheduler has started the action. An absent action and an action without an
// address both end in the error branch below; otherwise the old copy is removed and a new transfer
// takes over, with a delegate that owns the completion.
void BundleManagerController::startArchiveDownload(const MireloBundleItemPtr& item,
                                                   const std::optional<DownloadAction>& action,
                                                   DownloadCompletion completion) {
    auto address = action ? action->downloadingFileURL : std::nullopt;
    auto url = address ? plat::URL::fromString(timestampedArchiveAddress(*address)) : std::nullopt;
    // An address that is no URL answers at once and leaves the cached copy alone.
    if (!url) {
        // The item and the scheduler's action are both marked before the completion runs, since
        // designDownloadCompleted refreshes the table in answer and the card should already show
        // the error.
        item->setProgressPoints(0);
        item->setLoaderState(DeliveryState::Error);
        item->setProgressMessage("Error");
        if (action) RemoteFileSynchronizer::shared()->deliveryState(action, DeliveryState::Error);
        if (completion) completion(DesignDownloadError::bundleError);
        return;
    }
    item->setProgressPoints(0.01);
    // The old copy goes before the transfer is resumed, so the removal cannot touch anything the
    // new download writes.
    removeLocalBundle(item->id.get().value_or(""), false);
    // The completion is moved into the delegate, which alone may call it from here on; it must not
    // be used again below.
    auto delegate = std::make_shared<BundleBatchDownloadDelegate>(
        std::move(completion), item, auth, networking ? networking->dataSession() : nullptr, action);
    auto download = BatchDownloader()->downloadWithURL(*url, delegate, std::nullopt);
    // Stored before resume, so the item already refers to its transfer when the first report comes
    // in.
    item->batchDownload = download;
    download->resume();
}

// Starts the download for a clicked card, with the project id as the bucket. Without a project id
// it stops after the tracking calls.
void BundleManagerController::downloadDesign(const MireloBundleItemPtr& item) {
    if (!item) return;
    if (host.tracker) host.tracker->track("downloaded-bundle-xc", item->projectId.get(), item->id.get());
    if (host.analytics) host.analytics->send("DownloadDesign");
    if (!projectId) return;
    // Remembers the latest choice. If design A is clicked and then B, A still downloads, but when
    // it ends this holds B and A is not opened.
    downloadedBundle = item;
    // The delegate keeps the completion for the whole transfer; a weak reference there does not
    // hold a closed list alive.
    std::weak_ptr<BundleManagerController> weak = self();
    // Taken at the click, so the outcome is measured against the session that began the download,
    // not the one current when it ends.
    const auto scope = RequestScope::ofSession("the download of design " + item->id.get().value_or("(none)"));
    downloadBundle(item, *projectId, [weak, item, scope](DesignDownloadError error) {
        designDownloadCompleted(error, weak, item, scope);
    });
}

void BundleManagerController::designDownloadCompleted(DesignDownloadError error,
                                                      const std::weak_ptr<BundleManagerController>& controller,
                                                      const MireloBundleItemPtr& item, const RequestScope& scope) {
    auto me = controller.lock();
    // A download of a session that has ended since (a log-out, another user's sign-in) neither
    // opens its design nor ends or renews the session that is current now.
    if (!me || !scope.admits()) return;
    // Failures that need explaining refresh the grid and show a message, an expired session is
    // renewed, and a success opens the design. A failed transfer or a cancel only refreshes, as
    // the delegate has already put that state on the card.
    switch (error) {
        case DesignDownloadError::bundleError:
        case DesignDownloadError::accountError:
        case DesignDownloadError::noSpace:
            me->refreshTable();
            scope.onMain([me, error] {
                me->showAlert(designDownloadFailureText(error), plat::AlertStyle::Informational, true);
            });
            break;
        case DesignDownloadError::authExpired:
            scope.onMain([me] { renewExpiredSession(me->host.contentController.lock()); });
            break;
        case DesignDownloadError::none:
            // The comparison is made inside the main-thread block, so a click that came in before
            // the block runs still counts.
            scope.onMain([me, item] {
                auto content = me->host.contentController.lock();
                if (content && me->downloadedBundle == item) content->openBundle(item);
            });
            break;
        case DesignDownloadError::deliveryError:
        case DesignDownloadError::cancelled: me->refreshTable(); break;
    }
}

// Looks at the local copy first, so an unpacked design opens without a network; reachability
// matters only when something must be fetched.
void BundleManagerController::openOrDownloadDesign(const MireloBundleItemPtr& item) {
    if (!item) return;
    auto folder = item->localPath();
    // A folder without its data file is what a failed unpack left: it is fetched again.
    if (folder && plat::fs::exists(*folder + "/bundle/data.json")) {
        if (auto content = host.contentController.lock()) content->openBundle(item);
        return;
    }
    if (isReachable()) return downloadDesign(item);
    showAlert("Hey, it seems like you're offline. Please check your internet connection.", plat::AlertStyle::Critical,
              false);
}

// ---- one archive download ---------------------------------------------------------------------

using Delegate = BundleManagerController::BundleBatchDownloadDelegate;

Delegate::BundleBatchDownloadDelegate(DownloadCompletion callback, MireloBundleItemPtr item,
                                      std::shared_ptr<AuthController> auth, std::shared_ptr<plat::URLSession> session,
                                      std::optional<DownloadAction> action)
    : mireloBundleItem(std::move(item)), auth(std::move(auth)), session(std::move(session)),
      callback_(std::move(callback)), action_([&] {
          // Only the key is needed to report to it; its closures would hold this download.
          if (action) {
              action->download = nullptr;
              action->ignore = nullptr;
              action->isActive = nullptr;
          }
          // An absent action stays absent, and setItemState then reports to the item alone.
          return std::move(action);
      }()) {}

// Absent points leave the card's progress as it was, and withMessage false leaves its message
// untouched.
void Delegate::setItemState(DeliveryState state, std::optional<double> points, bool withMessage) {
    if (points) mireloBundleItem->setProgressPoints(*points);
    mireloBundleItem->setLoaderState(state);
    if (withMessage) mireloBundleItem->setProgressMessage(rawValue(state));
    // The action is registered under the design, the item reports under its version: tell both.
    if (action_) RemoteFileSynchronizer::shared()->deliveryState(action_, state);
}

// The atomic exchange lets just the first caller through. If a cancel is followed by a report of a
// failed transfer, the callback hears only of the cancel.
void Delegate::finish(DesignDownloadError error) {
    if (finished_.exchange(true)) return;
    if (callback_) callback_(error);
}

void Delegate::batchDownloadStateChanged(const BatchDownloadPtr&, BatchDownloadState state, BatchDownloadState) {
    // Two state reports that ran after the transfer ended may both read "completed".
    if (inflating_ || finished_) return;
    bool cancelled = state == BatchDownloadState::cancelled;
    setItemState(deliveryStateFor(state), cancelled ? std::optional(0.0) : std::nullopt);
    // Must follow setItemState: startInflating sets the Inflating state, which the completed state
    // would otherwise overwrite.
    if (state == BatchDownloadState::completed) startInflating();
    if (cancelled) finish(DesignDownloadError::cancelled);
}

void Delegate::batchDownloadProgress(const BatchDownloadPtr&, std::int64_t written, std::int64_t expected, float) {
    // A report queued before a cancel arrives after it; the card stays at 0.
    if (finished_ || inflating_) return;
    // When no percentage can be given, the card keeps its last value.
    if (auto points = transferPercentage(written, expected)) mireloBundleItem->setProgressPoints(double(*points));
}

// Names the archive after the design, so id "a1" is stored as "a1.tar.gz" in the cache folder. The
// unpack step is later given the same id.
std::optional<std::string> Delegate::batchDownloadDestination(const BatchDownloadPtr&, plat::URLSession&,
                                                              const std::string&) {
    auto id = safeId(*mireloBundleItem);
    if (!id) return std::nullopt;
    return designCacheFolder() + "/" + *id + ".tar.gz";
}

// A transfer that ended well needs nothing here, because the completed state report is what starts
// the unpacking.
void Delegate::batchDownloadFinished(const BatchDownloadPtr& download, const std::optional<plat::Error>& error) {
    if (!isFailedTransfer(download, error)) return;
    setItemState(DeliveryState::Error, 0);
    // An archive that could not be written for lack of room is said to be so; other failed
    // transfers only mark the card.
    finish(designDownloadFailure(error, DesignDownloadError::deliveryError));
}

// Fetches the data file first and unpacks afterwards, through dataJsonHandler and unpackFinished.
// The exchange admits one caller even if two reports pass the earlier check together. The flag is
// never cleared, so later state and progress reports are ignored for good.
void Delegate::startInflating() {
    if (inflating_.exchange(true)) return;
    setItemState(DeliveryState::Inflating, std::nullopt);
    // The account is read now, not when the download began; if there is none by this time, the
    // download ends with accountError.
    auto account = auth ? auth->account() : nullptr;
    if (!account || !session) {
        setItemState(DeliveryState::Error, 0, false);
        return finish(DesignDownloadError::accountError);
    }
    // The callback's strong reference keeps the delegate alive until the answer arrives.
    // shared_from_this needs an object owned by a shared_ptr, as startArchiveDownload makes it.
    auto me = std::static_pointer_cast<Delegate>(shared_from_this());
    receiveBundleDataJson(*mireloBundleItem, account, session,
                          [me](std::optional<plat::Data> data, std::optional<plat::Error> error) {
                              me->dataJsonHandler(data, error);
                          });
}

// Without the data file the archive is not unpacked at all. Received data travels along in the
// closure and is written once the unpacking has succeeded.
void Delegate::dataJsonHandler(const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
    if (error || !data) {
        setItemState(DeliveryState::Error, 0, false);
        return finish(DesignDownloadError::bundleError);
    }
    auto me = std::static_pointer_cast<Delegate>(shared_from_this());
    unpackBundle(mireloBundleItem->id.get().value_or(""),
                 [me, data](std::optional<plat::Error> untarError) { me->unpackFinished(untarError, data); });
}

void Delegate::unpackFinished(const std::optional<plat::Error>& untarError, const std::optional<plat::Data>& data) {
    if (untarError) {
        setItemState(DeliveryState::Error, 0, false);
        return finish(designDownloadFailure(untarError, DesignDownloadError::bundleError));
    }
    // Comes after the unpacking because openOrDownloadDesign takes an existing data file as the
    // sign of a complete design.
    if (!mireloBundleItem->writeDataJson(data)) {
        // errno is saved straight after the failed write, since the calls inside setItemState
        // could overwrite it before it is examined.
        const int failed = errno;
        setItemState(DeliveryState::Error, 0, false);
        return finish(plat::isNoSpaceErrno(failed) ? DesignDownloadError::noSpace : DesignDownloadError::bundleError);
    }
    // Delivered is set before finish, whose callback may go on to open the design.
    setItemState(DeliveryState::Delivered, 0, false);
    finish(DesignDownloadError::none);
}

}  // namespace mirelo
