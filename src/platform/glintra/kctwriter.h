#pragma once

// Writing a compiled layered image (the layout is in kctformat.h). The images are stored
// as given, as PNGs in bands (catalogpng.h): converting them to the catalog's colour space
// is the compiler's work.

#include "foundation/geometry.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace glintra {

enum class KctGamut { sRGB, P3 };

struct KctLayer {
    std::optional<QString> name;
    foundation::Rect frame;
    double opacity = 1.0;
    std::int32_t blendMode = 0;
    double scale = 1.0;            // the scale of the image
    std::int64_t displayGamut = 0; // 1 P3, 0 sRGB
    foundation::Size size;         // the image's point size
    QImage image;                  // null: the layer has no bitmap (or it is given as png)
    // The bitmap already encoded as a catalog PNG (catalogpng.h), stored as it is; for a
    // writer that lets go of each image once encoded.
    std::optional<QByteArray> png;
};

struct KctContents {
    int scale = 1; // 1 or 2
    KctGamut gamut = KctGamut::sRGB;
    foundation::Size canvasSize;
    std::vector<KctLayer> layers; // back to front
    QImage flattened;             // the whole stack in one image
};

// The bytes of the KCT file; none (with the reason) when an image cannot be encoded or
// the archive cannot be built.
std::optional<QByteArray> encodeCatalog(const KctContents& contents, QString* why);

} // namespace glintra
