/*
 * Builds the flat preview and keeps it in step with the window: the viewer starts from the current
 * state, and each later change signal makes it read the matching value again from its source.
 */
#include "app/flatpreviewfactory.h"

#include "app/layereditingoverlay.h"
#include "app/windowcontext.h"
#include "preview/flatpreview.h"

namespace kolvane {

namespace {

FlatPreviewKind flatPreviewKind(TVVisualizationState::PreviewKind kind) {
    // Only icon maps to icon; any other kind is shown as an image.
    return kind == TVVisualizationState::PreviewKind::icon ? FlatPreviewKind::icon
                                                           : FlatPreviewKind::image;
}

bool isActualSize(const UIState* ui) {
    return ui->contentMode() == PreviewContentMode::actual;
}

} // namespace

QWidget* makeFlatPreview(WindowContext* context) {
    UIState* ui = context->uiState();
    TVVisualizationState* tv = context->tvState();
    // Created without a parent, so the caller has to place it in a widget or delete it.
    auto* viewer = new JrKitParallaxViewer(context->document()->layerStack(), ui->previewScale(),
                                           isActualSize(ui), flatPreviewKind(tv->previewKind()));
    // The frame handles, while frame editing is on.
    viewer->setEditingOverlayFactory([context] { return new LayerEditingOverlay(context); });
    // Applied after the factory is set, so the handles can be made at once if editing is already
    // on.
    viewer->setEditing(ui->pncEditing());
    // The connections go with the viewer.
    QObject::connect(context, &WindowContext::layerStackChanged, viewer, [viewer, context] {
        // The document is asked for on each signal rather than captured, so the viewer follows the
        // context when a revert replaces it.
        viewer->setLayerStack(context->document()->layerStack());
    });
    QObject::connect(ui, &UIState::previewScaleChanged, viewer,
                     [viewer, ui] { viewer->setPreviewScale(ui->previewScale()); });
    QObject::connect(ui, &UIState::contentModeChanged, viewer,
                     [viewer, ui] { viewer->setActualSize(isActualSize(ui)); });
    QObject::connect(ui, &UIState::pncEditingChanged, viewer,
                     [viewer, ui] { viewer->setEditing(ui->pncEditing()); });
    QObject::connect(tv, &TVVisualizationState::previewKindChanged, viewer,
                     [viewer, tv] { viewer->setPreviewKind(flatPreviewKind(tv->previewKind())); });
    return viewer;
}

} // namespace kolvane
