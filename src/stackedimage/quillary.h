#pragma once

// Quillary's public interface.

#include "stackedimage/layerstackprotocols.h"

namespace quillary {
// The framework's version, "major.minor.patch".
const char* version();
} // namespace quillary
