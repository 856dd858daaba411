// The catalog's PNGs: what the encoder writes decodes back to the same pixels, through
// the catalog's own banded decoder and through the platform's reader alike; PNGs of other
// kinds, and bands that are not what their chunk says, decode as the platform's reader
// decodes them.

#include "glintra/catalogpng.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <zlib.h>

using glintra::decodeCatalogPng;
using glintra::encodeCatalogPng;

namespace {

// Smooth gradients with noise, so that every row filter gets chosen somewhere.
QImage picture(int w, int h, QImage::Format format, bool translucent) {
    QImage image(w, h, QImage::Format_RGBA64);
    QRandomGenerator random(42);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const quint16 noise = quint16(random.bounded(1024));
            const quint16 a = translucent ? quint16((x * 65535 / std::max(1, w - 1)) | 1) : 0xffff;
            image.setPixelColor(x, y,
                                QColor::fromRgba64(quint16(y * 65535 / std::max(1, h - 1)),
                                                   quint16(noise * 61), quint16((x + y) * 997), a));
        }
    return image.convertToFormat(format);
}

QImage platformDecode(const QByteArray& png) {
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

QByteArray platformEncode(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// The chunk's offset in the PNG, or -1.
qsizetype chunkAt(const QByteArray& png, const char* type) {
    qsizetype pos = 8;
    while (pos + 12 <= png.size()) {
        if (png.mid(pos + 4, 4) == type)
            return pos;
        pos += 12 + qsizetype(qFromBigEndian<quint32>(png.constData() + pos));
    }
    return -1;
}

void fixCrc(QByteArray& png, qsizetype chunk) {
    const quint32 length = qFromBigEndian<quint32>(png.constData() + chunk);
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + chunk + 4), length + 4));
    qToBigEndian(crc, png.data() + chunk + 8 + length);
}

QByteArray be32(quint32 v) {
    QByteArray b(4, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray chunk(const char* type, const QByteArray& body) {
    QByteArray out = be32(quint32(body.size())) + QByteArray(type, 4) + body + be32(0);
    fixCrc(out, 0);
    return out;
}

// A two-band 8-bit RGBA PNG of 2 x 2 pixels, written by hand: rows are given with their
// filter byte, each band compressed on its own, the restart chunk pointing at band two.
QByteArray handMadeTwoBands(const QByteArray& row1, const QByteArray& row2) {
    auto deflated = [](const QByteArray& raw, int flush) {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(1024, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(qsizetype(z.total_out));
        deflateEnd(&z);
        return out;
    };
    const QByteArray first = deflated(row1, Z_FULL_FLUSH);
    QByteArray stream = QByteArray("\x78\x9c", 2) + first + deflated(row2, Z_FINISH);
    const QByteArray raw = row1 + row2;
    stream += be32(
        quint32(adler32(1, reinterpret_cast<const Bytef*>(raw.constData()), uInt(raw.size()))));
    QByteArray header = be32(2) + be32(2);
    header.append(char(8)).append(char(6)).append(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("rsPT", be32(1) + be32(quint32(2 + first.size()))) + chunk("IDAT", stream) +
           chunk("IEND", {});
}

} // namespace

class TestCatalogPng : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("decodedFormat");
        const QColorSpace p3(QColorSpace::DisplayP3);
        QImage tagged = picture(300, 200, QImage::Format_ARGB32, true);
        tagged.setColorSpace(p3);
        QTest::newRow("8 bits, alpha, P3") << tagged << int(QImage::Format_ARGB32);
        QImage deep = picture(130, 150, QImage::Format_RGBA64, true);
        deep.setColorSpace(QColorSpace(QColorSpace::SRgb));
        QTest::newRow("16 bits, alpha") << deep << int(QImage::Format_RGBA64);
        // Opaque images are stored without alpha and come back without it.
        QTest::newRow("opaque source")
            << picture(64, 300, QImage::Format_RGB32, false) << int(QImage::Format_RGB32);
        QTest::newRow("alpha channel, every pixel opaque")
            << picture(50, 140, QImage::Format_ARGB32, false) << int(QImage::Format_RGB32);
        QTest::newRow("16 bits, opaque")
            << picture(70, 130, QImage::Format_RGBX64, false) << int(QImage::Format_RGBX64);
        QTest::newRow("premultiplied source")
            << picture(40, 90, QImage::Format_ARGB32_Premultiplied, true)
            << int(QImage::Format_ARGB32);
        QTest::newRow("tall and narrow: many bands")
            << picture(3, 2000, QImage::Format_ARGB32, true) << int(QImage::Format_ARGB32);
        QTest::newRow("one pixel")
            << picture(1, 1, QImage::Format_ARGB32, true) << int(QImage::Format_ARGB32);
    }
    void roundTrip() {
        QFETCH(QImage, image);
        QFETCH(int, decodedFormat);
        image.setDotsPerMeterX(5669);
        image.setDotsPerMeterY(2835);
        QString why;
        const auto png = encodeCatalogPng(image, &why);
        QVERIFY2(png, qPrintable(why));
        QCOMPARE(chunkAt(*png, "rsPT") >= 0, image.height() >= 128); // bands when tall enough

        const QImage expected = image.convertToFormat(QImage::Format(decodedFormat));
        const auto ours = decodeCatalogPng(*png);
        QVERIFY2(ours.image, qPrintable(ours.error));
        const QImage platform = platformDecode(*png); // a standard PNG for every reader
        for (const QImage& decoded : {ours.image.bitmap(), platform}) {
            QCOMPARE(decoded.format(), expected.format());
            QCOMPARE(decoded.size(), expected.size());
            for (int y = 0; y < expected.height(); ++y)
                QVERIFY2(std::memcmp(decoded.constScanLine(y), expected.constScanLine(y),
                                     std::size_t(expected.width()) * (expected.depth() / 8)) == 0,
                         qPrintable(QStringLiteral("row %1").arg(y)));
            QCOMPARE(decoded.colorSpace(), image.colorSpace());
            QCOMPARE(decoded.dotsPerMeterX(), 5669);
            QCOMPARE(decoded.dotsPerMeterY(), 2835);
        }
    }

    // PNGs the encoder did not write (older catalogs, other tools) decode exactly as the
    // platform's reader decodes them, whether this decoder reads them or hands them on.
    void otherPngsDecodeAsThePlatformReads_data() {
        QTest::addColumn<QByteArray>("png");
        QImage rgb = picture(50, 40, QImage::Format_RGB32, false);
        rgb.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        QTest::newRow("8-bit RGB") << platformEncode(rgb);
        QTest::newRow("8-bit RGBA") << platformEncode(picture(50, 40, QImage::Format_ARGB32, true));
        QTest::newRow("16-bit RGBA")
            << platformEncode(picture(50, 40, QImage::Format_RGBA64, true));
        QTest::newRow("16-bit RGB")
            << platformEncode(picture(50, 40, QImage::Format_RGBX64, false));
        QTest::newRow("grey") << platformEncode(picture(50, 40, QImage::Format_Grayscale8, false));
        QTest::newRow("palette") << platformEncode(
            picture(50, 40, QImage::Format_ARGB32, false).convertToFormat(QImage::Format_Indexed8));
        QTest::newRow("not a PNG") << QByteArray("just some bytes");
    }
    void otherPngsDecodeAsThePlatformReads() {
        QFETCH(QByteArray, png);
        const auto ours = decodeCatalogPng(png);
        const QImage platform = platformDecode(png);
        QCOMPARE(ours.image.bitmap(), platform);
        QCOMPARE(ours.image.isNull(), platform.isNull());
        if (platform.isNull())
            QVERIFY(!ours.error.isEmpty());
        else
            QCOMPARE(ours.image.bitmap().colorSpace(), platform.colorSpace());
    }

    // A restart table that does not match the data, or a band whose first row refers to
    // the row above, is not decoded band by band: the image comes out as the platform's
    // reader (which ignores the table) gives it.
    void bandsThatAreNotWhatTheySay_data() {
        QTest::addColumn<QByteArray>("png");
        const auto good = encodeCatalogPng(picture(20, 600, QImage::Format_ARGB32, true));
        QVERIFY(good);
        const qsizetype table = chunkAt(*good, "rsPT");
        QVERIFY(table > 0);
        auto changed = [&](qsizetype at, quint32 value) {
            QByteArray png = *good;
            qToBigEndian(value, png.data() + table + 8 + at);
            fixCrc(png, table);
            return png;
        };
        const quint32 second = qFromBigEndian<quint32>(good->constData() + table + 12);
        QTest::newRow("offset inside a band") << changed(4, second + 7);
        QTest::newRow("offset before the stream") << changed(4, 1);
        QTest::newRow("offset beyond the stream") << changed(4, 0x7fffffff);
        QTest::newRow("other rows per band") << changed(0, 37);
        QTest::newRow("no rows per band") << changed(0, 0);
        // Row two is the first of its band but adds the row above (filter Up).
        const QByteArray row1("\x00\x10\x20\x30\xff\x40\x50\x60\xff", 9);
        const QByteArray row2("\x02\x01\x01\x01\x00\x02\x02\x02\x00", 9);
        QTest::newRow("band that looks above") << handMadeTwoBands(row1, row2);
    }
    void bandsThatAreNotWhatTheySay() {
        QFETCH(QByteArray, png);
        const QImage platform = platformDecode(png);
        QVERIFY(!platform.isNull());
        const auto ours = decodeCatalogPng(png);
        QVERIFY2(ours.image, qPrintable(ours.error));
        QCOMPARE(ours.image.bitmap(), platform);
    }

    void imagesOverTheAllocationLimitAreRefused() {
        QByteArray header = be32(20000) + be32(20000); // 1.6 GB of pixels
        header.append(char(8)).append(char(6)).append(3, '\0');
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                               chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                               chunk("IEND", {});
        const auto decoded = decodeCatalogPng(png);
        QVERIFY(decoded.image.isNull());
        QVERIFY(!decoded.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCatalogPng)
#include "tst_catalogpng.moc"
