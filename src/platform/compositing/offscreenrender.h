#pragma once

// Pictures of layer trees without a window: the frame is drawn by the OpenGL renderer
// into a framebuffer of an offscreen context that the process keeps for such calls.
// Main thread only, like the layers.

#include "compositing/renderlist.h"
#include "foundation/geometry.h"

#include <QImage>

namespace compositing {

class Layer;

// The tree under root at the media time, in an image of size * scale pixels (rounded
// up) whose point (0, 0) is the origin of the root's superlayer space: premultiplied
// ARGB32 in sRGB, transparent where nothing is drawn. Commits a pending implicit
// transaction first, as a host does before it draws. A null image when no OpenGL 3.3
// context can be made or the size is empty or too large (logged).
QImage renderLayerTreeToImage(const Layer& root, const foundation::Size& size, double scale,
                              double mediaTime);

// The same for a render list already built.
QImage renderListToImage(const RenderList& list, const foundation::Size& size, double scale);

} // namespace compositing
