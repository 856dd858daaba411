#pragma once

// The framework's log category.

#include <QLoggingCategory>

namespace quillary {
Q_DECLARE_LOGGING_CATEGORY(lcQuillary)
} // namespace quillary
