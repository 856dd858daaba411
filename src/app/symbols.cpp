/*
 * Draws the window's icons from lines and paths, so they stay sharp at different sizes and take
 * the caller's colour. paint() picks the drawing for a symbol and can be used on a live painter;
 * icon() runs it through render() into pixmaps for two pixel densities. Shapes are laid out on a
 * grid 20 units across, with the unit taken from the box width alone, so the vertical layout
 * counts on a square box. The helpers change pen and brush freely because paint() saves and
 * restores the painter around them. The warning icon stands apart, with its own 16-unit grid and
 * fixed colours.
 */
#include "app/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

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
    // In a 20-unit box the frame is 16 units wide, so the pane takes 6.08: the divider stands at x
    // = 8.08 for the leading side and 11.92 for the trailing one.
    const qreal paneWidth = frame.width() * 0.38;
    const qreal x = leading ? frame.left() + paneWidth : frame.right() - paneWidth;
    p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    // The pane itself, lightly filled.
    QColor fill = color;
    fill.setAlphaF(0.3);
    const QRectF pane = leading ? QRectF(frame.topLeft(), QPointF(x, frame.bottom()))
                                : QRectF(QPointF(x, frame.top()), frame.bottomRight());
    // Intersecting with the rounded frame keeps the tint inside its corners; the bare pane
    // rectangle would stick out there.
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
    // Starts at the left end (180 degrees) and sweeps clockwise over the top. The line before ends
    // exactly where the arc begins, so no extra joining segment appears.
    shackle.arcTo(QRectF(left, top, shackleWidth, shackleWidth), 180, -180);
    shackle.lineTo(left + shackleWidth, closed ? bottom : top + shackleWidth);
    p.drawPath(shackle);
    // The body comes after the shackle to cover the round line ends that reach into it, and has no
    // pen so that it keeps its exact size.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(body, 2 * unit, 2 * unit);
}

// The lines come already scaled to the box. Round caps add half the width at each end: a plus bar
// from 4 to 16 with width 1.6 covers 3.2 to 16.8.
void strokeLines(QPainter& p, const QColor& color, qreal width,
                 std::initializer_list<QLineF> lines) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QLineF& line : lines)
        p.drawLine(line);
}

void paintStar(QPainter& p, const QRectF& box, const QColor& color) {
    const qreal unit = box.width() / 20.0;
    // The top point reaches 8.4 units above the centre but the lower points only about 6.8 below
    // it. Moving the centre down by 0.8 leaves an equal margin of about 2.4 at top and bottom.
    const QPointF centre = box.center() + QPointF(0, 0.8 * unit);
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2 ? 3.6 : 8.4) * unit;
        // Ten corners 36 degrees apart, alternating outer and inner radius. y grows downwards, so
        // -90 degrees puts the first, outer corner at the top.
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    p.setPen(QPen(color, 1.4 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(star);
}

// A framed picture (hills and a sun) in front of a second frame that peeks out at the top
// right.
void paintPictureOnRectangle(QPainter& p, const QRectF& box, bool filled, const QColor& color) {
    const qreal u = box.width() / 20.0;
    auto at = [&](qreal x, qreal y) { return box.topLeft() + QPointF(x * u, y * u); };
    const QRectF front(at(1.5, 7), QSizeF(13 * u, 10 * u));
    const QRectF back(at(5.5, 3), QSizeF(13 * u, 10 * u));
    const qreal radius = 2 * u;
    const qreal stroke = 1.4 * u;

    QPainterPath frontPath;
    frontPath.addRoundedRect(front, radius, radius);
    // The back frame shows only where the front one (with a small gap) does not cover it.
    QPainterPath gap;
    gap.addRoundedRect(front.adjusted(-1.5 * u, -1.5 * u, 1.5 * u, 1.5 * u), radius, radius);
    QPainterPath visible;
    visible.addRect(box);
    // The clip must end with the back frame: the front picture lies wholly inside the gap and
    // would vanish under it.
    p.save();
    p.setClipPath(visible.subtracted(gap));
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(back, radius, radius);
    p.restore();

    QPolygonF hills;
    hills << at(3, 15.5) << at(6.5, 11.5) << at(9, 14) << at(10.5, 12.5) << at(13, 15.5);
    const QPointF sun = at(11, 9.8);
    const qreal sunRadius = 1.1 * u;
    // The filled form leaves hills and sun as holes that show the background. The sun ends at y =
    // 10.9, above the highest peak at 11.5; if they overlapped, the path's odd-even fill would
    // paint the shared part instead of cutting it.
    if (filled) {
        QPainterPath cutOut;
        cutOut.addPolygon(hills);
        cutOut.closeSubpath();
        cutOut.addEllipse(sun, sunRadius, sunRadius);
        p.fillPath(frontPath.subtracted(cutOut), color);
        return;
    }
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frontPath);
    p.drawPolyline(hills);
    // A thinner pen keeps the small sun open: with a radius of 1.1 units and a 1.12-unit line, a
    // hole of radius 0.54 remains.
    p.setPen(QPen(color, stroke * 0.8));
    p.drawEllipse(sun, sunRadius, sunRadius);
}

// size is in logical pixels: 20 at a ratio of 2 makes a 40 x 40 pixmap. The ratio is set before
// the painter starts, so drawing still uses 0 to 20.
QPixmap render(Symbol symbol, const QColor& color, int size, qreal dpr) {
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paint(p, symbol, QRectF(0, 0, size, size), color);
    return pixmap;
}
} // namespace

void paint(QPainter& p, Symbol symbol, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = box.width() / 20.0;
    auto at = [&](qreal x, qreal y) { return box.topLeft() + QPointF(x * u, y * u); };
    // There is no default case: a value without a case here draws nothing.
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
    case Symbol::plus:
        strokeLines(p, color, 1.6 * u, {{at(10, 4), at(10, 16)}, {at(4, 10), at(16, 10)}});
        break;
    case Symbol::minus:
        strokeLines(p, color, 1.6 * u, {{at(4, 10), at(16, 10)}});
        break;
    case Symbol::crossMark:
        strokeLines(p, color, 2 * u, {{at(6, 6), at(14, 14)}, {at(14, 6), at(6, 14)}});
        break;
    case Symbol::star:
        paintStar(p, box, color);
        break;
    case Symbol::pictureOnRectangle:
        paintPictureOnRectangle(p, box, false, color);
        break;
    case Symbol::pictureOnRectangleFilled:
        paintPictureOnRectangle(p, box, true, color);
        break;
    }
    p.restore();
}

namespace {
// Takes no colour, so the sign looks the same in light and dark palettes.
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
    // Without a pen the dot keeps its radius of 1 unit. It starts at 11, half a unit below the
    // bar, whose round cap ends at 10.5.
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(QPointF(8 * unit, 12.0 * unit), 1.0 * unit, 1.0 * unit);
    return pixmap;
}
} // namespace

// Both densities go into one icon, and Qt picks the pixmap that suits the screen. The colour is
// baked in, so a palette change needs a new icon.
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
