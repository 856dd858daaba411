/*
 * Builds document layers and stacks in memory, so the tests need no files. A test makes its layers
 * first and then hands them to stackOf, which takes them over as they are. Each call draws new
 * ids, so two layers built from equal arguments still differ by id.
 */
#include "flatfixtures.h"

#include <cmath>

namespace flattest {

// Scale 1 leaves the colour alone and scale 2 adds 10 to each channel, capped at 255; alpha is
// kept. Rounding is needed because (1.2 - 1) * 10 comes out just below 2 in floating point and
// would be cut to 1.
QColor renditionColor(QColor color, double scale) {
    const int step = int(std::lround((scale - 1) * 10));
    return QColor(std::min(255, color.red() + step), std::min(255, color.green() + step),
                  std::min(255, color.blue() + step), color.alpha());
}

NamedLayerImage solidLayer(const QString& name, foundation::Rect frame, QColor color,
                           BlendMode blend, double opacity, std::initializer_list<double> scales) {
    NamedLayerImage layer;
    layer.id = QUuid::createUuid();
    layer.name = name;
    layer.frame = frame;
    layer.opacity = opacity;
    layer.blendMode = blend;
    for (double scale : scales) {
        // Fractions of a pixel are dropped, and at least one pixel is kept each way, since a
        // QImage without width or height is null and could not be filled.
        QImage bitmap(std::max(1, int(frame.width() * scale)),
                      std::max(1, int(frame.height() * scale)), QImage::Format_ARGB32);
        bitmap.fill(renditionColor(color, scale));
        layer.renditions.push_back({QUuid::createUuid().toString(QUuid::WithoutBraces), name,
                                    foundation::Image(bitmap, frame.size), scale,
                                    foundation::DisplayGamut::sRGB, std::nullopt});
    }
    return layer;
}

NamedLayerImage emptyLayer(const QString& name, foundation::Rect frame) {
    NamedLayerImage layer;
    layer.id = QUuid::createUuid();
    layer.name = name;
    layer.frame = frame;
    return layer;
}

NamedLayerStack stackOf(foundation::Size canvas, std::vector<NamedLayerImage> layers) {
    NamedLayerStack stack;
    stack.id = QUuid::createUuid();
    stack.name = QStringLiteral("stack");
    stack.layers = std::move(layers);
    stack.size = canvas;
    // Keeps the canvas at the size given, even where layers reach beyond it.
    stack.canvasFittingStrategy = CanvasFittingStrategy::none;
    return stack;
}

} // namespace flattest
