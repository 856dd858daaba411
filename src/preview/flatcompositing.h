#pragma once

// Drawing one image over another with a desktop compositing operation, for the flattened
// picture of a layer stack. The operations cover Porter-Duff compositing and the blend
// modes; their numbering is the desktop's, which layer blend modes map onto.

#include <QImage>
#include <QRectF>

#include <cstdint>

namespace kolvane {

enum class CompositingOperation : std::int32_t {
    clear = 0,
    copy,
    sourceOver,
    sourceIn,
    sourceOut,
    sourceAtop,
    destinationOver,
    destinationIn,
    destinationOut,
    destinationAtop,
    exclusiveOr,
    plusDarker,
    highlight, // drawn as source-over
    plusLighter,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    softLight,
    hardLight,
    difference,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
};

// The operation a layer's blend mode (a foundation::BlendMode raw value) is drawn with:
// the one of the same name; source-over for normal and for any value outside the modes.
CompositingOperation compositingOperationForBlendMode(std::int32_t blendMode);

// Draws the whole source, scaled smoothly, into the target rectangle of the destination
// (pixel coordinates, origin top left). The destination must be premultiplied ARGB32; only
// pixels within the target rectangle change, whatever the operation.
void drawImage(QImage& destination, const QRectF& target, const QImage& source,
               CompositingOperation operation);

} // namespace kolvane
