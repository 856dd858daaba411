#pragma once

// The previews the preview area shows: the spatial icon preview for an HKST document, the
// flat preview for the others.

#include "app/viewer.h"

namespace kolvane {

class StandardPreviewFactory final : public PreviewFactory {
public:
    // A preview that follows the window's document and view state from now on.
    QWidget* createPreview(Kind kind, WindowContext* context) override;
};

} // namespace kolvane
