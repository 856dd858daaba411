#pragma once

// A package's archive as the tree of files and folders its entries describe, read straight
// from the archive into memory: nothing is unpacked. Used by the package reader and by the
// writer's copy of a source package's entries.

#include "foundation/image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace plovet {
class ArchiveReader;
}

namespace kolvane::package {

// Whether a name from a description file may be resolved below a folder: relative, with
// no ".." component and no NUL.
bool isSafeRelativeName(const QString& name);

// A relative name as the tree knows it: its components joined by "/", with empty and "."
// components dropped ("a//./b/" is "a/b"; the root is the empty string).
QString normalizedName(const QString& name);
// The normalised name of an item of the folder (the root: "").
QString joinedName(const QString& folder, const QString& name);

// The largest image entry that is read: an image file may be larger than its decoded
// pixels only by a little. The reader decodes none larger, and a write copies none larger.
inline constexpr qint64 kMaxImageEntryBytes = qint64(foundation::kImageAllocationLimitMB) * 2 << 20;

class PackageArchive {
public:
    // Opens the archive after plovet's checks (links, special files, encrypted entries,
    // unsafe names, entry count and declared total size). Entries whose names are not
    // valid UTF-8 cannot be named by a description and are left out of the tree; when two
    // entries name the same file the later one counts, and a name that is both a file and
    // a folder makes the archive unreadable. Null, with the reason, on failure.
    static std::unique_ptr<PackageArchive> open(const QString& path, QString* error);
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    // Normalised names (see normalizedName) of files and folders; the root is a folder.
    bool isFile(const QString& name) const;
    bool isFolder(const QString& name) const;
    // The names of the items directly in the folder, in code-unit order.
    QStringList list(const QString& folder) const;

    struct Lookup {
        QString file;           // the normalised name of the file found; empty when none
        bool ambiguous = false; // no exact match, several matches that ignore case
    };
    // The file of the relative name below the folder: the exact name when it is a file,
    // else the one file of its folder whose name matches the last component ignoring case
    // (packages made on case-insensitive file systems have such names).
    Lookup find(const QString& folder, const QString& relative) const;

    // The declared size of a file (0 for anything else).
    qint64 sizeOf(const QString& file) const;
    // The file's bytes, when it declares at most maxBytes and holds what it declares; with
    // prefixOnly its first maxBytes at most. None, with the reason, otherwise. Reads from
    // several threads are serialised.
    std::optional<QByteArray> read(const QString& file, qint64 maxBytes, QString* why,
                                   bool prefixOnly = false) const;

private:
    PackageArchive() = default;
    struct Item {
        bool folder = false;
        std::size_t entry = 0; // files: the archive entry
    };
    std::unique_ptr<plovet::ArchiveReader> reader_;
    std::map<QString, Item> items_;           // by normalised name; the root is ""
    std::map<QString, QStringList> children_; // folder -> item names, sorted
};

} // namespace kolvane::package
