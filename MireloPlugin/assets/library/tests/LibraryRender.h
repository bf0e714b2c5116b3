#pragma once
// The library's rendered tests: a view drawn to a PNG file, and what ImageMagick reads of it.
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "ui/View.h"

namespace librarytest {

// `inner`'s frame in the drawing of `outer`, from the top left as the PNG rows run.
inline plat::Rect renderedFrame(plat::View& inner, plat::View& outer) {
    const plat::Rect frame = inner.convertRectTo(inner.bounds(), &outer);
    const double top = outer.isFlipped() ? frame.minY() : outer.bounds().height() - frame.maxY();
    return plat::Rect(frame.minX(), top, frame.width(), frame.height());
}

// The number of pixels ImageMagick reads as exactly "rgb(r,g,b)" within `area` (from the top left)
// of a PNG file, or -1 when it could not tell.
inline long renderedPixelsOf(const std::string& file, const plat::Rect& area, const std::string& rgb) {
    const long x = std::lround(area.minX()), y = std::lround(area.minY());
    const long w = std::lround(area.maxX()) - x, h = std::lround(area.maxY()) - y;
    if (w <= 0 || h <= 0) return -1;
    const std::string colour = "rgb(" + rgb + ")";
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                             std::to_string(y);
    // Everything not of the colour black, then the colour white: the mean counts the colour.
    auto r = plat::runProcess("/usr/bin/convert",
                              {file, "-crop", crop, "+repage", "-alpha", "off", "-fill", "black", "+opaque", colour,
                               "-fill", "white", "-opaque", colour, "-format", "%[fx:int(mean*w*h+0.5)]", "info:"});
    if (!r || r->exitStatus != 0) return -1;
    try {
        return std::stol(r->output);
    } catch (...) {
        return -1;
    }
}

// The whole drawing of a view of `width` x `height` points.
inline plat::Rect renderedWhole(plat::View& view) {
    return plat::Rect(0, 0, std::ceil(view.bounds().width()), std::ceil(view.bounds().height()));
}

}  // namespace librarytest
