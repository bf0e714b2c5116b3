/*
 * Builds vector paths as a list of elements and answers geometric questions about them. The
 * builders append to elements_ and keep current_ and subpathStart_ in step with it; the closed
 * shapes are composed from moveTo, lineTo, curveTo and closeSubpath. boundingBox works from the
 * stored points alone, while the tighter box, the stroke box and the hit test replay the list into
 * a throwaway cairo context. A non-empty list starts with a move, which the replay relies on for
 * its current point.
 */
#include "graphics/Path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
// Magic number for approximating a quarter circle with one cubic curve.
constexpr double kKappa = 0.5522847498307936;

Rect boxOf(const std::vector<Point>& pts) {
    if (pts.empty()) return Rect::null();
    double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (auto& p : pts) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void appendToCairo(cairo_t* cr, const Path& path) {
    Point cur;
    for (auto& e : path.elements()) {
        switch (e.type) {
        case PathElement::Type::MoveToPoint: cairo_move_to(cr, e.points[0].x, e.points[0].y); cur = e.points[0]; break;
        case PathElement::Type::AddLineToPoint: cairo_line_to(cr, e.points[0].x, e.points[0].y); cur = e.points[0]; break;
        // Cairo has cubics but no quadratics, so the curve is raised a degree: each cubic control
        // lies two thirds of the way from an end point to c. From (0,0) with c (3,3) to (6,0), the
        // controls are (2,2) and (4,2).
        case PathElement::Type::AddQuadCurveToPoint: {
            Point c = e.points[0], p = e.points[1];
            cairo_curve_to(cr, cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y),
                           p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
            cur = p;
            break;
        }
        case PathElement::Type::AddCurveToPoint:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            cur = e.points[2];
            break;
        case PathElement::Type::CloseSubpath: {
            cairo_close_path(cr);
            double x, y;
            cairo_get_current_point(cr, &x, &y);
            cur = {x, y};
            break;
        }
        }
    }
}

// A scratch context for geometric questions.
template <class F>
auto withScratch(F&& f) {
    // A recording surface without extents needs no pixel buffer. f must return a value that does
    // not refer to the context, which is gone by the return.
    cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    cairo_t* cr = cairo_create(s);
    auto r = f(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return r;
}
}  // namespace

void cairoAppendPath(cairo_t* cr, const Path& path) { appendToCairo(cr, path); }

void Path::moveTo(Point p) {
    elements_.push_back({PathElement::Type::MoveToPoint, {p}});
    current_ = subpathStart_ = p;
}

void Path::lineTo(Point p) {
    if (elements_.empty()) return moveTo(p);
    elements_.push_back({PathElement::Type::AddLineToPoint, {p}});
    current_ = p;
}

void Path::quadCurveTo(Point c, Point end) {
    if (elements_.empty()) moveTo(c);
    elements_.push_back({PathElement::Type::AddQuadCurveToPoint, {c, end}});
    current_ = end;
}

void Path::curveTo(Point c1, Point c2, Point end) {
    if (elements_.empty()) moveTo(c1);
    elements_.push_back({PathElement::Type::AddCurveToPoint, {c1, c2, end}});
    current_ = end;
}

// A second close in a row, or a close of an empty path, adds nothing. Segments added after a close
// carry on from subpathStart_ without a new move.
void Path::closeSubpath() {
    if (elements_.empty() || elements_.back().type == PathElement::Type::CloseSubpath) return;
    elements_.push_back({PathElement::Type::CloseSubpath, {}});
    current_ = subpathStart_;
}

void Path::addRect(const Rect& r0) {
    Rect r = r0.standardized();
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    closeSubpath();
}

// Four quarter curves from the rightmost point, turning from +x towards +y as addRect and
// addRoundedRect do, so overlapping shapes add up under the winding rule. With rx = 100, kx is
// about 55.2.
void Path::addEllipse(const Rect& r0) {
    Rect r = r0.standardized();
    double rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
    double kx = rx * kKappa, ky = ry * kKappa;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    closeSubpath();
}

void Path::addRoundedRect(const Rect& r0, double rx, double ry) {
    Rect r = r0.standardized();
    // Radii stop at half a side: 30 by 15 on a 40 x 20 box becomes 20 by 10, and the straight
    // sides shrink to zero length.
    rx = std::clamp(rx, 0.0, r.width() / 2);
    ry = std::clamp(ry, 0.0, r.height() / 2);
    if (rx == 0 || ry == 0) return addRect(r);
    double kx = rx * kKappa, ky = ry * kKappa;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    moveTo({x0 + rx, y0});
    lineTo({x1 - rx, y0});
    curveTo({x1 - rx + kx, y0}, {x1, y0 + ry - ky}, {x1, y0 + ry});
    lineTo({x1, y1 - ry});
    curveTo({x1, y1 - ry + ky}, {x1 - rx + kx, y1}, {x1 - rx, y1});
    lineTo({x0 + rx, y1});
    curveTo({x0 + rx - kx, y1}, {x0, y1 - ry + ky}, {x0, y1 - ry});
    lineTo({x0, y0 + ry});
    curveTo({x0, y0 + ry - ky}, {x0 + rx - kx, y0}, {x0 + rx, y0});
    closeSubpath();
}

void Path::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
    Point start{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
    if (elements_.empty() || elements_.back().type == PathElement::Type::CloseSubpath)
        moveTo(start);
    else
        lineTo(start);
    double sweep = a1 - a0;
    // Whole turns are added until the sweep has the asked direction: 0 to -pi/2 counter-clockwise
    // becomes 3*pi/2. A sweep already in that direction is kept, even beyond one turn.
    if (!clockwise && sweep < 0) sweep += 2 * M_PI * std::ceil(-sweep / (2 * M_PI));
    if (clockwise && sweep > 0) sweep -= 2 * M_PI * std::ceil(sweep / (2 * M_PI));
    // Each piece spans about a quarter turn at most, where one cubic stays close to the circle;
    // 3*pi/2 gives three. The 1e-9 stops rounding error from adding a fourth, and a zero sweep
    // still yields one.
    int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / pieces, a = a0;
    for (int i = 0; i < pieces; ++i) {
        // For a quarter turn the factor equals kKappa. A negative step makes k negative, which
        // turns both controls to the clockwise side without a separate case.
        double b = a + step, k = 4.0 / 3.0 * std::tan((b - a) / 4) * radius;
        Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
        Point p3{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
        curveTo({p0.x - k * std::sin(a), p0.y + k * std::cos(a)}, {p3.x + k * std::sin(b), p3.y - k * std::cos(b)}, p3);
        a = b;
    }
}

void Path::addPath(const Path& other, const AffineTransform& t) {
    for (auto e : other.elements_) {
        for (auto& p : e.points) p = t.apply(p);
        elements_.push_back(e);
        if (e.type == PathElement::Type::MoveToPoint) subpathStart_ = e.points[0];
        // A close has no points, so back() must not be reached for it.
        current_ = e.type == PathElement::Type::CloseSubpath ? subpathStart_ : e.points.back();
    }
}

void Path::apply(const std::function<void(const PathElement&)>& visit) const {
    for (auto& e : elements_) visit(e);
}

Rect Path::boundingBox() const {
    std::vector<Point> pts;
    for (auto& e : elements_) pts.insert(pts.end(), e.points.begin(), e.points.end());
    return boxOf(pts);
}

// Tighter than boundingBox for curves: the quad (0,0), (3,3), (6,0) reaches y = 3 there but about
// 1.5 here.
Rect Path::pathBoundingBox() const {
    if (elements_.empty()) return Rect::null();
    return withScratch([&](cairo_t* cr) {
        appendToCairo(cr, *this);
        double x0, y0, x1, y1;
        cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        return Rect(x0, y0, x1 - x0, y1 - y0);
    });
}

Rect Path::strokedBoundingBox(const StrokeStyle& st) const {
    if (elements_.empty()) return Rect::null();
    return withScratch([&](cairo_t* cr) {
        appendToCairo(cr, *this);
        cairo_set_line_width(cr, st.lineWidth);
        // The cast relies on LineCap having the same numbers as cairo_line_cap_t; reordering the
        // enum would change caps silently.
        cairo_set_line_cap(cr, cairo_line_cap_t(int(st.cap)));
        cairo_set_line_join(cr, st.join == LineJoin::Miter ? CAIRO_LINE_JOIN_MITER
                                : st.join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_BEVEL);
        cairo_set_miter_limit(cr, st.miterLimit);
        double x0, y0, x1, y1;
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        // Cairo gives zero extents when the stroke inks nothing, as with zero width; the plain box
        // keeps the path's position.
        if (x1 <= x0 && y1 <= y0) {
            Rect b = pathBoundingBox();
            return b;
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    });
}

bool Path::contains(Point p, FillRule rule) const {
    if (elements_.empty()) return false;
    return withScratch([&](cairo_t* cr) {
        appendToCairo(cr, *this);
        cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        return bool(cairo_in_fill(cr, p.x, p.y));
    });
}

Path Path::transformed(const AffineTransform& t) const {
    Path out;
    out.addPath(*this, t);
    return out;
}

}  // namespace plat
