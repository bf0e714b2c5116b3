#pragma once
// The plugin object of one Xcode workspace window: its toolbar button over the window's toolbar,
// the button's menu, the main window made on first use, the version check when it opens, the
// window's realtime connection while signed in and online, and the per-window services.
#include <memory>
#include <optional>

#include "Marionet/XCIDEWindow.h"
#include "cache/PluginChain.h"
#include "common/PluginDefaultsLocalStorage.h"
#include "dispatch/Operation.h"
#include "foundation/Notification.h"
#include "model/ColorItem.h"
#include "overlays/AttachableWindow.h"
#include "overlays/ToolbarButtonOverlayWindowController.h"
#include "overlays/XcodeOverlayWindowController.h"
#include "ui/Menu.h"

namespace mirelo {

class AuthController;
class MireloPlugin;
class OrveltNetworking;
class OrveltToolbarButton;
class OrveltUserService;
class RealtimeConnection;

// What a plugin asks of the application controller that made it (OrveltPluginController, which
// includes this file: the plugin knows it only through this).
class MireloPluginDelegate {
public:
    virtual ~MireloPluginDelegate() = default;
    // The plugin's window went away.
    virtual void removePlugin(const std::shared_ptr<MireloPlugin>& plugin) = 0;
    // The plugin's window became the active one.
    virtual void setActivePlugin(const std::shared_ptr<MireloPlugin>& plugin) = 0;
    // The stored Simulator overlay switch, shared by all plugins.
    virtual bool simulatorOverlayEnabled() const = 0;
    virtual void setSimulatorOverlayEnabled(bool enabled) = 0;
};

class MireloPlugin final : public plat::Object,
                           public MireloPluginInterface,
                           public ToolbarButtonOverlayHost,
                           public OverlayWindowControllerDelegate {
public:
    // The only way to make one (main thread): shows the toolbar button over the window, or opens
    // the main window at once when no button could be placed.
    static std::shared_ptr<MireloPlugin> make(std::shared_ptr<AuthController> auth,
                                              std::shared_ptr<OrveltNetworking> networking,
                                              std::shared_ptr<Marionet::XCIDEWindow> hostWindow,
                                              std::shared_ptr<plat::Object> spotAPIProvider);
    ~MireloPlugin() override;
    std::string className() const override { return "MireloPlugin"; }

    std::shared_ptr<MireloPluginDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MireloPluginDelegate>& controller) { delegate_ = controller; }
    const std::shared_ptr<AuthController>& auth() const { return auth_; }
    const std::shared_ptr<OrveltNetworking>& networking() const { return networking_; }
    const std::shared_ptr<plat::Object>& spotAPIProvider() const { return spotAPIProvider_; }
    const std::shared_ptr<plat::Object>& ideService() const { return ideService_; }
    const std::shared_ptr<plat::Object>& popoverCloser() const { return popoverCloser_; }
    const std::shared_ptr<LocalStorage>& localStorage() const { return localStorage_; }
    const std::shared_ptr<plat::OperationQueue>& networkQueue() const { return networkQueue_; }
    const std::shared_ptr<plat::OperationQueue>& cacheLoadQueue() const { return cacheLoadQueue_; }
    const std::shared_ptr<OrveltToolbarButton>& orveltToolbar() const { return orveltToolbar_; }
    const std::shared_ptr<OrveltUserService>& userService() const { return userService_; }
    const std::shared_ptr<RealtimeConnection>& realtime() const { return orveltWSService_; }

    // The main window, made on the first call; a first call that made none is not repeated.
    std::shared_ptr<XcodeOverlayWindowController> orveltWindowController();
    // The main window if it was made, without making it.
    std::shared_ptr<XcodeOverlayWindowController> existingWindowController() const { return windowController_; }

    // The button's actions.
    void openPlugin();
    void closePlugin();
    // The arrow's menu: "Import Assets", "Import Fonts" and a separator while signed in with an
    // unexpired token; then "About Orvelt Plugin", a separator and "Quit Orvelt Plugin" ("q").
    std::shared_ptr<plat::Menu> createDropDownMenu();
    void mergeAssets();
    void mergeFonts();
    void aboutAction();

    MireloColorMode colorMode() const { return colorMode_; }
    // Stores the notation and hands it to the window's library and preview panel.
    void setColorMode(MireloColorMode mode);

    void reachabilityChanged();
    void connectRealtime(const std::shared_ptr<plat::ViewController>& context);
    void disconnectRealtime();
    void loginDidEnd();
    void didLogOut();
    // The toolbar-button overlay window is closing: the controller drops this plugin.
    void windowWillClose();

    // ToolbarButtonOverlayHost.
    std::shared_ptr<Marionet::XCIDEWindow> hostWindow() override { return hostWindow_; }
    std::shared_ptr<ToolbarButtonOverlayWindowController> buttonWindowController() override { return buttonWindowController_; }
    void setButtonWindowController(std::shared_ptr<ToolbarButtonOverlayWindowController> controller) override {
        buttonWindowController_ = std::move(controller);
    }
    void createToolbarButton() override;
    plat::ViewPtr toolbarButton() override;

    // OverlayWindowControllerDelegate: closing asks for the version again at the next opening;
    // activation makes this the controller's active plugin.
    void overlayWindowDidClose(OverlayWindowController& controller) override;
    void overlayWindowDidActivate(OverlayWindowController& controller) override;

    // MireloPluginInterface: no canvas is built yet.
    std::shared_ptr<MireloCanvasControllerInterface> mireloCanvasController() override { return nullptr; }

    // How the main window is made (tests); the program's makes an XcodeOverlayWindowController.
    using WindowFactory =
        std::function<std::shared_ptr<XcodeOverlayWindowController>(std::shared_ptr<Marionet::XCIDEWindow>)>;
    static void setWindowFactory(WindowFactory factory);

private:
    MireloPlugin() = default;
    void start();
    bool hasValidAccount() const;
    std::shared_ptr<plat::ViewController> contentController();

    std::shared_ptr<OrveltUserService> userService_;
    std::shared_ptr<plat::OperationQueue> networkQueue_, cacheLoadQueue_;
    std::shared_ptr<LocalStorage> localStorage_;
    std::shared_ptr<AuthController> auth_;
    std::shared_ptr<OrveltNetworking> networking_;
    std::shared_ptr<Marionet::XCIDEWindow> hostWindow_;
    std::shared_ptr<plat::Object> ideService_;
    std::weak_ptr<MireloPluginDelegate> delegate_;
    std::shared_ptr<ToolbarButtonOverlayWindowController> buttonWindowController_;
    std::shared_ptr<OrveltToolbarButton> orveltToolbar_;
    std::vector<plat::NotificationCenter::Token> observers_;
    std::shared_ptr<plat::Object> spotAPIProvider_;
    bool windowControllerMade_ = false;
    std::shared_ptr<XcodeOverlayWindowController> windowController_;
    std::shared_ptr<RealtimeConnection> orveltWSService_;
    std::shared_ptr<plat::Object> popoverCloser_;
    MireloColorMode colorMode_ = MireloColorMode::rgba;
};

}  // namespace mirelo
