#pragma once
// The content controller of a plugin window: the toolbar strip with the control panel and one
// content area below it that shows one page at a time (progress, sign-in, projects, a project's
// designs, an opened design). It makes and wires the window's pages, holds the current project
// and design, decides the start page around the user's session, ends the session, and opens pages
// of the web application signed in.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/library/ProjectSummaryDelegate.h"
#include "browser/BrowserHost.h"
#include "model/FontInspectorDelegate.h"
#include "net/URL.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "service/SAML/SAMLServiceImpl.h"
#include "service/SignInDelegates.h"
#include "shell/ControlPanelContent.h"
#include "ui/Containers.h"
#include "ui/ViewController.h"
#include "web/WebView.h"

namespace mirelo {

class BundleManagerController;
class CanvasContentController;
class CanvasPluginHost;
class ControlPanelController;
class Layer;
class LayerProjection;
class LibraryContent;
class MireloPlugin;
class OrveltUserService;
class OrveltViewController;
class PreviewPanelDelegate;
class PreviewPanelPlugin;
class ProjectsListController;
class SharedBundleController;
class TagsViewController;

// The interface file whose loader builds the window and fills the controller's outlets.
inline constexpr const char* kMireloGuiNib = "mireloGui";
inline constexpr const char* kCurrentBundleDidChangeNotification = "CurrentBundleDidChangeNotification";

// A split view without a divider.
class NoDividerSplitView : public plat::SplitView {
public:
    using plat::SplitView::SplitView;
    std::string className() const override { return "NoDividerSplitView"; }
    double dividerThickness() const override { return 0; }
};

// The sign-in pages (SignInPage, service/SignInDelegates.h) have it as their delegate.
class OrveltViewController : public plat::ViewController,
                             public ControlPanelContent,
                             public FontInspectorDelegate,
                             public ProjectSummaryDelegate,
                             public SignInContentController,
                             public plat::WebPolicyDelegate {
public:
    // The only way to make one (main thread); the view is loaded on first use.
    static std::shared_ptr<OrveltViewController> make(const std::shared_ptr<MireloPlugin>& plugin);
    ~OrveltViewController() override;
    std::string className() const override { return "OrveltViewController"; }
    std::shared_ptr<OrveltViewController> self() {
        return std::static_pointer_cast<OrveltViewController>(shared_from_this());
    }

    // Registers "mireloGui" and makes the application's plugins use this controller for their
    // main windows (program start-up; again at no cost).
    static void install();
    // Hands a changed colour notation of a plugin to its window's preview panel, and the
    // inspector's usage events to the analytics client.
    static void installDesignPageHooks();

    std::shared_ptr<MireloPlugin> plugin() const override { return plugin_.lock(); }

    // Outlets; the setters wire what they are given (delegate, plugin, sign-in state).
    std::shared_ptr<plat::View> toolbarView() const { return toolbarView_.lock(); }
    std::shared_ptr<plat::View> contentView() const { return contentView_.lock(); }
    void setToolbarView(const std::shared_ptr<plat::View>& view) { toolbarView_ = view; }
    void setContentView(const std::shared_ptr<plat::View>& view) { contentView_ = view; }
    const std::shared_ptr<ControlPanelController>& controlPanelController() const { return controlPanelController_; }
    void setControlPanelController(const std::shared_ptr<ControlPanelController>& panel);
    const std::shared_ptr<ProjectsListController>& projectsListController() const override { return projectsListController_; }
    void setProjectsListController(const std::shared_ptr<ProjectsListController>& list);
    const std::shared_ptr<BundleManagerController>& bundleManagerController() const override { return bundleManagerController_; }
    void setBundleManagerController(const std::shared_ptr<BundleManagerController>& list);
    // The canvas, the preview panel and the layers outline of an opened design (their owners
    // register them; see cache/ContentPages.h).
    const std::shared_ptr<plat::ViewController>& mireloCanvasController() const override { return mireloCanvasController_; }
    void setMireloCanvasController(const std::shared_ptr<plat::ViewController>& canvas) { mireloCanvasController_ = canvas; }
    const std::shared_ptr<plat::ViewController>& previewPanelController() const override { return previewPanelController_; }
    void setPreviewPanelController(const std::shared_ptr<plat::ViewController>& panel) { previewPanelController_ = panel; }
    const std::shared_ptr<plat::ViewController>& layersTreeView() const { return layersTreeView_; }
    void setLayersTreeView(const std::shared_ptr<plat::ViewController>& tree) { layersTreeView_ = tree; }

    // Made by loadView.
    const std::shared_ptr<TagsViewController>& tagsViewController() const override { return tagsViewController_; }
    const std::shared_ptr<plat::ViewController>& libraryController() const { return libraryController_; }
    const std::shared_ptr<plat::ViewController>& versionViewController() const override { return versionViewController_; }
    const std::shared_ptr<plat::ViewController>& previewViewController() const { return previewViewController_; }
    const std::shared_ptr<SharedBundleController>& sharedBundleController() const { return sharedBundleController_; }
    // What lies above the window's lists (tracker, analytics, alerts, images, this controller).
    const BrowserHost& browserHost() const override { return host_; }
    // What the plugin lends the window's lists (sign-in state, queues, sessions).
    const std::shared_ptr<BrowserPlugin>& browserPlugin() const override { return browserPlugin_; }

    // The open design.
    std::shared_ptr<NoDividerSplitView> splitView;
    MireloBundleItemPtr mireloBundleItem;
    std::shared_ptr<Layer> rootLayer;
    std::shared_ptr<LayerProjection> projection;

    // Opening a design (OrveltViewControllerDesign.cpp).
    // Opens the downloaded design from the cache as the window's design page: canvas, layers
    // outline and preview panel side by side, the canvas scroll view 0.001 s later. A copy older
    // than the item is downloaded again instead; a design that cannot be read is reported as
    // corrupted and the page shown stays.
    void openBundle(const MireloBundleItemPtr& item);
    // A changed project (colours, brand book, fonts) into the open page.
    void updateProject(const MireloProjectItemPtr& project);
    // Wires the preview panel into the window: its delegate and plugin, then its dimensions
    // section, header and library (loadView, once the library is made).
    void installPreviewPanel();
    // The library panel (OrveltViewControllerLibrary.cpp): its delegate and set-up (loadView),
    // a changed project's colour names and brand-book marks, the plugin's colour notation.
    void setupLibrary();
    void updateLibraryProject(const MireloProjectItemPtr& project);
    void setLibraryColorMode(MireloColorMode mode);
    // The "Import Assets" and "Import Fonts" commands.
    void importAssets();
    void importFonts();

    // The current project; the designs list follows its id.
    const MireloProjectItemPtr& mireloProjectItem() const override { return mireloProjectItem_; }
    void setMireloProjectItem(const MireloProjectItemPtr& project) override;

    SAMLServiceImpl& samlService() { return samlService_; }
    // The font and asset import windows, made on first use (null while nothing is registered).
    std::shared_ptr<plat::ViewController> fontsViewController() override;
    std::shared_ptr<plat::ViewController> assetController();

    void loadView() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    // Makes the child the one page of the content area, filling it and following its size.
    void embedChild(const std::shared_ptr<plat::ViewController>& child) override;

    // The session.
    // The window's first page: progress, then the projects of a stored account (renewed first
    // when it runs out within 600 s) or the sign-in page.
    void showStartPage();
    // The sign-in page, with the status in red when given.
    void showLogin(const std::optional<std::string>& status = std::nullopt) override;
    // The sign-in page of the configured kind (company sign-on or password).
    void showSignInScreen() override;
    // Ends the session (with the company's single log-out when configured).
    void renewSession() override;
    // Opens a page of the web application in the default browser, signed in when possible.
    void openWebLink(const std::string& address) override;

    // Company sign-on (OrveltViewControllerSignOn.cpp): what the sign-in pages report.
    std::shared_ptr<AuthController> loginAuthController() override { return auth(); }
    void welcomeDidAskForSettings() override;
    void welcomeDidReceiveToken(const SAMLToken& token) override;
    void settingsDidSaveCompany(const SAMLCompany& company) override;
    void settingsDidTurnOffSignOn() override;
    void settingsDidGoBack() override;
    void browserDidReceiveToken(const std::string& token) override;
    void browserDidGoBack() override;
    // The hidden web view of the company's single log-out, made on first use; never in a window.
    std::shared_ptr<plat::WebView> samlWebView();
    // Every navigation of samlWebView is used; one to a ".../login" address empties the URL cache
    // and the cookie store.
    void decidePolicyForNavigationAction(plat::WebView& webView, const plat::Dictionary& actionInformation,
                                         const plat::URLRequest& request, plat::WebFrame& frame,
                                         const std::shared_ptr<plat::WebPolicyDecisionListener>& listener) override;

    // BrowserContentController, ControlPanelContent.
    std::shared_ptr<BrowserControlPanel> controlPanel() const override;
    std::shared_ptr<BrowserDesignList> designList() const override;
    void setProjectItem(const MireloProjectItemPtr& project) override { setMireloProjectItem(project); }
    void embedDesignList() override;
    MireloProjectItemPtr projectItem() const override { return mireloProjectItem_; }
    MireloBundleItemPtr bundleItem() const override { return mireloBundleItem; }
    void setBundleItem(const MireloBundleItemPtr& design) override { mireloBundleItem = design; }
    MireloBundleCollectionPtr bundlesList() const override;

    // FontInspectorDelegate: the fonts of the open design.
    std::vector<FontItemPtr> openDesignFonts() const override;

    // The user service the session operations ask (the program's unless a test sets one).
    void setUserService(std::shared_ptr<OrveltUserService> service) { userService_ = std::move(service); }

private:
    explicit OrveltViewController(const std::shared_ptr<MireloPlugin>& plugin);
    void signedInStart(const std::shared_ptr<Account>& account);
    void logOut();
    void loadSingleLogOut(const plat::URL& address);
    std::shared_ptr<AuthController> auth() const;
    void wireList(plat::ViewController& list);

    // Who was signed in (by access token) and which service was in use when a sign-in request
    // went out: a reply is acted on only while both are unchanged, so an answer that arrives after
    // a log-out, another sign-in or a change of company lands in nobody's session.
    struct SignInMoment {
        std::optional<std::string> accessToken;
        std::optional<std::string> address;
        bool operator==(const SignInMoment&) const = default;
    };
    SignInMoment signInMoment() const;
    // The company's answer came too late to be used: a window still waiting on it shows its
    // sign-in page again.
    void leaveProgressAfterLateSignIn();

    std::weak_ptr<MireloPlugin> plugin_;
    SAMLServiceImpl samlService_;
    std::shared_ptr<OrveltUserService> userService_;
    BrowserHost host_;
    std::shared_ptr<BrowserPlugin> browserPlugin_;
    std::weak_ptr<plat::View> toolbarView_, contentView_;
    std::shared_ptr<ControlPanelController> controlPanelController_;
    std::shared_ptr<ProjectsListController> projectsListController_;
    std::shared_ptr<BundleManagerController> bundleManagerController_;
    std::shared_ptr<plat::ViewController> mireloCanvasController_, previewPanelController_, layersTreeView_;
    std::shared_ptr<TagsViewController> tagsViewController_;
    std::shared_ptr<plat::ViewController> libraryController_, versionViewController_, previewViewController_;
    std::shared_ptr<SharedBundleController> sharedBundleController_;
    std::shared_ptr<plat::ViewController> fontsViewController_, assetController_;
    MireloProjectItemPtr mireloProjectItem_;
    std::shared_ptr<plat::WebView> samlWebView_;
    // What the canvas reaches of this controller and of the plugin.
    std::shared_ptr<CanvasContentController> canvasContent_;
    std::shared_ptr<CanvasPluginHost> canvasPlugin_;
    // What the preview panel reaches of this controller and of the plugin.
    std::shared_ptr<PreviewPanelDelegate> panelContent_;
    std::shared_ptr<PreviewPanelPlugin> panelPlugin_;
    // What the library reaches of this controller and of the plugin.
    std::shared_ptr<LibraryContent> libraryContent_;
};

}  // namespace mirelo
