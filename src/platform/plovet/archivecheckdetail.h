#pragma once

// Internal: the archive check on an archive libzip has already opened over fd.

#include "plovet/plovet.h"

#include <zip.h>

namespace plovet {

bool checkOpened(zip_t* za, int fd, const ArchiveLimits& limits, QString* problem);

} // namespace plovet
