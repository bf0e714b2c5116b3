#pragma once
// Images the platform provides by name (NSImageName...), drawn by us once on first use: no
// picture file of the platform is read.
#include "graphics/Image.h"

namespace plat {

// The caution sign: a yellow square with a dark bar, 32 points a side. The same image object
// every call.
Image cautionImage();

}  // namespace plat
