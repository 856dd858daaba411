#pragma once

// Reading an opened zip entry's data into memory and saying what is wrong with it. Header
// only, so that glintra's reader (which does not link plovet) shares it with plovet's.

#include <QString>

#include <cstdint>

#include <zip.h>

namespace plovet {

// What went wrong in a read of the entry; libzip leaves some failures without a code, and
// "No error" is no reason.
inline QString zipReadProblem(zip_file_t* file) {
    zip_error_t* error = zip_file_get_error(file);
    if (!error || zip_error_code_zip(error) == ZIP_ER_OK)
        return QStringLiteral("its data cannot be read");
    return QString::fromUtf8(zip_error_strerror(error));
}

// Reads the first `wanted` bytes of the entry (which declares `declared`) into data; with
// toTheEnd, the data must also end there, and reading on to its end makes libzip compare
// the checksum. Empty when all went well, else what is wrong ("it holds ...").
inline QString readZipEntry(zip_file_t* file, char* data, std::uint64_t wanted,
                            std::uint64_t declared, bool toTheEnd) {
    std::uint64_t done = 0;
    while (done < wanted) {
        const zip_int64_t n = zip_fread(file, data + done, wanted - done);
        if (n < 0)
            return zipReadProblem(file);
        if (n == 0)
            return QStringLiteral("it holds %1 bytes, not the %2 it declares")
                .arg(done)
                .arg(declared);
        done += zip_uint64_t(n);
    }
    if (!toTheEnd)
        return {};
    char extra = 0;
    const zip_int64_t n = zip_fread(file, &extra, 1);
    if (n < 0)
        return zipReadProblem(file);
    if (n > 0)
        return QStringLiteral("it holds more than the %1 bytes it declares").arg(declared);
    return {};
}

} // namespace plovet
