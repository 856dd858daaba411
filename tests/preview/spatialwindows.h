#pragma once

// The spatial preview of a document window on a display, for the window tests: the preview,
// its drawable and the engine it draws with.

#include "app/documentcontroller.h"
#include "app/documentwindow.h"
#include "preview/spatialpreview.h"

#include "skandor/skandor.h"
#include "skandor/svrenderlayer.h"

namespace previewtest {

// A new document window of the format at 1100 x 700, showing the stack without animations,
// activated; null when it is not exposed.
kolvane::DocumentWindow* openWindow(kolvane::DocumentController& controller,
                                    kolvane::LayeredFileFormat format,
                                    const kolvane::NamedLayerStack& stack);

// Null while the window shows another kind of preview.
kolvane::OmbrixParallaxViewer* spatialPreviewOf(kolvane::DocumentWindow* w);
skandor::RenderLayerView* drawableOf(kolvane::DocumentWindow* w);
// Null while another window's preview holds the engine.
SvEngineRef engineOf(kolvane::DocumentWindow* w);

// Waits until the window's engine has nothing more to draw and its drawable has painted the
// last frame it was given (at least one).
bool framesPainted(kolvane::DocumentWindow* w);

} // namespace previewtest
