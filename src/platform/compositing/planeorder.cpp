#include "compositing/planeorder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace compositing {

using foundation::Point;
using foundation::Transform3D;

namespace {

// Below this w a point is taken to lie at or behind the eye (as in the render list).
constexpr double kMinW = 1e-9;
// Points this close to a plane lie in it, so that layers that are one plane up to
// rounding keep their input order; well below the thousandths that z positions differ by.
constexpr double kOnPlane = 1.0 / (1 << 20);
// Normals whose angle's sine is below this count as parallel.
constexpr double kParallel = 1e-9;

struct Vec4 {
    double x, y, z, w;
};

Vec4 row(const Transform3D& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

double dot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

double det3(double a0, double a1, double a2, double b0, double b1, double b2, double c0, double c1,
            double c2) {
    return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
}

// The homogeneous plane through three points: the vector orthogonal to all three.
Vec4 planeThrough(const Vec4& a, const Vec4& b, const Vec4& c) {
    return {det3(a.y, a.z, a.w, b.y, b.z, b.w, c.y, c.z, c.w),
            -det3(a.x, a.z, a.w, b.x, b.z, b.w, c.x, c.z, c.w),
            det3(a.x, a.y, a.w, b.x, b.y, b.w, c.x, c.y, c.w),
            -det3(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z)};
}

struct Vec3 {
    double x, y, z;
};
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}
Vec3 xyz(const Transform3D& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// A plane in the context's space: the images of its x and y directions and origin, and
// its homogeneous equation, oriented so that the eye lies on the positive side.
struct Placed {
    Vec4 x, y, origin;
    Vec4 q;
    double norm = 0; // of q's spatial part; 0 when the plane is degenerate
};

struct Fragment {
    int plane = 0;
    std::vector<Point> outline;
    std::vector<HalfPlane> cuts;
};

class Partition {
public:
    explicit Partition(const std::vector<ContextPlane>& planes) {
        placed_.reserve(planes.size());
        for (const ContextPlane& p : planes) {
            Placed s{row(p.matrix, 0), row(p.matrix, 1), row(p.matrix, 3), {}, 0};
            s.q = planeThrough(s.x, s.y, s.origin);
            if (s.q.z < 0)
                s.q = {-s.q.x, -s.q.y, -s.q.z, -s.q.w};
            const double norm = std::sqrt(s.q.x * s.q.x + s.q.y * s.q.y + s.q.z * s.q.z);
            s.norm = std::isfinite(norm) && std::isfinite(s.q.w) ? norm : 0;
            placed_.push_back(s);
        }
    }

    std::vector<PlanePiece> run(const std::vector<ContextPlane>& planes) {
        std::vector<Fragment> fragments;
        for (std::size_t i = 0; i < planes.size(); ++i) {
            const Placed& s = placed_[i];
            // Only the part in front of the eye is ordered.
            std::vector<Point> outline =
                cutPolygon(planes[i].outline, {s.x.w, s.y.w, s.origin.w - kMinW});
            if (outline.size() < 3 || !(s.norm > 0))
                out_.push_back({int(i), {}}); // nothing to order it by: drawn first
            else
                fragments.push_back({int(i), std::move(outline), {}});
        }
        build(std::move(fragments));
        return std::move(out_);
    }

private:
    // The signed distance of a point of a fragment's plane from the splitting plane.
    double distance(const Placed& splitter, const Placed& plane, const Point& p) const {
        const Vec4 h{p.x * plane.x.x + p.y * plane.y.x + plane.origin.x,
                     p.x * plane.x.y + p.y * plane.y.y + plane.origin.y,
                     p.x * plane.x.z + p.y * plane.y.z + plane.origin.z,
                     p.x * plane.x.w + p.y * plane.y.w + plane.origin.w};
        return dot(splitter.q, h) / (std::max(h.w, kMinW) * splitter.norm);
    }

    void build(std::vector<Fragment> fragments) {
        if (fragments.empty())
            return;
        const Placed& splitter = placed_[std::size_t(fragments[0].plane)];
        std::vector<Fragment> behind, inFront;
        std::vector<Fragment> on;
        for (Fragment& f : fragments) {
            const Placed& plane = placed_[std::size_t(f.plane)];
            if (&plane == &splitter) {
                on.push_back(std::move(f));
                continue;
            }
            bool ahead = false, back = false;
            for (const Point& p : f.outline) {
                const double d = distance(splitter, plane, p);
                ahead = ahead || d > kOnPlane;
                back = back || d < -kOnPlane || !std::isfinite(d);
            }
            if (!ahead && !back) {
                on.push_back(std::move(f));
            } else if (!back) {
                inFront.push_back(std::move(f));
            } else if (!ahead) {
                behind.push_back(std::move(f));
            } else {
                // Cut along the line where the planes meet, in the fragment's own space.
                const HalfPlane side{dot(splitter.q, plane.x), dot(splitter.q, plane.y),
                                     dot(splitter.q, plane.origin)};
                Fragment front{f.plane, cutPolygon(f.outline, side), f.cuts};
                Fragment rear{f.plane, cutPolygon(f.outline, side.flipped()), f.cuts};
                if (front.outline.size() < 3) {
                    behind.push_back(std::move(f));
                } else if (rear.outline.size() < 3) {
                    inFront.push_back(std::move(f));
                } else {
                    front.cuts.push_back(side);
                    rear.cuts.push_back(side.flipped());
                    inFront.push_back(std::move(front));
                    behind.push_back(std::move(rear));
                }
            }
        }
        build(std::move(behind));
        for (Fragment& f : on)
            out_.push_back({f.plane, std::move(f.cuts)});
        build(std::move(inFront));
    }

    std::vector<Placed> placed_;
    std::vector<PlanePiece> out_;
};

} // namespace

std::vector<Point> cutPolygon(const std::vector<Point>& polygon, const HalfPlane& side) {
    auto value = [&](const Point& p) { return side.a * p.x + side.b * p.y + side.c; };
    std::vector<Point> out;
    const std::size_t n = polygon.size();
    out.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        Point a = polygon[i];
        Point b = polygon[(i + 1) % n];
        double va = value(a), vb = value(b);
        if (va >= 0)
            out.push_back(a);
        if ((va < 0 && vb > 0) || (va > 0 && vb < 0)) {
            if (std::pair(b.x, b.y) < std::pair(a.x, a.y)) {
                std::swap(a, b);
                std::swap(va, vb);
            }
            const double t = va / (va - vb);
            out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
    }
    if (out.size() < 3)
        out.clear();
    return out;
}

std::optional<std::vector<int>> parallelPlaneOrder(const std::vector<Transform3D>& toRoot,
                                                   const Transform3D& rootToContext) {
    if (toRoot.empty())
        return std::vector<int>{};
    const auto inverse = rootToContext.inverted();
    if (!inverse || !inverse->isFinite())
        return std::nullopt;
    // The eye in the root's space: what the context's point at z = +infinity comes from.
    const Vec4 eye = row(*inverse, 2);
    Vec3 n{};
    std::vector<double> keys;
    keys.reserve(toRoot.size());
    for (const Transform3D& t : toRoot) {
        if (!t.isAffine())
            return std::nullopt;
        const Vec3 normal = cross(xyz(t, 0), xyz(t, 1));
        const double len = length(normal);
        if (!(len > 0) || !std::isfinite(len))
            return std::nullopt;
        if (keys.empty())
            n = {normal.x / len, normal.y / len, normal.z / len};
        else if (length(cross(n, normal)) > kParallel * len)
            return std::nullopt;
        // The plane n . p = d; the eye's side of it is where n . p - d w has the sign of
        // n . eye - d eye.w. Planes on the eye's positive side draw in growing d, those on
        // its negative side in falling d; no plane of one set overlaps one of the other.
        const double d = dot(n, xyz(t, 3));
        const double side = dot(n, Vec3{eye.x, eye.y, eye.z}) - d * eye.w;
        keys.push_back(side >= 0 ? d : -d);
    }
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; });
    // Planes that are one plane up to rounding keep their input order.
    for (std::size_t first = 0; first < order.size();) {
        std::size_t end = first + 1;
        while (end < order.size() &&
               keys[std::size_t(order[end])] - keys[std::size_t(order[first])] <= kOnPlane)
            ++end;
        std::sort(order.begin() + std::ptrdiff_t(first), order.begin() + std::ptrdiff_t(end));
        first = end;
    }
    return order;
}

std::vector<PlanePiece> partitionPlanes(const std::vector<ContextPlane>& planes) {
    return Partition(planes).run(planes);
}

} // namespace compositing
