#pragma once

// Timing functions: a cubic Bezier from (0, 0) to (1, 1) with two control points, mapping
// the elapsed fraction of an animation's duration to the fraction of its value change.

#include "foundation/hashing.h"

#include <functional>

namespace compositing {

class TimingFunction {
public:
    // Linear.
    TimingFunction() = default;
    // Control points (x1, y1) and (x2, y2). The x coordinates are clamped to 0..1 so that the
    // curve stays a function of time; the y coordinates may overshoot.
    TimingFunction(double x1, double y1, double x2, double y2);

    static TimingFunction linear() { return {}; }
    // The standard implicit-animation curve: (0.25, 0.1), (0.25, 1.0).
    static TimingFunction defaultEase() { return {0.25, 0.1, 0.25, 1.0}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }

    double x1() const { return x1_; }
    double y1() const { return y1_; }
    double x2() const { return x2_; }
    double y2() const { return y2_; }
    bool isLinear() const { return x1_ == y1_ && x2_ == y2_; }

    // The eased fraction for a time fraction; t is clamped to 0..1, and 0 and 1 map exactly
    // to 0 and 1. Solved to about 1e-12 in t (Newton steps, bisection where they stall).
    double evaluate(double t) const;

    bool operator==(const TimingFunction&) const = default;

private:
    double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
};

} // namespace compositing

template <> struct std::hash<compositing::TimingFunction> {
    std::size_t operator()(const compositing::TimingFunction& f) const noexcept {
        return foundation::hashDoubles(f.x1(), f.y1(), f.x2(), f.y2());
    }
};
