#pragma once
// The design list of one project in a plugin window: a grid of design cards with a tags bar, a
// search bar and the Designs/Summary chooser; loaded from the service (users, designs, tags,
// previews, background downloads of synced projects) or from the cache while offline; a click on
// a card opens the design, downloading it first with its progress on the card.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "browser/BrowserListController.h"
#include "browser/BrowserTableView.h"
#include "browser/BrowserUIState.h"
#include "browser/BundleViews.h"
#include "browser/SummaryChooser.h"
#include "browser/TagViews.h"
#include "cache/BatchDownload.h"
#include "dispatch/Dispatch.h"
#include "dispatch/Operation.h"
#include "service/AuthController.h"
#include "service/MireloBundlesService.h"
#include "service/OrveltNetworking.h"
#include "service/RequestScope.h"
#include "ui/Containers.h"
#include "ui/ViewController.h"

namespace mirelo {

enum class BundleManagerState { designs, summary };

class BundleManagerController : public BrowserListController,
                                public plat::TableViewDataSource,
                                public plat::TableViewDelegate,
                                public BrowserTableAction,
                                public ORVSummaryChooserControllerDelegate,
                                public TagChipOwner,
                                public BrowserDesignList {
public:
    static constexpr double kColumnWidth = 155.0;
    static constexpr double kRowHeight = 210.0;
    // The grid is refreshed at most this often while downloads report progress.
    static constexpr double kRefreshInterval = 0.5;
    static constexpr const char* kCellIdentifier = "BundleCell";
    static constexpr const char* kFrameDidChangeNotification = "NSViewFrameDidChangeNotification";

    class BundleBatchDownloadDelegate;
    using Completion = std::function<void(const std::optional<plat::Error>&)>;
    using DownloadCompletion = std::function<void(DesignDownloadError)>;

    BundleManagerController();
    ~BundleManagerController() override;
    // Registers, for the Simulator overlay's design chooser, a fresh design list behind its
    // interface under ("DesignOverlay", "BundleManagerController").
    static void registerInStoryboard();
    std::string className() const override { return "BundleManagerController"; }

    // Set by the window.
    std::optional<std::string> projectId;
    std::shared_ptr<AuthController> auth;
    std::shared_ptr<OrveltNetworking> networking;
    std::shared_ptr<plat::OperationQueue> networkQueue;
    std::shared_ptr<plat::OperationQueue> cacheLoadQueue;
    // Takes the plugin's sign-in state and its two operation queues.
    void setPlugin(const BrowserPlugin& plugin);

    // Monotonic seconds of the last reload of the visible cells.
    std::atomic<double> lastUpdateTime;
    std::atomic<std::int32_t> serialQueueRunning{0};
    const std::shared_ptr<plat::DispatchQueue> localQueue;

    MireloBundleCollectionPtr mireloBundlesList;
    std::optional<std::vector<MireloBundleItemPtr>> mireloBundlesSearchArray;
    bool sortDirectionAscending = false;
    BundlesSortType sortBundlesBy = BundlesSortType::Date;
    bool isNewProjectAvailable = false;
    bool isVisible = false;
    MireloBundleItemPtr downloadedBundle;
    std::shared_ptr<plat::ViewController> projectSummaryViewController;
    std::shared_ptr<ORVSummaryChooserController> summaryChooserController;

    // Outlets, made by loadView.
    std::shared_ptr<plat::View> tagsContentView;
    std::shared_ptr<plat::ScrollView> tagsScrollView;
    std::shared_ptr<plat::LayoutConstraint> tagsViewHeightConstraint;
    std::shared_ptr<plat::ScrollView> bundlesTableScrollView;
    std::shared_ptr<ORVSummaryReplacementView> summaryReplacementView;
    std::shared_ptr<ORVSummaryChooserView> summaryChooserView;
    std::shared_ptr<plat::View> scrollView;

    // Observed: each assignment updates the views at once (main thread).
    const std::optional<BrowserUIState>& uiState() const { return uiState_; }
    void setUIState(std::optional<BrowserUIState> state);
    BundleManagerState state() const { return state_; }
    void setState(BundleManagerState state);
    bool inPopover() const { return inPopover_; }
    void setInPopover(bool inPopover);
    static std::string noDesignsWithTagsText(const std::vector<std::string>& tags);

    void loadView() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

    void setupSummaryChooser();

    // ---- grid ----
    void layoutColumns();
    virtual void frameDidChange();
    void updateSearchArray(const std::optional<std::string>& search, BundlesSortType sortBy, bool ascending);
    static std::vector<MireloBundleItemPtr> filterBundlesByTags(std::vector<MireloBundleItemPtr> designs,
                                                                const std::vector<TagViewPtr>& activeChips);
    static bool areBundlesInOrder(const MireloBundleItem& a, const MireloBundleItem& b, BundlesSortType sortBy,
                                  bool ascending);
    // A design's date as the date order reads it: the server's date text in seconds since 1970.
    static std::optional<double> sortDate(const std::optional<std::string>& text);
    // The sort, with each date parsed once.
    static void sortBundles(std::vector<MireloBundleItemPtr>& designs, BundlesSortType sortBy, bool ascending);
    void cancelDownload(const plat::ObjectPtr& sender);

    long numberOfRows(plat::TableView&) override;
    plat::Value objectValue(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    std::optional<double> heightOfRow(plat::TableView&, long) override { return kRowHeight; }
    void tableViewDidClick(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;

    // ---- loading ----
    void reloadBundles(Completion completion = {});
    void brandbookHandler(const BrowserBrandbookAnswer& answer, const std::optional<plat::Error>& error,
                          std::function<void()> completion, const std::string& forProjectId);
    void usersHandler(const std::optional<std::vector<ProjectUserPtr>>& users, const std::optional<plat::Error>& error,
                      std::function<void()> completion, const std::string& forProjectId);
    void tagsHandler(const std::optional<std::vector<std::shared_ptr<MireloTagItem>>>& tagItems,
                     const std::optional<plat::Error>& error, std::function<void()> completion);
    void layoutTags();
    void refreshTable();
    void refreshTableLater(const MireloBundleCollectionPtr& list);
    virtual void refreshBundlesFromDatabase();
    virtual void bundleDownloadedNotification();
    void clearSearch() override;
    void applySearch(const std::string& text) override;
    void loadBundles(Completion completion = {});
    void queueSyncedDownloads(const std::vector<MireloBundleItemPtr>& designs, const std::string& forProjectId);
    void sessionExpired();
    void loadPreviews();
    // The network counts as reachable.
    bool isReachable() const;

    // ---- downloads ----
    void downloadBundle(const MireloBundleItemPtr& item, const std::string& bucket, DownloadCompletion completion);
    void downloadDesign(const MireloBundleItemPtr& item);
    void openOrDownloadDesign(const MireloBundleItemPtr& item);
    // The outcome of a download begun in the scope's session: dropped once that session has ended.
    static void designDownloadCompleted(DesignDownloadError error, const std::weak_ptr<BundleManagerController>& controller,
                                        const MireloBundleItemPtr& item, const RequestScope& scope);

    // ---- chooser, search field, chips, the window ----
    void didToggleSortingType(SortBy sortBy, bool ascending) override;
    bool offersNaturalOrder() const override { return true; }
    // The names of every design of the project that begin with the partial word, in any case,
    // in the file browser's order.
    std::vector<std::string> completions(plat::TextField& field, plat::TextView& editor, plat::Range range) override;
    std::vector<TagViewPtr>& tags() override { return tags_; }
    void setNewProjectAvailable(bool available) override { isNewProjectAvailable = available; }
    std::shared_ptr<plat::TableView> bundlesTableView() const override { return bundlesTable_; }
    const std::shared_ptr<BrowserTableView>& bundlesTable() const { return bundlesTable_; }
    void resetForNewProject() override;

private:
    std::shared_ptr<BundleManagerController> self();
    // The scope of the load running on this thread, else one for the project shown now.
    RequestScope loadScope() const;
    MireloProjectItemPtr openProject() const;
    void showState();
    void observeNotifications();
    std::optional<std::size_t> cellIndex(plat::TableView& table, const plat::TableColumnPtr& column, long row);
    void setupSummaryView();
    // The cached list of the project, shown; false when there is none to show.
    bool loadFromCache();
    void loadFromNetwork(Completion completion);
    void continueAfterTokenRefresh(Completion completion);
    void requestProjectUsers(Completion completion);
    void bundlesHandler(const MireloBundleCollectionPtr& collection, const std::optional<plat::Error>& error,
                        const std::string& forProjectId, Completion completion);
    void setStateOnMain(BrowserUIState state, bool wait = false);
    void fail(const std::function<void()>& onMain, const Completion& completion, plat::Error error);
    void scheduleTableReload();
    void pendingTableReload();
    void reloadVisibleCells();
    void queueArchiveDownload(const MireloBundleItemPtr& item, const std::string& bucket, DownloadCompletion completion);
    void startArchiveDownload(const MireloBundleItemPtr& item, const std::optional<DownloadAction>& action,
                              DownloadCompletion completion);
    plat::Image placeholder() const;
    void showAlert(const std::string& text, plat::AlertStyle style, bool asSheet);

    std::optional<BrowserUIState> uiState_;
    BundleManagerState state_ = BundleManagerState::designs;
    bool inPopover_ = false;
    std::vector<TagViewPtr> tags_;
    std::shared_ptr<BrowserTableView> bundlesTable_;
    std::optional<std::string> currentSearchString_;
    BundlesSortType currentSortBundlesBy_ = BundlesSortType::Date;
    bool currentSortDirectionAscending_ = false;
    std::vector<std::uint64_t> observers_;
    // The project the list shows and asks for: every reply of a load is bound to it.
    const std::shared_ptr<SubjectSlot> shownProject_ = SubjectSlot::make("project");
};

// The delegate of one archive download started from the list: it moves the design through its
// states, fetches the design data file, unpacks the archive and tells the callback the outcome.
class BundleManagerController::BundleBatchDownloadDelegate final : public plat::Object,
                                                                   public BatchDownloadDelegate {
public:
    BundleBatchDownloadDelegate(DownloadCompletion callback, MireloBundleItemPtr item,
                                std::shared_ptr<AuthController> auth, std::shared_ptr<plat::URLSession> session,
                                std::optional<DownloadAction> action);
    std::string className() const override { return "BundleBatchDownloadDelegate"; }

    const MireloBundleItemPtr mireloBundleItem;
    const std::shared_ptr<AuthController> auth;
    const std::shared_ptr<plat::URLSession> session;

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
    // The item's state, and the same state for the scheduler's action (keyed by the design).
    void setItemState(DeliveryState state, std::optional<double> points, bool withMessage = true);
    // The callback runs once, whatever reports the end.
    void finish(DesignDownloadError error);

    DownloadCompletion callback_;
    const std::optional<DownloadAction> action_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> inflating_{false};
};

}  // namespace mirelo
