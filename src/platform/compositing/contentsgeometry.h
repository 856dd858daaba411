#pragma once

// Where a layer's contents land: the quads that draw a bitmap into a layer's bounds under
// its contents gravity, contents rectangle and nine-slice centre.

#include "compositing/layerproperties.h"
#include "foundation/geometry.h"

#include <vector>

namespace compositing {

// One textured rectangle: rect in the layer's space, uv in the bitmap's unit coordinates
// (0, 0 top left; 1, 1 bottom right). A uv outside 0..1 repeats the edge pixels (sample
// with clamp-to-edge).
struct ContentsQuad {
    foundation::Rect rect;
    foundation::Rect uv;
    bool operator==(const ContentsQuad&) const = default;
};

struct ContentsLayout {
    foundation::Rect bounds;
    ContentsGravity gravity = ContentsGravity::resize;
    foundation::Rect contentsRect{0, 0, 1, 1};
    foundation::Rect contentsCenter{0, 0, 1, 1};
    double contentsScale = 1;
    foundation::Size pixelSize; // of the bitmap
    bool clipToBounds = false;  // masks to bounds: quads are cut at the bounds
};

// The quads, at most nine, without empty ones.
//
// 1. The part of the bitmap shown is contentsRect (unit coordinates, may reach outside the
//    bitmap); its size in points is its pixel size / contentsScale.
// 2. Gravity places that part: resize stretches it to the bounds; aspect fill scales it
//    uniformly to cover the bounds, centred (overflowing unless clipped).
// 3. contentsCenter (unit coordinates within that part, clamped to 0..1) splits it into
//    nine slices: the edge slices keep their size in points (both edges of an axis scaled
//    down together when they do not fit), the centre row and column stretch. The default
//    (0, 0, 1, 1) is one slice; a zero-size centre at (0.5, 0.5) stretches only the middle
//    row and column of pixels.
std::vector<ContentsQuad> contentsQuads(const ContentsLayout& layout);

} // namespace compositing

template <> struct std::hash<compositing::ContentsQuad> {
    std::size_t operator()(const compositing::ContentsQuad& q) const noexcept {
        std::size_t seed = std::hash<foundation::Rect>{}(q.rect);
        foundation::hashCombine(seed, std::hash<foundation::Rect>{}(q.uv));
        return seed;
    }
};
