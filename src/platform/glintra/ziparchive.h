#pragma once

// Zip archives read and written in memory with libzip: nothing is extracted to disk.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct zip;

namespace glintra {

// Reads entries of an archive file by exact name, into memory.
class ZipReader {
public:
    enum class OpenError { none, noSuchFile, noPermission, notAnArchive };

    static std::unique_ptr<ZipReader> open(const QString& path, OpenError* error, QString* why);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    struct Entry {
        QString name;
        std::int64_t size = 0; // declared uncompressed size
    };
    const std::vector<Entry>& entries() const { return entries_; }

    // The declared size of the named entry; none when there is no such entry.
    std::optional<std::int64_t> sizeOf(const QString& name) const;
    // The entry's bytes, at most maxBytes of them: none when the entry is missing, larger
    // than maxBytes (declared or actual) or damaged.
    std::optional<QByteArray> read(const QString& name, std::int64_t maxBytes,
                                   QString* why = nullptr) const;

private:
    ZipReader() = default;
    zip* archive_ = nullptr;
    std::vector<Entry> entries_;
};

struct ZipEntryToWrite {
    QString name;
    QByteArray data;
    bool compress = false; // deflate (text) or store (already compressed images)
};

// The bytes of an archive holding the entries in the given order; none on failure.
std::optional<QByteArray> zipInMemory(const std::vector<ZipEntryToWrite>& entries, QString* why);

} // namespace glintra
