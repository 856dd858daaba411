/*
 * Places a frameless window beside an anchor, cuts it to the shape of a box with an arrow and
 * closes it on outside input. reposition is the centre: showing, a layout change and a move or
 * resize of the owner window all lead to it, and it asks for the anchor afresh, closing the
 * popover if there is none. It also sets the arrow's position, from which outline builds the path
 * for both the mask and the border. Presses and keys arrive through a filter on the whole
 * application, and closing passes through dismiss.
 */
#include "app/popover.h"

#include "app/style.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace kolvane {

Popover::Popover(QWidget* owner, AnchorProvider anchor)
    : QWidget(owner->window(), Qt::Tool | Qt::FramelessWindowHint), ownerWindow_(owner->window()),
      anchor_(std::move(anchor)) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The document window stays the active one, so its shortcuts keep working.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setLayoutDirection(owner->layoutDirection());
    arrowEdge_ = layoutDirection() == Qt::RightToLeft ? Qt::RightEdge : Qt::LeftEdge;
    auto* row = new QHBoxLayout(this);
    // The window's size follows the content's size hint, so new content resizes it without further
    // calls.
    row->setSizeConstraint(QLayout::SetFixedSize);
    // Room for the arrow on its side.
    row->setContentsMargins(arrowEdge_ == Qt::LeftEdge ? kArrowLength : 0, 0,
                            arrowEdge_ == Qt::RightEdge ? kArrowLength : 0, 0);
    qApp->installEventFilter(this);
}

void Popover::setContent(QWidget* content) {
    if (content_)
        content_->deleteLater();
    content_ = content;
    layout()->addWidget(content_);
}

Popover::~Popover() {
    qApp->removeEventFilter(this);
}

bool Popover::requestDismissal() {
    if (preventDismissal_)
        return false;
    dismiss();
    return true;
}

// The flag is set first, so a call that comes back here during hide or from a slot of the signal
// returns at once. close comes last because WA_DeleteOnClose makes it delete the popover.
void Popover::dismiss() {
    if (dismissed_)
        return;
    dismissed_ = true;
    qApp->removeEventFilter(this);
    hide();
    emit dismissed();
    close();
}

void Popover::reposition() {
    if (dismissed_)
        return;
    const std::optional<QRect> anchor = anchor_ ? anchor_() : std::nullopt;
    if (!anchor) {
        dismiss();
        return;
    }
    anchorRect_ = *anchor;
    const QSize size = sizeHint().expandedTo(minimumSize());
    const bool leading = arrowEdge_ == Qt::LeftEdge;
    // QRect::right() is the last column inside the rectangle: an anchor at 100 with width 20 gives
    // 119, and the popover starts at 120.
    int x = leading ? anchor->right() + 1 : anchor->left() - size.width();
    int y = anchor->center().y() - size.height() / 2;
    // Kept on the anchor's screen; the arrow still points at the anchor.
    if (QScreen* screen = QGuiApplication::screenAt(anchor->center())) {
        const QRect area = screen->availableGeometry();
        // std::clamp needs an upper bound no lower than the lower one. The inner max ensures that
        // when the popover is taller than the screen, which then pins it to the top.
        y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height()));
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
    }
    // Keeps the arrow's base off the rounded corners: 8 + 9 = 17, so in a popover 100 high the
    // arrow's centre stays between 17 and 83.
    const int edgeRoom = kCornerRadius + kArrowWidth / 2;
    arrowCentre_ = std::clamp(anchor->center().y() - y, edgeRoom,
                              std::max(edgeRoom, size.height() - edgeRoom));
    move(x, y);
    update();
    // The arrow can move while the size stays the same, and then no resize event would renew the
    // mask. The handler ignores its argument, so null will do; it must not start to use it.
    resizeEvent(nullptr);
}

// With the arrow on the left and no inset, the box starts at x = 9 and the tip lies at 0. The
// arrow's base reaches one pixel into the box, so the union is a single contour with no line
// between the two.
QPainterPath Popover::outline(qreal inset) const {
    const QRectF box =
        QRectF(rect()).adjusted((arrowEdge_ == Qt::LeftEdge ? kArrowLength : 0) + inset, inset,
                                (arrowEdge_ == Qt::RightEdge ? -kArrowLength : 0) - inset, -inset);
    QPainterPath path;
    path.addRoundedRect(box, kCornerRadius, kCornerRadius);
    const qreal edge = arrowEdge_ == Qt::LeftEdge ? box.left() : box.right();
    const qreal tip = arrowEdge_ == Qt::LeftEdge ? inset : width() - inset;
    QPainterPath arrow;
    arrow.moveTo(edge + (arrowEdge_ == Qt::LeftEdge ? 1 : -1), arrowCentre_ - kArrowWidth / 2.0);
    arrow.lineTo(tip, arrowCentre_);
    arrow.lineTo(edge + (arrowEdge_ == Qt::LeftEdge ? 1 : -1), arrowCentre_ + kArrowWidth / 2.0);
    arrow.closeSubpath();
    return path.united(arrow);
}

void Popover::resizeEvent(QResizeEvent*) {
    // A window without a compositor cannot be see-through: the shape itself is cut out.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painted unsmoothed: the window's shape is cut to whole pixels.
    painter.fillRect(rect(), style::popoverBackgroundColor(palette()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style::popoverBorderColor(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel of inset puts the one-pixel pen on pixel centres and keeps the whole stroke
    // inside the mask.
    painter.drawPath(outline(0.5));
}

bool Popover::event(QEvent* event) {
    if (event->type() == QEvent::Show)
        reposition();
    else if (event->type() == QEvent::LayoutRequest) {
        // The base class is called here and its result returned, so the event does not reach it a
        // second time below.
        const bool handled = QWidget::event(event);
        reposition();
        return handled;
    }
    return QWidget::event(event);
}

// Returning false passes the event on to its receiver. Only an Escape that closed the popover is
// consumed; while dismissal is prevented, Escape goes on as usual.
bool Popover::eventFilter(QObject* watched, QEvent* event) {
    if (dismissed_ || !isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Widgets only: the events also pass the windows that hold them.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget == this || isAncestorOf(widget))
            return false;
        // The anchor toggles the popover itself.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (anchorRect_.contains(global))
            return false;
        // The press is not swallowed: a click on another control closes the popover and still
        // works that control.
        requestDismissal();
        return false;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Escape counts only in the popover or its owner window, so one pressed in a dialog on top
        // is left to that dialog.
        if (key->key() != Qt::Key_Escape || !widget ||
            (widget->window() != this && widget->window() != ownerWindow_))
            return false;
        return requestDismissal();
    }
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == ownerWindow_)
            reposition();
        return false;
    default:
        return false;
    }
}

} // namespace kolvane
