/*
 * Holds a gradient's colours and their locations as two lists that are paired by index when drawn,
 * so there must be a location for each colour.
 */
#pragma once
#include <vector>

#include "graphics/Color.h"
#include "graphics/Geometry.h"

namespace plat {

// Colours at locations from 0 to 1.
class Gradient {
public:
    enum Options : unsigned { DrawsBeforeStartLocation = 1, DrawsAfterEndLocation = 2 };
    Gradient() = default;
    // Locations empty: spread evenly from 0 to 1.
    Gradient(std::vector<Color> colors, std::vector<double> locations = {});
    // Passes no locations, so the two colours sit at 0 and 1.
    Gradient(const Color& start, const Color& end) : Gradient(std::vector<Color>{start, end}) {}

    const std::vector<Color>& colors() const { return colors_; }
    const std::vector<double>& locations() const { return locations_; }
    bool isEmpty() const { return colors_.empty(); }

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
};

}  // namespace plat
