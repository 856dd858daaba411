/*
 * Turns filters into colour matrices and applies those to straight RGBA colours. A filter stores
 * its numbers under input names; colorMatrix looks them up by the same keys, and a list of filters
 * is folded into a single matrix. Clamping happens only in apply, so a folded list is clamped
 * once, at the end.
 */
#include "compositing/filter.h"

#include <algorithm>
#include <cmath>

namespace compositing {

Filter Filter::brightness(const QString& name, double amount) {
    return {FilterKind::brightness, name, {{kInputAmount, amount}}};
}

Filter Filter::hueRotation(const QString& name, double angle) {
    return {FilterKind::hueRotation, name, {{kInputAngle, angle}}};
}

// A linear search in which the first match wins, as in setInput, so both work on the same entry if
// a key occurs twice.
std::optional<double> Filter::input(const QString& key) const {
    for (const auto& [k, v] : inputs)
        if (k == key)
            return v;
    return std::nullopt;
}

bool Filter::setInput(const QString& key, double value) {
    for (auto& [k, v] : inputs)
        if (k == key) {
            v = value;
            return true;
        }
    return false;
}

ColorMatrix ColorMatrix::then(const ColorMatrix& o) const {
    // (o after this): out = O * (T * in + t) + o_off.
    ColorMatrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            // The offset column acts like a fifth input fixed at 1, so only there is the other
            // matrix's own offset added. Brightness 0.1 followed by 0.2 gives 0.2 + 1 * 0.1 = 0.3.
            double sum = j == 4 ? o.m[i][4] : 0.0;
            for (int k = 0; k < 4; ++k)
                sum += o.m[i][k] * m[k][j];
            r.m[i][j] = sum;
        }
    }
    return r;
}

Color ColorMatrix::apply(const Color& c) const {
    const double in[4] = {c.red, c.green, c.blue, c.alpha};
    double out[4];
    for (int i = 0; i < 4; ++i) {
        double sum = m[i][4];
        for (int j = 0; j < 4; ++j)
            sum += m[i][j] * in[j];
        out[i] = std::clamp(sum, 0.0, 1.0);
    }
    return {out[0], out[1], out[2], out[3]};
}

ColorMatrix colorMatrix(const Filter& f) {
    ColorMatrix r;
    switch (f.kind) {
    case FilterKind::brightness: {
        // A missing input counts as 0, which leaves the identity matrix. Only the three colour
        // rows get the offset, so alpha is untouched.
        double b = f.input(kInputAmount).value_or(0);
        if (!std::isfinite(b))
            b = 0;
        for (int i = 0; i < 3; ++i)
            r.m[i][4] = b;
        break;
    }
    case FilterKind::hueRotation: {
        double a = f.input(kInputAngle).value_or(0);
        if (!std::isfinite(a))
            a = 0;
        const double c = std::cos(a);
        const double s = std::sin(a);
        constexpr double lr = 0.213, lg = 0.715, lb = 0.072;
        r.m[0] = {lr + c * (1 - lr) - s * lr, lg - c * lg - s * lg, lb - c * lb + s * (1 - lb), 0,
                  0};
        // The middle row of the sine part follows from the weights, so that the weighted
        // luminance is kept exactly (the rounded 0.143, 0.140, -0.283 keep it only to 1e-3).
        const double s10 = (lr * lr + lb * (1 - lr)) / lg;
        const double s11 = lr - lb;
        const double s12 = -(lr * (1 - lb) + lb * lb) / lg;
        r.m[1] = {lr - c * lr + s * s10, lg + c * (1 - lg) + s * s11, lb - c * lb + s * s12, 0, 0};
        r.m[2] = {lr - c * lr - s * (1 - lr), lg - c * lg + s * lg, lb + c * (1 - lb) + s * lb, 0,
                  0};
        break;
    }
    }
    return r;
}

ColorMatrix colorMatrix(const std::vector<Filter>& filters) {
    ColorMatrix r;
    // Order matters: the first filter in the list acts first. Brightness +0.8 then -0.8 returns
    // 0.5 to 0.5 here, whereas clamping in between would give 0.2.
    for (const auto& f : filters)
        r = r.then(colorMatrix(f));
    return r;
}

} // namespace compositing
