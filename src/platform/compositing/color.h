#pragma once

// An RGBA colour with straight (not premultiplied) components in 0..1, sRGB. Alpha 0 is
// "no colour": a layer without a background has a clear background colour.

#include "foundation/hashing.h"

#include <QColor>

#include <algorithm>

namespace compositing {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    bool operator==(const Color&) const = default;

    static constexpr Color clear() { return {}; }
    static constexpr Color white(double white, double alpha = 1) {
        return {white, white, white, alpha};
    }
    static constexpr Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    bool isClear() const { return !(alpha > 0); }

    QColor toQt() const {
        auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
        return QColor::fromRgbF(float(c(red)), float(c(green)), float(c(blue)), float(c(alpha)));
    }
};

} // namespace compositing

template <> struct std::hash<compositing::Color> {
    std::size_t operator()(const compositing::Color& c) const noexcept {
        return foundation::hashDoubles(c.red, c.green, c.blue, c.alpha);
    }
};
