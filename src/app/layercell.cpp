/*
 * Paints one row of the layer list and computes the rectangles inside it, all from the row's
 * rectangle by one chain: margins give the background, insets give the content, and the thumbnail
 * box and the button are placed in the content. The box and the name are laid out left to right
 * and mirrored while painting, whereas renditionsButtonRect mirrors its own result, so that
 * painting and the tooltip test agree. The delegate adds no state of its own: what to draw comes
 * from the model's roles and the style option.
 */
#include "app/layercell.h"

#include "app/layerlistmodel.h"
#include "app/renditioncontrols.h"
#include "app/symbols.h"
#include "foundation/l10n.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace kolvane {

using foundation::L10nKey;

namespace {
constexpr L10nKey<0> kRenditionsHelp{"HELP_LAYER_RENDITIONS"};

constexpr qreal kThumbnailCornerRadius = 3;
constexpr qreal kSelectionCornerRadius = 5;
constexpr int kRenditionsButtonWidth = 24;
constexpr int kStarSymbolSize = 24;
const QColor kMissingImageBackground(142, 142, 142);

// In left-to-right coordinates, centred by whole pixels. A row at 0,0 of 200 x 80 has its content
// at 9,1 with 182 x 78, whose centre is y 39; the box starts at 39 - 31 = 8 and covers y 8 to 70.
QRect thumbnailBox(const QRect& row) {
    const QRect content = LayerCellDelegate::contentRect(row);
    const QSize box = LayerCellDelegate::kMaxRenditionImageSize;
    return QRect(QPoint(content.left(), content.center().y() - box.height() / 2), box);
}
} // namespace

QRect LayerCellDelegate::backgroundRect(const QRect& row) {
    return row.marginsRemoved(kInsetListMargins);
}

QRect LayerCellDelegate::contentRect(const QRect& row) {
    return backgroundRect(row).marginsRemoved(kRowInsets);
}

// Takes no direction, unlike renditionsButtonRect, so the result has to be mirrored by a caller
// that works in a right-to-left layout.
QRectF LayerCellDelegate::thumbnailRect(const QRect& row, const QSize& imageSize) {
    const QRect box = thumbnailBox(row);
    return imageSize.isEmpty() ? QRectF(box) : fittedRect(QSizeF(imageSize), QRectF(box));
}

QRect LayerCellDelegate::renditionsButtonRect(const QRect& row, Qt::LayoutDirection direction) {
    const QRect content = contentRect(row);
    // QRect::right() is the last pixel inside, hence the + 1: with the content ending at 190 the
    // button covers x 167 to 190. Its height is 18 + 2 * 10 = 38.
    const QRect button(content.right() - kRenditionsButtonWidth + 1, content.top(),
                       kRenditionsButtonWidth,
                       kRenditionsSymbolSize + 2 * kRenditionsButtonPadding);
    // Mirrored inside the content, while the name and thumbnail are mirrored inside the row. Both
    // give the same axis only because the left and right margins and insets are equal.
    return QStyle::visualRect(direction, content, button);
}

void LayerCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The hint, font and pen set below must not carry over to the next row, so every path has to
    // reach the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    if (selected) {
        QPainterPath background;
        background.addRoundedRect(QRectF(backgroundRect(row)), kSelectionCornerRadius,
                                  kSelectionCornerRadius);
        painter->fillPath(background, option.palette.color(group, QPalette::Highlight));
    }

    // The thumbnail, or a star on grey when there is no image.
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    const QRect box = QStyle::visualRect(direction, row, thumbnailBox(row));
    if (!image.isNull() && !image.size().isEmpty()) {
        paintRenditionImage(*painter, image, QRectF(box), true, kThumbnailCornerRadius);
    } else {
        QPainterPath background;
        background.addRoundedRect(QRectF(box), kThumbnailCornerRadius, kThumbnailCornerRadius);
        painter->fillPath(background, kMissingImageBackground);
        QRectF star(0, 0, kStarSymbolSize, kStarSymbolSize);
        star.moveCenter(QRectF(box).center());
        symbols::paint(*painter, symbols::Symbol::star, star, Qt::white);
    }

    // The name, as written, between the thumbnail and the renditions button.
    const bool hasButton = index.data(LayerListModel::HasRenditionsButtonRole).toBool();
    const QRect content = contentRect(row);
    // Starts with no width and gets its end from setRight. In a row 200 wide the thumbnail ends at
    // 71, so the name starts at 71 + 1 + 8 = 80 and ends at 190, or at 166 when the button takes
    // the last 24 pixels.
    QRect name(thumbnailBox(row).right() + 1 + kItemSpacing, content.top(), 0, content.height());
    name.setRight(content.right() - (hasButton ? kRenditionsButtonWidth : 0));
    name = QStyle::visualRect(direction, row, name);
    painter->setFont(option.font);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // Shortened to the final width first, since drawText would cut a longer name off at the edge
    // of the rectangle.
    const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                       Qt::ElideRight, name.width());
    painter->drawText(name, int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine, text);

    if (hasButton) {
        const bool complete = index.data(LayerListModel::RenditionsCompleteRole).toBool();
        const QRect button = renditionsButtonRect(row, direction);
        QRectF symbol(0, 0, kRenditionsSymbolSize, kRenditionsSymbolSize);
        symbol.moveCenter(
            QPointF(QRectF(button).center().x(),
                    button.top() + kRenditionsButtonPadding + kRenditionsSymbolSize / 2.0));
        symbols::paint(*painter,
                       complete ? symbols::Symbol::pictureOnRectangleFilled
                                : symbols::Symbol::pictureOnRectangle,
                       symbol,
                       option.palette.color(group, selected ? QPalette::HighlightedText
                                                            : QPalette::ButtonText));
    }
    painter->restore();
}

// The tallest of three demands wins. A font height of 20 asks for 20 + 2 * 25 = 70, so the row
// stays at 80; from a font height of 31 on, the name decides.
QSize LayerCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int nameHeight = option.fontMetrics.height() + 2 * kLayerNameVerticalPadding;
    const int height = std::max({kMinRowHeight, nameHeight, kMaxRenditionImageSize.height()});
    return QSize(std::max(option.rect.width(), kMaxRenditionImageSize.width()), height);
}

// Answers each tooltip request over a valid row itself. Returning true keeps the base class from
// showing a tooltip of its own, and hiding the text removes the button's help once the pointer
// rests elsewhere in the row.
bool LayerCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (index.data(LayerListModel::HasRenditionsButtonRole).toBool() &&
        renditionsButtonRect(option.rect, option.direction).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), foundation::text(kRenditionsHelp), view);
        return true;
    }
    QToolTip::hideText();
    return true;
}

} // namespace kolvane
