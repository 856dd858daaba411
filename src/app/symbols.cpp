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

// A filled padlock; the open one has its shackle lifted and swung to the right.
void paintLock(QPainter& p, const QRectF& box, bool closed, const QColor& color) {
    const qreal unit = box.width() / 20.0;
    const QRectF body(box.left() + 4 * unit, box.top() + 9 * unit, 12 * unit, 9 * unit);
    const qreal stroke = 2.2 * unit;
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal shackleWidth = 7.6 * unit;
    const qreal left = closed ? body.center().x() - shackleWidth / 2 : body.right() - 2.2 * unit;
    const qreal bottom = closed ? body.top() : body.top() - 2 * unit;
    const qreal top = box.top() + (closed ? 2.5 * unit : 1.5 * unit);
    QPainterPath shackle;
    shackle.moveTo(left, bottom);
    shackle.lineTo(left, top + shackleWidth / 2);
    shackle.arcTo(QRectF(left, top, shackleWidth, shackleWidth), 180, -180);
    shackle.lineTo(left + shackleWidth, closed ? bottom : top + shackleWidth);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(body, 2 * unit, 2 * unit);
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
    case Symbol::lockClosed:
        paintLock(p, box, true, color);
        break;
    case Symbol::lockOpen:
        paintLock(p, box, false, color);
        break;
    }
    return pixmap;
}

QPixmap renderWarning(int size, qreal dpr) {
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    QPainterPath triangle;
    triangle.moveTo(8 * unit, 1.2 * unit);
    triangle.lineTo(15.2 * unit, 14.4 * unit);
    triangle.lineTo(0.8 * unit, 14.4 * unit);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(196, 140, 0), 1.0 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 204, 0));
    p.drawPath(triangle);
    const QColor mark(40, 30, 0);
    p.setPen(QPen(mark, 1.8 * unit, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8 * unit, 5.6 * unit), QPointF(8 * unit, 9.6 * unit));
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(QPointF(8 * unit, 12.0 * unit), 1.0 * unit, 1.0 * unit);
    return pixmap;
}
} // namespace

QIcon icon(Symbol symbol, const QColor& color, int size) {
    QIcon result;
    for (qreal dpr : {1.0, 2.0})
        result.addPixmap(render(symbol, color, size, dpr));
    return result;
}

QIcon warningIcon(int size) {
    QIcon result;
    for (qreal dpr : {1.0, 2.0})
        result.addPixmap(renderWarning(size, dpr));
    return result;
}

} // namespace kolvane::symbols
