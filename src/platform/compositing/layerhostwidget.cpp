/*
 * Hosts a layer tree in a widget: each frame flattens the tree into a render list and hands it to
 * the OpenGL renderer. Frames are drawn on demand. A commit observer builds the current list and
 * asks for a frame if it animates or differs from the list last drawn, while a single-shot timer
 * paces frames during animations. The child surface owns the renderer, tied to its GL context, and
 * calls back into the host to draw. When OpenGL cannot be used, the surface is dropped and the
 * host paints a placeholder instead.
 */
#include "compositing/layerhostwidget.h"

#include "compositing/compositinglog.h"
#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/renderlist.h"
#include "compositing/transaction.h"
#include "foundation/l10n.h"

#include <QDeadlineTimer>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace compositing {

namespace {

constexpr foundation::L10nKey<0> kNoOpenGL{"LAYER_HOST_NO_OPENGL"};
constexpr double kDefaultRefreshRate = 60;

// The flag is shared by all hosts in the process, so just the first reason is logged.
void warnOnce(const char* why) {
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    qCWarning(lcCompositing) << "Layer trees are shown as placeholders:" << why;
}

qint64 nowMs() {
    return QDeadlineTimer::current().deadline();
}

} // namespace

// The OpenGL surface, filling the host. Pointer events pass through to the host.
class LayerHostWidget::Surface : public QOpenGLWidget {
public:
    explicit Surface(LayerHostWidget* host) : QOpenGLWidget(host), host_(host) {
        setFormat(compositingSurfaceFormat());
        // Composited above the window's other content, so that what lies beneath shows
        // through where the tree draws nothing.
        setAttribute(Qt::WA_AlwaysStackOnTop);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    }
    ~Surface() override {
        // The base class destroys the context later, when this part of the object is already gone;
        // a connection still in place would then call into it.
        disconnect(contextGone_);
        releaseRenderer();
    }

protected:
    void initializeGL() override {
        // The context is replaced when the widget moves to another window; the renderer's
        // resources go with the old one.
        disconnect(contextGone_);
        contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
                               &Surface::releaseRenderer, Qt::DirectConnection);
        renderer_ = std::make_unique<GlRenderer>();
        if (!renderer_->isValid()) {
            renderer_.reset();
            // Queued because fallBack() hides this surface and schedules its deletion, which must
            // not happen inside its own initialization. With the host as context object, the call
            // is dropped if the host is destroyed first.
            QMetaObject::invokeMethod(
                host_, [host = host_] { host->fallBack("the renderer does not run here"); },
                Qt::QueuedConnection);
        }
    }
    void paintGL() override {
        if (renderer_)
            host_->drawFrame(*renderer_, defaultFramebufferObject(), size() * devicePixelRatioF());
    }

private:
    void releaseRenderer() {
        if (!renderer_)
            return;
        // The renderer's GL resources can be freed only while their context is current.
        makeCurrent();
        renderer_.reset();
        doneCurrent();
    }

    LayerHostWidget* host_;
    std::unique_ptr<GlRenderer> renderer_;
    QMetaObject::Connection contextGone_;
};

LayerHostWidget::LayerHostWidget(QWidget* parent)
    : QWidget(parent), shown_(std::make_unique<RenderList>()) {
    if (openGLWidgetsAvailable())
        surface_ = new Surface(this);
    else
        fallBack("OpenGL 3.3 cannot be shown in widgets on this platform");
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &LayerHostWidget::requestFrame);
    commitObserver_ = Transaction::addCommitObserver([this](double) { treeCommitted(); });
}

LayerHostWidget::~LayerHostWidget() {
    // The observer captures this, so it must not outlive the host.
    Transaction::removeCommitObserver(commitObserver_);
}

void LayerHostWidget::fallBack(const char* why) {
    warnOnce(why);
    if (surface_) {
        surface_->hide();
        surface_->deleteLater();
        surface_ = nullptr;
    }
    frameTimer_.stop();
    update();
}

void LayerHostWidget::setRootLayer(std::shared_ptr<Layer> root) {
    if (root == root_)
        return;
    root_ = std::move(root);
    // No real ratio equals 0, so applyScale() cannot skip the new root even when the screen's
    // scale is unchanged.
    appliedScale_ = 0;
    layoutRoot();
    applyScale();
    requestFrame();
}

void LayerHostWidget::setOverflowMargin(const QMargins& margin) {
    const QMargins m(std::max(0, margin.left()), std::max(0, margin.top()),
                     std::max(0, margin.right()), std::max(0, margin.bottom()));
    if (m == margin_)
        return;
    margin_ = m;
    layoutRoot();
    requestFrame();
}

// The inverse of setNominalGeometry(), in the widget's own coordinates. With margins of 8, a
// nominal 100x50 gives a 116x66 widget, and this returns 100x50 at (8, 8). A widget 30 wide with
// 20 on both sides would give width -10, which is clamped to 0.
QRect LayerHostWidget::nominalRect() const {
    const QRect r = rect().marginsRemoved(margin_);
    return QRect(r.topLeft(), r.size().expandedTo(QSize(0, 0)));
}

void LayerHostWidget::setNominalGeometry(const QRect& rect) {
    setGeometry(rect.marginsAdded(margin_));
}

void LayerHostWidget::layoutRoot() {
    if (!root_)
        return;
    const QRect r = nominalRect();
    Transaction::begin();
    // The root must follow the widget at once; with actions enabled each resize would start
    // implicit animations.
    Transaction::setDisableActions(true);
    root_->setFrame({double(r.x()), double(r.y()), double(r.width()), double(r.height())});
    Transaction::commit();
}

void LayerHostWidget::applyScale() {
    const double scale = devicePixelRatioF();
    if (!root_ || scale == appliedScale_)
        return;
    appliedScale_ = scale;
    Transaction::begin();
    Transaction::setDisableActions(true);
    root_->setContentsScale(scale);
    Transaction::commit();
}

void LayerHostWidget::treeCommitted() {
    // Frames being drawn commit too (the pending implicit transaction); they need no other.
    if (drawing_ || !isVisible() || frameTimer_.isActive())
        return;
    if (!root_) {
        // Without a root, one empty frame is enough to clear what the last one drew.
        if (!shown_->planes.empty() || !shown_->groups.empty())
            requestFrame();
        return;
    }
    const RenderList now = buildRenderList(*root_, mediaTime());
    if (now.animating || !now.drawsSameAs(*shown_))
        requestFrame();
}

void LayerHostWidget::requestFrame() {
    if (surface_)
        surface_->update();
    else
        update();
}

void LayerHostWidget::drawFrame(GlRenderer& renderer, unsigned framebuffer, const QSize& pixels) {
    // applyScale() and the flush below can commit, which calls treeCommitted() from inside this
    // frame.
    drawing_ = true;
    lastFrameStart_ = nowMs();
    applyScale();
    // Commits pending changes first, so that the list built next includes them.
    Transaction::flush();
    RenderList list = root_ ? buildRenderList(*root_, mediaTime()) : RenderList{};
    // Qt composites the surface into the window as straight colour.
    renderer.render(list, RenderTarget{framebuffer, pixels, devicePixelRatioF(), {}, true, true});
    // Read before the list is moved from.
    const bool animating = list.animating;
    *shown_ = std::move(list);
    ++frames_;
    drawing_ = false;
    if (animating && isVisible()) {
        // The next frame one refresh after this one began, whatever this one cost.
        const double rate =
            screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : kDefaultRefreshRate;
        // At 60 Hz, 1000 / 60 rounds to 17 ms: a frame that took 5 ms waits 12 more, one that took
        // 20 starts the next as soon as the event loop allows. The minimum of 1 covers rates that
        // would round to 0.
        const qint64 interval = std::max<qint64>(1, qint64(std::lround(1000.0 / rate)));
        frameTimer_.start(int(std::max<qint64>(0, interval - (nowMs() - lastFrameStart_))));
    }
    emit frameDrawn();
}

QImage LayerHostWidget::grabFrame() {
    if (!surface_)
        return grab().toImage();
    // The surface holds straight colour, which the grab labels premultiplied.
    QImage frame = surface_->grabFramebuffer();
    // Relabels without touching the pixels; the final conversion then does the real
    // multiplication. Red 255 at alpha 128 stays 255 here and becomes 128 there.
    if (frame.format() == QImage::Format_ARGB32_Premultiplied)
        frame.reinterpretAsFormat(QImage::Format_ARGB32);
    else if (frame.format() == QImage::Format_RGBA8888_Premultiplied)
        frame.reinterpretAsFormat(QImage::Format_RGBA8888);
    return frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void LayerHostWidget::paintEvent(QPaintEvent*) {
    if (surface_)
        return; // transparent; the surface draws the tree
    QPainter painter(this);
    const QRect r = nominalRect();
    painter.fillRect(r, palette().color(QPalette::Window).darker(108));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(r.marginsRemoved(QMargins(8, 8, 8, 8)), Qt::AlignCenter | Qt::TextWordWrap,
                     foundation::text(kNoOpenGL));
}

void LayerHostWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (surface_)
        surface_->setGeometry(rect());
    layoutRoot();
}

void LayerHostWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The pixel ratio may have changed and commits were ignored while hidden.
    applyScale();
    requestFrame();
}

void LayerHostWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frameTimer_.stop();
}

} // namespace compositing
