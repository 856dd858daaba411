/*
 * Draws a render list, or a layer tree turned into one, into a QImage through one OpenGL context
 * and renderer kept for the process. A tree is committed and flattened first, then takes the same
 * path as a ready list: thread check, pixel size, context made current, framebuffer matched to the
 * size, draw, read back. The shared state sits in one static slot reached without a lock, so calls
 * off the main thread are refused.
 */
#include "compositing/offscreenrender.h"

#include "compositing/compositinglog.h"
#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/transaction.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QThread>

#include <cmath>
#include <memory>

namespace compositing {

namespace {

// The process's offscreen context with its renderer and a framebuffer reused while the
// size stays. Made on first use; torn down by a post routine of the application, while
// the platform is still there.
struct OffscreenRenderer {
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;

    // GL objects can only be deleted with their context current, so both are reset here instead of
    // being left to member destruction. The surface is declared before the context and so outlives
    // it.
    ~OffscreenRenderer() {
        if (context.makeCurrent(&surface)) {
            framebuffer.reset();
            renderer.reset();
            context.doneCurrent();
        }
    }
};

std::unique_ptr<OffscreenRenderer>& slot() {
    static std::unique_ptr<OffscreenRenderer> instance;
    return instance;
}

// The renderer with its context current, or null (the reason logged once).
OffscreenRenderer* offscreenRenderer() {
    // A failure is final for the process: later calls return null at once, without another try or
    // message.
    static bool failed = false;
    auto& r = slot();
    if (r)
        return r->context.makeCurrent(&r->surface) ? r.get() : nullptr;
    if (failed)
        return nullptr;
    auto fail = [](const char* why) -> OffscreenRenderer* {
        failed = true;
        qCWarning(lcCompositing) << "Offscreen rendering is not available:" << why;
        return nullptr;
    };
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return fail("there is no GUI application");
    if (!openGLAvailable())
        return fail("no OpenGL 3.3 context can be made");
    auto made = std::make_unique<OffscreenRenderer>();
    made->context.setFormat(compositingSurfaceFormat());
    made->surface.setFormat(compositingSurfaceFormat());
    made->surface.create();
    if (!made->context.create() || !made->context.makeCurrent(&made->surface))
        return fail("the OpenGL context could not be made current");
    made->renderer = std::make_unique<GlRenderer>();
    if (!made->renderer->isValid()) {
        made->renderer.reset();
        made->context.doneCurrent();
        return fail("the renderer does not run in this context");
    }
    // Stored only after every step has worked, so the slot does not hold a half-built renderer.
    r = std::move(made);
    qAddPostRoutine([] { slot().reset(); });
    return r.get();
}

// Also false without an application object, as there is then no thread to compare with.
bool onMainThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

QImage renderListToImage(const RenderList& list, const foundation::Size& size, double scale) {
    if (!onMainThread()) {
        qCWarning(lcCompositing) << "Offscreen rendering is only done on the main thread";
        return {};
    }
    // The small subtraction keeps rounding noise from adding a pixel: 100 * 1.1 gives
    // 110.00000000000001, which ceil alone would turn into 111.
    const double w = std::ceil(size.width * scale - 1e-9),
                 h = std::ceil(size.height * scale - 1e-9);
    // The negated comparisons reject NaN as well as sizes that round up to less than one pixel.
    if (!(w >= 1) || !(h >= 1) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    OffscreenRenderer* r = offscreenRenderer();
    if (!r)
        return {};
    GLint maxSize = 0;
    r->context.functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Compared as doubles before the conversion to int below, which would be undefined for a value
    // out of int's range.
    if (w > maxSize || h > maxSize) {
        qCWarning(lcCompositing) << "Offscreen rendering: an image of" << w << "x" << h
                                 << "pixels is larger than OpenGL allows (" << maxSize << ")";
        return {};
    }
    const QSize pixels{int(w), int(h)};
    if (!r->framebuffer || r->framebuffer->size() != pixels) {
        r->framebuffer = std::make_unique<QOpenGLFramebufferObject>(
            pixels, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
        // An invalid framebuffer must not stay: the next call of the same size would pass the size
        // test and draw into it.
        if (!r->framebuffer->isValid()) {
            r->framebuffer.reset();
            qCWarning(lcCompositing) << "Offscreen rendering: no framebuffer of" << pixels;
            return {};
        }
    }
    r->renderer->render(list, RenderTarget{r->framebuffer->handle(), pixels, scale, {}, true});
    QImage image = r->framebuffer->toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // This only tags the image; the pixels are not converted.
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

QImage renderLayerTreeToImage(const Layer& root, const foundation::Size& size, double scale,
                              double mediaTime) {
    // Checked here too, because the flush and the walk over the layers come before the check in
    // renderListToImage().
    if (!onMainThread()) {
        qCWarning(lcCompositing) << "Offscreen rendering is only done on the main thread";
        return {};
    }
    Transaction::flush();
    return renderListToImage(buildRenderList(root, mediaTime), size, scale);
}

} // namespace compositing
