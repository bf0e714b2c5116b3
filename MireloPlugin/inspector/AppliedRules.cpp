/*
 * Compares what was read from a view with a panel's values. Opacity and radius round both sides
 * through sameRounded before they compare, while border and shadow want exact numbers and leave
 * their colours to color.
 */
#include "inspector/AppliedRules.h"

#include <cmath>

namespace mirelo::applied {

// 0.125 with two decimals becomes 12.5, rounds to 13 and gives 0.13; -2.5 with none gives -3.
double roundedHalfAway(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

namespace {
// The finite check comes first because two infinities would compare equal.
bool sameRounded(std::optional<double> read, double panel, int decimals) {
    if (!read || !std::isfinite(*read) || !std::isfinite(panel)) return false;
    return roundedHalfAway(*read, decimals) == roundedHalfAway(panel, decimals);
}
}  // namespace

bool opacity(std::optional<double> read, std::optional<double> panelAlpha) {
    // A reading of 0.998 rounds to 1 and so matches a panel without alpha.
    return sameRounded(read, panelAlpha.value_or(1.0), 2);
}

bool radius(std::optional<double> read, double panel) { return sameRounded(read, panel, 0); }

bool color(const std::optional<plat::Color>& read, const plat::Color& panel) { return read && *read == panel; }

bool border(std::optional<double> readWidth, const std::optional<plat::Color>& readColor, double thickness,
            const plat::Color& panelColor) {
    return readWidth && *readWidth == thickness && color(readColor, panelColor);
}

bool shadow(const std::optional<plat::Color>& readColor, std::optional<plat::Point> readOffset,
            std::optional<double> readBlur, const plat::Color& panelColor, plat::Point offset, double blur) {
    // Each optional is tested before it is dereferenced, so the order within the chain matters.
    return color(readColor, panelColor) && readOffset && readOffset->x == offset.x && readOffset->y == offset.y &&
           readBlur && *readBlur == blur;
}

}  // namespace mirelo::applied
