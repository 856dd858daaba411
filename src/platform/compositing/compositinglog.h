/*
 * Declares a logging category, which one source file has to define.
 */
#pragma once

#include <QLoggingCategory>

namespace compositing {
Q_DECLARE_LOGGING_CATEGORY(lcCompositing)
} // namespace compositing
