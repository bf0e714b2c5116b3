#pragma once
// The text layout engine's per-thread state (not part of the library's interface).
#include <pango/pangocairo.h>

#include "graphics/AttributedString.h"
#include "graphics/Font.h"

namespace plat::textsupport {

struct Metrics {
    double ascent = 0, descent = 0, height = 0;
};

// The calling thread's pango context (72 units per inch, no hinting), refreshed after fonts were
// added to the process.
PangoContext* context();
void fontsChanged();
Metrics metrics(const Font& font);
// A new layout of the text wrapped at `width` (0 or less: not wrapped); the caller unrefs it.
PangoLayout* makeLayout(const AttributedString& text, double width);
// Draws a layout as textlayout::draw draws the text it was made of.
void drawLayout(GraphicsContext& ctx, PangoLayout* layout, Point topLeft, double width);

}  // namespace plat::textsupport
