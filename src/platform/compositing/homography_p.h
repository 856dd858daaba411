#pragma once

// The 2D projective part of a layer matrix whose z column is zero, for row vectors:
// (X, Y, W) = (x, y, 1) * H (internal, shared by the render list and the renderer).

#include "foundation/geometry.h"
#include "foundation/transform3d.h"

#include <array>
#include <cmath>
#include <optional>

namespace compositing {

struct Homography {
    // Below this w a point is taken to lie at or behind the eye.
    static constexpr double kMinW = 1e-9;

    std::array<std::array<double, 3>, 3> m;

    static Homography of(const foundation::Transform3D& t) {
        constexpr int idx[3] = {0, 1, 3};
        Homography h;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                h.m[r][c] = t.m[idx[r]][idx[c]];
        return h;
    }

    // None when the map is singular or its determinant is not finite.
    std::optional<Homography> inverted() const {
        const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
        const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
        const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
        const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
        if (!std::isfinite(det) || std::abs(det) < 1e-300)
            return std::nullopt;
        Homography r;
        r.m[0] = {c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
                  (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det};
        r.m[1] = {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
                  (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det};
        r.m[2] = {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
                  (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det};
        return r;
    }

    // Maps a point; none when it lands at or behind the eye.
    std::optional<foundation::Point> map(double x, double y) const {
        const double X = x * m[0][0] + y * m[1][0] + m[2][0];
        const double Y = x * m[0][1] + y * m[1][1] + m[2][1];
        const double W = x * m[0][2] + y * m[1][2] + m[2][2];
        if (!(W > kMinW) || !std::isfinite(X) || !std::isfinite(Y))
            return std::nullopt;
        return foundation::Point{X / W, Y / W};
    }
};

} // namespace compositing
