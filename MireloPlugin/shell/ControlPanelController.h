#pragma once
// The toolbar strip of a plugin window. It owns the window's page state (sign-in, projects, the
// designs of a project, the canvas): every change of page goes through `setState`, after which
// the breadcrumb, the list buttons and the canvas controls match the page. It carries the actions
// of those controls and reacts to sign-in, sign-out and a request rejected as unauthorized, which
// ends the session and drops everything of it the window holds.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "foundation/Notification.h"
#include "shell/ControlPanelContent.h"
#include "ui/Controls.h"
#include "ui/Event.h"
#include "ui/Menu.h"
#include "ui/ViewController.h"

namespace mirelo {

class MireloPlugin;
class OrveltNetworking;
class SharedBundleController;

// The room the canvas controls get while a design is open.
inline constexpr double kCanvasControlsWidth = 105.0;
inline constexpr const char* kOfflineMessage =
    "Hey, it seems like you're offline. Please check your internet connection.";

class ControlPanelController : public plat::ViewController, public BrowserControlPanel {
public:
    static constexpr int kEscapeKeyCode = 53;
    static constexpr int kTabKeyCode = 48;

    ControlPanelController();
    ~ControlPanelController() override;
    std::string className() const override { return "ControlPanelController"; }

    // Outlets, made by loadView.
    std::shared_ptr<plat::LayoutConstraint> canvasControlsConstraint;
    std::shared_ptr<plat::View> canvasControls;
    std::shared_ptr<plat::Button> menuButton;
    std::shared_ptr<plat::Button> refreshButtonOutlet;
    std::shared_ptr<plat::Button> searchButtonOutlet;
    std::shared_ptr<plat::View> delimeterDesignView;
    std::shared_ptr<plat::View> delimeterCanvasView;
    std::shared_ptr<plat::Button> versionButton;
    std::shared_ptr<plat::Button> navigationProjectButton;
    std::shared_ptr<plat::Button> navigationDesignButton;
    std::shared_ptr<plat::Button> navigationCanvasButton;
    // The tags button beside the version button, and the window's attach toggle and close button.
    std::shared_ptr<plat::Button> tagsButton, attachButton, closeButton;

    std::shared_ptr<MireloPlugin> mireloPlugin() const { return mireloPlugin_.lock(); }
    void setMireloPlugin(const std::shared_ptr<MireloPlugin>& plugin);
    std::shared_ptr<ControlPanelContent> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ControlPanelContent>& content) { delegate_ = content; }
    // The add-by-link window, made by the content controller.
    std::shared_ptr<SharedBundleController> sharedBundleController;

    // BrowserControlPanel. Assigning the state, even the current one, dismisses what the panel
    // presents and shows the controls of the page.
    ControlPanelState state() const override { return state_; }
    void setState(ControlPanelState state) override;
    void clearSessionData() override;
    void reloadProjects() override { reloadProjects(nullptr); }
    std::shared_ptr<plat::Button> searchButton() const override { return searchButtonOutlet; }
    std::shared_ptr<plat::Button> refreshButton() const override { return refreshButtonOutlet; }

    // Reloads the list of the current page, later on the main queue.
    void reloadProjects(std::function<void()> completion);
    // Closes the search of the shown list, forgets the list and reloads it; nothing at all (the
    // completion included) on the sign-in page and the canvas.
    void refreshAction(std::function<void()> completion) override;
    void toggleSearch(const std::optional<std::string>& text = std::nullopt);

    // Toolbar actions (the sender is the pressed control).
    void onNanvigationProjectAction() override;
    void onNanvigationDesignAction(const plat::ObjectPtr& sender);
    void onNanvigationCanvasAction(const plat::ObjectPtr& sender);
    void refreshButtonAction(const plat::ObjectPtr&) { refreshAction(nullptr); }
    void onSearchAction(const plat::ObjectPtr&) { toggleSearch(); }
    void actionTags(const plat::ObjectPtr& sender);
    void onShowVersion(const plat::ObjectPtr& sender);
    void openWindowAction(const plat::ObjectPtr& sender);
    void closePlugin(const plat::ObjectPtr& sender);
    // Typing on the projects or designs page opens the list's search with what was typed.
    bool performKeyEquivalent(const plat::Event& event);
    // The view that answers the window's key equivalents for the panel: the delegate of the
    // window's key forwarder (its own view is a plain strip of controls).
    plat::ViewPtr keyEquivalentTarget();

    // The account menu (ControlPanelMenu.cpp): built anew each time the menu button is pressed,
    // its items answered here.
    void onMenuAction(const plat::ObjectPtr& sender);
    void showAccountMenu(const plat::EventPtr& event, const plat::ViewPtr& view, bool signedIn);
    // The menu shown last, held until the next one is built.
    const std::shared_ptr<plat::Menu>& accountMenu() const { return accountMenu_; }
    void feedbackAction(const plat::ObjectPtr& sender);
    void onSharedAction(const plat::ObjectPtr& sender);
    void didEnableSimulatorOverlay(const plat::ObjectPtr& sender);
    void aboutAction(const plat::ObjectPtr& sender);
    void actionLogOut(const plat::ObjectPtr&) { confirmLogout(); }
    void confirmLogout();
    void showSharedProject(const std::string& projectId) override;
    void showSharedBundle(const std::string& projectId, const std::string& designId) override;

    // Sign-in notifications.
    void loginDidEnd();
    void didLogOut();
    void pluginDidPerformUnauthorizedRequest() { sessionExpired(); }
    void sessionExpired();

    void loadView() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

    void applyState();
    void updateControls(ControlPanelState state);
    void dismissPresentedControllers();

private:
    plat::ViewPtr keyTarget_;
    void observeSignIn();
    void reshowLists();
    void updateVersionButton();
    void stopCanvasMonitors();
    bool isReachable(const std::shared_ptr<OrveltNetworking>& networking) const;
    void presentPopover(const std::shared_ptr<plat::ViewController>& popover, const plat::ObjectPtr& sender,
                        plat::PopoverBehavior behavior);
    void showOfflineAlert();
    void track(const std::string& usageEvent, const std::string& analyticsEvent);

    ControlPanelState state_ = ControlPanelState::projects;
    std::weak_ptr<MireloPlugin> mireloPlugin_;
    std::weak_ptr<ControlPanelContent> delegate_;
    std::vector<plat::NotificationCenter::Token> observers_;
    std::shared_ptr<plat::Menu> accountMenu_;
};

}  // namespace mirelo
