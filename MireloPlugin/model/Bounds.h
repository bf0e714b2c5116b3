#pragma once
// A rectangle of a design in design pixels, y growing downwards, each edge optional.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "utilities/Serializable.h"

namespace mirelo {

class Bounds : public plat::Object, public Serializable {
public:
    Bounds() = default;
    Bounds(std::optional<double> left, std::optional<double> right, std::optional<double> top,
           std::optional<double> bottom)
        : top(top), left(left), bottom(bottom), right(right) {}

    std::string className() const override { return "Bounds"; }

    bool isComplete() const { return top && left && bottom && right; }
    // right - left, 0 when negative or when an edge is absent; height likewise.
    double width() const;
    double height() const;
    double area() const { return width() * height(); }

    // "x: 0.0, y: 0.0, width: 100.0, height: 50.0", or "n/a" when an edge is absent.
    std::string description() const override;

    std::vector<std::string> jsonProperties() const override;
    // "top", "left", "bottom", "right": the edge when present; nothing otherwise.
    plat::Value valueForKey(const std::string& key) const override;

    std::optional<double> top;
    std::optional<double> left;
    std::optional<double> bottom;
    std::optional<double> right;
};

using BoundsPtr = std::shared_ptr<Bounds>;

}  // namespace mirelo
