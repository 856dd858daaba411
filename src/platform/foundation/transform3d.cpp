/*
 * Builds, combines, inverts and applies 4x4 matrices to points written as rows. The factories
 * start from the identity and fill in the cells they need; translated, scaled and rotated make
 * such a matrix and put it in front of the current one through concat. Determinant and inverse
 * share one set of 2x2 minors. Mapping ends with a division by w, which a perspective matrix makes
 * depend on z. Inversion and mapping return nothing when there is no usable result, whereas
 * rotation and perspective fall back to the identity.
 */
#include "foundation/transform3d.h"

#include <cmath>

namespace foundation {

Transform3D Transform3D::translation(double tx, double ty, double tz) {
    Transform3D t;
    t.m[3][0] = tx;
    t.m[3][1] = ty;
    t.m[3][2] = tz;
    return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
    Transform3D t;
    t.m[0][0] = sx;
    t.m[1][1] = sy;
    t.m[2][2] = sz;
    return t;
}

// The axis may have any length, since it is normalised here. A quarter turn about z has c = 0 and
// s = 1, so row 0 becomes (0, 1, 0, 0) and the point (1, 0) goes to (0, 1).
Transform3D Transform3D::rotation(double angle, double x, double y, double z) {
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0 || !std::isfinite(len))
        return {};
    x /= len;
    y /= len;
    z /= len;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1 - c;
    // The transpose of the column-vector axis-angle matrix, so that p * M rotates
    // counter-clockwise about the axis in a right-handed frame.
    Transform3D r;
    r.m[0] = {t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0};
    r.m[1] = {t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0};
    r.m[2] = {t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0};
    r.m[3] = {0, 0, 0, 1};
    return r;
}

// With distance 500, a point at z = 100 gets w = 1 - 100/500 = 0.8, so x = 40 maps to 50: nearer
// points spread out. A zero or non-finite distance means no perspective.
Transform3D Transform3D::perspective(double distance) {
    Transform3D t;
    if (distance != 0 && std::isfinite(distance))
        t.m[2][3] = -1.0 / distance;
    return t;
}

bool Transform3D::isFinite() const {
    for (const auto& row : m)
        for (double v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// With this last column w stays 1 for finite points, so the divide in map changes nothing. The
// comparison is exact, without tolerance.
bool Transform3D::isAffine() const {
    return m[0][3] == 0 && m[1][3] == 0 && m[2][3] == 0 && m[3][3] == 1;
}

Transform3D Transform3D::concat(const Transform3D& o) const {
    Transform3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m[i][k] * o.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

// The new step acts before the existing transform: on a scale by 2, translated(10, 0) takes x = 0
// to 10 and then to 20. The reverse order would give 10. scaled and rotated follow the same rule.
Transform3D Transform3D::translated(double tx, double ty, double tz) const {
    return translation(tx, ty, tz).concat(*this);
}

Transform3D Transform3D::scaled(double sx, double sy, double sz) const {
    return scale(sx, sy, sz).concat(*this);
}

Transform3D Transform3D::rotated(double angle, double x, double y, double z) const {
    return rotation(angle, x, y, z).concat(*this);
}

namespace {
// The 2x2 minors of the upper and lower row pairs; the determinant and the inverse are
// both built from them (Laplace expansion by complementary minors).
struct Minors {
    // s comes from rows 0 and 1, c from rows 2 and 3. Both are indexed by column pair in the order
    // 01, 02, 03, 12, 13, 23, so the complement of pair i is 5 - i.
    double s[6];
    double c[6];

    explicit Minors(const std::array<std::array<double, 4>, 4>& a) {
        s[0] = a[0][0] * a[1][1] - a[1][0] * a[0][1];
        s[1] = a[0][0] * a[1][2] - a[1][0] * a[0][2];
        s[2] = a[0][0] * a[1][3] - a[1][0] * a[0][3];
        s[3] = a[0][1] * a[1][2] - a[1][1] * a[0][2];
        s[4] = a[0][1] * a[1][3] - a[1][1] * a[0][3];
        s[5] = a[0][2] * a[1][3] - a[1][2] * a[0][3];
        c[5] = a[2][2] * a[3][3] - a[3][2] * a[2][3];
        c[4] = a[2][1] * a[3][3] - a[3][1] * a[2][3];
        c[3] = a[2][1] * a[3][2] - a[3][1] * a[2][2];
        c[2] = a[2][0] * a[3][3] - a[3][0] * a[2][3];
        c[1] = a[2][0] * a[3][2] - a[3][0] * a[2][2];
        c[0] = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    }
    // Pairs 02 and 13 carry the minus signs. A scale by (2, 3, 4) has s[0] = 6 and c[5] = 4, which
    // gives 24.
    double determinant() const {
        return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};
} // namespace

double Transform3D::determinant() const {
    return Minors(m).determinant();
}

std::optional<Transform3D> Transform3D::inverted() const {
    const auto& a = m;
    const Minors minors(a);
    const double* s = minors.s;
    const double* c = minors.c;
    const double det = minors.determinant();
    // Just an exactly zero or non-finite determinant is refused, such as that of scale(1, 1, 0); a
    // nearly flat matrix is still inverted, with very large entries.
    if (det == 0 || !std::isfinite(det))
        return std::nullopt;
    const double inv = 1.0 / det;
    Transform3D r;
    auto& b = r.m;
    // Each entry is a signed 3x3 cofactor, transposed and divided by the determinant. Columns 0
    // and 1 use the minors in c, columns 2 and 3 those in s.
    b[0][0] = (a[1][1] * c[5] - a[1][2] * c[4] + a[1][3] * c[3]) * inv;
    b[0][1] = (-a[0][1] * c[5] + a[0][2] * c[4] - a[0][3] * c[3]) * inv;
    b[0][2] = (a[3][1] * s[5] - a[3][2] * s[4] + a[3][3] * s[3]) * inv;
    b[0][3] = (-a[2][1] * s[5] + a[2][2] * s[4] - a[2][3] * s[3]) * inv;
    b[1][0] = (-a[1][0] * c[5] + a[1][2] * c[2] - a[1][3] * c[1]) * inv;
    b[1][1] = (a[0][0] * c[5] - a[0][2] * c[2] + a[0][3] * c[1]) * inv;
    b[1][2] = (-a[3][0] * s[5] + a[3][2] * s[2] - a[3][3] * s[1]) * inv;
    b[1][3] = (a[2][0] * s[5] - a[2][2] * s[2] + a[2][3] * s[1]) * inv;
    b[2][0] = (a[1][0] * c[4] - a[1][1] * c[2] + a[1][3] * c[0]) * inv;
    b[2][1] = (-a[0][0] * c[4] + a[0][1] * c[2] - a[0][3] * c[0]) * inv;
    b[2][2] = (a[3][0] * s[4] - a[3][1] * s[2] + a[3][3] * s[0]) * inv;
    b[2][3] = (-a[2][0] * s[4] + a[2][1] * s[2] - a[2][3] * s[0]) * inv;
    b[3][0] = (-a[1][0] * c[3] + a[1][1] * c[1] - a[1][2] * c[0]) * inv;
    b[3][1] = (a[0][0] * c[3] - a[0][1] * c[1] + a[0][2] * c[0]) * inv;
    b[3][2] = (-a[3][0] * s[3] + a[3][1] * s[1] - a[3][2] * s[0]) * inv;
    b[3][3] = (a[2][0] * s[3] - a[2][1] * s[1] + a[2][2] * s[0]) * inv;
    return r;
}

std::optional<Vector3> Transform3D::map(const Vector3& p) const {
    const double x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const double y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const double z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    const double w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    // w is 0 for a point level with the eye, which has no image. A negative w is divided through
    // like any other and flips the signs.
    if (w == 0 || !std::isfinite(w))
        return std::nullopt;
    return Vector3{x / w, y / w, z / w};
}

// Treats the point as lying in the plane z = 0 and drops the resulting depth: turned 60 degrees
// about x, (0, 10) lands on (0, 5).
std::optional<Point> Transform3D::map(const Point& p) const {
    const auto r = map(Vector3{p.x, p.y, 0});
    if (!r)
        return std::nullopt;
    return Point{r->x, r->y};
}

} // namespace foundation
