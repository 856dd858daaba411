// Alpha kinds of bitmaps by pixel format.

#include "glintra/alphainfo.h"

#include <QTest>

using glintra::AlphaKind;

// Pins the alpha kind reported for bitmaps of each listed pixel format, and whether that kind
// counts as having alpha. The table covers formats whose answer follows from the format alone;
// indexed images are tested apart, because there the colour table decides.
class TestAlphaInfo : public QObject {
    Q_OBJECT

private slots:
    void kinds_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << int(AlphaKind::first) << true;
        QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied)
                                              << int(AlphaKind::premultipliedFirst) << true;
        QTest::newRow("RGBA8888") << int(QImage::Format_RGBA8888) << int(AlphaKind::last) << true;
        QTest::newRow("RGBA8888 premultiplied") << int(QImage::Format_RGBA8888_Premultiplied)
                                                << int(AlphaKind::premultipliedLast) << true;
        QTest::newRow("RGBA64") << int(QImage::Format_RGBA64) << int(AlphaKind::last) << true;
        QTest::newRow("RGB32") << int(QImage::Format_RGB32) << int(AlphaKind::noneSkipFirst)
                               << false;
        QTest::newRow("RGBX8888") << int(QImage::Format_RGBX8888) << int(AlphaKind::noneSkipLast)
                                  << false;
        QTest::newRow("RGB888") << int(QImage::Format_RGB888) << int(AlphaKind::none) << false;
        QTest::newRow("Grayscale8")
            << int(QImage::Format_Grayscale8) << int(AlphaKind::none) << false;
        // An alpha-only bitmap has a kind of its own, yet hasAlpha answers false for it.
        QTest::newRow("Alpha8") << int(QImage::Format_Alpha8) << int(AlphaKind::only) << false;
    }
    void kinds() {
        QFETCH(int, format);
        QFETCH(int, kind);
        QFETCH(bool, alpha);
        // The pixels are left unset, as only the format is meant to matter here.
        const QImage image(4, 4, QImage::Format(format));
        QCOMPARE(int(glintra::alphaInfo(image)), kind);
        QCOMPARE(glintra::hasAlpha(glintra::alphaInfo(image)), alpha);
    }

    void indexedWithAndWithoutAlpha() {
        QImage opaque(2, 2, QImage::Format_Indexed8);
        opaque.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        QCOMPARE(glintra::alphaInfo(opaque), AlphaKind::none);
        // Same format as the opaque image; one colour with alpha 0 among the two entries is enough
        // to change the answer from none to last. qRgb entries are fully opaque.
        QImage clear(2, 2, QImage::Format_Indexed8);
        clear.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 255, 255)});
        QCOMPARE(glintra::alphaInfo(clear), AlphaKind::last);
        // A null image has no format to judge and must give none.
        QCOMPARE(glintra::alphaInfo(QImage()), AlphaKind::none);
    }
};

QTEST_GUILESS_MAIN(TestAlphaInfo)
#include "tst_alphainfo.moc"
