#pragma once

// The values an animation can carry, and their interpolation.

#include "compositing/color.h"
#include "foundation/geometry.h"
#include "foundation/image.h"
#include "foundation/transform3d.h"

#include <variant>

namespace compositing {

using AnimationValue =
    std::variant<std::monostate, double, float, foundation::Point, foundation::Size,
                 foundation::Rect, Color, foundation::Transform3D, foundation::DmImage>;

// Whether both hold the same type (and neither is empty).
bool sameKind(const AnimationValue& a, const AnimationValue& b);

// The value a fraction t of the way from a to b (t may leave 0..1 for overshooting curves).
// Numbers, points, sizes and rectangles component by component; colours on premultiplied
// components (so a fade to a clear colour does not darken on the way); transforms through
// their decomposition. Bitmaps do not blend as values (they cross-fade when drawn, see
// Presentation): the result is the nearer one, a below t = 0.5 and b from there on. When
// the kinds differ the result is b.
AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, double t);

} // namespace compositing
