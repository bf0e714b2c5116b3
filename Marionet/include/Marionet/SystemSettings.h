#pragma once
// The windowing toolkit's system-wide values that the element classes read. The stand-in has no
// system to ask: they start as a current macOS reports them, and the program or a test sets them.
#include "Marionet/Export.h"

namespace Marionet::SystemSettings {

// NSAppKitVersionNumber; starts at 2113.0.
MARIONET_EXPORT double appKitVersionNumber();
MARIONET_EXPORT void setAppKitVersionNumber(double version);

// The system's preferred scroller style (NSScroller); starts as overlay.
enum class ScrollerStyle { legacy = 0, overlay = 1 };
MARIONET_EXPORT ScrollerStyle preferredScrollerStyle();
MARIONET_EXPORT void setPreferredScrollerStyle(ScrollerStyle style);

}  // namespace Marionet::SystemSettings
