#pragma once

// A 4x4 double matrix in the compositing layer's row-vector convention: a point is the row
// (x, y, z, 1) and maps to p * M. Concatenation a.concat(b) applies a first, then b.

#include "foundation/geometry.h"

#include <array>
#include <optional>

namespace foundation {

struct Vector3 {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Vector3&) const = default;
};

struct Transform3D {
    // m[row][column]; m[3][0..2] hold the translation.
    std::array<std::array<double, 4>, 4> m{
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    bool operator==(const Transform3D&) const = default;

    static Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz = 0);
    static Transform3D scale(double sx, double sy, double sz = 1);
    // Rotation by angle (radians) about the axis (x, y, z); a zero axis gives the identity.
    static Transform3D rotation(double angle, double x, double y, double z);
    // A perspective transform whose m34 is -1/distance (the eye at +distance on the z axis).
    static Transform3D perspective(double distance);

    bool isIdentity() const { return *this == Transform3D{}; }
    bool isFinite() const;
    bool isAffine() const;

    // this * other: first this, then other.
    Transform3D concat(const Transform3D& other) const;
    Transform3D translated(double tx, double ty, double tz = 0) const;
    Transform3D scaled(double sx, double sy, double sz = 1) const;
    Transform3D rotated(double angle, double x, double y, double z) const;

    // The inverse, or none when the matrix is singular.
    std::optional<Transform3D> inverted() const;

    // Maps a point with the perspective divide; none when w is zero or not finite.
    std::optional<Vector3> map(const Vector3& p) const;
    std::optional<Point> map(const Point& p) const;

    double determinant() const;
};

} // namespace foundation

template <> struct std::hash<foundation::Transform3D> {
    std::size_t operator()(const foundation::Transform3D& t) const noexcept {
        std::size_t seed = 0;
        for (const auto& row : t.m)
            for (double v : row)
                foundation::hashCombine(seed, foundation::hashDouble(v));
        return seed;
    }
};
