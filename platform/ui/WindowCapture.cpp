/*
 * Turns window numbers into pictures and composites several windows into one bitmap. A mutex
 * guards a list of sources that starts with this application's own windows; captureWindow asks
 * them in turn and takes the first answer. windowListImage captures everything first, because the
 * bitmap's size may depend on the frames found, and then draws.
 */
#include "ui/WindowCapture.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "graphics/BitmapContext.h"
#include "ui/Application.h"

namespace plat {

namespace {
// This application's windows, by number.
class OwnWindows : public WindowImageSource {
public:
    std::optional<WindowCapture> capture(std::uint32_t number, double scale) override {
        return captureOwnWindow(number, scale);
    }
};

std::mutex gSourcesMutex;
std::vector<std::shared_ptr<WindowImageSource>>& sources() {
    // Callers hold gSourcesMutex for as long as they use the returned reference.
    static std::vector<std::shared_ptr<WindowImageSource>> list{std::make_shared<OwnWindows>()};
    return list;
}
}  // namespace

std::optional<WindowCapture> captureOwnWindow(std::uint32_t number, double scale) {
    auto w = Application::shared().windowWithNumber(number);
    if (!w || !w->isVisible()) return std::nullopt;
    Rect f = w->frame();
    WindowCapture c;
    // Flips y from bottom-up to top-down: on a primary screen 900 high, a window at y 100 with
    // height 300 has maxY 400 and gets y 500.
    c.frame = Rect(f.x(), Screen::primaryHeight() - f.maxY(), f.width(), f.height());
    c.image = w->renderImage(scale);
    c.alpha = w->alphaValue();
    return c;
}

void addWindowImageSource(std::shared_ptr<WindowImageSource> source) {
    std::lock_guard lock(gSourcesMutex);
    sources().push_back(std::move(source));
}

void removeWindowImageSource(const std::shared_ptr<WindowImageSource>& source) {
    std::lock_guard lock(gSourcesMutex);
    auto& s = sources();
    s.erase(std::remove(s.begin(), s.end(), source), s.end());
}

std::optional<WindowCapture> captureWindow(std::uint32_t number, double scale) {
    // A copy, so that the sources run without the lock and may add or remove sources themselves;
    // it also keeps a source alive that is removed meanwhile.
    std::vector<std::shared_ptr<WindowImageSource>> list;
    {
        std::lock_guard lock(gSourcesMutex);
        list = sources();
    }
    for (auto& s : list)
        if (auto c = s->capture(number, scale)) return c;
    return std::nullopt;
}

Image windowListImage(const std::vector<std::uint32_t>& numbers, unsigned options, const Rect& rect) {
    double scale = 1;
    if (!(options & WindowImageOption::NominalResolution))
        if (auto s = Screen::mainScreen()) scale = s->backingScaleFactor();
    std::vector<WindowCapture> caps;
    for (auto n : numbers)
        if (auto c = captureWindow(n, scale)) caps.push_back(std::move(*c));
    if (caps.empty()) return {};
    Rect area = rect;
    if (area.isNull()) {
        area = Rect::null();
        for (auto& c : caps) area = area.unionWith(c.frame);
    }
    area = area.standardized();
    if (area.isEmpty() || area.isInfinite()) return {};
    // Rounds to whole pixels, but a sliver of 0.3 pixels still gets one.
    int w = std::max(1, int(std::lround(area.width() * scale))), h = std::max(1, int(std::lround(area.height() * scale)));
    BitmapContext bc(w, h);
    auto& ctx = bc.context();
    if (options & WindowImageOption::ShouldBeOpaque) {
        ctx.setFillColor(Color::white());
        ctx.fillRect(Rect(0, 0, w, h));
    }
    // Listed front to back: the last is drawn first. Window-list y grows downward, the bitmap's
    // upward.
    for (auto it = caps.rbegin(); it != caps.rend(); ++it) {
        if (options & WindowImageOption::OnlyShadows) continue;
        Rect r = it->frame;
        // With the area's maxY at 500, a window's at 250 and scale 2, the window's lower edge lies
        // 500 pixels above the bitmap's bottom.
        double x = (r.x() - area.x()) * scale, y = (area.maxY() - r.maxY()) * scale;
        ctx.saveGState();
        ctx.setAlpha(it->alpha);
        ctx.drawImage(Rect(x, y, r.width() * scale, r.height() * scale), it->image);
        ctx.restoreGState();
    }
    return bc.makeImage();
}

}  // namespace plat
