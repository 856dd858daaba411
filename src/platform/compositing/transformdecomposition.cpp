#include "compositing/transformdecomposition.h"

#include <algorithm>
#include <cmath>

namespace compositing {

using foundation::Transform3D;

namespace {
using Vec3 = std::array<double, 3>;

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}
Vec3 scaled(const Vec3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
// a * sa + b * sb
Vec3 combine(const Vec3& a, const Vec3& b, double sa, double sb) {
    return {a[0] * sa + b[0] * sb, a[1] * sa + b[1] * sb, a[2] * sa + b[2] * sb};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
} // namespace

std::optional<DecomposedTransform> decompose(const Transform3D& input) {
    if (!input.isFinite() || input.m[3][3] == 0)
        return std::nullopt;
    Transform3D m = input;
    for (auto& row : m.m)
        for (double& v : row)
            v /= input.m[3][3];

    // The affine part, which must be invertible; it also solves for the perspective.
    Transform3D affine = m;
    for (int i = 0; i < 3; ++i)
        affine.m[i][3] = 0;
    affine.m[3][3] = 1;
    const auto affineInverse = affine.inverted();
    if (!affineInverse)
        return std::nullopt;

    DecomposedTransform d;
    if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0) {
        // M = affine * P, where P is the identity with the perspective as its last column,
        // so that column is affine^-1 times M's last column.
        const double rhs[4] = {m.m[0][3], m.m[1][3], m.m[2][3], m.m[3][3]};
        for (int i = 0; i < 4; ++i) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += affineInverse->m[i][k] * rhs[k];
            d.perspective[i] = sum;
        }
    }
    for (int i = 0; i < 3; ++i)
        d.translation[i] = m.m[3][i];

    Vec3 row[3];
    for (int i = 0; i < 3; ++i)
        row[i] = {m.m[i][0], m.m[i][1], m.m[i][2]};

    d.scale[0] = length(row[0]);
    row[0] = scaled(row[0], 1 / d.scale[0]);
    d.skew[0] = dot(row[0], row[1]);
    row[1] = combine(row[1], row[0], 1, -d.skew[0]);
    d.scale[1] = length(row[1]);
    row[1] = scaled(row[1], 1 / d.scale[1]);
    d.skew[0] /= d.scale[1];
    d.skew[1] = dot(row[0], row[2]);
    row[2] = combine(row[2], row[0], 1, -d.skew[1]);
    d.skew[2] = dot(row[1], row[2]);
    row[2] = combine(row[2], row[1], 1, -d.skew[2]);
    d.scale[2] = length(row[2]);
    row[2] = scaled(row[2], 1 / d.scale[2]);
    d.skew[1] /= d.scale[2];
    d.skew[2] /= d.scale[2];

    // A mirrored (left-handed) frame: flip one axis, scale and row together, so that the
    // rest is a rotation. Flipping the axis whose row points most against its own direction
    // leaves the smallest turn, so a mirror animates as a mirror (one scale through zero)
    // instead of turning half round while every axis shrinks.
    if (dot(row[0], cross(row[1], row[2])) < 0) {
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (row[i][i] < row[axis][axis])
                axis = i;
        d.scale[axis] = -d.scale[axis];
        row[axis] = scaled(row[axis], -1);
        // Each shear (xy, xz, yz) pairs two axes and changes sign with either of them.
        constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (int k = 0; k < 3; ++k)
            if (pairs[k][0] == axis || pairs[k][1] == axis)
                d.skew[k] = -d.skew[k];
    }

    // The rows form R, the transpose of the column-vector rotation C the quaternion stands
    // for (C[i][j] = row[j][i]). Solved from the largest of the four diagonal combinations,
    // so half turns, whose off-diagonal differences vanish, keep their axis.
    auto c = [&row](int i, int j) { return row[j][i]; };
    auto& q = d.quaternion;
    const double trace = c(0, 0) + c(1, 1) + c(2, 2);
    if (trace > 0) {
        const double s = 2 * std::sqrt(1 + trace); // 4w
        q = {(c(2, 1) - c(1, 2)) / s, (c(0, 2) - c(2, 0)) / s, (c(1, 0) - c(0, 1)) / s, s / 4};
    } else if (c(0, 0) >= c(1, 1) && c(0, 0) >= c(2, 2)) {
        const double s = 2 * std::sqrt(std::max(1 + c(0, 0) - c(1, 1) - c(2, 2), 0.0)); // 4x
        q = {s / 4, (c(0, 1) + c(1, 0)) / s, (c(0, 2) + c(2, 0)) / s, (c(2, 1) - c(1, 2)) / s};
    } else if (c(1, 1) >= c(2, 2)) {
        const double s = 2 * std::sqrt(std::max(1 + c(1, 1) - c(0, 0) - c(2, 2), 0.0)); // 4y
        q = {(c(0, 1) + c(1, 0)) / s, s / 4, (c(1, 2) + c(2, 1)) / s, (c(0, 2) - c(2, 0)) / s};
    } else {
        const double s = 2 * std::sqrt(std::max(1 + c(2, 2) - c(0, 0) - c(1, 1), 0.0)); // 4z
        q = {(c(0, 2) + c(2, 0)) / s, (c(1, 2) + c(2, 1)) / s, s / 4, (c(1, 0) - c(0, 1)) / s};
    }
    double norm = 0;
    for (double v : q)
        norm += v * v;
    norm = std::sqrt(norm);
    for (double& v : q)
        v /= q[3] < 0 ? -norm : norm; // q and -q are one rotation; keep w >= 0
    return d;
}

Transform3D recompose(const DecomposedTransform& d) {
    Transform3D scale = Transform3D::scale(d.scale[0], d.scale[1], d.scale[2]);

    // Rows of the shear: y picks up x, z picks up x and y.
    Transform3D skew;
    skew.m[1][0] = d.skew[0];
    skew.m[2][0] = d.skew[1];
    skew.m[2][1] = d.skew[2];

    const double x = d.quaternion[0], y = d.quaternion[1], z = d.quaternion[2], w = d.quaternion[3];
    // The column-vector rotation matrix of the quaternion, stored transposed.
    Transform3D rotation;
    rotation.m[0][0] = 1 - 2 * (y * y + z * z);
    rotation.m[1][0] = 2 * (x * y - z * w);
    rotation.m[2][0] = 2 * (x * z + y * w);
    rotation.m[0][1] = 2 * (x * y + z * w);
    rotation.m[1][1] = 1 - 2 * (x * x + z * z);
    rotation.m[2][1] = 2 * (y * z - x * w);
    rotation.m[0][2] = 2 * (x * z - y * w);
    rotation.m[1][2] = 2 * (y * z + x * w);
    rotation.m[2][2] = 1 - 2 * (x * x + y * y);

    const Transform3D translation =
        Transform3D::translation(d.translation[0], d.translation[1], d.translation[2]);
    Transform3D perspective;
    for (int i = 0; i < 4; ++i)
        perspective.m[i][3] = d.perspective[i];

    return scale.concat(skew).concat(rotation).concat(translation).concat(perspective);
}

Transform3D interpolate(const Transform3D& a, const Transform3D& b, double t) {
    if (t == 0 || a == b)
        return a;
    if (t == 1)
        return b;
    const auto da = decompose(a);
    const auto db = decompose(b);
    if (!da || !db) {
        Transform3D r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * t;
        return r;
    }
    auto lerp = [t](double p, double q) { return p + (q - p) * t; };
    DecomposedTransform r;
    for (int i = 0; i < 3; ++i) {
        r.scale[i] = lerp(da->scale[i], db->scale[i]);
        r.skew[i] = lerp(da->skew[i], db->skew[i]);
        r.translation[i] = lerp(da->translation[i], db->translation[i]);
    }
    for (int i = 0; i < 4; ++i)
        r.perspective[i] = lerp(da->perspective[i], db->perspective[i]);

    auto qa = da->quaternion;
    auto qb = db->quaternion;
    double cosine = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    if (cosine < 0) { // q and -q are the same rotation: take the shorter way
        for (double& v : qb)
            v = -v;
        cosine = -cosine;
    }
    cosine = std::min(cosine, 1.0);
    double wa = 1 - t, wb = t;
    if (cosine < 1 - 1e-12) {
        const double theta = std::acos(cosine);
        const double s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    double norm = 0;
    for (int i = 0; i < 4; ++i) {
        r.quaternion[i] = qa[i] * wa + qb[i] * wb;
        norm += r.quaternion[i] * r.quaternion[i];
    }
    norm = std::sqrt(norm);
    if (norm > 0)
        for (double& v : r.quaternion)
            v /= norm;
    return recompose(r);
}

} // namespace compositing
