#pragma once
// Sizes of the canvas overlays' short texts. The same few tags come back on every redraw, so each
// thread keeps the sizes it measured (a bounded table, emptied when full).
#include <string>

#include "graphics/AttributedString.h"

namespace mirelo {

// `style` names the attributes the text was made with: texts of one style differ only in their
// characters.
plat::Size overlayTextSize(const plat::AttributedString& text, const std::string& style);

inline const std::string kDistanceTagStyle = "distance tag";

// Draws one line of text from `p` (its top left in a flipped context, its bottom left otherwise)
// when its size is known already; recorded as the platform's drawing at a point.
void drawOverlayText(plat::GraphicsContext& ctx, const plat::AttributedString& text, plat::Point p, plat::Size size);

}  // namespace mirelo
