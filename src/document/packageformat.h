/*
 * Spells the names, keys and values that the reader looks up in a tree of JSON descriptions. The
 * root Contents.json lists the layer folders; each of them holds its own Contents.json with the
 * frame, and an image set whose Contents.json lists the images.
 */
#pragma once

// Names and keys of the layered-image package format, shared by its reader and writer.

#include <QString>

namespace kolvane::package {

inline const QString kContentsJson = QStringLiteral("Contents.json");
inline const QString kImageSetFolder = QStringLiteral("Content.imageset");
// Without the dot, to match QFileInfo::suffix(); the reader takes the first item in name order
// that has it, whatever its base name.
inline const QString kImageSetExtension = QStringLiteral("imageset");
inline const QString kPlainStackExtension = QStringLiteral("imagestack");
inline const QString kSolidStackExtension = QStringLiteral("solidimagestack");
inline const QString kPlainLayerExtension = QStringLiteral("imagestacklayer");
inline const QString kSolidLayerExtension = QStringLiteral("solidimagestacklayer");
inline const QString kKstExtension = QStringLiteral("kst");
inline const QString kHkstExtension = QStringLiteral("hkst");

inline const QString kIdiomHalvari = QStringLiteral("halvari");
inline const QString kIdiomOmbrix = QStringLiteral("ombrix");

// Keys.
inline const QString kLayers = QStringLiteral("layers");
inline const QString kFilename = QStringLiteral("filename");
inline const QString kInfo = QStringLiteral("info");
inline const QString kVersion = QStringLiteral("version");
inline const QString kAuthor = QStringLiteral("author");
inline const QString kProperties = QStringLiteral("properties");
inline const QString kCanvasSize = QStringLiteral("canvasSize");
inline const QString kWidth = QStringLiteral("width");
inline const QString kHeight = QStringLiteral("height");
inline const QString kFrameSize = QStringLiteral("frame-size");
// The reader subtracts half of frame-size from this to get the origin: center 50, 40 with size 20
// x 10 gives 40, 35.
inline const QString kFrameCenter = QStringLiteral("frame-center");
inline const QString kX = QStringLiteral("x");
inline const QString kY = QStringLiteral("y");
inline const QString kImages = QStringLiteral("images");
inline const QString kIdiom = QStringLiteral("idiom");
inline const QString kScale = QStringLiteral("scale");
inline const QString kDisplayGamut = QStringLiteral("display-gamut");

// Values.
inline const QString kScale1x = QStringLiteral("1x");
// The reader takes only this exact text as scale 2; "3x" would read as 1.
inline const QString kScale2x = QStringLiteral("2x");
inline const QString kGamutP3 = QStringLiteral("display-P3");
inline const QString kGamutSrgb = QStringLiteral("sRGB");

// Whether an idiom keyword makes a solid stack.
inline bool isSolidIdiom(const QString& idiom) {
    // Case-sensitive. In the reader, an image with such an idiom and no scale defaults to 2x.
    return idiom == kIdiomHalvari || idiom == kIdiomOmbrix;
}

} // namespace kolvane::package
