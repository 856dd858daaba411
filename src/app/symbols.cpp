#include "app/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kolvane::symbols {

namespace {
// A window outline with one side pane tinted: the pane shows which sidebar the button
// shows or hides.
void paintSidebar(QPainter& p, const QRectF& box, bool leading, const QColor& color) {
    const qreal unit = box.width() / 20.0;
    const qreal stroke = 1.5 * unit;
    const QRectF frame = box.adjusted(2 * unit, 4 * unit, -2 * unit, -4 * unit);
    const qreal radius = 3 * unit;
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, radius, radius);
    const qreal paneWidth = frame.width() * 0.38;
    const qreal x = leading ? frame.left() + paneWidth : frame.right() - paneWidth;
    p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    // The pane itself, lightly filled.
    QColor fill = color;
    fill.setAlphaF(0.3);
    const QRectF pane = leading ? QRectF(frame.topLeft(), QPointF(x, frame.bottom()))
                                : QRectF(QPointF(x, frame.top()), frame.bottomRight());
    QPainterPath outline;
    outline.addRoundedRect(frame, radius, radius);
    QPainterPath paneArea;
    paneArea.addRect(pane);
    p.fillPath(outline.intersected(paneArea), fill);
}

QPixmap render(Symbol symbol, const QColor& color, int size, qreal dpr) {
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size, size);
    switch (symbol) {
    case Symbol::leadingSidebar:
        paintSidebar(p, box, true, color);
        break;
    case Symbol::trailingSidebar:
        paintSidebar(p, box, false, color);
        break;
    }
    return pixmap;
}
} // namespace

QIcon icon(Symbol symbol, const QColor& color, int size) {
    QIcon result;
    for (qreal dpr : {1.0, 2.0})
        result.addPixmap(render(symbol, color, size, dpr));
    return result;
}

} // namespace kolvane::symbols
