// The Android emulator's window: the display inside the skin, placed by the skin's layout and
// confirmed by the window's picture, and the display's own picture.
#include "Marionet/AXAndroidEmulatorWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "Marionet/CGSWindow.h"
#include "foundation/Files.h"
#include "graphics/BitmapContext.h"
#include "graphics/GraphicsContext.h"
#include "ui/Window.h"
#include "ui/WindowCapture.h"
#include "windowserver/WindowServer.h"

namespace Marionet {

namespace {

// Strips narrower than this make no region; the rest are inset by up to kStripInset at both ends.
constexpr double kStripMinimum = 4.0;
constexpr double kStripInset = 3.0;
// Cairo's largest image side, and a bound on the pixels one conversion may allocate.
constexpr double kMaxSide = 32767;
constexpr double kMaxPixels = double(1 << 26);
// Whole numbers beyond this are not cut to integers: they lie far outside any picture.
constexpr double kMaxWhole = 4.0e18;

bool drawable(double width, double height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}

std::optional<plat::PixelLayout> layoutFor(std::uint32_t bitmapInfo) {
    switch (bitmapInfo) {
        case 1:  // premultiplied alpha last
            return plat::PixelLayout::RGBAPremultiplied;
        case 2:  // premultiplied alpha first
            return plat::PixelLayout::ARGBPremultiplied;
        case 5:  // no alpha, skip last
            return plat::PixelLayout::RGBXNoneSkipLast;
        case 0x2002:  // premultiplied alpha first, 32-bit little-endian
            return plat::PixelLayout::BGRAPremultiplied;
        default:
            return std::nullopt;
    }
}

// The two places the display can have, relative to the content area's top left.
struct Candidates {
    plat::Rect r1, r2;
    int orientation = 1;  // 1 straight, 8 turned
};

// Nothing when a value is not finite or too large to be cut to a whole number.
std::optional<Candidates> candidates(const AndroidFiles::Skin& s, double w, double h) {
    const double LW = s.layoutWidth, LH = s.layoutHeight;
    const double dX = s.displayX, dY = s.displayY, dW = s.displayWidth, dH = s.displayHeight;
    const double pX = s.partX, pY = s.partY;
    const bool upright = LW <= LH;
    const bool wide = std::fabs(w) > std::fabs(h);
    Candidates c;
    double v[6];
    if (upright != wide) {
        const double sx = w / LW, sy = h / LH;
        double straight[6] = {
            sx * (dX + pX), sy * (dY + pY), sx * (LW - (dW + dX + pX)), sy * (LH - (dH + dY + pY)),
            dW * sx,        dH * sy};
        std::copy(std::begin(straight), std::end(straight), v);
        c.orientation = 1;
    } else {
        const double s1 = w / LH, s2 = h / LW;
        double turned[6] = {
            s1 * (dY + pY), s2 * (LW - (dW + dX + pX)), s1 * (LH - (dH + dY + pY)), s2 * (dX + pX), dH * s1,
            dW * s2};
        std::copy(std::begin(turned), std::end(turned), v);
        c.orientation = 8;
    }
    for (double& value : v) {
        if (!std::isfinite(value) || std::fabs(value) > kMaxWhole) return std::nullopt;
        value = std::trunc(value);
    }
    c.r1 = plat::Rect(v[0], v[1], v[4], v[5]);
    c.r2 = plat::Rect(v[2], v[3], v[4], v[5]);
    return c;
}

// The part of r2 that r1 leaves uncovered and that tells the two apart, when the candidates
// overlap; nothing when they differ too little.
std::optional<plat::Rect> strip(const plat::Rect& r1, const plat::Rect& r2) {
    const plat::Rect i = r1.intersection(r2);
    const double m = std::min(std::fabs(r1.minX() - r2.minX()), kStripInset);
    const double n = std::min(std::fabs(r1.minY() - r2.minY()), kStripInset);
    auto across = [&](double a, double b) {
        const double from = std::min(a, b) + m, to = std::max(a, b) - m;
        return plat::Rect(from, i.minY(), to - from, i.maxY() - i.minY());
    };
    auto down = [&](double a, double b) {
        const double from = std::min(a, b) + n, to = std::max(a, b) - n;
        return plat::Rect(i.minX(), from, i.maxX() - i.minX(), to - from);
    };
    std::vector<plat::Rect> strips;
    if (r1.minX() - r2.minX() > kStripMinimum) strips.push_back(across(r1.minX(), r2.minX()));
    if (r2.maxX() - r1.maxX() > kStripMinimum) strips.push_back(across(r1.maxX(), r2.maxX()));
    if (r1.minY() - r2.minY() > kStripMinimum) strips.push_back(down(r1.minY(), r2.minY()));
    if (r2.maxY() - r1.maxY() > kStripMinimum) strips.push_back(down(r1.maxY(), r2.maxY()));
    if (strips.empty()) return std::nullopt;
    // The flatter strip first.
    if (strips.size() > 1) {
        const plat::Rect &a = strips[0], &b = strips[1];
        if (a.width() * a.height() > a.width() * b.height()) return b;
    }
    return strips.front();
}

bool someScreenContains(const plat::Rect& area) {
    for (const auto& screen : plat::Screen::screens()) {
        if (screen->frame().contains(area)) return true;
    }
    return false;
}

// Whether the region of the window's picture shows the skin's background: every pixel's colour
// bytes within the tolerance. Both buffers are indexed with the window picture's width; a pixel
// outside the window picture or an index outside either buffer ends the comparison, as a match.
bool showsBackground(const plat::Image& window, const plat::Image& background, const plat::Rect& region,
                     plat::Size content, int orientation) {
    const auto seen = CGImage::data(window, std::nullopt, 1, 1);
    const auto skin = CGImage::data(background, content, orientation, 1);
    if (!seen || !skin) return true;
    const double limits[] = {region.minX(), region.maxX(), region.minY(), region.maxY()};
    for (double limit : limits) {
        if (!std::isfinite(limit) || std::fabs(limit) > kMaxWhole) return true;
    }
    const std::int64_t width = window.pixelWidth(), height = window.pixelHeight();
    const auto x0 = std::int64_t(std::trunc(region.minX())), x1 = std::int64_t(std::trunc(region.maxX()));
    const auto y0 = std::int64_t(std::trunc(region.minY())), y1 = std::int64_t(std::trunc(region.maxY()));
    for (std::int64_t x = x0; x <= x1; ++x) {
        for (std::int64_t y = y0; y <= y1; ++y) {
            if (x < 0 || x >= width || y < 0 || y >= height) return true;
            const std::size_t at = std::size_t(width * y + x) * 4;
            if (at + 4 > seen->size() || at + 4 > skin->size()) return true;
            for (std::size_t c = 0; c < 3; ++c) {
                if (std::abs(int((*seen)[at + c]) - int((*skin)[at + c])) >
                    AXAndroidEmulatorWindow::pixelTolerance)
                    return false;
            }
        }
    }
    return true;
}

// The chosen display's part of the window picture (rows counted from the picture's bottom).
plat::Image cut(plat::Image picture, const plat::Rect& c) {
    const double cw = c.size.width, ch = c.size.height;
    if (!drawable(cw, ch)) return {};
    try {
        plat::BitmapContext bitmap{int(cw), int(ch)};
        if (!bitmap.isValid()) return {};
        const double p = picture.pixelHeight();
        picture.setSize({double(picture.pixelWidth()), p});  // one point a pixel
        {
            plat::GraphicsContext::CurrentScope current(bitmap.context());
            picture.drawInRect(plat::Rect(0, 0, cw, ch), plat::Rect(c.origin.x, p - c.origin.y - ch, cw, ch),
                               plat::CompositeOp::Copy, 1.0);
        }
        return bitmap.makeImage();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

// --- Pixel bytes ---------------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> CGImage::data(const plat::Image& image,
                                                       std::optional<plat::Size> convertingToSize,
                                                       int orientation,
                                                       std::optional<std::uint32_t> bitmapInfo) {
    if (!image) return std::nullopt;
    const auto layout = layoutFor(bitmapInfo.value_or(1));
    if (!layout) return std::nullopt;
    double w = convertingToSize ? convertingToSize->width : image.pixelWidth();
    double h = convertingToSize ? convertingToSize->height : image.pixelHeight();
    if (!std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    w = std::trunc(w);
    h = std::trunc(h);
    if (!drawable(w, h)) return std::nullopt;
    try {
        plat::BitmapContext bitmap{int(w), int(h)};
        if (!bitmap.isValid()) return std::nullopt;
        auto& ctx = bitmap.context();
        if (orientation == 6) {
            ctx.rotate(-M_PI / 2);
            ctx.translate(-h, 0);
            ctx.drawImage(plat::Rect(0, 0, h, w), image);
        } else if (orientation == 8) {
            ctx.rotate(M_PI / 2);
            ctx.translate(0, -w);
            ctx.drawImage(plat::Rect(0, 0, h, w), image);
        } else {
            ctx.drawImage(plat::Rect(0, 0, w, h), image);
        }
        return bitmap.bytes(*layout);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// --- AXAndroidEmulatorWindow -----------------------------------------------------------------------

std::shared_ptr<AndroidDirectoryProvider> AXAndroidEmulatorWindow::appMonitor() const {
    std::lock_guard lock(mutex());
    return appMonitor_;
}

void AXAndroidEmulatorWindow::setAppMonitor(std::shared_ptr<AndroidDirectoryProvider> appMonitor) {
    std::lock_guard lock(mutex());
    appMonitor_ = std::move(appMonitor);
}

plat::Image AXAndroidEmulatorWindow::snapshot() const {
    std::lock_guard lock(mutex());
    return snapshot_;
}

void AXAndroidEmulatorWindow::setSnapshot(plat::Image snapshot) {
    std::lock_guard lock(mutex());
    snapshot_ = std::move(snapshot);
}

plat::Image AXAndroidEmulatorWindow::contentSnapshot() { return snapshot(); }

ScrollableContent AXAndroidEmulatorWindow::content(const plat::Rect& r) {
    const std::string windowTitle = title();
    setSnapshot({});

    const double x = r.origin.x, y = r.origin.y - titleBarHeight;
    const double w = r.width(), h = r.height() - titleBarHeight;
    ScrollableContent out;
    out.size = {w, h};
    out.scrollOffset = {0, 0};
    out.overlaidRect = plat::Rect(x, y, w, h);  // the whole window below its title bar

    auto monitor = appMonitor();
    const auto skin =
        AndroidFiles::findSkin(windowTitle, monitor ? monitor->androidDirectory() : std::nullopt);
    if (!skin) return out;
    const auto places = candidates(*skin, w, h);
    if (!places) return out;
    const plat::Rect &r1 = places->r1, &r2 = places->r2;

    const auto primary = NSScreen::primaryScreen();
    const std::optional<double> screenHeight =
        primary ? std::optional<double>(primary->frame().size.height) : std::nullopt;
    // The content area in window-list coordinates.
    const std::optional<plat::Rect> area =
        screenHeight ? std::optional<plat::Rect>(plat::Rect(x, *screenHeight - y, w, h)) : std::nullopt;

    std::optional<plat::Rect> region;
    if (r1.intersection(r2).isNull()) {
        region = r2;
    } else if (area && someScreenContains(*area)) {
        region = strip(r1, r2);
    }

    const std::int64_t number = windowId();
    plat::Image picture;
    if (area && number >= 0 && number <= std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
        picture =
            plat::ws::windowListCreateImage(*area, plat::ws::ListOption::IncludingWindow,
                                            plat::ws::WindowID(number), plat::WindowImageOption::Default);
    }

    plat::Rect chosen = r1;
    if (region && picture && skin->background) {
        // The picture decoder's file cap, not the general one: a skin picture is at most 64 MiB.
        const plat::Image background = plat::Image::fromFile(*skin->background);
        if (background && !showsBackground(picture, background, *region, {w, h}, places->orientation))
            chosen = r2;
    }

    if (picture) setSnapshot(cut(picture, chosen));

    out.size = chosen.size;
    out.overlaidRect =
        plat::Rect(x + chosen.origin.x, y - chosen.origin.y, chosen.size.width, chosen.size.height);
    return out;
}

}  // namespace Marionet
