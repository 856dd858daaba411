#pragma once

// Small vector, quaternion and matrix maths of the engine, in 32-bit floats. Matrices are
// column-major with column vectors, like the C interface's SvFloat4x4. Ombrix uses the same
// helpers, so both sides decompose and compose transforms alike.

#include "skandor/skandor.h"

#include <array>
#include <cmath>

namespace skandor::math {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    bool operator==(const Vec3&) const = default;
};

inline float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 v) {
    return std::sqrt(dot(v, v));
}
// The unit vector, or the fallback when v has no usable length.
inline Vec3 normalized(Vec3 v, Vec3 fallback = {0, 0, 1}) {
    const float l = length(v);
    return (l > 1e-20f && std::isfinite(l)) ? v * (1.0f / l) : fallback;
}

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quat&) const = default;
};

inline Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat conjugate(Quat q) {
    return {-q.x, -q.y, -q.z, q.w};
}
// The unit quaternion; a zero or non-finite one becomes no rotation.
inline Quat normalized(Quat q) {
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(l > 1e-20f) || !std::isfinite(l))
        return {};
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}
inline Vec3 rotate(Quat q, Vec3 v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}
Quat axisAngle(Vec3 axis, float radians);

struct Mat4 {
    // c[column][row]
    std::array<std::array<float, 4>, 4> c{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    bool operator==(const Mat4&) const = default;
    Vec3 column3(int i) const { return {c[i][0], c[i][1], c[i][2]}; }
    Vec3 translation() const { return column3(3); }
};

Mat4 operator*(const Mat4& a, const Mat4& b);
Vec3 transformPoint(const Mat4& m, Vec3 p);
Vec3 transformVector(const Mat4& m, Vec3 v);
// The inverse; the identity for a singular matrix.
Mat4 inverse(const Mat4& m);
Mat4 transpose(const Mat4& m);

// Scale, then rotation, then translation.
struct Trs {
    Vec3 scale{1, 1, 1};
    Quat rotation;
    Vec3 translation;
    bool operator==(const Trs&) const = default;
};
Mat4 compose(const Trs& t);
// Splits an affine matrix into scale, rotation and translation: the scale is the length of
// each axis column, negated on x when the axes are mirrored; shear and perspective are
// dropped. Zero axes give scale 0 there and no rotation from them.
Trs decompose(const Mat4& m);
Quat quatFromRotationMatrix(Vec3 right, Vec3 up, Vec3 back);

Mat4 perspective(float verticalFovRadians, float aspect, float nearZ, float farZ);

// Conversions to and from the C types.
inline Vec3 fromSv(SvFloat3 v) {
    return {v.x, v.y, v.z};
}
inline Vec3 fromSv4(SvFloat4 v) {
    return {v.x, v.y, v.z};
}
inline Quat fromSv(SvQuatf q) {
    return {q.x, q.y, q.z, q.w};
}
inline SvFloat3 toSv3(Vec3 v) {
    return {v.x, v.y, v.z, 0};
}
inline SvFloat4 toSv4(Vec3 v, float w = 0) {
    return {v.x, v.y, v.z, w};
}
inline SvQuatf toSv(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
SvFloat4x4 toSv(const Mat4& m);
Mat4 fromSv(const SvFloat4x4& m);
Trs fromSv(const SvTransform& t);
SvTransform toSv(const Trs& t);

} // namespace skandor::math
