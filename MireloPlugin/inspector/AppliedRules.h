#pragma once
// When a view read from Interface Builder already has a panel's value. A value the view did not
// yield (absent, or not a number) never counts as applied.
#include <optional>

#include "graphics/Color.h"
#include "graphics/Geometry.h"

namespace mirelo::applied {

// The value rounded to `decimals` places, halves away from zero.
double roundedHalfAway(double value, int decimals);

// Opacity: both rounded to two decimals; the panel's alpha is 1 when it has none.
bool opacity(std::optional<double> read, std::optional<double> panelAlpha);
// Corner radius: both rounded to whole numbers.
bool radius(std::optional<double> read, double panel);
// Background, fill or text colour: equal colours.
bool color(const std::optional<plat::Color>& read, const plat::Color& panel);
// Border: the same colour and exactly the panel's width.
bool border(std::optional<double> readWidth, const std::optional<plat::Color>& readColor, double thickness,
            const plat::Color& panelColor);
// Shadow: the same colour, and exactly the panel's offset and blur.
bool shadow(const std::optional<plat::Color>& readColor, std::optional<plat::Point> readOffset,
            std::optional<double> readBlur, const plat::Color& panelColor, plat::Point offset, double blur);

}  // namespace mirelo::applied
