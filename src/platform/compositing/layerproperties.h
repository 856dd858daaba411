#pragma once

// The stored properties of a layer, as one value: the model holds one, and the
// presentation (model plus running animations at a media time) is another.

#include "compositing/color.h"
#include "compositing/filter.h"
#include "foundation/geometry.h"
#include "foundation/image.h"
#include "foundation/transform3d.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace compositing {

// How contents fill the bounds. Neither clips: with aspect fill the overflow shows unless
// the layer masks to its bounds.
enum class ContentsGravity {
    resize,           // stretched to the bounds
    resizeAspectFill, // scaled uniformly to cover the bounds, centred
};

// The corner shape of background, border and the masks-to-bounds clip.
enum class CornerCurve {
    circular,   // quarter circles of the corner radius
    continuous, // smoothed corners, see corners.h
};

// How a layer's drawing is combined with the backdrop already drawn in its flattening
// context. Multiply, premultiplied: Co = Cs*Cd + Cs*(1 - ad) + Cd*(1 - as).
enum class CompositingFilter {
    none,
    multiply,
};

struct LayerProperties {
    // Geometry. bounds.origin is the coordinate of the bounds' top-left corner in the layer's
    // own space (so it offsets the sublayers); position is where the anchor point lies in
    // the superlayer's space.
    foundation::Rect bounds;
    foundation::Point position;
    foundation::Point anchorPoint{0.5, 0.5};
    double zPosition = 0;
    foundation::Transform3D transform;
    foundation::Transform3D sublayerTransform;

    bool hidden = false;
    float opacity = 1;
    bool masksToBounds = false;

    foundation::DmImage contents;
    ContentsGravity contentsGravity = ContentsGravity::resize;
    foundation::Rect contentsRect{0, 0, 1, 1};
    foundation::Rect contentsCenter{0, 0, 1, 1};
    double contentsScale = 1;
    double rasterizationScale = 1;

    Color backgroundColor;
    Color borderColor{0, 0, 0, 1};
    double borderWidth = 0;
    double cornerRadius = 0;
    CornerCurve cornerCurve = CornerCurve::circular;

    bool allowsGroupOpacity = true;
    bool allowsEdgeAntialiasing = false;

    Color shadowColor{0, 0, 0, 1};
    float shadowOpacity = 0;
    double shadowRadius = 3;
    // In the layer's space, y down: the default shadow falls below the layer.
    foundation::Size shadowOffset{0, 3};

    std::vector<Filter> filters;
    CompositingFilter compositingFilter = CompositingFilter::none;

    bool operator==(const LayerProperties&) const = default;

    // The filter with the name, if any.
    const Filter* filter(const QString& name) const;
    Filter* filter(const QString& name);
};

// A running cross-fade of the contents: drawn as from * (1 - progress) + contents * progress.
struct ContentsFade {
    foundation::DmImage from;
    double progress = 1;
    bool operator==(const ContentsFade&) const = default;
};

// A layer's values at a media time.
struct Presentation {
    LayerProperties values;
    std::optional<ContentsFade> contentsFade;
};

// Every key a layer has, one bit each in a change mask.
enum class LayerKey : std::uint8_t {
    bounds,
    position,
    anchorPoint,
    zPosition,
    transform,
    sublayerTransform,
    hidden,
    opacity,
    masksToBounds,
    contents,
    contentsGravity,
    contentsRect,
    contentsCenter,
    contentsScale,
    rasterizationScale,
    backgroundColor,
    borderColor,
    borderWidth,
    cornerRadius,
    cornerCurve,
    allowsGroupOpacity,
    allowsEdgeAntialiasing,
    shadowColor,
    shadowOpacity,
    shadowRadius,
    shadowOffset,
    filters, // also every "filters.<name>.<input>" path
    compositingFilter,
    sublayers,
    mask,
    animations,
    values, // the free key-value store
    count
};

using ChangeMask = std::uint64_t;
inline constexpr ChangeMask changeBit(LayerKey key) {
    return ChangeMask(1) << unsigned(key);
}

// The key's name as the delegate and animations see it ("bounds", "contentsRect", ...).
QString keyName(LayerKey key);
// The key of a name or key path; "filters.<name>.<input>" gives LayerKey::filters.
std::optional<LayerKey> keyForPath(const QString& keyPath);

} // namespace compositing
