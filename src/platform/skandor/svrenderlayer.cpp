/*
 * Paints frame passes with OpenGL, either into a widget or into an offscreen framebuffer whose
 * pixels can be read back. Presenting a pass only stores it; drawing happens later, in Qt's paint
 * cycle for the widget or on an explicit render call for the offscreen layer, so a newer pass
 * replaces one still waiting. Each drawable keeps a renderer tied to its own context, which is
 * made and released while that context is current. Without a usable context the widget switches to
 * a text label and drops passes, while the offscreen layer stays invalid and gives null images.
 */
#include "skandor/svrenderlayer.h"

#include "skandor/svglrenderer.h"
#include "skandor/svobjects.h"

#include "foundation/l10n.h"

#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLWidget>
#include <QPointer>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVBoxLayout>

namespace skandor {

namespace {

constexpr foundation::L10nKey<0> kNoGlPlaceholder{"SPATIAL_PREVIEW_NO_GL"};

// Read when a view or layer is constructed, so changing it leaves existing ones as they are.
bool gGlDisabledForTesting = false;

// Eight bits of alpha, so that clear pixels let the widgets behind show through.
QSurfaceFormat layerFormat() {
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setAlphaBufferSize(8);
    f.setDepthBufferSize(0);
    f.setStencilBufferSize(0);
    return f;
}

// Creating a context can succeed with a lower version than requested, so the format actually
// obtained is checked: 2.1 fails, 3.0 passes.
bool versionUsable(const QOpenGLContext& ctx) {
    const QSurfaceFormat f = ctx.format();
    return f.majorVersion() >= 3;
}

} // namespace

bool glAvailable() {
    if (gGlDisabledForTesting)
        return false;
    // The probe runs once and its result is kept. The test switch is tested before it, so turning
    // the switch off again brings back the real answer.
    static const bool available = [] {
        QOpenGLContext ctx;
        ctx.setFormat(layerFormat());
        if (!ctx.create() || !versionUsable(ctx)) {
            qCWarning(detail::lcSkandor, "no OpenGL 3.0 context: the 3D preview is off");
            return false;
        }
        return true;
    }();
    return available;
}

/* ---- RenderLayerView ---- */

class RenderLayerView::GlView : public QOpenGLWidget {
public:
    explicit GlView(RenderLayerView* owner) : QOpenGLWidget(owner), owner_(owner) {
        setFormat(layerFormat());
        // Stacked on top, the widget keeps its alpha when composed with its window.
        setAttribute(Qt::WA_AlwaysStackOnTop);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    ~GlView() override {
        // The base class destroys the context after this destructor; by then this object
        // must no longer hear of it.
        if (context())
            disconnect(context(), nullptr, this, nullptr);
        dropRenderer();
    }

    std::shared_ptr<const FramePass> pass;
    std::uint64_t painted = 0;
    bool unpainted = false;

protected:
    void initializeGL() override {
        // Qt can replace the context while the widget lives, for instance when it moves to another
        // window, and then calls initializeGL again. The direct connection releases the renderer
        // before the signal returns, while the old context still exists.
        connect(
            context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { dropRenderer(); },
            Qt::DirectConnection);
        renderer_ = std::make_unique<GlRenderer>();
        if (!versionUsable(*context()) || !renderer_->initialize()) {
            renderer_.reset();
            // Swap in the placeholder once this paint cycle is over.
            QTimer::singleShot(0, owner_, [owner = QPointer<RenderLayerView>(owner_)] {
                if (owner)
                    owner->showPlaceholder();
            });
        }
    }
    void paintGL() override {
        // After a failed initialisation nothing is counted or signalled, and the presented pass
        // stays marked as unpainted.
        if (!renderer_)
            return;
        // Physical pixels, rounded by QSize: 101 x 51 at a ratio of 1.5 gives 152 x 77.
        // drawableSize() uses the same expression, so the two agree.
        const QSize px = size() * devicePixelRatioF();
        // The pass is kept after painting because Qt may repaint without a new one; it is null
        // until the first is presented. The counter therefore counts paints, not passes: one pass
        // repainted three times adds three.
        renderer_->render(pass.get(), px, defaultFramebufferObject(), Shading::Lit);
        ++painted;
        unpainted = false;
        emit owner_->framePainted();
    }

private:
    void dropRenderer() {
        // Both the context's signal and the destructor can lead here, so a second call must do
        // nothing.
        if (!renderer_)
            return;
        makeCurrent();
        renderer_.reset();
        doneCurrent();
    }
    RenderLayerView* owner_;
    std::unique_ptr<GlRenderer> renderer_;
};

RenderLayerView::RenderLayerView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this); // owned by this widget
    layout->setContentsMargins(0, 0, 0, 0);
    if (glAvailable()) {
        gl_ = new GlView(this);
        layout->addWidget(gl_);
    } else {
        showPlaceholder();
    }
}

RenderLayerView::~RenderLayerView() = default;

void RenderLayerView::showPlaceholder() {
    if (placeholder_)
        return;
    if (gl_) {
        // Deletion waits for the event loop, so the widget is hidden at once to give its place to
        // the label. Clearing the pointer makes later passes be dropped.
        gl_->hide();
        gl_->deleteLater();
        gl_ = nullptr;
    }
    auto* label = new QLabel(foundation::text(kNoGlPlaceholder), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setEnabled(false); // drawn in the muted text colour
    layout()->addWidget(label);
    placeholder_ = label;
}

void RenderLayerView::presentFrame(std::shared_ptr<const FramePass> pass) {
    if (!gl_)
        return;
    gl_->pass = std::move(pass);
    gl_->unpainted = true;
    // Only schedules a paint. While the view is hidden none comes, and the frame stays unpainted.
    gl_->update();
}

bool RenderLayerView::hasUnpaintedFrame() const {
    return gl_ && gl_->unpainted;
}

void RenderLayerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    detail::drawableNeedsFrame(this);
}

void RenderLayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    detail::drawableNeedsFrame(this);
}

bool RenderLayerView::showsFrames() const {
    return gl_ != nullptr;
}

QSize RenderLayerView::drawableSize() const {
    return size() * devicePixelRatioF();
}

std::uint64_t RenderLayerView::paintedFrameCount() const {
    return gl_ ? gl_->painted : 0;
}

void RenderLayerView::setGlDisabledForTesting(bool disabled) {
    gGlDisabledForTesting = disabled;
}

/* ---- OffscreenRenderLayer ---- */

struct OffscreenRenderLayer::Impl {
    QSize size;
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    std::unique_ptr<GlRenderer> renderer;
    std::shared_ptr<const FramePass> pass;
    Shading shading = Shading::Lit;
    bool valid = false;
};

OffscreenRenderLayer::OffscreenRenderLayer(QSize pixelSize) : d_(std::make_unique<Impl>()) {
    d_->size = pixelSize;
    // Each early return leaves the layer invalid. A size such as 0 x 64 counts as empty.
    if (gGlDisabledForTesting || pixelSize.isEmpty())
        return;
    d_->context.setFormat(layerFormat());
    d_->surface.setFormat(layerFormat());
    d_->surface.create();
    if (!d_->context.create() || !versionUsable(d_->context) ||
        !d_->context.makeCurrent(&d_->surface))
        return;
    // Made without attachments, so the target has no depth or stencil buffer.
    d_->fbo = std::make_unique<QOpenGLFramebufferObject>(pixelSize); // RGBA8
    d_->renderer = std::make_unique<GlRenderer>();
    // The renderer is initialised only when the framebuffer is usable, and a failed one is
    // released here while the context is still current.
    d_->valid = d_->fbo->isValid() && d_->renderer->initialize();
    if (!d_->valid)
        d_->renderer.reset();
    d_->context.doneCurrent();
}

OffscreenRenderLayer::~OffscreenRenderLayer() {
    // The members' own destructors would run with no current context, so the GL objects are
    // released here first. If construction stopped early, there are none to release.
    if (d_->context.isValid() && d_->context.makeCurrent(&d_->surface)) {
        d_->renderer.reset();
        d_->fbo.reset();
        d_->context.doneCurrent();
    }
}

bool OffscreenRenderLayer::isValid() const {
    return d_->valid;
}

void OffscreenRenderLayer::presentFrame(std::shared_ptr<const FramePass> pass) {
    d_->pass = std::move(pass);
}

// Stays true after rendering, since painting does not consume the pass.
bool OffscreenRenderLayer::hasFrame() const {
    return d_->pass != nullptr;
}

void OffscreenRenderLayer::setShading(Shading shading) {
    d_->shading = shading;
}

void OffscreenRenderLayer::renderWithoutReadback() {
    if (!d_->valid || !d_->context.makeCurrent(&d_->surface))
        return;
    d_->renderer->render(d_->pass.get(), d_->size, d_->fbo->handle(), d_->shading);
    // Without this wait the call could return with commands merely queued, and a time measured
    // around it would miss GPU work.
    d_->context.functions()->glFinish();
    d_->context.doneCurrent();
}

QImage OffscreenRenderLayer::render() {
    if (!d_->valid || !d_->context.makeCurrent(&d_->surface))
        return {};
    d_->renderer->render(d_->pass.get(), d_->size, d_->fbo->handle(), d_->shading);
    // Reads from the framebuffer, so it has to come before the context is released.
    QImage image = d_->fbo->toImage(); // premultiplied, top row first
    d_->context.doneCurrent();
    return image;
}

} // namespace skandor
