/*
 * Looks up the 11-point faces in the shell's resources on each call and falls back to the system
 * font of that size.
 */
#include "inspector/InspectorFonts.h"

#include "common/ShellResources.h"

namespace mirelo {

plat::Font inspectorBoldFont() {
    if (auto font = ShellResources::font("SF-UI-Text-Bold", 11)) return *font;
    return plat::Font::boldSystemFont(11);
}

plat::Font inspectorMediumFont() {
    if (auto font = ShellResources::font("SF-UI-Text-Medium", 11)) return *font;
    return plat::Font::systemFont(11);
}

}  // namespace mirelo
