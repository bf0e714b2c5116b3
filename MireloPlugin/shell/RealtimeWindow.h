#pragma once
// The realtime connection of a plugin window: its content controller as the connection's context,
// registered with the shell hooks.

#include <memory>
#include <string>

namespace plat {
class ViewController;
}

namespace mirelo {

class BrowserRealtime;
class MireloPlugin;
class OrveltWSServiceContext;
class OrveltViewController;
class RealtimeConnection;
class SpotChatWindow;

// The realtime connection of the window whose content controller is `controller`, to the service
// at `host`. With `connects` false it never connects (a service that takes no WebSockets, such as
// a stand-in): the window has its connection, and what it would send meets the connection's alert.
std::shared_ptr<RealtimeConnection> makeWindowRealtimeConnection(const std::string& host,
                                                                 const std::shared_ptr<plat::ViewController>& controller,
                                                                 bool connects);

// What the window's lists send on the plugin's realtime connection (the tags popover's edits).
std::shared_ptr<BrowserRealtime> makeWindowRealtime(const std::shared_ptr<MireloPlugin>& plugin);

 // What the preview panel's chat needs of the content controller's window (read when needed).
std::shared_ptr<SpotChatWindow> makeSpotChatWindow(const std::shared_ptr<OrveltViewController>& content);

// The content controller as a realtime connection's context (its lists, canvas and panel read
// each time they are needed).
std::shared_ptr<OrveltWSServiceContext> makeContentRealtimeContext(const std::shared_ptr<OrveltViewController>& content);

// Fills ShellHooks' isRealtimeContext, makeRealtimeConnection, makeWindowRealtime,
// makeSpotChatWindow, makeTracker, setTrackerDelegate and makeSpotAPIProvider (main thread, at start-up, before the content
// controller is installed).
void installRealtimeWindows();

}  // namespace mirelo
