#pragma once
// The realtime connection of a plugin window: its content controller as the connection's context,
// registered with the shell hooks.

#include <memory>

namespace mirelo {

class BrowserRealtime;
class MireloPlugin;

// What the window's lists send on the plugin's realtime connection (the tags popover's edits).
std::shared_ptr<BrowserRealtime> makeWindowRealtime(const std::shared_ptr<MireloPlugin>& plugin);

// Fills ShellHooks' isRealtimeContext, makeRealtimeConnection, makeTracker and setTrackerDelegate
// (main thread, at start-up).
void installRealtimeWindows();

}  // namespace mirelo
