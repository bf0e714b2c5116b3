/*
 * Builds colour values and gradients, storing components without converting them. Derived colours
 * are modified copies, so the source colour stays unchanged. Copies of a pattern colour share one
 * image through a shared pointer.
 */
#include "graphics/Color.h"

#include <cstdio>

#include "graphics/Gradient.h"
#include "graphics/Image.h"

namespace plat {

Color Color::pattern(const Image& image) {
    Color c(ColorSpace::Pattern, 0, 0, 0, 1);
    c.pattern_ = std::make_shared<const Image>(image);
    return c;
}

Color Color::withAlpha(double a) const {
    Color c = *this;
    c.a_ = a;
    return c;
}

Color Color::inSpace(ColorSpace space) const {
    Color c = *this;
    c.space_ = space;
    return c;
}

std::string Color::description() const {
    // Indexed by the enum's integer value, so the order must follow ColorSpace entry for entry.
    static const char* names[] = {"generic-rgb",  "device-rgb",  "calibrated-rgb", "srgb",
                                  "generic-gray", "device-gray", "calibrated-gray", "pattern",
                                  "device-cmyk",  "generic-cmyk", "adobe-rgb-1998", "generic-gamma-2.2-gray"};
    char buf[160];
    if (isPattern()) return "pattern";
    if (isCMYK()) {
        std::snprintf(buf, sizeof buf, "%s %g %g %g %g %g", names[int(space_)], r_, g_, b_, k_, a_);
        return buf;
    }
    if (isGray())
        std::snprintf(buf, sizeof buf, "%s %g %g", names[int(space_)], r_, a_);
    else
        std::snprintf(buf, sizeof buf, "%s %g %g %g %g", names[int(space_)], r_, g_, b_, a_);
    return buf;
}

bool operator==(const Color& a, const Color& b) {
    if (a.space_ != b.space_) return false;
    // Patterns compare by image alone; components and alpha take no part.
    if (a.isPattern()) return a.pattern_ && b.pattern_ && a.pattern_->sameImage(*b.pattern_);
    return a.r_ == b.r_ && a.g_ == b.g_ && a.b_ == b.b_ && a.k_ == b.k_ && a.a_ == b.a_;
}

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations)
    : colors_(std::move(colors)), locations_(std::move(locations)) {
    // A count that differs from the colours' is replaced by even spacing: three colours get 0, 0.5
    // and 1. A single colour gets 0, avoiding zero divided by zero.
    if (locations_.size() != colors_.size()) {
        locations_.clear();
        for (std::size_t i = 0; i < colors_.size(); ++i)
            locations_.push_back(colors_.size() == 1 ? 0.0 : double(i) / double(colors_.size() - 1));
    }
}

}  // namespace plat
