#pragma once

// Zip archives written exactly as given (names unchecked, Unix modes set), so hostile
// archives are as easy to make as good ones.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace testing_support {

struct ZipEntry {
    QByteArray name;
    QByteArray data;
    std::uint32_t mode = 0100644; // a regular file
    bool encrypt = false;
};

// False when libzip cannot write the archive (or cannot encrypt an entry).
bool writeZip(const QString& path, const std::vector<ZipEntry>& entries);

// An entry written byte by byte, headers included, so that it can claim what it is not.
struct RawZipEntry {
    QByteArray name;
    QByteArray content;           // the uncompressed bytes (their CRC goes in the headers)
    std::uint16_t method = 0;     // 0 stored, 8 deflated; another method stores `payload`
    QByteArray payload;           // for other methods: the bytes as they sit in the archive
    qint64 declaredSize = -1;     // the uncompressed size the headers claim; -1: the real one
    std::uint32_t mode = 0100644; // a regular file

    RawZipEntry(QByteArray name, QByteArray content, std::uint16_t method = 0,
                QByteArray payload = {}, qint64 declaredSize = -1)
        : name(std::move(name)), content(std::move(content)), method(method),
          payload(std::move(payload)), declaredSize(declaredSize) {}
};

// How the end of the archive is written.
struct RawZipEnd {
    QByteArray comment;
    bool zip64 = false; // the directory's place given by zip64 records
};

// A standard archive layout (local headers, data, central directory) of the entries.
bool writeRawZip(const QString& path, const std::vector<RawZipEntry>& entries,
                 const RawZipEnd& end = {});

} // namespace testing_support
