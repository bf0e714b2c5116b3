#pragma once
// The versions popover of a plugin window: the versions of the open design as rows with a check
// box, a button that opens a cached version or downloads it, and a button that cancels its
// download. With two or more rows checked the preview pane shows beside the list.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "browser/PreviewViewController.h"
#include "cache/BatchDownload.h"
#include "service/MireloBundlesService.h"
#include "service/RequestScope.h"
#include "ui/Containers.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

// One row: the check box, the version text, the open/download button, the download's progress
// and its cancel button.
class VersionCellView : public plat::TableCellView {
public:
    VersionCellView();
    std::string className() const override { return "VersionCell"; }
    std::shared_ptr<plat::Button> checkBox;
    std::shared_ptr<plat::TextField> versionLabel;
    std::shared_ptr<plat::Button> openButton;
    std::shared_ptr<plat::ProgressIndicator> progress;
    std::shared_ptr<plat::TextField> progressLabel;
    std::shared_ptr<plat::Button> cancelButton;
    // Shows the row's version item; its button's title ("Open" or "Download") once whether the
    // version is in the cache is known (it is read off the main thread), none and disabled until
    // then (a current version's "Current" at once).
    void show(const MireloBundleItemPtr& item, std::optional<bool> downloaded);
};

class VersionViewController : public plat::ViewController,
                              public plat::TableViewDataSource,
                              public plat::TableViewDelegate {
public:
    static constexpr double kRowHeight = 54.0;
    // The popover: the list alone, or the list with the preview beside it.
    static constexpr double kListWidth = 330, kWithPreviewWidth = 640, kPopoverHeight = 360;
    static constexpr const char* kCellIdentifier = "VersionCell";
    static constexpr const char* kConnectionMessage =
        "Hey, we had an issue connecting to our server. Please check your internet connection and try again.";
    class BundleBatchDownloadDelegate;

    std::string className() const override { return "VersionViewController"; }

    // Outlets, made by loadView.
    std::shared_ptr<plat::ScrollView> versionScrollView;
    std::shared_ptr<plat::TableView> versionTableView;
    std::shared_ptr<plat::ProgressIndicator> loadProgress;
    std::shared_ptr<plat::SplitView> versionSplitView;
    std::shared_ptr<plat::TextField> statusLabel;

    // The window's content controller; opens versions and knows the open project.
    std::weak_ptr<BrowserContentController> delegate;
    std::shared_ptr<PreviewViewController> previewViewController;
    std::vector<MireloBundleItemPtr> sourceData;
    std::weak_ptr<const BrowserPlugin> plugin;
    // Usage events and alerts.
    BrowserHost host;

    void loadView() override;
    void viewDidAppear() override;

    virtual void actionSelect(const plat::ObjectPtr& sender);
    virtual void actionDownload(const plat::ObjectPtr& sender);
    virtual void actionCancel(const plat::ObjectPtr& sender);
    // Marks the rows of the item's version as current and selected and shows it in the preview.
    virtual void selectVersion(const MireloBundleItemPtr& item);
    // Starts again from the design list's entry and asks the service for the design's versions.
    virtual void loadVersions(const MireloBundleItemPtr& item, const MireloBundleItemPtr& listEntry,
                              const std::shared_ptr<const BrowserPlugin>& plugin);
    // Queues the download of an earlier version, keyed by the version's id.
    virtual void downloadVersion(const MireloBundleItemPtr& item, const std::optional<std::string>& projectId);

    long numberOfRows(plat::TableView&) override { return long(sourceData.size()); }
    plat::Value objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    std::optional<double> heightOfRow(plat::TableView&, long) override { return kRowHeight; }

    // Reloads the table, and then tells the user the version could not be opened, and why
    // (designDownloadFailureText).
    void reportCorruption(DesignDownloadError error = DesignDownloadError::bundleError);
    void reloadTable();

private:
    std::shared_ptr<VersionViewController> self();
    void markCurrent(const MireloBundleItemPtr& item);
    void removePreviewPane();
    // The row under the application's current event, when it is one of the rows.
    std::optional<std::size_t> rowOfCurrentEvent() const;
    void versionsReceived(const MireloBundleItemPtr& item, const MireloBundleCollectionPtr& collection,
                          const std::optional<plat::Error>& error);
    void startArchiveDownload(const MireloBundleItemPtr& item, const std::optional<DownloadAction>& action);
    void downloadFailed(const MireloBundleItemPtr& item);
    // Whether the row's version is in the cache, as last read: asked for once (its data file is
    // read off the main thread) and the table reloaded when the answer changes it. Answers for an
    // earlier list are dropped.
    std::optional<bool> downloadedState(const MireloBundleItemPtr& item);
    // Reads the state afresh and runs `then` with it on the main queue.
    void whenDownloadedKnown(const MireloBundleItemPtr& item, std::function<void(bool)> then);
    void askDownloaded(const MireloBundleItemPtr& item, std::function<void(bool)> then);
    // The state is read again at the row's next showing (a download ended).
    void forgetDownloadedState(const MireloBundleItemPtr& item);
    struct RowState {
        std::optional<bool> downloaded;
        bool asked = false;
    };
    std::map<MireloBundleItemPtr, RowState> rowStates_;
    // A new list of rows; answers for an older one are dropped.
    std::uint64_t rowsGeneration_ = 0;
    // Each load counts; a reply of an earlier load is dropped.
    // The design whose versions the list shows, the subject of its requests.
    const std::shared_ptr<SubjectSlot> shownDesign_ = SubjectSlot::make("design");
};

// The delegate of one earlier-version download: moves the row through its states, fetches the
// version's design data, unpacks the archive and opens the version.
class VersionViewController::BundleBatchDownloadDelegate final : public plat::Object, public BatchDownloadDelegate {
public:
    BundleBatchDownloadDelegate(MireloBundleItemPtr item, std::shared_ptr<VersionViewController> vc)
        : mireloBundleItem(std::move(item)), vc(std::move(vc)) {}
    std::string className() const override { return "BundleBatchDownloadDelegate"; }

    const MireloBundleItemPtr mireloBundleItem;
    const std::shared_ptr<VersionViewController> vc;

    void batchDownloadStateChanged(const BatchDownloadPtr& download, BatchDownloadState state,
                                   BatchDownloadState lastState) override;
    void batchDownloadProgress(const BatchDownloadPtr& download, std::int64_t totalBytesWritten,
                               std::int64_t totalBytesExpectedToWrite, float fractionCompleted) override;
    std::optional<std::string> batchDownloadDestination(const BatchDownloadPtr& download, plat::URLSession& session,
                                                        const std::string& location) override;
    void batchDownloadFinished(const BatchDownloadPtr& download, const std::optional<plat::Error>& error) override;

    void startInflating();
    void dataJsonHandler(const std::optional<plat::Data>& data, const std::optional<plat::Error>& error);
    void unpackFinished(const std::optional<plat::Error>& untarError, const std::optional<plat::Data>& data);

private:
    void fail(DesignDownloadError error = DesignDownloadError::bundleError);
    std::atomic<bool> inflating_{false};
    std::atomic<bool> ended_{false};
};

}  // namespace mirelo
