/*
 * Defines the Qt logging category under which flat preview messages can be filtered.
 */
#include "preview/flatpreviewlog.h"

namespace kolvane {
Q_LOGGING_CATEGORY(lcFlatPreview, "kolvane.flatpreview")
} // namespace kolvane
