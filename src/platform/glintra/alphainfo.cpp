/*
 * Classifies a bitmap by where its alpha lies, whether the colours are premultiplied, and whether
 * alpha bits are present but ignored. Alpha-only, palette and greyscale formats are settled first;
 * the others are read from Qt's pixel format description.
 */
#include "glintra/alphainfo.h"

namespace glintra {

AlphaKind alphaInfo(const QImage& bitmap) {
    if (bitmap.isNull())
        return AlphaKind::none;
    switch (bitmap.format()) {
    case QImage::Format_Alpha8:
        return AlphaKind::only;
    // Palette pixels are indices, so transparency depends on the colour table of this particular
    // bitmap.
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        return bitmap.hasAlphaChannel() ? AlphaKind::last : AlphaKind::none;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return AlphaKind::none;
    default:
        break;
    }
    const QPixelFormat pf = bitmap.pixelFormat();
    // Qt names channel order by memory bytes on little-endian machines for the 32-bit
    // formats through alphaPosition(): AtBeginning means the alpha comes first.
    const bool atBeginning = pf.alphaPosition() == QPixelFormat::AtBeginning;
    switch (pf.alphaUsage()) {
    case QPixelFormat::UsesAlpha:
        if (pf.premultiplied() == QPixelFormat::Premultiplied)
            return atBeginning ? AlphaKind::premultipliedFirst : AlphaKind::premultipliedLast;
        return atBeginning ? AlphaKind::first : AlphaKind::last;
    case QPixelFormat::IgnoresAlpha:
        // Ignored alpha that still has bits is filler next to the colours; with size 0 there is
        // nothing to skip.
        if (pf.alphaSize() == 0)
            return AlphaKind::none;
        return atBeginning ? AlphaKind::noneSkipFirst : AlphaKind::noneSkipLast;
    }
    return AlphaKind::none;
}

} // namespace glintra
