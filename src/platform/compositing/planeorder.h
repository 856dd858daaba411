#pragma once

// The drawing order of the planes of a 3D rendering context, correct for every pixel.
//
// The context's space is where its planes' matrices lead (homogeneous, before the divide);
// the eye looks along -z from z = +infinity there, so a larger z / w is nearer. Planes that
// are all parallel in the context root's space are ordered by their distance along the
// shared normal, without cutting. Any other set goes through a binary space partition: the
// first plane left splits the rest into those in front, behind and in its plane, planes
// that cross it are cut along the line where they meet, and the tree is drawn back to
// front. Planes in one plane keep their input order either way.

#include "foundation/geometry.h"
#include "foundation/transform3d.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace compositing {

// One side of a line in homogeneous 2D coordinates: the points (x, y, w), w > 0, with
// a x + b y + c w >= 0.
struct HalfPlane {
    double a = 0;
    double b = 0;
    double c = 0;

    HalfPlane flipped() const { return {-a, -b, -c}; }
    bool operator==(const HalfPlane&) const = default;
};

// The part of a convex polygon (corners in order) on the half-plane's side. A crossing is
// computed from its edge's ends in a fixed order, so polygons that share an edge share the
// crossing, and the polygon cut by the flipped half-plane meets this part exactly.
std::vector<foundation::Point> cutPolygon(const std::vector<foundation::Point>& polygon,
                                          const HalfPlane& side);

// The order of planes given by their matrices into the context root's space, when all are
// parallel there and the root maps into the context's space through an invertible matrix:
// indices back to front. None otherwise.
std::optional<std::vector<int>>
parallelPlaneOrder(const std::vector<foundation::Transform3D>& toRoot,
                   const foundation::Transform3D& rootToContext);

struct ContextPlane {
    foundation::Transform3D matrix;         // its space -> the context's space
    std::vector<foundation::Point> outline; // convex, in its space: all it draws
};

// A plane, or the part of it inside every cut (in the plane's own space, w = 1).
struct PlanePiece {
    int plane = 0;
    std::vector<HalfPlane> cuts; // none: the whole plane

    bool operator==(const PlanePiece&) const = default;
};

// The planes cut where they cross one another and ordered back to front. Parts of an
// outline at or behind the eye take no part in the ordering.
std::vector<PlanePiece> partitionPlanes(const std::vector<ContextPlane>& planes);

} // namespace compositing

template <> struct std::hash<compositing::HalfPlane> {
    std::size_t operator()(const compositing::HalfPlane& h) const noexcept {
        return foundation::hashDoubles(h.a, h.b, h.c);
    }
};
