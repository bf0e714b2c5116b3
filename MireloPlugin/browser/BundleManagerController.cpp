#include "browser/BundleManagerController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "browser/TokenCheck.h"
#include "cache/DesignListInterfaces.h"
#include "cache/OrveltDatabaseService.h"
#include "cache/BundleRequestManager.h"
#include "cache/ProjectMembersRequest.h"
#include "cache/RemoteFileSynchronizer.h"
#include "cache/SyncProjectManager.h"
#include "cache/TaskService.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Text.h"
#include "net/URL.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Window.h"
#include "utilities/AppIdentity.h"
#include "utilities/ColorUtils.h"
#include "utilities/DateUtils.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

using Case = BrowserUIState::Case;
constexpr const char* kNewMessageNotification = "NewMessageNotification";
constexpr const char* kHideBubbleNotification = "HideBubbleNotification";
constexpr double kTagsBarMaximum = 105.0;
constexpr double kTagsBarMargin = 16.0;

// The list's own view tells the default centre when its frame changes, as a view that posts
// frame notifications does.
class FramePostingView : public plat::View {
public:
    using plat::View::View;
    void setFrame(const plat::Rect& frame) override {
        plat::View::setFrame(frame);
        plat::NotificationCenter::defaultCenter().post(BundleManagerController::kFrameDidChangeNotification,
                                                       shared_from_this());
    }
};

// The sort key of a design: a date in seconds, a lower-cased name, or the natural index.
struct SortKey {
    std::optional<double> number;
    std::optional<std::string> text;
    bool present() const { return number || text; }
    bool less(const SortKey& other) const { return number ? *number < *other.number : *text < *other.text; }
};

// The service writes "yyyy-MM-ddTHH:mm:ss.SSSZ"; such a text is read here directly, any other
// form by the formatter (a list of thousands of designs would otherwise wait on ICU).
std::optional<double> utcServerDate(std::string_view t) {
    if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.' || t[23] != 'Z')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t digits) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            value = value * 10 + (t[i] - '0');
        }
        return value;
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
        second = number(17, 2), milli = number(20, 3);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || milli < 0)
        return std::nullopt;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    // Days from 1970-01-01 of the civil date.
    int y = year - (month <= 2);
    int era = y / 400, yoe = y - era * 400, mp = (month + 9) % 12;
    int doy = (153 * mp + 2) / 5 + day - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = long(era) * 146097 + doe - 719468;
    return double(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second + milli / 1000.0;
}

SortKey sortKey(const MireloBundleItem& design, BundlesSortType sortBy) {
    switch (sortBy) {
        case BundlesSortType::Date: {
            auto date = BundleManagerController::sortDate(design.date.get());
            return date ? SortKey{date, {}} : SortKey{};
        }
        case BundlesSortType::Name: {
            auto name = design.name.get();
            if (!name) return {};
            // One order for a name however its accents were typed: "É" as one character or as "E"
            // with a combining accent. UTF-8 bytes compare in code point order.
            return {{}, plat::text::lowercased(plat::text::composed(*name))};
        }
        case BundlesSortType::Natural: return {double(design.naturalIndex.load()), {}};
    }
    return {};
}

bool inOrder(const SortKey& a, const SortKey& b, bool ascending) {
    if (a.present() && b.present()) return ascending ? a.less(b) : b.less(a);
    return ascending ? (a.present() && !b.present()) : (!a.present() && b.present());
}

std::optional<std::string> safeId(const MireloBundleItem& item) {
    auto id = item.id.get();
    if (!id || !isSafeDesignId(*id)) return std::nullopt;
    return id;
}

}  // namespace

// ---- construction and the window -------------------------------------------------------------

namespace {

// The design list as the Simulator overlay's chooser drives it.
class ChooserDesignList final : public plat::Object, public BundleManagerControllerInterface {
public:
    std::string className() const override { return "BundleManagerController"; }
    void setProjectId(std::optional<std::string> projectId) override { list_->projectId = std::move(projectId); }
    void setAuth(std::shared_ptr<AuthController> auth) override { list_->auth = std::move(auth); }
    void setNetworking(std::shared_ptr<OrveltNetworking> networking) override {
        list_->networking = std::move(networking);
    }
    void setNetworkQueue(std::shared_ptr<plat::OperationQueue> queue) override {
        list_->networkQueue = std::move(queue);
    }
    void setCacheLoadQueue(std::shared_ptr<plat::OperationQueue> queue) override {
        list_->cacheLoadQueue = std::move(queue);
    }
    MireloBundleCollectionPtr mireloBundlesList() const override { return list_->mireloBundlesList; }
    void reloadBundles(std::function<void(const std::optional<plat::Error>&)> completion) override {
        list_->reloadBundles(std::move(completion));
    }
    void downloadBundle(const MireloBundleItemPtr& bundle, const std::string& projectId,
                        std::function<void(DesignDownloadError)> completion) override {
        list_->downloadBundle(bundle, projectId, std::move(completion));
    }

private:
    const std::shared_ptr<BundleManagerController> list_ = [] {
        auto list = std::make_shared<BundleManagerController>();
        list->view();
        return list;
    }();
};

}  // namespace

void BundleManagerController::registerInStoryboard() {
    plat::Storyboard::registerController(kDesignChooserStoryboard, kChooserBundleManagerIdentifier,
                                         [] { return std::make_shared<ChooserDesignList>(); });
}

BundleManagerController::BundleManagerController()
    : lastUpdateTime(plat::clock().monotonic()),
      localQueue(plat::DispatchQueue::serial(std::string(kReverseDomainPrefix) +
                                             ".ORVSyncProjectManager.BundleBatchDownloadDelegate")) {}

BundleManagerController::~BundleManagerController() {
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
}

std::shared_ptr<BundleManagerController> BundleManagerController::self() {
    return std::static_pointer_cast<BundleManagerController>(
        std::dynamic_pointer_cast<plat::ViewController>(shared_from_this()));
}

void BundleManagerController::setPlugin(const BrowserPlugin& plugin) {
    auth = plugin.auth;
    cacheLoadQueue = plugin.cacheLoadQueue;
    networkQueue = plugin.networkQueue;
}

std::shared_ptr<BrowserControlPanel> BundleManagerController::controlPanel() const {
    auto content = host.contentController.lock();
    return content ? content->controlPanel() : nullptr;
}

MireloProjectItemPtr BundleManagerController::openProject() const {
    auto content = host.contentController.lock();
    return content ? content->projectItem() : nullptr;
}

void BundleManagerController::resetForNewProject() {
    if (searchField) searchField->setStringValue("");
    mireloBundlesList.reset();
    mireloBundlesSearchArray.reset();
}

void BundleManagerController::loadView() {
    auto root = std::make_shared<FramePostingView>(plat::Rect(0, 0, 600, 600));
    setView(root);
    searchField = std::make_shared<CountItemSearchField>(plat::Rect(8, 4, 584, 21));
    searchField->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    auto searchBar = std::make_shared<plat::View>(plat::Rect(0, 0, 600, kSearchBarHeight));
    searchBar->addSubview(searchField);
    summaryChooserView = std::make_shared<ORVSummaryChooserView>(plat::Rect(0, 0, 600, kChooserStripHeight));
    summaryReplacementView = std::make_shared<ORVSummaryReplacementView>(plat::Rect(0, 30, 600, 570));
    summaryReplacementView->setHidden(true);
    scrollView = std::make_shared<plat::View>(plat::Rect(0, 30, 600, 570));
    tagsScrollView = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, 600, 0));
    tagsViewHeightConstraint = plat::LayoutConstraint::make(tagsScrollView, plat::LayoutAttribute::Height,
                                                            plat::LayoutRelation::Equal, nullptr,
                                                            plat::LayoutAttribute::NotAnAttribute, 1, 0);
    tagsScrollView->addConstraint(tagsViewHeightConstraint);
    bundlesTable_ = std::make_shared<BrowserTableView>(plat::Rect(0, 0, 600, 570));
    bundlesTable_->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    bundlesTable_->setRowHeight(kRowHeight);
    bundlesTable_->registerViewFactory(kCellIdentifier, [] { return std::make_shared<BundleCellView>(); });
    bundlesTableScrollView = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, 600, 570));
    bundlesTableScrollView->setDocumentView(bundlesTable_);
    bundlesTableScrollView->setHasVerticalScroller(true);
    scrollView->addSubview(tagsScrollView);
    scrollView->addSubview(bundlesTableScrollView);
    // The tags bar on top of the grid, at the height its chips need.
    using A = plat::LayoutAttribute;
    auto pin = [&](const plat::ViewPtr& v, A a, const plat::ViewPtr& to, A b) {
        scrollView->addConstraint(plat::LayoutConstraint::make(v, a, plat::LayoutRelation::Equal, to, b, 1, 0));
    };
    for (const plat::ViewPtr& v : {plat::ViewPtr(tagsScrollView), plat::ViewPtr(bundlesTableScrollView)}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        pin(v, A::Leading, scrollView, A::Leading);
        pin(v, A::Trailing, scrollView, A::Trailing);
    }
    pin(tagsScrollView, A::Top, scrollView, A::Top);
    pin(bundlesTableScrollView, A::Top, tagsScrollView, A::Bottom);
    pin(bundlesTableScrollView, A::Bottom, scrollView, A::Bottom);
    loaderView = std::make_shared<plat::View>(plat::Rect(0, 30, 600, 570));
    loadingLabel = plat::TextField::label("", plat::Rect(0, 280, 600, 34));
    loadingIndicator = std::make_shared<plat::ProgressIndicator>(plat::Rect(292, 256, 16, 16));
    loadingIndicator->setStyle(plat::ProgressIndicator::Style::Spinning);
    centreInStatusArea(*loadingLabel, *loadingIndicator);
    loaderView->addSubview(loadingLabel);
    loaderView->addSubview(loadingIndicator);
    for (const plat::ViewPtr& v : {plat::ViewPtr(searchBar), plat::ViewPtr(summaryChooserView), scrollView,
                                   plat::ViewPtr(summaryReplacementView), loaderView})
        root->addSubview(v);
    searchBarHeightConstraint = pinBrowserPage(root, searchBar, summaryChooserView, kChooserStripHeight,
                                               {scrollView, summaryReplacementView, loaderView});
    auto me = self();
    bundlesTable_->setDataSource(me);
    bundlesTable_->setDelegate(me);

    // The tags bar's document view, and its clip view reporting scrolls.
    tagsContentView = std::make_shared<plat::View>(tagsScrollView->bounds());
    tagsScrollView->setDocumentView(tagsContentView);
    tagsScrollView->contentView()->setPostsBoundsChangedNotifications(true);
}

void BundleManagerController::observeNotifications() {
    auto& center = plat::NotificationCenter::defaultCenter();
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto on = [weak](void (BundleManagerController::*handler)()) {
        return [weak, handler](const plat::Notification&) {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) ((*me).*handler)();
        };
    };
    observers_.push_back(center.addObserver(kFrameDidChangeNotification, view().get(), nullptr,
                                            on(&BundleManagerController::frameDidChange)));
    observers_.push_back(center.addObserver(kBundleReloadedNotification, nullptr, nullptr,
                                            on(&BundleManagerController::bundleDownloadedNotification)));
    for (const char* name : {kNewMessageNotification, kHideBubbleNotification})
        observers_.push_back(
            center.addObserver(name, nullptr, nullptr, on(&BundleManagerController::refreshBundlesFromDatabase)));
}

void BundleManagerController::viewWillAppear() {
    plat::ViewController::viewWillAppear();
    if (isVisible) return;
    observeNotifications();
    if (tagsContentView && mireloBundlesList)
        tags_ = FlowLayoutService::makeTagViews(mireloBundlesList->tagsCount(), self());
    isNewProjectAvailable = true;
    bundlesTable_->reloadData();
    isNewProjectAvailable = false;
    layoutColumns();
    layoutTags();
    bundlesTable_->setIntercellSpacing(plat::Size{0, 0});
    isVisible = true;
    setState(BundleManagerState::designs);
    searchField->countItemIn = CountItemIn::designs;
    searchField->setNeedsDisplay(true);
    searchField->setDelegate(self());
    if (!searchField->stringValue().empty()) showSearch(!searchOpened, "");
    showSearch(false, "");
    searchField->setStringValue("");
}

void BundleManagerController::viewDidDisappear() {
    plat::ViewController::viewDidDisappear();
    if (view()->superview()) return;
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
    isVisible = false;
    downloadedBundle.reset();
    if (searchOpened)
        showSearch(false, "");
    else
        searchField->setStringValue("");
}

void BundleManagerController::setupSummaryChooser() {
    if (!summaryChooserView) return plat::log("ERROR: summaryChooserView is nil");
    auto board = plat::Storyboard::named(ORVSummaryChooserController::kStoryboard);
    summaryChooserController =
        board ? board->instantiate<ORVSummaryChooserController>(ORVSummaryChooserController::kIdentifier) : nullptr;
    if (!summaryChooserController) summaryChooserController = std::make_shared<ORVSummaryChooserController>();
    auto chooserView = summaryChooserController->view();
    chooserView->setTranslatesAutoresizingMaskIntoConstraints(false);
    summaryChooserController->delegate = self();
    summaryChooserController->controller = self();
    summaryChooserView->addSubview(chooserView);
    using A = plat::LayoutAttribute;
    for (auto a : {A::Left, A::Right, A::Top, A::Bottom})
        summaryChooserView->addConstraint(
            plat::LayoutConstraint::make(chooserView, a, plat::LayoutRelation::Equal, summaryChooserView, a, 1, 0));
    chooserView->setFrame(summaryChooserView->bounds());
    setupSummaryView();
}

void BundleManagerController::setupSummaryView() {
    if (!summaryReplacementView) return plat::log("ERROR: summaryReplacementView is nil");
    auto objects = plat::Nib::instantiate("ProjectSummaryViewController", nullptr);
    std::shared_ptr<plat::ViewController> summary;
    for (const auto& object : objects.value_or(std::vector<plat::ObjectPtr>{}))
        if ((summary = std::dynamic_pointer_cast<plat::ViewController>(object))) break;
    if (!summary) return;
    auto summaryView = summary->view();
    summaryView->setFrame(summaryReplacementView->bounds());
    summaryView->setAutoresizesSubviews(true);
    summaryView->setAutoresizingMask(63);
    summaryReplacementView->addSubview(summaryView);
    if (auto projectSummary = std::dynamic_pointer_cast<BrowserProjectSummary>(summary))
        projectSummary->setDelegate(host.contentController);
    projectSummaryViewController = summary;
}

// ---- states -----------------------------------------------------------------------------------

std::string BundleManagerController::noDesignsWithTagsText(const std::vector<std::string>& tags) {
    std::string text = "Seems like you don't have any design tagged with\n";
    std::size_t shown = std::min<std::size_t>(tags.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) text += " and ";
        text += "\"" + truncated(tags[i], 30) + "\"";
    }
    if (tags.size() > 3) text += " (and " + std::to_string(tags.size() - 3) + " more)";
    return text;
}

void BundleManagerController::setUIState(std::optional<BrowserUIState> state) {
    uiState_ = std::move(state);
    showState();
}

void BundleManagerController::showState() {
    auto panel = controlPanel();
    if (!panel || !isViewLoaded()) return;
    if (panel->state() == ControlPanelState::canvas) {
        if (uiState_ && uiState_->is(Case::noDesignsWithTags)) {
            loaderView->setHidden(false);
            loadingLabel->setStringValue(noDesignsWithTagsText(uiState_->tags));
            loadingIndicator->stopAnimation();
        } else {
            loaderView->setHidden(true);
        }
        return;
    }
    if (panel->state() != ControlPanelState::designs || !uiState_) return;
    struct Look {
        std::optional<std::string> text;  // none: unchanged
        bool loader, spinning, collapse, strip, grid, search, refresh;
    };
    Look look{};
    switch (uiState_->kind) {
        case Case::loading: look = {"Loading...", true, true, true, false, false, false, false}; break;
        case Case::browser: look = {std::nullopt, false, false, false, true, true, true, true}; break;
        case Case::networkError:
            look = {"Unrecognized network problem. Try again.", true, false, true, false, false, false, true};
            break;
        case Case::error: look = {"Loading error. Try again.", true, false, true, false, false, false, true}; break;
        case Case::empty:
            look = {"There are no designs in this project yet.", true, false, true, false, false, false, true};
            break;
        case Case::reset: look = {"", false, false, true, false, false, false, false}; break;
        case Case::unavailable:
            look = {"Hey, it seems like you're offline. Please check your internet connection.", true, false, true,
                    false, false, false, true};
            break;
        case Case::unauthorized:
            look = {"Please sign in to load projects", true, false, true, false, false, false, true};
            break;
        case Case::searchIsEmpty:
            look = {"Seems like you don't have any designs where name contains \"" + searchString.value_or("") + "\".",
                    true, false, false, true, false, true, false};
            break;
        case Case::noDesignsWithTags:
            look = {noDesignsWithTagsText(uiState_->tags), true, false, false, true, true, true, true};
            break;
    }
    loaderView->setHidden(!look.loader);
    if (look.text) loadingLabel->setStringValue(*look.text);
    if (look.spinning)
        loadingIndicator->startAnimation();
    else
        loadingIndicator->stopAnimation();
    if (look.collapse && tagsViewHeightConstraint) tagsViewHeightConstraint->constant = 0;
    summaryChooserView->setHidden(!look.strip);
    bundlesTableScrollView->setHidden(!look.grid);
    if (auto button = panel->searchButton()) button->setEnabled(look.search);
    if (auto button = panel->refreshButton()) button->setEnabled(look.refresh);
}

void BundleManagerController::setState(BundleManagerState state) {
    state_ = state;
    bool summary = state == BundleManagerState::summary;
    if (summaryChooserController) summaryChooserController->updateButtons(summary);
    if (summary) {
        if (searchOpened) showSearch(false, "");
        if (tagsViewHeightConstraint) tagsViewHeightConstraint->constant = 0;
        downloadedBundle.reset();
    } else {
        layoutTags();
    }
    if (summaryChooserController) summaryChooserController->sortingButton->setEnabled(!summary);
    if (auto panel = controlPanel())
        if (auto button = panel->searchButton()) button->setEnabled(!summary);
    if (summaryReplacementView) summaryReplacementView->setHidden(!summary);
    if (scrollView) scrollView->setHidden(summary);
}

void BundleManagerController::setInPopover(bool inPopover) {
    inPopover_ = inPopover;
    if (summaryChooserController) {
        summaryChooserController->designsButton->setHidden(inPopover);
        summaryChooserController->summaryButton->setHidden(inPopover);
    }
    if (summaryChooserView) {
        summaryChooserView->inPopover = inPopover;
        summaryChooserView->setNeedsDisplay(true);
    }
    if (summaryReplacementView) {
        summaryReplacementView->inPopover = inPopover;
        summaryReplacementView->setNeedsDisplay(true);
    }
}

// ---- grid -------------------------------------------------------------------------------------

void BundleManagerController::frameDidChange() {
    layoutColumns();
    layoutTags();
}

void BundleManagerController::layoutColumns() {
    if (!bundlesTable_) return;
    layoutEqualColumns(*bundlesTable_, view()->frame().width(), kColumnWidth, 0);
}

void BundleManagerController::updateSearchArray(const std::optional<std::string>& search, BundlesSortType sortBy,
                                                bool ascending) {
    if (search == currentSearchString_ && sortBy == currentSortBundlesBy_ &&
        ascending == currentSortDirectionAscending_ && mireloBundlesSearchArray && !isNewProjectAvailable)
        return;
    currentSearchString_ = search;
    currentSortBundlesBy_ = sortBy;
    currentSortDirectionAscending_ = ascending;
    auto snapshot = mireloBundlesList ? mireloBundlesList->array() : std::nullopt;
    if (!snapshot) return;
    auto designs = std::move(*snapshot);
    if (search && !search->empty()) designs = filterBundlesByName(std::move(designs), *search);
    std::vector<TagViewPtr> active;
    for (const auto& chip : tags_)
        if (chip && chip->isActive) active.push_back(chip);
    if (active.empty()) {
        if (uiState_ && uiState_->is(Case::noDesignsWithTags)) setUIState(BrowserUIState::of(Case::browser));
    } else {
        designs = filterBundlesByTags(std::move(designs), active);
        if (!designs.empty()) {
            setUIState(BrowserUIState::of(Case::browser));
        } else {
            std::vector<std::string> texts;
            for (const auto& chip : active) texts.push_back(chip->tagText.value_or(""));
            setUIState(BrowserUIState::noDesignsWith(std::move(texts)));
        }
    }
    sortBundles(designs, sortBy, ascending);
    mireloBundlesSearchArray = std::move(designs);
}

std::vector<MireloBundleItemPtr> BundleManagerController::filterBundlesByName(std::vector<MireloBundleItemPtr> designs,
                                                                              const std::string& search) {
    std::erase_if(designs, [&](const MireloBundleItemPtr& design) {
        auto name = design ? design->name.get() : std::nullopt;
        return !name || !containsIgnoringCase(*name, search);
    });
    return designs;
}

std::vector<MireloBundleItemPtr> BundleManagerController::filterBundlesByTags(
    std::vector<MireloBundleItemPtr> designs, const std::vector<TagViewPtr>& activeChips) {
    std::erase_if(designs, [&](const MireloBundleItemPtr& design) {
        auto collection = design ? design->tags.get() : nullptr;
        auto texts = collection ? collection->array() : std::nullopt;
        if (!texts || texts->empty()) return true;
        return !std::all_of(activeChips.begin(), activeChips.end(), [&](const TagViewPtr& chip) {
            return chip->originalText && std::find(texts->begin(), texts->end(), *chip->originalText) != texts->end();
        });
    });
    return designs;
}

std::optional<double> BundleManagerController::sortDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (auto fast = utcServerDate(*text)) return fast;
    auto date = dateFromServerString(text);
    // A date that is no number sorts as none.
    if (date && std::isfinite(date->secondsSince1970)) return date->secondsSince1970;
    return std::nullopt;
}

bool BundleManagerController::areBundlesInOrder(const MireloBundleItem& a, const MireloBundleItem& b,
                                                BundlesSortType sortBy, bool ascending) {
    return inOrder(sortKey(a, sortBy), sortKey(b, sortBy), ascending);
}

void BundleManagerController::sortBundles(std::vector<MireloBundleItemPtr>& designs, BundlesSortType sortBy,
                                          bool ascending) {
    std::vector<std::pair<SortKey, MireloBundleItemPtr>> keyed;
    keyed.reserve(designs.size());
    for (auto& design : designs) keyed.emplace_back(design ? sortKey(*design, sortBy) : SortKey{}, std::move(design));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [ascending](const auto& a, const auto& b) { return inOrder(a.first, b.first, ascending); });
    for (std::size_t i = 0; i < keyed.size(); ++i) designs[i] = std::move(keyed[i].second);
}

std::optional<std::size_t> BundleManagerController::cellIndex(plat::TableView& table,
                                                              const plat::TableColumnPtr& column, long row) {
    updateSearchArray(searchString, sortBundlesBy, sortDirectionAscending);
    const auto& columns = table.tableColumns();
    auto at = std::find(columns.begin(), columns.end(), column);
    if (at == columns.end() || row < 0 || !mireloBundlesSearchArray) return std::nullopt;
    std::size_t index = std::size_t(row) * columns.size() + std::size_t(at - columns.begin());
    if (index >= mireloBundlesSearchArray->size()) return std::nullopt;
    return index;
}

long BundleManagerController::numberOfRows(plat::TableView& table) {
    updateSearchArray(searchString, sortBundlesBy, sortDirectionAscending);
    if (!mireloBundlesSearchArray || mireloBundlesSearchArray->empty()) return 0;
    long columns = std::max(1L, long(table.tableColumns().size()));
    return (long(mireloBundlesSearchArray->size()) + columns - 1) / columns;
}

plat::Value BundleManagerController::objectValue(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto i = cellIndex(table, column, row);
    if (!i) return {};
    return plat::Value(plat::ObjectPtr((*mireloBundlesSearchArray)[*i]));
}

plat::ViewPtr BundleManagerController::viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto i = cellIndex(table, column, row);
    if (!i) return nullptr;
    auto cell = table.makeView(kCellIdentifier, shared_from_this());
    if (auto card = std::dynamic_pointer_cast<BundleCellView>(cell)) {
        card->setObjectValue((*mireloBundlesSearchArray)[*i]);
        std::weak_ptr<plat::Object> weak = weak_from_this();
        card->cancelButton->setAction([weak](const plat::ObjectPtr& sender) {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->cancelDownload(sender);
        });
    }
    return cell;
}

void BundleManagerController::tableViewDidClick(plat::TableView& table, const plat::TableColumnPtr& column, long row) {
    auto source = table.dataSource();
    if (!source) return;
    if (auto design = std::dynamic_pointer_cast<MireloBundleItem>(source->objectValue(table, column, row).object()))
        openOrDownloadDesign(design);
}

void BundleManagerController::cancelDownload(const plat::ObjectPtr&) {
    auto event = plat::Application::shared().currentEvent();
    if (!event || !bundlesTable_) return;
    auto& table = *bundlesTable_;
    plat::Point p = table.convertPoint(event->locationInWindow(), nullptr);
    long row = table.rowAtPoint(p), column = table.columnAtPoint(p);
    if (column < 0 || column >= long(table.tableColumns().size())) return;
    if (!std::dynamic_pointer_cast<BrowserTableAction>(table.delegate())) return;
    auto source = table.dataSource();
    if (!source) return;
    auto design = std::dynamic_pointer_cast<MireloBundleItem>(
        source->objectValue(table, table.tableColumns()[std::size_t(column)], row).object());
    auto download = design ? design->batchDownload.get().lock() : nullptr;
    if (download) download->cancel();
}

// ---- loading ----------------------------------------------------------------------------------

bool BundleManagerController::isReachable() const { return networking && networking->isReachable(); }

void BundleManagerController::setStateOnMain(BrowserUIState state, bool wait) {
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto block = [weak, state] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->setUIState(state);
    };
    if (wait)
        plat::DispatchQueue::main()->sync(block);
    else
        plat::DispatchQueue::main()->async(block);
}

// A failed online load: its state (or reaction) on the main queue, then the completion once with
// the error, so a caller waiting on the load hears of it.
void BundleManagerController::fail(const std::function<void()>& onMain, const Completion& completion,
                                   plat::Error error) {
    plat::DispatchQueue::main()->async([onMain, completion, error] {
        onMain();
        if (completion) completion(error);
    });
}

void BundleManagerController::reloadBundles(Completion completion) {
    if (networkQueue) networkQueue->cancelAllOperations();
    if (cacheLoadQueue) cacheLoadQueue->cancelAllOperations();
    tags_.clear();
    setState(BundleManagerState::designs);
    setUIState(BrowserUIState::of(Case::loading));
    if (isReachable())
        loadFromNetwork(std::move(completion));
    else
        loadFromCache();
}

plat::Image BundleManagerController::placeholder() const {
    static std::mutex mutex;
    static plat::Image shared;
    std::lock_guard lock(mutex);
    if (!shared && host.imageNamed)
        if (auto image = host.imageNamed("placeholder")) shared = *image;
    return shared;
}

namespace {

// Colours with a hex and no name get the named-colour table's name, else the nearest.
void nameColors(const std::vector<ColorItemPtr>& colors) {
    for (const auto& color : colors) {
        if (!color || !color->hex || (color->name && !color->name->empty())) continue;
        auto name = ColorUtils::namedColors().nameForKey(*color->hex);
        if (!name) name = ColorUtils::colorName(*color->hex);
        if (name) color->name = name;
    }
}

void markBrandbookFonts(const std::vector<FontItemPtr>& fonts, const MireloProjectBrandbook& brandbook) {
    for (const auto& font : fonts) {
        if (!font || !font->postScriptName) continue;
        for (const auto& brand : brandbook.fonts)
            if (brand && brand->postScriptName == font->postScriptName) font->isBrandbook = true;
    }
}

void storeBrandbook(MireloProjectItem& project, const BrowserBrandbookAnswer& answer, bool nameTheColors) {
    project.projectBrandbook = answer.brandbook;
    project.fonts = answer.fonts;
    project.colors = answer.colors;
    project.flatArtboards = answer.flatArtboards;
    if (answer.brandbook) markBrandbookFonts(answer.fonts, *answer.brandbook);
    if (nameTheColors) nameColors(answer.colors);
}

// The cached preview becomes the design's picture on the main queue; nothing when it cannot be read.
void loadCachedPreview(const MireloBundleItemPtr& design, const std::string& path, plat::OperationQueue& queue) {
    auto operation = std::make_shared<CacheLoadOperation>(path);
    std::weak_ptr<CacheLoadOperation> weakOperation = operation;
    operation->setCompletionBlock([weakOperation, design] {
        auto done = weakOperation.lock();
        auto image = done ? done->image() : plat::Image();
        if (image) plat::DispatchQueue::main()->async([design, image] { design->setThumbImage(image); });
    });
    queue.addOperation(operation);
}

void applyNaturalIndexes(const MireloBundleCollectionPtr& list, const MireloProjectItemPtr& project) {
    auto artboards = project ? project->flatArtboards.get() : std::nullopt;
    auto designs = list ? list->array() : std::nullopt;
    if (!artboards || !designs) return;
    for (const auto& design : *designs) {
        auto at = std::find(artboards->begin(), artboards->end(), design->artboardId.get());
        if (at != artboards->end()) design->naturalIndex = std::int64_t(at - artboards->begin());
    }
}

}  // namespace

void BundleManagerController::loadFromCache() {
    if (!projectId) return;
    if (auto project = openProject(); project && host.loadCachedProject) {
        if (auto answer = host.loadCachedProject(project->id)) {
            storeBrandbook(*project, *answer, true);
            if (auto content = host.contentController.lock()) content->updateProject(project);
        }
    }
    auto list = loadCachedBundles(*projectId);
    if (list) applyNaturalIndexes(list, openProject());
    auto designs = list ? list->array() : std::nullopt;
    if (!designs) return setUIState(BrowserUIState::of(Case::unavailable));
    if (designs->empty()) return setUIState(BrowserUIState::of(Case::empty));
    for (const auto& design : *designs) {
        auto path = design->isUpToDate ? design->scaledPreviewPath() : std::nullopt;
        if (path && cacheLoadQueue && plat::fs::exists(*path)) {
            loadCachedPreview(design, *path, *cacheLoadQueue);
        } else {
            design->setThumbImage(placeholder());
        }
    }
    setUIState(BrowserUIState::of(Case::browser));
    mireloBundlesList = list;
    mireloBundlesSearchArray.reset();
    bundlesTable_->reloadData();
}

void BundleManagerController::loadFromNetwork(Completion completion) {
    refreshTable();
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto expired = [weak, completion] {
        plat::DispatchQueue::main()->async([weak, completion] {
            auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock());
            if (!me) return;
            me->sessionExpired();
            if (completion) completion(toError(MireloBundlesServiceError::authError));
        });
    };
    withCheckedAccount(
        auth,
        [weak, completion](std::shared_ptr<Account>) {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock()))
                me->continueAfterTokenRefresh(completion);
        },
        expired);
}

void BundleManagerController::continueAfterTokenRefresh(Completion completion) {
    auto account = auth ? auth->account() : nullptr;
    if (!projectId || !account) {
        // Without a project or an account nothing can be asked; the chain's last step says so.
        return loadBundles(std::move(completion));
    }
    auto forProject = *projectId;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto next = [weak, completion] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock()))
            me->requestProjectUsers(completion);
    };
    if (!host.loadBrandbook) return next();
    host.loadBrandbook(forProject, account,
                       [weak, next, forProject](const BrowserBrandbookAnswer& answer, const std::optional<plat::Error>& error) {
                           auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock());
                           if (me) me->brandbookHandler(answer, error, next, forProject);
                       });
}

void BundleManagerController::brandbookHandler(const BrowserBrandbookAnswer& answer,
                                               const std::optional<plat::Error>& error,
                                               std::function<void()> completion, const std::string& forProjectId) {
    auto project = openProject();
    if (!error && project && project->id == forProjectId) {
        storeBrandbook(*project, answer, true);
        std::weak_ptr<BrowserContentController> content = host.contentController;
        plat::DispatchQueue::main()->async([content, project] {
            if (auto c = content.lock()) c->updateProject(project);
        });
    }
    if (completion) completion();
}

void BundleManagerController::requestProjectUsers(Completion completion) {
    auto account = auth ? auth->account() : nullptr;
    if (!projectId || !account) return loadBundles(std::move(completion));
    auto forProject = *projectId;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto next = [weak, completion] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->loadBundles(completion);
    };
    receiveProjectUsers(
        forProject, account, [next](const plat::Error&) { next(); },
        [weak, next, forProject](std::optional<std::vector<ProjectUserPtr>> users, std::optional<plat::Error> error) {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock()))
                me->usersHandler(users, error, next, forProject);
        });
}

void BundleManagerController::usersHandler(const std::optional<std::vector<ProjectUserPtr>>& users,
                                           const std::optional<plat::Error>& error, std::function<void()> completion,
                                           const std::string& forProjectId) {
    auto project = openProject();
    if (!error && project && project->id == forProjectId) project->users = users;
    if (completion) completion();
}

void BundleManagerController::loadBundles(Completion completion) {
    if (!ServiceAddress::inUse() || !projectId || !networking)
        return fail([me = self()] { me->setUIState(BrowserUIState::of(Case::error)); }, completion,
                    toError(MireloBundlesServiceError::urlError));
    auto forProject = *projectId;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto session = networking->browserSession();
    withCheckedAccount(
        auth,
        [weak, forProject, session, completion](std::shared_ptr<Account> account) {
            receiveBundles(forProject, *account, session,
                           [weak, forProject, completion](MireloBundleCollectionPtr collection,
                                                          std::optional<plat::Error> error) {
                               if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock()))
                                   me->bundlesHandler(collection, error, forProject, completion);
                           });
        },
        [weak, completion] {
            auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock());
            if (me)
                me->fail([me] { me->sessionExpired(); }, completion, toError(MireloBundlesServiceError::authError));
        });
}

void BundleManagerController::bundlesHandler(const MireloBundleCollectionPtr& collection,
                                             const std::optional<plat::Error>& error, const std::string& forProjectId,
                                             Completion completion) {
    auto me = self();
    if (!auth || !auth->account())
        return fail([me] { me->setUIState(BrowserUIState::of(Case::unauthorized)); }, completion,
                    toError(MireloBundlesServiceError::authError));
    if (error) return fail([me] { me->setUIState(BrowserUIState::of(Case::error)); }, completion, *error);
    auto designs = collection ? collection->array() : std::nullopt;
    if (!designs || designs->empty()) {
        // The list and its state change together, on the main queue.
        plat::DispatchQueue::main()->sync([me, collection] {
            me->mireloBundlesList = collection;
            me->mireloBundlesSearchArray.reset();
            me->setUIState(BrowserUIState::of(Case::empty));
        });
        if (completion) completion(std::nullopt);
        return;
    }
    applyNaturalIndexes(collection, openProject());
    plat::DispatchQueue::main()->sync([me, collection] {
        me->mireloBundlesList = collection;
        me->mireloBundlesSearchArray.reset();
    });
    OrveltDatabaseService::refreshBundleQueue()->sync([&] {
        OrveltDatabaseService::cleanBundles(forProjectId, collection, [] {});
    });
    auto account = auth->account();
    receiveProjectMetadata(
        forProjectId, account,
        [me, designs, forProjectId](const plat::Error&) {
            me->loadPreviews();
            plat::DispatchQueue::main()->sync([&] { me->queueSyncedDownloads(*designs, forProjectId); });
        },
        [me, designs, forProjectId](std::optional<std::vector<std::shared_ptr<MireloTagItem>>> items,
                                    std::optional<plat::Error> tagsError) {
            me->tagsHandler(items, tagsError, [me, designs, forProjectId] {
                me->loadPreviews();
                plat::DispatchQueue::main()->sync([&] { me->queueSyncedDownloads(*designs, forProjectId); });
            });
        });
    if (completion) completion(std::nullopt);
}

void BundleManagerController::tagsHandler(const std::optional<std::vector<std::shared_ptr<MireloTagItem>>>& tagItems,
                                          const std::optional<plat::Error>& error, std::function<void()> completion) {
    if (tagItems && !error) {
        auto list = mireloBundlesList;
        if (list) {
            auto items = *tagItems;
            list->forEachItem([items](const MireloBundleItemPtr& design) {
                auto id = design ? design->id.get() : std::nullopt;
                if (!id) return;
                for (const auto& item : items)
                    if (item && item->bundleId == *id) {
                        design->tags = std::make_shared<BundleTagCollection>(item->tags);
                        return;
                    }
            });
            // The chips are made from the list once its tags are in: the write above is queued.
            auto counts = list->tagsCount();
            std::map<std::string, long> tagsCount(counts.begin(), counts.end());
            auto me = self();
            plat::DispatchQueue::main()->sync([me, tagsCount] {
                if (me->tagsContentView) me->tags_ = FlowLayoutService::makeTagViews(tagsCount, me);
            });
        }
    }
    if (completion) completion();
}

void BundleManagerController::queueSyncedDownloads(const std::vector<MireloBundleItemPtr>& designs,
                                                   const std::string& forProjectId) {
    for (const auto& design : designs) {
        if (!ORVSyncProjectManager::isProjectSynced(forProjectId)) continue;
        ORVSyncProjectManager::shared()->queueBundleDownload(design, forProjectId);
    }
    setUIState(BrowserUIState::of(Case::browser));
    bundlesTable_->reloadData();
    layoutTags();
}

void BundleManagerController::sessionExpired() {
    setUIState(BrowserUIState::of(Case::unauthorized));
    auto content = host.contentController.lock();
    auto panel = content ? content->controlPanel() : nullptr;
    if (!panel) return;
    panel->clearSessionData();
    panel->setState(ControlPanelState::login);
    content->renewSession();
}

void BundleManagerController::loadPreviews() {
    auto designs = mireloBundlesList ? mireloBundlesList->array() : std::nullopt;
    if (!designs || designs->empty()) return;
    auto placeholderImage = placeholder();
    for (const auto& design : *designs) {
        auto path = design->isUpToDate ? design->scaledPreviewPath() : std::nullopt;
        if (path && plat::fs::exists(*path)) {
            if (cacheLoadQueue) loadCachedPreview(design, *path, *cacheLoadQueue);
            continue;
        }
        // The grid reads the preview on the main thread.
        plat::DispatchQueue::main()->async([design, placeholderImage] { design->setThumbImage(placeholderImage); });
        auto prefix = design->blobUrlPrefix.get();
        if (!prefix || !networkQueue) continue;
        auto operation = std::make_shared<BundlePreviewOperation>(std::make_shared<BundlePreviewRequest>(*prefix));
        operation->failure = [](const plat::Error& error) {
            std::printf("%s\n", error.localizedDescription().c_str());
        };
        std::weak_ptr<plat::OperationQueue> saveQueue = cacheLoadQueue;
        operation->success = [design, saveQueue](const plat::Data& data) {
            auto scaled = MireloBundleItem::resample(data);
            auto image = scaled ? plat::Image::fromPNG(*scaled) : plat::Image();
            if (!image) return;
            plat::DispatchQueue::main()->async([design, image] { design->setThumbImage(image); });
            auto target = design->scaledPreviewPath();
            if (auto queue = saveQueue.lock(); queue && target)
                queue->addOperation(std::make_shared<CacheSaveOperation>(*scaled, *target));
        };
        networkQueue->addOperation(operation);
    }
}

// ---- refreshes --------------------------------------------------------------------------------

void BundleManagerController::layoutTags() {
    if (tags_.empty()) {
        if (tagsViewHeightConstraint) tagsViewHeightConstraint->constant = 0;
        return;
    }
    if (!tagsContentView) return;
    std::vector<plat::ViewPtr> chips(tags_.begin(), tags_.end());
    plat::Rect frame = FlowLayoutService::layout(tagsContentView, chips, view()->bounds());
    if (tagsViewHeightConstraint)
        tagsViewHeightConstraint->constant =
            state_ == BundleManagerState::designs ? std::min(kTagsBarMaximum, frame.height()) + kTagsBarMargin : 0.0;
    if (tagsScrollView) {
        tagsScrollView->contentView()->setFrame(frame);
        tagsScrollView->contentView()->scrollToPoint({0, 0});
    }
}

void BundleManagerController::refreshTable() {
    double now = plat::clock().monotonic();
    if (now - lastUpdateTime.load() <= kRefreshInterval) {
        if (serialQueueRunning.load() == 0) scheduleTableReload();
        return;
    }
    lastUpdateTime = now;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    plat::DispatchQueue::main()->async([weak] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->reloadVisibleCells();
    });
    if (serialQueueRunning.load() <= 1) scheduleTableReload();
}

void BundleManagerController::scheduleTableReload() {
    ++serialQueueRunning;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    localQueue->async([weak] {
        plat::DispatchQueue::main()->async([weak] {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->pendingTableReload();
        });
    });
}

void BundleManagerController::pendingTableReload() {
    if (plat::clock().monotonic() - lastUpdateTime.load() >= kRefreshInterval) {
        if (serialQueueRunning.load() == 1) {
            if (bundlesTable_) bundlesTable_->reloadData();
        } else {
            reloadVisibleCells();
        }
    }
    --serialQueueRunning;
}

void BundleManagerController::reloadVisibleCells() {
    if (!bundlesTable_ || !bundlesTableScrollView) return;
    plat::Rect visible = bundlesTableScrollView->contentView()->bounds();
    auto [first, count] = bundlesTable_->rowsInRect(visible);
    plat::IndexSet rows;
    for (long r = first; r < first + count; ++r) rows.insert(r);
    bundlesTable_->reloadData(rows, bundlesTable_->columnIndexesInRect(visible));
}

void BundleManagerController::refreshTableLater(const MireloBundleCollectionPtr& list) {
    std::weak_ptr<plat::Object> weak = weak_from_this();
    plat::DispatchQueue::main()->async([weak, list] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->refreshTable();
    });
}

void BundleManagerController::bundleDownloadedNotification() { refreshTableLater(nullptr); }

void BundleManagerController::refreshBundlesFromDatabase() {
    if (!projectId) return;
    auto forProject = *projectId;
    auto list = mireloBundlesList;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    OrveltDatabaseService::refreshBundleQueue()->sync([&] {
        OrveltDatabaseService::cleanBundles(forProject, list, [weak] {
            plat::DispatchQueue::main()->async([weak] {
                auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock());
                if (me && me->bundlesTable_ && me->bundlesTable_->window()) me->bundlesTable_->reloadData();
            });
        });
    });
}

// ---- search -----------------------------------------------------------------------------------

void BundleManagerController::showSearch(bool opened, const std::string& text) {
    searchOpened = opened;
    searchViewHeight = opened ? kSearchBarHeight : 0.0;
    if (searchBarHeightConstraint) searchBarHeightConstraint->constant = searchViewHeight;
    if (auto bar = searchField->superview()) bar->setHidden(!opened);
    if (auto panel = controlPanel(); panel && host.imageNamed)
        if (auto button = panel->searchButton())
            if (auto image = host.imageNamed(opened ? "search-icon-active" : "search-icon")) button->setImage(*image);
    searchField->setStringValue(text);
    if (opened && !text.empty())
        applySearch(text);
    else
        clearSearch();
    if (auto window = view()->window()) {
        window->makeFirstResponder(opened ? plat::ViewPtr(searchField) : nullptr);
        // Typing goes on after the text.
        if (auto editor = window->fieldEditor(false, searchField))
            editor->setSelectedRange(plat::Range{plat::AttributedString(text).length(), 0});
    }
}

void BundleManagerController::onDoneAction() {
    searchField->setStringValue("");
    showSearch(false, "");
}

void BundleManagerController::clearSearch() {
    searchField->count = 0;
    searchField->setNeedsDisplay(true);
    searchString.reset();
    if (uiState_ && uiState_->is(Case::noDesignsWithTags)) return;
    setUIState(BrowserUIState::of(Case::browser));
    bundlesTable_->reloadData();
}

void BundleManagerController::applySearch(const std::string& text) {
    searchString = text;
    updateSearchArray(searchString, sortBundlesBy, sortDirectionAscending);
    long count = mireloBundlesSearchArray ? long(mireloBundlesSearchArray->size()) : 0;
    searchField->count = count;
    searchField->setNeedsDisplay(true);
    if (count == 0) return setUIState(BrowserUIState::of(Case::searchIsEmpty));
    setUIState(BrowserUIState::of(Case::browser));
    bundlesTable_->reloadData();
}

void BundleManagerController::controlTextDidChange(plat::TextField& field) {
    if (&field != searchField.get()) return;
    offerSearchCompletions(view()->window(), searchField, completePosting, commandHandling);
    if (!field.stringValue().empty())
        applySearch(field.stringValue());
    else
        clearSearch();
}

std::vector<std::string> BundleManagerController::completions(plat::TextField&, plat::TextView& editor,
                                                             plat::Range range) {
    auto designs = mireloBundlesList ? mireloBundlesList->array() : std::nullopt;
    if (!designs) return {};
    std::u16string text = plat::text::toUTF16(editor.string());
    std::size_t start = std::min(range.location, text.size());
    std::string partial = plat::text::fromUTF16(text.substr(start, std::min(range.length, text.size() - start)));
    std::vector<std::string> names;
    for (const auto& design : *designs) {
        // A design without a name offers nothing to complete.
        auto name = design ? design->name.get() : std::nullopt;
        if (name && plat::text::lowercased(*name).rfind(plat::text::lowercased(partial), 0) == 0) names.push_back(*name);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return plat::text::localizedStandardCompare(a, b) < 0;
    });
    return names;
}

bool BundleManagerController::doCommandBySelector(plat::TextField&, plat::TextView& editor,
                                                  const std::string& selector) {
    return performSearchCommand(editor, selector, commandHandling);
}

void BundleManagerController::controlTextDidEndEditing(plat::TextField& field) {
    if (&field != searchField.get() || field.stringValue().empty()) return;
    searchField->addRecent(field.stringValue());
}

void BundleManagerController::didToggleSortingType(SortBy sortBy, bool ascending) {
    sortBundlesBy = sortBy == SortBy::Name      ? BundlesSortType::Name
                    : sortBy == SortBy::Natural ? BundlesSortType::Natural
                                                : BundlesSortType::Date;
    sortDirectionAscending = ascending;
    if (bundlesTable_) bundlesTable_->reloadData();
}

// ---- downloads --------------------------------------------------------------------------------

void BundleManagerController::showAlert(const std::string& text, plat::AlertStyle style, bool asSheet) {
    if (host.alerts) host.alerts->showAlert(text, style, asSheet);
}

void BundleManagerController::downloadBundle(const MireloBundleItemPtr& item, const std::string& bucket,
                                             DownloadCompletion completion) {
    auto id = item ? safeId(*item) : std::nullopt;
    // The id names the archive and the folder: without a usable one nothing is queued or removed.
    if (!item || !item->blobUrlPrefix.get() || !item->bundle.get() || !id) {
        if (completion) completion(DesignDownloadError::bundleError);
        return;
    }
    auto expired = [completion] {
        plat::DispatchQueue::main()->async([completion] {
            if (completion) completion(DesignDownloadError::authExpired);
        });
    };
    auto me = self();
    withCheckedAccount(
        auth,
        [me, item, bucket, completion](std::shared_ptr<Account>) { me->queueArchiveDownload(item, bucket, completion); },
        expired);
}

void BundleManagerController::queueArchiveDownload(const MireloBundleItemPtr& item, const std::string& bucket,
                                                   DownloadCompletion completion) {
    FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");
    auto me = self();
    DownloadAction action(
        bucket, *item->bundle.get(), *item->blobUrlPrefix.get() + "/bundle.tar.gz", item->date.get(),
        !item->isExistsAtLocalPath(), true,
        [me, item, completion](std::optional<DownloadAction> started) {
            plat::DispatchQueue::main()->async(
                [me, item, completion, started] { me->startArchiveDownload(item, started, completion); });
        },
        nullptr, [] { return true; }, SynchronizationPriority::main);
    RemoteFileSynchronizer::shared()->addDownloadAction(std::move(action));
}

void BundleManagerController::startArchiveDownload(const MireloBundleItemPtr& item,
                                                   const std::optional<DownloadAction>& action,
                                                   DownloadCompletion completion) {
    auto address = action ? action->downloadingFileURL : std::nullopt;
    auto url = address ? plat::URL::fromString(timestampedArchiveAddress(*address)) : std::nullopt;
    // An address that is no URL answers at once and leaves the cached copy alone.
    if (!url) {
        item->setProgressPoints(0);
        item->setLoaderState(DeliveryState::Error);
        item->setProgressMessage("Error");
        if (action) RemoteFileSynchronizer::shared()->deliveryState(action, DeliveryState::Error);
        if (completion) completion(DesignDownloadError::bundleError);
        return;
    }
    item->setProgressPoints(0.01);
    removeLocalBundle(item->id.get().value_or(""), false);
    auto delegate = std::make_shared<BundleBatchDownloadDelegate>(
        std::move(completion), item, auth, networking ? networking->dataSession() : nullptr, action);
    auto download = BatchDownloader()->downloadWithURL(*url, delegate, std::nullopt);
    item->batchDownload = download;
    download->resume();
}

void BundleManagerController::downloadDesign(const MireloBundleItemPtr& item) {
    if (!item) return;
    if (host.tracker) host.tracker->track("downloaded-bundle-xc", item->projectId.get(), item->id.get());
    if (host.analytics) host.analytics->send("DownloadDesign");
    if (!projectId) return;
    downloadedBundle = item;
    std::weak_ptr<BundleManagerController> weak = self();
    downloadBundle(item, *projectId,
                   [weak, item](DesignDownloadError error) { designDownloadCompleted(error, weak, item); });
}

void BundleManagerController::designDownloadCompleted(DesignDownloadError error,
                                                      const std::weak_ptr<BundleManagerController>& controller,
                                                      const MireloBundleItemPtr& item) {
    auto me = controller.lock();
    if (!me) return;
    switch (error) {
        case DesignDownloadError::bundleError:
        case DesignDownloadError::accountError:
            me->refreshTable();
            plat::DispatchQueue::main()->async(
                [me] { me->showAlert("Design is corrupted", plat::AlertStyle::Informational, true); });
            break;
        case DesignDownloadError::authExpired:
            plat::DispatchQueue::main()->async([me] {
                auto content = me->host.contentController.lock();
                auto panel = content ? content->controlPanel() : nullptr;
                if (!panel) return;
                panel->clearSessionData();
                panel->setState(ControlPanelState::login);
                content->renewSession();
            });
            break;
        case DesignDownloadError::none:
            plat::DispatchQueue::main()->async([me, item] {
                auto content = me->host.contentController.lock();
                if (content && me->downloadedBundle == item) content->openBundle(item);
            });
            break;
        case DesignDownloadError::deliveryError:
        case DesignDownloadError::cancelled: me->refreshTable(); break;
    }
}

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
          return std::move(action);
      }()) {}

void Delegate::setItemState(DeliveryState state, std::optional<double> points, bool withMessage) {
    if (points) mireloBundleItem->setProgressPoints(*points);
    mireloBundleItem->setLoaderState(state);
    if (withMessage) mireloBundleItem->setProgressMessage(rawValue(state));
    // The action is registered under the design, the item reports under its version: tell both.
    if (action_) RemoteFileSynchronizer::shared()->deliveryState(action_, state);
}

void Delegate::finish(DesignDownloadError error) {
    if (finished_.exchange(true)) return;
    if (callback_) callback_(error);
}

void Delegate::batchDownloadStateChanged(const BatchDownloadPtr&, BatchDownloadState state, BatchDownloadState) {
    // Two state reports that ran after the transfer ended may both read "completed".
    if (inflating_ || finished_) return;
    bool cancelled = state == BatchDownloadState::cancelled;
    setItemState(deliveryStateFor(state), cancelled ? std::optional(0.0) : std::nullopt);
    if (state == BatchDownloadState::completed) startInflating();
    if (cancelled) finish(DesignDownloadError::cancelled);
}

void Delegate::batchDownloadProgress(const BatchDownloadPtr&, std::int64_t written, std::int64_t expected, float) {
    // A report queued before a cancel arrives after it; the card stays at 0.
    if (finished_ || inflating_) return;
    if (auto points = transferPercentage(written, expected)) mireloBundleItem->setProgressPoints(double(*points));
}

std::optional<std::string> Delegate::batchDownloadDestination(const BatchDownloadPtr&, plat::URLSession&,
                                                              const std::string&) {
    auto id = safeId(*mireloBundleItem);
    if (!id) return std::nullopt;
    return designCacheFolder() + "/" + *id + ".tar.gz";
}

void Delegate::batchDownloadFinished(const BatchDownloadPtr& download, const std::optional<plat::Error>& error) {
    if (!isFailedTransfer(download, error)) return;
    setItemState(DeliveryState::Error, 0);
    finish(DesignDownloadError::deliveryError);
}

void Delegate::startInflating() {
    if (inflating_.exchange(true)) return;
    setItemState(DeliveryState::Inflating, std::nullopt);
    auto account = auth ? auth->account() : nullptr;
    if (!account || !session) {
        setItemState(DeliveryState::Error, 0, false);
        return finish(DesignDownloadError::accountError);
    }
    auto me = std::static_pointer_cast<Delegate>(shared_from_this());
    receiveBundleDataJson(*mireloBundleItem, account, session,
                          [me](std::optional<plat::Data> data, std::optional<plat::Error> error) {
                              me->dataJsonHandler(data, error);
                          });
}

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
        return finish(DesignDownloadError::bundleError);
    }
    mireloBundleItem->writeDataJson(data);
    setItemState(DeliveryState::Delivered, 0, false);
    finish(DesignDownloadError::none);
}

}  // namespace mirelo
