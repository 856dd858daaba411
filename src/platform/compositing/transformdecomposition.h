#pragma once

// Decomposition of a 4x4 transform into perspective, translation, rotation (a unit
// quaternion), skew and scale, and its inverse; used to interpolate transforms so that a
// rotation turns instead of shrinking through its midpoint.
//
// In the row-vector convention a decomposable matrix is
//   M = Scale * Skew * Rotation * Translation * Perspective
// (scale applied first). Skew holds the xy, xz and yz shear factors; perspective is the
// matrix's last column (identity: 0, 0, 0, 1). A mirrored matrix has exactly one negative
// scale (the axis that leaves the smallest rotation), so a flip animates through that axis
// alone.

#include "foundation/hashing.h"
#include "foundation/transform3d.h"

#include <array>
#include <optional>

namespace compositing {

struct DecomposedTransform {
    std::array<double, 3> scale{1, 1, 1};
    std::array<double, 3> skew{0, 0, 0};          // xy, xz, yz
    std::array<double, 4> quaternion{0, 0, 0, 1}; // x, y, z, w
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 4> perspective{0, 0, 0, 1};

    bool operator==(const DecomposedTransform&) const = default;
};

// The parts of m divided by its m44 (the same projective map); recompose() returns that
// normalized matrix. None when the matrix is singular in its 3x3 part, has m44 = 0, or is not
// finite.
std::optional<DecomposedTransform> decompose(const foundation::Transform3D& m);
foundation::Transform3D recompose(const DecomposedTransform& d);

// The transform a fraction t of the way from a to b: exactly a at t = 0 and exactly b at
// t = 1; in between, decomposed parts interpolated (quaternions by the shorter spherical
// path), or element by element when either matrix cannot be decomposed.
foundation::Transform3D interpolate(const foundation::Transform3D& a,
                                    const foundation::Transform3D& b, double t);

} // namespace compositing

template <> struct std::hash<compositing::DecomposedTransform> {
    std::size_t operator()(const compositing::DecomposedTransform& d) const noexcept {
        std::size_t seed = 0;
        auto mix = [&seed](const auto& values) {
            for (double v : values)
                foundation::hashCombine(seed, foundation::hashDouble(v));
        };
        mix(d.scale);
        mix(d.skew);
        mix(d.quaternion);
        mix(d.translation);
        mix(d.perspective);
        return seed;
    }
};
