/*
 * Compares a layer's frame with the one its document requires and shows a yellow banner when they
 * differ. showLayer is the entry point: it asks requiredFrame for the rule, writes both values
 * into the message and remembers the layer's id. The banner's button leads back to fix, which
 * writes the required frame to that remembered layer through the undo stack. The text helpers make
 * sure that two different frames never look alike in the message.
 */
#include "app/layerwarnings.h"

#include "app/style.h"
#include "app/symbols.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace kolvane {

using foundation::L10nKey;
using foundation::Rect;
using foundation::Size;

namespace {
constexpr L10nKey<2> kWarnFrame{"LAYER_WARN_FRAME %@ NOT_SIZE %@"};
constexpr L10nKey<0> kWarnFix{"LAYER_WARN_FIX"};
// Both the rule and the fix use this constant, so the frame that the button writes is the one that
// ends the warning.
constexpr Rect kBackgroundFrame{0, 0, 512, 512};
constexpr int kBannerSpacing = 10;
constexpr qreal kBannerOpacity = 0.2;
constexpr int kBannerPadding = 10;
constexpr int kWarningIconSize = 16;
constexpr int kButtonMargin = 8;

// The shortest text that reads back as the same double. Fixed notation within ordinary
// magnitudes (the shortest form alone would write 100000 as "1e+05").
QString decimalString(double value) {
    // Ample for the fixed form within the limits below: a sign, "0.", four zeros and 17 digits
    // make 24 characters. Without those limits 1e300 would need 301 digits and not fit.
    char buffer[64];
    const double magnitude = std::abs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e15);
    const auto result =
        plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Text of digits and a minus sign alone is a whole number and gets a fraction: 512 becomes
    // "512.0". A point or an exponent, as in "12.5" or "1e+16", leaves the text as it is.
    bool whole = std::isfinite(value);
    for (QChar c : text)
        if (!c.isDigit() && c != u'-')
            whole = false;
    if (whole)
        text += QStringLiteral(".0");
    return text;
}

// On screen a wrapped message breaks between the pairs of numbers, never inside one.
QString keepPairsTogether(QString text) {
    // Matches a comma and space unless a brace follows. In "{{10.0, 0.0}, {512.0, 512.0}}" the
    // first and third are replaced, and the line can still break before "{512.0".
    static const QRegularExpression insidePair(QStringLiteral(", (?=[^{])"));
    return text.replace(insidePair, QStringLiteral(",\u00A0"));
}
} // namespace

QString rectString(const Rect& rect) {
    // One arg call with all four texts replaces the markers in a single pass, so inserted text is
    // not searched for markers again.
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(decimalString(rect.x()), decimalString(rect.y()), decimalString(rect.width()),
             decimalString(rect.height()));
}

QString sizeString(const Size& size) {
    return QStringLiteral("{%1, %2}").arg(decimalString(size.width), decimalString(size.height));
}

WarningView::WarningView(const QString& message, std::optional<FixAction> fixAction,
                         int horizontalSpacing, qreal warnBgColorOpacity, QWidget* parent)
    : QWidget(parent), opacity_(warnBgColorOpacity) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBannerPadding, kBannerPadding, kBannerPadding, kBannerPadding);
    row->setSpacing(horizontalSpacing);
    auto* icon = new QLabel;
    icon->setPixmap(symbols::warningIcon(kWarningIconSize).pixmap(kWarningIconSize));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    message_ = new QLabel;
    // Keeps the label from reading anything in the message as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(style::captionFont());
    message_->setText(message);
    row->addWidget(message_, 1, Qt::AlignVCenter);
    if (fixAction) {
        // A single ampersand in a button's text marks a shortcut letter; doubled, it is shown as
        // itself.
        fix_ = new QPushButton(QString(fixAction->title).replace(u'&', QStringLiteral("&&")));
        // As wide as its title: the style's minimum button width would crowd the message.
        fix_->setMinimumWidth(0);
        fix_->setFixedWidth(fix_->fontMetrics().horizontalAdvance(fix_->text()) +
                            2 * fix_->fontMetrics().averageCharWidth() + kButtonMargin);
        // The lambda keeps its own copy of the action, as fixAction is gone once the constructor
        // returns.
        connect(fix_, &QPushButton::clicked, this, [action = fixAction->action] { action(); });
        row->addWidget(fix_, 0, Qt::AlignVCenter);
    }
}

void WarningView::setMessage(const QString& message) {
    message_->setText(message);
}

QString WarningView::message() const {
    return message_->text();
}

void WarningView::paintEvent(QPaintEvent*) {
    QColor tint(Qt::yellow);
    tint.setAlphaF(opacity_);
    QPainter(this).fillRect(rect(), tint);
}

LayerWarningsView::LayerWarningsView(WindowContext* context, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The message stays empty until showLayer finds something to warn about; the button's action
    // captures this view, which owns the banner through its layout.
    banner_ = new WarningView(QString(),
                              WarningView::FixAction{foundation::text(kWarnFix), [this] { fix(); }},
                              kBannerSpacing, kBannerOpacity);
    column->addWidget(banner_);
    banner_->hide();
    hide();
}

// Only the last layer of an hkst document has a required frame; for any other layer or format the
// result is empty and showLayer hides the banner.
std::optional<Rect> LayerWarningsView::requiredFrame(const KSTDocument& document,
                                                     const NamedLayerImage& layer) {
    if (document.format() != LayeredFileFormat::hkst || !document.isLastLayer(layer.id))
        return std::nullopt;
    return kBackgroundFrame;
}

void LayerWarningsView::showLayer(const std::optional<NamedLayerImage>& layer) {
    std::optional<Rect> required;
    if (layer)
        required = requiredFrame(*context_->document(), *layer);
    // required is set only when a layer was given, so the first test covers both dereferences. A
    // frame of (10, 0, 512, 512) differs from (0, 0, 512, 512) and is warned about.
    const bool warn = required && layer->frame != *required; // exact: 512.5 is warned about
    if (warn) {
        // Stored together with the message, so the button acts on the layer that the banner
        // describes.
        layerID_ = layer->id;
        banner_->setMessage(foundation::format(kWarnFrame,
                                               keepPairsTogether(rectString(layer->frame)),
                                               keepPairsTogether(sizeString(required->size))));
    }
    banner_->setVisible(warn);
    setVisible(warn);
}

// Asks whether the banner is hidden within this view, not whether it is on screen, so the answer
// is also right before the window is shown.
WarningView* LayerWarningsView::banner() const {
    return banner_->isVisibleTo(this) ? banner_ : nullptr;
}

// Ends a text edit in progress in this window first, so a typed frame value is written
// before the fix and the fix is the last step.
void LayerWarningsView::fix() {
    if (QWidget* focus = window()->focusWidget())
        focus->clearFocus();
    context_->document()->setFrame(kBackgroundFrame, layerID_, context_->undoStack());
}

} // namespace kolvane
