#pragma once

// Zip archives for layered-image packages.
//
// Writing: createStreamableZip() archives the contents of a folder (its files and
// subfolders, not the folder itself) into an open file. The option dictionary decides how
// entries are compressed; a central directory is always written.
//
// Checking: checkArchive() looks at every entry of an archive with libzip before anything
// reads it, and refuses what would escape or misuse a folder it were unpacked into.

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace plovet {

// Option keys and values.
inline constexpr const char* kCompressionOptions = "CompressionOptions";
inline constexpr const char* kTryRecompress = "TryRecompress";
inline constexpr const char* kNoCache = "NoCache";
inline constexpr const char* kNoCentralDirectory = "NoCentralDirectory";
inline constexpr const char* kUncompressBloatedFiles = "UncompressBloatedFiles";

// {"CompressionOptions": "TryRecompress", "NoCache": 1, "NoCentralDirectory": 0,
//  "UncompressBloatedFiles": 1}: what the package writer passes.
QVariantMap packageOptions();

// Archives the folder's contents into the file open for writing at fd (it is truncated
// first; the caller closes it). Entries are named by their path below the folder, in
// UTF-8, folders with a trailing "/", in name order, and carry the items' own Unix
// permissions.
//
// Options: "TryRecompress" deflates each entry and stores it instead when deflating does
// not make it smaller ("UncompressBloatedFiles" means the same); PNG and JPEG files are
// always stored, since they do not deflate. Without "TryRecompress" every entry is stored.
// "NoCentralDirectory" 1 is refused: an archive without one is not a standard zip.
// "NoCache" has no effect (nothing is cached).
//
// The folder may hold only regular files and folders: a symbolic link or a special file
// fails the call. Returns true when the archive is complete in the file; otherwise false,
// with the reason in *error.
bool createStreamableZip(int fd, const QString& folderPath, const QVariantMap& options,
                         QString* error = nullptr);

struct ArchiveLimits {
    std::uint64_t maxEntries = 10000;
    std::uint64_t maxTotalUncompressedSize = std::uint64_t(4) << 30; // 4 GiB
    // Whether every compressed entry is inflated to make sure it holds no more than it
    // declares. Needed before a tool writes the entries out; a reader that bounds each
    // read by the declared size itself (and reads only some entries) can leave it off.
    bool inflateEntries = true;
};

// Checks the archive before its entries are read. It fails (false, with the reason in *problem)
// when the file is not a consistent zip archive, when it exceeds the limits (entry count, total
// uncompressed size), or when an entry's name is empty or absolute, has a ".." component
// or a backslash or a NUL, or the entry is encrypted, a symbolic link or anything else
// that is neither a regular file nor a folder. The sizes are those the entries really hold, not
// only what their headers declare: a stored entry must be as long as it declares, a compressed one
// is inflated and must not hold more, and one whose compression method cannot be read
// here is refused.
// (ArchiveReader runs the same check on the very file it reads.)
bool checkArchive(const QString& path, const ArchiveLimits& limits = {},
                  QString* problem = nullptr);

} // namespace plovet
