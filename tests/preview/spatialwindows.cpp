#include "spatialwindows.h"

#include "app/contentview.h"
#include "app/viewer.h"

#include "skandor/skandor_inspect.h"

#include <QTest>

using namespace kolvane;

namespace previewtest {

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
