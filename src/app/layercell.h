#pragma once

// How one row of the layer list looks: the thumbnail (fitted into at most 63 x 63, over
// the checkerboard, corners rounded) or a star on grey when the layer has no image, the
// name as written, and, for formats with two or more rendition scales, the renditions
// button in the top-trailing corner: a filled symbol when the layer has one rendition per
// scale, an outline otherwise.

#include <QStyledItemDelegate>

namespace kolvane {

class LayerCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr QSize kMaxRenditionImageSize{63, 63};
    static constexpr QMargins kRowInsets{3, 0, 3, 0}; // left, top, right, bottom
    static constexpr int kMinRowHeight = 80;
    static constexpr int kLayerNameVerticalPadding = 25;
    static constexpr int kItemSpacing = 8;
    static constexpr int kRenditionsSymbolSize = 18;
    static constexpr int kRenditionsButtonPadding = 10; // above and below the symbol

    using QStyledItemDelegate::QStyledItemDelegate;

    // The inset list style's margins around each row's background.
    static constexpr QMargins kInsetListMargins{6, 1, 6, 1};

    // Geometry inside a row's rectangle: the rounded background of a selected row, and
    // the content inside it.
    static QRect backgroundRect(const QRect& row);
    static QRect contentRect(const QRect& row);
    // Where the thumbnail of an image of the size goes (the whole 63 x 63 box when the
    // layer has no image).
    static QRectF thumbnailRect(const QRect& row, const QSize& imageSize);
    static QRect renditionsButtonRect(const QRect& row, Qt::LayoutDirection direction);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace kolvane
