// The account menu of the control panel: who is signed in, the version, feedback, adding a
// project by its link, the Simulator overlay switch, About and signing out; and the opening of a
// project just added from a shared link.
#include "browser/ProjectsListController.h"
#include "browser/SharedBundleController.h"
#include "common/ORVAlertService.h"
#include "dispatch/Dispatch.h"
#include "foundation/DistributedNotificationCenter.h"
#include "overlays/SimulatorOverlayHost.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/ServiceConfiguration.h"
#include "shell/AboutController.h"
#include "shell/ControlPanelController.h"
#include "shell/MireloPlugin.h"
#include "ui/Application.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {
constexpr double kAccountMenuFontSize = 12;
// Subtracted from the y of the button's frame origin when the menu is placed: an origin at y 10
// puts the menu's point at y 6.
constexpr double kAccountMenuDrop = 4.0;
}  // namespace

// Turns a button press into a menu by building a left-mouse-down event at the button's corner,
// since the pop-up call takes its position from an event. Nothing is shown when the sender is not
// a view, is in no window, or the panel's view is not loaded yet.
void ControlPanelController::onMenuAction(const plat::ObjectPtr& sender) {
    auto button = std::dynamic_pointer_cast<plat::View>(sender);
    auto window = button ? button->window() : nullptr;
    if (!window || !isViewLoaded()) return;
    plat::Point origin = button->frame().origin;
    // The frame origin is in the coordinates of the button's superview, so converting it from the
    // panel's own view relies on the two sharing an origin.
    auto location = view()->convertPointToWindow(plat::Point{origin.x, origin.y - kAccountMenuDrop});
    auto event = plat::Event::mouse(plat::EventType::LeftMouseDown, location, window);
    auto plugin = mireloPlugin();
    // A missing plugin or auth controller counts as signed out, so the shorter menu still appears.
    bool signedIn = plugin && plugin->auth() && plugin->auth()->account();
    showAccountMenu(event, button, signedIn);
}

// The caller decides which of the two menus is built; this method does not check the account
// again. Items target the controller through `shared_from_this`, so it must be owned by a shared
// pointer.
void ControlPanelController::showAccountMenu(const plat::EventPtr& event, const plat::ViewPtr& view, bool signedIn) {
    auto me = std::static_pointer_cast<ControlPanelController>(shared_from_this());
    auto menu = std::make_shared<plat::Menu>();
    menu->setFont(plat::Font::systemFont(kAccountMenuFontSize));
    // A null action leaves the item without a target, as for the user name and version lines. The
    // item is returned so that the caller can adjust it, as is done for the overlay switch.
    auto add = [&](std::string title, void (ControlPanelController::*action)(const plat::ObjectPtr&)) {
        auto item = std::make_shared<plat::MenuItem>(std::move(title), plat::Action{}, "");
        if (action) item->setTargetAction(me, action);
        menu->addItem(item);
        return item;
    };
    const std::string version = "Orvelt v." + AppVersion::shortVersion();
    if (signedIn) {
        auto plugin = mireloPlugin();
        auto user = plugin && plugin->auth() ? plugin->auth()->user() : nullptr;
        // `signedIn` was judged by the account, not the user, so the user or its name may still be
        // absent; the line is then blank.
        add(user && user->username ? *user->username : "", nullptr);
        add(version, nullptr);
        menu->addItem(plat::MenuItem::separator());
        add("Send feedback", &ControlPanelController::feedbackAction);
        add("Add project by link", &ControlPanelController::onSharedAction);
        auto overlay = add("Enable Simulator Overlay", &ControlPanelController::didEnableSimulatorOverlay);
        // The check mark is read from the application controller on every build, and the switch's
        // action later derives the new value from it.
        bool on = plugin && plugin->delegate() && plugin->delegate()->simulatorOverlayEnabled();
        overlay->setState(on ? plat::ControlState::On : plat::ControlState::Off);
        add("About Orvelt", &ControlPanelController::aboutAction);
        menu->addItem(plat::MenuItem::separator());
        add("Logout", &ControlPanelController::actionLogOut);
    } else {
        add(version, nullptr);
        menu->addItem(plat::MenuItem::separator());
        add("Send feedback", &ControlPanelController::feedbackAction);
        add("About Orvelt", &ControlPanelController::aboutAction);
    }
    accountMenu_ = menu;
    plat::Menu::popUpContextMenu(menu, event, view);
}

void ControlPanelController::feedbackAction(const plat::ObjectPtr&) {
    auto content = delegate();
    if (!content) return;
    content->openWebLink(ServiceAddress::defaultAddress().value_or("") + "/feedback");
}

// The usage events are sent before the network check, so attempts made offline are counted too. A
// missing plugin is treated as being offline.
void ControlPanelController::onSharedAction(const plat::ObjectPtr&) {
    track("opened-shared-window-xc", "OpenShareWindow");
    auto plugin = mireloPlugin();
    if (!plugin || !isReachable(plugin->networking())) {
        showOfflineAlert();
        return;
    }
    if (!sharedBundleController) return;
    // The same window is used each time, so the link left from the previous use is cleared first.
    if (sharedBundleController->bundleLink) sharedBundleController->bundleLink->setStringValue("");
    sharedBundleController->runModal();
}

// The new value is the opposite of the item's mark: On gives false, while Off, or a sender that is
// no menu item, gives true. The item itself is not changed; the next menu reads the stored
// setting.
void ControlPanelController::didEnableSimulatorOverlay(const plat::ObjectPtr& sender) {
    auto item = std::dynamic_pointer_cast<plat::MenuItem>(sender);
    bool enabled = !(item && item->state() == plat::ControlState::On);
    auto content = delegate();
    auto plugin = content ? content->plugin() : nullptr;
    // The setting is stored before the notification below goes out, and that is posted even when
    // there is no controller to store it.
    if (auto controller = plugin ? plugin->delegate() : nullptr) controller->setSimulatorOverlayEnabled(enabled);
    // Every running copy, this one included, follows the switch through its application controller.
    plat::DistributedNotificationCenter::forDomain(kReverseDomainPrefix)
        .post(kUserDidEnableSimulatorOverlayNotification, plat::Dictionary{{"enabled", plat::Value(enabled)}});
    plat::Application::shared().activate(true);
}

void ControlPanelController::aboutAction(const plat::ObjectPtr&) {
    if (auto about = AboutController::shared()) about->showWindow();
}

// Only the first button, "OK", ends the session. The callback holds the panel weakly, so an answer
// arriving after the panel is gone does nothing.
void ControlPanelController::confirmLogout() {
    std::weak_ptr<ControlPanelController> weak = std::static_pointer_cast<ControlPanelController>(shared_from_this());
    ORVAlertService::showAlert("Orvelt Plugin logout", "Are you sure you want to logout?", nullptr,
                               plat::AlertStyle::Informational, {"OK", "Cancel"}, false, [weak](long response) {
                                   auto panel = weak.lock();
                                   if (!panel || response != plat::ModalResponse::FirstButton) return;
                                   panel->endSession(panel->delegate());
                               });
}

// Searches only the projects the list holds at this moment; an id that is not among them opens
// nothing.
void ControlPanelController::showSharedProject(const std::string& projectId) {
    auto content = delegate();
    auto list = content ? content->projectsListController() : nullptr;
    auto projects = list ? list->mireloProjectsList : nullptr;
    if (!projects) return;
    std::weak_ptr<ProjectsListController> weakList = list;
    // The walk does not stop at a match, so an id listed twice would queue two openings.
    projects->forEachProject([projectId, weakList](const MireloProjectItemPtr& project) {
        if (!project || project->id != projectId) return;
        // Opening is queued on the main queue instead of being done inside the walk over the
        // projects. The list is held weakly, so the block does nothing if it has gone by then.
        plat::DispatchQueue::main()->async([weakList, project] {
            if (auto list = weakList.lock()) list->openProject(project);
        });
    });
}

// The project of the design is opened on its designs page; the design itself is left to the user.
void ControlPanelController::showSharedBundle(const std::string& projectId, const std::string&) {
    showSharedProject(projectId);
}

}  // namespace mirelo
