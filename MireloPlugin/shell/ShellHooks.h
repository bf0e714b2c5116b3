#pragma once
// What the application controller and the plugin ask of parts that other subsystems build: the
// content controller of a plugin window, the sign-in screen's version check, the About window,
// popover closing, the Xcode document service, the realtime connection and usage tracking, the
// spot service and the value transformers. Each owner registers its factory here; until one is
// registered the step that needs it does nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/ColorItem.h"
#include "browser/MireloValueTransformer.h"
#include "service/MireloBundlesService.h"
#include "ui/ViewController.h"

namespace Marionet {
class XCIDEWindow;
}
namespace plat {
class ValueTransformer;
}

namespace mirelo {

class BrowserRealtime;
class BrowserTracker;
class LoginScreen;
class MireloPlugin;
class SpotChatWindow;

// The transformers the controller registers by name are browser/MireloValueTransformer's kinds
// (versionsNumeric is not one of them).

// The realtime connection of one plugin window.
class RealtimeConnection {
public:
    virtual ~RealtimeConnection() = default;
    // Reads the signed-in account and connects.
    virtual void connect() = 0;
    // Disconnects the client and cancels the connection's URL tasks.
    virtual void disconnect() = 0;
};

struct ShellHooks {
    // The content controller of a plugin window, its view loaded and its start page shown.
    std::function<std::shared_ptr<plat::ViewController>(const std::shared_ptr<MireloPlugin>&)> makeContentController;
    std::function<void(plat::ViewController&)> importAssets;
    std::function<void(plat::ViewController&)> importFonts;
    // Hands the colour notation to the content's library and preview panel, when they exist.
    std::function<void(plat::ViewController&, MireloColorMode)> setColorMode;
    // Whether the content controller is a realtime context (has what a connection needs).
    std::function<bool(plat::ViewController&)> isRealtimeContext;
    // The realtime connection over the host for the content controller.
    std::function<std::shared_ptr<RealtimeConnection>(const std::string& host, const std::shared_ptr<plat::ViewController>&)>
        makeRealtimeConnection;
    // What a window's lists send on its plugin's realtime connection.
    std::function<std::shared_ptr<BrowserRealtime>(const std::shared_ptr<MireloPlugin>&)> makeWindowRealtime;
    // What the preview panel's spot chat needs of the content controller's window.
    std::function<std::shared_ptr<SpotChatWindow>(const std::shared_ptr<plat::ViewController>&)> makeSpotChatWindow;
    // The sign-in screen's handling of the latest released version.
    std::function<void(LoginScreen&, const MireloVersion&)> checkNewVersion;
    std::function<void()> showAbout;
    std::function<std::shared_ptr<plat::Object>(const std::shared_ptr<MireloPlugin>&)> makePopoverCloser;
    std::function<std::shared_ptr<plat::Object>(const std::shared_ptr<Marionet::XCIDEWindow>&)> makeIDEService;
    // The service's usage tracker the windows report to (usage events such as "logged-in-user-xc").
    std::function<std::shared_ptr<BrowserTracker>()> makeTracker;
    // Usage events are attributed to the plugin made last.
    std::function<void(const std::shared_ptr<MireloPlugin>&)> setTrackerDelegate;
    std::function<std::shared_ptr<plat::Object>(const std::string& host)> makeSpotAPIProvider;
    std::function<std::shared_ptr<plat::ValueTransformer>(TransformerType)> makeValueTransformer;
};

// The process's hooks; owners fill them in before the controller is made (main thread).
ShellHooks& shellHooks();

}  // namespace mirelo
