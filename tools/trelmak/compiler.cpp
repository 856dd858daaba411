#include "trelmak/compiler.h"

#include "document/layervalues.h"
#include "foundation/l10n.h"
#include "glintra/catalogpng.h"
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
    return glintra::kct::isStorablePoints(v);
}
bool storable(Size s) {
    return storable(s.width) && storable(s.height);
}
bool storable(const Rect& r) {
    return storable(r.origin.x) && storable(r.origin.y) && storable(r.size);
}

// The flattened picture's pixels for the canvas at the ratio, its longest side bounded; an
// empty canvas still gets an image, so every catalog has one.
QSize flattenedPixels(Size canvas, double ratio) {
    double w = canvas.width * ratio, h = canvas.height * ratio;
    const double longest = std::max(w, h);
    if (longest > kMaxFlattenedSide) {
        w *= kMaxFlattenedSide / longest;
        h *= kMaxFlattenedSide / longest;
    }
    return {std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h)))};
}

// The flattened image, drawn one layer at a time, back to front. It ends no denser than
// the most image pixels per point any layer brings, since a denser one would only repeat
// its sources' pixels at more bytes.
class Flattener {
public:
    Flattener(Size canvas, int scale, const QColorSpace& space) : canvas_(canvas), scale_(scale) {
        const QSize pixels = flattenedPixels(canvas, scale);
        flat_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        flat_.fill(Qt::transparent);
        flat_.setColorSpace(space);
        if (canvas.width <= 0 || canvas.height <= 0)
            return;
        painter_.begin(&flat_);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform);
        painter_.scale(pixels.width() / canvas.width, pixels.height() / canvas.height);
    }

    // Packages carry no blend modes or opacities of their own: every layer is drawn over
    // the ones behind it.
    void draw(const glintra::KctLayer& layer, const QImage& image) {
        if (image.isNull() || !painter_.isActive())
            return;
        if (layer.frame.size.width > 0 && layer.frame.size.height > 0)
            density_ = std::max({density_, image.width() / layer.frame.size.width,
                                 image.height() / layer.frame.size.height});
        painter_.setOpacity(layer.opacity);
        painter_.drawImage(layer.frame.toQt(), image);
    }

    QImage finish() {
        if (painter_.isActive())
            painter_.end();
        const double ratio = density_ > 0 ? std::min(double(scale_), density_) : double(scale_);
        const QSize pixels = flattenedPixels(canvas_, ratio);
        if (pixels.width() < flat_.width() || pixels.height() < flat_.height()) {
            const QColorSpace space = flat_.colorSpace();
            flat_ = flat_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            flat_.setColorSpace(space);
        }
        return std::move(flat_);
    }

private:
    Size canvas_;
    int scale_;
    double density_ = 0;
    QImage flat_;
    QPainter painter_;
};

// The renditions of the layer in the order the compile prefers them: those of the compile
// scale in order, then the others by falling scale (the last of equals first).
std::vector<kolvane::RenditionRecord> byPreference(const kolvane::MutableNamedLayerImage& layer,
                                                   double scale) {
    const auto wanted = kolvane::renditionContentScaleFromRaw(scale);
    std::vector<kolvane::RenditionRecord> exact, others;
    for (const auto& r : layer.renditions()) {
        if (!r)
            continue;
        if (wanted && kolvane::renditionContentScaleFromRaw(r->scale()) == wanted)
            exact.push_back(r);
        else
            others.push_back(r);
    }
    std::reverse(others.begin(), others.end());
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& a, const auto& b) { return a->scale() > b->scale(); });
    exact.insert(exact.end(), others.begin(), others.end());
    return exact;
}

} // namespace

kolvane::RenditionRecord chooseRendition(const kolvane::MutableNamedLayerImage& layer,
                                         double scale) {
    for (const auto& r : byPreference(layer, scale))
        if (!r->image().isNull())
            return r;
    return {};
}

QColorSpace colorSpaceFor(glintra::KctGamut gamut) {
    return QColorSpace(gamut == glintra::KctGamut::P3 ? QColorSpace::DisplayP3 : QColorSpace::SRgb);
}

QImage convertedForCatalog(const QImage& image, const QColorSpace& target) {
    // More than 32 bits per pixel selects the 16-bit channel format, so deep images are not cut to
    // 8 bits.
    const bool deep = image.depth() > 32;
    QImage out = image.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    // Tagging changes no pixels, but it must precede the conversion, which needs a valid source
    // space.
    if (!out.colorSpace().isValid())
        out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    if (out.colorSpace() != target)
        out.convertToColorSpace(target);
    return out;
}

std::optional<glintra::KctContents> compile(const std::vector<kolvane::LayerRecord>& backToFront,
                                            Size canvas, int scale, glintra::KctGamut gamut,
                                            QString* why, const CompileOptions& options) {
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
    Flattener flattener(canvas, scale, space);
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
        // One layer at a time: its image is decoded (when loaded), converted, drawn and
        // encoded before the next one is looked at.
        QImage converted;
        kolvane::RenditionRecord chosen;
        for (const auto& r : byPreference(*record, scale)) {
            const foundation::Image image = options.loadImage ? options.loadImage(*r) : r->image();
            if (image.isNull())
                continue;
            chosen = r;
            converted = convertedForCatalog(image.bitmap(), space);
            break;
        }
        if (chosen) {
            layer.scale = chosen->scale();
            layer.size = chosen->size();
        }
        if (!storable(layer.frame) || !storable(layer.size) || !std::isfinite(layer.scale))
            return fail(foundation::text(kFrameOutOfRange));
        flattener.draw(layer, converted);
        if (options.encodeEachLayer && !converted.isNull()) {
            QString encodeError;
            layer.png = glintra::encodeCatalogPng(converted, &encodeError);
            if (!layer.png)
                return fail(encodeError);
        } else {
            layer.image = std::move(converted);
        }
        contents.layers.push_back(std::move(layer));
    }
    contents.flattened = flattener.finish();
    return contents;
}

} // namespace trelmak
