/*
 * Builds, multiplies, inverts and takes apart 4x4 matrices, and converts them and
 * scale-rotation-translation sets to and from the Sv structs. Matrices are stored by column,
 * c[column][row], with the translation in c[3], and act on column vectors. compose and decompose
 * are the two directions between a Trs and a matrix, the second by way of quatFromRotationMatrix.
 * The functions share no state and return their results by value.
 */
#include "skandor/svmath.h"

namespace skandor::math {

// The zero fallback makes an axis without direction recognisable, and it yields a default Quat.
// Otherwise the half angle is used: 90 degrees about z gives (0, 0, 0.707, 0.707), with w last.
Quat axisAngle(Vec3 axis, float radians) {
    const Vec3 a = normalized(axis, {0, 0, 0});
    if (a == Vec3{})
        return {};
    const float s = std::sin(radians * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(radians * 0.5f)};
}

// The right-hand factor acts first: (a * b) applied to a point equals a applied to b's result.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.c[k][row] * b.c[col][k];
            r.c[col][row] = s;
        }
    return r;
}

// Assumes an affine matrix: the fourth row is ignored and there is no division by w, so a
// perspective matrix gives wrong points here.
Vec3 transformPoint(const Mat4& m, Vec3 p) {
    return {m.c[0][0] * p.x + m.c[1][0] * p.y + m.c[2][0] * p.z + m.c[3][0],
            m.c[0][1] * p.x + m.c[1][1] * p.y + m.c[2][1] * p.z + m.c[3][1],
            m.c[0][2] * p.x + m.c[1][2] * p.y + m.c[2][2] * p.z + m.c[3][2]};
}

// Leaves out c[3], so translation has no effect on a direction; scale still changes its length.
Vec3 transformVector(const Mat4& m, Vec3 v) {
    return {m.c[0][0] * v.x + m.c[1][0] * v.y + m.c[2][0] * v.z,
            m.c[0][1] * v.x + m.c[1][1] * v.y + m.c[2][1] * v.z,
            m.c[0][2] * v.x + m.c[1][2] * v.y + m.c[2][2] * v.z};
}

Mat4 transpose(const Mat4& m) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.c[i][j] = m.c[j][i];
    return r;
}

Mat4 inverse(const Mat4& mat) {
    // Cofactor expansion in doubles: the matrices here are small-valued affine ones, and
    // doubles keep the round trip exact enough for pose read-backs.
    double m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = mat.c[i / 4][i % 4];
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Reuses four cofactors already computed above, so the determinant costs only four products.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A NaN determinant is not equal to 0, hence the second test. Either case returns a default
    // Mat4, with no other sign of failure.
    if (det == 0 || !std::isfinite(det))
        return {};
    Mat4 r;
    for (int i = 0; i < 16; ++i)
        r.c[i / 4][i % 4] = float(inv[i] / det);
    return r;
}

// Scale acts first, then rotation, then translation: with x scale 2, no rotation and translation
// (5, 0, 0), the point (1, 0, 0) lands on (7, 0, 0).
Mat4 compose(const Trs& t) {
    const Vec3 x = rotate(t.rotation, {t.scale.x, 0, 0});
    const Vec3 y = rotate(t.rotation, {0, t.scale.y, 0});
    const Vec3 z = rotate(t.rotation, {0, 0, t.scale.z});
    Mat4 m;
    m.c[0] = {x.x, x.y, x.z, 0};
    m.c[1] = {y.x, y.y, y.z, 0};
    m.c[2] = {z.x, z.y, z.z, 0};
    m.c[3] = {t.translation.x, t.translation.y, t.translation.z, 1};
    return m;
}

// Takes the three columns of a rotation, which must be unit length, perpendicular and
// right-handed. In each branch s is four times the component being chosen, so a large component
// keeps the divisions well away from zero. A half turn about x has trace -1, takes the second
// branch with s = 4 and gives (1, 0, 0, 0).
Quat quatFromRotationMatrix(Vec3 r, Vec3 u, Vec3 b) {
    // Shepperd's method: pick the largest diagonal term for stability.
    const float trace = r.x + u.y + b.z;
    Quat q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(u.z - b.y) / s, (b.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
    } else if (r.x > u.y && r.x > b.z) {
        const float s = std::sqrt(1.0f + r.x - u.y - b.z) * 2;
        q = {0.25f * s, (u.x + r.y) / s, (b.x + r.z) / s, (u.z - b.y) / s};
    } else if (u.y > b.z) {
        const float s = std::sqrt(1.0f + u.y - r.x - b.z) * 2;
        q = {(u.x + r.y) / s, 0.25f * s, (b.y + u.z) / s, (b.x - r.z) / s};
    } else {
        const float s = std::sqrt(1.0f + b.z - r.x - u.y) * 2;
        q = {(b.x + r.z) / s, (b.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
    }
    return normalized(q);
}

Trs decompose(const Mat4& m) {
    Trs t;
    t.translation = m.translation();
    Vec3 x = m.column3(0), y = m.column3(1), z = m.column3(2);
    t.scale = {length(x), length(y), length(z)};
    // A negative triple product means the matrix mirrors, which no rotation can express, so the
    // sign goes to the x scale. A scale of (1, -2, 1) therefore comes back as (-1, 2, 1) with a
    // half turn about z.
    if (dot(cross(x, y), z) < 0)
        t.scale.x = -t.scale.x;
    // Stops before the divisions below; translation and scale are already filled in and are kept.
    if (t.scale.x == 0 || t.scale.y == 0 || t.scale.z == 0) {
        t.rotation = {};
        return t;
    }
    x = x * (1.0f / t.scale.x);
    y = y * (1.0f / t.scale.y);
    // Re-orthogonalise so that a sheared matrix still gives a proper rotation.
    z = normalized(cross(x, y));
    y = cross(z, x);
    t.rotation = quatFromRotationMatrix(x, y, z);
    return t;
}

// Looks down negative z and maps depth to -1 to 1: with n = 1 and f = 3, z = -1 gives -1 and z =
// -3 gives 3 / 3 = 1. fovY is in radians; n and f must differ and aspect must not be 0.
Mat4 perspective(float fovY, float aspect, float n, float f) {
    const float t = 1.0f / std::tan(fovY * 0.5f);
    Mat4 m;
    m.c[0] = {t / aspect, 0, 0, 0};
    m.c[1] = {0, t, 0, 0};
    m.c[2] = {0, 0, (f + n) / (n - f), -1};
    m.c[3] = {0, 0, 2 * f * n / (n - f), 0};
    return m;
}

// Copies column to column with no transpose, as does the matrix overload of fromSv.
SvFloat4x4 toSv(const Mat4& m) {
    SvFloat4x4 r;
    for (int i = 0; i < 4; ++i)
        r.columns[i] = {m.c[i][0], m.c[i][1], m.c[i][2], m.c[i][3]};
    return r;
}

Mat4 fromSv(const SvFloat4x4& m) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        r.c[i] = {m.columns[i].x, m.columns[i].y, m.columns[i].z, m.columns[i].w};
    return r;
}

// The orientation is normalised on the way in, so a quaternion of another length adds no scale in
// compose; toSv then returns the unit form.
Trs fromSv(const SvTransform& t) {
    return {fromSv4(t.scale), normalized(fromSv(t.orientation)), fromSv4(t.translation)};
}

SvTransform toSv(const Trs& t) {
    return {toSv4(t.scale), toSv(t.rotation), toSv4(t.translation)};
}

} // namespace skandor::math
