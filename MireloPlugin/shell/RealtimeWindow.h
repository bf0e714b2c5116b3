#pragma once
// The realtime connection of a plugin window: its content controller as the connection's context,
// registered with the shell hooks.

namespace mirelo {

// Fills ShellHooks' isRealtimeContext, makeRealtimeConnection, makeTracker and setTrackerDelegate
// (main thread, at start-up).
void installRealtimeWindows();

}  // namespace mirelo
