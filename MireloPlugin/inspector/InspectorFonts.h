#pragma once
// The interface fonts of the inspector: the application's "SF-UI-Text" faces at 11 points, or the
// system font of that size and weight when the font resource is absent.
#include "graphics/Font.h"

namespace mirelo {

// "SF-UI-Text-Bold", else the bold system font.
plat::Font inspectorBoldFont();
// "SF-UI-Text-Medium", else the system font.
plat::Font inspectorMediumFont();

}  // namespace mirelo
