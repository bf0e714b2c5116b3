#pragma once
// The one rule for a design's values that we apply to Interface Builder or write into code: a
// design comes from other people's files, and a value that is not finite or lies beyond what any
// view can hold is shown as absent, never applied and never written.
#include <cstdint>
#include <optional>

#include "model/RGBAColorModel.h"

namespace mirelo {

// The largest size in points a panel shows and applies, and drawing code is written with.
inline constexpr double kMaxPanelValue = 1e6;
// `value` when it is finite and at most kMaxPanelValue either way, else none.
std::optional<double> panelValue(double value);
// A size that must be above 0 (a font's): panelValue of a positive value, else none.
std::optional<double> panelSize(double value);
// An opacity of 0 to 100 percent as a fraction, else none.
std::optional<double> panelOpacity(double percent);
// The colour a panel shows and applies: red, green and blue clamped to 0...255 and alpha to 0...1,
// the ranges a XIB's colour takes. None (the colour shown as absent) when a component is not
// finite or lies more than a whole range outside its own (red 3.9e6, alpha 1e308).
RGBAColorModelPtr applicableColor(const RGBAColorModelPtr& color);

}  // namespace mirelo
