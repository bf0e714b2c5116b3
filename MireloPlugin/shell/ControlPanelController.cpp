/*
 * Builds the toolbar strip and moves its window between four pages: login, projects, designs and
 * canvas. setState records the page, cancels a project request under way and has updateControls
 * show the buttons that belong to it; the button actions then ask the window's content for the
 * list to embed or to present as a popover. Notifications of signing in, signing out and refused
 * requests lead into the same path. The content and the plugin may be absent, so methods test them
 * before use. The controller must be owned by a shared_ptr before its view loads, because the
 * handlers refer back to it.
 */
#include "shell/ControlPanelController.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "browser/BundleManagerController.h"
#include "browser/PreviewViewController.h"
#include "browser/ProjectsListController.h"
#include "browser/TagsViewController.h"
#include "browser/VersionViewController.h"
#include "cache/ContentPages.h"
#include "cache/OrveltDatabaseService.h"
#include "common/ORVAlertService.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLSession.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/OrveltNetworking.h"
#include "service/ProjectsService.h"
#include "service/RestRequest.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltToolbarButton.h"
#include "ui/Containers.h"
#include "ui/Popover.h"
#include "ui/SystemImages.h"
#include "web/URLCache.h"

namespace mirelo {

namespace {

constexpr double kDesignsPopoverSide = 600;
constexpr const char* kLightAppearance = "NSAppearanceNameAqua";

// Letters, marks, digits and white space: what typing into a list's search may start with.
bool isSearchTypingOnly(const std::string& characters) {
    // ICU's U8_NEXT works on unsigned bytes and moves i past one whole code point at a time, so a
    // letter of several bytes is judged once.
    const auto* bytes = reinterpret_cast<const uint8_t*>(characters.data());
    int32_t length = int32_t(characters.size()), i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8; one such sequence rejects the whole
        // string.
        if (c < 0) return false;
        int8_t type = u_charType(c);
        // The range tests work because ICU numbers its general categories in a row: letters 1 to
        // 5, marks 6 to 8, numbers 9 to 11. A lowercase "é" has category 2 and passes; a hyphen
        // has 19, is not white space either, and fails.
        bool letterOrMark = (type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER) ||
                            (type >= U_NON_SPACING_MARK && type <= U_COMBINING_SPACING_MARK);
        bool number = type >= U_DECIMAL_DIGIT_NUMBER && type <= U_OTHER_NUMBER;
        if (!letterOrMark && !number && !u_isUWhiteSpace(c)) return false;
    }
    // An empty string gets here too and counts as typing, so the caller has to test for it first.
    return true;
}

std::shared_ptr<plat::Button> panelButton(const std::string& title) {
    auto button = std::make_shared<plat::Button>(plat::Rect(0, 0, 90, 24), title);
    button->setBordered(false);
    return button;
}

// A breadcrumb's delimiter: the platform's right chevron between two of its buttons.
std::shared_ptr<plat::View> breadcrumbDelimiter() {
    auto delimiter = std::make_shared<plat::ImageView>(plat::Rect(0, 0, 8, 24));
    delimiter->setImage(plat::goRightImage());
    // Without scaling the chevron keeps its own size inside the 8 by 24 frame.
    delimiter->setImageScaling(plat::ImageView::Scaling::None);
    return delimiter;
}

}  // namespace

ControlPanelController::ControlPanelController() = default;

ControlPanelController::~ControlPanelController() {
    // The default center outlives the strip, so its registrations have to be taken back here.
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
}

void ControlPanelController::setMireloPlugin(const std::shared_ptr<MireloPlugin>& plugin) { mireloPlugin_ = plugin; }

// ---- view -------------------------------------------------------------------------------------

void ControlPanelController::loadView() {
    auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 900, 40));
    setView(view);
    navigationProjectButton = panelButton("Projects");
    delimeterDesignView = breadcrumbDelimiter();
    navigationDesignButton = panelButton("");
    delimeterCanvasView = breadcrumbDelimiter();
    navigationCanvasButton = panelButton("");
    // The platform's search button of a toolbar: the magnifier alone, at its own size; the lists
    // swap its image while their search is open.
    searchButtonOutlet = panelButton("");
    searchButtonOutlet->setImage(ShellResources::image("search-icon"));
    searchButtonOutlet->setToolTip("Search");
    refreshButtonOutlet = panelButton("Refresh");
    canvasControls = std::make_shared<plat::View>(plat::Rect(0, 0, kCanvasControlsWidth, 24));
    versionButton = panelButton("");
    versionButton->setFrameSize(plat::Size{65, 24});
    tagsButton = panelButton("Tags");
    // Tags takes what the version button's 65 leaves of the group's width.
    tagsButton->setFrame(plat::Rect(65, 0, kCanvasControlsWidth - 65, 24));
    menuButton = panelButton("");
    menuButton->setImage(ShellResources::image("account_menu"));
    menuButton->setToolTip("Account");
    attachButton = panelButton("Attach");
    attachButton->setFrameSize(plat::Size{50, 24});
    closeButton = panelButton("Close");
    closeButton->setFrameSize(plat::Size{50, 24});
    canvasControls->addSubview(versionButton);
    canvasControls->addSubview(tagsButton);
    // The width starts at 0, so the group takes no room until updateControls gives it
    // kCanvasControlsWidth on the canvas page. The constraint has to exist before setState at the
    // end of this method, which writes its constant.
    canvasControlsConstraint = plat::LayoutConstraint::make(canvasControls, plat::LayoutAttribute::Width,
                                                            plat::LayoutRelation::Equal, nullptr,
                                                            plat::LayoutAttribute::NotAnAttribute, 1, 0);
    canvasControls->addConstraint(canvasControlsConstraint);
    // The breadcrumb from the left; the list buttons, the canvas controls, the menu and the window's
    // own buttons at the right end, each at its own size. Hidden controls take no place, and in a
    // narrow window the breadcrumb's names give way (the design's first) so that the window's
    // buttons stay inside it.
    auto row = std::make_shared<plat::StackView>(view->bounds());
    row->setOrientation(plat::Orientation::Horizontal);
    row->setSpacing(4);
    row->setEdgeInsets({0, 8, 0, 8});
    row->setAlignment(int(plat::LayoutAttribute::CenterY));
    row->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    view->addSubview(row);
    for (const auto& item : std::initializer_list<std::shared_ptr<plat::View>>{navigationProjectButton, delimeterDesignView, navigationDesignButton, delimeterCanvasView,
                             navigationCanvasButton})
        row->addView(item, plat::StackViewGravity::Leading);
    for (const auto& item : std::initializer_list<std::shared_ptr<plat::View>>{
             searchButtonOutlet, refreshButtonOutlet, canvasControls, menuButton, attachButton, closeButton})
        row->addView(item, plat::StackViewGravity::Trailing);
    // A lower priority gives way first, so 200 goes before 300. Each chevron shares the priority
    // of the name to its right, so that no delimiter is left pointing at a missing name.
    const std::pair<plat::ViewPtr, double> giveWay[] = {{delimeterCanvasView, 200}, {navigationCanvasButton, 200},
                                                       {delimeterDesignView, 300}, {navigationDesignButton, 300}};
    for (const auto& [item, priority] : giveWay) row->setVisibilityPriority(priority, item);

    // shared_from_this works only once a shared_ptr owns the controller, which is why the actions
    // are connected here and not in the constructor.
    auto me = std::static_pointer_cast<ControlPanelController>(shared_from_this());
    // This action takes no sender, so it needs a lambda. The capture is weak because the
    // controller owns the button: a strong one would close a cycle and keep both alive.
    navigationProjectButton->setAction([weak = std::weak_ptr(me)](const plat::ObjectPtr&) {
        if (auto panel = weak.lock()) panel->onNanvigationProjectAction();
    });
    navigationDesignButton->setTargetAction(me, &ControlPanelController::onNanvigationDesignAction);
    navigationCanvasButton->setTargetAction(me, &ControlPanelController::onNanvigationCanvasAction);
    refreshButtonOutlet->setTargetAction(me, &ControlPanelController::refreshButtonAction);
    searchButtonOutlet->setTargetAction(me, &ControlPanelController::onSearchAction);
    versionButton->setTargetAction(me, &ControlPanelController::onShowVersion);
    tagsButton->setTargetAction(me, &ControlPanelController::actionTags);
    attachButton->setTargetAction(me, &ControlPanelController::openWindowAction);
    closeButton->setTargetAction(me, &ControlPanelController::closePlugin);
    menuButton->setTargetAction(me, &ControlPanelController::onMenuAction);
    // The menu answers to the press, not to the release as a button usually does.
    menuButton->sendActionOn(plat::EventMasks::LeftMouseDown);

    view->setWantsLayer(true);
    view->layer()->backgroundColor = plat::Color::white();
    observeSignIn();
    // This comes last because updateControls touches the buttons, the delimiters and the
    // constraint made above.
    setState(ControlPanelState::login);
}

void ControlPanelController::observeSignIn() {
    auto& center = plat::NotificationCenter::defaultCenter();
    auto plugin = mireloPlugin();
    // The sign-in and sign-out observers are tied to this plugin's auth object, so that another
    // one's notifications do not move this strip.
    const plat::Object* auth = plugin ? plugin->auth().get() : nullptr;
    std::weak_ptr<ControlPanelController> weak = std::static_pointer_cast<ControlPanelController>(shared_from_this());
    // Posters are on the main queue; one that is not is moved there.
    auto onMain = [weak](void (ControlPanelController::*handler)()) {
        // Wraps a member function as an observer. The panel is locked only when the handler runs,
        // so one that is gone by the time a queued call comes up is passed over.
        return [weak, handler](const plat::Notification&) {
            auto run = [weak, handler] {
                if (auto panel = weak.lock()) ((*panel).*handler)();
            };
            // On the main thread the handler runs inside the notification callback itself; from
            // any other thread it is queued and the poster does not wait for it.
            if (plat::isMainThread())
                run();
            else
                plat::DispatchQueue::main()->async(run);
        };
    };
    observers_.push_back(center.addObserver(kLoginDidEndNotification, auth, nullptr, onMain(&ControlPanelController::loginDidEnd)));
    observers_.push_back(center.addObserver(kDidLogOutNotification, auth, nullptr, onMain(&ControlPanelController::didLogOut)));
    // No sender is named here: a refused request matters whichever object reports it.
    observers_.push_back(center.addObserver(kDidPerformUnauthorizedRequestNotification, nullptr, nullptr,
                                            onMain(&ControlPanelController::pluginDidPerformUnauthorizedRequest)));
}

// The toolbar's plugin state is 0 from here until viewWillDisappear sets it to 1.
void ControlPanelController::viewWillAppear() {
    if (auto plugin = mireloPlugin(); plugin && plugin->orveltToolbar()) plugin->orveltToolbar()->setPluginState(0);
}

void ControlPanelController::viewDidAppear() {
    // Applies the current page again without setState, so a project request under way is not
    // cancelled just because the strip appears.
    updateControls(state_);
    if (state_ != ControlPanelState::canvas) return;
    auto content = delegate();
    // Starts the canvas monitors that viewWillDisappear stops. A controller that is not a
    // CanvasPage has none and is passed over.
    if (auto canvas = content ? std::dynamic_pointer_cast<CanvasPage>(content->mireloCanvasController()) : nullptr)
        canvas->startMonitors();
}

void ControlPanelController::viewWillDisappear() {
    if (auto plugin = mireloPlugin(); plugin && plugin->orveltToolbar()) plugin->orveltToolbar()->setPluginState(1);
    stopCanvasMonitors();
}

void ControlPanelController::stopCanvasMonitors() {
    auto content = delegate();
    if (auto canvas = content ? std::dynamic_pointer_cast<CanvasPage>(content->mireloCanvasController()) : nullptr)
        canvas->stopMonitors();
}

// ---- state ------------------------------------------------------------------------------------

void ControlPanelController::setState(ControlPanelState state) {
    // The new state is stored first, because applyState reads it from state_.
    state_ = state;
    auto content = delegate();
    auto designs = content ? content->bundleManagerController() : nullptr;
    // The designs list may be up as this strip's popover, put there by the canvas button. It is
    // taken down before the page changes; one presented by another controller is left to that
    // controller.
    if (designs && designs->presentingViewController().get() == this) dismiss(designs);
    applyState();
}

void ControlPanelController::applyState() {
    auto content = delegate();
    if (auto list = content ? content->projectsListController() : nullptr) {
        // An answer still on its way belongs to the page being left. Callers that start a new
        // project request must therefore do so after setState, as loginDidEnd does, or it would be
        // cancelled here.
        if (auto task = list->projectsService->dataTask.get()) task->cancel();
        list->projectsService->dataTask.set(nullptr);
    }
    updateControls(state_);
}

void ControlPanelController::dismissPresentedControllers() {
    for (const auto& presented : presentedViewControllers()) dismiss(presented);
}

// Closes the popovers and shows the lists again even when the strip has no view yet; only the part
// after the isViewLoaded test needs the controls.
void ControlPanelController::updateControls(ControlPanelState state) {
    dismissPresentedControllers();
    if (state == ControlPanelState::projects || state == ControlPanelState::designs) reshowLists();
    if (!isViewLoaded()) return;
    auto content = delegate();

    if (state == ControlPanelState::canvas) {
        canvasControlsConstraint->constant = kCanvasControlsWidth;
        canvasControls->setHidden(false);
        auto canvas = content ? std::dynamic_pointer_cast<CanvasPage>(content->mireloCanvasController()) : nullptr;
        // On the canvas page without an open design only the control group is shown. The
        // breadcrumb and the titles stay as they were until a later call finds the design.
        if (!canvas || !canvas->currentBundleItem()) return;
    }
    // The comparisons below count on the enumerators running login, projects, designs, canvas from
    // 0. For designs the value is 2: the project and design names show, the canvas name does not.
    const int page = int(state);
    // The breadcrumb grows with the page; the list buttons belong to the two lists.
    navigationProjectButton->setHidden(page < 1);
    delimeterDesignView->setHidden(page < 2);
    navigationDesignButton->setHidden(page < 2);
    delimeterCanvasView->setHidden(page < 3);
    navigationCanvasButton->setHidden(page < 3);
    bool lists = state == ControlPanelState::projects || state == ControlPanelState::designs;
    searchButtonOutlet->setHidden(!lists);
    refreshButtonOutlet->setHidden(!lists);
    canvasControls->setHidden(state != ControlPanelState::canvas);
    // Hiding the group is joined by a zero width, and the canvas page gets the full width back.
    canvasControlsConstraint->constant = state == ControlPanelState::canvas ? kCanvasControlsWidth : 0;

    switch (state) {
        case ControlPanelState::projects:
            navigationProjectButton->setTitle("Projects");
            navigationProjectButton->setToolTip("Projects");
            break;
        case ControlPanelState::designs: {
            auto project = content ? content->mireloProjectItem() : nullptr;
            // A missing project, or one without a name, gives an empty title instead of keeping
            // the previous project's.
            std::string name = project ? project->name.get().value_or("") : "";
            navigationDesignButton->setTitle(name);
            navigationDesignButton->setToolTip(name);
            break;
        }
        case ControlPanelState::canvas: {
            updateVersionButton();
            auto design = content ? content->bundleItem() : nullptr;
            navigationCanvasButton->setTitle(design ? design->name.get().value_or("") : "");
            break;
        }
        case ControlPanelState::login: break;
    }
    // The monitors belong to the canvas page, so moving to any other page stops them.
    if (state != ControlPanelState::canvas) stopCanvasMonitors();
    if (state == ControlPanelState::designs) {
        auto panel = content ? std::dynamic_pointer_cast<PreviewPanelPage>(content->previewPanelController()) : nullptr;
        if (panel) panel->clearSpots();
    }
}

void ControlPanelController::reshowLists() {
    auto content = delegate();
    if (!content) return;
    if (auto list = content->projectsListController(); list && list->mireloProjectsList) {
        // The list gets a fresh copy of its collection, not the object it already holds. A list
        // that has not been loaded is skipped.
        auto copy = MireloProjectsCollection::copyOf(*list->mireloProjectsList);
        list->reloadProjects(copy);
        list->mireloProjectsList = copy;
        // Reloading brings back the full list, so an open search has to be applied again with the
        // text still in its field.
        if (list->searchOpened && list->searchField) list->applySearch(list->searchField->stringValue());
    }
    if (auto list = content->bundleManagerController(); list && list->mireloBundlesList) {
        // The collection may hold no array; then the designs list is left untouched.
        if (auto items = list->mireloBundlesList->array()) {
            auto copy = std::make_shared<MireloBundleCollection>(*items);
            list->mireloBundlesList = copy;
            list->refreshTableLater(copy);
            if (list->searchOpened && list->searchField) list->applySearch(list->searchField->stringValue());
        }
    }
}

void ControlPanelController::updateVersionButton() {
    auto content = delegate();
    auto canvas = content ? std::dynamic_pointer_cast<CanvasPage>(content->mireloCanvasController()) : nullptr;
    auto design = canvas ? canvas->currentBundleItem() : nullptr;
    auto list = content ? content->bundleManagerController() : nullptr;
    auto items = list && list->mireloBundlesList ? list->mireloBundlesList->array() : std::nullopt;
    // Without a design or a loaded list there is nothing to count, and the button keeps its title.
    if (!design || !items) return;
    auto id = design->id.get();
    for (const auto& entry : *items) {
        if (!entry || entry->bundle.get() != id) continue;
        // The first matching entry decides the title. An entry without a print version reads "1
        // version"; if no entry matches, the old title stays.
        versionButton->setTitle(entry->printVersion.get() ? entry->info() : "1 version");
        return;
    }
}

// ---- loading ----------------------------------------------------------------------------------

void ControlPanelController::reloadProjects(std::function<void()> completion) {
    std::weak_ptr<ControlPanelController> weak = std::static_pointer_cast<ControlPanelController>(shared_from_this());
    // The work is queued, so the page is read when the block runs and not when it was asked for: a
    // change of page in between is followed. The strip is held weakly and may be gone by then.
    plat::DispatchQueue::main()->async([weak, completion] {
        auto panel = weak.lock();
        auto content = panel ? panel->delegate() : nullptr;
        if (!content) return;
        if (panel->state_ == ControlPanelState::designs) {
            // The completion is handed on only to loadProjects. Reloading the designs, falling
            // back to the cached projects and the early returns do not call it.
            if (auto designs = content->bundleManagerController()) designs->reloadBundles();
        } else if (panel->state_ == ControlPanelState::projects) {
            if (panel->searchButtonOutlet) panel->searchButtonOutlet->setEnabled(true);
            if (panel->refreshButtonOutlet) panel->refreshButtonOutlet->setEnabled(true);
            auto list = content->projectsListController();
            if (!list) return;
            if (panel->isReachable(list->networking))
                list->loadProjects(completion);
            else
                list->loadCachedProjects();
        }
    });
}

void ControlPanelController::refreshAction(std::function<void()> completion) {
    auto content = delegate();
    // Login and canvas have no list to refresh; the completion is not called for them.
    if (state_ == ControlPanelState::login || state_ == ControlPanelState::canvas) return;
    if (content && state_ == ControlPanelState::designs) {
        if (auto list = content->bundleManagerController()) {
            // An open search is emptied and closed first, so that the reloaded list is not shown
            // through an old filter.
            if (list->searchOpened) {
                if (list->searchField) list->searchField->setStringValue("");
                list->showSearch(false, "");
            }
            // The open design, the list and its search result are dropped together, so none of
            // them refers to entries of the old list while the new one loads.
            content->setBundleItem(nullptr);
            list->mireloBundlesList = nullptr;
            list->mireloBundlesSearchArray.reset();
        }
    }
    if (content && state_ == ControlPanelState::projects) {
        if (auto list = content->projectsListController()) {
            if (list->searchOpened) {
                if (list->searchField) list->searchField->setStringValue("");
                list->showSearch(false, "");
            }
            list->mireloProjectsList = nullptr;
        }
    }
    // Comes after the old data is dropped, and does its own work later on the main queue.
    reloadProjects(std::move(completion));
}

// A missing networking object counts as offline, which sends the loaders to their cached data.
bool ControlPanelController::isReachable(const std::shared_ptr<OrveltNetworking>& networking) const {
    return networking && networking->isReachable();
}

// ---- search -----------------------------------------------------------------------------------

void ControlPanelController::toggleSearch(const std::optional<std::string>& text) {
    auto content = delegate();
    if (!content) return;
    // Only the two list pages have a search. The text typed to open it is passed on as its first
    // content; without text the search starts empty.
    if (state_ == ControlPanelState::projects) {
        if (auto list = content->projectsListController()) list->showSearch(!list->searchOpened, text.value_or(""));
    } else if (state_ == ControlPanelState::designs) {
        if (auto list = content->bundleManagerController()) list->showSearch(!list->searchOpened, text.value_or(""));
    }
}

// Returns true only when the key was used here, so that any other key goes on to whoever handles
// it next. With the projects list showing and its search closed, "a" opens the search with "a" in
// it, while "-" is passed on.
bool ControlPanelController::performKeyEquivalent(const plat::Event& event) {
    if (state_ == ControlPanelState::login || state_ == ControlPanelState::canvas) return false;
    auto content = delegate();
    bool searchOpen = false;
    if (content && state_ == ControlPanelState::projects && content->projectsListController())
        searchOpen = content->projectsListController()->searchOpened;
    if (content && state_ == ControlPanelState::designs && content->bundleManagerController())
        searchOpen = content->bundleManagerController()->searchOpened;
    if (searchOpen) {
        // While the search is open only Escape is taken, to close it. The other keys are left for
        // the search field.
        if (event.keyCode() != kEscapeKeyCode) return false;
        toggleSearch();
        return true;
    }
    // Tab is white space and would pass isSearchTypingOnly, so it is ruled out by its key code; it
    // would otherwise open the search.
    if (event.keyCode() == kTabKeyCode) return false;
    const std::string& characters = event.characters();
    if (characters.empty() || !isSearchTypingOnly(characters)) return false;
    toggleSearch(characters);
    return true;
}

namespace {
// Hands the key equivalents it is asked to the panel, held weakly.
class PanelKeyTarget : public plat::View {
public:
    explicit PanelKeyTarget(const std::shared_ptr<ControlPanelController>& panel) : panel_(panel) {}
    std::string className() const override { return "ControlPanelKeyTarget"; }
    bool performKeyEquivalent(const plat::Event& event) override {
        auto panel = panel_.lock();
        // Once the panel is gone the view no longer claims any key.
        return panel && panel->performKeyEquivalent(event);
    }

private:
    std::weak_ptr<ControlPanelController> panel_;
};
}  // namespace

plat::ViewPtr ControlPanelController::keyEquivalentTarget() {
    // Made on first request and then kept by the panel. Because the panel owns this view, the
    // view's own reference back has to be weak.
    if (!keyTarget_)
        keyTarget_ = std::make_shared<PanelKeyTarget>(std::static_pointer_cast<ControlPanelController>(shared_from_this()));
    return keyTarget_;
}

// ---- navigation -------------------------------------------------------------------------------

void ControlPanelController::onNanvigationProjectAction() {
    // Popovers close even if the projects page is already showing; nothing else happens in that
    // case.
    dismissPresentedControllers();
    if (state_ == ControlPanelState::projects) return;
    auto content = delegate();
    if (content) {
        // The selections are cleared before setState, so that updateControls no longer finds a
        // design or project that is being left.
        content->setBundleItem(nullptr);
        content->setMireloProjectItem(nullptr);
    }
    setState(ControlPanelState::projects);
    auto list = content ? content->projectsListController() : nullptr;
    if (!list) return;
    // Embedding follows setState, which has by then closed any popover of this strip.
    content->embedChild(list);
    OrveltDatabaseService::removeStaleProjects(list->mireloProjectsList, *list);
}

void ControlPanelController::onNanvigationDesignAction(const plat::ObjectPtr&) {
    dismissPresentedControllers();
    if (state_ == ControlPanelState::designs) return;
    setState(ControlPanelState::designs);
    auto content = delegate();
    if (!content) return;
    content->setBundleItem(nullptr);
    auto list = content->bundleManagerController();
    if (!list) return;
    // setState has taken the list down if this strip presented it. Any other presenter has to let
    // go of it here, before the same list is embedded as the page.
    if (auto presenter = list->presentingViewController()) presenter->dismiss(list);
    content->embedChild(list);
    // Undoes the popover mode that the canvas button set on this shared list.
    list->setInPopover(false);
    list->refreshBundlesFromDatabase();
}

void ControlPanelController::onNanvigationCanvasAction(const plat::ObjectPtr& sender) {
    auto content = delegate();
    auto list = content ? content->bundleManagerController() : nullptr;
    if (!list) return;
    // A second click closes the popover. If another controller is presenting the list, the click
    // does nothing, since one list cannot be in two places.
    if (auto presenter = list->presentingViewController()) {
        if (presenter.get() == this) dismiss(list);
        return;
    }
    list->setInPopover(true);
    auto listView = list->view();
    // The popover shows the very view that serves as the designs page, so it leaves its old parent
    // before it gets the popover's 600 by 600 frame. The columns are laid out after that, against
    // the new width.
    listView->removeFromSuperview();
    listView->setFrame(plat::Rect(0, 0, kDesignsPopoverSide, kDesignsPopoverSide));
    list->layoutColumns();
    listView->setAppearanceName(kLightAppearance);
    list->refreshBundlesFromDatabase();
    presentPopover(list, sender, plat::PopoverBehavior::Semitransient);
}

void ControlPanelController::presentPopover(const std::shared_ptr<plat::ViewController>& popover,
                                            const plat::ObjectPtr& sender, plat::PopoverBehavior behavior) {
    auto anchor = std::dynamic_pointer_cast<plat::View>(sender);
    // A sender that is not a view cannot anchor the popover; the strip's whole view does so
    // instead.
    if (!anchor) anchor = view();
    presentAsPopover(popover, anchor->bounds(), anchor, plat::RectEdge::MaxY, behavior);
}

void ControlPanelController::showOfflineAlert() {
    ORVAlertService::showAlert(std::nullopt, kOfflineMessage, nullptr, plat::AlertStyle::Critical, {"OK"}, false, nullptr);
}

void ControlPanelController::actionTags(const plat::ObjectPtr& sender) {
    auto plugin = mireloPlugin();
    // The connection is tested only when there is a plugin to ask; without one the method goes on
    // to the tags.
    if (plugin && !isReachable(plugin->networking())) {
        showOfflineAlert();
        return;
    }
    auto content = delegate();
    auto tags = content ? content->tagsViewController() : nullptr;
    if (!tags) return;
    // The button works as a switch: it closes the popover this strip opened and leaves one opened
    // elsewhere alone.
    if (auto presenter = tags->presentingViewController()) {
        if (presenter.get() == this) dismiss(tags);
        return;
    }
    // The tags are asked for anew at each opening.
    tags->refreshTags();
    tags->view()->setAppearanceName(kLightAppearance);
    presentPopover(tags, sender, plat::PopoverBehavior::Transient);
}

void ControlPanelController::onShowVersion(const plat::ObjectPtr& sender) {
    auto plugin = mireloPlugin();
    if (!plugin) return;
    if (!isReachable(plugin->networking())) {
        showOfflineAlert();
        return;
    }
    auto content = delegate();
    auto versions = content ? content->versionViewController() : nullptr;
    auto canvas = content ? std::dynamic_pointer_cast<CanvasPage>(content->mireloCanvasController()) : nullptr;
    auto design = canvas ? canvas->currentBundleItem() : nullptr;
    // The popover needs both the version list and a design open on the canvas.
    if (!versions || !design) return;
    if (auto presenter = versions->presentingViewController()) {
        if (presenter.get() == this) dismiss(versions);
        return;
    }
    MireloBundleItemPtr entry;
    auto list = content->bundleManagerController();
    if (auto items = list && list->mireloBundlesList ? list->mireloBundlesList->array() : std::nullopt) {
        auto bundle = design->bundle.get();
        for (const auto& item : *items)
            if (item && item->id.get() == bundle) {
                entry = item;
                break;
            }
    }
    // A design with one version has no versions popover.
    if (entry) {
        auto version = entry->version.get();
        // The digit tests and the size limit guard std::stoll, which throws on text without a
        // number or out of range; 18 digits always fit a 64-bit value. "1" and "01" return here,
        // while "2", "0" and "1a" go on to the popover.
        if (version && !version->empty() && version->find_first_not_of("0123456789") == std::string::npos &&
            version->find_first_not_of('0') != std::string::npos && version->size() < 19 && std::stoll(*version) == 1)
            return;
    }
    versions->view()->setAppearanceName(kLightAppearance);
    // The version list comes in two kinds: a page that brings its own preview, and
    // VersionViewController, which also has to be given the browser plugin. In both the preview
    // gets the light look too, and the entry may be null when the list held no match.
    if (auto page = std::dynamic_pointer_cast<VersionListPage>(versions)) {
        if (auto preview = page->previewViewController()) preview->view()->setAppearanceName(kLightAppearance);
        page->loadVersions(design, entry);
    } else if (auto list = std::dynamic_pointer_cast<VersionViewController>(versions)) {
        if (list->previewViewController) list->previewViewController->view()->setAppearanceName(kLightAppearance);
        list->loadVersions(design, entry, content->browserPlugin());
    }
    presentPopover(versions, sender, plat::PopoverBehavior::Transient);
}

void ControlPanelController::openWindowAction(const plat::ObjectPtr&) {
    // Cancels a project request under way and refreshes the controls, but keeps the page.
    applyState();
    auto plugin = mireloPlugin();
    auto window = plugin ? plugin->existingWindowController() : nullptr;
    // Only a window that is an AttachableWindow can be toggled; for others the button has no
    // further effect.
    if (auto attachable = std::dynamic_pointer_cast<AttachableWindow>(window)) attachable->toggleAttachment();
}

void ControlPanelController::closePlugin(const plat::ObjectPtr&) {
    auto plugin = mireloPlugin();
    auto window = plugin ? plugin->existingWindowController() : nullptr;
    // The window is closed only when it is the one this strip sits in, so a strip shown elsewhere
    // cannot close it.
    if (window && isViewLoaded() && view()->window() == window->window()) window->close();
}

// ---- the session ------------------------------------------------------------------------------

void ControlPanelController::track(const std::string& usageEvent, const std::string& analyticsEvent) {
    auto content = delegate();
    // The usage event needs the window's tracker and is dropped without one; the analytics event
    // is sent either way.
    if (content && content->browserHost().tracker)
        content->browserHost().tracker->track(usageEvent, std::nullopt, std::nullopt);
    plat::reporting::AnalyticsClient::shared().track(analyticsEvent);
}

void ControlPanelController::loginDidEnd() {
    track("logged-in-user-xc", "UserLoggedIn");
    // The state changes before loading starts, because setState would cancel a project request
    // already begun.
    setState(ControlPanelState::projects);
    auto content = delegate();
    auto list = content ? content->projectsListController() : nullptr;
    if (!list) return;
    content->embedChild(list);
    if (isReachable(list->networking))
        list->loadProjects();
    else
        list->loadCachedProjects();
}

void ControlPanelController::didLogOut() {
    track("logged-out-user-xc", "UserLoggedOut");
    // The lists and selections of the ended session go with it, in every window, as on expiry:
    // the next user sees only their own.
    clearSessionData();
    // The session's data is gone before the page changes, so the sign-in page never has the old
    // lists behind it.
    setState(ControlPanelState::login);
    if (auto content = delegate()) content->showSignInScreen();
}

void ControlPanelController::sessionExpired() {
    // Cached responses and cookies are shared by the whole process, so they are emptied here and
    // not in one list's clean-up.
    plat::URLCache::shared().removeAllCachedResponses();
    plat::HTTPCookieStorage::shared().removeAllCookies();
    clearSessionData();
    setState(ControlPanelState::login);
    if (auto plugin = mireloPlugin(); plugin && plugin->auth()) plugin->auth()->logout();
    // Asked for last, after logout(), with the message that tells the user why the sign-in page is
    // back.
    if (auto content = delegate()) content->showLogin(kSessionExpiredMessage);
}

void ControlPanelController::clearSessionData() {
    // Setting the state it already has is done for the side effects: popovers close and the
    // project request is cancelled before the lists are emptied.
    setState(state_);
    auto content = delegate();
    auto projects = content ? content->projectsListController() : nullptr;
    if (projects) {
        // The search result and the full list both go before reloadData, so that the table reads
        // an empty model and keeps no rows of the old session.
        projects->mireloProjectsSearchArray.reset();
        projects->mireloProjectsList = nullptr;
        if (projects->projectsTableView) projects->projectsTableView->reloadData();
    }
    if (auto designs = content ? content->bundleManagerController() : nullptr) {
        designs->mireloBundlesSearchArray.reset();
        designs->mireloBundlesList = nullptr;
        if (auto table = designs->bundlesTableView()) table->reloadData();
    }
    if (projects) {
        // Also ends a project request that began after the setState above.
        if (auto task = projects->projectsService->dataTask.get()) task->cancel();
        projects->projectsService->dataTask.set(nullptr);
    }
    auto plugin = mireloPlugin();
    // Without a plugin or networking object there is no session and no request to cancel, but the
    // cache file below is still removed.
    auto session = plugin && plugin->networking() ? plugin->networking()->browserSession() : nullptr;
    if (session) {
        // Downloads of synced designs go on; only the session's requests end with it.
        session->getTasks([](std::vector<std::shared_ptr<plat::URLSessionDataTask>> dataTasks,
                             std::vector<std::shared_ptr<plat::URLSessionDownloadTask>>) {
            for (const auto& task : dataTasks) task->cancel();
        });
    }
    // The cache file would outlast the process, so it is deleted along with the lists in memory.
    plat::fs::removeItem(ProjectsService::cacheFilePath());
}

}  // namespace mirelo
