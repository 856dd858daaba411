#pragma once

// Hosting trees in the layer host's tests: layers built without animations, pixel
// comparisons, and keeping images for a look.

#include "compositing/layer.h"
#include "compositing/transaction.h"
#include "testpictures.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <initializer_list>
#include <memory>

namespace hosttesting {

using compositing::Color;
using compositing::Layer;
using compositing::Transaction;
using compositing::TransformLayer;
using foundation::DmImage;
using foundation::Rect;

// Keeps the images for a look when KOLVANE_SCREENSHOT_DIR names a folder.
inline void keep(const QImage& image, const QString& name) {
    testing_support::keepPicture(image, name);
}

// Commits what a test left open and lets the event loop deliver what the commits posted.
inline void commitOpenTransactions() {
    while (Transaction::depth() > 0)
        Transaction::commit();
    QCoreApplication::processEvents();
}

// Changes made with actions disabled, committed at once.
template <typename F> void instantly(F&& change) {
    Transaction::begin();
    Transaction::setDisableActions(true);
    change();
    Transaction::commit();
}

// New layers, set up without animating from their defaults.
inline std::shared_ptr<Layer> solid(const Rect& frame, const Color& color) {
    auto l = Layer::create();
    instantly([&] {
        l->setFrame(frame);
        l->setBackgroundColor(color);
    });
    return l;
}

inline std::shared_ptr<TransformLayer> stage(const Rect& frame) {
    auto l = TransformLayer::create();
    instantly([&] { l->setFrame(frame); });
    return l;
}

inline bool near(QRgb p, QColor c, int tolerance = 3) {
    return std::abs(qRed(p) - c.red()) <= tolerance &&
           std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance &&
           std::abs(qAlpha(p) - c.alpha()) <= tolerance;
}

inline QString str(QRgb p) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(qRed(p))
        .arg(qGreen(p))
        .arg(qBlue(p))
        .arg(qAlpha(p));
}

// A picture of cells in the colours, for image layers.
inline DmImage picture(int w, int h, std::initializer_list<QColor> colours) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    int i = 0;
    const int n = int(colours.size());
    for (const QColor& c : colours) {
        p.fillRect(QRectF(w * i / double(n), 0, w / double(n), h), c);
        ++i;
    }
    p.end();
    return DmImage(image);
}

} // namespace hosttesting
