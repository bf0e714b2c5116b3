/*
 * Builds the plugin window's content and moves it between progress, sign-in and project pages as
 * the session changes. The factory fills a shared host and loading the view hands it, with the
 * plugin's services, to the pages, which are then swapped one at a time through the content area
 * while the control panel stays in the toolbar strip. Session work starts from a stored account,
 * renews it if needed, and otherwise leads to sign-in. Service answers return through the main
 * queue and hold the controller weakly, so a closed window is not kept alive by a pending request.
 */
#include "shell/OrveltViewController.h"

#include "assets/fonts/FontsViewController.h"
#include "assets/import/MireloImportCoordinator.h"
#include "assets/library/ORVLibraryController.h"
#include "browser/BundleManagerController.h"
#include "browser/PreviewViewController.h"
#include "browser/ProjectsListController.h"
#include "browser/SharedBundleController.h"
#include "browser/TagsViewController.h"
#include "browser/VersionViewController.h"
#include "cache/ContentPages.h"
#include "clock/Clock.h"
#include "common/ORVAlertService.h"
#include "common/OrveltApplication.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/MireloOAuth.h"
#include "service/OrveltUserService.h"
#include "service/RequestScope.h"
#include "service/ServiceConfiguration.h"
#include "shell/ControlPanelController.h"
#include "shell/MireloPlugin.h"
#include "shell/ProjectBrandbook.h"
#include "shell/ShellHooks.h"
#include "ui/Workspace.h"
#include "utilities/AppIdentity.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

namespace {

// The font import window as the "Import Fonts" command and the project summary open it.
class WindowFontsPage final : public FontsViewController, public FontImportPage {
public:
    using FontsViewController::show;
    // Declaring show here hides the base class's overloads of that name, which is why the using
    // declaration above brings them back. The base call gets an empty third argument, since this
    // interface has nothing to pass for it.
    void show(const std::vector<FontItemPtr>& fonts,
              const std::shared_ptr<MireloProjectBrandbook>& brandbook) override {
        FontsViewController::show(fonts, brandbook, {});
    }
};

// A stored account that runs out sooner than this is renewed before the window uses it.
constexpr double kStartPageRefreshMargin = 600;
constexpr unsigned kFillsSuperview = 63;  // flexible width, height and all four margins
constexpr double kToolbarHeight = 40;

// Product analytics go to the usage-analytics client.
class ReportingAnalytics final : public BrowserAnalytics {
public:
    void send(const std::string& event) override { plat::reporting::AnalyticsClient::shared().track(event); }
};

// The application's alerts for the window's lists.
class ShellListAlerts final : public BrowserAlerts {
public:
    void errorAlert(const std::string& message) override {
        ORVAlertService::showAlert(std::nullopt, message, nullptr, plat::AlertStyle::Critical, {"OK"}, false, nullptr);
    }
};

// What "mireloGui" holds: the view with the toolbar strip over the content area, and the
// controllers of the window's pages.
std::vector<plat::ObjectPtr> loadMireloGui(const plat::ObjectPtr& owner) {
    // The outlets below exist only on this controller type; with any other owner nothing is built
    // and the list is empty.
    auto controller = std::dynamic_pointer_cast<OrveltViewController>(owner);
    if (!controller) return {};
    const plat::Rect frame(0, 0, 900, 600);
    auto view = std::make_shared<plat::View>(frame);
    view->setWantsLayer(true);
    // With a 600 point high frame the strip covers y 560 to 600 and the content y 0 to 560. On
    // resizing, the strip keeps its 40 points at the top through its flexible lower margin, and
    // the content takes up the change in height.
    auto toolbar = std::make_shared<plat::View>(
        plat::Rect(0, frame.height() - kToolbarHeight, frame.width(), kToolbarHeight));
    toolbar->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::MinYMargin);
    auto content = std::make_shared<plat::View>(plat::Rect(0, 0, frame.width(), frame.height() - kToolbarHeight));
    content->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    view->addSubview(toolbar);
    view->addSubview(content);
    // These setters do more than store: they pass on the delegate, the host and the plugin's
    // services. They therefore rely on make having filled host_ before the view is first asked
    // for.
    controller->setView(view);
    controller->setToolbarView(toolbar);
    controller->setContentView(content);
    controller->setControlPanelController(std::make_shared<ControlPanelController>());
    controller->setProjectsListController(std::make_shared<ProjectsListController>());
    controller->setBundleManagerController(std::make_shared<BundleManagerController>());
    controller->setMireloCanvasController(pageFromInterfaceFile(kCanvasFile));
    controller->setPreviewPanelController(pageFromInterfaceFile(kPreviewPanelFile));
    controller->setLayersTreeView(pageFromInterfaceFile(kLayersTreeFile));
    return {view};
}

// Whether the signed-in account is still the one a request was sent for (the held set is
// re-read from the store at times, so the objects differ).
bool isStillSignedInAs(AuthController& auth, const std::shared_ptr<Account>& account) {
    // Compares access tokens, not accounts: a renewed token for the same person counts as a
    // different sign-in here, and a missing account on either side gives false.
    auto current = auth.account();
    return current && account && current->accessToken == account->accessToken;
}

// Until the progress and sign-in pages are registered, an empty page stands in for them.
std::shared_ptr<plat::ViewController> pageOrEmpty(std::shared_ptr<plat::ViewController> page) {
    return page ? page : std::make_shared<plat::ViewController>();
}

}  // namespace

void OrveltViewController::install() {
    // Registration has to come before the first controller loads its view, because the constructor
    // passes only the nib's name and the builder is found through it.
    plat::Nib::registerNib(kMireloGuiNib, loadMireloGui);
    installDesignPageHooks();
    ORVLibraryController::install();
    // The Simulator overlay's design chooser lists the projects and designs through these.
    ProjectsListController::registerInChooserStoryboard();
    BundleManagerController::registerInStoryboard();
    shellHooks().makeContentController = [](const std::shared_ptr<MireloPlugin>& plugin) -> std::shared_ptr<plat::ViewController> {
        auto controller = make(plugin);
        // Asking for the view forces loading. Without it there would be no content view yet, and
        // embedChild would return without showing the start page.
        controller->view();
        controller->showStartPage();
        return controller;
    };
}

OrveltViewController::OrveltViewController(const std::shared_ptr<MireloPlugin>& plugin)
    : plat::ViewController(kMireloGuiNib), plugin_(plugin), samlService_(OrveltUserDefaults::standard()) {}

std::shared_ptr<OrveltViewController> OrveltViewController::make(const std::shared_ptr<MireloPlugin>& plugin) {
    // The setup happens here and not in the constructor because the host needs a shared pointer to
    // the controller, which exists only once a shared_ptr owns it. The constructor is called
    // through new for the same reason the factory exists: callers are meant to come through make.
    auto controller = std::shared_ptr<OrveltViewController>(new OrveltViewController(plugin));
    controller->userService_ = plugin && plugin->userService() ? plugin->userService()
                                                               : std::make_shared<OrveltUserServiceImpl>();
    auto& host = controller->host_;
    host.contentController = std::static_pointer_cast<BrowserContentController>(controller);
    // The tracker and realtime hooks are optional; when one is not set, the host's field keeps its
    // default. Realtime also needs a plugin.
    if (auto makeTracker = shellHooks().makeTracker) host.tracker = makeTracker();
    host.analytics = std::make_shared<ReportingAnalytics>();
    host.alerts = std::make_shared<ShellListAlerts>();
    fillBrandbookHost(host);
    if (auto makeRealtime = shellHooks().makeWindowRealtime; plugin && makeRealtime) host.realtime = makeRealtime(plugin);
    if (plugin)
        controller->browserPlugin_ = std::make_shared<BrowserPlugin>(
            BrowserPlugin{plugin->auth(), plugin->networkQueue(), plugin->cacheLoadQueue(), plugin->networking()});
    host.imageNamed = [](const std::string& name) -> std::optional<plat::Image> {
        auto image = ShellResources::image(name);
        return image ? std::optional<plat::Image>(image) : std::nullopt;
    };
    return controller;
}

std::shared_ptr<AuthController> OrveltViewController::auth() const {
    // Null once there is no plugin, so callers test the result; showStartPage treats that case
    // like having no stored account.
    auto p = plugin();
    return p ? p->auth() : nullptr;
}

// ---- outlets ----------------------------------------------------------------------------------

void OrveltViewController::setControlPanelController(const std::shared_ptr<ControlPanelController>& panel) {
    controlPanelController_ = panel;
    if (!panel) return;
    // The delegate set here is read back in loadView, where it becomes the shared links window's
    // controller.
    panel->setDelegate(self());
    panel->setMireloPlugin(plugin());
}

void OrveltViewController::setProjectsListController(const std::shared_ptr<ProjectsListController>& list) {
    projectsListController_ = list;
    if (list) list->host = host_;
}

void OrveltViewController::setBundleManagerController(const std::shared_ptr<BundleManagerController>& list) {
    bundleManagerController_ = list;
    if (!list) return;
    list->host = host_;
    if (auto p = plugin()) {
        list->auth = p->auth();
        list->networking = p->networking();
    }
}

void OrveltViewController::setMireloProjectItem(const MireloProjectItemPtr& project) {
    mireloProjectItem_ = project;
    // Clearing the project also clears the list's project id, so the design list does not keep
    // pointing at the previous project.
    if (bundleManagerController_)
        bundleManagerController_->projectId = project ? std::optional<std::string>(project->id) : std::nullopt;
}

// ---- loading ----------------------------------------------------------------------------------

void OrveltViewController::loadView() {
    // The base class runs the nib builder, which sets the view, the toolbar strip and the page
    // controllers. Everything below reads those, so this call stays first.
    plat::ViewController::loadView();
    setIdentifier(std::string(kReverseDomainPrefix) + ".OrveltViewController");
    auto p = plugin();
    if (auto layer = view()->layer()) layer->backgroundColor = plat::Color::genericRGB(246.0 / 255, 246.0 / 255, 246.0 / 255, 1);

    tagsViewController_ = std::make_shared<TagsViewController>();
    tagsViewController_->host = host_;
    tagsViewController_->view();

    std::shared_ptr<BrowserContentController> asContent = self();
    // A page registered under the interface file's name wins; the built-in preview is made only
    // when there is none. The version page below follows the same rule, and the preview is made
    // first because the version page needs it.
    previewViewController_ = pageFromInterfaceFile(kPreviewFile);
    if (!previewViewController_) {
        auto preview = std::make_shared<PreviewViewController>();
        preview->plugin = browserPlugin_;
        preview->delegate = asContent;
        previewViewController_ = preview;
    }
    previewViewController_->view();
    versionViewController_ = pageFromInterfaceFile(kVersionFile);
    if (!versionViewController_) {
        auto versions = std::make_shared<VersionViewController>();
        versions->host = host_;
        versions->plugin = browserPlugin_;
        versions->delegate = asContent;
        // The cast gives null when a registered preview of another type is in use. The
        // VersionListPage call further down passes the preview as a plain view controller, which
        // covers that case.
        versions->previewViewController = std::dynamic_pointer_cast<PreviewViewController>(previewViewController_);
        versionViewController_ = versions;
    }
    versionViewController_->view();
    if (auto versions = std::dynamic_pointer_cast<VersionListPage>(versionViewController_))
        versions->setPreviewViewController(previewViewController_);
    libraryController_ = pageFromStoryboard(kLibraryStoryboard, kLibraryIdentifier);
    if (libraryController_) libraryController_->view();
    setupLibrary();
    installPreviewPanel();

    // Asking for each view loads it now, before the steps below wire up choosers, the links window
    // and the panel's place in the toolbar. Outlets that were not filled are skipped.
    for (const auto& page : std::initializer_list<std::shared_ptr<plat::ViewController>>{
             bundleManagerController_, controlPanelController_, previewPanelController_, projectsListController_})
        if (page) page->view();

    if (controlPanelController_) {
        auto links = std::make_shared<SharedBundleController>();
        links->orveltViewController = std::dynamic_pointer_cast<BrowserContentController>(controlPanelController_->delegate());
        links->host = host_;
        // The window has to be loaded before its identifier is set near the end of the wiring.
        links->loadWindow();
        links->mireloPlugin = browserPlugin_;
        sharedBundleController_ = links;
        controlPanelController_->sharedBundleController = links;
    }
    if (projectsListController_ && p) {
        projectsListController_->auth = p->auth();
        projectsListController_->networking = p->networking();
        projectsListController_->setupSummaryChooser();
    }
    // browserPlugin_ is created only when make is given a plugin, so testing p is what allows the
    // dereference.
    if (bundleManagerController_ && p)
        bundleManagerController_->setPlugin(*browserPlugin_);
    if (controlPanelController_) controlPanelController_->setMireloPlugin(p);
    if (bundleManagerController_) bundleManagerController_->setupSummaryChooser();
    if (sharedBundleController_) sharedBundleController_->window()->setIdentifier(SharedBundleController::windowIdentifier());

    auto toolbar = toolbarView();
    if (controlPanelController_ && toolbar) {
        auto panelView = controlPanelController_->view();
        panelView->setAutoresizingMask(kFillsSuperview);
        // The panel fills the strip at its present size, and the mask lets it follow later
        // resizing.
        panelView->setFrame(toolbar->bounds());
        toolbar->addSubview(panelView);
        // Keys the window's views leave reach the panel, which opens a list's search with what
        // was typed; the forwarder is no place on screen and takes no click.
        auto forwarder = std::make_shared<KeyPressForwarderView>(plat::Rect());
        forwarder->setDelegate(controlPanelController_->keyEquivalentTarget());
        view()->addSubview(forwarder);
    }
}

// The panel is no page of the content area (embedChild replaces those), but its view lies in the
// toolbar strip of this window: it appears and disappears with this controller.
void OrveltViewController::viewDidAppear() {
    plat::ViewController::viewDidAppear();
    // The panel is told only if its view really sits in a window; one that was never placed in a
    // toolbar gets no notice.
    if (controlPanelController_ && controlPanelController_->view()->window()) controlPanelController_->notifyAppear();
}

void OrveltViewController::viewWillDisappear() {
    if (controlPanelController_) controlPanelController_->notifyDisappear();
    plat::ViewController::viewWillDisappear();
}

void OrveltViewController::embedChild(const std::shared_ptr<plat::ViewController>& child) {
    auto content = contentView();
    // Checked before anything is removed, so a null page or a missing content view leaves the
    // current page on screen.
    if (!child || !content) return;
    while (!children().empty()) removeChildAt(children().size() - 1);
    // The loop works on its own copy, since removing a view changes the content view's list.
    auto subviews = content->subviews();
    for (const auto& subview : subviews) subview->removeFromSuperview();
    auto page = child->view();
    page->setAutoresizingMask(kFillsSuperview);
    page->setFrame(content->bounds());
    content->addSubview(page);
    // The old children are gone by now, so the embedded page is the only child. showLogin depends
    // on this when it takes the first child as the sign-in page.
    addChild(child);
}

void OrveltViewController::embedDesignList() {
    if (bundleManagerController_) embedChild(bundleManagerController_);
}

std::shared_ptr<BrowserControlPanel> OrveltViewController::controlPanel() const { return controlPanelController_; }

std::shared_ptr<BrowserDesignList> OrveltViewController::designList() const { return bundleManagerController_; }

MireloBundleCollectionPtr OrveltViewController::bundlesList() const {
    return bundleManagerController_ ? bundleManagerController_->mireloBundlesList : nullptr;
}

std::vector<FontItemPtr> OrveltViewController::openDesignFonts() const {
    return mireloBundleItem ? mireloBundleItem->fonts.get() : std::vector<FontItemPtr>{};
}

std::shared_ptr<plat::ViewController> OrveltViewController::fontsViewController() {
    // Made on first use and then kept, so later calls return the same window with its state.
    if (!fontsViewController_) {
        fontsViewController_ = pageFromInterfaceFile(kFontsFile);
        // Unless another window is registered, the application's own, working on this window's
        // Xcode workspace.
        if (!fontsViewController_) {
            auto window = std::make_shared<WindowFontsPage>();
            auto p = plugin();
            window->ideService = p ? std::dynamic_pointer_cast<ORVIDEService>(p->ideService()) : nullptr;
            fontsViewController_ = window;
        }
        fontsViewController_->view();
    }
    return fontsViewController_;
}

std::shared_ptr<plat::ViewController> OrveltViewController::assetController() {
    if (!assetController_) {
        // If nothing is registered the member stays null and the next call looks again, so a page
        // registered later is still found. The IDE service is set before the view loads.
        assetController_ = pageFromStoryboard(kAssetStoryboard, kAssetIdentifier);
        // Its catalogs are those of the projects open in this window's Xcode workspace.
        if (auto window = std::dynamic_pointer_cast<AssetImportWindow>(assetController_)) {
            auto p = plugin();
            window->setIDEService(p ? std::dynamic_pointer_cast<ORVIDEService>(p->ideService()) : nullptr);
        }
        if (assetController_) assetController_->view();
    }
    return assetController_;
}

// ---- the session ------------------------------------------------------------------------------

void OrveltViewController::showStartPage() {
    embedChild(pageOrEmpty(pageFromInterfaceFile(kProgressPageFile)));
    auto auth = this->auth();
    std::weak_ptr<OrveltViewController> weak = self();
    auto showSignIn = [weak] {
        // Always goes through the main queue, even when called directly from here, so the progress
        // page is embedded before the sign-in page replaces it.
        plat::DispatchQueue::main()->async([weak] {
            if (auto controller = weak.lock()) controller->showLogin();
        });
    };
    auto stored = auth ? auth->loadAccount() : std::nullopt;
    if (!stored) {
        showSignIn();
        return;
    }
    auto& [account, expiry] = *stored;
    // With the clock at 10000, an expiry of 10601 is used as it is, while 10600 or less goes on to
    // renewal. The margin keeps a token from running out just after the window starts using it.
    if (expiry.secondsSince1970 > plat::clock().now() + kStartPageRefreshMargin) {
        // Restored before signedInStart, which asks the auth controller for its session and ties
        // the user request to it.
        auth->restoreAccount();
        signedInStart(account);
        return;
    }
    // An account near its end without a refresh token cannot be renewed, so the user signs in
    // again.
    if (!account->refreshToken) {
        showSignIn();
        return;
    }
    // A 401 calls neither back: the unauthorized notice takes the window to the sign-in page.
    MireloOAuthService::receiveToken(
        *account->refreshToken, auth,
        [weak](std::shared_ptr<Account> renewed) {
            plat::DispatchQueue::main()->async([weak, renewed] {
                if (auto controller = weak.lock()) controller->signedInStart(renewed);
            });
        },
        [showSignIn](std::optional<plat::Error>) { showSignIn(); });
}

void OrveltViewController::signedInStart(const std::shared_ptr<Account>& account) {
    auto p = plugin();
    if (p) p->connectRealtime(self());
    auto auth = this->auth();
    std::weak_ptr<AuthController> weakAuth = auth;
    if (userService_ && auth) {
        // An answer that lands after a log-out (or another sign-in) describes an ended session.
        auto session = auth->session();
        // The projects page does not wait for this answer, and a failure is ignored: the window
        // then simply works without the user's details.
        userService_->receiveUserInfo(
            account,
            [weakAuth, session](std::shared_ptr<User> user) {
                if (auto auth = weakAuth.lock()) auth->setUser(std::move(user), session);
            },
            [](plat::Error) {});
    }
    std::weak_ptr<OrveltViewController> weak = self();
    // Signing in may finish while other code is still embedding pages; queued on the main queue,
    // the switch runs after the current work. The panel gets its projects state before the reload
    // is started.
    plat::DispatchQueue::main()->async([weak] {
        auto controller = weak.lock();
        if (!controller) return;
        if (controller->projectsListController_) controller->embedChild(controller->projectsListController_);
        if (auto panel = controller->controlPanelController_) {
            panel->setState(ControlPanelState::projects);
            panel->reloadProjects(nullptr);
        }
    });
}

void OrveltViewController::showSignInScreen() {
    // With SAML enabled the welcome page is used, otherwise the login page from the main
    // storyboard. Only a page that implements SignInPage is given this controller; if none is
    // registered, an empty page is shown.
    auto page = samlService_.isEnabled() ? pageFromInterfaceFile(kWelcomePageFile)
                                         : pageFromStoryboard(kMainStoryboard, kLoginPageIdentifier);
    if (auto signIn = std::dynamic_pointer_cast<SignInPage>(page)) signIn->setContentController(self());
    embedChild(pageOrEmpty(page));
}

void OrveltViewController::showLogin(const std::optional<std::string>& status) {
    showSignInScreen();
    // The screen is shown first because the status field belongs to the page just embedded.
    // Without a status, or when the page offers no status field, the screen stays as it is.
    if (!status || children().empty()) return;
    auto page = std::dynamic_pointer_cast<SignInPage>(children().front());
    auto field = page ? page->statusText() : nullptr;
    if (!field) return;
    field->setStringValue(*status);
    field->setTextColor(plat::Color::red());
}

void OrveltViewController::renewSession() {
    // Only a SAML sign-in with a known company needs its settings fetched; every other session
    // ends at once through logOut.
    auto company = samlService_.isEnabled() ? samlService_.company() : std::nullopt;
    if (!company) {
        logOut();
        return;
    }
    embedChild(pageOrEmpty(pageFromInterfaceFile(kProgressPageFile)));
    auto auth = this->auth();
    std::weak_ptr<OrveltViewController> weak = self();
    // A late answer must not sign out an account signed in since (in this or another window).
    auto sent = signInMoment();
    samlService_.receiveSettings(
        company->domain, auth ? auth->account() : nullptr,
        [weak, sent](SAMLSettings settings) {
            plat::DispatchQueue::main()->async([weak, sent, settings] {
                auto controller = weak.lock();
                // The moment is compared on the main queue, when the answer is acted on, and not
                // when it arrives: a sign-in completed while the block was waiting is noticed too.
                if (!controller || controller->signInMoment() != sent) return;
                // The provider's log-out address is loaded only when the settings both enable it
                // and supply it. The local log-out follows either way, and the failure branch does
                // it as well, so an unreachable service cannot keep the session open.
                if (settings.sloEnabled && settings.sloUrl) controller->loadSingleLogOut(*settings.sloUrl);
                controller->logOut();
            });
        },
        [weak, sent](plat::Error) {
            plat::DispatchQueue::main()->async([weak, sent] {
                auto controller = weak.lock();
                if (controller && controller->signInMoment() == sent) controller->logOut();
            });
        });
}

void OrveltViewController::logOut() {
    auto auth = this->auth();
    if (!auth) return;
    // Logging out comes before the notification, so observers run after the auth controller's
    // log-out call. Without an auth controller nothing is posted.
    auth->logout();
    plat::NotificationCenter::defaultCenter().post(kDidLogOutNotification, auth);
}

void OrveltViewController::openWebLink(const std::string& address) {
    // An address that does not parse is dropped before any token is requested. Without an account
    // or a user service, a valid one opens directly, with no sign-in token.
    if (!plat::URL::fromString(address)) return;
    auto auth = this->auth();
    auto account = auth ? auth->account() : nullptr;
    if (!account || !userService_) {
        plat::Workspace::shared().openURL(address);
        return;
    }
    std::weak_ptr<AuthController> weakAuth = auth;
    // The token belongs to this session: once it has ended the link opens without it.
    const auto scope = RequestScope::ofSession("the sign-in token of a web link").whenDropped([address] {
        plat::Workspace::shared().openURL(address);
    });
    // The scope is in force while this local lives, so it must be declared before the request and
    // stay until the call has been made.
    RequestScope::Use use(scope);
    userService_->receiveWebToken(
        account,
        [address, account, weakAuth](std::string token) {
            plat::DispatchQueue::main()->async([address, token, account, weakAuth] {
                auto host = ServiceAddress::inUse();
                if (!host) return;
                // A token that arrives after a log-out (or another sign-in) opens nobody's session.
                auto auth = weakAuth.lock();
                // The account captured with the request is checked against the current one here.
                // On a mismatch the user still gets the page, only without the token.
                if (!auth || !isStillSignedInAs(*auth, account)) {
                    plat::Workspace::shared().openURL(address);
                    return;
                }
                // The token is one path segment and the target one query value: a "?", "&" or
                // "#" of either would otherwise change the sign-in address.
                std::string link = *host + "/auth/" + percentEncodedIdentifier(token) +
                                   "?url=" + percentEncodedIdentifier(address);
                if (plat::URL::fromString(link)) plat::Workspace::shared().openURL(link);
            });
        },
        [address](plat::Error) {
            // A failed token request costs only the automatic sign-in: the plain address opens
            // instead, from the main queue like the other answers.
            plat::DispatchQueue::main()->async([address] { plat::Workspace::shared().openURL(address); });
        });
}

}  // namespace mirelo
