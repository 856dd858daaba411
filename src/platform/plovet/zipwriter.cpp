/*
 * Turns a folder tree into a zip archive written through a caller's file descriptor with libzip. A
 * recursive walk first lists the files and folders with their permissions, then each one is queued
 * in a libzip archive whose output source is a callback over the descriptor. The queued files are
 * read, compressed and written only when the archive is closed at the end, so they must stay in
 * place until then. Failures come back as false with a message.
 */
#include "plovet/plovet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plovet {

// createStreamableZip() acts on the values of CompressionOptions and NoCentralDirectory; it does
// not look up the other two keys.
QVariantMap packageOptions() {
    return {
        {QString::fromLatin1(kCompressionOptions), QString::fromLatin1(kTryRecompress)},
        {QString::fromLatin1(kNoCache), 1},
        {QString::fromLatin1(kNoCentralDirectory), 0},
        {QString::fromLatin1(kUncompressBloatedFiles), 1},
    };
}

namespace {

// A libzip source that writes the archive into an already open file descriptor. libzip
// writes each local header, the data, then seeks back to complete the header, so the
// source supports positioned writes. Reading is never needed: the archive starts empty.
struct FdTarget {
    int fd = -1;
    zip_error_t error;
    FdTarget() { zip_error_init(&error); }
    ~FdTarget() { zip_error_fini(&error); }
};

// A command that fails records its cause in the target's error and returns -1; libzip then fetches
// the cause with ZIP_SOURCE_ERROR.
zip_int64_t fdTargetCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* t = static_cast<FdTarget*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
        // The macro checks len against the struct size and sets the error itself when it is too
        // small, so a null result needs only the -1.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &t->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = 0;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    // Nothing is released on free: createStreamableZip() owns the target, and its caller owns the
    // descriptor.
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_READ:
        return 0; // an empty archive
    case ZIP_SOURCE_SEEK:
        return 0;
    case ZIP_SOURCE_TELL:
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&t->error, data, len);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
        // ftruncate leaves the file offset where it was, so the rewind is needed too; otherwise
        // the first write could leave a gap of zeros. Rollback takes the same path and leaves an
        // empty file, not the earlier contents. The descriptor must be seekable, so a pipe fails
        // here.
        if (ftruncate(t->fd, 0) != 0 || lseek(t->fd, 0, SEEK_SET) < 0) {
            zip_error_set(&t->error, ZIP_ER_WRITE, errno);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_COMMIT_WRITE:
        return 0;
    case ZIP_SOURCE_WRITE: {
        const char* p = static_cast<const char*>(data);
        zip_uint64_t left = len;
        // write() may accept only part of the buffer, so the loop goes on from where it stopped
        // and retries after a signal.
        while (left > 0) {
            const ssize_t n = ::write(t->fd, p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                zip_error_set(&t->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            p += n;
            left -= zip_uint64_t(n);
        }
        return zip_int64_t(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &t->error);
        if (!args)
            return -1;
        if (lseek(t->fd, args->offset, args->whence) < 0) {
            zip_error_set(&t->error, ZIP_ER_SEEK, errno);
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
        const off_t pos = lseek(t->fd, 0, SEEK_CUR);
        if (pos < 0) {
            zip_error_set(&t->error, ZIP_ER_TELL, errno);
            return -1;
        }
        return pos;
    }
    default:
        zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Looks only at the last suffix, ignoring case: "photo.JPG" gives "jpg" and is stored.
bool storedByNature(const QString& name) {
    const QString ext = QFileInfo(name).suffix().toLower();
    return ext == u"png" || ext == u"jpg" || ext == u"jpeg";
}

struct Entry {
    QString relative; // below the folder; folders end in "/"
    QString absolute;
    bool isFolder;
    mode_t permissions; // the item's own, stored with the entry
};

// The folder's items in name order, depth first; false on a symbolic link or special file.
bool collect(const QString& root, const QString& relative, std::vector<Entry>& out,
             QString* error) {
    // The relative path is empty only for the root call. Subfolders are passed without the
    // trailing "/" that their entries carry.
    QDir dir(relative.isEmpty() ? root : root + u'/' + relative);
    // QDir::System makes broken links and special files show up, so that they fail the walk below
    // instead of being left out silently.
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString rel = relative.isEmpty() ? name : relative + u'/' + name;
        const QString abs = root + u'/' + rel;
        struct stat st;
        // lstat does not follow links, so a link to a folder is seen as a link and refused, which
        // also keeps the walk from looping.
        if (::lstat(QFile::encodeName(abs).constData(), &st) != 0) {
            if (error)
                *error = QStringLiteral("cannot read %1").arg(rel);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            // The folder goes in before its contents: a folder "x" holding "y.png" gives "x/",
            // then "x/y.png". The mask 0777 drops the setuid, setgid and sticky bits.
            out.push_back({rel + u'/', abs, true, mode_t(st.st_mode & 0777)});
            if (!collect(root, rel, out, error))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            out.push_back({rel, abs, false, mode_t(st.st_mode & 0777)});
        } else {
            if (error)
                *error = QStringLiteral("%1 is not a regular file or folder").arg(rel);
            return false;
        }
    }
    return true;
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};

} // namespace

bool createStreamableZip(int fd, const QString& folderPath, const QVariantMap& options,
                         QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // A missing key reads as 0 and is accepted.
    if (options.value(QString::fromLatin1(kNoCentralDirectory)).toInt() != 0)
        return fail(QStringLiteral("archives without a central directory are not written"));
    const bool tryRecompress = options.value(QString::fromLatin1(kCompressionOptions)).toString() ==
                               QLatin1String(kTryRecompress);

    QFileInfo folder(folderPath);
    // isDir() follows links, so a link to a folder needs its own test.
    if (!folder.isDir() || folder.isSymLink())
        return fail(QStringLiteral("%1 is not a folder").arg(folderPath));
    std::vector<Entry> entries;
    // collect() has already set the message. Nothing has touched the descriptor yet, so the file
    // keeps its contents on this failure.
    if (!collect(folder.absoluteFilePath(), QString(), entries, error))
        return false;

    // The target lives as long as the archive: libzip frees the source in zip_close or
    // zip_discard and may report through the target's error until then.
    auto target = std::make_unique<FdTarget>();
    target->fd = fd;
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* source = zip_source_function_create(fdTargetCallback, target.get(), &openError);
    if (!source) {
        const QString why = QString::fromUtf8(zip_error_strerror(&openError));
        zip_error_fini(&openError);
        return fail(why);
    }
    zip_t* raw = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!raw) {
        // The archive takes over the source only when the open succeeds; until then it must be
        // freed here.
        zip_source_free(source);
        const QString why = QString::fromUtf8(zip_error_strerror(&openError));
        zip_error_fini(&openError);
        return fail(why);
    }
    zip_error_fini(&openError);
    // Declared after the target, so on an early return it is destroyed first, while the callback's
    // data still exists.
    std::unique_ptr<zip_t, ZipCloser> za(raw);

    for (const Entry& e : entries) {
        const QByteArray name = e.relative.toUtf8();
        zip_int64_t index;
        if (e.isFolder) {
            index = zip_dir_add(za.get(), name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* file =
                zip_source_file(za.get(), QFile::encodeName(e.absolute).constData(), 0, -1);
            if (!file)
                return fail(QStringLiteral("cannot read %1: %2")
                                .arg(e.relative, QString::fromUtf8(zip_strerror(za.get()))));
            index = zip_file_add(za.get(), name.constData(), file, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // zip_file_add takes ownership only on success.
                zip_source_free(file);
            } else {
                // ZIP_CM_DEFAULT lets libzip deflate the data and fall back to storing it when
                // that is no smaller.
                const zip_int32_t method =
                    (tryRecompress && !storedByNature(e.relative)) ? ZIP_CM_DEFAULT : ZIP_CM_STORE;
                if (zip_set_file_compression(za.get(), zip_uint64_t(index), method, 0) != 0)
                    index = -1;
            }
        }
        // The item's own permissions; libzip would give every folder rwxrwxrwx, which the
        // extraction tools then apply.
        const zip_uint32_t mode = (e.isFolder ? S_IFDIR : S_IFREG) | e.permissions;
        // Unix modes sit in the upper 16 bits: a folder with 0755 has mode 040755, or 0x41ED,
        // stored as 0x41ED0000. checkArchive() shifts it back to tell the kind of item.
        if (index >= 0 && zip_file_set_external_attributes(za.get(), zip_uint64_t(index), 0,
                                                           ZIP_OPSYS_UNIX, mode << 16) != 0)
            index = -1;
        if (index < 0)
            return fail(QStringLiteral("cannot add %1: %2")
                            .arg(e.relative, QString::fromUtf8(zip_strerror(za.get()))));
    }
    // A failed close leaves the archive allocated, so the message can still be read from it and
    // ZipCloser discards it on return.
    if (zip_close(za.get()) != 0)
        return fail(QStringLiteral("cannot write the archive: %1")
                        .arg(QString::fromUtf8(zip_strerror(za.get()))));
    za.release(); // closed and freed
    return true;
}

} // namespace plovet
