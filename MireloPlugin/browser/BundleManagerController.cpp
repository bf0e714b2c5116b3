// The design list's making, its views and its states; the grid, the order, the search, the loading
// and the downloads are in the BundleManagerController*.cpp files beside it.
#include "browser/BundleManagerController.h"

#include <algorithm>

#include "cache/DesignListInterfaces.h"
#include "cache/SyncProjectManager.h"
#include "clock/Clock.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

using Case = BrowserUIState::Case;
// Either of these two notifications makes the visible list run refreshBundlesFromDatabase.
constexpr const char* kNewMessageNotification = "NewMessageNotification";
constexpr const char* kHideBubbleNotification = "HideBubbleNotification";

// The list's own view tells the default centre when its frame changes, as a view that posts
// frame notifications does.
class FramePostingView : public plat::View {
public:
    using plat::View::View;
    void setFrame(const plat::Rect& frame) override {
        // The base class goes first, so observers already find the new frame. The view passes
        // itself as the sender, which lets a list listen to its own view alone.
        plat::View::setFrame(frame);
        plat::NotificationCenter::defaultCenter().post(BundleManagerController::kFrameDidChangeNotification,
                                                       shared_from_this());
    }
};

// The design list as the Simulator overlay's chooser drives it.
class ChooserDesignList final : public plat::Object, public BundleManagerControllerInterface {
public:
    std::string className() const override { return "BundleManagerController"; }
    // This and the next setters just assign fields of the wrapped list; a load begins with
    // reloadBundles.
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
    // Asking for view() makes the list build its views at once, so the chooser can use it without
    // ever showing it. The list has to be in its shared_ptr by then, because loadView calls
    // self().
    const std::shared_ptr<BundleManagerController> list_ = [] {
        auto list = std::make_shared<BundleManagerController>();
        list->view();
        return list;
    }();
};

}  // namespace

void BundleManagerController::registerInStoryboard() {
    // Each instantiation from the storyboard gets a fresh adapter with a list of its own.
    plat::Storyboard::registerController(kDesignChooserStoryboard, kChooserBundleManagerIdentifier,
                                         [] { return std::make_shared<ChooserDesignList>(); });
}

BundleManagerController::BundleManagerController()
    : lastUpdateTime(plat::clock().monotonic()),
      localQueue(plat::DispatchQueue::serial(std::string(kReverseDomainPrefix) +
                                             ".ORVSyncProjectManager.BundleBatchDownloadDelegate")) {}

// Covers a list that is destroyed while still shown, when viewDidDisappear has not yet removed its
// observers.
BundleManagerController::~BundleManagerController() {
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
}

// Works only once a shared_ptr owns the controller, so it can't be called from the constructor.
std::shared_ptr<BundleManagerController> BundleManagerController::self() {
    return std::static_pointer_cast<BundleManagerController>(
        std::dynamic_pointer_cast<plat::ViewController>(shared_from_this()));
}

void BundleManagerController::setPlugin(const BrowserPlugin& plugin) {
    auth = plugin.auth;
    cacheLoadQueue = plugin.cacheLoadQueue;
    networkQueue = plugin.networkQueue;
}

// Null both when the content controller is gone and when no project is open.
MireloProjectItemPtr BundleManagerController::openProject() const {
    auto content = host.contentController.lock();
    return content ? content->projectItem() : nullptr;
}

void BundleManagerController::resetForNewProject() {
    // The project left: its requests end and their replies are dropped.
    shownProject_->leave();
    // The field doesn't exist until loadView has run, and a project may be opened before that.
    if (searchField) searchField->setStringValue("");
    // The old designs and their search result go together, so neither can outlive the other. The
    // table is not reloaded by this method.
    mireloBundlesList.reset();
    mireloBundlesSearchArray.reset();
}

// Builds the page in a fixed order: first the views, then their place in the tree, then the
// constraints between them, and last the table's data source and delegate. The frames are starting
// values, a 30-point strip over 570 points of content in a 600-point page, which the constraints
// replace at the first layout.
void BundleManagerController::loadView() {
    auto root = std::make_shared<FramePostingView>(plat::Rect(0, 0, 600, 600));
    setView(root);
    auto searchBar = makeSearchBar();
    summaryChooserView = std::make_shared<ORVSummaryChooserView>(plat::Rect(0, 0, 600, kChooserStripHeight));
    summaryReplacementView = std::make_shared<ORVSummaryReplacementView>(plat::Rect(0, 30, 600, 570));
    // Stays hidden until setState chooses the summary page.
    summaryReplacementView->setHidden(true);
    scrollView = std::make_shared<plat::View>(plat::Rect(0, 30, 600, 570));
    tagsScrollView = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, 600, 0));
    // Kept as a member because the states collapse the tags bar by setting this constant to 0.
    tagsViewHeightConstraint = plat::LayoutConstraint::make(tagsScrollView, plat::LayoutAttribute::Height,
                                                            plat::LayoutRelation::Equal, nullptr,
                                                            plat::LayoutAttribute::NotAnAttribute, 1, 0);
    tagsScrollView->addConstraint(tagsViewHeightConstraint);
    auto grid = makeGrid(plat::Rect(0, 0, 600, 570), kRowHeight, kCellIdentifier,
                         [] { return std::make_shared<BundleCellView>(); });
    bundlesTable_ = grid.table;
    bundlesTableScrollView = grid.scroll;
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
    // The grid hangs from the bottom of the tags bar, so a bar collapsed to 0 leaves it the full
    // height.
    pin(bundlesTableScrollView, A::Top, tagsScrollView, A::Bottom);
    pin(bundlesTableScrollView, A::Bottom, scrollView, A::Bottom);
    makeStatusArea(plat::Rect(0, 30, 600, 570), plat::Rect(0, 280, 600, 34));
    // The status area is added last and so lies over the grid, which matters when both are
    // visible, as for noDesignsWithTags. All of them must be in the root before pinBrowserPage
    // relates them to one another.
    for (const plat::ViewPtr& v : {plat::ViewPtr(searchBar), plat::ViewPtr(summaryChooserView), scrollView,
                                   plat::ViewPtr(summaryReplacementView), loaderView})
        root->addSubview(v);
    // showSearch moves this constant between 0 and 29 to close and open the bar.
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
    // The notification centre keeps the handlers, so they hold the list weakly; a strong pointer
    // would keep the list alive for as long as it is registered. A notification arriving after its
    // end does nothing.
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto on = [weak](void (BundleManagerController::*handler)()) {
        return [weak, handler](const plat::Notification&) {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) ((*me).*handler)();
        };
    };
    // Limited to this list's own view, since every such view posts under the same name. The
    // registrations below accept any sender.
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
    // The list can be told to appear again without having left. Going on would register the
    // observers a second time and run each handler twice per notification.
    if (isVisible) return;
    observeNotifications();
    if (tagsContentView && mireloBundlesList)
        tags_ = FlowLayoutService::makeTagViews(mireloBundlesList->tagsCount(), self());
    // Raised just for the reload that follows, so the grid can tell this first fill from later
    // reloads.
    isNewProjectAvailable = true;
    bundlesTable_->reloadData();
    isNewProjectAvailable = false;
    layoutColumns();
    layoutTags();
    bundlesTable_->setIntercellSpacing(plat::Size{0, 0});
    isVisible = true;
    // Coming back starts on the designs page, even if the summary was showing when the list left.
    setState(BundleManagerState::designs);
    searchField->countItemIn = CountItemIn::designs;
    searchField->setNeedsDisplay(true);
    searchField->setDelegate(self());
    if (!searchField->stringValue().empty()) showSearch(!searchOpened, "");
    // Whatever the bar looked like before, it ends up closed with an empty field and the search
    // cleared.
    showSearch(false, "");
    searchField->setStringValue("");
}

void BundleManagerController::viewDidDisappear() {
    plat::ViewController::viewDidDisappear();
    // A view that still has a superview was not taken out of its page, so it keeps its observers
    // and stays marked visible.
    if (view()->superview()) return;
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
    // Together with the emptied observers_, this lets the next viewWillAppear do its full set-up
    // again.
    isVisible = false;
    downloadedBundle.reset();
    // With the bar open, showSearch also clears the search and resets the icon and height; with it
    // closed, emptying the field is enough.
    if (searchOpened)
        showSearch(false, "");
    else
        searchField->setStringValue("");
}

// Fills the strip above the grid and then the summary page. It needs the views from loadView;
// without the strip it logs and stops, so the summary isn't set up either.
void BundleManagerController::setupSummaryChooser() {
    if (!summaryChooserView) return plat::log("ERROR: summaryChooserView is nil");
    auto board = plat::Storyboard::named(ORVSummaryChooserController::kStoryboard);
    summaryChooserController =
        board ? board->instantiate<ORVSummaryChooserController>(ORVSummaryChooserController::kIdentifier) : nullptr;
    // Reached when the storyboard is missing or has no such controller; a plain one is made so the
    // strip still gets its buttons.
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
    // The constraints take effect at the next layout pass; until then this frame gives the chooser
    // the strip's size.
    chooserView->setFrame(summaryChooserView->bounds());
    setupSummaryView();
}

void BundleManagerController::setupSummaryView() {
    if (!summaryReplacementView) return plat::log("ERROR: summaryReplacementView is nil");
    auto objects = plat::Nib::instantiate("ProjectSummaryViewController", nullptr);
    std::shared_ptr<plat::ViewController> summary;
    // Takes the first view controller among the nib's objects. A nib that can't be loaded counts
    // as an empty list, and the summary page then stays blank.
    for (const auto& object : objects.value_or(std::vector<plat::ObjectPtr>{}))
        if ((summary = std::dynamic_pointer_cast<plat::ViewController>(object))) break;
    if (!summary) return;
    auto summaryView = summary->view();
    summaryView->setFrame(summaryReplacementView->bounds());
    summaryView->setAutoresizesSubviews(true);
    summaryView->setAutoresizingMask(63);
    summaryReplacementView->addSubview(summaryView);
    // A summary without this interface is still shown, but gets no content controller to ask for
    // windows.
    if (auto projectSummary = std::dynamic_pointer_cast<BrowserProjectSummary>(summary))
        projectSummary->setDelegate(host.contentController);
    projectSummaryViewController = summary;
}

// ---- states -----------------------------------------------------------------------------------

std::string BundleManagerController::noDesignsWithTagsText(const std::vector<std::string>& tags) {
    // Names at most three tags, each shortened by truncated with a limit of 30, and counts the
    // rest: for a, b, c, d and e the second line reads "a" and "b" and "c" (and 2 more). With
    // exactly three tags the count is left out.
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
    // Stored even when it can't be drawn yet, so a later showState can still bring it up. No state
    // at all leaves the designs page as it is.
    uiState_ = std::move(state);
    showState();
}

void BundleManagerController::showState() {
    auto panel = controlPanel();
    // Testing isViewLoaded avoids building the views merely to show a state.
    if (!panel || !isViewLoaded()) return;
    // Beside an open design only the status area follows the state, and just to say that no design
    // has the chosen tags; even loading shows nothing. The strip, the grid and the panel's buttons
    // are left alone.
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
    // On the login and projects pages the panel's buttons are not this list's to change.
    if (panel->state() != ControlPanelState::designs || !uiState_) return;
    // One row of settings per state, applied together below, so nothing of the previous state
    // lingers. The rows list their values in the order of these fields.
    struct Look {
        std::optional<std::string> text;  // none: unchanged
        bool loader, spinning, collapse, strip, grid, search, refresh;
    };
    Look look{};
    switch (uiState_->kind) {
        // Both buttons are off while loading, so the panel's refresh button can't start a second
        // load on top of this one.
        case Case::loading: look = {"Loading...", true, true, true, false, false, false, false}; break;
        // The text is left alone because the status area is hidden; reset, in contrast, empties
        // it.
        case Case::browser: look = {std::nullopt, false, false, false, true, true, true, true}; break;
        // As in the other failure states, the grid and strip go but refresh stays enabled, so the
        // user can try again.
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
            // The text is built from searchString at this moment, so the search has to be set
            // before the state. Strip and search button stay usable for changing the search, while
            // the tags bar keeps its height.
            look = {"Seems like you don't have any designs where name contains \"" + searchString.value_or("") + "\".",
                    true, false, false, true, false, true, false};
            break;
        case Case::noDesignsWithTags:
            // The tags bar is not collapsed, so the chips that led here can still be switched off.
            // The grid stays visible beneath the message.
            look = {noDesignsWithTagsText(uiState_->tags), true, false, false, true, true, true, true};
            break;
    }
    loaderView->setHidden(!look.loader);
    if (look.text) loadingLabel->setStringValue(*look.text);
    if (look.spinning)
        loadingIndicator->startAnimation();
    else
        loadingIndicator->stopAnimation();
    // Works in one direction: no state here gives the bar its height back. setState calls
    // layoutTags when the designs page returns.
    if (look.collapse && tagsViewHeightConstraint) tagsViewHeightConstraint->constant = 0;
    summaryChooserView->setHidden(!look.strip);
    bundlesTableScrollView->setHidden(!look.grid);
    // setState writes to this same button, so the later of the two calls decides whether it is
    // enabled.
    if (auto button = panel->searchButton()) button->setEnabled(look.search);
    if (auto button = panel->refreshButton()) button->setEnabled(look.refresh);
}

// Switches between the designs and the summary page. Most views are tested for null because the
// chooser and the page may not have been made yet.
void BundleManagerController::setState(BundleManagerState state) {
    state_ = state;
    bool summary = state == BundleManagerState::summary;
    if (summaryChooserController) summaryChooserController->updateButtons(summary);
    if (summary) {
        // The bar has to close before its button is disabled below, or the summary would keep a
        // search that the button can't close.
        if (searchOpened) showSearch(false, "");
        if (tagsViewHeightConstraint) tagsViewHeightConstraint->constant = 0;
        downloadedBundle.reset();
    } else {
        layoutTags();
    }
    if (summaryChooserController) summaryChooserController->sortingButton->setEnabled(!summary);
    if (auto panel = controlPanel())
        if (auto button = panel->searchButton()) button->setEnabled(!summary);
    // These two lines keep exactly one of the pages visible. The status area is not touched here;
    // it follows showState.
    if (summaryReplacementView) summaryReplacementView->setHidden(!summary);
    if (scrollView) scrollView->setHidden(summary);
}

// In a popover the two page buttons disappear, so the user can't switch pages with them there. The
// value reaches only what exists at the time of the call, and setupSummaryChooser doesn't read it
// back, so the chooser has to be made first.
void BundleManagerController::setInPopover(bool inPopover) {
    inPopover_ = inPopover;
    if (summaryChooserController) {
        summaryChooserController->designsButton->setHidden(inPopover);
        summaryChooserController->summaryButton->setHidden(inPopover);
    }
    if (summaryChooserView) {
        summaryChooserView->inPopover = inPopover;
        // Changing the flag alone wouldn't repaint the strip; the same goes for the summary view
        // below.
        summaryChooserView->setNeedsDisplay(true);
    }
    if (summaryReplacementView) {
        summaryReplacementView->inPopover = inPopover;
        summaryReplacementView->setNeedsDisplay(true);
    }
}

}  // namespace mirelo
