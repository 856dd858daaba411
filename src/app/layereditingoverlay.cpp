/*
 * Turns mouse drags over the flat preview into frame changes of the selected layer, and paints the
 * outlines and handles. A press freezes the canvas mapping and picks the kind of drag by hit test;
 * each move passes through dragPoint to the controller, which computes a frame and calls back into
 * write. The first real change opens an undo macro and endDrag closes it, on release or when the
 * selection changes. The frame itself is read from the document each time, so the controller holds
 * just the state of the running drag.
 */
#include "app/layereditingoverlay.h"

#include "app/style.h"
#include "app/windowcontext.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kolvane {

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {
constexpr qreal kFitPadding = 75;
constexpr qreal kLineWidth = 2;
constexpr qreal kOutlineDash = 6;
constexpr qreal kShadeOpacity = 0.1;

// The canvas size is a divisor in the mappings below, so zero, negative and infinite sizes are
// refused, and NaN too, since it fails the comparison with 0.
bool drawable(const Size& canvas) {
    return canvas.width > 0 && canvas.height > 0 && std::isfinite(canvas.width) &&
           std::isfinite(canvas.height);
}
} // namespace

QRectF flatPreviewCanvasRect(const QSizeF& area, const Size& canvas, PreviewContentMode mode) {
    if (!drawable(canvas))
        return {};
    QSizeF shown(canvas.width, canvas.height);
    if (mode == PreviewContentMode::fit) {
        // Held at zero, so an area under 150 points wide or high gives an empty rectangle instead
        // of a negative size.
        const QSizeF room(std::max(0.0, area.width() - 2 * kFitPadding),
                          std::max(0.0, area.height() - 2 * kFitPadding));
        // Capping the room at the canvas size keeps the scale at 1 or less. An area of 550 x 350
        // leaves 400 x 200; a canvas of 800 x 800 then gets min(0.5, 0.25) = 0.25 and shows as 200
        // x 200, while one of 100 x 100 keeps scale 1.
        const double k = std::min(std::min(room.width(), canvas.width) / canvas.width,
                                  std::min(room.height(), canvas.height) / canvas.height);
        shown *= k;
    }
    // Centred in the whole area. In actual mode a canvas larger than the area gets a negative
    // origin and overhangs equally on both sides.
    return {QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2),
            shown};
}

// The read and write callbacks must reach the same layer, because a move adds each pointer step to
// the frame it reads back.
FrameDragController::FrameDragController(std::function<std::optional<Rect>()> readFrame,
                                         std::function<void(const Rect&)> writeFrame,
                                         std::function<AspectLocking()> aspectLocking)
    : readFrame_(std::move(readFrame)), writeFrame_(std::move(writeFrame)),
      aspectLocking_(std::move(aspectLocking)) {}

void FrameDragController::moveChanged(const Point& start, const Point& location) {
    // Counts only for the first change of a drag, while topLeftOffset_ is still empty; later
    // changes measure from the previous location.
    centerOffset_ = start;
    setTopLeftOffset(location);
}

// Both have to go: a leftover topLeftOffset_ would make the next drag start with a jump from where
// this one ended.
void FrameDragController::moveEnded() {
    centerOffset_.reset();
    topLeftOffset_.reset();
}

void FrameDragController::originChanged(const Point& location) {
    setTopLeftOffset(location);
}

void FrameDragController::originEnded() {
    topLeftOffset_.reset();
}

// Moves the frame step by step. With the previous location at 10,10 and the new one at 15,12, an
// origin of 100,50 becomes 105,52; the size is kept.
void FrameDragController::setTopLeftOffset(const Point& location) {
    const std::optional<Point> previous = topLeftOffset_;
    // Stored before the frame is read, so movement made while the layer is missing is dropped and
    // not caught up later.
    topLeftOffset_ = location;
    const auto frame = readFrame_();
    if (!frame)
        return;
    // The first change of a drag on the frame moves it by the pointer's movement since the
    // drag began; the first change of an origin drag puts the origin under the pointer.
    const Point from = previous ? *previous : centerOffset_ ? *centerOffset_ : frame->origin;
    Rect moved = *frame;
    moved.origin.x += location.x - from.x;
    moved.origin.y += location.y - from.y;
    writeFrame_(moved);
}

void FrameDragController::resizeChanged(const Point& location) {
    // The anchor is taken once, at the first change. Once the pointer crosses it, the written
    // frame has another origin, and reading that again would lose the fixed corner. If the layer
    // is missing, nothing is stored and the next change tries again.
    if (!editingLocation_) {
        const auto frame = readFrame_();
        if (!frame)
            return;
        editingFrame_ = *frame;
        editingAnchor_ = frame->origin;
    }
    editingLocation_ = location;
    const Point a = *editingAnchor_;
    // Works in any direction from the anchor: with the anchor at 100,100 and the pointer at 60,130
    // the rectangle starts at 60,100 and measures 40 x 30.
    Rect r(std::min(a.x, location.x), std::min(a.y, location.y), std::abs(location.x - a.x),
           std::abs(location.y - a.y));
    // Kept before the aspect lock is applied, so the painted guide follows the pointer even where
    // the written frame is smaller.
    editingFrame_ = r;
    const AspectLocking lock = aspectLocking_();
    if (lock.locked && std::isfinite(lock.aspect) && lock.aspect > 0) {
        // The aspect is height divided by width, and the side that is too long is shortened, so
        // the result fits inside the dragged rectangle. With 0.5, 100 x 80 becomes 100 x 50 and
        // 100 x 30 becomes 60 x 30. A zero width ends in a size that the check below refuses.
        const double k = lock.aspect;
        if (k < r.height() / r.width())
            r.size.height = r.width() * k;
        else
            r.size.width = r.height() / k;
        // The corner at the anchor stays where it is.
        if (r.x() < a.x)
            r.origin.x = a.x - r.width();
        // With the pointer above the anchor, shortening pulls the bottom edge off it. For an
        // anchor at y 100 and a height cut from 80 to 50, the origin moves from 20 to 50, so the
        // bottom is at 100 again.
        if (r.y() < a.y)
            r.origin.y = a.y - r.height();
    }
    // A drag through the anchor passes sizes no layer can have: the frame waits there.
    if (!(r.width() >= 1 && r.height() >= 1) || !std::isfinite(r.width()) ||
        !std::isfinite(r.height()))
        return;
    writeFrame_(r);
}

void FrameDragController::resizeEnded() {
    editingFrame_.reset();
    editingAnchor_.reset();
    editingLocation_.reset();
}

void FrameDragController::reset() {
    moveEnded();
    resizeEnded();
}

// A press on the frame counts as a drag at once, since it already calls moveChanged; a press on a
// handle counts only after the controller has received a movement.
bool FrameDragController::isDragging() const {
    return topLeftOffset_ || centerOffset_ || editingLocation_;
}

LayerEditingOverlay::LayerEditingOverlay(WindowContext* context, QWidget* parent)
    : QWidget(parent), context_(context),
      controller_([this] { return selectedFrame(); }, [this](const Rect& f) { write(f); },
                  [context] { return context->uiState()->aspectLocking(); }) {
    // Nothing is filled behind the drawing, so the preview under this widget stays visible.
    setAttribute(Qt::WA_NoSystemBackground);
    auto repaint = qOverload<>(&QWidget::update);
    connect(context, &WindowContext::layerStackChanged, this, repaint);
    connect(context->uiState(), &UIState::contentModeChanged, this, repaint);
    // A new selection starts a new editor: a drag in progress ends without another write.
    connect(context->uiState(), &UIState::selectedLayerIDChanged, this, [this] {
        endDrag();
        update();
    });
}

// A macro left open would go on swallowing every later command on the stack, so it is closed here
// as well.
LayerEditingOverlay::~LayerEditingOverlay() {
    // A window closed in the middle of a drag may have taken its undo stack down first.
    if (collecting_)
        collecting_->endMacro();
}

// None without a selection, and also for a selected id whose layer is no longer in the stack.
std::optional<Rect> LayerEditingOverlay::selectedFrame() const {
    const auto& id = context_->uiState()->selectedLayerID();
    if (!id)
        return std::nullopt;
    const auto layer = context_->document()->layer(*id);
    return layer ? std::optional(layer->frame) : std::nullopt;
}

// An unchanged frame returns before the macro is opened, so a click without movement leaves no
// undo step.
void LayerEditingOverlay::write(const Rect& frame) {
    const auto& id = context_->uiState()->selectedLayerID();
    const auto current = selectedFrame();
    if (!id || !current || *current == frame)
        return;
    // Opened by the first real change, because beginMacro puts a command on the stack even when
    // nothing follows. The stack is remembered so that endMacro goes to the same one.
    if (!collecting_) {
        collecting_ = context_->undoStack();
        collecting_->beginMacro(QString());
    }
    context_->document()->setFrame(frame, *id, context_->undoStack());
}

// Also runs without a drag, when the selection changes while idle: then there is nothing to close
// and only a repaint follows.
void LayerEditingOverlay::endDrag() {
    controller_.reset();
    drag_ = Drag::none;
    if (collecting_) {
        collecting_->endMacro();
        collecting_.clear();
    }
    update();
}

QRectF LayerEditingOverlay::canvasRect() const {
    return flatPreviewCanvasRect(size(), context_->document()->layerStack().size,
                                 context_->uiState()->contentMode());
}

QPointF LayerEditingOverlay::toWidget(const Point& p) const {
    const QRectF canvas = canvasRect();
    const Size s = context_->document()->layerStack().size;
    if (canvas.isEmpty())
        return {};
    // One factor serves both axes, since flatPreviewCanvasRect scales width and height alike.
    const double k = canvas.width() / s.width;
    return canvas.topLeft() + QPointF(p.x * k, p.y * k);
}

// The inverse of toWidget, but with the origin and scale stored at the press. For a canvas at
// 75,75 and scale 0.5, the pointer at 125,95 gives 50 / 0.5 = 100 and 20 / 0.5 = 40.
Point LayerEditingOverlay::dragPoint(const QPointF& p) const {
    return {(p.x() - dragCanvasOrigin_.x()) / dragScale_,
            (p.y() - dragCanvasOrigin_.y()) / dragScale_};
}

void LayerEditingOverlay::paintEvent(QPaintEvent*) {
    if (canvasRect().isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto mapped = [this](const Rect& r) {
        return QRectF(toWidget(r.origin), toWidget({r.maxX(), r.maxY()})).normalized();
    };

    const auto& selectedID = context_->uiState()->selectedLayerID();
    // A frame implies a selected id, which is why the loop may dereference selectedID once it has
    // tested the frame. If the selected layer is missing, every layer gets the dashed outline.
    const auto frame = selectedFrame();
    QPen outline(Qt::black, kLineWidth, Qt::CustomDashLine, Qt::RoundCap);
    // Qt counts dashes in line widths: 6 / 2 gives dashes and gaps of 3 widths each.
    outline.setDashPattern({kOutlineDash / kLineWidth, kOutlineDash / kLineWidth});
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    // The selected layer's accent edge takes the place of its outline: drawn beneath it,
    // the dashes would show through the edge's antialiased fringe.
    for (const NamedLayerImage& layer : context_->document()->layerStack().layers)
        if (!frame || layer.id != *selectedID)
            p.drawRect(mapped(layer.frame));

    if (!frame)
        return;
    const QColor accent = style::accentColor(palette());
    QColor shade = QColor::fromRgbF(0.5, 0.5, 0.5);
    shade.setAlphaF(kShadeOpacity);
    p.setPen(QPen(accent, kLineWidth));
    p.setBrush(shade);
    p.drawRect(mapped(*frame));

    p.setPen(QPen(Qt::black, kLineWidth));
    p.setBrush(accent);
    const QSizeF handle(kHandleSize, kHandleSize);
    // The bottom-right handle is painted last, so on a small frame it covers the other one, in
    // line with the order of the hit test at the press.
    for (const Point corner : {frame->origin, Point{frame->maxX(), frame->maxY()}}) {
        const QPointF c = toWidget(corner);
        p.drawRect(QRectF(c - QPointF(kHandleSize / 2.0, kHandleSize / 2.0), handle));
    }
    // Differs from the shaded frame under the aspect lock, or while the dragged size is below 1
    // and is not written.
    if (const auto& editing = controller_.editingFrame()) {
        p.setPen(QPen(palette().color(QPalette::WindowText), kLineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRect(mapped(*editing));
    }
}

void LayerEditingOverlay::mousePressEvent(QMouseEvent* event) {
    const auto frame = selectedFrame();
    if (event->button() != Qt::LeftButton || !frame || canvasRect().isEmpty()) {
        // QWidget's own handler ignores the press, so it goes on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF at = event->position();
    auto handleAt = [](QPointF centre) {
        return QRectF(centre - QPointF(kHandleSize / 2.0, kHandleSize / 2.0),
                      QSizeF(kHandleSize, kHandleSize));
    };
    const QRectF canvas = canvasRect();
    pressPosition_ = at;
    // Origin and scale must be set before the first dragPoint call below, which reads both. The
    // canvas is not empty here, so the scale is above zero.
    dragCanvasOrigin_ = canvas.topLeft();
    dragScale_ = canvas.width() / context_->document()->layerStack().size.width;
    dragStart_ = dragPoint(at);
    // The bottom-right handle lies over the top-left one, both over the frame.
    if (handleAt(toWidget({frame->maxX(), frame->maxY()})).contains(at)) {
        // Taking hold 3 points left of the corner stores a dx of 3, which every move adds back.
        drag_ = Drag::resize;
        // The drag begins with the first movement: a press alone writes nothing.
        resizeGrab_ = {frame->maxX() - dragStart_.x, frame->maxY() - dragStart_.y};
    } else if (handleAt(toWidget(frame->origin)).contains(at)) {
        // Waits for a clear movement, because the first change makes the origin jump to the
        // pointer and a mere click should not do that.
        drag_ = Drag::originPending;
    } else if (QRectF(toWidget(frame->origin), toWidget({frame->maxX(), frame->maxY()}))
                   .normalized()
                   .contains(at)) {
        drag_ = Drag::move;
        // A first change without movement sets the controller's reference point; the frame it
        // writes equals the current one, so write drops it.
        controller_.moveChanged(dragStart_, dragStart_);
    } else {
        drag_ = Drag::none;
        QWidget::mousePressEvent(event);
        return;
    }
    update();
}

void LayerEditingOverlay::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    switch (drag_) {
    case Drag::none:
        QWidget::mouseMoveEvent(event);
        return;
    case Drag::move:
        controller_.moveChanged(dragStart_, dragPoint(at));
        break;
    case Drag::originPending:
        // Measured in widget coordinates from the press, so the distance is the same at each
        // canvas scale. The event that passes it already moves the origin through the fallthrough.
        if (QLineF(pressPosition_, at).length() < kOriginDragDistance)
            return;
        drag_ = Drag::origin;
        [[fallthrough]];
    case Drag::origin:
        controller_.originChanged(dragPoint(at));
        break;
    case Drag::resize: {
        const Point p = dragPoint(at);
        controller_.resizeChanged({p.x + resizeGrab_.dx, p.y + resizeGrab_.dy});
        break;
    }
    }
    update();
}

void LayerEditingOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::none) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    endDrag();
}

} // namespace kolvane
