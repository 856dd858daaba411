#pragma once

// File types made from file extensions. The three document formats have types of their
// own; image files are typed by their MIME type.

#include <QString>

namespace foundation {

struct FileType {
    QString identifier; // "kolvane.kst", "image/png", ...

    bool isValid() const { return !identifier.isEmpty(); }
    bool operator==(const FileType&) const = default;

    // The type of a document format's extension ("kst", "kct", "hkst"), case-insensitive;
    // any other extension gives the MIME type registered for it, or an invalid type.
    static FileType fromExtension(const QString& extension);
    // The type of a file path, by its extension.
    static FileType forPath(const QString& path);
};

} // namespace foundation
