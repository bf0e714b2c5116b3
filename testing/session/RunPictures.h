#pragma once
// orvelt-run's pictures: <number>-<title>.png for each shown window of the application (a window
// keeps its number while it shows; a window that closes loses its picture) and desktop.png, the
// whole screen as the window server stacks its windows (every application's, front to back).
// A picture is written beside its place and renamed over it, and only when it changed; each write
// prints its path.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "graphics/Image.h"
#include "ui/Window.h"

namespace plat {
struct Notification;
}

namespace orvtest::run {

class Terminal;

class Pictures {
public:
    // Numbers each window of ours as it comes on the screen, so that a window shown for a moment
    // takes its number as surely as one that stays; and says what a window shows for a moment
    // (announced: a result bubble, a status that fades) as a line naming its window.
    Pictures(std::string folder, Terminal& terminal);
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // Removes the pictures an earlier run left in the folder (<number>-<title>.png and
    // desktop.png, regular files only), so that every picture there is this run's. Said once.
    void removeEarlier();
    // Main thread. `force`: every picture written again. `beforeScreen` runs between the windows'
    // pictures and the screen's (the other applications' pictures brought up to date there):
    // what a window shows for a moment is written before the screen's slower picture.
    void refresh(bool force, const std::function<void()>& beforeScreen = {});
    // The window whose picture has that number, while it shows.
    plat::WindowPtr window(int number) const;
    // The picture number of a shown window; 0 when it has none yet.
    int number(const plat::Window& window) const;
    // The number of a shown window, given now when it has none yet; 0 for a window not shown.
    int numberFor(const plat::WindowPtr& window);

private:
    struct Entry {
        int number = 0;
        std::weak_ptr<plat::Window> window;
        std::string path;
        // The pixels last written: a picture is encoded only when they changed.
        std::string pixels;
    };
    void desktop(bool force);
    void sayAnnounced(const plat::Notification& n);
    bool write(const std::string& path, const plat::Bytes& png);

    std::string folder_;
    Terminal& terminal_;
    std::uint64_t shownToken_ = 0, announcedToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<const plat::Window*, Entry> entries_;
    int lastNumber_ = 0;
    std::string desktopPixels_;
};

}  // namespace orvtest::run
