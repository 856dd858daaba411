#include "app/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kolvane::symbols {

namespace {
// A window outline with one side pane drawn filled: the pane shows which sidebar the
// button shows or hides.
void paintSidebar(QPainter& p, const QRectF& box, bool leading, const QColor& color) {
    const qreal stroke = box.width() / 12.0;
    const QRectF frame = box.adjusted(stroke, box.height() * 0.16, -stroke, -box.height() * 0.16);
    const qreal radius = frame.height() * 0.18;
    p.setPen(QPen(color, stroke));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, radius, radius);
    const qreal paneWidth = frame.width() * 0.34;
    const qreal x = leading ? frame.left() + paneWidth : frame.right() - paneWidth;
    p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    // Two short lines in the pane, like list rows.
    const qreal inset = stroke * 1.6;
    const qreal left = leading ? frame.left() + inset : x + inset;
    const qreal right = leading ? x - inset : frame.right() - inset;
    for (int row = 0; row < 2; ++row) {
        const qreal y = frame.top() + frame.height() * (0.33 + 0.2 * row);
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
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
