#include "Marionet/AXOverlaidWindow.h"
#include "Marionet/CGSWindow.h"
#include "ui/Window.h"

namespace Marionet {

namespace {

// H: the primary screen's height; 0 without any screen.
double primaryHeight() {
    auto screen = NSScreen::primaryScreen();
    return screen ? screen->frame().size.height : 0.0;
}

}  // namespace

plat::Point flipped(plat::Point p) { return {p.x, primaryHeight() - p.y}; }

plat::Rect flipped(const plat::Rect& r) {
    return {r.origin.x, primaryHeight() - r.origin.y - r.size.height, r.size.width, r.size.height};
}

}  // namespace Marionet
