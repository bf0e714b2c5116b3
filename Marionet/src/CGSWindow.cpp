/*
 * Gives access to window server windows, to the spaces that windows are on, and to the screens
 * that show those spaces. A CGSWindow either holds its own level, size and frame under a mutex,
 * or, when it is looked up by number, forwards each call to the server's object. The window
 * functions reduce a window to its number and pass that to the server over the main connection.
 * The screen functions go through a display's UUID, which links a screen to the server's list of
 * spaces per display.
 */
#include "Marionet/CGSWindow.h"

#include "ui/Window.h"
#include "windowserver/WindowServer.h"

namespace Marionet {

namespace {

constexpr int kAllSpaces = 7;

// The server's object, under the framework's declaration.
class ServerWindow final : public CGSWindow {
public:
    // Every accessor is overridden, so the base's own fields and mutex play no part here: reads
    // and setFrame go straight to the server's object.
    explicit ServerWindow(std::shared_ptr<plat::ws::NSCGSWindow> window) : window_(std::move(window)) {}
    std::int64_t level() const override { return window_->level(); }
    plat::Size size() const override { return window_->size(); }
    plat::Rect frame() const override { return window_->frame(); }
    void setFrame(const plat::Rect& frame) override { window_->setFrame(frame); }
    std::string className() const override { return window_->className(); }

private:
    std::shared_ptr<plat::ws::NSCGSWindow> window_;
};

}  // namespace

CGSWindow::CGSWindow(std::int64_t level, plat::Size size, plat::Rect frame)
    : _level(level), _size(size), _frame(frame) {}

std::shared_ptr<CGSWindow> CGSWindow::windowWithWindowID(std::uint32_t windowID) {
    auto window = plat::ws::windowWithWindowID(windowID);
    // The wrapper uses its pointer unchecked, so a number without a window must give null here and
    // not an empty wrapper.
    if (!window) return nullptr;
    return std::make_shared<ServerWindow>(std::move(window));
}

std::int64_t CGSWindow::level() const {
    std::lock_guard lock(mutex_);
    return _level;
}

plat::Size CGSWindow::size() const {
    std::lock_guard lock(mutex_);
    return _size;
}

plat::Rect CGSWindow::frame() const {
    // Returns a copy made under the lock, so a setFrame on another thread cannot leave the caller
    // with half of the old frame and half of the new one.
    std::lock_guard lock(mutex_);
    return _frame;
}

void CGSWindow::setFrame(const plat::Rect& frame) {
    std::lock_guard lock(mutex_);
    _frame = frame;
}

namespace NSWindow {

// Within this namespace the function hides the class of the same name, hence the full
// qualification.
std::shared_ptr<::Marionet::CGSWindow> CGSWindow(const plat::Window& window) {
    return ::Marionet::CGSWindow::windowWithWindowID(static_cast<std::uint32_t>(window.windowNumber()));
}

std::vector<SpaceID> spacesForWindowNumber(std::int64_t windowNumber) {
    return plat::ws::copySpacesForWindows(plat::ws::mainConnectionID(), kAllSpaces, {windowNumber});
}

std::vector<SpaceID> spaces(const plat::Window& window) {
    return spacesForWindowNumber(window.windowNumber());
}

void addWindowToSpaces(std::uint64_t windowNumber, const std::vector<SpaceID>& spaces) {
    plat::ws::addWindowsToSpaces(plat::ws::mainConnectionID(), {windowNumber}, spaces);
}

void removeWindowFromSpaces(std::uint64_t windowNumber, const std::vector<SpaceID>& spaces) {
    plat::ws::removeWindowsFromSpaces(plat::ws::mainConnectionID(), {windowNumber}, spaces);
}

void addToSpaces(const plat::Window& window, const std::vector<SpaceID>& spaces) {
    addWindowToSpaces(window.windowNumber(), spaces);
}

void removeFromSpaces(const plat::Window& window, const std::vector<SpaceID>& spaces) {
    removeWindowFromSpaces(window.windowNumber(), spaces);
}

}  // namespace NSWindow

namespace NSScreen {

std::optional<std::string> identifier(const plat::Screen& screen) {
    plat::Dictionary description = screen.deviceDescription();
    auto found = description.find("NSScreenNumber");
    plat::Value number = found == description.end() ? plat::Value() : found->second;
    // Stays 0 when the description has no screen number or the number does not fit. The range is
    // tested before the cast, since converting a double outside it is undefined.
    std::uint32_t display = 0;
    if (auto n = number.number(); n && *n >= 0 && *n <= double(UINT32_MAX))
        display = static_cast<std::uint32_t>(*n);
    return plat::ws::displayCreateUUIDFromDisplayID(display);
}

SpaceID currentSpace(const plat::Screen& screen) {
    auto id = identifier(screen);
    // A screen without an identifier gives 0, so callers have to treat 0 as "no space".
    return id ? plat::ws::managedDisplayGetCurrentSpace(plat::ws::mainConnectionID(), *id) : 0;
}

ScreenPtr screenForIdentifier(const std::string& text) {
    for (auto& screen : plat::Screen::screens()) {
        // A screen without an identifier compares unequal to any text, so it is never returned.
        if (screen && identifier(*screen) == text) return screen;
    }
    return nullptr;
}

ScreenPtr screenForSpaceWithIdentifier(SpaceID space) {
    for (const plat::Value& display : plat::ws::copyManagedDisplaySpaces(plat::ws::mainConnectionID())) {
        const plat::Array* spaces = display[plat::ws::kSpaces].array();
        if (!spaces) continue;
        for (const plat::Value& entry : *spaces) {
            const std::int64_t* id = entry[plat::ws::kManagedSpaceID].integer();
            // Negative numbers are skipped before the conversion to SpaceID, so that they cannot
            // turn into some other space's number.
            if (id && *id >= 0 && SpaceID(*id) == space) {
                auto text = display[plat::ws::kDisplayIdentifier].stringValue();
                // The search ends at the first display that lists the space, even if no screen has
                // that display's identifier; the result is null then.
                return text ? screenForIdentifier(*text) : nullptr;
            }
        }
    }
    return nullptr;
}

ScreenPtr primaryScreen() {
    auto screens = plat::Screen::screens();
    for (auto& screen : screens) {
        if (!screen) continue;
        plat::Rect f = screen->frame();
        // The primary screen is the one whose corner is the origin of the global coordinates. If
        // none sits there, the first in the list stands in, and without screens the result is
        // null.
        if (f.origin.x == 0 && f.origin.y == 0) return screen;
    }
    return screens.empty() ? nullptr : screens.front();
}

}  // namespace NSScreen

}  // namespace Marionet
