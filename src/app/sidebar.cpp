/*
 * Reveals a fixed-width panel by changing only the container's own width. setRevealedWidth sets
 * that width, the resize event then places the content, and painting uses the same contentRect and
 * dividerRect, so the tint and the content stay together. The content is not made narrower; what
 * does not fit is clipped at this widget's edge.
 */
#include "app/sidebar.h"

#include "app/style.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace kolvane {

SideBar::SideBar(Position position, QWidget* content, int contentWidth, QWidget* parent)
    : QWidget(parent), position_(position), content_(content), contentWidth_(contentWidth) {
    content_->setParent(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(fullWidth());
}

QSize SideBar::sizeHint() const {
    return QSize(width(), content_->sizeHint().height());
}

QSize SideBar::minimumSizeHint() const {
    return QSize(width(), 0);
}

void SideBar::setRevealedWidth(int width) {
    setFixedWidth(qBound(0, width, fullWidth()));
}

// Left-to-right geometry first; visualRect mirrors it for right-to-left layouts, where the
// leading edge is on the right.
QRect SideBar::contentRect() const {
    // With a content width of 200 the full width is 201. At a revealed width of 101 on the leading
    // side, hidden is 100, so the content runs from -100 to 100 and the divider takes the last
    // pixel column, at x = 100.
    const int hidden = fullWidth() - width();
    const int x = position_ == Position::leading ? -hidden : kDividerWidth;
    return QStyle::visualRect(layoutDirection(), rect(), QRect(x, 0, contentWidth_, height()));
}

QRect SideBar::dividerRect() const {
    const int x = position_ == Position::leading ? width() - kDividerWidth : 0;
    return QStyle::visualRect(layoutDirection(), rect(), QRect(x, 0, kDividerWidth, height()));
}

void SideBar::layoutContent() {
    content_->setGeometry(contentRect());
}

void SideBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

void SideBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new direction mirrors the content without changing the size, so no resize event would move
    // it.
    if (event->type() == QEvent::LayoutDirectionChange)
        layoutContent();
}

void SideBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(contentRect(), style::sidebarBackgroundColor(palette()));
    p.fillRect(dividerRect(), style::sidebarDividerColor(palette()));
}

} // namespace kolvane
