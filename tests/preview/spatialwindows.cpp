/*
 * Opens document windows and walks from a window through its content view and viewer to the
 * objects its spatial preview draws with. The drawable and engine lookups use the preview without
 * a null check, so the window must be showing a spatial preview before they or the frame wait are
 * called.
 */
#include "spatialwindows.h"

#include "app/contentview.h"
#include "app/viewer.h"
#include "document/kstdocument.h"

#include "skandor/skandor_inspect.h"

#include <QApplication>
#include <QTest>

using namespace kolvane;

namespace previewtest {

kolvane::DocumentWindow* openWindow(kolvane::DocumentController& controller,
                                    kolvane::LayeredFileFormat format,
                                    const kolvane::NamedLayerStack& stack) {
    kolvane::DocumentWindow* w = controller.newDocument(format);
    w->contentView()->setAnimationDuration(0);
    w->resize(1100, 700);
    w->document()->setLayerStack(stack);
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowExposed(w) ? w : nullptr;
}

OmbrixParallaxViewer* spatialPreviewOf(DocumentWindow* w) {
    return qobject_cast<OmbrixParallaxViewer*>(w->contentView()->viewer()->preview());
}

skandor::RenderLayerView* drawableOf(DocumentWindow* w) {
    return spatialPreviewOf(w)->stackedImageView()->controller()->previewView()->quarnLayer();
}

SvEngineRef engineOf(DocumentWindow* w) {
    auto* owner = spatialPreviewOf(w)->stackedImageView()->controller()->engineOwner();
    return owner ? owner->engine() : nullptr;
}

bool framesPainted(DocumentWindow* w) {
    // The engine and drawable are looked up anew on each poll, so a change of either is noticed. A
    // null engine counts as not ready yet; after 30 seconds the wait gives up and returns false.
    return QTest::qWaitFor(
        [&] {
            const SvEngineRef engine = engineOf(w);
            skandor::RenderLayerView* drawable = drawableOf(w);
            return engine && !SvInspectEngineFramePending(engine) &&
                   drawable->paintedFrameCount() > 0 && !drawable->hasUnpaintedFrame();
        },
        30000);
}

} // namespace previewtest
