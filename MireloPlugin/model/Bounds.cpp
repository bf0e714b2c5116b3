#include "model/Bounds.h"

#include <charconv>
#include <cmath>

namespace mirelo {

namespace {

double span(const std::optional<double>& from, const std::optional<double>& to) {
    if (!from || !to) return 0;
    double d = *to - *from;
    return d > 0 ? d : 0;
}

// Two decimals, half away from zero, then single precision, as the debug text shows edges.
float roundedEdge(double edge) { return static_cast<float>(std::round(edge * 100) / 100); }

// Shortest text that reads back as the same float, with a fraction when it is whole.
std::string floatText(float value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

double Bounds::width() const { return span(left, right); }

double Bounds::height() const { return span(top, bottom); }

std::string Bounds::description() const {
    if (!isComplete()) return "n/a";
    float l = roundedEdge(*left), t = roundedEdge(*top), r = roundedEdge(*right), b = roundedEdge(*bottom);
    float w = r - l, h = b - t;
    return "x: " + floatText(l) + ", y: " + floatText(t) + ", width: " + floatText(w) +
           ", height: " + floatText(h);
}

std::vector<std::string> Bounds::jsonProperties() const { return {"top", "left", "bottom", "right"}; }

plat::Value Bounds::valueForKey(const std::string& key) const {
    const std::optional<double>* edge = nullptr;
    if (key == "top")
        edge = &top;
    else if (key == "left")
        edge = &left;
    else if (key == "bottom")
        edge = &bottom;
    else if (key == "right")
        edge = &right;
    if (!edge || !*edge) return {};
    return plat::Value(**edge);
}

}  // namespace mirelo
