#pragma once

// The small views that layer rows and the rendition popover are made of: a fitted image
// with an optional checkerboard behind it, a filled slot with its red remove badge, and an
// empty slot that asks for an image file. None of them knows about documents: they are
// given an image, an action or a binding.

#include "app/binding.h"
#include "foundation/image.h"
#include "foundation/url.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace kolvane {

class Dialogs;

// The "AlphaCheckerBoard" tile from the application's resources.
QImage alphaCheckerBoard();

// Where an image of the size goes when fitted into the frame: as large as fits, centred,
// its proportions kept (so it is letterboxed, never cropped or distorted). Empty when the
// size or the frame is empty.
QRectF fittedRect(const QSizeF& imageSize, const QRectF& frame);

// Paints the image fitted into the frame, clipped to the frame. With showAlphaBackground
// the checkerboard is tiled behind the image, so its transparent parts show it. A corner
// radius rounds the fitted image's corners.
void paintRenditionImage(QPainter& painter, const QImage& image, const QRectF& frame,
                         bool showAlphaBackground, qreal cornerRadius = 0);

class RenditionImageView : public QWidget {
    Q_OBJECT

public:
    RenditionImageView(foundation::Image image, bool showAlphaBackground,
                       QWidget* parent = nullptr);

    const foundation::Image& image() const { return image_; }
    bool showsAlphaBackground() const { return showAlphaBackground_; }
    // The fitted image inside the view.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    foundation::Image image_;
    bool showAlphaBackground_;
};

// Where a badge goes on content: its bottom on the content's top edge and its trailing
// edge a quarter of its width past the content's, and that arrangement centred on the
// content. So the badge straddles the top edge by half its height and sticks out by an
// eighth of its width past the trailing edge.
QRectF badgeRect(const QRectF& content, const QSizeF& badge,
                 Qt::LayoutDirection direction = Qt::LeftToRight);

// A white symbol on a red circle, exactly 20 x 20. Pressing it does not change its look.
class DestructiveCircleButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QSize kSize{20, 20};

    explicit DestructiveCircleButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// Both slot controls take the same room: the 45 x 45 slot and, around it, space for the
// badge that sticks out of a filled slot, so the slots of a popover line up.
inline constexpr QSize kRenditionSlotSize{45, 45};
inline constexpr QMargins kRenditionSlotMargins{3, 10, 3, 0};

// A filled slot: the image (no checkerboard) with a remove badge on its top-trailing
// corner.
class RenditionEditControl : public QWidget {
    Q_OBJECT

public:
    RenditionEditControl(foundation::Image image, std::function<void()> removeAction,
                         QWidget* parent = nullptr);

    // The 45 x 45 slot in this widget.
    static QRect slotRect();
    RenditionImageView* imageView() const { return imageView_; }
    DestructiveCircleButton* removeButton() const { return removeButton_; }

private:
    RenditionImageView* imageView_;
    DestructiveCircleButton* removeButton_;
};

// The dashed outline and plus symbol of an empty slot.
class EmptyRenditionView : public QWidget {
    Q_OBJECT

public:
    explicit EmptyRenditionView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An empty slot. A click anywhere in its 45 x 45 slot runs the image panel; while the
// panel is up preventDismissal is true, so the popover around it stays. A chosen file is
// handed to the action.
class RenditionPickerControl : public QAbstractButton {
    Q_OBJECT

public:
    RenditionPickerControl(std::function<void(const foundation::Url&)> action,
                           Binding<bool> preventDismissal, Dialogs* dialogs,
                           QWidget* parent = nullptr);

    static QRect slotRect() { return RenditionEditControl::slotRect(); }
    EmptyRenditionView* label() const { return label_; }
    QSize sizeHint() const override;
    // What a click does.
    void pick();

protected:
    void paintEvent(QPaintEvent*) override {}
    bool hitButton(const QPoint& pos) const override;

private:
    std::function<void(const foundation::Url&)> action_;
    Binding<bool> preventDismissal_;
    Dialogs* dialogs_;
    EmptyRenditionView* label_;
};

} // namespace kolvane
