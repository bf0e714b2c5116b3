/*
 * Lists the versions of one design and takes a clicked row to an opened version. loadVersions
 * empties the list and asks the service, versionsReceived appends the reply, and the table
 * callbacks draw cells from it. A click on the open button first has the disk read, then either
 * opens the version or queues its archive; once the queue starts it, a delegate per download
 * follows the transfer, fetches the design data, unpacks and opens. Progress and state live on the
 * shared row item, so a change shows after a table reload. The rows, their cached disk states and
 * the generation count must change together.
 */
#include "browser/VersionViewController.h"

#include <cerrno>

#include "cache/RemoteFileSynchronizer.h"
#include "cache/TaskService.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "net/URL.h"
#include "service/MireloBundlesService.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Window.h"
#include "utilities/DateUtils.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

// The id becomes part of a file name in the cache folder, so one that isSafeDesignId refuses is
// treated like a missing id.
std::optional<std::string> safeVersionId(const MireloBundleItem& item) {
    auto id = item.id.get();
    if (!id || !isSafeDesignId(*id)) return std::nullopt;
    return id;
}

// The work is queued and not run in place, even for a caller already on the main queue, so it
// starts after the caller's current step has ended.
void onMainQueue(std::function<void()> work) { plat::DispatchQueue::main()->async(std::move(work)); }

}  // namespace

// ---- the row -----------------------------------------------------------------------------------

VersionCellView::VersionCellView() : plat::TableCellView(plat::Rect(0, 0, 320, VersionViewController::kRowHeight)) {
    // The frames are laid out by hand for a 320 by 54 cell: the cancel button, for example, starts
    // at 272 and ends at 312.
    checkBox = std::make_shared<plat::Button>(plat::Rect(8, 17, 20, 20), "");
    checkBox->setButtonType(plat::ButtonType::Switch);
    versionLabel = plat::TextField::label("", plat::Rect(32, 8, 150, 18));
    progressLabel = plat::TextField::label("", plat::Rect(32, 30, 150, 16));
    progress = std::make_shared<plat::ProgressIndicator>(plat::Rect(186, 34, 60, 8));
    progress->setIndeterminate(false);
    // Progress points are percentages, so the item's value goes to the bar without scaling.
    progress->setMaxValue(100);
    openButton = std::make_shared<plat::Button>(plat::Rect(186, 6, 80, 22), "");
    cancelButton = std::make_shared<plat::Button>(plat::Rect(272, 6, 40, 22), "x");
    for (const plat::ViewPtr& v : {plat::ViewPtr(checkBox), plat::ViewPtr(versionLabel), plat::ViewPtr(progressLabel),
                                   plat::ViewPtr(progress), plat::ViewPtr(openButton), plat::ViewPtr(cancelButton)})
        addSubview(v);
}

void VersionCellView::show(const MireloBundleItemPtr& item, std::optional<bool> downloaded) {
    // actionSelect gets the item back from this object value, so it has to be set for the check
    // box to work.
    setObjectValue(plat::Value(plat::ObjectPtr(item)));
    if (!item) return;
    checkBox->setState(item->selected() ? 1 : 0);
    versionLabel->setStringValue(item->versionInfo());
    const bool current = item->isCurrent;
    // This tests whether the answer is known, not what it is: a known false still gives a title
    // and an enabled button, while no answer on a row that is not current gives an empty title and
    // a disabled one.
    openButton->setTitle(current || downloaded ? item->currentInfo(downloaded.value_or(false)) : std::string());
    openButton->setEnabled(current || downloaded.has_value());
    double points = item->progressPoints();
    progress->setDoubleValue(points);
    // Resetting the points to 0, as the cancel and failure paths do, therefore also takes the bar
    // away.
    progress->setHidden(points <= 0);
    progressLabel->setStringValue(item->progressMessage());
    // The cancel button only while the version's download can still be stopped.
    const auto state = item->loaderState();
    cancelButton->setHidden(state != DeliveryState::Queued && state != DeliveryState::Downloading &&
                            state != DeliveryState::Pausing && state != DeliveryState::Paused);
}

// ---- the popover -------------------------------------------------------------------------------

std::shared_ptr<VersionViewController> VersionViewController::self() {
    // Shares ownership with the existing owners, so the controller must already be held by a
    // shared_ptr; it cannot be called from the constructor.
    return std::static_pointer_cast<VersionViewController>(
        std::dynamic_pointer_cast<plat::ViewController>(shared_from_this()));
}

// Builds the views in code. The split view starts with the list as its one pane; actionSelect adds
// the preview as the second. The label and the spinner are added after the scroll view and so lie
// above it.
void VersionViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, kListWidth, kPopoverHeight));
    setView(root);
    versionSplitView = std::make_shared<plat::SplitView>(root->bounds());
    versionSplitView->setVertical(true);
    versionSplitView->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    auto listPane = std::make_shared<plat::View>(plat::Rect(0, 0, kListWidth, kPopoverHeight));
    versionScrollView = std::make_shared<plat::ScrollView>(listPane->bounds());
    versionScrollView->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    versionTableView = std::make_shared<plat::TableView>(plat::Rect(0, 0, 330, 360));
    versionTableView->addTableColumn(std::make_shared<plat::TableColumn>("version"));
    versionTableView->setRowHeight(kRowHeight);
    versionTableView->registerViewFactory(kCellIdentifier, [] { return std::make_shared<VersionCellView>(); });
    versionScrollView->setDocumentView(versionTableView);
    statusLabel = plat::TextField::label("", plat::Rect(10, 160, 310, 40));
    statusLabel->setAlignment(plat::TextAlignment::Center);
    statusLabel->setHidden(true);
    loadProgress = std::make_shared<plat::ProgressIndicator>(plat::Rect(157, 200, 16, 16));
    loadProgress->setStyle(plat::ProgressIndicator::Style::Spinning);
    loadProgress->setHidden(true);
    for (const plat::ViewPtr& v : {plat::ViewPtr(versionScrollView), plat::ViewPtr(statusLabel), plat::ViewPtr(loadProgress)})
        listPane->addSubview(v);
    versionSplitView->addArrangedSubview(listPane);
    root->addSubview(versionSplitView);
    // The popover is as wide as the list alone, and widens while the preview shows beside it.
    setPreferredContentSize({kListWidth, kPopoverHeight});
    auto me = self();
    // Attached last, when the column and the cell factory the table relies on are in place.
    versionTableView->setDataSource(me);
    versionTableView->setDelegate(me);
}

void VersionViewController::viewDidAppear() {
    plat::ViewController::viewDidAppear();
    if (auto window = view()->window()) window->makeKeyWindow();
}

plat::Value VersionViewController::objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) {
    // A row outside the list gets an empty value, so a table request that no longer fits
    // sourceData does not read past its end.
    if (row < 0 || std::size_t(row) >= sourceData.size()) return {};
    return plat::Value(plat::ObjectPtr(sourceData[std::size_t(row)]));
}

// Drawing a row can start a disk read through downloadedState. Its answer reloads the table, which
// comes back here with the state known.
plat::ViewPtr VersionViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) {
    auto cell = std::dynamic_pointer_cast<VersionCellView>(table.makeView(kCellIdentifier, shared_from_this()));
    if (!cell || row < 0 || std::size_t(row) >= sourceData.size()) return cell;
    cell->show(sourceData[std::size_t(row)], downloadedState(sourceData[std::size_t(row)]));
    // The controller owns the table, which holds the cells and their actions. A strong pointer in
    // an action would close that circle and keep the controller alive.
    std::weak_ptr<VersionViewController> weak = self();
    // Turns a member function into a button handler. The actions are virtual, and a call through
    // the member pointer still reaches an override.
    auto on = [weak](void (VersionViewController::*action)(const plat::ObjectPtr&)) {
        return [weak, action](const plat::ObjectPtr& sender) {
            if (auto me = weak.lock()) ((*me).*action)(sender);
        };
    };
    cell->checkBox->setAction(on(&VersionViewController::actionSelect));
    cell->openButton->setAction(on(&VersionViewController::actionDownload));
    cell->cancelButton->setAction(on(&VersionViewController::actionCancel));
    return cell;
}

void VersionViewController::reloadTable() {
    // Before loadView there is no table to reload.
    if (versionTableView) versionTableView->reloadData();
}

// The first call for an item returns nothing and starts the read; `asked` keeps further reloads
// from starting another while it runs. After the answer the stored value is returned without
// touching the disk.
std::optional<bool> VersionViewController::downloadedState(const MireloBundleItemPtr& item) {
    if (!item) return std::nullopt;
    // Creates the entry when missing. The reference stays valid while askDownloaded looks up the
    // same key, since map entries do not move.
    RowState& state = rowStates_[item];
    if (!state.downloaded && !state.asked) askDownloaded(item, nullptr);
    return state.downloaded;
}

void VersionViewController::whenDownloadedKnown(const MireloBundleItemPtr& item, std::function<void(bool)> then) {
    // A click decides on the file as it is now, not as a row last showed it.
    askDownloaded(item, std::move(then));
}

// The file queue touches the item alone; the row states and the generation are used again on the
// main queue, which keeps them free of locks. `then` may be null, as when a row is merely being
// drawn.
void VersionViewController::askDownloaded(const MireloBundleItemPtr& item, std::function<void(bool)> then) {
    rowStates_[item].asked = true;
    // The data file may be as large as the design loader takes (256 MiB): it is read on a queue
    // of its own, one at a time, never on the main thread.
    static auto* files = new std::shared_ptr<plat::DispatchQueue>(plat::DispatchQueue::serial("io.orvelt.versions.files"));
    std::weak_ptr<VersionViewController> weak = self();
    // Copied now and compared when the answer arrives: if loadVersions has raised the count from 4
    // to 5 meanwhile, an answer carrying 4 is dropped and its `then` does not run.
    const auto generation = rowsGeneration_;
    (*files)->async([weak, item, generation, then = std::move(then)] {
        const bool downloaded = item->isDownloaded();
        onMainQueue([weak, item, generation, downloaded, then] {
            auto me = weak.lock();
            // An answer for a list no longer shown is dropped.
            if (!me || me->rowsGeneration_ != generation) return;
            RowState& state = me->rowStates_[item];
            // An empty optional differs from false as well as from true, so a first answer of
            // false also reloads the table and gives the row its button title.
            const bool changed = state.downloaded != downloaded;
            state.downloaded = downloaded;
            if (changed) me->reloadTable();
            if (then) then(downloaded);
        });
    });
}

// Removing the entry also clears `asked`; without that, downloadedState would not start a new
// read.
void VersionViewController::forgetDownloadedState(const MireloBundleItemPtr& item) { rowStates_.erase(item); }

// The list is pane 0 and the preview pane 1. With the list alone, just the width is set again. The
// view must be loaded.
void VersionViewController::removePreviewPane() {
    auto panes = versionSplitView->subviews();
    if (panes.size() >= 2) panes[1]->removeFromSuperview();
    setPreferredContentSize({kListWidth, kPopoverHeight});
}

// Rows are matched by their version value, not by pointer, so a row from the service's reply can
// match an item that is another object. A null item, or one without a version, unmarks the whole
// list. Earlier check marks are overwritten.
void VersionViewController::markCurrent(const MireloBundleItemPtr& item) {
    auto wanted = item ? item->version.get() : std::nullopt;
    for (const auto& row : sourceData) {
        auto version = row->version.get();
        bool current = wanted && version && *version == *wanted;
        row->isCurrent = current;
        row->setSelected(current);
    }
}

void VersionViewController::loadVersions(const MireloBundleItemPtr& item, const MireloBundleItemPtr& listEntry,
                                         const std::shared_ptr<const BrowserPlugin>& lent) {
    // Makes sure loadView has run: the outlets used below do not exist before it.
    view();
    // Each load asks anew for the design it shows: a late reply of the load before lands nowhere.
    shownDesign_->renew(item ? item->bundle.get() : std::nullopt);
    const auto scope = shownDesign_->scope("the versions of design " + (item ? item->bundle.get() : std::nullopt).value_or("(none)"));
    if (previewViewController && item) previewViewController->bundleId = item->bundle.get();
    plugin = lent;
    statusLabel->setStringValue("Loading...");
    statusLabel->setHidden(false);
    removePreviewPane();
    // The states go with the rows, and the raised generation stops a read still under way from
    // putting an entry for an old item back into the map.
    sourceData.clear();
    rowStates_.clear();
    ++rowsGeneration_;
    // Pushed before the request is sent, and versionsReceived appends, so the entry keeps row 0,
    // the row actionCancel leaves alone.
    if (listEntry) sourceData.push_back(listEntry);
    reloadTable();
    auto account = lent && lent->auth ? lent->auth->account() : nullptr;
    auto bundle = item ? item->bundle.get() : std::nullopt;
    if (!account || !bundle) return;
    // The list stays hidden while the spinner runs; versionsReceived shows it again once it has
    // versions.
    versionScrollView->setHidden(true);
    loadProgress->setHidden(false);
    loadProgress->startAnimation();
    std::weak_ptr<VersionViewController> weak = self();
    auto session = lent->networking ? lent->networking->browserSession() : nullptr;
    // Lives to the end of the function, so the request is issued while the scope is in use. The
    // reply returns through the same scope's onMain.
    RequestScope::Use use(scope);
    receiveBundleVersions(*bundle, *account, session,
                          [weak, item, scope](MireloBundleCollectionPtr collection, std::optional<plat::Error> error) {
                              scope.onMain([weak, item, collection, error] {
                                  if (auto me = weak.lock()) me->versionsReceived(item, collection, error);
                              });
                          });
}

// Ends the loading display and adds the reply to the rows already there. After an error the list
// stays hidden and the message takes the place of "Loading...".
void VersionViewController::versionsReceived(const MireloBundleItemPtr& item,
                                             const MireloBundleCollectionPtr& collection,
                                             const std::optional<plat::Error>& error) {
    loadProgress->setHidden(true);
    loadProgress->stopAnimation();
    if (error) return statusLabel->setStringValue(kConnectionMessage);
    statusLabel->setHidden(true);
    auto versions = collection ? collection->array() : std::nullopt;
    if (!versions) return;
    for (const auto& version : *versions)
        if (version) sourceData.push_back(version);
    // Done after the rows are appended, so that the new ones are compared with the shown version
    // too.
    markCurrent(item);
    versionScrollView->setHidden(false);
    reloadTable();
}

void VersionViewController::selectVersion(const MireloBundleItemPtr& item) {
    // isViewLoaded is asked first because view() would otherwise load the view just to find that
    // it is in no window.
    if (!isViewLoaded() || !view()->window()) return;
    markCurrent(item);
    if (previewViewController) previewViewController->showVersion(item);
    reloadTable();
}

// The item comes from the cell around the clicked check box, so no row number is needed. The
// checked rows are then gathered afresh from sourceData: checking a second one brings up the
// preview, and unchecking one of two removes it.
void VersionViewController::actionSelect(const plat::ObjectPtr& sender) {
    auto box = std::dynamic_pointer_cast<plat::Button>(sender);
    auto* cell = box ? dynamic_cast<plat::TableCellView*>(box->superview()) : nullptr;
    auto item = cell ? cell->objectValue().objectAs<MireloBundleItem>() : nullptr;
    if (!item) return;
    item->setSelected(box->state() == 1);
    // Cleared before the early returns below, so that a preview taken away keeps no rows of the
    // former selection.
    if (previewViewController) previewViewController->items.clear();
    std::vector<MireloBundleItemPtr> selected;
    for (const auto& row : sourceData)
        if (row->selected()) selected.push_back(row);
    if (selected.size() < 2) return removePreviewPane();
    if (!previewViewController) return;
    previewViewController->items = selected;
    // A row just checked is the one shown. If the click unchecked a row, the first row still
    // checked takes its place: with rows 1, 2 and 3 checked, unchecking 2 shows 1.
    previewViewController->showVersion(item->selected() ? item : selected.front());
    auto pane = previewViewController->view();
    // The pane may already be in the split view from an earlier click; taking it out first means
    // it is added again as the second pane and not twice.
    pane->removeFromSuperview();
    versionSplitView->addArrangedSubview(pane);
    setPreferredContentSize({kWithPreviewWidth, kPopoverHeight});
}

// Finds the row from where the click happened, converting window coordinates to the table's. The
// answer holds just while that event is being handled, so callers take the item out before any
// asynchronous step.
std::optional<std::size_t> VersionViewController::rowOfCurrentEvent() const {
    auto event = plat::Application::shared().currentEvent();
    if (!event || !versionTableView) return std::nullopt;
    long row = versionTableView->rowAtPoint(versionTableView->convertPoint(event->locationInWindow(), nullptr));
    if (row < 0 || std::size_t(row) >= sourceData.size()) return std::nullopt;
    return std::size_t(row);
}

void VersionViewController::actionDownload(const plat::ObjectPtr&) {
    auto row = rowOfCurrentEvent();
    if (!row) return;
    auto item = sourceData[*row];
    std::weak_ptr<VersionViewController> weak = self();
    // Captures the item and not the row number, since the list may have changed by the time the
    // disk has been read.
    whenDownloadedKnown(item, [weak, item](bool downloaded) {
        auto me = weak.lock();
        if (!me) return;
        auto content = me->delegate.lock();
        std::string named = item->name.get().value_or("N/A") + ", id: " + item->id.get().value_or("N/A");
        if (downloaded) {
            plat::log("Open bundle:" + named);
            if (content) content->openBundle(item);
            return;
        }
        // Opening a cached version needs no project, but a download is queued under one, so
        // without an open project nothing starts.
        auto project = content ? content->projectItem() : nullptr;
        if (!project) return;
        plat::log("Download bundle:" + named);
        // Drops the answer just stored, which was false; the file is about to change, and the next
        // drawing of the row reads it again.
        me->forgetDownloadedState(item);
        me->downloadVersion(item, project->id);
    });
}

void VersionViewController::actionCancel(const plat::ObjectPtr&) {
    auto row = rowOfCurrentEvent();
    // The first row is the design list's own entry; its download is the list's.
    if (!row || *row == 0) return;
    auto item = sourceData[*row];
    plat::log("Cancel downloading bundle:" + item->name.get().value_or("N/A") + ", id: " + item->id.get().value_or(""));
    // The item refers to its download weakly. If none has started or it is gone, the click does
    // nothing; otherwise the row changes when the delegate hears of the cancel.
    if (auto download = item->batchDownload.get().lock()) download->cancel();
}

// ---- earlier versions --------------------------------------------------------------------------

void VersionViewController::reportCorruption(DesignDownloadError error) {
    reloadTable();
    if (host.alerts) host.alerts->showAlert(designDownloadFailureText(error), plat::AlertStyle::Informational, true);
}

// For failures before a transfer exists; later ones go through the delegate. It touches the table
// directly, so it must be called on the main queue.
void VersionViewController::downloadFailed(const MireloBundleItemPtr& item) {
    item->setProgressPoints(0);
    item->setLoaderState(DeliveryState::Error);
    reportCorruption();
}

// Queues the archive without starting the transfer: the synchronizer calls back when it is the
// action's turn, and startArchiveDownload then does the work on the main queue. The usage events
// are sent before the checks, so a download refused below is counted too.
void VersionViewController::downloadVersion(const MireloBundleItemPtr& item, const std::optional<std::string>& projectId) {
    if (!item) return;
    if (host.tracker) host.tracker->track("downloaded-bundle-version-xc", projectId, item->id.get());
    if (host.analytics) host.analytics->send("DownloadDesign_EarlierRevision");
    auto prefix = item->blobUrlPrefix.get();
    auto id = safeVersionId(*item);
    // A prefix of "P" gives "P/bundle.tar.gz". This plain address is what gets queued; the
    // timestamped form below is built just to test that it parses.
    std::string address = prefix ? *prefix + "/bundle.tar.gz" : std::string();
    // Without an archive address or an id to name the files by, nothing could ever start: the
    // row says so at once instead of waiting in the queue.
    if (!prefix || !id || !plat::URL::fromString(timestampedArchiveAddress(address))) return downloadFailed(item);
    FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");
    auto timestamp = item->date.get();
    // A version without a date of its own is queued under the present time.
    if (!timestamp) timestamp = threadLocalDateFormatter()->stringFromDate(plat::Date{plat::clock().now()});
    // A strong pointer: the queued action keeps the controller alive while it waits, even if the
    // popover is closed.
    auto me = self();
    DownloadAction action(
        projectId.value_or(""), *id, address, timestamp, !item->isExistsAtLocalPath(), true,
        [me, item](std::optional<DownloadAction> started) {
            onMainQueue([me, item, started] { me->startArchiveDownload(item, started); });
        },
        nullptr, [] { return true; }, SynchronizationPriority::main);
    RemoteFileSynchronizer::shared()->addDownloadAction(std::move(action));
}

// An action that is missing, has no address or has one that does not parse ends as a failed
// download. The timestamp is put on the address here, at the start of the transfer.
void VersionViewController::startArchiveDownload(const MireloBundleItemPtr& item,
                                                 const std::optional<DownloadAction>& action) {
    auto address = action ? action->downloadingFileURL : std::nullopt;
    auto url = address ? plat::URL::fromString(timestampedArchiveAddress(*address)) : std::nullopt;
    if (!url) return downloadFailed(item);
    // The delegate holds both the item and the controller strongly, so its reports have somewhere
    // to go for as long as it lives.
    auto delegate = std::make_shared<BundleBatchDownloadDelegate>(item, self());
    auto download = BatchDownloader()->downloadWithURL(*url, delegate, std::nullopt);
    // Stored before the transfer is resumed, so that actionCancel can find it from the first
    // report on.
    item->batchDownload = download;
    download->resume();
}

// ---- one earlier-version download --------------------------------------------------------------

using VersionDelegate = VersionViewController::BundleBatchDownloadDelegate;

// Copies the transfer's state to the row and, on completion, goes on to the data and the
// unpacking. Once either flag is set, reports are ignored, so a late one cannot overwrite
// "Inflating" or a final state.
void VersionDelegate::batchDownloadStateChanged(const BatchDownloadPtr&, BatchDownloadState state, BatchDownloadState) {
    // Reports that ran after the transfer ended may read "completed" twice.
    if (inflating_ || ended_) return;
    auto& item = *mireloBundleItem;
    switch (state) {
        case BatchDownloadState::unknown: item.setProgressMessage("Unknown"); return;
        case BatchDownloadState::waiting: item.setLoaderState(DeliveryState::Queued); break;
        case BatchDownloadState::downloading: item.setLoaderState(DeliveryState::Downloading); break;
        case BatchDownloadState::pausing: item.setLoaderState(DeliveryState::Pausing); break;
        case BatchDownloadState::paused: item.setLoaderState(DeliveryState::Paused); break;
        case BatchDownloadState::completed: item.setLoaderState(DeliveryState::Downloaded); break;
        case BatchDownloadState::cancelled:
            // Set before the row is reset, so that progress reports coming in from here on leave
            // the points at 0.
            ended_ = true;
            item.setLoaderState(DeliveryState::Cancelled);
            item.setProgressPoints(0);
            break;
    }
    // Written before startInflating, which puts its own message in place; the other way round this
    // line would overwrite it.
    item.setProgressMessage(rawValue(item.loaderState()));
    if (state == BatchDownloadState::completed) startInflating();
    // Copies the shared pointer into the work, which then does not depend on this delegate still
    // being there.
    onMainQueue([vc = vc] { vc->reloadTable(); });
}

void VersionDelegate::batchDownloadProgress(const BatchDownloadPtr&, std::int64_t written, std::int64_t expected, float) {
    // A report queued before a cancel arrives after it; the row stays at 0.
    if (ended_ || inflating_) return;
    auto points = transferPercentage(written, expected);
    // When no percentage can be worked out, the row keeps its last value.
    if (!points) return;
    mireloBundleItem->setProgressPoints(double(*points));
    onMainQueue([vc = vc] { vc->reloadTable(); });
}

// Names the archive by the version's id, the same id unpackBundle is given later: "v7" is saved as
// "v7.tar.gz" in the cache folder. An id that is missing or refused yields no destination.
std::optional<std::string> VersionDelegate::batchDownloadDestination(const BatchDownloadPtr&, plat::URLSession&,
                                                                     const std::string&) {
    auto id = safeVersionId(*mireloBundleItem);
    if (!id) return std::nullopt;
    return designCacheFolder() + "/" + *id + ".tar.gz";
}

void VersionDelegate::batchDownloadFinished(const BatchDownloadPtr& download, const std::optional<plat::Error>& error) {
    // The order matters: a successful end returns before ended_ is touched, as otherwise a
    // "completed" report arriving after it would be ignored and nothing unpacked. exchange returns
    // the old value, so a failure reported after a cancel finds true and leaves the row as
    // cancelled.
    if (!isFailedTransfer(download, error) || ended_.exchange(true)) return;
    mireloBundleItem->setLoaderState(DeliveryState::Error);
    mireloBundleItem->setProgressPoints(0);
    mireloBundleItem->setProgressMessage("Error");
    // An archive that could not be written for lack of room is said to be so; other failed
    // transfers only mark the row.
    if (designDownloadFailure(error, DesignDownloadError::deliveryError) == DesignDownloadError::noSpace)
        return onMainQueue([vc = vc] { vc->reportCorruption(DesignDownloadError::noSpace); });
    onMainQueue([vc = vc] { vc->reloadTable(); });
}

// The common end for failures after the transfer. The item is changed on the calling thread; the
// table and the alert are left to the main queue.
void VersionDelegate::fail(DesignDownloadError error) {
    ended_ = true;
    mireloBundleItem->setProgressPoints(0);
    mireloBundleItem->setLoaderState(DeliveryState::Error);
    onMainQueue([vc = vc, error] { vc->reportCorruption(error); });
}

void VersionDelegate::startInflating() {
    // The first caller gets false and goes on; a second "completed" gets true and stops here. The
    // flag is not reset, but a new download gets a new delegate with both flags false.
    if (inflating_.exchange(true)) return;
    mireloBundleItem->setLoaderState(DeliveryState::Inflating);
    mireloBundleItem->setProgressMessage("Inflating");
    // The plugin is held weakly and may be gone by now, which ends the download like a missing
    // account does.
    auto lent = vc->plugin.lock();
    auto account = lent && lent->auth ? lent->auth->account() : nullptr;
    if (!account) return fail();
    // The callback holds this delegate, which keeps it alive until the reply. The use of `lent`
    // below needs no null check, since an account can only have come from it.
    auto me = std::static_pointer_cast<VersionDelegate>(shared_from_this());
    receiveBundleDataJson(*mireloBundleItem, account, lent->networking ? lent->networking->dataSession() : nullptr,
                          [me](std::optional<plat::Data> data, std::optional<plat::Error> error) {
                              me->dataJsonHandler(data, error);
                          });
}

// The design data is fetched before the archive is unpacked, so a failed request ends here with
// nothing unpacked. The data is carried along and written after the unpacking.
void VersionDelegate::dataJsonHandler(const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
    if (error) return fail();
    auto me = std::static_pointer_cast<VersionDelegate>(shared_from_this());
    unpackBundle(mireloBundleItem->id.get().value_or(""),
                 [me, data](std::optional<plat::Error> untarError) { me->unpackFinished(untarError, data); });
}

void VersionDelegate::unpackFinished(const std::optional<plat::Error>& untarError, const std::optional<plat::Data>& data) {
    // The cause is taken from the unpacking error, with bundleError as the fallback, so that the
    // alert can name a more exact reason.
    if (untarError) return fail(designDownloadFailure(untarError, DesignDownloadError::bundleError));
    // errno tells a full disk from other write failures. It is read as the argument, before fail
    // runs, because later calls could overwrite it.
    if (!mireloBundleItem->writeDataJson(data))
        return fail(plat::isNoSpaceErrno(errno) ? DesignDownloadError::noSpace : DesignDownloadError::bundleError);
    mireloBundleItem->setProgressPoints(0);
    mireloBundleItem->setLoaderState(DeliveryState::Delivered);
    ended_ = true;
    // The old state is dropped before the reload, so the redrawn row reads the disk again and can
    // offer to open the version. If the window's content controller is gone, the version stays in
    // the cache unopened.
    onMainQueue([vc = vc, item = mireloBundleItem] {
        vc->forgetDownloadedState(item);
        if (auto content = vc->delegate.lock()) content->openBundle(item);
        vc->reloadTable();
    });
}

}  // namespace mirelo
