/*
 * Lets the texture factories take a Qt-backed bitmap by describing its pixels as an SvBitmap. Each
 * overload unwraps the image, has bitmapOf bring it to sRGB and a supported byte order, and
 * forwards the result to the overload that takes a bitmap pointer. The SvBitmap only borrows its
 * pixels, so the QImage passed as storage has to outlive every use of it.
 */
#include "skandor/svdmimage.h"

#include "skandor/svobjects.h"

#include <QColorSpace>

namespace skandor {

SvBitmap bitmapOf(const QImage& image, QImage& storage) {
    // The assignment shares the pixels. A conversion below detaches storage, so the caller's image
    // stays as it was.
    storage = image;
    const QColorSpace space = storage.colorSpace();
    // An image without a valid colour space is taken to be sRGB already.
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        storage.convertToColorSpace(QColorSpace::SRgb);
    SvPixelFormat format;
    switch (storage.format()) {
    case QImage::Format_RGBA8888_Premultiplied:
        format = SvPixelFormatRGBA8Premultiplied;
        break;
    case QImage::Format_RGBA8888:
        format = SvPixelFormatRGBA8;
        break;
    case QImage::Format_ARGB32:
        // ARGB32 is a native 32-bit word, so its bytes lie in memory as B, G, R, A only on a
        // little-endian machine. Elsewhere format 0 sends it through the conversion below.
        format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? SvPixelFormatBGRA8 : SvPixelFormat(0);
        break;
    case QImage::Format_ARGB32_Premultiplied:
        format =
            Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? SvPixelFormatBGRA8Premultiplied : SvPixelFormat(0);
        break;
    default:
        format = SvPixelFormat(0);
        break;
    }
    if (format == SvPixelFormat(0)) {
        storage = storage.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        format = SvPixelFormatRGBA8Premultiplied;
    }
    // The row stride is passed along because QImage may pad its rows. A null image gives zero
    // sizes and a null pixel pointer.
    return {storage.width(), storage.height(), int32_t(storage.bytesPerLine()), uint32_t(format),
            storage.isNull() ? nullptr : storage.constBits()};
}

} // namespace skandor

SvTextureRef SvEdgeBevelCreateBaseColorTextureFromDmImage(SvAssetManagerRef am,
                                                          SvRenderManagerRef rm,
                                                          const foundation::DmImage& bitmap,
                                                          const char* label, uint32_t options) {
    QImage storage;
    const SvBitmap b = skandor::bitmapOf(bitmap.bitmap(), storage);
    return SvEdgeBevelCreateBaseColorTextureFromDmImage(am, rm, &b, label, options);
}

SvEdgeBevelTexturesRef
SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(SvAssetManagerRef am, SvRenderManagerRef rm,
                                              const foundation::DmImage& bitmap, uint32_t options) {
    QImage storage;
    const SvBitmap b = skandor::bitmapOf(bitmap.bitmap(), storage);
    return SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(am, rm, &b, options);
}
