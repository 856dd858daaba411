#pragma once

// Layer stacks of HKST icons for the preview tests: a background picture and foreground
// shapes on transparent canvases, at the 2x scale.

#include "document/namedlayerstack.h"

namespace previewtest {

// A layer with one 2x rendition of the image (none when the image is null).
kolvane::NamedLayerImage layer(const QString& name, const QImage& image,
                               foundation::Rect frame = {0, 0, 512, 512}, double opacity = 1);

// The background: a vertical gradient from deep blue to teal with a lighter band.
QImage backgroundPicture(int pixels = 1024);
// Foreground 0: a white disc with a dark ring; foreground 1: a smaller orange dot.
QImage foregroundPicture(int index, int pixels = 1024);

// An icon stack, front layer first as the document keeps it: the foreground layers (up to
// the count), then the background; the canvas 512 x 512 points.
kolvane::NamedLayerStack iconStack(int foregroundCount, int pixels = 1024);

// A saturated icon: a yellow five-pointed star over a background from navy at the top to
// teal at the bottom (front layer first).
QImage saturatedBackgroundPicture(int pixels = 1024);
QImage starPicture(int pixels = 1024);
kolvane::NamedLayerStack saturatedIconStack(int pixels = 1024);

} // namespace previewtest
