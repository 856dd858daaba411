/*
 * Declares the logging category shared by the preview's source files.
 */
#pragma once

#include <QLoggingCategory>

namespace kolvane {
Q_DECLARE_LOGGING_CATEGORY(lcPreview)
} // namespace kolvane
