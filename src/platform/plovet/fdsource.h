#pragma once

// Internal: a read-only libzip archive over an open file descriptor, read with pread, so
// that the check and the reads see the same file and the descriptor's offset never moves.

#include <QString>

#include <zip.h>

namespace plovet::detail {

// The archive at fd (not taken over: the caller keeps it open while the archive lives and
// closes it afterwards); null, with the reason, when it is not a consistent zip archive.
zip_t* openReadOnly(int fd, QString* why);

} // namespace plovet::detail
