#pragma once

// A Gaussian blur for bitmaps drawn on the CPU, such as the blurred rounded squares that
// shadow layers stretch: QPainter has none.

#include <QImage>

namespace compositing {

// Blurs the bitmap in place by a Gaussian of the standard deviation (in pixels), every
// channel alike, as premultiplied ARGB32 (other formats are converted to it first). What
// lies outside the bitmap counts as transparent, so leave a margin of about three standard
// deviations around what is drawn. A deviation that is not positive and finite, or below a
// third of a pixel, changes nothing.
//
// Small deviations use a sampled Gaussian kernel; from 3 pixels on, three box blurs per
// axis whose variances add up to the Gaussian's stand in for it (within 1.5 % of full scale
// of the exact blur), so the cost does not grow with the deviation.
void gaussianBlur(QImage& image, double standardDeviation);

} // namespace compositing
