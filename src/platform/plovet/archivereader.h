#pragma once

// Reading a zip archive's entries into memory, from one open file: no entry is ever written
// to disk, and the archive is checked (plovet::checkArchive) on the very file it is read
// from.

#include "plovet/plovet.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct zip;

namespace plovet {

class ArchiveReader {
public:
    // Opens the file (a symbolic link is followed to it), refuses anything but a regular
    // file, and checks the archive with the limits; the compressed entries are not inflated
    // by the check (inflateEntries is ignored), since every read below is bounded by the
    // entry's declared size. Null, with the reason in *problem, on failure.
    static std::unique_ptr<ArchiveReader> open(const QString& path, const ArchiveLimits& limits,
                                               QString* problem);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    struct Entry {
        QByteArray name;        // as stored (free of NULs, ".." and absolute names)
        std::uint64_t size = 0; // declared uncompressed size
    };
    // In the archive's order.
    const std::vector<Entry>& entries() const { return entries_; }

    // The entry's bytes: none, with the reason, when it declares more than maxBytes, or its
    // data is damaged or holds another number of bytes than it declares. With prefixOnly,
    // at most the first maxBytes bytes, whatever the entry declares (its checksum is then
    // not verified). May be called from several threads; reads are serialised.
    std::optional<QByteArray> read(std::size_t index, std::uint64_t maxBytes, QString* why,
                                   bool prefixOnly = false) const;

private:
    ArchiveReader() = default;
    int fd_ = -1;
    zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    mutable std::mutex mutex_;
};

} // namespace plovet
