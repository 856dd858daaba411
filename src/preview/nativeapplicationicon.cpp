#include "preview/nativeapplicationicon.h"

#include <QColorSpace>
#include <QPainter>

namespace kolvane {

using foundation::Image;
using foundation::Rect;
using foundation::Size;

namespace {

// What the image's bitmap reports as its own size (its pixels over its device pixel
// ratio), or the image's size when it has no bitmap.
Size measuredSize(const Image& image) {
    const QImage& bitmap = image.bitmap();
    if (bitmap.isNull())
        return image.size();
    return Size::fromQt(bitmap.deviceIndependentSize());
}

// Draws the image into its frame on a transparent canvas, in points with the origin at the
// top left, at the opacity; a null image when no canvas can be made. The canvas takes the
// bitmap's colour space, so the pixels are not converted.
Image redrawOntoCanvas(const Image& image, const Rect& frame, double opacity) {
    const int width = int(NativeApplicationIcon::size.width);
    const int height = int(NativeApplicationIcon::size.height);
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return Image();
    canvas.fill(Qt::transparent);
    const QColorSpace space = image.bitmap().colorSpace();
    canvas.setColorSpace(space.isValid() ? space : QColorSpace(QColorSpace::SRgb));
    if (!image.bitmap().isNull() && frame.isFinite()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.scale(NativeApplicationIcon::scale, NativeApplicationIcon::scale);
        painter.setOpacity(opacity);
        painter.drawImage(frame.toQt(), image.bitmap());
    }
    return Image(std::move(canvas), NativeApplicationIcon::size);
}

} // namespace

WrenJrNamedLayerStackLayer_Halvari::WrenJrNamedLayerStackLayer_Halvari(
    QString name, Image image, Rect frame, double opacity, foundation::BlendMode blendMode)
    : name_(std::move(name)), opacity_(opacity), blendMode_(blendMode) {
    if (measuredSize(image) == NativeApplicationIcon::size) {
        image_ = std::move(image);
        frame_ = frame;
        return;
    }
    image_ = redrawOntoCanvas(image, frame, opacity);
    frame_ = Rect(0, 0, NativeApplicationIcon::sizeInPoints.width,
                  NativeApplicationIcon::sizeInPoints.height);
}

std::shared_ptr<const NativeApplicationIcon>
NativeApplicationIcon::create(std::vector<StackLayer> stackLayers, std::optional<Error>* error) {
    if (stackLayers.empty()) {
        if (error)
            *error = Error();
        return nullptr;
    }
    return std::shared_ptr<const NativeApplicationIcon>(
        new NativeApplicationIcon(std::move(stackLayers)));
}

NativeApplicationIcon::NativeApplicationIcon(std::vector<StackLayer> stackLayers)
    : stackLayers_(std::move(stackLayers)) {
    backgroundImage_ = stackLayers_.front()->image();
    for (std::size_t i = 1; i < stackLayers_.size(); ++i) {
        const auto& layer = *stackLayers_[i];
        foregroundLayers_.push_back({layer.name(), layer.image(), layer.opacity()});
    }
}

} // namespace kolvane
