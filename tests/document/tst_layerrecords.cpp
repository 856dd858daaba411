// Mutable layer records: everything goes through the active rendition, frames change the
// record's own size (never the shared image), copies share images but not names.

#include "document/mutablelayerrecords.h"

#include <QTest>

using namespace kolvane;
using foundation::Image;
using foundation::Rect;

namespace {
Image makeImage(int w, int h) {
    QImage bitmap(w, h, QImage::Format_ARGB32);
    bitmap.fill(Qt::white);
    return Image(bitmap);
}
// The default image is made anew on each call, so two renditions share an image just when a test
// passes the same one to both. The gamut is a plain number: in the highQuality rows 1 is named
// sRGB and 2 is named P3.
RenditionRecord rendition(const QString& name, double scale, qint64 gamut,
                          Image image = makeImage(10, 20)) {
    return std::make_shared<MutableNamedLayerRendition>(image, name, scale, gamut,
                                                        QStringLiteral("/src/") + name);
}
} // namespace

class TestLayerRecords : public QObject {
    Q_OBJECT

private slots:
    void readsThroughTheFirstRendition() {
        auto layer = MutableNamedLayerImage::withRenditions(
            {rendition("front.png", 1, 1, makeImage(30, 40)),
             rendition("front-large.png", 2, 1, makeImage(60, 80))},
            {5, 6});
        QCOMPARE(layer->name(), QStringLiteral("front.png"));
        // The origin comes from the second argument and the size from the active rendition, index
        // 0, so the 60 x 80 of the second one plays no part.
        QCOMPARE(layer->frame(), Rect(5, 6, 30, 40));
        QCOMPARE(layer->opacity(), 1.0);
        QCOMPARE(layer->blendMode(), 0);
        QCOMPARE(layer->activeRendition(), 0u);
        QCOMPARE(layer->renditionCount(), std::size_t(2));
    }

    void frameWritesTheRecordNotTheImage() {
        const Image shared = makeImage(30, 40);
        auto a = MutableNamedLayerImage::withRenditions({rendition("a", 1, 1, shared)}, {0, 0});
        auto b = MutableNamedLayerImage::withRenditions({rendition("b", 1, 1, shared)}, {0, 0});
        a->setFrame(Rect(0, 0, 30, 40)); // unchanged
        QCOMPARE(a->renditions()[0]->size(), (foundation::Size{30, 40}));
        // The new size is written to a's own rendition record. The image is used by b as well, so
        // resizing it would also change b's frame, which has to stay 30 x 40.
        a->setFrame(Rect(1, 2, 300, 400));
        QCOMPARE(a->frame(), Rect(1, 2, 300, 400));
        QCOMPARE(shared.size(), (foundation::Size{30, 40})); // the shared image is untouched
        QCOMPARE(b->frame(), Rect(0, 0, 30, 40));
        QVERIFY(a->imageObj() == shared);
    }

    void onlyTheActiveRenditionIsRenamed() {
        auto layer = MutableNamedLayerImage::withRenditions(
            {rendition("one", 1, 1), rendition("two", 2, 1)}, {0, 0});
        // The name belongs to the rendition record that the active index selects, so renaming the
        // layer leaves "two" alone.
        layer->setName("renamed");
        QCOMPARE(layer->renditions()[0]->name(), QStringLiteral("renamed"));
        QCOMPARE(layer->renditions()[1]->name(), QStringLiteral("two"));
    }

    void highQuality_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<qint64>("gamut");
        QTest::addColumn<bool>("hq");
        QTest::addColumn<QString>("gamutName");
        QTest::addColumn<QString>("description");
        // Either a wide gamut or a larger scale is enough: 1x counts with gamut 2, and gamut 1
        // counts at 2x. 1x with gamut 1 does not.
        QTest::newRow("1x P3") << 1.0 << qint64(2) << true << "P3"
                               << "n - 1.0, P3";
        QTest::newRow("2x sRGB") << 2.0 << qint64(1) << true << "sRGB"
                                 << "n - 2.0, sRGB";
        QTest::newRow("1x sRGB") << 1.0 << qint64(1) << false << "sRGB"
                                 << "n - 1.0, sRGB";
        // Name and description treat an unknown gamut differently: displayGamutName says Unknown,
        // while description writes sRGB for it, as the 3x row with gamut 7 shows too.
        QTest::newRow("gamut 0") << 1.0 << qint64(0) << false << "Unknown"
                                 << "n - 1.0, sRGB";
        QTest::newRow("3x") << 3.0 << qint64(7) << true << "Unknown"
                            << "n - 3.0, sRGB";
    }
    void highQuality() {
        QFETCH(double, scale);
        QFETCH(qint64, gamut);
        QFETCH(bool, hq);
        QFETCH(QString, gamutName);
        QFETCH(QString, description);
        const auto r = rendition("n", scale, gamut);
        QCOMPARE(r->isHighQuality(), hq);
        QCOMPARE(r->displayGamutName(), gamutName);
        QCOMPARE(r->description(), description);
    }

    void copiesShareImagesNotNames() {
        auto layer = MutableNamedLayerImage::withRenditions({rendition("orig", 1, 1)}, {3, 4});
        layer->setOpacity(0.5);
        layer->setBlendMode(1);
        auto copy = layer->clone();
        // Pointers are compared here: the clone has its own rendition records, which is what lets
        // a rename on it leave the original's name alone, while the image behind both is one and
        // the same.
        QVERIFY(copy->renditions()[0] != layer->renditions()[0]);
        QVERIFY(copy->imageObj() == layer->imageObj());
        QCOMPARE(copy->opacity(), 0.5);
        QCOMPARE(copy->blendMode(), 1);
        copy->setName("changed");
        QCOMPARE(layer->name(), QStringLiteral("orig"));
        // withRenditions copies the records it is given.
        auto source = rendition("src", 1, 1);
        auto made = MutableNamedLayerImage::withRenditions({source}, {0, 0});
        made->setName("other");
        QCOMPARE(source->name(), QStringLiteral("src"));
    }

    void addAndRemoveRenditions() {
        auto layer = MutableNamedLayerImage::withRenditions({rendition("mid", 2, 1)}, {0, 0});
        layer->addRendition(rendition("std", 1, 1));
        // The place depends on the quality: the 1x sRGB rendition goes to the front, the 1x P3 one
        // to the end, giving std, mid, wide.
        layer->addRendition(rendition("wide", 1, 2));
        QCOMPARE(layer->renditions()[0]->name(), QStringLiteral("std"));
        QCOMPARE(layer->renditions()[2]->name(), QStringLiteral("wide"));
        layer->removeRenditionAtIndex(7); // ignored
        QCOMPARE(layer->renditionCount(), std::size_t(3));
        // The active index is still 0, so taking out std makes mid the active rendition and the
        // layer's name changes with it.
        layer->removeRenditionAtIndex(0);
        QCOMPARE(layer->name(), QStringLiteral("mid"));
    }

    void recordWithoutRenditionsIsSafe() {
        auto layer = MutableNamedLayerImage::withRenditions({}, {7, 8});
        QCOMPARE(layer->name(), QString());
        QVERIFY(layer->imageObj().isNull());
        QCOMPARE(layer->frame(), Rect(7, 8, 0, 0));
        // With no rendition there is no record to hold a size, a name or an image. The three
        // setters have to return without touching an element, since index 0 does not exist.
        layer->setFrame(Rect(1, 1, 5, 5));
        layer->setName("x");
        layer->setImageObj(makeImage(1, 1));
        auto outOfRange = MutableNamedLayerImage::withRenditions({rendition("a", 1, 1)}, {0, 0});
        // Index 4 is kept as given although there is one rendition; reading through it yields a
        // null image, and the clone carries the same index on.
        outOfRange->setActiveRendition(4);
        QVERIFY(outOfRange->imageObj().isNull());
        QCOMPARE(outOfRange->clone()->activeRendition(), 4u);
    }

    void otherInitialisers() {
        const Image image = makeImage(12, 14);
        auto named = MutableNamedLayerImage::withName("n", image, {1, 2}, "/f.png");
        QCOMPARE(named->renditions()[0]->scale(), 1.0);
        QCOMPARE(named->renditions()[0]->displayGamut(), qint64(1));
        QCOMPARE(named->frame(), Rect(1, 2, 12, 14));
        named->setOpacity(0.25);
        named->setBlendMode(3);
        // Name, opacity and blend mode are taken from the given layer, but the file path is the
        // one passed in, not /f.png.
        auto fromLayer = MutableNamedLayerImage::withLayerImage(*named, "/g.png");
        QCOMPARE(fromLayer->name(), QStringLiteral("n"));
        QCOMPARE(fromLayer->opacity(), 0.25);
        QCOMPARE(fromLayer->blendMode(), 3);
        QCOMPARE(fromLayer->renditions()[0]->filePath(), QStringLiteral("/g.png"));
        QCOMPARE(MutableNamedLayerImage::withImageObj(image, {0, 0}, "/h.png")->name(), QString());
        // A new image brings its own size.
        named->setImageObj(makeImage(3, 3));
        QCOMPARE(named->frame(), Rect(1, 2, 3, 3));
    }
};

QTEST_GUILESS_MAIN(TestLayerRecords)
#include "tst_layerrecords.moc"
