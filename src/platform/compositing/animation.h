#pragma once

// A basic property animation: one key path from a value to a value over a duration.

#include "compositing/animationvalue.h"
#include "compositing/timingfunction.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace compositing {

struct BasicAnimation {
    // A layer key ("position", "transform", ...) or a filter input
    // ("filters.brightness.inputAmount").
    QString keyPath;
    // Unset from: when added, what the screen shows for a committed layer (its values as
    // of the last commit with the animations already started), the model value (before the
    // change, for an implicit animation) for a layer not committed. Unset to: the model
    // value, read while the animation runs.
    std::optional<AnimationValue> from;
    std::optional<AnimationValue> to;
    // Media time of the start; 0 starts it when the transaction that adds it commits. Once
    // added, animationForKey() reports the resolved time.
    double beginTime = 0;
    // Unset: the current transaction's animation duration, read when the animation is added.
    std::optional<double> duration;
    // Unset: the current transaction's timing function if it has one, else the default
    // ease, read when the animation is added. Set it to linear() for a linear animation.
    std::optional<TimingFunction> timingFunction;
    // Before its begin time (and until its transaction commits) the animation shows its
    // from-value instead of the model value.
    bool fillsBackwards = false;
    // Removed from the layer when it ends (the model already holds the final value).
    // Kept otherwise, showing the model value after its end.
    bool removedOnCompletion = true;

    bool operator==(const BasicAnimation&) const = default;
};

} // namespace compositing

template <> struct std::hash<compositing::BasicAnimation> {
    std::size_t operator()(const compositing::BasicAnimation& a) const noexcept {
        std::size_t seed = qHash(a.keyPath);
        foundation::hashCombine(seed,
                                std::hash<std::optional<compositing::AnimationValue>>{}(a.from));
        foundation::hashCombine(seed,
                                std::hash<std::optional<compositing::AnimationValue>>{}(a.to));
        foundation::hashCombine(seed, foundation::hashDouble(a.beginTime));
        foundation::hashCombine(seed, a.duration ? foundation::hashDouble(*a.duration) : 1);
        foundation::hashCombine(
            seed, std::hash<std::optional<compositing::TimingFunction>>{}(a.timingFunction));
        foundation::hashCombine(seed, std::size_t(a.fillsBackwards) |
                                          std::size_t(a.removedOnCompletion) << 1);
        return seed;
    }
};
