#pragma once
// Window-server access: the server's object for a window of any process, the spaces of windows,
// and the screens by display identifier or by space. No state of its own; runs on the caller's
// thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Marionet/Export.h"
#include "foundation/Object.h"
#include "graphics/Geometry.h"

namespace plat {
class Window;
class Screen;
}  // namespace plat

namespace Marionet {

using SpaceID = std::uint64_t;

// The window server's object for one window. windowWithWindowID hands out the server's own
// object ("NSCGSWindow"), which answers for itself, reading the server afresh; an instance made
// directly only keeps the three values.
class MARIONET_EXPORT CGSWindow : public plat::Object {
public:
    CGSWindow() = default;
    CGSWindow(std::int64_t level, plat::Size size, plat::Rect frame);

    // Nil when the window server has no window of that number.
    static std::shared_ptr<CGSWindow> windowWithWindowID(std::uint32_t windowID);

    virtual std::int64_t level() const;
    virtual plat::Size size() const;
    // Window coordinates: origin at the primary screen's bottom left, y up.
    virtual plat::Rect frame() const;
    virtual void setFrame(const plat::Rect& frame);

    std::string className() const override { return "CGSWindow"; }

private:
    mutable std::mutex mutex_;
    std::int64_t _level = 0;
    plat::Size _size;
    plat::Rect _frame;
};

// What the framework adds to windows: their spaces, through the server's main connection.
namespace NSWindow {
// The server's object for the window's number.
MARIONET_EXPORT std::shared_ptr<::Marionet::CGSWindow> CGSWindow(const plat::Window& window);
// Spaces of every kind (mask 7) holding the window; empty when none.
MARIONET_EXPORT std::vector<SpaceID> spacesForWindowNumber(std::int64_t windowNumber);
MARIONET_EXPORT std::vector<SpaceID> spaces(const plat::Window& window);
MARIONET_EXPORT void addWindowToSpaces(std::uint64_t windowNumber, const std::vector<SpaceID>& spaces);
MARIONET_EXPORT void removeWindowFromSpaces(std::uint64_t windowNumber, const std::vector<SpaceID>& spaces);
MARIONET_EXPORT void addToSpaces(const plat::Window& window, const std::vector<SpaceID>& spaces);
MARIONET_EXPORT void removeFromSpaces(const plat::Window& window, const std::vector<SpaceID>& spaces);
}  // namespace NSWindow

// What the framework adds to screens: display identifiers and spaces.
namespace NSScreen {
using ScreenPtr = std::shared_ptr<plat::Screen>;
// The display's UUID as text, from the screen's "NSScreenNumber"; nothing when it has none.
MARIONET_EXPORT std::optional<std::string> identifier(const plat::Screen& screen);
// The display's current space; 0 when the display has no identifier.
MARIONET_EXPORT SpaceID currentSpace(const plat::Screen& screen);
// The first screen whose identifier is exactly the text.
MARIONET_EXPORT ScreenPtr screenForIdentifier(const std::string& identifier);
// The screen of the display that holds the space; null when none does.
MARIONET_EXPORT ScreenPtr screenForSpaceWithIdentifier(SpaceID space);
// The screen at origin (0, 0), else the first screen; null only when there are no screens.
MARIONET_EXPORT ScreenPtr primaryScreen();
}  // namespace NSScreen

}  // namespace Marionet
