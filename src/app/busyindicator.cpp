/*
 * Paints a ring of fading spokes and turns it with a timer. Each tick moves the current step on by
 * one and asks for a repaint, and painting derives every spoke's opacity from its distance to that
 * step. The show and hide events start and stop the timer, so a hidden indicator causes no
 * wakeups.
 */
#include "app/busyindicator.h"

#include <QPainter>

namespace kolvane {

namespace {
constexpr int kSpokes = 12;
// One full turn takes 12 steps of 80 ms, just under a second.
constexpr int kStepMilliseconds = 80;
} // namespace

BusyIndicator::BusyIndicator(ControlSize size, QWidget* parent) : QWidget(parent), size_(size) {
    // Clicks go through to whatever lies beneath the indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_.setInterval(kStepMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

QSize BusyIndicator::sizeHint() const {
    return size_ == ControlSize::small ? QSize(16, 16) : QSize(32, 32);
}

void BusyIndicator::setColor(const QColor& color) {
    color_ = color;
    update();
}

QColor BusyIndicator::color() const {
    return color_.isValid() ? color_ : palette().color(QPalette::WindowText);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The step is kept, so the ring resumes where it stopped when shown again.
    timer_.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.5;
    // The width scales with the ring but never drops below 1.5: a side of 16 gives 1.5 instead of
    // 1.33, a side of 32 gives 2.67.
    QPen pen(color(), qMax(1.5, side / 12.0), Qt::SolidLine, Qt::RoundCap);
    QColor color = pen.color();
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the brightest; the ones behind it fade out.
        const int age = (step_ - i + kSpokes) % kSpokes;
        // Age 0 is opaque and age 11 has an alpha of 0.25. Adding the spoke count above keeps the
        // age from going negative: step 2 and spoke 5 give 9.
        color.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
        pen.setColor(color);
        p.setPen(pen);
        p.save();
        p.rotate(360.0 * i / kSpokes);
        // The round cap reaches half a pen width past the end point, so the line stops that much
        // short of the outer radius. With a side of 16 it runs from -4 to -7.25.
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        p.restore();
    }
}

} // namespace kolvane
