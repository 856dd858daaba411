/*
 * Defines the logging category through which preview messages can be filtered.
 */
#include "preview/previewlog.h"

namespace kolvane {
Q_LOGGING_CATEGORY(lcPreview, "kolvane.preview")
} // namespace kolvane
