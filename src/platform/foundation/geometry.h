/*
 * Plain value types for points, sizes, vectors and rectangles, with conversions to and from Qt and
 * hashes so that they can be keys. Rect is built from a Point and a Size and works out its edges
 * and centre on demand, so nothing derived can go stale. Values are kept as given, negative sizes
 * and NaN included; callers ask isFinite or isEmpty. The defaulted == takes in a new field by
 * itself, while the hashes list their fields by hand.
 */
#pragma once

// Geometry in points, as plain doubles. Equality is exact (Qt's QRectF/QPointF compare
// fuzzily, which would hide a frame nudged by a fraction of a point); the hashes agree
// with ==. Convert to Qt types only at the edges.

#include "foundation/hashing.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <functional>

namespace foundation {

struct Point {
    double x = 0;
    double y = 0;

    // A NaN coordinate makes a point unequal even to itself, so as a key it could not be found
    // again.
    bool operator==(const Point&) const = default;
    QPointF toQt() const { return {x, y}; }
    static Point fromQt(const QPointF& p) { return {p.x(), p.y()}; }
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
    bool isFinite() const { return std::isfinite(width) && std::isfinite(height); }
    QSizeF toQt() const { return {width, height}; }
    static Size fromQt(const QSizeF& s) { return {s.width(), s.height()}; }
};

struct Vector {
    double dx = 0;
    double dy = 0;

    bool operator==(const Vector&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    // A negative width is not normalised: x 10 with width -4 gives maxX 6, left of minX.
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    // Tests the stored fields, not their sums: two huge finite values can still add up to an
    // infinite maxX.
    bool isFinite() const {
        return std::isfinite(origin.x) && std::isfinite(origin.y) && size.isFinite();
    }
    // Negating the test makes a NaN size count as empty, which width <= 0 would miss.
    bool isEmpty() const { return !(size.width > 0 && size.height > 0); }

    QRectF toQt() const { return {origin.x, origin.y, size.width, size.height}; }
    static Rect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
};

} // namespace foundation

template <> struct std::hash<foundation::Point> {
    std::size_t operator()(const foundation::Point& p) const noexcept {
        // Fields are mixed in order, so (1, 2) and (2, 1) normally hash apart.
        return foundation::hashDoubles(p.x, p.y);
    }
};
template <> struct std::hash<foundation::Size> {
    std::size_t operator()(const foundation::Size& s) const noexcept {
        return foundation::hashDoubles(s.width, s.height);
    }
};
template <> struct std::hash<foundation::Vector> {
    std::size_t operator()(const foundation::Vector& v) const noexcept {
        return foundation::hashDoubles(v.dx, v.dy);
    }
};
template <> struct std::hash<foundation::Rect> {
    std::size_t operator()(const foundation::Rect& r) const noexcept {
        return foundation::hashDoubles(r.origin.x, r.origin.y, r.size.width, r.size.height);
    }
};
