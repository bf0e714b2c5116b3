#pragma once
// Colours the system names by their meaning, in the light appearance.
#include "graphics/Color.h"

namespace plat {

// The red of alerts and errors.
inline Color systemRedColor() { return Color::sRGB(1, 0.231, 0.188); }
// The ring around the control that has the keyboard focus: an opaque light blue.
inline Color keyboardFocusIndicatorColor() { return Color::sRGB(0.231, 0.6, 0.988); }
// The text of table and section headers: near black.
inline Color headerColor() { return Color::calibratedWhite(0.1); }

}  // namespace plat
