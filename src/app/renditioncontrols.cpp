/*
 * Draws one rendition slot, filled or empty, and handles the clicks on it. The rule in fittedRect
 * serves both painting and placement: paintRenditionImage draws into that rectangle, and
 * RenditionEditControl hangs the remove badge on the same rectangle, so the badge sits on the
 * visible image rather than on the slot's corner. The edit and picker controls have the same fixed
 * size and slot position, so one can take the other's place. Both report a click through the
 * function they were given and leave changing the data to it.
 */
#include "app/renditioncontrols.h"

#include "app/dialogs.h"
#include "app/style.h"
#include "app/symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kolvane {

namespace {
constexpr qreal kEmptySlotInset = 5;
constexpr qreal kEmptySlotRadius = 5;
constexpr qreal kEmptySlotLineWidth = 2;
constexpr qreal kEmptySlotDash = 4; // drawn and skipped, in points
constexpr qreal kMiterLimit = 10;
constexpr int kPlusSymbolSize = 16;
const QColor kDestructiveRed(235, 64, 52);
} // namespace

QImage alphaCheckerBoard() {
    // Loaded on the first call and kept; the copies handed out share its pixels until one of them
    // is changed.
    static const QImage tile(QStringLiteral(":/images/AlphaCheckerBoard.png"));
    return tile;
}

QRectF fittedRect(const QSizeF& imageSize, const QRectF& frame) {
    // Returns before the divisions below, which a width or height of zero would break.
    if (imageSize.isEmpty() || frame.isEmpty())
        return {};
    // The smaller ratio lets both sides fit. A 100 x 50 image in a 45 x 45 frame gets min(0.45,
    // 0.9) = 0.45, so it becomes 45 x 22.5 with 11.25 free above and below. Images smaller than
    // the frame are enlarged by the same rule.
    const qreal scale =
        std::min(frame.width() / imageSize.width(), frame.height() / imageSize.height());
    const QSizeF size = imageSize * scale;
    return QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                  size.width(), size.height());
}

void paintRenditionImage(QPainter& painter, const QImage& image, const QRectF& frame,
                         bool showAlphaBackground, qreal cornerRadius) {
    const QRectF target = fittedRect(image.size(), frame);
    if (target.isEmpty())
        return;
    painter.save();
    // A clip the caller has set is narrowed, not replaced; without one the frame becomes the clip.
    // The restore at the end undoes this together with the brush origin and the render hint.
    painter.setClipRect(frame, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (cornerRadius > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(target, cornerRadius, cornerRadius);
        painter.setClipPath(rounded, Qt::IntersectClip);
    }
    if (showAlphaBackground) {
        QBrush checker(alphaCheckerBoard());
        // Starts the tiling at the fitted image's corner, so the pattern moves with the image
        // instead of staying fixed to the painter's origin.
        painter.setBrushOrigin(target.topLeft());
        painter.fillRect(target, checker);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

RenditionImageView::RenditionImageView(foundation::Image image, bool showAlphaBackground,
                                       QWidget* parent)
    : QWidget(parent), image_(std::move(image)), showAlphaBackground_(showAlphaBackground) {}

QRectF RenditionImageView::imageRect() const {
    return fittedRect(image_.bitmap().size(), rect());
}

void RenditionImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRenditionImage(painter, image_.bitmap(), rect(), showAlphaBackground_);
}

QRectF badgeRect(const QRectF& content, const QSizeF& badge, Qt::LayoutDirection direction) {
    // Before centring, the badge spans [W - 3w/4, W + w/4] x [-h, 0] and the arrangement
    // [0, W + w/4] x [-h, H]; centring moves both by (-w/8, h/2).
    const qreal w = badge.width();
    const qreal h = badge.height();
    // For 45 x 45 content at (3, 10) and a 20 x 20 badge this is 45 - 17.5 = 27.5. Left to right,
    // the badge spans x 30.5 to 50.5, which is 2.5 past the content's edge at 48. Right to left, x
    // is 48 - 27.5 - 20 = 0.5, which is 2.5 past the edge at 3. Its top is at 10 - 10 = 0.
    const qreal fromLeading = content.width() - 7 * w / 8;
    const qreal x = direction == Qt::RightToLeft ? content.right() - fromLeading - w
                                                 : content.left() + fromLeading;
    return QRectF(x, content.top() - h / 2, w, h);
}

DestructiveCircleButton::DestructiveCircleButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(kSize);
    setFocusPolicy(Qt::NoFocus);
    setFont(style::captionFont());
}

void DestructiveCircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.fillPath(circle, kDestructiveRed);
    symbols::paint(painter, symbols::Symbol::crossMark, QRectF(rect()), Qt::white);
}

bool DestructiveCircleButton::hitButton(const QPoint& pos) const {
    // Only the disc takes clicks. With a radius of 10, the corner (0, 0) gives 100 + 100 = 200,
    // which is more than 100, so it misses.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const qreal r = width() / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

QRect RenditionEditControl::slotRect() {
    return QRect(QPoint(kRenditionSlotMargins.left(), kRenditionSlotMargins.top()),
                 kRenditionSlotSize);
}

RenditionEditControl::RenditionEditControl(foundation::Image image,
                                           std::function<void()> removeAction, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(kRenditionSlotSize.grownBy(kRenditionSlotMargins));
    imageView_ = new RenditionImageView(std::move(image), false, this);
    imageView_->setGeometry(slotRect());
    removeButton_ = new DestructiveCircleButton(this);
    // The fitted rectangle depends on the view's size, so the geometry must be set first. It is in
    // the view's coordinates; the shift brings it into this widget's, where the button is placed.
    const QRectF content = imageView_->imageRect().translated(slotRect().topLeft());
    // An image without a size has an empty fitted rectangle; the badge then goes on the slot
    // itself, so the rendition can still be removed.
    removeButton_->move(badgeRect(content.isEmpty() ? QRectF(slotRect()) : content,
                                  DestructiveCircleButton::kSize, layoutDirection())
                            .topLeft()
                            .toPoint());
    connect(removeButton_, &QAbstractButton::clicked, this,
            [action = std::move(removeAction)] { action(); });
}

EmptyRenditionView::EmptyRenditionView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kRenditionSlotSize);
}

void EmptyRenditionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(style::tertiaryLabelColor(palette()), kEmptySlotLineWidth, Qt::CustomDashLine,
             Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(kMiterLimit);
    // Dashes are counted in line widths.
    pen.setDashPattern(
        {kEmptySlotDash / kEmptySlotLineWidth, kEmptySlotDash / kEmptySlotLineWidth});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF outline = QRectF(rect()).adjusted(kEmptySlotInset, kEmptySlotInset,
                                                   -kEmptySlotInset, -kEmptySlotInset);
    painter.drawRoundedRect(outline, kEmptySlotRadius, kEmptySlotRadius);
    QRectF plus(0, 0, kPlusSymbolSize, kPlusSymbolSize);
    plus.moveCenter(QRectF(rect()).center());
    symbols::paint(painter, symbols::Symbol::plus, plus, style::secondaryLabelColor(palette()));
}

RenditionPickerControl::RenditionPickerControl(std::function<void(const foundation::Url&)> action,
                                               Binding<bool> preventDismissal, Dialogs* dialogs,
                                               QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)),
      preventDismissal_(std::move(preventDismissal)), dialogs_(dialogs) {
    setFixedSize(sizeHint());
    label_ = new EmptyRenditionView(this);
    label_->setGeometry(slotRect());
    // The label covers the slot and only draws it; the mouse events go to this button.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, &RenditionPickerControl::pick);
}

QSize RenditionPickerControl::sizeHint() const {
    return kRenditionSlotSize.grownBy(kRenditionSlotMargins);
}

bool RenditionPickerControl::hitButton(const QPoint& pos) const {
    return slotRect().contains(pos);
}

// The flag is set before the panel opens and cleared after the action has run, and also after a
// cancel or when there are no dialogs. The action may lead the owner to discard this control, so
// the owner must delete it later, not at once: the last line still uses a member.
void RenditionPickerControl::pick() {
    preventDismissal_.set(true);
    const std::optional<QString> path =
        dialogs_ ? dialogs_->chooseRenditionImage(window()) : std::nullopt;
    if (path && !path->isEmpty())
        action_(foundation::Url::fromLocalFile(*path));
    preventDismissal_.set(false);
}

} // namespace kolvane
