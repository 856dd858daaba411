#include "trelmak/compiler.h"

#include "document/layervalues.h"
#include "foundation/l10n.h"
#include "glintra/kctformat.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace trelmak {

using foundation::Rect;
using foundation::Size;

namespace {

constexpr foundation::L10nKey<0> kCanvasOutOfRange{"TRELMAK_REASON_CANVAS_OUT_OF_RANGE"};
constexpr foundation::L10nKey<0> kTooManyLayers{"TRELMAK_REASON_TOO_MANY_LAYERS"};
constexpr foundation::L10nKey<0> kFrameOutOfRange{"TRELMAK_REASON_FRAME_OUT_OF_RANGE"};

// The flattened image is a preview of the whole stack; beyond this side it is scaled down.
constexpr int kMaxFlattenedSide = 16384;

bool storable(double v) {
    return std::isfinite(v) && std::fabs(v) <= glintra::kct::kMaxPoints;
}
bool storable(Size s) {
    return storable(s.width) && storable(s.height);
}
bool storable(const Rect& r) {
    return storable(r.origin.x) && storable(r.origin.y) && storable(r.size);
}

// The most image pixels per point that any layer brings: the flattened picture is drawn
// no denser, since a denser one would only repeat its sources' pixels at more bytes.
double sourceDensity(const std::vector<glintra::KctLayer>& layers) {
    double density = 0;
    for (const auto& layer : layers)
        if (!layer.image.isNull() && layer.frame.size.width > 0 && layer.frame.size.height > 0)
            density = std::max({density, layer.image.width() / layer.frame.size.width,
                                layer.image.height() / layer.frame.size.height});
    return density;
}

QImage flatten(const std::vector<glintra::KctLayer>& layers, Size canvas, int scale,
               const QColorSpace& space) {
    const double density = sourceDensity(layers);
    const double ratio = density > 0 ? std::min(double(scale), density) : double(scale);
    double w = canvas.width * ratio, h = canvas.height * ratio;
    const double longest = std::max(w, h);
    if (longest > kMaxFlattenedSide) {
        w *= kMaxFlattenedSide / longest;
        h *= kMaxFlattenedSide / longest;
    }
    // An empty canvas still gets an image, so every catalog has one.
    const int pw = std::max(1, int(std::lround(w))), ph = std::max(1, int(std::lround(h)));
    QImage flat(pw, ph, QImage::Format_ARGB32_Premultiplied);
    flat.fill(Qt::transparent);
    flat.setColorSpace(space);
    if (canvas.width <= 0 || canvas.height <= 0)
        return flat;
    QPainter painter(&flat);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(pw / canvas.width, ph / canvas.height);
    // Packages carry no blend modes or opacities of their own: every layer is drawn over
    // the ones behind it.
    for (const auto& layer : layers) {
        if (layer.image.isNull())
            continue;
        painter.setOpacity(layer.opacity);
        painter.drawImage(layer.frame.toQt(), layer.image);
    }
    return flat;
}

} // namespace

kolvane::RenditionRecord chooseRendition(const kolvane::MutableNamedLayerImage& layer,
                                         double scale) {
    const auto wanted = kolvane::renditionContentScaleFromRaw(scale);
    kolvane::RenditionRecord largest;
    for (const auto& r : layer.renditions()) {
        if (!r || r->image().isNull())
            continue;
        if (wanted && kolvane::renditionContentScaleFromRaw(r->scale()) == wanted)
            return r;
        if (!largest || r->scale() >= largest->scale())
            largest = r;
    }
    return largest;
}

QColorSpace colorSpaceFor(glintra::KctGamut gamut) {
    return QColorSpace(gamut == glintra::KctGamut::P3 ? QColorSpace::DisplayP3 : QColorSpace::SRgb);
}

QImage convertedForCatalog(const QImage& image, const QColorSpace& target) {
    const bool deep = image.depth() > 32;
    QImage out = image.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    if (!out.colorSpace().isValid())
        out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    if (out.colorSpace() != target)
        out.convertToColorSpace(target);
    return out;
}

std::optional<glintra::KctContents> compile(const std::vector<kolvane::LayerRecord>& backToFront,
                                            Size canvas, int scale, glintra::KctGamut gamut,
                                            QString* why) {
    auto fail = [&](const QString& text) -> std::optional<glintra::KctContents> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (!storable(canvas))
        return fail(foundation::text(kCanvasOutOfRange));
    if (std::int64_t(backToFront.size()) > glintra::kct::kMaxLayers)
        return fail(foundation::text(kTooManyLayers));
    const QColorSpace space = colorSpaceFor(gamut);
    glintra::KctContents contents;
    contents.scale = scale;
    contents.gamut = gamut;
    contents.canvasSize = canvas;
    for (const auto& record : backToFront) {
        if (!record)
            continue;
        glintra::KctLayer layer;
        layer.name = record->name();
        layer.frame = record->frame();
        layer.opacity = std::clamp(record->opacity(), 0.0, 1.0);
        layer.blendMode = std::clamp(record->blendMode(), 0, foundation::kBlendModeCount - 1);
        layer.displayGamut = gamut == glintra::KctGamut::P3 ? glintra::kct::kCatalogGamutP3
                                                            : glintra::kct::kCatalogGamutSrgb;
        layer.scale = scale;
        layer.size = layer.frame.size;
        if (const auto rendition = chooseRendition(*record, scale)) {
            layer.scale = rendition->scale();
            layer.size = rendition->size();
            layer.image = convertedForCatalog(rendition->image().bitmap(), space);
        }
        if (!storable(layer.frame) || !storable(layer.size) || !std::isfinite(layer.scale))
            return fail(foundation::text(kFrameOutOfRange));
        contents.layers.push_back(std::move(layer));
    }
    contents.flattened = flatten(contents.layers, canvas, scale, space);
    return contents;
}

} // namespace trelmak
