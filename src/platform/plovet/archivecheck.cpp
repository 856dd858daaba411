#include "plovet/plovet.h"

#include "plovet/archivecheckdetail.h"
#include "plovet/fdsource.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plovet {

namespace {

QString nameProblem(const char* raw) {
    const QByteArray name(raw);
    if (name.isEmpty())
        return QStringLiteral("an entry has no name");
    if (name.startsWith('/'))
        return QStringLiteral("absolute entry name %1").arg(QString::fromUtf8(name));
    if (name.contains('\\'))
        return QStringLiteral("entry name with a backslash %1").arg(QString::fromUtf8(name));
    for (const QByteArray& part : name.split('/'))
        if (part == "..")
            return QStringLiteral("entry name with \"..\" %1").arg(QString::fromUtf8(name));
    return {};
}

quint64 le(const char* p, int bytes) {
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// The file's bytes at the offset, read with pread (the descriptor's offset stays where it
// is); shorter at the end of the file.
QByteArray readAt(int fd, qint64 offset, qint64 length) {
    QByteArray out(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, out.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    out.truncate(done);
    return out;
}

// libzip and an extraction tool both see a name cut at its first NUL, so the names are
// read here from the central directory itself, with their stored lengths. (libzip has
// already found the directory consistent with the local headers.) Empty when every one of
// the count names is free of NULs.
QString nulNameProblem(int fd, zip_uint64_t count) {
    const QString unreadable = QStringLiteral("unreadable central directory");
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return unreadable;
    const qint64 fileSize = st.st_size;
    // The end record: 22 bytes and a comment of at most 65535 bytes, at the end.
    const qint64 tailSize = std::min<qint64>(fileSize, 22 + 0xffff);
    if (tailSize < 22)
        return unreadable;
    const QByteArray tail = readAt(fd, fileSize - tailSize, tailSize);
    if (tail.size() != tailSize)
        return unreadable;
    qint64 end = -1;
    for (qint64 i = tail.size() - 22; i >= 0; --i)
        if (le(tail.constData() + i, 4) == 0x06054b50 &&
            i + 22 + qint64(le(tail.constData() + i + 20, 2)) == tail.size()) {
            end = i;
            break;
        }
    if (end < 0)
        return unreadable;
    quint64 offset = le(tail.constData() + end + 16, 4);
    if (offset == 0xffffffff || le(tail.constData() + end + 10, 2) == 0xffff) {
        // A zip64 archive: its locator sits just before the end record.
        if (end < 20 || le(tail.constData() + end - 20, 4) != 0x07064b50)
            return unreadable;
        const QByteArray record = readAt(fd, qint64(le(tail.constData() + end - 12, 8)), 56);
        if (record.size() != 56 || le(record.constData(), 4) != 0x06064b50)
            return unreadable;
        offset = le(record.constData() + 48, 8);
    }
    if (offset > quint64(fileSize))
        return unreadable;
    qint64 pos = qint64(offset);
    for (zip_uint64_t i = 0; i < count; ++i) {
        const QByteArray header = readAt(fd, pos, 46);
        if (header.size() != 46 || le(header.constData(), 4) != 0x02014b50)
            return unreadable;
        const qint64 nameLength = qint64(le(header.constData() + 28, 2));
        const qint64 rest = qint64(le(header.constData() + 30, 2) + le(header.constData() + 32, 2));
        const QByteArray name = readAt(fd, pos + 46, nameLength);
        if (name.size() != nameLength)
            return unreadable;
        pos += 46 + nameLength + rest;
        if (name.contains('\0'))
            return QStringLiteral("entry name with a NUL %1")
                .arg(QString::fromUtf8(name.left(name.indexOf('\0'))));
    }
    return {};
}

// An extraction tool writes what an entry's data holds, not what its headers declare: a
// compressed entry is inflated here (when asked) and must not hold more than it declares,
// so the size limit counts what would really be written.
QString contentProblem(zip_t* za, zip_uint64_t index, const zip_stat_t& st) {
    const QString name = QString::fromUtf8(st.name);
    if (!(st.valid & ZIP_STAT_COMP_METHOD) || !(st.valid & ZIP_STAT_COMP_SIZE) ||
        !(st.valid & ZIP_STAT_SIZE))
        return QStringLiteral("unreadable entry %1").arg(name);
    if (st.comp_method == ZIP_CM_STORE)
        // A stored entry is written as long as its data: that must be its declared size.
        return st.comp_size == st.size
                   ? QString()
                   : QStringLiteral("stored entry %1 is not the size it declares").arg(name);
    if (!zip_compression_method_supported(st.comp_method, 0))
        return QStringLiteral("entry %1 uses a compression method that cannot be checked")
            .arg(name);
    zip_file_t* file = zip_fopen_index(za, index, 0);
    if (!file)
        return QStringLiteral("unreadable entry %1: %2")
            .arg(name, QString::fromUtf8(zip_strerror(za)));
    std::vector<char> buffer(64 * 1024);
    zip_uint64_t total = 0;
    QString problem;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
            problem = QStringLiteral("damaged entry %1: %2")
                          .arg(name, QString::fromUtf8(zip_file_strerror(file)));
            break;
        }
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        if (total > st.size) {
            problem = QStringLiteral("entry %1 holds more than the %2 bytes it declares")
                          .arg(name)
                          .arg(st.size);
            break;
        }
    }
    zip_fclose(file);
    return problem;
}

} // namespace

bool checkArchive(const QString& path, const ArchiveLimits& limits, QString* problem) {
    // Non-blocking, so that a FIFO does not wait for a writer; it is refused as no regular
    // file below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (problem)
            *problem = QStringLiteral("cannot open the archive: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool ok = false;
    QString why;
    if (zip_t* za = detail::openReadOnly(fd, &why)) {
        ok = checkOpened(za, fd, limits, problem);
        zip_discard(za);
    } else if (problem) {
        *problem = why;
    }
    ::close(fd);
    return ok;
}

bool checkOpened(zip_t* za, int fd, const ArchiveLimits& limits, QString* problem) {
    auto fail = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        return fail(QStringLiteral("unreadable entry list"));
    if (zip_uint64_t(count) > limits.maxEntries)
        return fail(QStringLiteral("%1 entries, more than %2").arg(count).arg(limits.maxEntries));

    if (const QString why = nulNameProblem(fd, zip_uint64_t(count)); !why.isEmpty())
        return fail(why);

    zip_uint64_t total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        // The stored name bytes (free of NULs, checked above).
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return fail(QStringLiteral("unreadable entry %1").arg(i));
        if (const QString why = nameProblem(st.name); !why.isEmpty())
            return fail(why);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return fail(QStringLiteral("encrypted entry %1").arg(QString::fromUtf8(st.name)));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0)
            return fail(
                QStringLiteral("unreadable attributes of %1").arg(QString::fromUtf8(st.name)));
        // Extraction tools apply Unix modes (and make symbolic links from them) for
        // archives made on Unix-like hosts; a link kind in the mode bits is refused
        // whatever the host says.
        const mode_t mode = mode_t(attributes >> 16);
        const mode_t kind = mode & S_IFMT;
        const bool looksLikeLink = kind == S_IFLNK;
        const bool special =
            opsys == ZIP_OPSYS_UNIX && kind != 0 && kind != S_IFREG && kind != S_IFDIR;
        if (looksLikeLink || special)
            return fail(QStringLiteral("%1 is not a regular file or folder")
                            .arg(QString::fromUtf8(st.name)));
        if (st.valid & ZIP_STAT_SIZE) {
            if (st.size > limits.maxTotalUncompressedSize - total)
                return fail(QStringLiteral("more than %1 bytes uncompressed")
                                .arg(limits.maxTotalUncompressedSize));
            total += st.size;
        }
    }
    if (!limits.inflateEntries)
        return true;
    // The data, once the names and the declared sizes are known to be acceptable.
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0)
            return fail(QStringLiteral("unreadable entry %1").arg(i));
        if (const QString why = contentProblem(za, i, st); !why.isEmpty())
            return fail(why);
    }
    return true;
}

} // namespace plovet
