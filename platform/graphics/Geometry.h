#pragma once
// Points, sizes and rectangles with the platform's rules: a rectangle with a negative size is
// read as its standardised form, an empty one has no area, the null rectangle is the result of
// intersecting disjoint rectangles and is ignored by union.
#include <cmath>
#include <limits>
#include <string>

namespace plat {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// NSRectEdge values.
enum class RectEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    static Rect null();
    static Rect infinite();

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    double maxX() const { return minX() + width(); }
    double maxY() const { return minY() + height(); }
    double midX() const { return minX() + width() / 2; }
    double midY() const { return minY() + height() / 2; }

    bool isNull() const;
    bool isInfinite() const;
    // Null, or zero (or NaN) width or height.
    bool isEmpty() const;
    Rect standardized() const;
    Rect integral() const;
    Rect offsetBy(double dx, double dy) const;
    Rect insetBy(double dx, double dy) const;
    Rect unionWith(const Rect& other) const;
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // Half-open: the min edges belong to the rectangle, the max edges do not.
    bool contains(Point p) const;
    bool contains(const Rect& other) const;

    std::string description() const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The platform's affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians);

    bool isIdentity() const { return *this == AffineTransform{}; }
    // The platform's concatenation: `this` applied first, then `other`.
    AffineTransform concat(const AffineTransform& other) const;
    // Translates, scales or rotates before this transform (CGAffineTransformTranslate etc).
    AffineTransform translated(double tx, double ty) const { return translation(tx, ty).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }
    // The identity's inverse stays itself; a singular transform is returned unchanged.
    AffineTransform inverted() const;
    Point apply(Point p) const;
    Size apply(Size s) const;
    // Bounding box of the transformed corners.
    Rect apply(const Rect& r) const;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace plat
