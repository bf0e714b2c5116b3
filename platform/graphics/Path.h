#pragma once
// A vector path: subpaths of lines and curves, kept as the element list the platform walks.
#include <functional>
#include <vector>

#include "graphics/Geometry.h"

namespace plat {

enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
enum class FillRule { Winding, EvenOdd };

struct PathElement {
    enum class Type { MoveToPoint = 0, AddLineToPoint = 1, AddQuadCurveToPoint = 2, AddCurveToPoint = 3, CloseSubpath = 4 };
    Type type;
    // 1 point for move and line, 2 for quad curves, 3 for cubic curves, none for close.
    std::vector<Point> points;
    friend bool operator==(const PathElement&, const PathElement&) = default;
};

struct StrokeStyle {
    double lineWidth = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 10;
    std::vector<double> dashes;
    double dashPhase = 0;
};

class Path {
public:
    Path() = default;
    static Path rect(const Rect& r) { Path p; p.addRect(r); return p; }
    static Path ellipse(const Rect& r) { Path p; p.addEllipse(r); return p; }
    static Path roundedRect(const Rect& r, double rx, double ry) { Path p; p.addRoundedRect(r, rx, ry); return p; }

    void moveTo(Point p);
    void lineTo(Point p);
    void quadCurveTo(Point control, Point end);
    void curveTo(Point c1, Point c2, Point end);
    void closeSubpath();
    void addRect(const Rect& r);
    void addEllipse(const Rect& r);
    void addRoundedRect(const Rect& r, double rx, double ry);
    // An arc around centre from startAngle to endAngle (radians, counter-clockwise in y-up space
    // unless clockwise), joined by a line from the current point when there is one.
    void addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise);
    void addPath(const Path& other, const AffineTransform& t = {});

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<PathElement>& elements() const { return elements_; }
    void apply(const std::function<void(const PathElement&)>& visit) const;
    // The current point (the last end point; the subpath's start after a close).
    Point currentPoint() const { return current_; }

    // Box of every point including control points (CGPathGetBoundingBox); null for an empty path.
    Rect boundingBox() const;
    // Box of the curves themselves (CGPathGetPathBoundingBox).
    Rect pathBoundingBox() const;
    // Box of the area a stroke with this style covers; null for an empty path.
    Rect strokedBoundingBox(const StrokeStyle& style) const;
    bool contains(Point p, FillRule rule = FillRule::Winding) const;
    Path transformed(const AffineTransform& t) const;

    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<PathElement> elements_;
    Point current_;
    Point subpathStart_;
};

}  // namespace plat
