/*
 * Models a window server in process: a table of windows, one front-to-back order, and spaces for
 * each display. Windows enter through Server::addWindow, or through ServerStacking as this
 * application orders its own in and out; the free functions at the end answer queries, mostly
 * through Calls. A query usually takes the current server, lets followDisplays update spaces,
 * copies what it needs under mutex_, then reads live bounds and draws after unlocking.
 * Server::Scope swaps in a fresh server and takes the application's windows along. Methods ending
 * in Locked expect mutex_ to be held already.
 */
#include "windowserver/WindowServer.h"

#include <cairo.h>

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ui/WindowCapture.h"
#include "ui/WindowStacking.h"

namespace plat::ws {

// The tags are complete types only here, so only this code can create one and thus construct the
// classes, even though make_shared needs their constructors to be accessible.
struct NSCGSWindow::Private {};
struct Server::Private {};

namespace {

constexpr ConnectionID kMainConnection = 0x2a07;

// Never destroyed: a window held by a static (the shared colour panel, a tracking menu) leaves the
// server's order as it goes at exit, after this file's statics would have gone.
std::mutex& currentMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// The slot is read and replaced only while currentMutex() is held.
std::shared_ptr<Server>& currentSlot() {
    static auto* s = new std::shared_ptr<Server>();
    return *s;
}

// Window-list coordinates of a screen: its frame has the primary screen's bottom left as origin.
Rect screenBoundsTopLeft(const Screen& screen, double primaryHeight) {
    // With a primary height of 900, a frame at y 100 and 200 high has maxY 300 and lands at y 600.
    // The same subtraction turns a rect back again.
    Rect f = screen.frame().standardized();
    return Rect(f.x(), primaryHeight - f.maxY(), f.width(), f.height());
}

double area(const Rect& r) { return r.isNull() || r.isEmpty() ? 0 : r.width() * r.height(); }

// The display under most of the window-list rect, else the first screen's.
std::optional<std::uint32_t> displayUnder(const Rect& bounds, const std::vector<std::shared_ptr<Screen>>& screens) {
    std::optional<std::uint32_t> display;
    // Starting at -1 lets the first non-null screen win with no overlap at all, so a window
    // outside every screen still gets a display. The comparison is strict, so on a tie the earlier
    // screen stays. The result is empty only when there is no non-null screen.
    double h = Screen::primaryHeight(), best = -1;
    for (auto& s : screens) {
        if (!s) continue;
        double a = area(bounds.intersection(screenBoundsTopLeft(*s, h)));
        if (a > best) {
            best = a;
            display = s->displayID();
        }
    }
    return display;
}

// Supplies pictures of windows that other processes own; capture is defined near the end because
// it draws with Calls.
class ServerImageSource final : public WindowImageSource {
public:
    std::optional<WindowCapture> capture(std::uint32_t windowNumber, double scale) override;
};

}  // namespace

// Reads bounds through the window's own source when it has one; outside the lock.
static Rect liveBounds(const WindowSpec& spec) {
    // A source may decline by returning nothing, and then the stored bounds stand in.
    if (spec.readBounds) {
        if (auto r = spec.readBounds()) return *r;
    }
    return spec.bounds;
}

// Calls::select also uses the desktop value as a threshold: ExcludeDesktopElements drops windows
// at that level or lower.
int windowLevelForKey(LevelKey key) {
    switch (key) {
        case LevelKey::desktop:
            return -2000;
        case LevelKey::normal:
            return WindowLevel::Normal;
        case LevelKey::floating:
            return WindowLevel::Floating;
        case LevelKey::popUpMenu:
            return WindowLevel::PopUpMenu;
    }
    return WindowLevel::Normal;
}

// --- Server ------------------------------------------------------------------------------------

Server::Server(const Private&) {}

// Creates the server on first use. Callers get a shared pointer, so the server they hold outlives
// a Scope that replaces it in the slot meanwhile.
std::shared_ptr<Server> Server::current() {
    static std::once_flag registered;
    std::call_once(registered, [] { addWindowImageSource(std::make_shared<ServerImageSource>()); });
    std::lock_guard lock(currentMutex());
    auto& slot = currentSlot();
    if (!slot) slot = std::make_shared<Server>(Private{});
    return slot;
}

// Scope calls this with currentMutex() held, and both servers' mutex_ are taken inside. Code that
// holds a mutex_ must therefore not call Server::current(), or the two lock orders could deadlock.
static void moveOwnWindows(Server& from, Server& to);

// Installs an empty server and remembers the screens and the server to restore. Windows of other
// processes stay behind in the previous server.
Server::Scope::Scope() : screens_(Screen::screens()) {
    Server::current();  // the image source is registered once, before any scope
    server_ = std::make_shared<Server>(Private{});
    // The swap and the move share one lock, so current() can't hand out the new server before this
    // application's windows are in it.
    std::lock_guard lock(currentMutex());
    previous_ = currentSlot();
    currentSlot() = server_;
    if (previous_) moveOwnWindows(*previous_, *server_);
}

// Puts the previous server back with the application's windows as they are now, including those
// ordered in during the scope. Nested scopes must end in reverse order, since each restores the
// server it found.
Server::Scope::~Scope() {
    {
        std::lock_guard lock(currentMutex());
        currentSlot() = previous_;
        if (previous_) moveOwnWindows(*server_, *previous_);
    }
    // Runs after the lock is released, because currentMutex() is not recursive and anything
    // reached from here that asks for the current server would block.
    Screen::setScreens(screens_);
}

// Puts a window at the front or back of its level, whether it is new to order_ or already there.
// For levels 3, 0, 0, -2000, a window of level 0 goes to index 1 in front and index 3 at the back.
// Each number in order_ must have a record in windows_, as at() throws otherwise.
void Server::placeLocked(WindowID number, int level, bool front) {
    order_.erase(std::remove(order_.begin(), order_.end(), number), order_.end());
    auto levelOf = [&](WindowID n) { return windows_.at(n).spec.level; };
    auto it =
        front ? std::find_if(order_.begin(), order_.end(), [&](WindowID n) { return levelOf(n) <= level; })
              : std::find_if(order_.begin(), order_.end(), [&](WindowID n) { return levelOf(n) < level; });
    order_.insert(it, number);
}

// Returns the window's number, or 0 when the number asked for is already in use.
WindowID Server::addWindow(WindowSpec spec) {
    // Worked out before locking, because the spec's readBounds is outside code that may take locks
    // of its own.
    std::optional<std::uint32_t> display = displayUnder(liveBounds(spec), Screen::screens());
    std::lock_guard lock(mutex_);
    // Zero asks for a number. The counter steps over those given explicitly: with nextWindow_ at 7
    // and windows 7 and 8 present, this one gets 9 and the counter moves to 10.
    if (spec.number == 0) {
        while (windows_.count(nextWindow_)) ++nextWindow_;
        spec.number = nextWindow_++;
    } else if (windows_.count(spec.number)) {
        return 0;
    }
    WindowID number = spec.number;
    // Spaces given in the spec are taken as they are, even an empty list. Otherwise the window
    // joins the current space of its display, and with no screens it gets no entry, which select
    // treats as visible on whatever space is current.
    if (spec.spaces) {
        windowSpaces_[number] = *spec.spaces;
    } else if (display) {
        windowSpaces_[number] = {displayLocked(*display).current};
    }
    if (display) windowDisplays_[number] = *display;
    // Copied first, since the next line moves the spec away.
    int level = spec.level;
    windows_[number] = Record{std::move(spec)};
    placeLocked(number, level, true);
    return number;
}

// Clears all four containers together; a number left in order_ without a record would make the
// at() calls in placeLocked and select throw.
void Server::removeWindow(WindowID number) {
    std::lock_guard lock(mutex_);
    windows_.erase(number);
    windowSpaces_.erase(number);
    windowDisplays_.erase(number);
    order_.erase(std::remove(order_.begin(), order_.end(), number), order_.end());
}

bool Server::hasWindow(WindowID number) const {
    std::lock_guard lock(mutex_);
    return windows_.count(number) > 0;
}

// Moves a window to the current space of the display it now lies on. It copies the bounds sources
// under the lock, evaluates them unlocked, then locks again to apply the result, so the caller
// must not hold mutex_.
void Server::followDisplays() {
    std::vector<std::pair<WindowID, WindowSpec>> windows;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [number, record] : windows_) {
            WindowSpec bounds;  // only what the bounds are read from
            bounds.bounds = record.spec.bounds;
            bounds.readBounds = record.spec.readBounds;
            windows.emplace_back(number, std::move(bounds));
        }
    }
    auto screens = Screen::screens();
    std::vector<std::pair<WindowID, std::uint32_t>> under;
    for (const auto& [number, spec] : windows) {  // outside the lock: sources take locks of their own
        if (auto d = displayUnder(liveBounds(spec), screens)) under.emplace_back(number, *d);
    }
    std::lock_guard lock(mutex_);
    for (const auto& [number, display] : under) {
        if (!windows_.count(number)) continue;  // gone meanwhile
        // The first sighting only records the display. A change counts only against a display
        // recorded earlier.
        auto [at, first] = windowDisplays_.try_emplace(number, display);
        if (first || at->second == display) continue;
        // The new display is recorded even when the checks below leave the spaces alone, so the
        // next move is measured from here.
        const std::uint32_t from = std::exchange(at->second, display);
        auto spaces = windowSpaces_.find(number);
        // Only a window on exactly one space follows. One on space 5 of display 1 that moves to
        // display 2, whose current space is 9, ends on 9; one on spaces 5 and 6 keeps both.
        if (spaces == windowSpaces_.end() || spaces->second.size() != 1) continue;
        const auto& old = displayLocked(from).spaces;
        // A space that does not belong to the display just left was assigned separately, so it is
        // kept.
        if (std::find(old.begin(), old.end(), spaces->second.front()) == old.end()) continue;
        spaces->second = {displayLocked(display).current};
    }
}

std::optional<WindowInfo> Server::window(WindowID number) const {
    // The cast is needed because this const query first updates spaces. It comes before the lock,
    // which followDisplays takes itself.
    const_cast<Server*>(this)->followDisplays();
    WindowSpec spec;
    std::vector<SpaceID> spaces;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(number);
        if (it == windows_.end()) return std::nullopt;
        spec = it->second.spec;
        if (auto s = windowSpaces_.find(number); s != windowSpaces_.end()) spaces = s->second;
    }
    // The spec is a copy, so readBounds can run here with the lock released.
    return WindowInfo{spec.number,      spec.ownerPid, spec.ownerName, spec.name,    spec.level,
                      liveBounds(spec), spec.onScreen, spec.alpha,     spec.picture, std::move(spaces)};
}

// Stores the bounds and passes them to the window's own writer, called unlocked from a copy. When
// readBounds gives a rect, the stored one is only a fallback, so such a window really moves only
// if its writer changes what readBounds returns.
void Server::setBounds(WindowID number, const Rect& bounds) {
    std::function<void(const Rect&)> write;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(number);
        if (it == windows_.end()) return;
        it->second.spec.bounds = bounds;
        write = it->second.spec.writeBounds;
    }
    if (write) write(bounds);
}

// The window comes to the front of its new level, even when the level is the same as before.
void Server::setLevel(WindowID number, int level) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(number);
    if (it == windows_.end()) return;
    it->second.spec.level = level;
    placeLocked(number, level, true);
}

// Changes the flag alone: the window keeps its place in the order and its spaces. select combines
// the flag with the spaces to decide what is listed as on screen.
void Server::setOnScreen(WindowID number, bool onScreen) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(number); it != windows_.end()) it->second.spec.onScreen = onScreen;
}

// Kept as given, and window lists report it so; composite limits it to 0 to 1 when drawing.
void Server::setAlpha(WindowID number, double alpha) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(number); it != windows_.end()) it->second.spec.alpha = alpha;
}

void Server::setPicture(WindowID number, Image picture) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(number); it != windows_.end()) it->second.spec.picture = std::move(picture);
}

// Front means front of its own level: a window at level 0 stays behind those at level 3.
void Server::orderFront(WindowID number) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(number); it != windows_.end())
        placeLocked(number, it->second.spec.level, true);
}

void Server::orderBack(WindowID number) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(number); it != windows_.end())
        placeLocked(number, it->second.spec.level, false);
}

std::vector<WindowID> Server::windowNumbers() const {
    std::lock_guard lock(mutex_);
    return order_;
}

// Keyed by number, so the map says nothing about which window is in front. The bounds are the
// stored ones; ownSpec sets no readBounds, so no outside code runs under the lock.
std::map<WindowID, Rect> Server::ownWindowsTakingMouse() const {
    std::lock_guard lock(mutex_);
    std::map<WindowID, Rect> out;
    for (const auto& [number, record] : windows_)
        if (record.own && record.spec.onScreen && !record.spec.ignoresMouseEvents)
            out.emplace(number, record.spec.bounds.standardized());
    return out;
}

// Creates a display the first time it is named, whether or not a screen has that ID, with one
// space that is also its current one. From then on the current space is always in the display's
// list, which setCurrentSpace preserves.
Server::Display& Server::displayLocked(std::uint32_t displayID) {
    auto it = displays_.find(displayID);
    if (it != displays_.end()) return it->second;
    Display d;
    d.uuid = defaultDisplayUUID(displayID);
    d.current = nextSpace_++;
    d.spaces.push_back(d.current);
    return displays_.emplace(displayID, std::move(d)).first->second;
}

// Asking creates the displays of all present screens as a side effect, which changeSpaces relies
// on.
std::vector<SpaceID> Server::currentSpacesLocked() {
    std::vector<SpaceID> out;
    for (auto& s : Screen::screens()) {
        if (s) out.push_back(displayLocked(s->displayID()).current);
    }
    return out;
}

// The new space does not become current. On a display not seen before, with nextSpace_ at 5, the
// display's first space takes 5 and this returns 6.
SpaceID Server::addSpace(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    auto& d = displayLocked(displayID);
    SpaceID s = nextSpace_++;
    d.spaces.push_back(s);
    return s;
}

void Server::setCurrentSpace(std::uint32_t displayID, SpaceID space) {
    std::lock_guard lock(mutex_);
    auto& d = displayLocked(displayID);
    // A space the display doesn't have is ignored, so the current space stays valid.
    if (std::find(d.spaces.begin(), d.spaces.end(), space) != d.spaces.end()) d.current = space;
}

std::vector<SpaceID> Server::displaySpaces(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    return displayLocked(displayID).spaces;
}

// Without an identifier the display can't be found by currentSpace, and displaySpaces leaves its
// identifier key out.
void Server::setDisplayUUID(std::uint32_t displayID, std::optional<std::string> uuid) {
    std::lock_guard lock(mutex_);
    displayLocked(displayID).uuid = std::move(uuid);
}

// The same ID gives the same text each time, and the last group holds the ID itself, so different
// displays get different texts. Display 1 gives 9E3779B1-6D2E-4A1B-9C3F-000000000001: 36
// characters and the terminator, within the 40 reserved.
std::string Server::defaultDisplayUUID(std::uint32_t displayID) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-6D2E-4A1B-9C3F-0000%08X",
                  static_cast<unsigned>(displayID * 2654435761u), static_cast<unsigned>(displayID));
    return text;
}

std::vector<ImageRequest> Server::imageRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t Server::windowLookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

// Forgets the logged image requests and the lookup count; windows, displays and spaces stay.
void Server::resetRecords() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    lookups_ = 0;
}

// --- NSCGSWindow -------------------------------------------------------------------------------

NSCGSWindow::NSCGSWindow(const Private&, std::weak_ptr<Server> server, WindowID number)
    : server_(std::move(server)), number_(number) {}

// Asks the server anew on each call, so it follows the window. An empty rect comes back once the
// window or its server is gone, since the handle holds the server only weakly.
Rect NSCGSWindow::frame() const {
    auto server = server_.lock();
    auto info = server ? server->window(number_) : std::nullopt;
    if (!info) return Rect();
    Rect b = info->bounds.standardized();
    return Rect(b.x(), Screen::primaryHeight() - b.maxY(), b.width(), b.height());
}

Size NSCGSWindow::size() const { return frame().size; }

std::int64_t NSCGSWindow::level() const {
    auto server = server_.lock();
    auto info = server ? server->window(number_) : std::nullopt;
    // A vanished window also gives 0, so the level can't tell whether the window still exists.
    return info ? info->level : 0;
}

void NSCGSWindow::setFrame(const Rect& frame) {
    auto server = server_.lock();
    if (!server) return;
    // The inverse of frame(): with a primary height of 900, a frame at y 100 and 200 high is
    // stored at y 600, and frame() turns that back into 100.
    Rect f = frame.standardized();
    server->setBounds(number_, Rect(f.x(), Screen::primaryHeight() - f.maxY(), f.width(), f.height()));
}

// --- The calls ---------------------------------------------------------------------------------

struct Calls {
    // A copy of one window's state, so it can be measured and drawn after mutex_ is released. From
    // select, listedOnScreen also takes spaces into account; from listed, it is just the window's
    // own flag.
    struct Entry {
        WindowSpec spec;
        bool listedOnScreen;
        bool own = false;
    };

    // --- This application's windows, as the ui stand-in orders them (on main) ---

    static WindowSpec ownSpec(const StackedWindow& w) {
        // Built afresh each time, without bounds callbacks, spaces or picture. Anything set on an
        // own window through Server's setters is lost at its next order or change notice; image()
        // fills in the picture when one is needed.
        WindowSpec spec;
        spec.number = w.number;
        spec.ownerPid = ::getpid();
        // A glibc global, declared in errno.h: the program's name without its directory.
        spec.ownerName = program_invocation_short_name;
        spec.name = w.title;
        spec.level = w.level;
        Rect f = w.frame.standardized();
        spec.bounds = Rect(f.x(), Screen::primaryHeight() - f.maxY(), f.width(), f.height());
        spec.alpha = w.alpha;
        spec.ignoresMouseEvents = w.ignoresMouseEvents;
        return spec;
    }

    // Mirrors one ordering step of an own window. The number must be free or already belong to
    // this application.
    static void ownOrdered(const StackedWindow& w, WindowOrderingMode place, WindowID relativeTo) {
        auto server = Server::current();
        std::lock_guard lock(server->mutex_);
        auto& windows = server->windows_;
        auto& order = server->order_;
        auto it = windows.find(w.number);
        if (it != windows.end() && !it->second.own) return;  // another process's number
        // Taken out before relativeTo is looked up, so the iterator found below stays valid. A
        // window ordered relative to itself is then not found and is placed by level.
        order.erase(std::remove(order.begin(), order.end(), w.number), order.end());
        if (place == WindowOrderingMode::Out) {
            // A window off screen is on no space; ordered in again, it goes to the current one.
            if (it != windows.end()) {
                windows.erase(it);
                server->windowSpaces_.erase(w.number);
                server->windowDisplays_.erase(w.number);
            }
            return;
        }
        // Must be read before the next line creates the record.
        const bool orderedIn = it == windows.end();
        windows[w.number] = Server::Record{ownSpec(w), true};
        // A space entry can exist before the window does, because changeSpaces accepts numbers it
        // doesn't know; such an earlier assignment is kept.
        if (orderedIn && !server->windowSpaces_.count(w.number)) {
            const Rect bounds = windows[w.number].spec.bounds;
            if (auto display = displayUnder(bounds, Screen::screens())) {
                server->windowSpaces_[w.number] = {server->displayLocked(*display).current};
                server->windowDisplays_[w.number] = *display;
            }
        }
        auto at = relativeTo ? std::find(order.begin(), order.end(), relativeTo) : order.end();
        // No relative window, or an unknown one, means the front or back of the level. This return
        // also guarantees that at + 1 below is valid.
        if (at == order.end()) return server->placeLocked(w.number, w.level, place == WindowOrderingMode::Above);
        // The relative window alone decides the place here, and the level isn't consulted. In the
        // order 5, 8, window 9 above 8 gives 5, 9, 8, and below 8 gives 5, 8, 9.
        order.insert(place == WindowOrderingMode::Below ? at + 1 : at, w.number);
    }

    // Replaces the details only. The window's place, display and spaces stay as they were until it
    // is ordered again.
    static void ownChanged(const StackedWindow& w) {
        auto server = Server::current();
        std::lock_guard lock(server->mutex_);
        auto it = server->windows_.find(w.number);
        if (it == server->windows_.end() || !it->second.own) return;
        it->second.spec = ownSpec(w);
    }

    // This application's windows go with the current server; their order among themselves stays.
    static void moveOwn(Server& from, Server& to) {
        // Locking both at once avoids a deadlock with a move in the other direction.
        std::scoped_lock lock(from.mutex_, to.mutex_);
        // Goes from back to front and puts each window at the front of its level: with A before B,
        // B is placed first and then A, so A ends up in front again. Space entries are not carried
        // over; those left in the old server apply again if the window comes back.
        for (auto n = from.order_.rbegin(); n != from.order_.rend(); ++n) {
            auto it = from.windows_.find(*n);
            if (it == from.windows_.end() || !it->second.own || to.windows_.count(*n)) continue;
            to.windows_[*n] = it->second;
            to.placeLocked(*n, it->second.spec.level, true);
        }
        // The order is filtered first, because its test looks up records that the next line
        // erases.
        std::erase_if(from.order_, [&](WindowID n) { return from.windows_.at(n).own; });
        std::erase_if(from.windows_, [](const auto& entry) { return entry.second.own; });
    }

    // The windows the options select, front to back, with their live bounds.
    static std::vector<Entry> select(Server& server, unsigned options, WindowID relativeTo) {
        // Has to precede the lock below, which it takes itself.
        server.followDisplays();
        std::vector<Entry> all;
        std::optional<std::size_t> relativeIndex;
        {
            std::lock_guard lock(server.mutex_);
            auto current = server.currentSpacesLocked();
            for (WindowID n : server.order_) {
                const auto& spec = server.windows_.at(n).spec;
                // No space entry, or an empty one, counts as being on a current space.
                bool onSpace = true;
                if (auto s = server.windowSpaces_.find(n);
                    s != server.windowSpaces_.end() && !s->second.empty()) {
                    onSpace = std::any_of(s->second.begin(), s->second.end(), [&](SpaceID id) {
                        return std::find(current.begin(), current.end(), id) != current.end();
                    });
                }
                // Positions count from the front, so a smaller index means further forward.
                if (n == relativeTo) relativeIndex = all.size();
                all.push_back({spec, spec.onScreen && onSpace, server.windows_.at(n).own});
            }
        }
        bool above = options & ListOption::OnScreenAboveWindow,
             below = options & ListOption::OnScreenBelowWindow,
             including = options & ListOption::IncludingWindow,
             onScreenOnly = options & ListOption::OnScreenOnly,
             noDesktop = options & ListOption::ExcludeDesktopElements;
        int desktopLevel = windowLevelForKey(LevelKey::desktop);
        std::vector<Entry> out;
        for (std::size_t i = 0; i < all.size(); ++i) {
            auto& e = all[i];
            bool take;
            // In the order 5, 8, 9 with relativeTo 8, asking for above gives 5, and adding
            // including gives 5, 8. The named window is taken even when it is off screen, its
            // neighbours only when listed on screen. If it isn't in the order, the result is
            // empty.
            if (above || below || including) {
                if (!relativeIndex) return {};
                take = (i == *relativeIndex && including) ||
                       (e.listedOnScreen && ((above && i < *relativeIndex) || (below && i > *relativeIndex)));
            } else {
                take = !onScreenOnly || e.listedOnScreen;
            }
            // Applied last, so it can drop even the window named by relativeTo.
            if (take && noDesktop && e.spec.level <= desktopLevel) take = false;
            if (take) out.push_back(std::move(e));
        }
        for (auto& e : out) e.spec.bounds = liveBounds(e.spec);  // outside the lock
        return out;
    }

    static std::vector<Entry> listed(Server& server, const std::vector<WindowID>& windows) {
        std::vector<Entry> out;
        {
            std::lock_guard lock(server.mutex_);
            // Keeps the caller's order, which composite reads as front to back. Unknown numbers
            // are skipped, repeated ones are listed again, and spaces are not looked at.
            for (WindowID n : windows) {
                if (auto it = server.windows_.find(n); it != server.windows_.end()) {
                    out.push_back({it->second.spec, it->second.spec.onScreen, it->second.own});
                }
            }
        }
        for (auto& e : out) e.spec.bounds = liveBounds(e.spec);
        return out;
    }

    static Dictionary entry(const Entry& e) {
        Rect b = e.spec.bounds.standardized();
        Dictionary d{
            {kWindowNumber, Value(static_cast<long long>(e.spec.number))},
            {kWindowOwnerPID, Value(static_cast<long long>(e.spec.ownerPid))},
            {kWindowLayer, Value(e.spec.level)},
            {kWindowBounds,
             Value(Dictionary{{"X", b.x()}, {"Y", b.y()}, {"Width", b.width()}, {"Height", b.height()}})},
            {kWindowIsOnscreen, Value(e.listedOnScreen)},
            {kWindowAlpha, Value(e.spec.alpha)},
        };
        // Empty names are left out of the dictionary, so a reader must expect these keys to be
        // absent.
        if (!e.spec.ownerName.empty()) d[kWindowOwnerName] = e.spec.ownerName;
        if (!e.spec.name.empty()) d[kWindowName] = e.spec.name;
        return d;
    }

    static double scaleFor(unsigned imageOptions) {
        if (imageOptions & WindowImageOption::NominalResolution) return 1;
        // The first screen's: the main screen would ask the application's key window, which
        // belongs to the main thread.
        auto screens = Screen::screens();
        double s = screens.empty() || !screens.front() ? 1 : screens.front()->backingScaleFactor();
        // Zero, negative, infinite and NaN factors become 1, as the bitmap size and the drawing
        // scale depend on this value.
        return s > 0 && std::isfinite(s) ? s : 1;
    }

    // Back to front into a bitmap of the rect (the null rect: the union of the windows).
    static Image composite(const std::vector<Entry>& frontToBack, Rect rect, double scale, bool opaque) {
        if (frontToBack.empty()) return Image();
        if (rect.isNull()) {
            for (auto& e : frontToBack) rect = rect.unionWith(e.spec.bounds.standardized());
        }
        rect = rect.standardized();
        if (rect.isNull() || rect.isEmpty() || rect.isInfinite()) return Image();
        // Rounded up so that a partly covered last pixel is kept: 10.2 points at scale 2 is 20.4,
        // giving 21 pixels.
        double pw = std::ceil(rect.width() * scale), ph = std::ceil(rect.height() * scale);
        // Written as a negated test so that NaN fails it too, before the casts to int.
        if (!(pw >= 1 && ph >= 1 && pw <= 32768 && ph <= 32768)) return Image();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pw), int(ph));
        cairo_t* cr = cairo_create(surface);
        if (opaque) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
        }
        // From here on coordinates are in points, with the origin at the rect's top left after the
        // subtractions below.
        cairo_scale(cr, scale, scale);
        // The list runs front to back, so drawing it in reverse lets front windows cover those
        // behind.
        for (auto it = frontToBack.rbegin(); it != frontToBack.rend(); ++it) {
            const Image& picture = it->spec.picture;
            Rect b = it->spec.bounds.standardized();
            // A window without a picture leaves its area untouched, though its bounds still
            // counted in the union above.
            if (!picture || b.isEmpty() || picture.pixelWidth() <= 0 || picture.pixelHeight() <= 0) continue;
            cairo_save(cr);
            cairo_rectangle(cr, b.x() - rect.x(), b.y() - rect.y(), b.width(), b.height());
            // Padding extends the edge pixels without limit, so without this clip one window would
            // paint over the whole bitmap. It is set before the scaling below because its size is
            // in points, not picture pixels.
            cairo_clip(cr);
            cairo_translate(cr, b.x() - rect.x(), b.y() - rect.y());
            // Stretches the picture to the bounds: 800 pixels across 400 points gives a factor of
            // 0.5, which at scale 2 is one picture pixel per bitmap pixel.
            cairo_scale(cr, b.width() / picture.pixelWidth(), b.height() / picture.pixelHeight());
            cairo_set_source_surface(cr, picture.surface(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // no fading edges
            cairo_paint_with_alpha(cr, std::clamp(it->spec.alpha, 0.0, 1.0));
            cairo_restore(cr);
        }
        cairo_destroy(cr);
        // Completes pending drawing before the pixels are handed on.
        cairo_surface_flush(surface);
        Image image = Image::fromSurface(surface, scale);
        cairo_surface_destroy(surface);
        return image;
    }

    // Common end of both image calls: draws the entries, then logs the request whether or not an
    // image came out. The entries are taken by value because own windows get fresh pictures here.
    static Image image(Server& server, std::vector<Entry> entries, ImageRequest request) {
        const double scale = scaleFor(request.imageOptions);
        // Ours are drawn as the ui stand-in renders them.
        for (auto& e : entries)
            if (e.own)
                if (auto capture = captureOwnWindow(e.spec.number, scale)) e.spec.picture = capture->image;
        Image image = composite(entries, request.rect, scale, request.imageOptions & WindowImageOption::ShouldBeOpaque);
        request.answered = bool(image);
        std::lock_guard lock(server.mutex_);
        server.requests_.push_back(std::move(request));
        return image;
    }

    // The caller must hold mutex_. Only displays already created are searched, so a screen's
    // display must have been named at least once for its spaces to count.
    static bool knownSpace(Server& server, SpaceID s) {
        for (auto& [id, d] : server.displays_) {
            if (std::find(d.spaces.begin(), d.spaces.end(), s) != d.spaces.end()) return true;
        }
        return false;
    }

    static std::vector<SpaceID> spacesFor(int mask, const std::vector<std::int64_t>& windows) {
        auto server = Server::current();
        server->followDisplays();
        std::lock_guard lock(server->mutex_);
        std::vector<SpaceID> out;
        // The User bit is required; Current and Others then choose which spaces count. With User
        // and Others, a window on current space 5 and space 6 yields only 6.
        if (!(mask & SpaceMask::User)) return out;
        auto current = server->currentSpacesLocked();
        for (std::int64_t w : windows) {
            // Checked before narrowing, as 4294967301 would otherwise wrap round to window 5.
            if (w < 0 || w > std::int64_t(UINT32_MAX)) continue;
            auto it = server->windowSpaces_.find(WindowID(w));
            if (it == server->windowSpaces_.end()) continue;
            for (SpaceID s : it->second) {
                bool isCurrent = std::find(current.begin(), current.end(), s) != current.end();
                bool wanted = isCurrent ? (mask & SpaceMask::Current) : (mask & SpaceMask::Others);
                // Each space is returned once, in the order first met, even if several windows
                // share it.
                if (wanted && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
            }
        }
        return out;
    }

    static void changeSpaces(const std::vector<std::uint64_t>& windows, const std::vector<SpaceID>& spaces,
                             bool add) {
        auto server = Server::current();
        std::lock_guard lock(server->mutex_);
        server->currentSpacesLocked();  // every screen's display has its spaces
        for (std::uint64_t w : windows) {
            if (w > UINT32_MAX) continue;
            // Creates an entry even for a number with no window yet, which ownOrdered later
            // respects. Removing the last space leaves an empty list, which select treats as being
            // on a current space.
            auto& list = server->windowSpaces_[WindowID(w)];
            for (SpaceID s : spaces) {
                auto at = std::find(list.begin(), list.end(), s);
                // Adding skips spaces already listed and those no display has, so the list holds
                // no repeats from here.
                if (add && at == list.end() && knownSpace(*server, s)) list.push_back(s);
                if (!add && at != list.end()) list.erase(at);
            }
        }
    }

    // Searches only the displays of present screens and returns 0 when none has the identifier.
    static SpaceID currentSpace(const std::string& displayUUID) {
        auto server = Server::current();
        std::lock_guard lock(server->mutex_);
        for (auto& s : Screen::screens()) {
            if (!s) continue;
            auto& d = server->displayLocked(s->displayID());
            if (d.uuid && *d.uuid == displayUUID) return d.current;
        }
        return 0;
    }

    static Array displaySpaces() {
        auto server = Server::current();
        std::lock_guard lock(server->mutex_);
        Array out;
        for (auto& s : Screen::screens()) {
            if (!s) continue;
            auto& d = server->displayLocked(s->displayID());
            Array spaces;
            for (SpaceID id : d.spaces)
                spaces.push_back(Dictionary{{kManagedSpaceID, Value(static_cast<long long>(id))}});
            Dictionary entry{
                {kSpaces, std::move(spaces)},
                {kCurrentSpace, Dictionary{{kManagedSpaceID, Value(static_cast<long long>(d.current))}}}};
            if (d.uuid) entry[kDisplayIdentifier] = *d.uuid;
            out.push_back(std::move(entry));
        }
        return out;
    }

    static std::optional<std::string> uuid(std::uint32_t displayID) {
        auto server = Server::current();
        std::lock_guard lock(server->mutex_);
        for (auto& s : Screen::screens()) {
            // The screen is matched first because displayLocked would create a display for
            // whatever ID it was given.
            if (s && s->displayID() == displayID) return server->displayLocked(displayID).uuid;
        }
        return std::nullopt;
    }

    static std::shared_ptr<NSCGSWindow> lookup(WindowID number) {
        auto server = Server::current();
        {
            std::lock_guard lock(server->mutex_);
            // Counted before the check, so lookups of unknown windows count as well.
            ++server->lookups_;
            if (!server->windows_.count(number)) return nullptr;
        }
        // The handle is tied to the server current at this moment, and later calls on it don't
        // switch to another one.
        return std::make_shared<NSCGSWindow>(NSCGSWindow::Private{}, server, number);
    }
};

static void moveOwnWindows(Server& from, Server& to) { Calls::moveOwn(from, to); }

// The same number for each caller; the functions below accept a connection but don't use it.
ConnectionID mainConnectionID() { return kMainConnection; }

std::vector<SpaceID> copySpacesForWindows(ConnectionID, int mask, const std::vector<std::int64_t>& windows) {
    return Calls::spacesFor(mask, windows);
}

void addWindowsToSpaces(ConnectionID, const std::vector<std::uint64_t>& windows,
                        const std::vector<SpaceID>& spaces) {
    Calls::changeSpaces(windows, spaces, true);
}

void removeWindowsFromSpaces(ConnectionID, const std::vector<std::uint64_t>& windows,
                             const std::vector<SpaceID>& spaces) {
    Calls::changeSpaces(windows, spaces, false);
}

SpaceID managedDisplayGetCurrentSpace(ConnectionID, const std::string& displayUUID) {
    return Calls::currentSpace(displayUUID);
}

Array copyManagedDisplaySpaces(ConnectionID) { return Calls::displaySpaces(); }

std::optional<std::string> displayCreateUUIDFromDisplayID(std::uint32_t displayID) {
    return Calls::uuid(displayID);
}

std::shared_ptr<NSCGSWindow> windowWithWindowID(WindowID number) { return Calls::lookup(number); }

Array windowListCopyWindowInfo(unsigned listOptions, WindowID relativeTo) {
    Array out;
    // select returns its entries by value, so the loop doesn't depend on the server pointer, which
    // lasts only for this expression.
    for (auto& e : Calls::select(*Server::current(), listOptions, relativeTo)) out.push_back(Calls::entry(e));
    return out;
}

Image windowListCreateImage(const Rect& rect, unsigned listOptions, WindowID relativeTo,
                            unsigned imageOptions) {
    auto server = Server::current();
    ImageRequest r;
    r.kind = ImageRequest::Kind::region;
    r.rect = rect;
    r.listOptions = listOptions;
    r.relativeTo = relativeTo;
    r.imageOptions = imageOptions;
    // The selection uses the parameters rather than r, because r is moved in the same call and the
    // order in which arguments are evaluated is not fixed.
    return Calls::image(*server, Calls::select(*server, listOptions, relativeTo), std::move(r));
}

Image windowListCreateImageFromArray(const Rect& rect, const std::vector<WindowID>& windows,
                                     unsigned imageOptions) {
    auto server = Server::current();
    ImageRequest r;
    r.kind = ImageRequest::Kind::windows;
    r.rect = rect;
    r.windows = windows;
    r.imageOptions = imageOptions;
    return Calls::image(*server, Calls::listed(*server, windows), std::move(r));
}

namespace {
// Passes the application's window ordering on to whichever server is current at each call, so it
// needs no change when a Scope begins or ends. The stacking order it returns includes other
// processes' windows.
class ServerStacking final : public WindowStacking {
public:
    void windowOrdered(const StackedWindow& w, WindowOrderingMode place, std::uint32_t relativeTo) override {
        Calls::ownOrdered(w, place, relativeTo);
    }
    void windowChanged(const StackedWindow& w) override { Calls::ownChanged(w); }
    std::vector<std::uint32_t> stackingOrder() const override { return Server::current()->windowNumbers(); }
};

// This application's windows stand in the server's order from the start of the process.
const bool gStackingInstalled = [] {
    setWindowStacking(std::make_shared<ServerStacking>());
    return true;
}();

// The ui stand-in's window captures see the server's windows too.
std::optional<WindowCapture> ServerImageSource::capture(std::uint32_t windowNumber, double scale) {
    auto server = Server::current();
    auto entries = Calls::listed(*server, {windowNumber});
    // Ours are the ui stand-in's to draw (it is asked first).
    if (entries.empty() || entries.front().own) return std::nullopt;
    Rect b = entries.front().spec.bounds.standardized();
    // The alpha is returned beside the image, so the picture is drawn at full strength. If 0.5
    // were drawn in and then applied again by the receiver, the window would show at 0.25.
    double alpha = entries.front().spec.alpha;
    entries.front().spec.alpha = 1;
    Image image = Calls::composite(entries, b, scale > 0 && std::isfinite(scale) ? scale : 1, false);
    // composite yields nothing for an empty or unusable rect, and a blank image then keeps the
    // answer from being taken for an unknown window.
    if (!image) image = Image::blank(b.size, scale);
    return WindowCapture{b, image, alpha};
}
}  // namespace

}  // namespace plat::ws
