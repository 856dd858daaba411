/*
 * Maps scales, formats and gamuts to raw values, file types and localized names, loads layers from
 * image files and hashes layer values. Scales are compared as whole tenths through the two
 * tenfold() overloads, both when a raw scale is parsed and when a preview image is chosen. Format
 * lookups in either direction rest on rawValue(), so the extension strings stand in one place.
 * Loading a layer first loads its single rendition and then takes name and default size from it.
 */
#include "document/layervalues.h"

#include "foundation/l10n.h"

#include <QColorSpace>

#include <cmath>
#include <limits>

namespace kolvane {

using foundation::format;
using foundation::L10nKey;
using foundation::text;

namespace {

constexpr L10nKey<0> kScale1x{"CONTENTSCALE_NAME_1X"};
constexpr L10nKey<0> kScale2x{"CONTENTSCALE_NAME_2X"};
constexpr L10nKey<0> kScale3x{"CONTENTSCALE_NAME_3X"};
constexpr L10nKey<0> kKstLong{"FORMAT_KST_LONG"};
constexpr L10nKey<0> kKctLong{"FORMAT_KCT_LONG"};
constexpr L10nKey<0> kHkstLong{"FORMAT_HKST_LONG"};
constexpr L10nKey<0> kGamutP3{"HBDISPLAYGAMUT_NAME_P3"};
constexpr L10nKey<0> kGamutSrgb{"HBDISPLAYGAMUT_NAME_SRGB"};
constexpr L10nKey<0> kGamutUnknown{"HBDISPLAYGAMUT_NAME_UNKNOWN"};

// Ten times the scale, truncated toward zero; none when that is not a finite value that
// fits a 64-bit integer (only damaged compiled files carry such scales).
std::optional<std::int64_t> tenfold(double scale) {
    // Truncation makes the match tolerant upward only: 2.05 gives 20 and counts as 2x, while 1.99
    // gives 19 and matches no case.
    const double t = std::trunc(scale * 10);
    constexpr double kLimit = 9.2e18; // below 2^63, exactly representable
    // NaN would pass both limit comparisons, so it needs the finite test. Casting a double that
    // does not fit the integer type is undefined behaviour, so the range must be checked before
    // the cast.
    if (!std::isfinite(t) || t >= kLimit || t <= -kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::int64_t tenfold(RenditionContentScale scale) {
    switch (scale) {
    case RenditionContentScale::scale1x:
        return 10;
    case RenditionContentScale::scale2x:
        return 20;
    case RenditionContentScale::scale3x:
        return 30;
    }
    return 0;
}

} // namespace

double rawValue(RenditionContentScale scale) {
    switch (scale) {
    case RenditionContentScale::scale1x:
        return 1.0;
    case RenditionContentScale::scale2x:
        return 2.0;
    case RenditionContentScale::scale3x:
        return 3.0;
    }
    return 1.0;
}

std::optional<RenditionContentScale> renditionContentScaleFromRaw(double raw) {
    const auto t = tenfold(raw);
    if (!t)
        return std::nullopt;
    // The enum overload supplies 10, 20 or 30: a raw 3.0 becomes 30 and returns scale3x, a raw 2.5
    // becomes 25 and returns none.
    for (auto scale : kAllRenditionContentScales)
        if (*t == tenfold(scale))
            return scale;
    return std::nullopt;
}

QString localizedName(RenditionContentScale scale) {
    switch (scale) {
    case RenditionContentScale::scale1x:
        return text(kScale1x);
    case RenditionContentScale::scale2x:
        return text(kScale2x);
    case RenditionContentScale::scale3x:
        return text(kScale3x);
    }
    return {};
}

QString rawValue(LayeredFileFormat f) {
    switch (f) {
    case LayeredFileFormat::kst:
        return QStringLiteral("kst");
    case LayeredFileFormat::kct:
        return QStringLiteral("kct");
    case LayeredFileFormat::hkst:
        return QStringLiteral("hkst");
    }
    return {};
}

std::optional<LayeredFileFormat> layeredFileFormatFromRaw(const QString& raw) {
    // The comparison is exact and case-sensitive, so "KST" matches no format.
    for (auto f : kAllLayeredFileFormats)
        if (raw == rawValue(f))
            return f;
    return std::nullopt;
}

foundation::FileType contentType(LayeredFileFormat f) {
    return foundation::FileType::fromExtension(rawValue(f));
}

LayeredFileFormat layeredFileFormatFromContentType(const foundation::FileType& type) {
    for (auto f : kAllLayeredFileFormats)
        if (type == contentType(f))
            return f;
    // A caller cannot tell this fallback from a real kst type. Code that must refuse foreign types
    // compares with contentType() itself, as fileWrapper() does.
    return LayeredFileFormat::kst;
}

QString longName(LayeredFileFormat f) {
    switch (f) {
    case LayeredFileFormat::kst:
        return text(kKstLong);
    case LayeredFileFormat::kct:
        return text(kKctLong);
    case LayeredFileFormat::hkst:
        return text(kHkstLong);
    }
    return {};
}

QString displayGamutName(DisplayGamut gamut) {
    switch (gamut) {
    case DisplayGamut::P3:
        return text(kGamutP3);
    case DisplayGamut::sRGB:
        return text(kGamutSrgb);
    }
    // Reachable because namedLayerFromRecord() casts a stored integer to the enum without a range
    // check.
    return text(kGamutUnknown);
}

std::optional<NamedLayerRendition> NamedLayerRendition::fromFile(const Url& url, double scale) {
    auto decoded = foundation::decodeImageFile(url.path);
    // A null image is the decoder's sign of an unreadable file, and it must be caught before the
    // bitmap's colour space is read.
    if (decoded.image.isNull())
        return std::nullopt;
    const bool wide = foundation::isWideGamut(decoded.image.bitmap().colorSpace());
    // The values are matched to the members by position, so their order must follow the struct's
    // declaration. packageEntry is left out and stays empty, since the image is a file of its own.
    return NamedLayerRendition{
        QUuid::createUuid().toString(QUuid::WithoutBraces),
        url.baseName(),
        decoded.image,
        scale,
        wide ? DisplayGamut::P3 : DisplayGamut::sRGB,
        url,
    };
}

std::optional<NamedLayerImage>
NamedLayerImage::fromImageFile(const Url& url, std::optional<Rect> frame, double scale) {
    auto rendition = NamedLayerRendition::fromFile(url, scale);
    if (!rendition || !rendition->name || rendition->image.isNull())
        return std::nullopt;
    // A given frame is used as it is, even when its size differs from the image's. This line and
    // the name below read the rendition, so both must come before it is moved into the list.
    const Rect f = frame ? *frame : Rect({0, 0}, rendition->image.size());
    NamedLayerImage layer;
    layer.id = QUuid::createUuid();
    layer.name = *rendition->name;
    layer.frame = f;
    layer.renditions.push_back(std::move(*rendition));
    return layer;
}

Image NamedLayerImage::image(RenditionContentScale scale) const {
    // Comparing tenths lets a stored scale of 2.05 serve a 2x request. A scale that tenfold()
    // cannot express yields none, which equals no wanted value.
    const std::int64_t wanted = tenfold(scale);
    for (const auto& r : renditions)
        if (tenfold(r.scale) == wanted)
            return r.image;
    if (renditions.empty())
        return {};
    // front() needs the empty check above. With scales 1 and 3 and a request for 2x, no rendition
    // matches and the search ends at the 3x image.
    const NamedLayerRendition* largest = &renditions.front();
    for (const auto& r : renditions)
        if (r.scale >= largest->scale)
            largest = &r;
    return largest->image;
}

} // namespace kolvane

// Equal renditions must have equal hashes, so only fields that operator== compares may enter. All
// of them do at present.
std::size_t std::hash<kolvane::NamedLayerRendition>::operator()(
    const kolvane::NamedLayerRendition& r) const noexcept {
    using foundation::hashCombine;
    std::size_t seed = qHash(r.id);
    // An absent value adds a marker distinct from any present one.
    hashCombine(seed, r.name ? qHash(*r.name) : 0x5bd1e995u);
    hashCombine(seed, r.image ? std::hash<foundation::Image>{}(r.image) : 0x27d4eb2fu);
    hashCombine(seed, foundation::hashDouble(r.scale));
    hashCombine(seed, std::hash<std::int64_t>{}(static_cast<std::int64_t>(r.displayGamut)));
    hashCombine(seed, r.filePath ? std::hash<foundation::Url>{}(*r.filePath) : 0x165667b1u);
    hashCombine(seed, qHash(r.packageEntry));
    return seed;
}

std::size_t
std::hash<kolvane::NamedLayerImage>::operator()(const kolvane::NamedLayerImage& l) const noexcept {
    using foundation::hashCombine;
    std::size_t seed = qHash(l.id);
    hashCombine(seed, qHash(l.name));
    hashCombine(seed, std::hash<foundation::Rect>{}(l.frame));
    hashCombine(seed, foundation::hashDouble(l.opacity));
    hashCombine(seed, std::hash<std::int32_t>{}(static_cast<std::int32_t>(l.blendMode)));
    // The count goes in before the renditions, which follow in list order because equality
    // compares them in that order too.
    hashCombine(seed, l.renditions.size());
    for (const auto& r : l.renditions)
        hashCombine(seed, std::hash<kolvane::NamedLayerRendition>{}(r));
    return seed;
}
