#pragma once

// Broken invariants of the 3D side stop the process: the fixed message is logged under
// "kolvane.ombrix", then the process aborts. Tests replace the stop with a hook that throws
// (ombrix/testing.h), so the messages can be checked without death tests.

namespace ombrix {

[[noreturn]] void fatalAssertion(const char* source, const char* message);

} // namespace ombrix
