/*
 * Runs the plugin of one Xcode window from creation to teardown. make fills in the services and
 * calls start, which collects optional parts from the shell hooks, subscribes to network and
 * sign-in notifications and shows the toolbar button, or opens the main window if there is no
 * button. Notifications and button presses return through weak pointers and open or close the
 * window, or start or drop the realtime connection. The main window is made on demand, and its
 * content controller is what the import, colour and realtime hooks work on. A hook that is not set
 * is skipped, so its feature is simply absent.
 */
#include "shell/MireloPlugin.h"

#include <mutex>

#include "Marionet/ActionBudget.h"
#include "clock/Clock.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "graphics/Font.h"
#include "net/Reachability.h"
#include "service/AuthController.h"
#include "service/OrveltNetworking.h"
#include "service/OrveltUserService.h"
#include "service/ServiceConfiguration.h"
#include "shell/OrveltToolbarButton.h"
#include "shell/ShellHooks.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

namespace {
// Guards the factory below, which setWindowFactory writes and orveltWindowController reads.
std::mutex gWindowFactoryMutex;
// A function-local static is built on first use, so it does not depend on the initialisation order
// of other files. Callers hold gWindowFactoryMutex while they use the reference.
MireloPlugin::WindowFactory& windowFactory() {
    static MireloPlugin::WindowFactory factory;
    return factory;
}

}  // namespace

// Affects only main windows made afterwards; passing an empty function brings back the default
// window.
void MireloPlugin::setWindowFactory(WindowFactory factory) {
    std::lock_guard lock(gWindowFactoryMutex);
    windowFactory() = std::move(factory);
}

std::shared_ptr<MireloPlugin> MireloPlugin::make(std::shared_ptr<AuthController> auth,
                                                 std::shared_ptr<OrveltNetworking> networking,
                                                 std::shared_ptr<Marionet::XCIDEWindow> hostWindow,
                                                 std::shared_ptr<plat::Object> spotAPIProvider) {
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    auto plugin = std::shared_ptr<MireloPlugin>(new MireloPlugin());
    plugin->networkQueue_ = plat::OperationQueue::make("Network queue", 3);
    plugin->cacheLoadQueue_ = plat::OperationQueue::make("Cache load queue", 1);
    plugin->userService_ = std::make_shared<OrveltUserServiceImpl>();
    plugin->auth_ = std::move(auth);
    plugin->networking_ = std::move(networking);
    plugin->hostWindow_ = std::move(hostWindow);
    plugin->spotAPIProvider_ = std::move(spotAPIProvider);
    plugin->localStorage_ = std::make_shared<PluginDefaultsLocalStorage>(OrveltUserDefaults::standard());
    // The stored mode is loaded before start, so the plugin already has it when its button or
    // window appears.
    plugin->colorMode_ = plugin->localStorage_->colorMode();
    // start calls shared_from_this, which works only once a shared_ptr owns the object; that is
    // why this is not done in the constructor.
    plugin->start();
    return plugin;
}

void MireloPlugin::start() {
    auto self = std::static_pointer_cast<MireloPlugin>(shared_from_this());
    // The callbacks registered below are held outside the plugin. Strong pointers in them would
    // keep it alive, and the destructor that unregisters them would never run.
    std::weak_ptr<MireloPlugin> weak = self;
    auto& hooks = shellHooks();
    if (hooks.makeIDEService) ideService_ = hooks.makeIDEService(hostWindow_);
    if (hooks.makePopoverCloser) popoverCloser_ = hooks.makePopoverCloser(self);
    if (hooks.setTrackerDelegate) hooks.setTrackerDelegate(self);

    auto& center = plat::NotificationCenter::defaultCenter();
    auto main = plat::DispatchQueue::main();
    auto onReachability = [weak](const plat::Notification&) {
        if (auto plugin = weak.lock()) plugin->reachabilityChanged();
    };
    // Both reachability notifications share one handler, which reads the current flags itself.
    // They arrive on the main queue because handling one can make the main window.
    observers_.push_back(center.addObserver(kOrveltNetworkingReachableNotification, networking_.get(), main, onReachability));
    observers_.push_back(center.addObserver(kOrveltNetworkingUnreachableNotification, networking_.get(), main, onReachability));
    observers_.push_back(center.addObserver(kDidLogOutNotification, auth_.get(), nullptr, [weak](const plat::Notification&) {
        if (auto plugin = weak.lock()) plugin->didLogOut();
    }));
    observers_.push_back(center.addObserver(kLoginDidEndNotification, auth_.get(), nullptr, [weak](const plat::Notification&) {
        if (auto plugin = weak.lock()) plugin->loginDidEnd();
    }));

    plat::WindowPtr overlay = showToolbarButtonOverlay(*this);
    if (overlay) {
        // Tied to the overlay window as sender, so that closing another window does not remove
        // this plugin.
        observers_.push_back(center.addObserver(plat::kWindowWillCloseNotification, overlay.get(), nullptr,
                                                [weak](const plat::Notification&) {
                                                    if (auto plugin = weak.lock()) plugin->windowWillClose();
                                                }));
    }
    // orveltToolbar_ is set only by createToolbarButton, so null here means that no button was
    // made. The opening is queued instead of run directly: make returns first, and its caller can
    // set the delegate before the window opens.
    if (!orveltToolbar_) {
        main->async([weak] {
            if (auto plugin = weak.lock()) plugin->openPlugin();
        });
    }
}

MireloPlugin::~MireloPlugin() {
    // Without this the notification center would keep the callbacks of a plugin that no longer
    // exists.
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
}

std::shared_ptr<XcodeOverlayWindowController> MireloPlugin::orveltWindowController() {
    if (!windowControllerMade_) {
        // Set before the factory runs, so a nested call, or a later call after a failure, returns
        // the stored pointer and does not start a second window.
        windowControllerMade_ = true;
        WindowFactory factory;
        {
            // The factory is copied under the lock and called outside it; a factory that itself
            // called setWindowFactory would otherwise deadlock.
            std::lock_guard lock(gWindowFactoryMutex);
            factory = windowFactory();
        }
        windowController_ = factory ? factory(hostWindow_)
                                    : OverlayWindowController::make<XcodeOverlayWindowController>(hostWindow_);
        if (windowController_)
            windowController_->setDelegate(std::static_pointer_cast<MireloPlugin>(shared_from_this()));
    }
    return windowController_;
}

// Never makes the window: before the first opening this is null, and the callers then do nothing.
std::shared_ptr<plat::ViewController> MireloPlugin::contentController() {
    return windowController_ ? windowController_->contentViewController() : nullptr;
}

void MireloPlugin::createToolbarButton() {
    // The plugin owns the button and the button owns these callbacks, so a strong pointer in them
    // would form a cycle that frees neither.
    std::weak_ptr<MireloPlugin> weak = std::static_pointer_cast<MireloPlugin>(shared_from_this());
    auto button = OrveltToolbarButton::make(
        ShellResources::image("tool_icon_regular"),
        [weak] {
            if (auto plugin = weak.lock()) plugin->openPlugin();
        },
        [weak]() -> std::shared_ptr<plat::Menu> {
            auto plugin = weak.lock();
            return plugin ? plugin->createDropDownMenu() : nullptr;
        });
    if (button) {
        button->setActiveImage(ShellResources::image("tool_icon_active"));
        // Paired with the active image: a press opens the plugin in the normal state and closes it
        // in the active one.
        button->setActiveAction([weak] {
            if (auto plugin = weak.lock()) plugin->closePlugin();
        });
    }
    orveltToolbar_ = button;
}

plat::ViewPtr MireloPlugin::toolbarButton() { return orveltToolbar_ ? orveltToolbar_->toolbarButton() : nullptr; }

bool MireloPlugin::hasValidAccount() const {
    if (!auth_ || !auth_->account()) return false;
    auto expiry = auth_->expiryTime();
    // A missing expiry time counts as invalid, and the comparison is strict: with the clock at
    // 1000, an expiry of 1000 is already over and 1001 is still valid.
    return expiry && expiry->secondsSince1970 > plat::clock().now();
}

std::shared_ptr<plat::Menu> MireloPlugin::createDropDownMenu() {
    auto menu = std::make_shared<plat::Menu>();
    menu->setFont(plat::Font::systemFont(12));
    std::weak_ptr<MireloPlugin> weak = std::static_pointer_cast<MireloPlugin>(shared_from_this());
    // Turns a member function into a menu action. The plugin is locked only when the item is
    // chosen, so a menu that outlives it does nothing.
    auto action = [weak](void (MireloPlugin::*method)()) {
        return [weak, method](const plat::ObjectPtr&) {
            if (auto plugin = weak.lock()) ((*plugin).*method)();
        };
    };
    // The account is checked while the menu is being built, not when an item is chosen.
    if (hasValidAccount()) {
        menu->addItem("Import Assets", action(&MireloPlugin::mergeAssets));
        menu->addItem("Import Fonts", action(&MireloPlugin::mergeFonts));
        menu->addItem(plat::MenuItem::separator());
    }
    menu->addItem("About Orvelt Plugin", action(&MireloPlugin::aboutAction));
    menu->addItem(plat::MenuItem::separator());
    // The application's terminate: a quit chosen with the mouse goes ahead.
    menu->addItem("Quit Orvelt Plugin", [](const plat::ObjectPtr&) { plat::Application::shared().terminate(); }, "q");
    return menu;
}

void MireloPlugin::openPlugin() {
    // One user action: a Xcode that does not answer costs it one time-out, not one per request.
    Marionet::ActionBudget action;
    // Makes the window on the first opening. If that yields none, the method ends with the
    // button's state unchanged.
    auto window = orveltWindowController();
    if (!window) return;
    auto self = std::static_pointer_cast<MireloPlugin>(shared_from_this());
    window->setAttachState(AttachState::attached);
    // State 0 goes with an open window here; closePlugin sets 1.
    if (orveltToolbar_) orveltToolbar_->setPluginState(0);
    window->showWindow();
    // The panel is made when first shown: the content goes into it once it is there.
    if (!window->contentViewController() && shellHooks().makeContentController) {
        if (auto content = shellHooks().makeContentController(self)) window->setContentViewController(content);
    }

    auto screen = auth_ ? auth_->loginViewController() : nullptr;
    // The flag keeps repeated openings from asking again; closePlugin and overlayWindowDidClose
    // clear it.
    if (screen && !screen->isVersionChecked()) {
        std::weak_ptr<LoginScreen> weakScreen = screen;
        receiveLastVersion([weakScreen](std::optional<MireloVersion> version, std::optional<plat::Error>) {
            auto target = weakScreen.lock();
            // An answer for a sign-in screen that is gone is dropped. A failed request leaves the
            // flag as it was, so the next opening tries again.
            if (!target || !version) return;
            if (auto check = shellHooks().checkNewVersion) {
                check(*target, *version);
            } else if (version->version != AppVersion::shortVersion()) {
                // Without the sign-in screen's prompt the newer version is noted once.
                target->setVersionChecked(true);
            }
        });
    }
}

void MireloPlugin::closePlugin() {
    Marionet::ActionBudget action;
    // Uses the field directly, since orveltWindowController would make a window only to close it.
    if (windowController_) windowController_->close();
    if (orveltToolbar_) orveltToolbar_->setPluginState(1);
    if (auto screen = auth_ ? auth_->loginViewController() : nullptr) screen->setVersionChecked(false);
}

void MireloPlugin::mergeAssets() {
    auto content = contentController();
    if (content && shellHooks().importAssets) shellHooks().importAssets(*content);
}

void MireloPlugin::mergeFonts() {
    auto content = contentController();
    if (content && shellHooks().importFonts) shellHooks().importFonts(*content);
}

void MireloPlugin::aboutAction() {
    if (shellHooks().showAbout) shellHooks().showAbout();
}

// Updates this plugin, then the stored value, then the visible content. A plugin made later reads
// the stored mode in make; other plugins that already exist keep their own colorMode_.
void MireloPlugin::setColorMode(MireloColorMode mode) {
    colorMode_ = mode;
    localStorage_->setColorMode(mode);
    auto content = contentController();
    if (content && shellHooks().setColorMode) shellHooks().setColorMode(*content, mode);
}

void MireloPlugin::reachabilityChanged() {
    auto reachability = networking_ ? networking_->reachability() : nullptr;
    // Without a reachability object the network state is unknown, and the connection stays as it
    // is.
    if (!reachability) return;
    auto flags = reachability->flags();
    if (flags && plat::Reachability::isReachable(*flags)) {
        // Unlike contentController, this makes the window controller if there is none yet, though
        // it does not show it.
        auto window = orveltWindowController();
        auto content = window ? window->contentViewController() : nullptr;
        if (content && shellHooks().isRealtimeContext && shellHooks().isRealtimeContext(*content) && hasValidAccount())
            connectRealtime(content);
    } else {
        // Reached both when the network is down and when the flags could not be read.
        disconnectRealtime();
    }
}

void MireloPlugin::loginDidEnd() {
    // Besides the expiry check, this guarantees that auth_ and its account exist for the code
    // below.
    if (!hasValidAccount()) return;
    auto content = contentController();
    if (content && shellHooks().isRealtimeContext && shellHooks().isRealtimeContext(*content)) connectRealtime(content);
    std::weak_ptr<AuthController> weakAuth = auth_;
    // An answer that lands after a log-out (or another sign-in) describes an ended session.
    auto session = auth_->session();
    // The realtime connection does not wait for this request. The callback holds the auth
    // controller weakly, so a pending request does not keep it alive, and a failure is only
    // logged.
    userService_->receiveUserInfo(
        auth_->account(),
        [weakAuth, session](std::shared_ptr<User> user) {
            if (auto auth = weakAuth.lock()) auth->setUser(std::move(user), session);
        },
        [](plat::Error error) { ORV_LOG_ERROR(error, "loginDidEnd(_:)"); });
}

// Ends the realtime connection only; the main window stays as it is.
void MireloPlugin::didLogOut() { disconnectRealtime(); }

void MireloPlugin::connectRealtime(const std::shared_ptr<plat::ViewController>& context) {
    // The address is read at each connect, so a changed one takes effect with the next connection.
    // Without an address or a hook, nothing is started.
    auto host = ServiceAddress::inUse();
    if (!host || !shellHooks().makeRealtimeConnection) return;
    orveltWSService_ = shellHooks().makeRealtimeConnection(*host, context);
    if (orveltWSService_) orveltWSService_->connect();
}

void MireloPlugin::disconnectRealtime() {
    if (!orveltWSService_) return;
    // The field is emptied before disconnect runs, so a nested call returns early and realtime()
    // already reports none, while the local pointer keeps the connection alive until the call is
    // over.
    auto connection = std::move(orveltWSService_);
    orveltWSService_ = nullptr;
    connection->disconnect();
}

void MireloPlugin::windowWillClose() {
    // The controller may drop its last reference in removePlugin; the shared pointer passed in
    // keeps the plugin alive for the length of the call.
    if (auto controller = delegate())
        controller->removePlugin(std::static_pointer_cast<MireloPlugin>(shared_from_this()));
}

void MireloPlugin::overlayWindowDidClose(OverlayWindowController&) {
    // Covers a window closed by other means than closePlugin, which clears the same flag itself.
    if (auto screen = auth_ ? auth_->loginViewController() : nullptr) screen->setVersionChecked(false);
}

void MireloPlugin::overlayWindowDidActivate(OverlayWindowController&) {
    if (auto controller = delegate()) controller->setActivePlugin(std::static_pointer_cast<MireloPlugin>(shared_from_this()));
}

}  // namespace mirelo
