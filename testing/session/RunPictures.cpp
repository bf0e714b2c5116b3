/*
 * Keeps a folder of PNG files in step with the application's visible windows. A map keyed by
 * window holds each one's number, path and last written pixels. Notifications enter a window as
 * soon as it shows; refresh() then draws the visible ones, writes those that changed, drops the
 * entries of windows no longer visible and ends with the picture of the whole screen. Numbers come
 * from one growing counter, so a dropped number is not given again.
 */
#include "testing/session/RunPictures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/session/RunContext.h"
#include "ui/Announcement.h"
#include "ui/Application.h"
#include "ui/WindowCapture.h"
#include "windowserver/WindowServer.h"

namespace orvtest::run {

namespace {

// A window's title as a file name's part: letters, digits, space, ".", "_" and "-", at most 60.
std::string fileTitle(const std::string& title) {
    std::string out;
    for (char c : title) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
                     c == '_' || c == '-';
        // This goes byte by byte, so a character of several UTF-8 bytes gives as many underscores:
        // "Café/1" becomes "Caf___1", two for the é and one for the slash.
        out += plain ? c : '_';
        if (out.size() >= 60) break;
    }
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
    // A title of dots and spaces alone, such as "...", is stripped to nothing and becomes
    // "window".
    return out.empty() ? "window" : out;
}

}  // namespace

Pictures::Pictures(std::string folder, Terminal& terminal) : folder_(std::move(folder)), terminal_(terminal) {
    auto& center = plat::NotificationCenter::defaultCenter();
    // On the main thread, where windows are ordered: the number is given before anything else runs.
    shownToken_ = center.addObserver(plat::kWindowDidChangeOcclusionStateNotification, nullptr, nullptr,
                                      [this](const plat::Notification& n) {
                                          // The notification also comes when a window is covered
                                          // or hidden; numberFor() gives such a window no number
                                          // unless it is visible.
                                          if (auto window = std::dynamic_pointer_cast<plat::Window>(n.object)) numberFor(window);
                                      });
    // Queued to the main thread: a line said after these pictures ended is not said.
    announcedToken_ = center.addObserver(plat::kAnnouncementRequested, nullptr, plat::DispatchQueue::main(),
                                         [this, alive = std::weak_ptr<bool>(alive_)](const plat::Notification& n) {
                                             if (alive.lock()) sayAnnounced(n);
                                         });
}

// Both handlers hold `this`, so they are taken off before the members go. An announcement already
// queued by then finds `alive_` expired and does nothing.
Pictures::~Pictures() {
    auto& center = plat::NotificationCenter::defaultCenter();
    center.removeObserver(shownToken_);
    center.removeObserver(announcedToken_);
}

int Pictures::numberFor(const plat::WindowPtr& window) {
    if (!window || !window->isVisible()) return 0;
    auto& entry = entries_[window.get()];
    // A new entry starts at 0, which stands for "no number yet", so the first window gets 1. A
    // window that hides long enough for a refresh to drop its entry comes back with a new number.
    if (!entry.number) entry.number = ++lastNumber_;
    entry.window = window;
    return entry.number;
}

void Pictures::sayAnnounced(const plat::Notification& n) {
    auto text = n.userInfo.count(plat::kAnnouncementKey) ? n.userInfo.at(plat::kAnnouncementKey).stringValue() : std::nullopt;
    if (!text || text->empty()) return;
    // An announcement whose object is not a window, or is one not visible, gives 0 here and is
    // said without a number.
    const int number = numberFor(std::dynamic_pointer_cast<plat::Window>(n.object));
    terminal_.say((number ? "Window " + std::to_string(number) : std::string("A window not shown")) + " shows \"" +
                  *text + "\" for a moment");
}

void Pictures::removeEarlier() {
    int removed = 0;
    for (const auto& name : plat::fs::contentsOfDirectory(folder_)) {
        const std::size_t dash = name.find('-');
        // The first character that is no digit must be the first dash: "12-Main.png" fits,
        // "-Main.png" and "a1-Main.png" do not. The length test comes before the comparison
        // because size() - 4 would wrap round for a shorter name.
        const bool numbered = dash != std::string::npos && dash > 0 &&
                              name.find_first_not_of("0123456789") == dash && name.size() > 4 &&
                              name.compare(name.size() - 4, 4, ".png") == 0;
        if (!numbered && name != "desktop.png") continue;
        const std::string path = folder_ + "/" + name;
        struct stat info {};
        // lstat() looks at the entry itself, so a symbolic link named like a picture is left
        // alone. Only removals that succeeded are counted.
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
    }
    if (removed) terminal_.say("Removed " + std::to_string(removed) + " pictures of an earlier run from " + folder_);
}

bool Pictures::write(const std::string& path, const plat::Bytes& png) {
    if (!plat::fs::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), 0644))
        return false;
    terminal_.say(path);
    return true;
}

void Pictures::refresh(bool force, const std::function<void()>& beforeScreen) {
    auto& app = plat::Application::shared();
    std::map<const plat::Window*, bool> seen;
    for (const auto& window : app.orderedWindows()) {
        if (!window->isVisible()) continue;
        // Marked before drawing: a window that gives no image this time keeps its number and its
        // earlier picture.
        seen[window.get()] = true;
        numberFor(window);
        auto& entry = entries_[window.get()];
        plat::Image image = window->renderImage(1.0);
        if (!image) continue;
        std::string path = folder_ + "/" + std::to_string(entry.number) + "-" + fileTitle(window->title()) + ".png";
        std::string pixels = orvtest::desktop::pixelBytes(image);
        // Empty pixel bytes prove nothing about the picture, so they never count as unchanged. The
        // path is compared too, because a new title needs a new file even when the pixels are the
        // same.
        if (!force && path == entry.path && !pixels.empty() && pixels == entry.pixels) continue;
        // A window whose title changed: its picture moves to the new name.
        if (!entry.path.empty() && entry.path != path) plat::fs::removeItem(entry.path);
        // Path and pixels are recorded only after a successful write, so a changed picture that
        // could not be written still differs at the next refresh and is tried again.
        if (write(path, image.pngData())) {
            entry.path = path;
            entry.pixels = std::move(pixels);
        }
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        // A window that was numbered but gone before a refresh drew it has no path, and so no file
        // to remove.
        if (!it->second.path.empty()) {
            plat::fs::removeItem(it->second.path);
            terminal_.say("removed " + it->second.path);
        }
        // erase() returns the next entry; the iterator to the erased one must not be advanced.
        it = entries_.erase(it);
    }
    if (beforeScreen) beforeScreen();
    desktop(force);
}

plat::WindowPtr Pictures::window(int number) const {
    // The map is ordered by window address, so a number is found by search. The entry does not
    // keep its window alive: a destroyed window gives null even before refresh() drops the entry.
    for (const auto& [_, entry] : entries_)
        if (entry.number == number) return entry.window.lock();
    return nullptr;
}

int Pictures::number(const plat::Window& window) const {
    auto it = entries_.find(&window);
    return it == entries_.end() ? 0 : it->second.number;
}

void Pictures::desktop(bool force) {
    // The screen as the window server stacks it: the simulated applications' windows and ours in
    // one order, whichever application is in front.
    const plat::Rect screen(0, 0, 1440, 900);
    plat::Image image = plat::ws::windowListCreateImage(screen, plat::ws::ListOption::OnScreenOnly, 0,
                                                        plat::WindowImageOption::NominalResolution | plat::WindowImageOption::ShouldBeOpaque);
    // Without an image from the window server a blank one of the same size is written, so
    // desktop.png can still be made.
    if (!image) image = plat::Image::blank(screen.size, 1.0);
    std::string pixels = orvtest::desktop::pixelBytes(image);
    if (!force && !pixels.empty() && pixels == desktopPixels_) return;
    if (write(folder_ + "/desktop.png", image.pngData())) desktopPixels_ = std::move(pixels);
}

}  // namespace orvtest::run
