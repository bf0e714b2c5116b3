#pragma once
// Images the platform provides by name (NSImageName...), drawn by us once on first use: no
// picture file of the platform is read.
#include "graphics/Image.h"

namespace plat {

// The caution sign: a yellow square with a dark bar, 32 points a side. The same image object
// every call.
Image cautionImage();

// The chevron pointing right (NSImageNameGoRightTemplate), as a breadcrumb shows between its
// elements: a grey stroke in an image 8 × 12 points, at 2 pixels a point. The same image object
// every call.
Image goRightImage();

}  // namespace plat
