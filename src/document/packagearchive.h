#pragma once

// Unpacking packages safely, and reaching files inside an unpacked tree without following
// anything out of it. Used by the package reader and by the writer's source lookup.

#include <QString>

namespace kolvane::package {

// Unpacks the archive with the system unzip tool ("/usr/bin/unzip" "-q" "-o" archive, run
// in the extraction folder, waited for) into a new folder "contents" inside workFolder (an
// empty private folder of the caller), after plovet::checkArchive has accepted it. The
// tool gets a hard link (or a copy) of the archive named "../archive.zip", so wildcard
// characters in the real name mean nothing to it. A non-zero exit status is a failure.
// Returns the extraction folder, or an empty string with the reason in *error.
QString extractPackage(const QString& archivePath, const QString& workFolder, QString* error);

// Whether a name from a description file may be resolved below a folder: relative, with
// no ".." component and no NUL.
bool isSafeRelativeName(const QString& name);

enum class ItemKind { file, folder };

// The path of the relative name below root when the name is safe, every folder on the way
// is a real folder (not a symbolic link) and the item itself is a regular file or a real
// folder as asked; an empty string otherwise.
QString resolveInside(const QString& root, const QString& relative, ItemKind kind);

} // namespace kolvane::package
