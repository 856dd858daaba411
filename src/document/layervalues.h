#pragma once

// The smallest values of the document model: rendition scales, document formats, one
// image variant of a layer (rendition) and one layer with its renditions.

#include "foundation/blendmode.h"
#include "foundation/filetype.h"
#include "foundation/geometry.h"
#include "foundation/image.h"
#include "foundation/url.h"

#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace glintra {
struct GlxNamedLayerImage;
}

namespace kolvane {

using foundation::BlendMode;
using foundation::DisplayGamut;
using foundation::Image;
using foundation::Rect;
using foundation::Size;
using foundation::Url;

enum class RenditionContentScale { scale1x, scale2x, scale3x };

inline constexpr std::array<RenditionContentScale, 3> kAllRenditionContentScales{
    RenditionContentScale::scale1x, RenditionContentScale::scale2x, RenditionContentScale::scale3x};

double rawValue(RenditionContentScale scale);
// The case whose raw value, times ten and truncated toward zero, is 10, 20 or 30. A scale
// whose tenfold is not finite or does not fit a 64-bit integer matches no case.
std::optional<RenditionContentScale> renditionContentScaleFromRaw(double raw);
QString localizedName(RenditionContentScale scale);
// The picker title.
inline QString title(RenditionContentScale scale) {
    return localizedName(scale);
}

enum class LayeredFileFormat { kst, kct, hkst };

inline constexpr std::array<LayeredFileFormat, 3> kAllLayeredFileFormats{
    LayeredFileFormat::kst, LayeredFileFormat::kct, LayeredFileFormat::hkst};

// The file extension: "kst", "kct", "hkst".
QString rawValue(LayeredFileFormat format);
std::optional<LayeredFileFormat> layeredFileFormatFromRaw(const QString& raw);
foundation::FileType contentType(LayeredFileFormat format);
// The format whose file type equals the given one; kst for any other type.
LayeredFileFormat layeredFileFormatFromContentType(const foundation::FileType& type);
QString longName(LayeredFileFormat format);

// The localized name of a display gamut (2 P3, 1 sRGB, anything else unknown).
QString displayGamutName(DisplayGamut gamut);

struct NamedLayerRendition {
    QString id;
    std::optional<QString> name;
    Image image; // null when absent; shared by reference
    double scale = 1.0;
    DisplayGamut displayGamut = DisplayGamut::sRGB;
    std::optional<Url> filePath;
    // For a rendition read from a package (filePath): the exact path of its image inside
    // the package. Empty otherwise.
    QString packageEntry{};

    bool operator==(const NamedLayerRendition&) const = default;

    // A rendition read from an image file, or none when the file is not a readable image.
    static std::optional<NamedLayerRendition> fromFile(const Url& url, double scale);
};

struct NamedLayerImage {
    QUuid id;
    QString name;
    Rect frame;
    double opacity = 1.0;
    BlendMode blendMode = BlendMode::normal;
    std::vector<NamedLayerRendition> renditions;

    bool operator==(const NamedLayerImage&) const = default;

    // One layer of a compiled catalog at position index of its list, with one rendition
    // whose file is the catalog's; none when the catalog layer has no bitmap.
    static std::optional<NamedLayerImage>
    fromCatalogLayer(const glintra::GlxNamedLayerImage& catalogLayer, qsizetype index,
                     const Url& fileURL);

    // A one-rendition layer from an image file at the given frame, or at (0, 0) with the
    // image's point size when no frame is given; none when the file cannot be read.
    static std::optional<NamedLayerImage> fromImageFile(const Url& url, std::optional<Rect> frame,
                                                        double scale);

    // The image for a preview scale: the first rendition of that scale, else the one with
    // the largest scale (the last of equals); null without renditions.
    Image image(RenditionContentScale scale) const;
};

} // namespace kolvane

template <> struct std::hash<kolvane::NamedLayerRendition> {
    std::size_t operator()(const kolvane::NamedLayerRendition& r) const noexcept;
};
template <> struct std::hash<kolvane::NamedLayerImage> {
    std::size_t operator()(const kolvane::NamedLayerImage& l) const noexcept;
};
