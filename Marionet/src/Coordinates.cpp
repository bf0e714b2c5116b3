/*
 * Mirrors y about the primary screen's height, so the same call converts in either direction.
 */
#include "Marionet/AXOverlaidWindow.h"
#include "Marionet/CGSWindow.h"
#include "PlatformAccess.h"
#include "ui/Window.h"

namespace Marionet {

plat::Point flipped(plat::Point p) { return {p.x, detail::primaryHeight() - p.y}; }

// With height 900, y 100 and size 200 give 600.
plat::Rect flipped(const plat::Rect& r) {
    return {r.origin.x, detail::primaryHeight() - r.origin.y - r.size.height, r.size.width, r.size.height};
}

}  // namespace Marionet
