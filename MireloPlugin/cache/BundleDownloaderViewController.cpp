/*
 * Runs the sheet that brings one design bundle to this machine: a small view shows state and
 * percentage, and the controller behind it drives the work. The request is first handed to the
 * synchronizer, which starts the transfer through a closure. The controller is then the transfer's
 * delegate, and a completed state leads on to fetching the data JSON, unpacking the archive and
 * writing the JSON beside it. Each step is reported to the bundle item, to the synchronizer's
 * action and to the sheet. The sheet's properties change on the main queue, and the close callback
 * runs there at most once.
 */
#include "cache/BundleDownloaderViewController.h"

#include <charconv>
#include <cmath>

#include "cache/RemoteFileSynchronizer.h"
#include "cache/TaskService.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "runtime/KeyValue.h"
#include "runtime/Runtime.h"
#include "service/MireloBundlesService.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

using Controller = BundleDownloaderViewController;

// Always queues, even when called on the main thread, so blocks run after the current one and in
// the order they were posted.
void onMainQueue(plat::Block block) { plat::DispatchQueue::main()->async(std::move(block)); }

// The sheet's view: the state text, a bar and a percentage, and the cancel button. It follows the
// controller's two observable properties.
class BundleDownloaderView final : public plat::View {
public:
    explicit BundleDownloaderView(const std::shared_ptr<Controller>& controller)
        : plat::View(plat::Rect{{0, 0}, {360, 120}}) {
        stateLabel = plat::TextField::label("", plat::Rect{{20, 80}, {320, 20}});
        indicator = std::make_shared<plat::ProgressIndicator>(plat::Rect{{20, 55}, {260, 20}});
        indicator->setIndeterminate(false);
        // The range matches the whole percentages the controller publishes, so points go to the
        // bar without scaling.
        indicator->setMinValue(0);
        indicator->setMaxValue(100);
        progressLabel = plat::TextField::label("0%", plat::Rect{{290, 55}, {50, 20}});
        cancelButton = std::make_shared<plat::Button>(plat::Rect{{260, 15}, {80, 28}}, "Cancel");
        // Escape triggers the button too.
        cancelButton->setKeyEquivalent("\x1b");
        cancelButton->setTargetAction(controller, &Controller::actionCancel);
    }

    // The constructor only creates the controls; this step attaches them and starts observing. The
    // key strings must match the names given in registerOnce and those used by the controller's
    // setters.
    void install(const std::shared_ptr<Controller>& controller) {
        for (const auto& view :
             std::initializer_list<plat::ViewPtr>{stateLabel, indicator, progressLabel, cancelButton})
            addSubview(view);
        // The initial option delivers the current value at once, so the sheet is right even if the
        // state was set before the view was loaded.
        auto options = plat::runtime::ObservingOptionInitial | plat::runtime::ObservingOptionNew;
        // The observers hold the controls weakly: a change that arrives after a control is gone is
        // simply dropped.
        std::weak_ptr<plat::TextField> label = stateLabel;
        stateObservation = std::make_unique<plat::runtime::Observation>(
            controller, "loaderState", options,
            [label](plat::Object&, const plat::runtime::KeyValueChange& change) {
                if (auto field = label.lock())
                    field->setStringValue(change.newValue.stringValue().value_or(""));
            });
        std::weak_ptr<plat::ProgressIndicator> bar = indicator;
        std::weak_ptr<plat::TextField> percent = progressLabel;
        progressObservation = std::make_unique<plat::runtime::Observation>(
            controller, "progressPoints", options,
            [bar, percent](plat::Object&, const plat::runtime::KeyValueChange& change) {
                // A change without a number counts as 0. For 42 the bar moves to 42 and the text
                // reads "42%".
                double points = change.newValue.number().value_or(0);
                if (auto indicator = bar.lock()) indicator->setDoubleValue(points);
                if (auto field = percent.lock())
                    field->setStringValue(std::to_string(std::llround(points)) + "%");
            });
    }

    std::shared_ptr<plat::TextField> stateLabel;
    std::shared_ptr<plat::ProgressIndicator> indicator;
    std::shared_ptr<plat::TextField> progressLabel;
    std::shared_ptr<plat::Button> cancelButton;
    std::unique_ptr<plat::runtime::Observation> stateObservation;
    std::unique_ptr<plat::runtime::Observation> progressObservation;
};

// Called by every constructor, but the static's initializer runs only once, also when two threads
// arrive together. It makes the class, its two readable keys and its nib known to the runtime.
void registerOnce() {
    static const bool registered = [] {
        const std::string name = "BundleDownloaderViewController";
        plat::runtime::registerClass(name, "NSViewController",
                                     [] { return plat::ObjectPtr(Controller::makeFromArchive()); });
        plat::runtime::addProperty(name, "loaderState", [](const plat::Object& o) {
            return plat::Value(static_cast<const Controller&>(o).loaderState());
        });
        plat::runtime::addProperty(name, "progressPoints", [](const plat::Object& o) {
            return plat::Value(static_cast<const Controller&>(o).progressPoints());
        });
        plat::Nib::registerNib(Controller::kNibName, [](const plat::ObjectPtr& owner) {
            auto controller = std::dynamic_pointer_cast<Controller>(owner);
            // An owner of another class gets no view, since the view needs this controller for its
            // button target and both observations.
            if (!controller) return std::vector<plat::ObjectPtr>{};
            auto view = std::make_shared<BundleDownloaderView>(controller);
            view->install(controller);
            controller->setView(view);
            controller->loaderStateLabel = view->stateLabel;
            controller->downloadProgressIndicator = view->indicator;
            controller->downloadProgressLabel = view->progressLabel;
            return std::vector<plat::ObjectPtr>{view};
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

// The bundle item and the account are held weakly. Later steps lock them again and must cope with
// either having gone.
BundleDownloaderViewController::BundleDownloaderViewController(std::string nibName,
                                                               const MireloBundleItemPtr& bundleRef,
                                                               const std::shared_ptr<Account>& accountRef)
    : plat::ViewController(std::move(nibName)), bundleRef(bundleRef), accountRef(accountRef) {
    registerOnce();
}

std::shared_ptr<Controller> BundleDownloaderViewController::make(std::optional<std::string> nibName,
                                                                 const std::shared_ptr<plat::Bundle>&,
                                                                 const MireloBundleItemPtr& bundleRef,
                                                                 const std::shared_ptr<Account>& accountRef) {
    return std::make_shared<Controller>(nibName.value_or(""), bundleRef, accountRef);
}

// A controller made this way has no bundle or account: it offers no destination for a file, and
// process would end with BundleError.
std::shared_ptr<Controller> BundleDownloaderViewController::makeFromArchive() {
    return std::make_shared<Controller>(kNibName, nullptr, nullptr);
}

// Needs an owning shared_ptr, so it must not be called from the constructor. Closures capture its
// result to keep the controller alive until they have run.
std::shared_ptr<Controller> BundleDownloaderViewController::self() {
    return std::static_pointer_cast<Controller>(shared_from_this());
}

// ---- Observable state, main queue ----

void BundleDownloaderViewController::setLoaderState(std::string state) {
    // Observers are notified through this pair, so assigning loaderState_ directly would leave the
    // sheet showing the old text.
    plat::runtime::willChangeValueForKey(*this, "loaderState");
    loaderState_ = std::move(state);
    plat::runtime::didChangeValueForKey(*this, "loaderState");
}

void BundleDownloaderViewController::setProgressPoints(std::int64_t points) {
    plat::runtime::willChangeValueForKey(*this, "progressPoints");
    progressPoints_ = points;
    plat::runtime::didChangeValueForKey(*this, "progressPoints");
}

// May be called from any thread. Absent points leave the bar where it is; "Inflating", for
// example, changes only the text.
void BundleDownloaderViewController::show(std::string state, std::optional<std::int64_t> points) {
    onMainQueue([self = self(), state = std::move(state), points] {
        if (points) self->setProgressPoints(*points);
        self->setLoaderState(state);
    });
}

// The first result wins. The flag is tested and set inside the main queue block, so if a cancel
// and a failure both post a result, the callback sees just the one that runs first.
void BundleDownloaderViewController::finish(BundleDownloaderResult result) {
    onMainQueue([self = self(), result = std::move(result)] {
        if (self->closed_) return;
        self->closed_ = true;
        if (self->closeCallback) self->closeCallback(result);
    });
}

// The action is copied under the lock and reported after releasing it, so the synchronizer never
// runs while mutex_ is held. Before startDownload has stored an action this does nothing.
void BundleDownloaderViewController::reportToAction(DeliveryState state) {
    std::optional<DownloadAction> action;
    {
        std::lock_guard lock(mutex_);
        action = action_;
    }
    if (action) RemoteFileSynchronizer::shared()->deliveryState(action, state);
}

// Absent points keep the item's progress. Delivered leaves the item's previous progress message in
// place; other states replace it with their own name.
void BundleDownloaderViewController::setItemState(MireloBundleItem& item, DeliveryState state,
                                                  std::optional<double> points) {
    if (points) item.setProgressPoints(*points);
    item.setLoaderState(state);
    if (state != DeliveryState::Delivered) item.setProgressMessage(rawValue(state));
    reportToAction(state);
}

// ---- The flow ----

void BundleDownloaderViewController::startDownload(const MireloBundleItemPtr& item) {
    // Any missing field, or a null item, ends in BundleError before an action exists, so the
    // synchronizer has nothing to settle.
    auto prefix = item ? item->blobUrlPrefix.get() : std::nullopt;
    auto projectId = item ? item->projectId.get() : std::nullopt;
    auto bundle = item ? item->bundle.get() : std::nullopt;
    auto id = item ? item->id.get() : std::nullopt;
    // The id names the archive and the folder it is unpacked into.
    if (!prefix || !projectId || !bundle || !id || !isSafeDesignId(*id))
        return finish(BundleDownloaderResult::Error(BundleDownloaderError::BundleError));
    FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");

    // Starting is left to whoever calls this closure. It moves to the main queue, where
    // beginTransfer can check for a cancel; a call without an action starts nothing.
    auto download = [self = self(), item](std::optional<DownloadAction> action) {
        if (!action) return;
        onMainQueue([self, item, action = std::move(*action)] { self->beginTransfer(item, action); });
    };
    // The archive has a fixed name under the item's prefix: a prefix "p" gives "p/bundle.tar.gz".
    DownloadAction action(
        *projectId, *bundle, *prefix + "/bundle.tar.gz", item->date.get(), !item->isExistsAtLocalPath(), true,
        nullptr, nullptr, [] { return true; }, SynchronizationPriority::main);
    {
        std::lock_guard lock(mutex_);
        action_ = action;  // without the closure, which holds this controller
    }
    action.download = std::move(download);
    RemoteFileSynchronizer::shared()->addDownloadAction(std::move(action));
}

void BundleDownloaderViewController::beginTransfer(const MireloBundleItemPtr& item,
                                                   const DownloadAction& action) {
    // Cancel may have been pressed while the action waited its turn; then the local copy is left
    // alone and no transfer starts.
    if (cancelled_) return;
    item->setProgressPoints(0.01);
    removeLocalBundle(item->id.get().value_or(""), false);
    auto url = plat::URL::fromString(timestampedArchiveAddress(action.downloadingFileURL.value_or("")));
    if (!url) {
        // Nothing can start; the sheet shows it instead of waiting for ever.
        setItemState(*item, DeliveryState::Error, 0);
        return show("Error", 0);
    }
    // Passing no resume data clears what a listed download of the same URL may hold, so the
    // archive is fetched from its beginning.
    auto download = BatchDownloader()->downloadWithURL(*url, self(), std::nullopt);
    // Stored before the task starts, because actionCancel reaches the transfer through the item.
    item->batchDownload = download;
    download->resume();
}

// The action is told even when the item is gone, so the synchronizer still learns how the transfer
// stands. Only a cancel resets the progress; other states keep the points reached.
void BundleDownloaderViewController::batchDownloadStateChanged(const BatchDownloadPtr&,
                                                               BatchDownloadState state, BatchDownloadState) {
    DeliveryState delivery = deliveryStateFor(state);
    bool cancelled = state == BatchDownloadState::cancelled;
    if (auto item = bundleRef.lock()) {
        setItemState(*item, delivery, cancelled ? std::optional(0.0) : std::nullopt);
    } else {
        reportToAction(delivery);
    }
    // The text is set before process runs, so "Inflating", which process posts later, is not
    // overwritten by this report.
    onMainQueue([self = self(), delivery, cancelled] {
        if (cancelled) self->setProgressPoints(0);
        self->setLoaderState(rawValue(delivery));
        if (delivery == DeliveryState::Downloaded) self->process();
    });
}

// Without a known total size there is no percentage and the bar stays put. With 125 of 1000 bytes,
// 12.5 rounds to 13. Only the sheet follows these reports, not the item.
void BundleDownloaderViewController::batchDownloadProgress(const BatchDownloadPtr&,
                                                           std::int64_t totalBytesWritten,
                                                           std::int64_t totalBytesExpectedToWrite, float) {
    auto points = transferPercentage(totalBytesWritten, totalBytesExpectedToWrite);
    if (!points) return;
    onMainQueue([self = self(), points = *points] { self->setProgressPoints(points); });
}

// Asked on the session's queue. The id becomes part of a path, so it is checked again here: "abc"
// gives "abc.tar.gz" in the cache folder, while a missing or unsafe id leaves the file to the
// session.
std::optional<std::string> BundleDownloaderViewController::batchDownloadDestination(const BatchDownloadPtr&,
                                                                                    plat::URLSession&,
                                                                                    const std::string&) {
    auto item = bundleRef.lock();
    auto id = item ? item->id.get() : std::nullopt;
    if (!id || !isSafeDesignId(*id)) return std::nullopt;
    return designCacheFolder() + "/" + *id + ".tar.gz";
}

// Handles failures alone. Success continues from the completed state in batchDownloadStateChanged,
// and a pause or cancel has already been reported as a state.
void BundleDownloaderViewController::batchDownloadFinished(const BatchDownloadPtr& download,
                                                           const std::optional<plat::Error>& error) {
    // The sheet stays open showing the failure; the user cancels it.
    if (!isFailedTransfer(download, error)) return;
    if (auto item = bundleRef.lock()) {
        setItemState(*item, DeliveryState::Error, 0);
    } else {
        reportToAction(DeliveryState::Error);
    }
    show("Error", 0);
}

void BundleDownloaderViewController::process() {
    // Two state reports that ran after the transfer ended both read "completed".
    if (processing_) return;
    processing_ = true;
    auto item = bundleRef.lock();
    if (!item) {
        reportToAction(DeliveryState::Error);
        show("Error", 0);
        return finish(BundleDownloaderResult::Error(BundleDownloaderError::BundleError));
    }
    auto account = accountRef.lock();
    if (!account) {
        setItemState(*item, DeliveryState::Error, 0);
        show("Error", 0);
        return finish(BundleDownloaderResult::Error(BundleDownloaderError::AccountError));
    }
    // From here the closures below hold the item strongly, so it outlives the asynchronous steps
    // even if its other owners let go.
    setItemState(*item, DeliveryState::Inflating, std::nullopt);
    show("Inflating");

    auto self = this->self();
    // The error is posted before the result, so the sheet shows it before the close callback runs.
    auto fail = [self, item](BundleDownloaderError error) {
        self->setItemState(*item, DeliveryState::Error, 0);
        self->show("Error", 0);
        self->finish(BundleDownloaderResult::Error(error));
    };
    // The JSON comes first and stays in memory while the archive is unpacked, so a failed fetch
    // ends the work without unpacking anything. Delivered is reported only once the archive is
    // unpacked and the JSON written.
    receiveBundleDataJson(*item, account, plat::URLSession::shared(),
                          [self, item, fail](std::optional<plat::Data> data, std::optional<plat::Error>) {
                              if (!data) return fail(BundleDownloaderError::JsonError);
                              unpackBundleArchive(item->id.get().value_or(""),
                                                  [self, item, fail, data = std::move(*data)](
                                                      std::optional<plat::Error> error) {
                                                      // A data file not written (a full disk) is no delivery.
                                                      if (error || !item->writeDataJson(data))
                                                          return fail(BundleDownloaderError::InflatingError);
                                                      self->setItemState(*item, DeliveryState::Delivered, 0);
                                                      self->show("Delivered", 0);
                                                      self->finish(BundleDownloaderResult::Success(item));
                                                  });
                          });
}

// The flag is set first so that a beginTransfer still waiting on the main queue returns at once. A
// transfer already under way is cancelled through the item.
void BundleDownloaderViewController::actionCancel(const plat::ObjectPtr&) {
    cancelled_ = true;
    if (auto item = bundleRef.lock())
        if (auto download = item->batchDownload.get().lock()) download->cancel();
    // Before the transfer nothing else would settle the action, and a later download of another
    // version of the design would wait behind it.
    if (!closed_) reportToAction(DeliveryState::Cancelled);
    // Does nothing if a result was already handed over. After a failed transfer, which leaves the
    // sheet open, this is what closes it.
    finish(BundleDownloaderResult::Cancel());
}

}  // namespace mirelo
