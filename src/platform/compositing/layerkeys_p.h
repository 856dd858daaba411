#pragma once

// Reading and writing layer properties by key (internal).

#include "compositing/animationvalue.h"
#include "compositing/layerproperties.h"

namespace compositing {

struct FilterPath {
    QString filter;
    QString input;
};
std::optional<FilterPath> parseFilterPath(const QString& keyPath);

// A default value of the key's type; empty for keys that cannot animate.
AnimationValue valueKind(LayerKey key);
bool isAnimatable(LayerKey key);
// Whether an animation can run on the key path: the list of filters as a whole cannot, only
// one input of a filter ("filters.<name>.<input>").
bool isAnimatable(LayerKey key, const QString& keyPath);
std::optional<AnimationValue> readValue(const LayerProperties& values, LayerKey key,
                                        const QString& keyPath);
// False for a value of the wrong type or a filter input that does not exist.
bool applyValue(LayerProperties& values, LayerKey key, const QString& keyPath,
                const AnimationValue& value);

} // namespace compositing
