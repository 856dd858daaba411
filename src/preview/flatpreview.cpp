/*
 * Shows a layer stack as a flat picture that tilts with the pointer, with an optional editing
 * overlay above it. The viewer keeps a plain description of what to show; setters and pointer
 * events change it and call refresh, which passes the differences to the live stack view and lays
 * out the children. While editing, pointer input no longer drives the stack, and an overlay from
 * the factory covers the viewer, inside an OpenGL surface if widgets can use OpenGL. The stack is
 * scaled down to fit but not enlarged.
 */
#include "preview/flatpreview.h"

#include "compositing/glrenderer.h"
#include "preview/bridgednamedlayerstack.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kolvane {

using foundation::Point;
using foundation::Size;

namespace {

// The stack view's OpenGL surface is composited above every plain widget of the window, so
// a plain overlay would lie hidden under the stack. The overlay therefore sits in a
// transparent OpenGL widget composited after the stack's, which draws the overlay's
// picture; the overlay widget itself fills it and takes the pointer as any widget does.
class OverlaySurface final : public QOpenGLWidget {
public:
    // The format has to be set before the widget is first shown, because QOpenGLWidget creates its
    // context then.
    OverlaySurface(QWidget* overlay, QWidget* parent) : QOpenGLWidget(parent), overlay_(overlay) {
        setFormat(compositing::compositingSurfaceFormat());
        setAttribute(Qt::WA_AlwaysStackOnTop);
        overlay->setParent(this); // owned through the Qt parent
        overlay->installEventFilter(this);
        overlay->show();
    }

protected:
    // Whenever the overlay paints itself (where it cannot be seen), its picture is drawn
    // again here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // paintGL renders the overlay, which sends it paint events too; without the rendering_
        // test each picture would request the next one endlessly. The update is queued so that it
        // does not run inside the overlay's own paint event.
        if (watched == overlay_ && event->type() == QEvent::Paint && !rendering_)
            QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        // The event is only watched, so the overlay still receives it.
        return false;
    }
    void resizeEvent(QResizeEvent* event) override {
        // The base class resizes its framebuffer here, so it must be called.
        QOpenGLWidget::resizeEvent(event);
        overlay_->setGeometry(rect());
    }
    void paintGL() override {
        QOpenGLFunctions* gl = context()->functions();
        // Fully transparent, so the stack below shows wherever the overlay draws nothing.
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        QPainter painter(this);
        rendering_ = true;
        // DrawChildren without DrawWindowBackground leaves out the overlay's window background,
        // which would otherwise cover the stack.
        overlay_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        rendering_ = false;
    }

private:
    QWidget* overlay_;
    bool rendering_ = false;
};

} // namespace

std::shared_ptr<JrStackedImageConfiguration>
StackedImageView::newConfiguration(FlatPreviewKind kind) {
    return kind == FlatPreviewKind::icon ? JrStackedImageConfiguration::newAppIconConfiguration()
                                         : JrStackedImageConfiguration::newStandardConfiguration();
}

HbStackedImageView* StackedImageView::make(QWidget* parent) const {
    auto* view = new HbStackedImageView(QRect(), parent);
    view->setConfig(newConfiguration(previewKind));
    return view;
}

void StackedImageView::update(HbStackedImageView& view) const {
    // The cast gives null for a missing stack or one of another class, and both lead to a new
    // bridge. An equal stack at the same scale keeps its bridge, so pointer moves do not replace
    // it.
    const auto current = std::dynamic_pointer_cast<BridgedNamedLayerStack>(view.stack());
    if (!current || current->previewScale() != scale || !(current->namedLayerStack() == stack))
        view.setStack(std::make_shared<BridgedNamedLayerStack>(stack, scale));

    // A fresh preset is made just for comparison. The corner radius decides whether the view needs
    // it, and a new configuration calls for rebuilding the image.
    auto preset = newConfiguration(previewKind);
    const auto config = view.config();
    if (!config || config->cornerRadius() != preset->cornerRadius()) {
        view.setConfig(std::move(preset));
        view.rebuildStackedImage();
    }

    // update runs on every hover move, so focus, press and offset are set only when they differ
    // from what the view already has.
    if (view.isStackFocused() != focused)
        view.setStackFocused(focused, true);
    if (view.isPressed() != pressed)
        view.setPressed(pressed);
    const Point shown = view.stackOffset();
    if (shown.x != offset.x || shown.y != offset.y)
        view.setStackOffset(offset);
}

Size StackedImageView::sizeThatFits(std::optional<double> width,
                                    std::optional<double> height) const {
    const Size s = stack.size;
    // An absent side does not equal 0.0, so this catches only two explicit zeros, and it does so
    // even at actual size.
    if (width == 0.0 && height == 0.0)
        return {1, 1};
    // Infinite sides leave here, before they can enter the scaling below.
    const bool infinite = (width && std::isinf(*width)) || (height && std::isinf(*height));
    if (infinite || (!width && !height) || actualSize)
        return s;
    // A canvas without area has nothing to scale.
    if (!(s.width > 0) || !(s.height > 0) || !s.isFinite())
        return s;
    // An absent side takes the canvas's own length and so sets no limit.
    const double w = width.value_or(s.width), h = height.value_or(s.height);
    // Capping each side at the canvas keeps k at 1 or less. A 400 by 240 canvas offered 200 by 200
    // gets k = min(0.5, 0.83) and becomes 200 by 120.
    const double k = std::min(std::min(w, s.width) / s.width, std::min(h, s.height) / s.height);
    return {s.width * k, s.height * k};
}

JrKitParallaxViewer::JrKitParallaxViewer(NamedLayerStack stack, RenditionContentScale scale,
                                         bool actualSize, FlatPreviewKind previewKind,
                                         QWidget* parent)
    : QWidget(parent) {
    // Filled before make, which picks the configuration from previewKind; the stack itself reaches
    // the view in refresh.
    bridge_.stack = std::move(stack);
    bridge_.scale = scale;
    bridge_.actualSize = actualSize;
    bridge_.previewKind = previewKind;
    view_ = bridge_.make(this);
    // The pointer is the viewer's: the view under it only shows.
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without tracking, Qt reports moves only while a button is held, and hovering would not tilt
    // the stack.
    setMouseTracking(true);
    refresh();
}

JrKitParallaxViewer::~JrKitParallaxViewer() = default;

void JrKitParallaxViewer::setLayerStack(NamedLayerStack stack) {
    bridge_.stack = std::move(stack);
    refresh();
}

void JrKitParallaxViewer::setPreviewScale(RenditionContentScale scale) {
    bridge_.scale = scale;
    refresh();
}

void JrKitParallaxViewer::setActualSize(bool actualSize) {
    bridge_.actualSize = actualSize;
    refresh();
}

void JrKitParallaxViewer::setPreviewKind(FlatPreviewKind kind) {
    bridge_.previewKind = kind;
    refresh();
}

void JrKitParallaxViewer::setEditing(bool editing) {
    // A repeated call must not make a second overlay and lose the pointer to the first.
    if (editing == editing_)
        return;
    editing_ = editing;
    if (editing) {
        // The pointer handlers stand still during editing, so a press under way would never see
        // its release; the state is cleared here instead.
        bridge_.focused = false;
        bridge_.pressed = false;
        bridge_.offset = {0, 0};
        // Asked anew for each editing session. With no factory, or a null result, editing goes on
        // without an overlay.
        if (overlayFactory_)
            overlay_ = overlayFactory_();
        if (overlay_) {
            // Without OpenGL in widgets the stack view is a plain widget too.
            if (compositing::openGLWidgetsAvailable()) {
                overlayHolder_ = new OverlaySurface(overlay_, this);
                overlayHolder_->show();
            } else {
                // Holding the viewer itself marks the plain-widget case, which the deletion below
                // and layoutChildren test for.
                overlayHolder_ = this;
                overlay_->setParent(this);
                overlay_->show();
            }
        }
    } else {
        // If no overlay was made the holder is null, and deleting null does nothing.
        if (overlayHolder_ != this)
            delete overlayHolder_; // and the overlay with it
        else
            delete overlay_;
        // Cleared before refresh, since layoutChildren would otherwise use deleted widgets.
        overlay_ = nullptr;
        overlayHolder_ = nullptr;
    }
    refresh();
}

// Takes effect at the next start of editing; an overlay already open stays.
void JrKitParallaxViewer::setEditingOverlayFactory(std::function<QWidget*()> factory) {
    overlayFactory_ = std::move(factory);
}

// Maps the area to -1..1 on both axes with 0 at the centre: x = 150 in a width of 200 gives 0.5.
Point JrKitParallaxViewer::tiltForPointer(const QPointF& position, const QSizeF& area) {
    if (!(area.width() > 0) || !(area.height() > 0))
        return {0, 0};
    return {2 * position.x() / area.width() - 1, 2 * position.y() / area.height() - 1};
}

QRect JrKitParallaxViewer::stackRect() const {
    const int padding = bridge_.actualSize ? 0 : kFitPadding;
    const QRectF inner = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    // In a widget smaller than its padding the inner size is negative, so it is raised to 0 first.
    const Size s =
        bridge_.sizeThatFits(std::max(0.0, inner.width()), std::max(0.0, inner.height()));
    // Widget geometry is whole pixels within the widget system's range.
    auto pixels = [](double v) {
        return std::isfinite(v) ? int(std::clamp(std::round(v), 0.0, double(QWIDGETSIZE_MAX))) : 0;
    };
    const int w = pixels(s.width), h = pixels(s.height);
    // Centres the stack. At actual size it can exceed the widget, and the corner turns negative:
    // 500 in 300 starts at -100, cut equally on both sides.
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void JrKitParallaxViewer::refresh() {
    bridge_.update(*view_);
    layoutChildren();
}

void JrKitParallaxViewer::layoutChildren() {
    // Done for every refresh, since a new stack or mode can change the fitted size without any
    // resize.
    view_->setNominalGeometry(stackRect());
    // The surface sizes the overlay in its own resizeEvent; in the plain case the overlay is
    // placed directly.
    if (overlayHolder_ && overlayHolder_ != this) {
        overlayHolder_->setGeometry(rect());
        overlayHolder_->raise();
    } else if (overlay_) {
        overlay_->setGeometry(rect());
        overlay_->raise();
    }
}

void JrKitParallaxViewer::enterEvent(QEnterEvent* event) {
    if (editing_)
        return;
    bridge_.focused = true;
    bridge_.offset = tiltForPointer(event->position(), size());
    refresh();
}

void JrKitParallaxViewer::leaveEvent(QEvent*) {
    if (editing_)
        return;
    // The tilt stays as it was.
    bridge_.focused = false;
    refresh();
}

void JrKitParallaxViewer::mouseMoveEvent(QMouseEvent* event) {
    // While the button is held the pointer may leave the area; only hover inside it counts.
    if (editing_ || !rect().contains(event->position().toPoint()))
        return;
    bridge_.focused = true;
    bridge_.offset = tiltForPointer(event->position(), size());
    refresh();
}

void JrKitParallaxViewer::mousePressEvent(QMouseEvent* event) {
    if (editing_ || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    bridge_.pressed = true;
    refresh();
}

void JrKitParallaxViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (editing_ || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Qt sends the release to the widget that got the press even if the pointer has left it, so
    // the pressed state does not stick.
    bridge_.pressed = false;
    refresh();
}

void JrKitParallaxViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The description has not changed, so only the geometry is redone.
    layoutChildren();
}

} // namespace kolvane
