/*
 * Builds the title rows, dividers and sections that the panels are made of. A section stacks a
 * title over the content it is given, and its layout takes ownership of both. The delicate part is
 * the title label, which has to fit any width: it decides from its present font and width whether
 * the text is shortened, and drawing and tooltip both follow that one decision.
 */
#include "app/panelsection.h"

#include "app/style.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace kolvane {

namespace {
constexpr QMargins kTitleInsets{20, 10, 20, 10}; // left, top, right, bottom

// A title row's text. A title too long for the panel (a layer named after a long file
// name) must not widen the panel: it is drawn shortened with an ellipsis, and its tooltip
// shows it whole. text() stays the whole title.
class TitleLabel final : public QLabel {
public:
    // The Ignored policy keeps the text's width out of the layout's reckoning, so the label takes
    // whatever width the panel has.
    TitleLabel() {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void setTitle(const QString& title) {
        setText(title);
        syncToolTip();
    }

    // Wide enough for the margins and a single ellipsis. QLabel's own minimum would be the width
    // of the whole text and would keep the panel from getting narrower.
    QSize minimumSizeHint() const override {
        const QMargins m = contentsMargins();
        return {m.left() + m.right() + fontMetrics().horizontalAdvance(QChar(0x2026)),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        syncToolTip();
    }

    // A new font changes the text's width without a resize. PanelTitle sets its font after the
    // title, so the tooltip has to be worked out again here.
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange)
            syncToolTip();
    }

    // Text that fits is left to QLabel; otherwise the elided text is drawn with the label's own
    // alignment, palette and enabled state.
    void paintEvent(QPaintEvent* e) override {
        if (!isShortened()) {
            QLabel::paintEvent(e);
            return;
        }
        QPainter p(this);
        const QRect r = contentsRect();
        style()->drawItemText(&p, r, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, r.width()),
                              foregroundRole());
    }

private:
    // Measures against the width inside the margins: with insets of 20 on both sides, a label 200
    // wide has 160 for its text.
    bool isShortened() const {
        return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
    }
    void syncToolTip() { setToolTip(isShortened() ? text() : QString()); }
};
} // namespace

// Without the plain format QLabel guesses from the text, and a layer name with tags in it could be
// shown as markup.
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

// The colour is looked up at each paint, so no copy of it can go stale when the palette changes.
void HorizontalDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), style::separatorColor(palette()));
}

PanelTitle::PanelTitle(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = new TitleLabel;
    label->setTitle(title);
    label_ = label;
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

void PanelTitle::setTitle(const QString& title) {
    // The cast holds because the constructor stores a TitleLabel in label_ and nothing reassigns
    // it. Calling setText instead would leave the old tooltip in place.
    static_cast<TitleLabel*>(label_)->setTitle(title);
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

// Unlike PanelSection, this keeps the layout's default spacing between the subtitle and the
// content.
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
