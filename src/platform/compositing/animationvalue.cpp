/*
 * Blends two animation values that hold the same type and hands back the second one otherwise. The
 * type held by the first value selects the branch, and numbers and geometry go through one scalar
 * blend. That blend does not clamp the fraction, so overshooting curves carry on past either end.
 */
#include "compositing/animationvalue.h"

#include "compositing/transformdecomposition.h"

namespace compositing {

using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

// Two empty values share an index, so the second test is what rejects them; interpolate relies on
// both tests before it reads b.
bool sameKind(const AnimationValue& a, const AnimationValue& b) {
    return a.index() == b.index() && !std::holds_alternative<std::monostate>(a);
}

namespace {
double lerp(double a, double b, double t) {
    // The ends are returned exactly because the formula can round: from 1e16 to 1 at t = 1 it
    // would give 0.
    if (t == 0)
        return a;
    if (t == 1)
        return b;
    return a + (b - a) * t;
}

Color lerpColor(const Color& a, const Color& b, double t) {
    if (t == 0)
        return a;
    if (t == 1)
        return b;
    const double alpha = lerp(a.alpha, b.alpha, t);
    // Overshooting can take alpha to zero or below, so this returns before the division and stores
    // alpha as 0.
    if (!(alpha > 0))
        return Color{lerp(a.red, b.red, t), lerp(a.green, b.green, t), lerp(a.blue, b.blue, t), 0};
    // Each channel is weighted by its own alpha, then divided by the blended one. Opaque red to
    // clear black at t = 0.5 gives alpha 0.5 and red 0.5 / 0.5 = 1, still full red.
    auto channel = [&](double ca, double cb) {
        return lerp(ca * a.alpha, cb * b.alpha, t) / alpha;
    };
    return Color{channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue), alpha};
}
} // namespace

AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, double t) {
    if (!sameKind(a, b))
        return b;
    return std::visit(
        [&](const auto& from) -> AnimationValue {
            using T = std::decay_t<decltype(from)>;
            // This cannot throw, since sameKind has shown that b holds T as well.
            const T& to = std::get<T>(b);
            if constexpr (std::is_same_v<T, double>) {
                return lerp(from, to, t);
            } else if constexpr (std::is_same_v<T, float>) {
                return float(lerp(from, to, t));
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{lerp(from.x, to.x, t), lerp(from.y, to.y, t)};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{lerp(from.width, to.width, t), lerp(from.height, to.height, t)};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{lerp(from.x(), to.x(), t), lerp(from.y(), to.y(), t),
                            lerp(from.width(), to.width(), t), lerp(from.height(), to.height(), t)};
            } else if constexpr (std::is_same_v<T, Color>) {
                return lerpColor(from, to, t);
            } else if constexpr (std::is_same_v<T, Transform3D>) {
                return compositing::interpolate(from, to, t);
            } else if constexpr (std::is_same_v<T, DmImage>) {
                return t < 0.5 ? from : to;
            } else {
                // Only the empty alternative lands here, and sameKind has already excluded it;
                // std::visit still needs the branch to compile.
                return b;
            }
        },
        a);
}

} // namespace compositing
