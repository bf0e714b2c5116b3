#pragma once
// Colours the system names by their meaning, in the light appearance.
#include "graphics/Color.h"

namespace plat {

// The red of alerts and errors.
inline Color systemRedColor() { return Color::sRGB(1, 0.231, 0.188); }

}  // namespace plat
