#include "app/panelsection.h"

#include "app/style.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kolvane {

namespace {
constexpr QMargins kTitleInsets{20, 10, 20, 10}; // left, top, right, bottom
} // namespace

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

HorizontalDivider::HorizontalDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HorizontalDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), style::separatorColor(palette()));
}

PanelTitle::PanelTitle(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    label_ = plainLabel(title);
    label_->setFont(style::headlineFont());
    label_->setContentsMargins(kTitleInsets);
    // An empty title keeps the row's height: the height comes from the font, not the text.
    label_->setMinimumHeight(QFontMetrics(label_->font()).height() + kTitleInsets.top() +
                             kTitleInsets.bottom());
    label_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    column->addWidget(label_);
    divider_ = new HorizontalDivider;
    column->addWidget(divider_);
}

PanelSection::PanelSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new PanelTitle(title);
    column->addWidget(title_);
    column->addWidget(content_);
}

PanelSubSection::PanelSubSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    subtitle_ = plainLabel(title);
    QFont font = style::subheadlineFont();
    font.setBold(true);
    subtitle_->setFont(font);
    column->addWidget(subtitle_, 0, Qt::AlignLeading);
    column->addWidget(content_);
}

} // namespace kolvane
