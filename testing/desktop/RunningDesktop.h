#pragma once
// Applications that come and go as the workspace reports them: launched through the workspace
// (which posts the launch), with document windows published to the window server, popovers and
// sheets, and a quit that ends the process's tree, its server windows and its workspace record.
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "graphics/GraphicsContext.h"
#include "testing/desktop/SimulatedDesktop.h"
#include "windowserver/WindowServer.h"

namespace orvtest::desktop {

struct RunningOptions {
    std::string bundleVersion = "1";
    std::string shortVersion = "1.0";
    bool finishedLaunching = true;
    // Menu bar items (AXMenuBarItem under AXMenuBar), by title.
    std::vector<std::string> menuBarItems{"File", "Edit", "View"};
};

// Xcode ("com.apple.dt.Xcode") or the Simulator ("com.apple.iphonesimulator") started through
// the workspace, with its menu bar.
SimulatedApplication startXcode(pid_t pid, const RunningOptions& options = {});
SimulatedApplication startSimulator(pid_t pid, const RunningOptions& options = {});
SimulatedApplication start(const AppInfo& info, const RunningOptions& options);

// A standard window published to the window server; with a document its AXDocument is set.
NodePtr documentWindow(const SimulatedApplication& app, const std::string& title, const plat::Rect& frame,
                       const std::optional<std::string>& document);
// A popover of the application: a window (subrole "AXUnknown") holding an AXPopover, published
// above normal windows with a picture of one colour.
inline constexpr plat::RGBA8 kPopoverColour{236, 236, 236, 255};
NodePtr popoverWindow(const SimulatedApplication& app, const plat::Rect& frame);
// An AXSheet child of the window.
NodePtr sheet(const NodePtr& window, const plat::Rect& frame);

// Ends the process: its tree, the server's windows of that pid and its workspace entry (the
// workspace posts the termination).
void quit(const SimulatedApplication& app);

// Draws a simulated window plainly, as a person sees it in the run's pictures: its frame with a
// title bar and its title, then every element below it that has a frame, outlined, with its
// title, description or value. `paint` then draws more into an element's rectangle (window
// points, y down), as an editor's canvas shows its document. At most 4000 elements, 64 deep.
using ElementPainter =
    std::function<void(plat::GraphicsContext& ctx, const NodePtr& element, const plat::Rect& rect)>;
plat::Image windowPicture(const NodePtr& window, const ElementPainter& paint = {});

// An image's pixels as they are held: telling a changed picture from the same one this way costs
// a copy, where its PNG would cost an encoding. Empty for an image not held in memory.
std::string pixelBytes(const plat::Image& image);

// Keeps the window server's pictures of the simulated applications' windows (every application
// but `except`, our own) drawn by windowPicture; a picture that did not change is not set again.
class SimulatedWindowPictures {
public:
    explicit SimulatedWindowPictures(pid_t except) : except_(except) {}
    // True when a picture changed.
    bool refresh(const ElementPainter& paint = {});

private:
    pid_t except_;
    std::map<plat::ws::WindowID, std::string> shown_;
};

}  // namespace orvtest::desktop
