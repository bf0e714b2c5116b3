#pragma once
// The distances of one measurement (two layer rectangles, or a rectangle and the ruler's
// crossing) and their drawing as red dimension lines with value tags. Rectangles are in canvas
// coordinates (design pixels × scale + offset, y downward); tags read in the design's units.
#include <string>

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "model/Layer.h"

namespace plat {
class GraphicsContext;
}

namespace mirelo {

// Four distances, one per edge of the measured rectangle; 0 draws nothing on that side.
struct RectMargins {
    double minX = 0;
    double maxX = 0;
    double minY = 0;
    double maxY = 0;
    friend bool operator==(const RectMargins&, const RectMargins&) = default;
};

// A rectangle against the ruler's crossing: a point outside gives the near side's distance, a
// point inside the distances to both sides as negative numbers.
class RulerMeasurment {
public:
    plat::Rect rect;
    plat::Point point;
    RectMargins margins() const;
};

// The measured rectangle `r2` against the reference `r1`; every result is 0 or more.
class Measurment {
public:
    plat::Rect r1;
    plat::Rect r2;
    RectMargins margins() const;
};

// One corner the ruler may snap to, and its distance from the pointer.
class DistanceObk {
public:
    double distance = 0;
    plat::Point point;
};

// Canvas points within which the ruler snaps to a corner.
inline constexpr double rulerSnapDistance = 8.0;

// Core Graphics' rectangle edges.
enum class RectEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

// The red of dimension lines and their tags.
const plat::Color& measurementColor();

// A distance as the user reads it: decimal, at most one fraction digit (half to even), the
// locale's separators, no trailing zero; "%.1f" when the formatter gives nothing.
std::string measurementNumberText(double value);
// "pt" for an "ios" unit layer, "dp" for "android", "px" for "web", else nothing.
std::string measurementUnitSuffix(const Layer* unitLayer);
// `designPixels` / `multiplier` as number text followed by the unit suffix (12.5pt).
std::string measurementText(double designPixels, double multiplier, const Layer* unitLayer);

// A layer rectangle in canvas coordinates: origin (left, top), size (right − left, bottom − top).
plat::Rect canvasRect(const Bounds& bounds);

// One signed canvas distance at one edge of `rect`; nothing for 0.
void drawDistance(RectEdge edge, double distance, const plat::Rect& rect, double scale, double multiplier,
                  plat::GraphicsContext& ctx, const Layer* unitLayer);
// The value tag (design pixels) 5 points beyond `anchor` on the side of the distance, moved back
// inside the area being drawn (the context's clip) where it would lie past its edge.
void drawDistanceLabel(RectEdge edge, double value, plat::Point anchor, double multiplier, plat::GraphicsContext& ctx,
                       const Layer* unitLayer);

}  // namespace mirelo
