#pragma once
// The colour import of the project summary: "actionImportColors:" and the property
// "colorExtensionViewController", added to the summary's class at run time so that the summary
// finds them with respondsToSelector.
#include "browser/BrowserHost.h"

namespace mirelo {

inline constexpr const char* kProjectSummaryClass = "ProjectSummaryViewController";
inline constexpr const char* kActionImportColors = "actionImportColors:";
inline constexpr const char* kColorExtensionViewController = "colorExtensionViewController";
inline constexpr const char* kSetColorExtensionViewController = "setColorExtensionViewController:";

// Adds the methods; a later call replaces the palette maker.
void installProjectSummaryPalette(ColorPaletteMaker makePalette);

}  // namespace mirelo
