#pragma once

// Direct frame editing over the flat preview, shown while the window's frame-editing flag
// is on: every layer's frame is outlined, the selected layer's frame is shaded and carries
// a handle at its top-left corner (drag: the origin jumps to the pointer) and one at its
// bottom-right corner (drag: resize, keeping the top-left corner and, under the aspect
// lock, the proportions); dragging the shaded frame moves it. The arithmetic works in
// canvas points; the overlay maps the pointer through the same fit as the preview.

#include "app/binding.h"
#include "app/viewstate.h"
#include "foundation/geometry.h"

#include <QPointer>
#include <QUndoStack>
#include <QWidget>

#include <functional>
#include <optional>

namespace kolvane {

class WindowContext;

// Where the flat preview draws the canvas in an area of the given size: centred, inset by
// 75 points on every side and scaled down to fit (never up) in fit mode, at its own size
// in actual mode. Empty for an empty canvas.
QRectF flatPreviewCanvasRect(const QSizeF& area, const foundation::Size& canvas,
                             PreviewContentMode mode);

// The drags of the frame editor, in canvas points. Each change writes the frame it gives
// (a frame equal to the current one changes nothing).
class FrameDragController {
public:
    // readFrame gives none while the layer is not in the stack: then nothing is written.
    FrameDragController(std::function<std::optional<foundation::Rect>()> readFrame,
                        std::function<void(const foundation::Rect&)> writeFrame,
                        std::function<AspectLocking()> aspectLocking);

    // A drag on the shaded frame: the frame follows the pointer's movement since start.
    void moveChanged(const foundation::Point& start, const foundation::Point& location);
    void moveEnded();
    // A drag of the top-left handle: the origin jumps to the pointer, then follows it.
    void originChanged(const foundation::Point& location);
    void originEnded();
    // A drag of the bottom-right handle: the frame spans from its origin when the drag
    // began to the pointer, standardized; under the lock it keeps the aspect.
    void resizeChanged(const foundation::Point& location);
    void resizeEnded();
    // Back to idle without writing.
    void reset();

    bool isDragging() const;
    // The rectangle the resize drag spans, while it runs.
    const std::optional<foundation::Rect>& editingFrame() const { return editingFrame_; }

private:
    void setTopLeftOffset(const foundation::Point& location);

    std::function<std::optional<foundation::Rect>()> readFrame_;
    std::function<void(const foundation::Rect&)> writeFrame_;
    std::function<AspectLocking()> aspectLocking_;
    std::optional<foundation::Point> topLeftOffset_;
    std::optional<foundation::Point> centerOffset_;
    std::optional<foundation::Rect> editingFrame_;
    std::optional<foundation::Point> editingLocation_;
    std::optional<foundation::Point> editingAnchor_;
};

class LayerEditingOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHandleSize = 10;
    // The top-left handle starts its drag only after this many points of movement.
    static constexpr int kOriginDragDistance = 10;

    explicit LayerEditingOverlay(WindowContext* context, QWidget* parent = nullptr);
    ~LayerEditingOverlay() override;

    // In this widget's coordinates.
    QRectF canvasRect() const;
    QPointF toWidget(const foundation::Point& canvasPoint) const;
    const FrameDragController& controller() const { return controller_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { none, move, originPending, origin, resize };

    std::optional<foundation::Rect> selectedFrame() const;
    void write(const foundation::Rect& frame);
    void endDrag();
    // The pointer in canvas points as the canvas lay when the drag began.
    foundation::Point dragPoint(const QPointF& widgetPoint) const;

    WindowContext* context_;
    FrameDragController controller_;
    Drag drag_ = Drag::none;
    QPointF pressPosition_;
    foundation::Point dragStart_;
    // Where the canvas lay and how it was scaled at the press. The canvas refits to its
    // largest layer as a drag changes it; read through a mapping that followed the refit,
    // the pointer would run the frame away from itself.
    QPointF dragCanvasOrigin_;
    double dragScale_ = 1;
    // From the pointer to the corner that the resize drag took hold of, so that the corner
    // keeps its place under the pointer instead of jumping to it.
    foundation::Vector resizeGrab_;
    // One drag is one undo step: its frame changes are collected into one on this stack.
    QPointer<QUndoStack> collecting_;
};

} // namespace kolvane
