/*
 * Evaluates a cubic Bezier easing curve by solving x(s) = t for the curve parameter s and
 * returning y(s). The constructor makes the control points finite and keeps x in 0..1, which the
 * solver relies on.
 */
#include "compositing/timingfunction.h"

#include <algorithm>
#include <cmath>

namespace compositing {

namespace {
double clampUnit(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}
double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

// One coordinate of the Bezier with end points 0 and 1 in polynomial form.
struct Cubic {
    // The coefficients sum to 1, so at(0) is 0 and at(1) is 1 whatever the control values.
    double a, b, c;
    Cubic(double p1, double p2) : a(1 + 3 * p1 - 3 * p2), b(3 * p2 - 6 * p1), c(3 * p1) {}
    double at(double s) const { return ((a * s + b) * s + c) * s; }
    double slope(double s) const { return (3 * a * s + 2 * b) * s + c; }
};
} // namespace

TimingFunction::TimingFunction(double x1, double y1, double x2, double y2)
    : x1_(clampUnit(x1)), y1_(finiteOr(y1, 0)), x2_(clampUnit(x2)), y2_(finiteOr(y2, 1)) {}

double TimingFunction::evaluate(double t) const {
    if (!(t > 0))
        return 0;
    if (t >= 1)
        return 1;
    if (isLinear())
        return t;
    const Cubic x(x1_, x2_);
    const Cubic y(y1_, y2_);
    constexpr double kEpsilon = 1e-12;
    // With x1 and x2 in 0..1, x(s) is monotonic on 0..1, so the root is unique.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double err = x.at(s) - t;
        if (std::abs(err) < kEpsilon)
            return y.at(s);
        const double d = x.slope(s);
        // A nearly flat slope would throw the next step far off, so bisection takes over, starting
        // again from t.
        if (std::abs(d) < 1e-9)
            break;
        const double next = s - err / d;
        if (next < 0 || next > 1)
            break;
        s = next;
    }
    // The root stays between lo and hi. About 40 halvings bring the span below 1e-12, well within
    // the limit of 100.
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 100 && hi - lo > kEpsilon; ++i) {
        const double v = x.at(s);
        if (std::abs(v - t) < kEpsilon)
            break;
        (v < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return y.at(s);
}

} // namespace compositing
