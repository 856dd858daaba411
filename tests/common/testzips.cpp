/*
 * Makes archives for tests in two ways. One leaves sizes, checksums and offsets to libzip; the
 * other writes the ZIP records byte by byte, so that a header can claim what the data does not
 * hold. There, the local entries and the central directory grow side by side in two buffers, and
 * the end records follow once both lengths are known.
 */
#include "testzips.h"

#include <QFile>

#include <zip.h>
#include <zlib.h>

namespace testing_support {

bool writeZip(const QString& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const auto& e : entries) {
        // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
        // zip_close(), so the entries must live until then.
        zip_source_t* src =
            zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t i = zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_RAW);
        if (i < 0) {
            // The archive takes over the source only when adding succeeds; after a failure it must
            // be freed here.
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        // The Unix mode sits in the upper 16 bits: 0120777, a symbolic link, becomes 0xA1FF0000.
        zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.mode << 16);
        if (e.encrypt &&
            zip_file_set_encryption(za, zip_uint64_t(i), ZIP_EM_AES_256, "secret") != 0) {
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

namespace {

// ZIP numbers are little-endian: 0x0800 is written as 00 08.
void put16(QByteArray& out, quint32 v) {
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
void put32(QByteArray& out, quint32 v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

QByteArray rawDeflate(const QByteArray& data) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib header and checksum, as ZIP
    // entries hold it.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

bool writeRawZip(const QString& path, const std::vector<RawZipEntry>& entries,
                 const RawZipEnd& end) {
    QByteArray body, directory;
    for (const RawZipEntry& e : entries) {
        const QByteArray payload = e.method == 0   ? e.content
                                   : e.method == 8 ? rawDeflate(e.content)
                                                   : e.payload;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(e.content.constData()),
                                          uInt(e.content.size())));
        // A negative declared size stands for the real one. Any other value goes into both
        // headers, while the checksum is still that of the content.
        const quint32 size = quint32(e.declaredSize < 0 ? e.content.size() : e.declaredSize);
        // Taken before the local header is added, so it points at that header; the first entry
        // gets 0.
        const quint32 offset = quint32(body.size());
        // These fields have the same order in the local header and in the directory entry.
        auto common = [&](QByteArray& out) {
            put16(out, 20);         // version needed
            put16(out, 0x0800);     // UTF-8 names
            put16(out, e.method);   // compression method
            put32(out, 0x21 << 16); // time and date: 1980-01-01, 00:00
            put32(out, crc);
            put32(out, quint32(payload.size()));
            put32(out, size);
            put16(out, quint32(e.name.size()));
            put16(out, 0); // extra field
        };
        put32(body, 0x04034b50);
        common(body);
        body += e.name + payload;
        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 20); // made by: Unix
        common(directory);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, e.mode << 16);
        put32(directory, offset);
        directory += e.name;
    }
    QByteArray tail;
    const quint32 count = quint32(entries.size());
    if (end.zip64) {
        // The ZIP64 record comes right after the directory; the locator below repeats this
        // position.
        const quint64 recordAt = quint64(body.size() + directory.size());
        auto put64 = [](QByteArray& out, quint64 v) {
            put32(out, quint32(v));
            put32(out, quint32(v >> 32));
        };
        put32(tail, 0x06064b50);
        // 44 = 2 + 2 + 4 + 4 + 4 * 8, the fields up to the locator.
        put64(tail, 44); // the record's size after this field
        put16(tail, 45);
        put16(tail, 45);
        put32(tail, 0);
        put32(tail, 0);
        put64(tail, count);
        put64(tail, count);
        put64(tail, quint64(directory.size()));
        put64(tail, quint64(body.size()));
        put32(tail, 0x07064b50); // the locator
        put32(tail, 0);
        put64(tail, recordAt);
        put32(tail, 1);
    }
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    // A field filled with ones sends the reader to the ZIP64 record for the real value.
    put16(tail, end.zip64 ? 0xffff : count);
    put16(tail, end.zip64 ? 0xffff : count);
    put32(tail, end.zip64 ? 0xffffffff : quint32(directory.size()));
    put32(tail, end.zip64 ? 0xffffffff : quint32(body.size()));
    put16(tail, quint32(end.comment.size()));
    tail += end.comment;
    QFile f(path);
    const QByteArray all = body + directory + tail;
    return f.open(QIODevice::WriteOnly) && f.write(all) == all.size();
}

} // namespace testing_support
