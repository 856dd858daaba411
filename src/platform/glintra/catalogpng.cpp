/*
 * Compresses an image into a PNG in bands of rows and decodes such PNGs again, with the bands of
 * one image handled in parallel. Encoding filters and deflates each band on its own, then joins
 * the pieces in row order into one zlib stream and records where they begin. Decoding collects the
 * chunks, turns the recorded offsets into band starts, and lets each band write its rows straight
 * into the shared image buffer. Both sides count offsets from the start of the zlib stream, its
 * two header bytes included. PNGs of another kind, and bands that fail to decode, go to
 * foundation::decodeImageData instead.
 */
#include "glintra/catalogpng.h"

#include "foundation/queues.h"

#include <QColorSpace>
#include <QRgba64>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace glintra {

namespace {

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);
// The case of the letters carries PNG's own flags: the small first letter marks the chunk as
// ancillary, and the capital last letter tells editors not to copy it once they have changed the
// image data. That matters because the offsets inside fit one particular compressed stream.
constexpr char kRestartChunk[] = "rsPT";
// Bands of at least this many rows, and at most this many of them: enough to keep the
// cores busy, few enough that starting afresh costs next to nothing in size.
constexpr int kMinRowsPerBand = 64;
constexpr int kMaxBands = 16;
constexpr qsizetype kMaxIdatChunk = 1 << 20;
// Bounds the profile after inflation, since a small compressed chunk can expand to many times its
// size.
constexpr qsizetype kMaxProfileBytes = 4 << 20;

quint32 readBe32(const char* p) {
    // Read as unsigned bytes: a plain char of 0x80 or more may be negative, and its sign bits
    // would then spill over the higher bytes.
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

void appendBe32(QByteArray& out, quint32 v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
    appendBe32(out, quint32(data.size()));
    // The length field counts the data alone, while the CRC covers type and data, so the start is
    // taken after the length has been written.
    const qsizetype start = out.size();
    out.append(type, 4).append(data);
    appendBe32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start),
                                  uInt(out.size() - start))));
}

// Picks whichever of left (a), above (b) and upper left (c) lies closest to a + b - c. With a =
// 100, b = 50, c = 60 the estimate is 90, the distances are 10, 40 and 30, and a wins. Ties go to
// a, then to b; PNG fixes that order, and a different one would make decoded rows drift from the
// encoded ones.
uchar paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uchar(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// --- Encoding ---

// One row of the image in PNG order: R, G, B (and A when the image keeps it), 8 bits or
// 16 bits big-endian.
void pngRow(const QImage& image, int y, bool deep, bool alpha, uchar* out) {
    const int w = image.width();
    const int channels = alpha ? 4 : 3;
    if (deep) {
        // The cast relies on the image being in Format_RGBA64, which encodeCatalogPng has
        // converted it to. The shifts below put the high byte first whatever the machine's byte
        // order: 0x1234 is written as 0x12, 0x34.
        const auto* px = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint16 c[4] = {px[x].red(), px[x].green(), px[x].blue(), px[x].alpha()};
            for (int k = 0; k < channels; ++k) {
                out[2 * (channels * x + k)] = uchar(c[k] >> 8);
                out[2 * (channels * x + k) + 1] = uchar(c[k]);
            }
        }
    } else {
        const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            uchar* o = out + channels * x;
            o[0] = uchar(qRed(px[x]));
            o[1] = uchar(qGreen(px[x]));
            o[2] = uchar(qBlue(px[x]));
            if (alpha)
                o[3] = uchar(qAlpha(px[x]));
        }
    }
}

// Whether every pixel of an ARGB32 or RGBA64 image has full alpha: such an image is
// stored without its alpha channel, a quarter fewer bytes to compress.
bool allOpaque(const QImage& image, bool deep) {
    for (int y = 0; y < image.height(); ++y) {
        if (deep) {
            const auto* px = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (px[x].alpha() != 0xffff)
                    return false;
        } else {
            const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(px[x]) != 0xff)
                    return false;
        }
    }
    return true;
}

// Filters the row with the filter whose output has the smallest sum of absolute values
// (the usual choice of PNG writers). Without a row above (the first row of a band) only
// None and Sub qualify, so that the band decodes on its own.
void filterRow(const uchar* row, const uchar* prior, int n, int bpp, uchar* out,
               std::vector<uchar>& trial) {
    trial.resize(std::size_t(n));
    long best = -1;
    const int filters = prior ? 5 : 2;
    for (int f = 0; f < filters; ++f) {
        for (int i = 0; i < n; ++i) {
            // Neighbours outside the image count as 0. The values are ints so that the average
            // keeps its ninth bit: 200 and 100 give 150, where a sum held in a byte would have
            // wrapped.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prior ? prior[i] : 0;
            const int c = prior && i >= bpp ? prior[i - bpp] : 0;
            const int predicted = f == 0   ? 0
                                  : f == 1 ? a
                                  : f == 2 ? b
                                  : f == 3 ? (a + b) / 2
                                           : paeth(a, b, c);
            // The difference wraps modulo 256 and unfilterRow adds it back the same way: 3 - 5 is
            // stored as 254, and 254 + 5 wraps to 3 again.
            trial[std::size_t(i)] = uchar(row[i] - predicted);
        }
        long sum = 0;
        // Bytes are weighed as signed differences: 254 stands for -2 and adds 2 to the sum, not
        // 254.
        for (uchar v : trial)
            sum += v < 128 ? v : 256 - v;
        // The strict comparison keeps the lower filter number on a tie. The first trial is taken
        // unconditionally, so the output is filled in any case.
        if (best < 0 || sum < best) {
            best = sum;
            out[0] = uchar(f);
            std::memcpy(out + 1, trial.data(), std::size_t(n));
        }
    }
}

// The work order and the result of one band. The caller sets firstRow and rows; encodeBand fills
// in the rest, and ok stays false unless compression ran to its end.
struct EncodedBand {
    int firstRow = 0;
    int rows = 0;
    QByteArray deflated; // raw deflate data, ending in a full flush (the last: the end)
    uLong adler = 1;
    uLong length = 0; // filtered bytes
    bool ok = false;
};

// Runs on several threads at once: it reads the shared image only through const access and writes
// nothing but its own band. The flag last must be true for the bottom band alone, because it
// decides whether the deflate data is closed or left open for a successor.
void encodeBand(const QImage& image, bool deep, bool alpha, bool last, EncodedBand& band) {
    const int bpp = (alpha ? 4 : 3) * (deep ? 2 : 1);
    const int n = image.width() * bpp;
    // Each filtered row is preceded by one byte naming its filter, hence n + 1: a row of 100 RGBA
    // pixels at 8 bits takes 401 bytes.
    std::vector<uchar> filtered(std::size_t(band.rows) * std::size_t(n + 1));
    std::vector<uchar> row(static_cast<std::size_t>(n));
    std::vector<uchar> prior(static_cast<std::size_t>(n));
    std::vector<uchar> trial;
    for (int i = 0; i < band.rows; ++i) {
        pngRow(image, band.firstRow + i, deep, alpha, row.data());
        filterRow(row.data(), i == 0 ? nullptr : prior.data(), n, bpp,
                  filtered.data() + std::size_t(i) * std::size_t(n + 1), trial);
        // Filters predict from the unfiltered bytes of the row above, so the raw row is kept for
        // the next round. Swapping avoids a copy, and pngRow then overwrites the older buffer.
        std::swap(row, prior);
    }
    band.length = uLong(filtered.size());
    // The checksum starts from 1, Adler-32's initial value, and covers this band alone. The
    // encoder merges the bands' sums later, for which it also needs the length.
    band.adler = adler32(1, filtered.data(), uInt(filtered.size()));

    z_stream z{};
    // Negative window bits ask for raw deflate data without a zlib header or trailer. The joined
    // stream may have just one of each, and encodeCatalogPng adds them itself.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
        return;
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    band.deflated.resize(qsizetype(deflateBound(&z, uLong(filtered.size())) + 64));
    // A full flush ends on a byte boundary without marking a final block, so the next band's bytes
    // can simply follow. Finishing an earlier band instead would make ordinary readers stop there.
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    for (;;) {
        // The write position is worked out anew in each round because resizing can move the
        // buffer. total_out says how much of it already holds output.
        const qsizetype done = qsizetype(z.total_out);
        z.next_out = reinterpret_cast<Bytef*>(band.deflated.data() + done);
        z.avail_out = uInt(band.deflated.size() - done);
        const int ret = deflate(&z, flush);
        if (ret == Z_STREAM_ERROR)
            break;
        // A flush is complete only when the input is used up and output room remains; a buffer
        // filled to the brim may mean that bytes are still pending. The last band instead waits
        // for the explicit end of the stream.
        if (last ? ret == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) {
            band.ok = true;
            break;
        }
        band.deflated.resize(band.deflated.size() * 2);
    }
    band.deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);
}

QByteArray compressedProfile(const QByteArray& profile) {
    // size goes in as the capacity and comes back as the number of bytes written, hence the second
    // resize. An empty result makes the encoder leave out the iCCP chunk.
    uLongf size = compressBound(uLong(profile.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(profile.constData()), uLong(profile.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(qsizetype(size));
    return out;
}

// --- Decoding ---

struct ParsedPng {
    quint32 width = 0;
    quint32 height = 0;
    int depth = 0;
    int colorType = -1;
    bool understood = true; // false: a kind or chunk this decoder leaves to the other reader
    bool gammaOrPrimaries = false;
    bool srgb = false;
    // Empty when there is no iCCP chunk and also when its data did not inflate within the limit.
    QByteArray profile;
    // Both stay 0 unless the file gives its resolution per metre.
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    QByteArray restart;
    QByteArray stream; // the zlib stream of the image data
};

// Inflates a stream of unknown size in steps of 64 KiB, trimming each step to what was really
// produced. The limit is tested between steps, so memory overshoots it by at most one step. A
// damaged, truncated or oversized stream gives an empty array, never a partial one.
QByteArray inflated(const char* data, qsizetype size, qsizetype limit, int windowBits) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK)
        return {};
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    int ret = Z_OK;
    while (ret == Z_OK && out.size() <= limit) {
        const qsizetype done = out.size();
        out.resize(done + 64 * 1024);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + done);
        z.avail_out = 64 * 1024;
        ret = inflate(&z, Z_NO_FLUSH);
        out.resize(done + 64 * 1024 - qsizetype(z.avail_out));
    }
    inflateEnd(&z);
    return ret == Z_STREAM_END && out.size() <= limit ? out : QByteArray();
}

// The chunks this decoder needs; false when the bytes are no PNG it can walk.
bool parsePng(const QByteArray& data, ParsedPng& png) {
    if (!data.startsWith(kSignature))
        return false;
    qsizetype pos = kSignature.size();
    bool header = false;
    // A chunk takes at least 12 bytes: length, type and CRC at four each. The length is compared
    // with what remains after those, so the body lies within the data from here on.
    while (pos + 12 <= data.size()) {
        const qsizetype length = readBe32(data.constData() + pos);
        if (length > data.size() - pos - 12)
            return false;
        const QByteArray type = data.mid(pos + 4, 4);
        const char* body = data.constData() + pos + 8;
        pos += 12 + length;
        if (!header) {
            if (type != "IHDR" || length != 13)
                return false;
            // An unsupported header or chunk clears understood but lets the walk go on; only a
            // broken structure returns false. The caller treats both alike and turns to the other
            // reader.
            header = true;
            png.width = readBe32(body);
            png.height = readBe32(body + 4);
            png.depth = uchar(body[8]);
            png.colorType = uchar(body[9]);
            // Compression and filter methods 0, no interlacing.
            if (body[10] != 0 || body[11] != 0 || body[12] != 0)
                png.understood = false;
        } else if (type == "IDAT") {
            // The image data may be split across IDAT chunks at arbitrary points, even inside a
            // band, so it is joined before offsets are applied.
            png.stream.append(body, length);
        } else if (type == "IEND") {
            return true;
        } else if (type == kRestartChunk) {
            png.restart = QByteArray(body, length);
        } else if (type == "iCCP") {
            const char* end = static_cast<const char*>(std::memchr(body, 0, std::size_t(length)));
            // The keyword ends at a zero byte, followed by the compression method, which must be
            // 0. Without a terminator keyword equals length, and the next test rejects the chunk
            // before reading past it.
            const qsizetype keyword = end ? end - body : length;
            if (keyword + 2 > length || body[keyword + 1] != 0)
                return false;
            png.profile =
                inflated(body + keyword + 2, length - keyword - 2, kMaxProfileBytes, MAX_WBITS);
        } else if (type == "sRGB") {
            png.srgb = true;
        } else if (type == "gAMA" || type == "cHRM") {
            png.gammaOrPrimaries = true;
        } else if (type == "pHYs" && length == 9) {
            if (body[8] == 1) {
                // The file's values are unsigned 32-bit numbers; clamping keeps large ones from
                // turning negative in an int.
                png.dotsPerMeterX = int(std::min<quint32>(readBe32(body), INT_MAX));
                png.dotsPerMeterY = int(std::min<quint32>(readBe32(body + 4), INT_MAX));
            }
        } else if (type == "tRNS" || type == "eXIf" || type == "PLTE" || !(type[0] & 0x20)) {
            // Transparency by colour, orientation, palettes, unknown critical chunks.
            png.understood = false;
        }
    }
    return false; // no end
}

// Restores a row in place, from left to right, since filters 1, 3 and 4 need left neighbours that
// are already restored. prior must be the restored row above, not its filtered form. Filter 0
// leaves the row as it is.
void unfilterRow(uchar filter, uchar* row, const uchar* prior, int n, int bpp) {
    switch (filter) {
    case 1:
        for (int i = bpp; i < n; ++i)
            row[i] = uchar(row[i] + row[i - bpp]);
        break;
    case 2:
        for (int i = 0; i < n; ++i)
            row[i] = uchar(row[i] + prior[i]);
        break;
    case 3:
        for (int i = 0; i < bpp; ++i)
            row[i] = uchar(row[i] + (prior[i] >> 1));
        for (int i = bpp; i < n; ++i)
            row[i] = uchar(row[i] + ((row[i - bpp] + prior[i]) >> 1));
        break;
    case 4:
        // With left and upper left both 0, the Paeth predictor always comes out as the byte above,
        // so the first pixel needs no call.
        for (int i = 0; i < bpp; ++i)
            row[i] = uchar(row[i] + prior[i]);
        for (int i = bpp; i < n; ++i)
            row[i] = uchar(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
        break;
    default:
        break;
    }
}

void storeRow(const uchar* row, uchar* line, quint32 width, bool deep, bool alpha) {
    if (deep) {
        auto* out = reinterpret_cast<QRgba64*>(line);
        const int step = alpha ? 8 : 6;
        for (quint32 x = 0; x < width; ++x) {
            const uchar* p = row + x * step;
            // Images without alpha still get full alpha here, as qRgb gives in the 8-bit case: the
            // RGBX64 and RGB32 formats expect those bits to be set.
            const quint16 a = alpha ? quint16(p[6] << 8 | p[7]) : 0xffff;
            out[x] = QRgba64::fromRgba64(quint16(p[0] << 8 | p[1]), quint16(p[2] << 8 | p[3]),
                                         quint16(p[4] << 8 | p[5]), a);
        }
    } else {
        auto* out = reinterpret_cast<QRgb*>(line);
        if (alpha)
            for (quint32 x = 0; x < width; ++x)
                out[x] = qRgba(row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]);
        else
            for (quint32 x = 0; x < width; ++x)
                out[x] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
}

// Decodes rows [first, first + rows) from the deflate data that starts at `in`. The first
// row of a band after the first must not look at the row above it.
bool decodeBand(const ParsedPng& png, const uchar* in, qsizetype inSize, quint32 first,
                quint32 rows, uchar* bits, qsizetype bytesPerLine) {
    const bool deep = png.depth == 16;
    const bool alpha = png.colorType == 6;
    const int bpp = (alpha ? 4 : 3) * (deep ? 2 : 1);
    const int n = int(png.width) * bpp;
    const std::size_t stride = std::size_t(n) + 1;
    std::vector<uchar> raw(stride * rows);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = const_cast<uchar*>(in);
    z.avail_in = uInt(inSize);
    z.next_out = raw.data();
    z.avail_out = uInt(raw.size());
    int ret = Z_OK;
    // Ends when the band's expected bytes are all there, or when inflate reports the end, an error
    // or a lack of input. A band followed by others has no end marker, so a full output buffer is
    // what counts as success.
    while (ret == Z_OK && z.avail_out > 0)
        ret = inflate(&z, Z_SYNC_FLUSH);
    const bool complete = z.avail_out == 0 && (ret == Z_OK || ret == Z_STREAM_END);
    inflateEnd(&z);
    if (!complete)
        return false;
    // The image's first row may use filters that look upwards and sees zeros there. Later bands
    // need no such row, as their first row is limited to filters 0 and 1.
    const std::vector<uchar> zeros(first == 0 ? std::size_t(n) : 0);
    for (quint32 i = 0; i < rows; ++i) {
        uchar* row = raw.data() + i * stride;
        const uchar filter = row[0];
        // The row above a later band belongs to another thread and may not be decoded yet, so a
        // filter that needs it fails the band.
        if (filter > 4 || (i == 0 && first != 0 && filter > 1))
            return false;
        const uchar* prior = i > 0 ? row - stride + 1 : zeros.data();
        unfilterRow(filter, row + 1, prior, n, bpp);
        storeRow(row + 1, bits + qsizetype(first + i) * bytesPerLine, png.width, deep, alpha);
    }
    return true;
}

// The band starts in the stream, or none when the restart chunk is absent or wrong.
std::vector<qsizetype> bandStarts(const ParsedPng& png, quint32* rowsPerBand) {
    *rowsPerBand = png.height;
    std::vector<qsizetype> starts{2}; // after the zlib header
    if (png.restart.size() < 4)
        return starts;
    const quint32 rows = readBe32(png.restart.constData());
    if (rows == 0 || rows >= png.height)
        return starts;
    // Rounds up, as the last band may be shorter: 1000 rows at 67 per band make 15 bands, so the
    // chunk must hold 4 + 4 * 14 = 60 bytes.
    const quint32 bands = (png.height + rows - 1) / rows;
    if (png.restart.size() != 4 + 4 * qsizetype(bands - 1))
        return starts;
    for (quint32 k = 1; k < bands; ++k) {
        const qsizetype offset = readBe32(png.restart.constData() + 4 * k);
        // One bad offset discards the whole table. The result is then a single band from offset 2
        // with rowsPerBand still at the full height, which decodes the stream serially.
        if (offset <= starts.back() || offset >= png.stream.size())
            return {2};
        starts.push_back(offset);
    }
    *rowsPerBand = rows;
    return starts;
}

} // namespace

std::optional<QByteArray> encodeCatalogPng(const QImage& source, QString* why) {
    auto fail = [why](const QString& text) -> std::optional<QByteArray> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (source.isNull())
        return fail(QStringLiteral("no image"));
    const bool deep = source.depth() > 32;
    const QImage image =
        source.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    if (image.isNull())
        return fail(QStringLiteral("out of memory"));
    // Asks the source about alpha, because the converted image is in a format with an alpha
    // channel whatever it was before. The pixel scan is skipped for sources without one.
    const bool alpha = source.hasAlphaChannel() && !allOpaque(image, deep);
    const int h = image.height();
    // An image of 1000 rows gives 1000 / 64 = 15 bands of 67 rows, the last starting at row 938
    // with 62 rows. Below 128 rows there is a single band.
    const int bands = std::clamp(h / kMinRowsPerBand, 1, kMaxBands);
    const int rowsPerBand = (h + bands - 1) / bands;
    std::vector<EncodedBand> encoded;
    for (int first = 0; first < h; first += rowsPerBand)
        encoded.push_back(EncodedBand{first, std::min(rowsPerBand, h - first), {}, 1, 0, false});
    QtConcurrent::blockingMap(encoded, [&](EncodedBand& band) {
        encodeBand(image, deep, alpha, band.firstRow + band.rows == h, band);
    });

    QByteArray stream("\x78\x9c", 2); // deflate, 32 KiB window, default level
    QByteArray restart;
    appendBe32(restart, quint32(rowsPerBand));
    uLong adler = 1;
    // Bands are joined from top to bottom: both the stream and the combined checksum depend on
    // that order. The stream's size before a band is appended is that band's offset.
    for (const EncodedBand& band : encoded) {
        if (!band.ok)
            return fail(QStringLiteral("cannot compress the image"));
        if (band.firstRow > 0)
            appendBe32(restart, quint32(stream.size()));
        stream += band.deflated;
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    appendBe32(stream, quint32(adler));

    QByteArray png = kSignature;
    QByteArray header;
    appendBe32(header, quint32(image.width()));
    appendBe32(header, quint32(h));
    header.append(char(deep ? 16 : 8)).append(char(alpha ? 6 : 2)).append(3, '\0');
    appendChunk(png, "IHDR", header);
    if (image.colorSpace().isValid()) {
        const QByteArray profile = compressedProfile(image.colorSpace().iccProfile());
        // The 13 bytes are the 11 letters of the keyword, its terminating zero and a zero for the
        // compression method, matching what parsePng skips.
        if (!profile.isEmpty())
            appendChunk(png, "iCCP", QByteArray("ICC profile\0\0", 13) + profile);
    }
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray phys;
        appendBe32(phys, quint32(image.dotsPerMeterX()));
        appendBe32(phys, quint32(image.dotsPerMeterY()));
        phys.append(char(1)); // per metre
        appendChunk(png, "pHYs", phys);
    }
    // A single band needs no table; bandStarts falls back to the same layout when the chunk is
    // missing.
    if (encoded.size() > 1)
        appendChunk(png, kRestartChunk, restart);
    for (qsizetype at = 0; at < stream.size(); at += kMaxIdatChunk)
        appendChunk(png, "IDAT", stream.mid(at, kMaxIdatChunk));
    appendChunk(png, "IEND", {});
    return png;
}

foundation::DecodeResult decodeCatalogPng(const QByteArray& data) {
    auto otherReader = [&data] { return foundation::decodeImageData(data); };
    ParsedPng png;
    if (!parsePng(data, png) || !png.understood || (png.colorType != 2 && png.colorType != 6) ||
        (png.depth != 8 && png.depth != 16) || png.width == 0 || png.height == 0 ||
        (png.gammaOrPrimaries && png.profile.isEmpty() && !png.srgb))
        return otherReader();
    const uchar* stream = reinterpret_cast<const uchar*>(png.stream.constData());
    // Six bytes are the least: two of header and four of checksum. The header must name deflate
    // with a window of at most 32 KiB and no preset dictionary, and be a multiple of 31 as a
    // 16-bit number: 0x789c is 30876, or 31 * 996.
    if (png.stream.size() < 6 || (stream[0] & 0x0f) != Z_DEFLATED || (stream[0] >> 4) > 7 ||
        (stream[1] & 0x20) || (stream[0] * 256 + stream[1]) % 31 != 0)
        return otherReader();

    const bool deep = png.depth == 16;
    const bool alpha = png.colorType == 6;
    // PNG sizes stop at 2^31 - 1, so the pixel count fits; the bytes are compared by pixels.
    constexpr quint32 kMaxSide = 0x7fffffff;
    // The sides are checked before they are multiplied. Dividing the limit by the pixel size
    // avoids a larger product: each MB allows 262144 pixels at 4 bytes or 131072 at 8. Oversized
    // images are refused here, not passed to the other reader.
    if (png.width > kMaxSide || png.height > kMaxSide ||
        qint64(png.width) * png.height >
            qint64(foundation::kImageAllocationLimitMB) * 1024 * 1024 / (deep ? 8 : 4))
        return {{}, QStringLiteral("image too large")};
    QImage image(int(png.width), int(png.height),
                 deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                      : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    if (image.isNull())
        return {{}, QStringLiteral("out of memory")};

    quint32 rowsPerBand = png.height;
    const std::vector<qsizetype> starts = bandStarts(png, &rowsPerBand);
    std::vector<int> bands(starts.size());
    std::iota(bands.begin(), bands.end(), 0);
    // Chars and not bools, because std::vector<bool> packs its elements into shared words, and
    // threads setting neighbouring flags would race.
    std::vector<char> ok(starts.size(), 0);
    // Rows go straight into the image's buffer: taken once, so that no thread detaches it.
    uchar* bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    auto band = [&](int k) {
        // The last band runs to the end of the stream and so includes the Adler-32 trailer, which
        // decodeBand does not look at.
        const qsizetype end =
            std::size_t(k + 1) < starts.size() ? starts[std::size_t(k + 1)] : png.stream.size();
        const quint32 first = quint32(k) * rowsPerBand;
        ok[std::size_t(k)] =
            decodeBand(png, stream + starts[std::size_t(k)], end - starts[std::size_t(k)], first,
                       std::min(rowsPerBand, png.height - first), bits, bytesPerLine);
    };
    // The layers decode side by side on the shared pool and wait for their bands here.
    QtConcurrent::blockingMap(foundation::decodingPool(), bands, band);
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        return otherReader(); // the bands are not what the chunk says: read it the usual way

    // An embedded profile takes precedence over an sRGB chunk. If Qt cannot use the profile, no
    // colour space is set, even when the sRGB chunk is present.
    if (!png.profile.isEmpty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(png.profile);
        if (space.isValid())
            image.setColorSpace(space);
    } else if (png.srgb) {
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    if (png.dotsPerMeterX > 0 && png.dotsPerMeterY > 0) {
        image.setDotsPerMeterX(png.dotsPerMeterX);
        image.setDotsPerMeterY(png.dotsPerMeterY);
    }
    return {foundation::Image(std::move(image)), {}};
}

} // namespace glintra
