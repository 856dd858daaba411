#pragma once

// Filters as data: an ordered list of named filters, each with named numeric inputs,
// applied to the flattened content of a plain layer. A filter's inputs are animatable
// through the key path "filters.<name>.<input>".
//
// Both kinds are colour matrices on straight (unpremultiplied) RGBA, results clamped to
// 0..1 (a renderer working on premultiplied colour divides by alpha first, or scales the
// offset column by alpha, which is the same):
//
// - brightness ("inputAmount" = b): a colour-matrix offset, R' = R + b, G' = G + b,
//   B' = B + b, A' = A. b = 0 changes nothing; b = 0.05 lifts every channel by 5 %.
// - hue rotation ("inputAngle" = a, radians): a luminance-preserving rotation of the hue
//   about the grey axis, with the luminance weights (0.213, 0.715, 0.072). Each output
//   channel is W + cos a * C + sin a * S applied to (R, G, B), with the rows
//     R': W (0.213, 0.715, 0.072), C ( 0.787, -0.715, -0.072), S (-0.213, -0.715,  0.928)
//     G': W (0.213, 0.715, 0.072), C (-0.213,  0.285, -0.072), S ( 0.143,  0.140, -0.283)
//     B': W (0.213, 0.715, 0.072), C (-0.213, -0.715,  0.928), S (-0.787,  0.715,  0.072)
//   and A' = A. The middle row of S is computed from the weights (lr, lg, lb):
//   ((lr^2 + lb (1 - lr)) / lg, lr - lb, -(lr (1 - lb) + lb^2) / lg), close to the
//   rounded values shown, so that a = 0 is the identity, greys stay grey, and the weighted
//   luminance 0.213 R + 0.715 G + 0.072 B is kept exactly for every angle (before clamping).

#include "compositing/color.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace compositing {

enum class FilterKind {
    brightness,
    hueRotation,
};

struct Filter {
    FilterKind kind = FilterKind::brightness;
    QString name;
    std::vector<std::pair<QString, double>> inputs;

    bool operator==(const Filter&) const = default;

    // A brightness filter with the input "inputAmount".
    static Filter brightness(const QString& name, double amount = 0);
    // A hue rotation with the input "inputAngle" in radians.
    static Filter hueRotation(const QString& name, double angle = 0);

    std::optional<double> input(const QString& key) const;
    // Sets an input the filter has; returns false for an input it does not have.
    bool setInput(const QString& key, double value);
};

inline const QString kInputAmount = QStringLiteral("inputAmount");
inline const QString kInputAngle = QStringLiteral("inputAngle");

// A 4x5 colour matrix, row-major: out[i] = sum_j m[i][j] * in[j] + m[i][4], with in and
// out straight RGBA in 0..1.
struct ColorMatrix {
    std::array<std::array<double, 5>, 4> m{
        {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}}};

    bool operator==(const ColorMatrix&) const = default;
    bool isIdentity() const { return *this == ColorMatrix{}; }
    // This matrix, then the other.
    ColorMatrix then(const ColorMatrix& other) const;
    // Applies the matrix and clamps to 0..1.
    Color apply(const Color& c) const;
};

// The filter's colour matrix (documented above); non-finite inputs count as 0.
ColorMatrix colorMatrix(const Filter& filter);
// The whole list as one matrix (each filter clamps in between only when applied one by one;
// the framework's values never leave 0..1 before the last filter).
ColorMatrix colorMatrix(const std::vector<Filter>& filters);

} // namespace compositing

template <> struct std::hash<compositing::Filter> {
    std::size_t operator()(const compositing::Filter& f) const noexcept {
        std::size_t seed = std::size_t(f.kind);
        foundation::hashCombine(seed, qHash(f.name));
        for (const auto& [key, value] : f.inputs) {
            foundation::hashCombine(seed, qHash(key));
            foundation::hashCombine(seed, foundation::hashDouble(value));
        }
        return seed;
    }
};

template <> struct std::hash<compositing::ColorMatrix> {
    std::size_t operator()(const compositing::ColorMatrix& c) const noexcept {
        std::size_t seed = 0;
        for (const auto& row : c.m)
            for (double v : row)
                foundation::hashCombine(seed, foundation::hashDouble(v));
        return seed;
    }
};
