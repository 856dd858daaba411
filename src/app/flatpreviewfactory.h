#pragma once

// The flat preview in a document window: a JrKitParallaxViewer that follows the window's
// document and view state (stack, preview scale, content mode, preview kind and the
// frame-editing flag, with the frame handles over the stack while it is on) from the moment
// it is made.

#include "app/viewer.h"

namespace kolvane {

// Owned by the caller (the viewer takes it as its child).
QWidget* makeFlatPreview(WindowContext* context);

// The previews the application builds in so far: the flat one; no spatial preview.
class FlatPreviewFactory final : public PreviewFactory {
public:
    QWidget* createPreview(Kind kind, WindowContext* context) override;
};

} // namespace kolvane
