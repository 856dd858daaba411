/*
 * Decides whether a bitmap has a pixel short of full opacity without building a histogram: the
 * scan returns at the first alpha that would fall below the top bin. Floating-point formats are
 * read as unpremultiplied 32-bit floats and binned, the others as 8-bit ARGB, where the alpha byte
 * is its own bin.
 */
#include "stackedimage/alphaanalysis.h"

#include "glintra/alphainfo.h"

#include <algorithm>
#include <cmath>

namespace quillary {
namespace {

constexpr int kBins = 256;

bool isFloatingPoint(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

// The bin of a floating-point alpha over 0..1; values outside clamp to the ends.
int floatBin(float a) {
    // The negated test also catches NaN, which the cast to int below could not convert.
    if (!(a > 0))
        return 0;
    if (a >= 1)
        return kBins - 1;
    // 0.997 gives int(255.2) = 255 and still passes as opaque; 0.99 gives 253 and does not.
    return std::min(kBins - 1, int(a * kBins));
}

} // namespace

bool hasTranslucentPixels(const QImage& bitmap) {
    if (bitmap.isNull() || !glintra::hasAlpha(glintra::alphaInfo(bitmap)))
        return false;
    // The first count below the top bin settles it.
    if (isFloatingPoint(bitmap.format())) {
        const QImage pixels = bitmap.convertToFormat(QImage::Format_RGBA32FPx4);
        if (pixels.isNull())
            return false;
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* line = reinterpret_cast<const float*>(pixels.constScanLine(y));
            // Four floats per pixel, alpha last.
            for (int x = 0; x < pixels.width(); ++x)
                if (floatBin(line[4 * x + 3]) < kBins - 1)
                    return true;
        }
    } else {
        const QImage pixels = bitmap.convertToFormat(QImage::Format_ARGB32);
        if (pixels.isNull())
            return false;
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x)
                if (qAlpha(line[x]) < kBins - 1)
                    return true;
        }
    }
    return false;
}

} // namespace quillary
