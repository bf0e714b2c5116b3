#pragma once
// Shared cairo helpers of the graphics library (not part of its interface).
#include <cairo.h>

#include "graphics/Color.h"
#include "graphics/Image.h"
#include "graphics/Path.h"

namespace plat {

void cairoAppendPath(cairo_t* cr, const Path& path);
cairo_operator_t cairoOperator(CompositeOp op);
cairo_filter_t cairoFilter(Interpolation q);
// The image surface as the source, one unit a pixel from the user origin, its edges padded so that
// a scaled drawing shows no seam at its border.
void cairoSetImageSource(cairo_t* cr, cairo_surface_t* image, cairo_filter_t filter);
// Text rendering settings that keep measurement independent of the device.
cairo_font_options_t* sharedFontOptions();

}  // namespace plat
