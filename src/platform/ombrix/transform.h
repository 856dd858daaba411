#pragma once

// An entity's transform as scale, rotation and translation (applied in that order),
// relative to its parent.

#include "skandor/svmath.h"

namespace ombrix {

using Float3 = skandor::math::Vec3;
using Quaternion = skandor::math::Quat;
using Float4x4 = skandor::math::Mat4; // column-major, column vectors

struct Transform {
    Float3 scale{1, 1, 1};
    Quaternion rotation;
    Float3 translation;

    Transform() = default;
    Transform(Float3 s, Quaternion r, Float3 t) : scale(s), rotation(r), translation(t) {}
    // Splits an affine matrix into scale, rotation and translation; shear and perspective
    // are dropped, uniform and axis scalings come back exactly.
    explicit Transform(const Float4x4& matrix);

    Float4x4 matrix() const;
    bool operator==(const Transform&) const = default;
};

} // namespace ombrix
