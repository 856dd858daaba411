// Linked into tests that draw with OpenGL. Mesa unloads its driver when the display
// closes, before the leak checker of sanitized builds looks at the heap; what the driver
// keeps allocated then shows up in code that is no longer mapped and escapes the
// suppressions of tests/lsan.supp, which name the driver. Loading the software driver once
// more, never to be unloaded, keeps its code mapped so that the suppressions apply.

#include <QByteArray>
#include <QList>

#include <dlfcn.h>

namespace {

struct DriverPin {
    DriverPin() {
        QList<QByteArray> dirs = qgetenv("LIBGL_DRIVERS_PATH").split(':');
        dirs.append(QByteArrayLiteral(KOLVANE_DRI_DIR));
        for (const QByteArray& dir : dirs)
            if (!dir.isEmpty() && dlopen(dir + "/swrast_dri.so", RTLD_NOW | RTLD_NODELETE))
                return;
    }
};

const DriverPin pin;

} // namespace
