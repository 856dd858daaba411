#pragma once

// C++ forms of the texture factories that take the platform's immutable bitmap directly.
// The bitmap is brought into sRGB and a layout the engine reads, then handed over as an
// SvBitmap; a null bitmap gives NULL.

#include "skandor/skandor.h"

#include "foundation/image.h"

SvTextureRef SvEdgeBevelCreateBaseColorTextureFromDmImage(SvAssetManagerRef am,
                                                          SvRenderManagerRef rm,
                                                          const foundation::DmImage& bitmap,
                                                          const char* label, uint32_t options);
SvEdgeBevelTexturesRef
SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(SvAssetManagerRef am, SvRenderManagerRef rm,
                                              const foundation::DmImage& bitmap, uint32_t options);

namespace skandor {
// The bitmap's pixels in a layout SvBitmap describes (converted when needed); `storage`
// keeps a converted copy alive while the SvBitmap is used.
SvBitmap bitmapOf(const QImage& image, QImage& storage);
} // namespace skandor
