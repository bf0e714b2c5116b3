#pragma once
// Reads the SVG shape of a vector layer into a path and its stroke attributes.
#include "Vectrine/SVGPath.h"
#include "Vectrine/SVGService.h"
