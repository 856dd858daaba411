/*
 * Wraps a named layer stack and its images behind the Jr interfaces and flattens the stack into
 * one sRGB picture. Images are looked up at the preview scale when asked for, not in advance. The
 * flattening goes through the same wrappers as outside callers do, so both see the same order,
 * frames and blend modes.
 */
#include "preview/bridgednamedlayerstack.h"

#include "preview/flatcompositing.h"
#include "preview/flatpreviewlog.h"

#include <QColorSpace>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace kolvane {

using foundation::DmImage;
using foundation::Image;

namespace {

// The longest side of a flattened picture, in pixels.
constexpr double kMaximumFlattenedSide = 16384;

// Layer images are drawn in the picture's colour space.
QImage inSRGB(const QImage& bitmap) {
    const QColorSpace srgb(QColorSpace::SRgb);
    // Without a valid colour space there is nothing to convert from, so such a bitmap is used as
    // it is; a failed conversion also falls back to the original instead of losing the layer.
    if (!bitmap.colorSpace().isValid() || bitmap.colorSpace() == srgb)
        return bitmap;
    QImage converted = bitmap.convertedToColorSpace(srgb);
    return converted.isNull() ? bitmap : converted;
}

} // namespace

BridgedNamedLayerImage::BridgedNamedLayerImage(NamedLayerImage namedLayerImage,
                                               RenditionContentScale previewScale)
    : namedLayerImage_(std::move(namedLayerImage)), previewScale_(previewScale) {}

QString BridgedNamedLayerImage::name() const {
    return namedLayerImage_.name;
}

foundation::Rect BridgedNamedLayerImage::frame() const {
    return namedLayerImage_.frame;
}

double BridgedNamedLayerImage::opacity() const {
    return namedLayerImage_.opacity;
}

std::int32_t BridgedNamedLayerImage::blendMode() const {
    return std::int32_t(namedLayerImage_.blendMode);
}

Image BridgedNamedLayerImage::imageObj() const {
    Image image = namedLayerImage_.image(previewScale_);
    // A missing image becomes one with a null bitmap, which flattenedImage skips.
    return image ? image : Image(QImage());
}

BridgedNamedLayerStack::BridgedNamedLayerStack(NamedLayerStack namedLayerStack,
                                               RenditionContentScale previewScale)
    : namedLayerStack_(std::move(namedLayerStack)), previewScale_(previewScale) {}

QString BridgedNamedLayerStack::name() const {
    return namedLayerStack_.name;
}

std::vector<std::shared_ptr<JrNamedLayerImage>> BridgedNamedLayerStack::layers() const {
    std::vector<std::shared_ptr<JrNamedLayerImage>> result;
    result.reserve(namedLayerStack_.layers.size());
    // Reverses the stored order. flattenedImage draws in the returned order, so the last stored
    // layer is painted first and the first stored one ends up on top.
    for (auto it = namedLayerStack_.layers.rbegin(); it != namedLayerStack_.layers.rend(); ++it)
        result.push_back(std::make_shared<BridgedNamedLayerImage>(*it, previewScale_));
    return result;
}

foundation::Size BridgedNamedLayerStack::size() const {
    return namedLayerStack_.size;
}

double BridgedNamedLayerStack::scale() const {
    return rawValue(previewScale_);
}

double BridgedNamedLayerStack::flattenedPixelRatio() {
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a GUI application there is no screen to ask, so the ratio is 1.
    return app ? std::max(1.0, app->devicePixelRatio()) : 1.0;
}

DmImage BridgedNamedLayerStack::flattenedImage() const {
    const foundation::Size canvas = namedLayerStack_.size;
    // The negated test also rejects NaN.
    if (!canvas.isFinite() || !(canvas.width > 0 && canvas.height > 0))
        return {};
    double ratio = flattenedPixelRatio();
    // Caps the longer side: a 10000 x 100 canvas at ratio 2 drops to 1.6384 and becomes 16384 x
    // 164 pixels. The ratio may fall below 1.
    ratio = std::min(ratio, kMaximumFlattenedSide / std::max(canvas.width, canvas.height));
    // The area grows with the square of the ratio, hence the root.
    ratio = std::min(ratio, std::sqrt(kMaximumFlattenedPixels / (canvas.width * canvas.height)));
    const int pixelWidth = std::max(1, int(std::lround(canvas.width * ratio)));
    const int pixelHeight = std::max(1, int(std::lround(canvas.height * ratio)));
    QImage picture(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        qCWarning(lcFlatPreview, "No memory for a flattened picture of %d x %d pixels", pixelWidth,
                  pixelHeight);
        return {};
    }
    // A new QImage has uninitialised pixels, so it must be cleared before anything is blended onto
    // it.
    picture.fill(Qt::transparent);
    picture.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // Taken from the rounded pixel sizes, so a frame that covers the canvas reaches the picture's
    // edges exactly.
    const double sx = pixelWidth / canvas.width, sy = pixelHeight / canvas.height;
    for (const auto& layer : layers()) {
        const Image image = layer->imageObj();
        const foundation::Rect f = layer->frame();
        if (image.bitmap().isNull() || !f.isFinite() || f.isEmpty())
            continue;
        // The picture's drawing space starts at its bottom left, where a frame (x, y, w, h)
        // counted from the top left lies at (x, H - y - h); that is the same place in the
        // bitmap, whose rows run from the top. The layer's opacity is not applied.
        const QRectF target(f.x() * sx, f.y() * sy, f.width() * sx, f.height() * sy);
        drawImage(picture, target, inSRGB(image.bitmap()),
                  compositingOperationForBlendMode(layer->blendMode()));
    }
    return DmImage(std::move(picture));
}

} // namespace kolvane
