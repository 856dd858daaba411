#pragma once

// Whether a picture lets anything through: the alpha histogram of a bitmap.

#include <QImage>

namespace quillary {

// Whether the bitmap has an alpha channel (alpha first or last, premultiplied or not)
// and some pixel that is not fully opaque: a 256-bin histogram of its alpha has a count in
// a bin below the top one. Floating-point bitmaps are binned over 0..1. A bitmap that
// cannot be read counts as opaque.
bool hasTranslucentPixels(const QImage& bitmap);

} // namespace quillary
