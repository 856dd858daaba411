#pragma once

// The system log: one logging category per area.

#include <QLoggingCategory>

namespace foundation {
Q_DECLARE_LOGGING_CATEGORY(lcFoundation)
Q_DECLARE_LOGGING_CATEGORY(lcDocument)
} // namespace foundation
