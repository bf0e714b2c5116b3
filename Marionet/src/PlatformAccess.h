#pragma once
// What the element classes ask of the windowing toolkit rather than of Accessibility: running
// applications and their activation, the toolkit's version and scroller style. Not part of the
// interface.
#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "foundation/Bundle.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"

namespace Marionet::detail {

// The platform's record of a running process; nothing when no such application runs.
std::optional<plat::RunningApplication> runningApplication(pid_t pid);
// Unless the process's application is the active one, activates it ignoring other applications
// (option 2). Nothing when no such application runs.
void activateUnlessActive(pid_t pid);
// NSAppKitVersionNumber.
double appKitVersionNumber();
// The first AppKit whose "AXChildrenInNavigationOrder" can be relied on; before it, "AXChildren".
inline constexpr double kNavigationOrderAppKit = 1404.13;
// Whether the system's preferred scroller style is the legacy one (bars that take room).
bool legacyScrollerStyle();

// H, the height of the primary screen's frame (NSScreen::primaryScreen), read anew: the y of
// accessibility coordinates turns into the y of window coordinates as H - y. 0 without a screen.
double primaryHeight();

// The window server's picture of the region (accessibility coordinates) as the window and what
// lies below it show it, without the windows in front (list options 12, the default image
// option). notFound "CGWindowListCreateImage" when there is none, or when the number is no
// window number.
plat::Image pictureBelowAndIncludingWindow(std::int64_t windowId, const plat::Rect& region);

}  // namespace Marionet::detail
