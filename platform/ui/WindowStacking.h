#pragma once
// The screen's one stacking order. This application orders its own windows, other applications
// theirs; the window server, when the process has one, keeps one front-to-back order of both and
// hears here how ours are ordered and where they are. Without a server ours are stacked alone.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Geometry.h"
#include "ui/View.h"

namespace plat {

class Window;

// One of this application's windows as the server lists it.
struct StackedWindow {
    std::uint32_t number = 0;
    int level = 0;
    Rect frame;  // window coordinates: the primary screen's bottom left, y up
    double alpha = 1;
    std::string title;
    // Clicks pass through it, and so does the system-wide hit test.
    bool ignoresMouseEvents = false;

    static StackedWindow of(const Window& w);
};

class WindowStacking {
public:
    virtual ~WindowStacking() = default;
    // On main. The window was ordered above or below the window of that number (ours or
    // another application's; 0 or an unknown number: its level's front or back), or out.
    virtual void windowOrdered(const StackedWindow& w, WindowOrderingMode place, std::uint32_t relativeTo) = 0;
    // On main. A window on screen moved, was resized or changed its transparency.
    virtual void windowChanged(const StackedWindow& w) = 0;
    // Every window on screen, front to back, ours among them.
    virtual std::vector<std::uint32_t> stackingOrder() const = 0;
};

void setWindowStacking(std::shared_ptr<WindowStacking> stacking);
std::shared_ptr<WindowStacking> windowStacking();

}  // namespace plat
