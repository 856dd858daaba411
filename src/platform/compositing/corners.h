#pragma once

// Corner shapes of rounded layer bounds, shared by renderers and by code that draws
// rounded shapes into bitmaps, so that both agree.
//
// Circular: a quarter circle of radius r in each corner, r clamped to half the shorter side.
// Continuous: each corner is a superellipse quadrant |x/e|^n + |y/e|^n = 1 (centred e in
// from both edges) with n = kContinuousCornerExponent, spanning e = kContinuousCornerExtent
// * r along each edge, e clamped to half the shorter side. Its curvature starts at zero
// where it meets the straight edge, so the corner blends into the sides; n is chosen so the
// corner cuts as deep along the diagonal as a circular corner of radius r.

#include "compositing/layerproperties.h"
#include "foundation/geometry.h"

#include <QPainterPath>

namespace compositing {

inline constexpr double kContinuousCornerExtent = 1.528665;
inline constexpr double kContinuousCornerExponent = 3.26;

struct Corners {
    double radius = 0; // as set on the layer; 0 is square
    CornerCurve curve = CornerCurve::circular;
    bool operator==(const Corners&) const = default;
};

// How far along each edge a corner reaches in a rectangle of the size (0 when square).
double cornerExtent(const Corners& corners, const foundation::Size& size);

// The rounded rectangle's outline, for drawing with QPainter.
QPainterPath roundedRectPath(const foundation::Rect& rect, const Corners& corners);

// Whether a point lies inside the rounded rectangle (edges included).
bool roundedRectContains(const foundation::Rect& rect, const Corners& corners,
                         const foundation::Point& p);

} // namespace compositing

template <> struct std::hash<compositing::Corners> {
    std::size_t operator()(const compositing::Corners& c) const noexcept {
        std::size_t seed = foundation::hashDouble(c.radius);
        foundation::hashCombine(seed, std::size_t(c.curve));
        return seed;
    }
};
