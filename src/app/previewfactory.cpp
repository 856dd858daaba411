/*
 * Builds the widget that previews a document, choosing by kind between the spatial viewer and the
 * flat one. The spatial viewer is created with the current layer stack, scale and size mode.
 * Signal handlers then keep it in step, each reading the current value again from the window
 * context or its view state.
 */
#include "app/previewfactory.h"

#include "app/flatpreviewfactory.h"
#include "app/windowcontext.h"
#include "preview/spatialpreview.h"

namespace kolvane {

namespace {

QWidget* makeSpatialPreview(WindowContext* context) {
    UIState* ui = context->uiState();
    auto* viewer = new OmbrixParallaxViewer(context->document()->layerStack(), ui->previewScale(),
                                            ui->contentMode() == PreviewContentMode::actual);
    // The connections go with the viewer; the viewer takes the widget as its child.
    QObject::connect(context, &WindowContext::layerStackChanged, viewer, [viewer, context] {
        viewer->setLayerStack(context->document()->layerStack());
    });
    QObject::connect(ui, &UIState::previewScaleChanged, viewer,
                     [viewer, ui] { viewer->setPreviewScale(ui->previewScale()); });
    QObject::connect(ui, &UIState::contentModeChanged, viewer, [viewer, ui] {
        viewer->setActualSize(ui->contentMode() == PreviewContentMode::actual);
    });
    return viewer;
}

} // namespace

QWidget* StandardPreviewFactory::createPreview(Kind kind, WindowContext* context) {
    switch (kind) {
    case Kind::spatial:
        return makeSpatialPreview(context);
    case Kind::flat:
        return makeFlatPreview(context);
    }
    // Reached only when kind is neither of the cases above; the caller then gets null.
    return nullptr;
}

} // namespace kolvane
