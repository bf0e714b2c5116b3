#pragma once
// Window images by window number, as the window server gives them to the window-list capture.
// This process's windows are one source; simulated windows of other applications register
// another.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "graphics/Geometry.h"
#include "graphics/Image.h"

namespace plat {

struct WindowCapture {
    // Frame in window-list coordinates: points from the primary screen's top left, y down.
    Rect frame;
    Image image;  // frame size × scale pixels
    double alpha = 1;
};

class WindowImageSource {
public:
    virtual ~WindowImageSource() = default;
    virtual std::optional<WindowCapture> capture(std::uint32_t windowNumber, double scale) = 0;
};

// CGWindowImageOption bits.
namespace WindowImageOption {
constexpr unsigned Default = 0, BoundsIgnoreFraming = 1, ShouldBeOpaque = 2, OnlyShadows = 4, BestResolution = 8,
                   NominalResolution = 16;
}

void addWindowImageSource(std::shared_ptr<WindowImageSource> source);
void removeWindowImageSource(const std::shared_ptr<WindowImageSource>& source);
// One of this application's windows on screen.
std::optional<WindowCapture> captureOwnWindow(std::uint32_t windowNumber, double scale);
// Asks the sources in order (this application's windows first); nothing when none knows it.
std::optional<WindowCapture> captureWindow(std::uint32_t windowNumber, double scale);
// The windows, listed front to back, composited back to front within the rect (window-list
// coordinates; a null rect means the union of the windows). Nothing when no window is known or
// the rect is empty. Pixels per point: 1 with NominalResolution, else the main screen's scale.
Image windowListImage(const std::vector<std::uint32_t>& windowNumbers, unsigned options, const Rect& rect);

}  // namespace plat
