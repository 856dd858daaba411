#pragma once

// The layer list of the layer sidebar: one row per layer, front layer first, selected by
// the window's UIState. Rows are reordered by dragging (one undoable move per drag), the
// selected layer is removed with Delete or Backspace while the list has the focus, and
// image files dropped between rows become layers there. While the document has no layers
// a dashed placeholder takes dropped files instead. Each row of a format with two or more
// rendition scales opens a popover with the layer's rendition slots.

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QMimeData;
class QStackedLayout;

namespace kolvane {

class Dialogs;
class LayerListModel;
class Popover;
class RenditionsView;
class WindowContext;

// The dashed placeholder of an empty list; a drop target for files.
class EmptyLayerList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 20;
    static constexpr int kCalloutPadding = 10;
    static constexpr qreal kCornerRadius = 30;
    static constexpr qreal kLineWidth = 6;
    static constexpr qreal kDash = 20; // drawn and skipped, in points

    // The drop goes to performDrop, which tells whether it was taken.
    EmptyLayerList(const QString& callout, std::function<bool(const QMimeData*)> performDrop,
                   QWidget* parent = nullptr);

    QLabel* callout() const { return callout_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateColours();

    QLabel* callout_;
    std::function<bool(const QMimeData*)> performDrop_;
};

// The list view: drops between rows with a line where they go (scrolling near the edges),
// drags that move the selected layer, Delete and Backspace, and the rows' renditions
// buttons.
class LayerListView : public QListView {
    Q_OBJECT

public:
    explicit LayerListView(QWidget* parent = nullptr);

    // Where a drop at the point (viewport coordinates) goes: before the row whose upper
    // half holds it, after the last row below them all.
    int dropIndexAt(const QPoint& pos) const;
    // The insertion index that a drag now over the list shows; -1 when none.
    int dropIndicatorIndex() const { return dropIndicator_; }
    // The renditions button of the row, in viewport coordinates; empty when it has none.
    QRect renditionsButtonRect(const QModelIndex& index) const;

signals:
    void deleteRequested();
    void renditionsButtonClicked(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kDragScrollStep = 8;
    static constexpr int kDragScrollInterval = 40; // milliseconds

    // Accepts the drag with the action it would get; false when it is not for the list.
    bool acceptDrag(QDropEvent* event);
    void dragMoved(QDropEvent* event);
    void endDrag();
    void setDropIndicator(int index);

    QPersistentModelIndex pressedButton_;
    int dropIndicator_ = -1;
    QTimer dragScrollTimer_;
    int dragScrollStep_ = 0;
};

class LayerList : public QWidget {
    Q_OBJECT

public:
    explicit LayerList(WindowContext* context, QWidget* parent = nullptr);
    ~LayerList() override;

    // The panels of the rendition slots; without them a slot opens nothing.
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    bool showsPlaceholder() const;
    EmptyLayerList* placeholder() const { return placeholder_; }
    LayerListView* view() const { return view_; }
    LayerListModel* model() const { return model_; }

    // The drop delegate of the placeholder: adds the dropped files in front of every
    // layer, later, and reports the drop as taken at once.
    bool performDrop(const QMimeData* data);

    // Opens the layer's renditions popover, or closes it when it is open.
    void toggleRenditions(const QUuid& layerID);
    // The open popover, its layer and its content; null / none while it is closed.
    Popover* renditionsPopover() const;
    std::optional<QUuid> renditionsLayerID() const;
    RenditionsView* renditionsView() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void stackChanged();
    void showSelection();
    void takeSelection();
    void repositionPopover();

    WindowContext* context_;
    Dialogs* dialogs_ = nullptr;
    LayerListModel* model_;
    LayerListView* view_;
    EmptyLayerList* placeholder_;
    QStackedLayout* pages_;
    QPointer<Popover> popover_;
    QPointer<RenditionsView> renditionsView_;
    QUuid popoverLayer_;
    bool syncing_ = false;
};

} // namespace kolvane
