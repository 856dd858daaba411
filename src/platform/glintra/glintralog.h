/*
 * Declares the logging category that sources in glintra can share.
 */
#pragma once

#include <QLoggingCategory>

namespace glintra {
Q_DECLARE_LOGGING_CATEGORY(lcGlintra)
} // namespace glintra
