#pragma once
// Layouts of the short texts a view draws again on every redraw (the canvas overlays' tags), kept
// per thread so that each is laid out once rather than on every draw.
#include "graphics/AttributedString.h"

namespace plat::textlayout {

// Draws as draw(ctx, text, topLeft, 0) does. The thread keeps the layout of a text of up to
// kMaxKeptTextBytes bytes for the next draw of the same text with the same attributes, in a table
// of up to kMaxKeptLayouts layouts emptied when full; a longer text is laid out each time.
void drawKept(GraphicsContext& ctx, const AttributedString& text, Point topLeft);
inline constexpr std::size_t kMaxKeptTextBytes = 256;
inline constexpr std::size_t kMaxKeptLayouts = 256;

}  // namespace plat::textlayout
