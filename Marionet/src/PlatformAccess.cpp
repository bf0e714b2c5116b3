/*
 * Passes questions about applications, screens and window pictures on to the windowing toolkit,
 * keeping no results between calls. The version and scroller style come instead from two
 * process-wide atomics: the SystemSettings setters replace them, and the detail functions read
 * them through the getters, so a new setting counts from the next query.
 */
#include "PlatformAccess.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#include "Marionet/AXElementError.h"
#include "Marionet/SystemSettings.h"
#include "ui/Window.h"
#include "ui/WindowCapture.h"
#include "ui/Workspace.h"
#include "windowserver/WindowServer.h"

namespace Marionet::detail {

// Searches the workspace's list afresh on each call, so the answer describes the moment of asking.
std::optional<plat::RunningApplication> runningApplication(pid_t pid) {
    for (auto& app : plat::Workspace::shared().runningApplications()) {
        if (app.processIdentifier == pid) return app;
    }
    return std::nullopt;
}

void activateUnlessActive(pid_t pid) {
    // Activation ignoring other applications: whichever was active gives way.
    plat::Workspace::shared().activate(pid);
}

}  // namespace Marionet::detail

// ---------------------------------------------------------------------------------------------

namespace Marionet::SystemSettings {

namespace {
// Atomic because setters and getters may run on different threads; the two values are independent,
// with no common snapshot.
std::atomic<double> appKit{2113.0};
std::atomic<ScrollerStyle> scrollerStyle{ScrollerStyle::overlay};
}  // namespace

double appKitVersionNumber() { return appKit.load(); }
void setAppKitVersionNumber(double version) { appKit.store(version); }
ScrollerStyle preferredScrollerStyle() { return scrollerStyle.load(); }
void setPreferredScrollerStyle(ScrollerStyle style) { scrollerStyle.store(style); }

}  // namespace Marionet::SystemSettings

namespace Marionet::detail {

double appKitVersionNumber() { return SystemSettings::appKitVersionNumber(); }
bool legacyScrollerStyle() {
    return SystemSettings::preferredScrollerStyle() == SystemSettings::ScrollerStyle::legacy;
}

double primaryHeight() {
    // The screen list keeps the primary screen (at the origin) first, so this is the height of
    // NSScreen::primaryScreen, as the window server takes it.
    return plat::Screen::primaryHeight();
}

plat::Image pictureBelowAndIncludingWindow(std::int64_t windowId, const plat::Rect& region) {
    constexpr unsigned kBelowAndIncludingWindow =
        plat::ws::ListOption::OnScreenBelowWindow | plat::ws::ListOption::IncludingWindow;
    // Checked before the cast below: in 32 bits, 4294967296 would wrap to 0 and -1 to 4294967295,
    // naming a different window.
    if (windowId < 0 || windowId > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        throw AXElementError::notFound("CGWindowListCreateImage");
    plat::Image image = plat::ws::windowListCreateImage(
        region, kBelowAndIncludingWindow, plat::ws::WindowID(windowId), plat::WindowImageOption::Default);
    // An empty image raises the same error as a bad number, so callers have one failure to handle.
    if (!image) throw AXElementError::notFound("CGWindowListCreateImage");
    return image;
}

}  // namespace Marionet::detail
