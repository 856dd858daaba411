/*
 * Defines the logging categories whose names Qt's filter rules match.
 */
#include "foundation/log.h"

namespace foundation {
Q_LOGGING_CATEGORY(lcFoundation, "kolvane.foundation")
Q_LOGGING_CATEGORY(lcDocument, "kolvane.document")
} // namespace foundation
