/*
 * Turns raw design numbers and colours into usable values, or into an empty result that callers
 * must check. panelSize builds on panelValue, while the opacity and colour functions test their
 * own ranges.
 */
#include "model/ApplicableValues.h"

#include <algorithm>
#include <cmath>

namespace mirelo {

std::optional<double> panelValue(double value) {
    if (!std::isfinite(value) || std::abs(value) > kMaxPanelValue) return std::nullopt;
    return value;
}

std::optional<double> panelSize(double value) {
    // Written as a negation so that NaN, for which every comparison is false, is turned away too.
    if (!(value > 0)) return std::nullopt;
    return panelValue(value);
}

std::optional<double> panelOpacity(double percent) {
    if (!(percent >= 0 && percent <= 100)) return std::nullopt;
    return percent / 100;
}

RGBAColorModelPtr applicableColor(const RGBAColorModelPtr& color) {
    if (!color) return nullptr;
    const auto within = [](double component, double top) {
        // Allows one whole range of overshoot: red may run from -255 to 510, so 300 passes and is
        // clamped to 255, while 600 makes the colour absent.
        return std::isfinite(component) && component >= -top && component <= 2 * top;
    };
    if (!within(color->red, 255) || !within(color->green, 255) || !within(color->blue, 255) || !within(color->alpha, 1))
        return nullptr;
    const auto inRange = [&](double r, double g, double b, double a) {
        return r == color->red && g == color->green && b == color->blue && a == color->alpha;
    };
    const double r = std::clamp(color->red, 0.0, 255.0), g = std::clamp(color->green, 0.0, 255.0),
                 b = std::clamp(color->blue, 0.0, 255.0), a = std::clamp(color->alpha, 0.0, 1.0);
    // A colour in range is the design's own object, so that what is shown stays what it was.
    if (inRange(r, g, b, a)) return color;
    return RGBAColorModel::make(r, g, b, a);
}

}  // namespace mirelo
