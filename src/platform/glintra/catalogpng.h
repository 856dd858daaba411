#pragma once

// The PNG images of a compiled catalog, written so that they decode in parallel.
//
// Opening a compiled file is mostly decoding its layer images, and one PNG is one deflate
// stream that a decoder walks from start to end. The catalog's PNGs are standard PNGs
// (8 or 16 bits per channel RGBA, not interlaced, with the colour space as an ICC profile)
// whose image data is compressed in bands of rows: each band starts afresh (a full flush,
// so it refers to nothing before it) and with a row filter that looks at no row above it.
// A private ancillary chunk "rsPT", before the image data, says where the bands start:
//   4 bytes   rows per band (big-endian), at least 1
//   4 bytes   for each band after the first: its offset in the zlib stream of the image
//             data (the IDAT chunks' contents joined), big-endian, strictly increasing
// Any PNG reader reads these files as it reads any PNG (the chunk is safe to ignore); the
// catalog's own decoder inflates and unfilters the bands side by side.

#include "foundation/image.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace glintra {

// The image as a catalog PNG: 16 bits per channel when it is deeper than 8, else 8, with
// its alpha (as stored, not premultiplied), colour space and resolution. None (with the
// reason) when it cannot be encoded.
std::optional<QByteArray> encodeCatalogPng(const QImage& image, QString* why = nullptr);

// The image in the PNG bytes, which the caller has read from a catalog entry whose CRC-32
// matched: the PNG's own checksums (Adler-32, chunk CRCs) are not computed again. PNGs of
// the catalog's kind (with or without bands, also RGB without alpha) are decoded here,
// into the formats the platform's reader gives (ARGB32, RGB32, RGBA64, RGBX64); anything
// else, and anything these bands do not hold as they say, is left to the platform's reader.
// Bounded by foundation::kImageAllocationLimitMB like any decode.
foundation::DecodeResult decodeCatalogPng(const QByteArray& data);

} // namespace glintra
