#pragma once
// The window server: the windows of other processes by number (owner, level, frame, order, spaces,
// picture), the displays with their spaces, window lists and window images. One server is current
// at a time; a Scope installs a fresh one for a test, which takes this application's windows along.
//
// This application's visible windows stand in the same order: the ui stand-in tells the server
// (ui/WindowStacking.h) how they are ordered, above or below any window number, and where they
// are; lists and images show them among the others, drawn as the ui stand-in renders them.
//
// Screens are the ui stand-in's list (plat::Screen::screens()); the server adds to each display
// its UUID, its managed spaces and its current space.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"
#include "ui/Window.h"

namespace plat::ws {

using WindowID = std::uint32_t;
using SpaceID = std::uint64_t;
using ConnectionID = std::int32_t;

// Window-list options (the platform's bit values).
namespace ListOption {
constexpr unsigned All = 0, OnScreenOnly = 1, OnScreenAboveWindow = 2, OnScreenBelowWindow = 4,
                   IncludingWindow = 8, ExcludeDesktopElements = 16;
}
// Image options: plat::WindowImageOption (ui/WindowCapture.h) holds the bit values.

// Keys of a window-list entry; bounds hold "X", "Y", "Width", "Height".
inline constexpr const char* kWindowNumber = "kCGWindowNumber";
inline constexpr const char* kWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kWindowOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kWindowName = "kCGWindowName";
inline constexpr const char* kWindowLayer = "kCGWindowLayer";
inline constexpr const char* kWindowBounds = "kCGWindowBounds";
inline constexpr const char* kWindowIsOnscreen = "kCGWindowIsOnscreen";
inline constexpr const char* kWindowAlpha = "kCGWindowAlpha";

// Keys of a managed display dictionary.
inline constexpr const char* kDisplayIdentifier = "Display Identifier";
inline constexpr const char* kSpaces = "Spaces";
inline constexpr const char* kManagedSpaceID = "ManagedSpaceID";
inline constexpr const char* kCurrentSpace = "Current Space";

// Space masks: the current space of a display, the others, user spaces (all spaces here are).
namespace SpaceMask {
constexpr int Current = 1, Others = 2, User = 4, All = 7;
}

// Window levels by key, our own values in this order (normal, floating and the pop-up menu level
// match plat::WindowLevel).
enum class LevelKey { desktop, normal, floating, popUpMenu };
int windowLevelForKey(LevelKey key);

// A window as registered.
struct WindowSpec {
    WindowID number = 0;  // 0: the server numbers it
    pid_t ownerPid = 0;
    std::string ownerName;
    std::string name;
    int level = 0;
    // Window-list coordinates: points from the primary screen's top left, y down.
    Rect bounds;
    bool onScreen = true;
    double alpha = 1;
    // Stretched over the bounds; a null picture draws nothing.
    Image picture;
    // Nothing: the current space of the display under the window. A window on one space that
    // moves to another display goes to that display's current space, as the platform moves it
    // (displays have separate spaces); one on several spaces stays where it is.
    std::optional<std::vector<SpaceID>> spaces;
    // A frame kept elsewhere (a simulated application's window): read on every request (nothing
    // falls back to `bounds`) and written by setBounds. Called without the server's lock held.
    std::function<std::optional<Rect>()> readBounds;
    std::function<void(const Rect&)> writeBounds;
    // Clicks pass through the window (this application's windows only).
    bool ignoresMouseEvents = false;
};

// What the server answers about a window at one moment.
struct WindowInfo {
    WindowID number = 0;
    pid_t ownerPid = 0;
    std::string ownerName, name;
    int level = 0;
    Rect bounds;
    bool onScreen = true;  // as set; listOnScreen also needs a current space
    double alpha = 1;
    Image picture;
    std::vector<SpaceID> spaces;
};

// One image request, as asked.
struct ImageRequest {
    enum class Kind { region, windows };
    Kind kind = Kind::region;
    Rect rect;
    unsigned listOptions = 0;       // region requests
    WindowID relativeTo = 0;        // region requests
    std::vector<WindowID> windows;  // window requests
    unsigned imageOptions = 0;
    bool answered = false;  // an image came back
};

// The window server's own object for one window ("NSCGSWindow"). Reads go to the server afresh;
// a window that has gone reads as a zero frame at level 0 and ignores setFrame.
class NSCGSWindow final : public Object {
public:
    struct Private;
    NSCGSWindow(const Private&, std::weak_ptr<class Server> server, WindowID number);
    std::string className() const override { return "NSCGSWindow"; }
    WindowID windowID() const { return number_; }
    // Window coordinates: origin at the primary screen's bottom left, y up.
    Rect frame() const;
    Size size() const;
    std::int64_t level() const;
    void setFrame(const Rect& frame);

private:
    std::weak_ptr<Server> server_;
    WindowID number_;
};

class Server final : public std::enable_shared_from_this<Server> {
public:
    static std::shared_ptr<Server> current();

    // A fresh server for the life of the scope; the screen list is restored when it ends.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        Server& operator*() const { return *server_; }
        Server* operator->() const { return server_.get(); }
        std::shared_ptr<Server> get() const { return server_; }

    private:
        std::shared_ptr<Server> server_, previous_;
        std::vector<std::shared_ptr<Screen>> screens_;
    };

    // Windows. A new window goes in front of the windows of its level; a number already in use
    // is refused (0 returned).
    WindowID addWindow(WindowSpec spec);
    void removeWindow(WindowID number);
    bool hasWindow(WindowID number) const;
    std::optional<WindowInfo> window(WindowID number) const;
    void setBounds(WindowID number, const Rect& bounds);
    void setLevel(WindowID number, int level);
    void setOnScreen(WindowID number, bool onScreen);
    void setAlpha(WindowID number, double alpha);
    void setPicture(WindowID number, Image picture);
    void orderFront(WindowID number);  // within its level
    void orderBack(WindowID number);
    // Every window, front to back.
    std::vector<WindowID> windowNumbers() const;
    // This application's windows on screen that take the mouse, with their window-list bounds:
    // the system-wide accessibility hit test answers for them.
    std::map<WindowID, Rect> ownWindowsTakingMouse() const;

    // Displays: the screens of the ui stand-in, by their display number. A display first seen
    // gets one new space, which is current.
    SpaceID addSpace(std::uint32_t displayID);
    void setCurrentSpace(std::uint32_t displayID, SpaceID space);
    std::vector<SpaceID> displaySpaces(std::uint32_t displayID);
    // Nothing makes the display report no UUID.
    void setDisplayUUID(std::uint32_t displayID, std::optional<std::string> uuid);
    static std::string defaultDisplayUUID(std::uint32_t displayID);

    // Every image request so far, oldest first.
    std::vector<ImageRequest> imageRequests() const;
    std::size_t windowLookups() const;  // windowWithWindowID calls
    void resetRecords();

    struct Private;
    explicit Server(const Private&);

private:
    friend class NSCGSWindow;
    friend struct Calls;
    struct Record {
        WindowSpec spec;
        bool own = false;  // one of this application's windows, as the ui stand-in stacks them
    };
    struct Display {
        std::optional<std::string> uuid;
        std::vector<SpaceID> spaces;
        SpaceID current = 0;
    };
    // All below guarded by mutex_.
    Display& displayLocked(std::uint32_t displayID);
    std::vector<SpaceID> currentSpacesLocked();
    void placeLocked(WindowID number, int level, bool front);
    // Moves the windows that changed display to the new display's current space.
    void followDisplays();

    mutable std::mutex mutex_;
    std::map<WindowID, Record> windows_;
    std::vector<WindowID> order_;                            // front to back, higher levels first
    std::map<WindowID, std::vector<SpaceID>> windowSpaces_;  // any number, also unlisted windows
    std::map<WindowID, std::uint32_t> windowDisplays_;        // the display last under each window
    std::map<std::uint32_t, Display> displays_;
    SpaceID nextSpace_ = 1;
    WindowID nextWindow_ = 50000;
    std::vector<ImageRequest> requests_;
    std::size_t lookups_ = 0;
};

// The calls of the window server as the frameworks make them.
ConnectionID mainConnectionID();
// The spaces holding any of the windows, in the order the server keeps them.
std::vector<SpaceID> copySpacesForWindows(ConnectionID cid, int mask,
                                          const std::vector<std::int64_t>& windows);
void addWindowsToSpaces(ConnectionID cid, const std::vector<std::uint64_t>& windows,
                        const std::vector<SpaceID>& spaces);
void removeWindowsFromSpaces(ConnectionID cid, const std::vector<std::uint64_t>& windows,
                             const std::vector<SpaceID>& spaces);
// 0 when no display has that UUID.
SpaceID managedDisplayGetCurrentSpace(ConnectionID cid, const std::string& displayUUID);
// One dictionary per display, in screen order: "Display Identifier", "Spaces" (dictionaries with
// "ManagedSpaceID") and "Current Space".
Array copyManagedDisplaySpaces(ConnectionID cid);
// The display's UUID as text (8-4-4-4-12 upper-case hex); nothing for an unknown display.
std::optional<std::string> displayCreateUUIDFromDisplayID(std::uint32_t displayID);
// Null when the server has no window of that number.
std::shared_ptr<NSCGSWindow> windowWithWindowID(WindowID number);

// Window-list entries, front to back.
Array windowListCopyWindowInfo(unsigned listOptions, WindowID relativeTo);
// The listed windows composited back to front within the rect (window-list coordinates; the null
// rect means the union of their bounds). A null image when no window is listed or the rect is
// empty. Pixels per point: 1 with the nominal-resolution option, else the first screen's scale.
Image windowListCreateImage(const Rect& rect, unsigned listOptions, WindowID relativeTo,
                            unsigned imageOptions);
Image windowListCreateImageFromArray(const Rect& rect, const std::vector<WindowID>& windows,
                                     unsigned imageOptions);

}  // namespace plat::ws
