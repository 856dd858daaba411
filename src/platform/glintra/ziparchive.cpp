/*
 * Opens a zip file for reading by entry name, and builds a new archive in a memory buffer. Opening
 * records every entry's name and declared size once, and later reads take their size check from
 * that list while the data comes through the libzip handle the reader owns. Writing adds the
 * entries to an archive over a buffer source, closes it so that libzip produces the bytes, then
 * reads them back from the same source. Failures come back as an empty result, with the reason
 * passed through an optional string.
 */
#include "glintra/ziparchive.h"

#include "plovet/zipentryread.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

namespace glintra {

namespace {

void setWhy(QString* why, const QString& text) {
    if (why)
        *why = text;
}

} // namespace

std::unique_ptr<ZipReader> ZipReader::open(const QString& path, OpenError* error, QString* why) {
    auto fail = [&](OpenError e, const QString& text) -> std::unique_ptr<ZipReader> {
        if (error)
            *error = e;
        setWhy(why, text);
        return nullptr;
    };
    // These checks run before libzip sees the path, so a missing, special or unreadable file gets
    // its own error and is not reported as a broken archive.
    const QFileInfo info(path);
    if (!info.exists())
        return fail(OpenError::noSuchFile, QStringLiteral("no such file"));
    // A FIFO or a device would block the reader or never end.
    if (!info.isFile())
        return fail(OpenError::notAnArchive, QStringLiteral("not a regular file"));
    if (!info.isReadable())
        return fail(OpenError::noPermission, QStringLiteral("not readable"));

    int code = 0;
    // ZIP_CHECKCONS makes libzip apply stricter consistency checks, so an archive whose headers
    // disagree fails here and not at a later read.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        // zip_open leaves only a number; the text belongs to the temporary error object, so it is
        // copied into a QString before zip_error_fini.
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return fail(OpenError::notAnArchive, text);
    }
    // From here the reader owns the handle: a failure in the loop below destroys the reader, which
    // discards the archive.
    std::unique_ptr<ZipReader> reader(new ZipReader);
    reader->archive_ = za;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // The count comes from the file, so it reserves at most 4096 slots up front: a count of 100000
    // reserves 4096 and the vector grows as entries are really read.
    reader->entries_.reserve(count > 0 ? std::size_t(std::min<zip_int64_t>(count, 4096)) : 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return fail(OpenError::notAnArchive, QStringLiteral("unreadable entry %1").arg(i));
        // Sizes are unsigned in libzip. One of 2^63 or more is held at INT64_MAX, since a plain
        // cast would turn it negative and let it pass the maxBytes test in read().
        reader->entries_.push_back({QString::fromUtf8(st.name), st.size > zip_uint64_t(INT64_MAX)
                                                                    ? INT64_MAX
                                                                    : std::int64_t(st.size)});
    }
    if (error)
        *error = OpenError::none;
    return reader;
}

ZipReader::~ZipReader() {
    if (archive_)
        zip_discard(archive_); // read-only: nothing to write back
}

// Searches the list made by open(), so the archive is not touched; with duplicate names the first
// one counts.
std::optional<std::int64_t> ZipReader::sizeOf(const QString& name) const {
    for (const auto& e : entries_)
        if (e.name == name)
            return e.size;
    return std::nullopt;
}

std::optional<QByteArray> ZipReader::read(const QString& name, std::int64_t maxBytes,
                                          QString* why) const {
    const zip_int64_t index = zip_name_locate(archive_, name.toUtf8().constData(), 0);
    if (index < 0) {
        setWhy(why, QStringLiteral("no entry %1").arg(name));
        return std::nullopt;
    }
    const auto declared = sizeOf(name);
    // Refused before anything is allocated: an entry declaring 500 bytes with maxBytes 400 stops
    // here. The buffer below is therefore never larger than maxBytes.
    if (!declared || *declared > maxBytes) {
        setWhy(why, QStringLiteral("entry %1 is too large").arg(name));
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(archive_, zip_uint64_t(index), 0);
    if (!file) {
        setWhy(why, QString::fromUtf8(zip_strerror(archive_)));
        return std::nullopt;
    }
    QByteArray data(qsizetype(*declared), Qt::Uninitialized);
    // The stream must end where the directory says: more data means a lying header.
    const QString problem = plovet::readZipEntry(file, data.data(), std::uint64_t(*declared),
                                                 std::uint64_t(*declared), true);
    const bool ok = problem.isEmpty();
    if (!ok)
        setWhy(why, QStringLiteral("entry %1 is damaged: %2").arg(name, problem));
    // Closed on success and failure alike, before the result is decided.
    zip_fclose(file);
    if (!ok)
        return std::nullopt;
    return data;
}

std::optional<QByteArray> zipInMemory(const std::vector<ZipEntryToWrite>& entries, QString* why) {
    zip_error_t error;
    zip_error_init(&error);
    // Releases the error object on the way out; callers pass text already copied from it.
    auto failWith = [&](const QString& text) -> std::optional<QByteArray> {
        setWhy(why, text);
        zip_error_fini(&error);
        return std::nullopt;
    };
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        return failWith(QString::fromUtf8(zip_error_strerror(&error)));
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!za) {
        // A failed open has not taken over the source, so it is still ours to free.
        zip_source_free(buffer);
        return failWith(QString::fromUtf8(zip_error_strerror(&error)));
    }
    zip_source_keep(buffer); // zip_close would free it; its bytes are the result
    // Two references to the buffer exist by now: zip_discard drops the archive's and
    // zip_source_free drops the one kept above.
    auto abandon = [&](const QString& text) {
        zip_discard(za);
        zip_source_free(buffer);
        return failWith(text);
    };
    for (const auto& entry : entries) {
        // The data stays alive in the caller's vector until zip_close has read it.
        zip_source_t* source =
            zip_source_buffer(za, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        if (!source)
            return abandon(QString::fromUtf8(zip_strerror(za)));
        const zip_int64_t index =
            zip_file_add(za, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // zip_file_add takes over the source only when it succeeds; after a failure it must be
        // freed here.
        if (index < 0) {
            zip_source_free(source);
            return abandon(QString::fromUtf8(zip_strerror(za)));
        }
        if (zip_set_file_compression(za, zip_uint64_t(index),
                                     entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
            return abandon(QString::fromUtf8(zip_strerror(za)));
    }
    // The entries are compressed and written to the buffer only now. A failed zip_close leaves the
    // archive open, so it still has to be discarded.
    if (zip_close(za) != 0)
        return abandon(QString::fromUtf8(zip_strerror(za)));

    QByteArray out;
    // The archive handle is gone after a successful close; only the kept buffer source remains,
    // and it must be opened before it can be read.
    bool ok = zip_source_open(buffer) == 0;
    if (ok) {
        zip_stat_t st;
        zip_stat_init(&st);
        ok = zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
        if (ok) {
            out.resize(qsizetype(st.size));
            // A short read counts as failure, so a partly filled array is never returned.
            ok = zip_source_read(buffer, out.data(), st.size) == zip_int64_t(st.size);
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    if (!ok)
        return failWith(QStringLiteral("the archive could not be read back"));
    zip_error_fini(&error);
    return out;
}

} // namespace glintra
