// The glow image: its size relation to the source, one completion per request on a
// worker thread, and a soft, saturated picture that spills past the source's edges.

#include "glintra/catalog.h"

#include <QColor>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <atomic>

using foundation::DmImage;
using glintra::GlxNamedLayerStack;

namespace {

struct Result {
    QMutex mutex;
    std::atomic<int> calls{0};
    DmImage glow;
    QThread* thread = nullptr;
};

// Requests a glow and waits until the request's job is gone, so any second call of the
// completion would have happened by then.
std::shared_ptr<Result> request(const DmImage& image, int displayScale) {
    auto result = std::make_shared<Result>();
    GlxNamedLayerStack::radiosityImageWithImage(image, displayScale, [result](DmImage glow) {
        QMutexLocker lock(&result->mutex);
        result->glow = std::move(glow);
        result->thread = QThread::currentThread();
        ++result->calls;
    });
    // The completion holds one reference; it goes when the job is done with it.
    if (!QTest::qWaitFor([&] { return result.use_count() == 1; }, 20000))
        return nullptr;
    return result;
}

DmImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(200, 120, 100)); // a muted colour, saturation about 0.5
    return DmImage(image);
}

} // namespace

class TestRadiosity : public QObject {
    Q_OBJECT

private slots:
    void sizeRelation_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("glowW");
        QTest::addColumn<int>("glowH");
        QTest::newRow("100 x 50") << 100 << 50 << 1 << 120 << 68;
        QTest::newRow("display scale 2 keeps the size") << 100 << 50 << 2 << 120 << 68;
        QTest::newRow("display scale 0 counts as 1") << 100 << 50 << 0 << 120 << 68;
        QTest::newRow("1 x 1") << 1 << 1 << 1 << 1 << 1;
        QTest::newRow("tall 7 x 300") << 7 << 300 << 1 << 8 << 405;
        QTest::newRow("1920 x 1080") << 1920 << 1080 << 1 << 2304 << 1458;
    }
    void sizeRelation() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, scale);
        QFETCH(int, glowW);
        QFETCH(int, glowH);
        const auto result = request(picture(w, h), scale);
        QVERIFY(result);
        QCOMPARE(result->calls.load(), 1);
        QVERIFY(result->thread && result->thread != QThread::currentThread());
        QCOMPARE(result->glow.width(), glowW);
        QCOMPARE(result->glow.height(), glowH);
    }

    void nothingToGlowStillCompletesOnce_data() {
        QTest::addColumn<DmImage>("image");
        QTest::newRow("null") << DmImage();
        QTest::newRow("empty bitmap") << DmImage(QImage());
        QTest::newRow("too large to allocate") << DmImage(QImage(28000, 1, QImage::Format_Mono));
    }
    void nothingToGlowStillCompletesOnce() {
        QFETCH(DmImage, image);
        const auto result = request(image, 1);
        QVERIFY(result);
        QCOMPARE(result->calls.load(), 1);
        QVERIFY(result->glow.isNull());
    }

    void glowSpillsAndSaturates() {
        const auto result = request(picture(200, 100), 1);
        QVERIFY(result && !result->glow.isNull());
        const QImage& glow = result->glow.bitmap();
        const QColor centre = glow.pixelColor(glow.width() / 2, glow.height() / 2);
        QVERIFY(centre.alpha() > 240);
        QVERIFY2(centre.hsvSaturationF() > QColor(200, 120, 100).hsvSaturationF() + 0.1,
                 qPrintable(centre.name()));
        // Past the source's edge (the source covers the middle 200 x 100) light still falls,
        // fading toward the border.
        const int y = glow.height() / 2;
        const int justOutside = (glow.width() - 200) / 2 - 2;
        QVERIFY(glow.pixelColor(justOutside, y).alpha() > 0);
        QVERIFY(glow.pixelColor(0, 0).alpha() < glow.pixelColor(justOutside, y).alpha());
        // Soft: no hard step at the source's edge.
        const int edge = (glow.width() - 200) / 2;
        QVERIFY(std::abs(glow.pixelColor(edge - 1, y).alpha() -
                         glow.pixelColor(edge + 1, y).alpha()) < 40);
    }

    void sameSourceSameGlow() {
        const DmImage source = picture(64, 48);
        const auto a = request(source, 1);
        const auto b = request(source, 1);
        QVERIFY(a && b);
        QCOMPARE(a->glow.bitmap(), b->glow.bitmap());
    }
};

QTEST_GUILESS_MAIN(TestRadiosity)
#include "tst_radiosity.moc"
