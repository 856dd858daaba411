/*
 * Makes a private temporary folder and removes it with everything in it when its object is
 * destroyed. Removal walks down through open folder descriptors, naming each entry relative to its
 * parent, so names stay raw bytes. What could not be deleted is not reported on the way: the last
 * rmdir fails if anything is left, and that decides the result.
 */
#include "foundation/temparea.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

// Empties the folder open at fd (which this takes over) and everything below it.
bool emptyFolder(int fd) {
    // On success the stream owns fd, which stays usable for the calls below until closedir closes
    // it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    // Removing entries while reading the folder may make readdir skip some: read again
    // until a pass removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        ::rewinddir(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // Unlinking comes first, without asking for the type: files go at once, and a symbolic
            // link goes itself while its target stays. Only a folder, refused with EISDIR or
            // EPERM, needs the steps below.
            if (::unlinkat(fd, name, 0) == 0) {
                removed = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM)
                continue; // gone meanwhile, or cannot go: the final check tells
            int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 && errno == EACCES &&
                ::fchmodat(fd, name, S_IRWXU, 0) == 0) // a folder locked for its owner
                child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                continue;
            // Opening needs read permission only, but deleting entries needs write and search too:
            // a 0500 folder opens, yet nothing in it could be unlinked.
            struct stat st;
            if (::fstat(child, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
                ::fchmod(child, S_IRWXU);
            emptyFolder(child);
            if (::unlinkat(fd, name, AT_REMOVEDIR) == 0)
                removed = true;
        }
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ok = false;
    ::closedir(dir);
    return ok;
}

} // namespace

bool removeTree(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && ::chmod(native.constData(), S_IRWXU) == 0)
        fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that does not exist counts as removed.
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, S_IRWXU);
    emptyFolder(fd);
    return ::rmdir(native.constData()) == 0 || errno == ENOENT;
}

std::shared_ptr<TempArea> TempArea::create(const QString& purpose, QString* error) {
    // mkdtemp writes the random characters over the X's in place, so after the call this buffer
    // holds the real name.
    QByteArray name = QFile::encodeName(
        QDir(QDir::tempPath()).filePath(QStringLiteral("kolvane-%1-XXXXXX").arg(purpose)));
    if (!::mkdtemp(name.data())) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    return std::shared_ptr<TempArea>(new TempArea(QFile::decodeName(name)));
}

TempArea::~TempArea() {
    removeTree(path_);
}

} // namespace foundation
