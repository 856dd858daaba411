/*
 * Lets libzip read a zip archive through a file descriptor that is already open. openReadOnly
 * measures the file, puts descriptor and size into a heap-allocated state, and wraps it in a
 * libzip source whose callback answers libzip's commands from that state. Once the source exists
 * it owns the state, which goes with the ZIP_SOURCE_FREE command; the descriptor is never closed
 * here.
 */
#include "plovet/fdsource.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace plovet::detail {

namespace {

// The error stays here after a failed command until libzip collects it with ZIP_SOURCE_ERROR.
struct FdSource {
    int fd = -1;
    zip_uint64_t size = 0;
    zip_uint64_t offset = 0;
    zip_error_t error;
    FdSource() { zip_error_init(&error); }
    ~FdSource() { zip_error_fini(&error); }
};

zip_int64_t fdSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<FdSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        if (s->offset >= s->size)
            return 0;
        // Clamped to the size measured at opening: with size 100, offset 96 and len 16, 4 bytes
        // are asked for.
        const zip_uint64_t want = std::min<zip_uint64_t>(len, s->size - s->offset);
        for (;;) {
            const ssize_t n = ::pread(s->fd, data, size_t(want), off_t(s->offset));
            // A signal that interrupts the read is no failure; the offset has not moved, so the
            // same range is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                zip_error_set(&s->error, ZIP_ER_READ, errno);
                return -1;
            }
            s->offset += zip_uint64_t(n);
            return n;
        }
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = s->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        delete s;
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(s->offset, s->size, data, len, &s->error);
        if (to < 0)
            return -1;
        s->offset = zip_uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(s->offset);
    case ZIP_SOURCE_SUPPORTS:
        // Seek and tell are needed because libzip finds the central directory from the end of the
        // file. The -1 ends the argument list.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_t* openReadOnly(int fd, QString* why) {
    struct stat st;
    // Only a regular file has an st_size that gives its length.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = QStringLiteral("not a regular file");
        return nullptr;
    }
    auto* state = new FdSource;
    state->fd = fd;
    state->size = zip_uint64_t(st.st_size);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(fdSourceCallback, state, &error);
    if (!source) {
        // Without a source no ZIP_SOURCE_FREE will arrive, so the state is deleted by hand.
        delete state;
        if (why)
            *why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return nullptr;
    }
    // ZIP_CHECKCONS compares the local headers with the central directory, which catches
    // truncated and spliced archives.
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        zip_source_free(source); // frees the state too
        if (why)
            *why = QStringLiteral("not a readable zip archive: %1")
                       .arg(QString::fromUtf8(zip_error_strerror(&error)));
    }
    zip_error_fini(&error);
    // On success the archive owns the source, and closing or discarding it frees the state.
    return za;
}

} // namespace plovet::detail
