#include "compositing/corners.h"

#include <algorithm>
#include <cmath>

namespace compositing {

using foundation::Point;
using foundation::Rect;
using foundation::Size;

double cornerExtent(const Corners& c, const Size& size) {
    if (!(c.radius > 0) || !std::isfinite(c.radius))
        return 0;
    const double limit = std::max(0.0, std::min(size.width, size.height) / 2);
    const double wanted =
        c.curve == CornerCurve::continuous ? c.radius * kContinuousCornerExtent : c.radius;
    return std::min(wanted, limit);
}

namespace {
// The corner curve as a point at parameter angle a in 0..pi/2, relative to the corner's
// centre (e, e) in from the edges, for the corner at the top left.
Point cornerPoint(double e, CornerCurve curve, double a) {
    const double c = std::cos(a), s = std::sin(a);
    if (curve == CornerCurve::circular)
        return {-e * c, -e * s};
    const double k = 2.0 / kContinuousCornerExponent;
    return {-e * std::pow(c, k), -e * std::pow(s, k)};
}
} // namespace

QPainterPath roundedRectPath(const Rect& r, const Corners& corners) {
    QPainterPath path;
    const double e = cornerExtent(corners, r.size);
    if (e <= 0) {
        path.addRect(r.toQt());
        return path;
    }
    if (corners.curve == CornerCurve::circular) {
        path.addRoundedRect(r.toQt(), e, e);
        return path;
    }
    constexpr int kSteps = 24;
    // Corner centres and the mirror signs that turn the top-left quadrant into each corner,
    // walked clockwise from the top left.
    const struct {
        double cx, cy, sx, sy;
        bool reverse;
    } quadrants[4] = {
        {r.minX() + e, r.minY() + e, 1, 1, true},
        {r.maxX() - e, r.minY() + e, -1, 1, false},
        {r.maxX() - e, r.maxY() - e, -1, -1, true},
        {r.minX() + e, r.maxY() - e, 1, -1, false},
    };
    bool first = true;
    for (const auto& q : quadrants) {
        for (int i = 0; i <= kSteps; ++i) {
            const int step = q.reverse ? i : kSteps - i;
            const double a = (M_PI / 2) * step / kSteps;
            const Point p = cornerPoint(e, CornerCurve::continuous, a);
            const QPointF pt(q.cx + q.sx * p.x, q.cy + q.sy * p.y);
            if (first) {
                path.moveTo(pt);
                first = false;
            } else {
                path.lineTo(pt);
            }
        }
    }
    path.closeSubpath();
    return path;
}

bool roundedRectContains(const Rect& r, const Corners& corners, const Point& p) {
    if (!(p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY()))
        return false;
    const double e = cornerExtent(corners, r.size);
    if (e <= 0)
        return true;
    // Distance into the corner square, measured from the corner's centre outward.
    const double dx = std::max({r.minX() + e - p.x, p.x - (r.maxX() - e), 0.0});
    const double dy = std::max({r.minY() + e - p.y, p.y - (r.maxY() - e), 0.0});
    if (dx == 0 || dy == 0)
        return true;
    const double n = corners.curve == CornerCurve::continuous ? kContinuousCornerExponent : 2.0;
    return std::pow(dx / e, n) + std::pow(dy / e, n) <= 1 + 1e-12;
}

} // namespace compositing
