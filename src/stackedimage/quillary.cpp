/*
 * Supplies the framework's version as a string literal, valid for good.
 */
#include "stackedimage/quillary.h"

namespace quillary {
const char* version() {
    return "1.0.0";
}
} // namespace quillary
