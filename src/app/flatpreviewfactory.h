#pragma once

// The flat preview in a document window: a JrKitParallaxViewer that follows the window's
// document and view state (stack, preview scale, content mode, preview kind and the
// frame-editing flag, with the frame handles over the stack while it is on) from the moment
// it is made.

#include <QWidget>

namespace kolvane {

class WindowContext;

// Owned by the caller (the viewer takes it as its child).
QWidget* makeFlatPreview(WindowContext* context);

} // namespace kolvane
