#include "plovet/plovet.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <sys/stat.h>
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

// libzip and the extraction tool both see a name cut at its first NUL, so the names are
// read here from the central directory itself, with their stored lengths. (libzip has
// already found the directory consistent with the local headers.) Empty when every one of
// the count names is free of NULs.
QString nulNameProblem(const QString& path, zip_uint64_t count) {
    const QString unreadable = QStringLiteral("unreadable central directory");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable;
    // The end record: 22 bytes and a comment of at most 65535 bytes, at the end.
    const qint64 tailSize = std::min<qint64>(file.size(), 22 + 0xffff);
    if (tailSize < 22 || !file.seek(file.size() - tailSize))
        return unreadable;
    const QByteArray tail = file.read(tailSize);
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
        char record[56];
        if (!file.seek(qint64(le(tail.constData() + end - 12, 8))) ||
            file.read(record, sizeof record) != sizeof record || le(record, 4) != 0x06064b50)
            return unreadable;
        offset = le(record + 48, 8);
    }
    if (offset > quint64(file.size()) || !file.seek(qint64(offset)))
        return unreadable;
    for (zip_uint64_t i = 0; i < count; ++i) {
        char header[46];
        if (file.read(header, sizeof header) != sizeof header || le(header, 4) != 0x02014b50)
            return unreadable;
        const qint64 nameLength = qint64(le(header + 28, 2));
        const qint64 rest = qint64(le(header + 30, 2) + le(header + 32, 2));
        const QByteArray name = file.read(nameLength);
        if (name.size() != nameLength || !file.seek(file.pos() + rest))
            return unreadable;
        if (name.contains('\0'))
            return QStringLiteral("entry name with a NUL %1")
                .arg(QString::fromUtf8(name.left(name.indexOf('\0'))));
    }
    return {};
}

// The extraction tool writes what an entry's data holds, not what its headers declare: a
// compressed entry is inflated here and must not hold more than it declares, so the size
// limit counts what will really be written.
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
    auto fail = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    int code = 0;
    // ZIP_CHECKCONS compares the local headers with the central directory, which catches
    // truncated and spliced archives before the extraction tool half-extracts them.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
        return fail(QStringLiteral("not a readable zip archive: %1").arg(why));
    }
    struct Closer {
        zip_t* za;
        ~Closer() { zip_discard(za); }
    } closer{za};

    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        return fail(QStringLiteral("unreadable entry list"));
    if (zip_uint64_t(count) > limits.maxEntries)
        return fail(QStringLiteral("%1 entries, more than %2").arg(count).arg(limits.maxEntries));

    if (const QString why = nulNameProblem(path, zip_uint64_t(count)); !why.isEmpty())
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
        // The extraction tool applies Unix modes (and makes symbolic links from them) for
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
