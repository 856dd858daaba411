/*
 * Paints square test pictures with QPainter and assembles them into HKST layer stacks. Shapes are
 * sized as fractions of the requested side, so a smaller picture keeps the same composition. The
 * stack builders start from the format's own stack, append layers from front to back and fit the
 * canvas last, once every frame is known.
 */
#include "previewfixtures.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace previewtest {

using kolvane::NamedLayerImage;
using kolvane::NamedLayerRendition;
using kolvane::NamedLayerStack;

NamedLayerImage layer(const QString& name, const QImage& image, foundation::Rect frame,
                      double opacity) {
    // Ids are fresh on each call, so two stacks built with the same arguments still differ in
    // their layer ids.
    NamedLayerImage l;
    l.id = QUuid::createUuid();
    l.name = name;
    l.frame = frame;
    l.opacity = opacity;
    if (!image.isNull()) {
        NamedLayerRendition r;
        r.id = QUuid::createUuid().toString();
        // The bitmap gets the frame's size in points: 1024 pixels in a 512 point frame make two
        // pixels per point, which is what the scale of 2 states.
        r.image = foundation::Image(image, foundation::Size{frame.width(), frame.height()});
        r.scale = 2;
        l.renditions.push_back(r);
    }
    return l;
}

QImage backgroundPicture(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, pixels);
    g.setColorAt(0, QColor(20, 40, 120));
    g.setColorAt(1, QColor(20, 150, 150));
    p.fillRect(image.rect(), g);
    // For 1024 pixels the band starts at y 460.8 and is 102.4 high; its alpha of 60 lets the
    // gradient show through.
    p.fillRect(QRectF(0, pixels * 0.45, pixels, pixels * 0.1), QColor(255, 255, 255, 60));
    return image;
}

QImage foregroundPicture(int index, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and only the shape is painted below, so the rest
    // must be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(pixels / 2.0, pixels / 2.0);
    if (index == 0) {
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(30, 30, 60), pixels * 0.03));
        p.drawEllipse(centre, pixels * 0.3, pixels * 0.3);
    } else {
        // Every index other than 0 gives this same dot.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 140, 20));
        p.drawEllipse(centre, pixels * 0.14, pixels * 0.14);
    }
    return image;
}

QImage saturatedBackgroundPicture(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, pixels);
    g.setColorAt(0, QColor(20, 51, 123));
    g.setColorAt(1, QColor(16, 112, 120));
    p.fillRect(image.rect(), g);
    return image;
}

QImage starPicture(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath star;
    const QPointF centre(pixels / 2.0, pixels / 2.0);
    for (int i = 0; i < 10; ++i) {
        // Even corners are the tips and odd ones the notches. The angle starts at -90 degrees,
        // which is up because y grows downward, and advances 36 degrees a step; at 1024 pixels the
        // first tip is at (512, 163.84).
        const double r = pixels * (i % 2 ? 0.15 : 0.34);
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF corner = centre + QPointF(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            star.moveTo(corner);
        else
            star.lineTo(corner);
    }
    star.closeSubpath();
    p.fillPath(star, QColor(255, 210, 41));
    return image;
}

NamedLayerStack saturatedIconStack(int pixels) {
    NamedLayerStack stack = NamedLayerStack::forFormat(kolvane::LayeredFileFormat::hkst);
    stack.layers.push_back(layer(QStringLiteral("Star"), starPicture(pixels)));
    stack.layers.push_back(layer(QStringLiteral("Background"), saturatedBackgroundPicture(pixels)));
    stack.fitCanvasToLayers();
    return stack;
}

NamedLayerStack iconStack(int foregroundCount, int pixels) {
    NamedLayerStack stack = NamedLayerStack::forFormat(kolvane::LayeredFileFormat::hkst);
    // Counting down puts the highest index in front: a count of 2 gives Front 1, Front 0,
    // Background.
    for (int i = foregroundCount - 1; i >= 0; --i)
        stack.layers.push_back(
            layer(QStringLiteral("Front %1").arg(i), foregroundPicture(i, pixels)));
    stack.layers.push_back(layer(QStringLiteral("Background"), backgroundPicture(pixels)));
    stack.fitCanvasToLayers();
    return stack;
}

} // namespace previewtest
