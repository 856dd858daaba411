// Compiling records into a catalog: which rendition each layer gets, the colour
// conversion, the catalog values and order, the flattened image, and input the catalog
// cannot hold.

#include "trelmak/compiler.h"

#include <QTest>

#include <limits>

using namespace kolvane;
using glintra::KctGamut;

namespace {

// The image comes back without a colour space, which the compile then counts as sRGB; the colour
// tests rely on that.
QImage solid(int w, int h, QColor color, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

// The bitmap is 4 * scale pixels wide but 4 pixels high at any scale, on 4 x 2 points. A 1x is
// thus 4 x 4 pixels, one pixel per point across and two down, and that second figure matters to
// the flattened size in catalogValues. Without an image the rendition still has its name and
// scale, so a choice can reach it and must pass over it.
RenditionRecord rendition(double scale, QString name, bool withImage = true,
                          QColor color = Qt::red) {
    foundation::Image image;
    if (withImage)
        image = foundation::Image(solid(int(4 * scale), 4, color), {4, 2});
    return std::make_shared<MutableNamedLayerRendition>(image, std::move(name), scale, 1,
                                                        QStringLiteral("/copy/doc.kst"));
}

LayerRecord layerOf(std::vector<RenditionRecord> renditions, foundation::Point origin = {}) {
    return MutableNamedLayerImage::withRenditions(renditions, origin);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once per row and reads its columns with QFETCH
// by name and exact type.
class TestTrelmakCompiler : public QObject {
    Q_OBJECT

private slots:
    void renditionChoice_data() {
        QTest::addColumn<QList<double>>("scales");
        QTest::addColumn<QList<bool>>("images");
        QTest::addColumn<double>("compileScale");
        QTest::addColumn<int>("chosen"); // -1: none
        QTest::newRow("exact 2x") << QList<double>{1, 2} << QList<bool>{true, true} << 2.0 << 1;
        // An exact match goes before a larger scale: picking by size alone would give the 2x here.
        QTest::newRow("exact 1x") << QList<double>{1, 2} << QList<bool>{true, true} << 1.0 << 0;
        QTest::newRow("first of two exact")
            << QList<double>{2, 2} << QList<bool>{true, true} << 2.0 << 0;
        // The renditions not at the compile scale are reversed and then stably sorted by falling
        // scale, so of two equals the later one comes first: index 1, where the exact matches
        // above keep their order and give index 0.
        QTest::newRow("no 1x: largest, last of equals")
            << QList<double>{2, 2} << QList<bool>{true, true} << 1.0 << 1;
        QTest::newRow("no 2x: largest")
            << QList<double>{1, 3, 1} << QList<bool>{true, true, true} << 2.0 << 1;
        // Scales are compared after renditionContentScaleFromRaw, not as raw numbers. Compared
        // raw, 1.04 would miss 1.0 and the 2x would win as the largest.
        QTest::newRow("1.04 counts as 1x")
            << QList<double>{2, 1.04} << QList<bool>{true, true} << 1.0 << 1;
        // Preference comes first and the image is checked second: the 1x heads the order, has
        // nothing to draw, and the 2x behind it is taken.
        QTest::newRow("exact without image skipped")
            << QList<double>{1, 2} << QList<bool>{false, true} << 1.0 << 1;
        QTest::newRow("no images") << QList<double>{1, 2} << QList<bool>{false, false} << 1.0 << -1;
        QTest::newRow("no renditions") << QList<double>{} << QList<bool>{} << 2.0 << -1;
    }
    void renditionChoice() {
        QFETCH(QList<double>, scales);
        QFETCH(QList<bool>, images);
        QFETCH(double, compileScale);
        QFETCH(int, chosen);
        std::vector<RenditionRecord> renditions;
        for (int i = 0; i < scales.size(); ++i)
            renditions.push_back(rendition(scales[i], QString::number(i), images[i]));
        const LayerRecord layer = layerOf(renditions);
        // The result is compared by pointer below, since renditions of equal scale could not be
        // told apart by value. The expected index counts in the layer's own list, which has to
        // keep the order given here.
        const RenditionRecord choice = trelmak::chooseRendition(*layer, compileScale);
        if (chosen < 0)
            QVERIFY(!choice);
        else
            QCOMPARE(choice.get(), layer->renditions()[std::size_t(chosen)].get());
    }

    void colourConversion_data() {
        QTest::addColumn<int>("source"); // colour space of the source; 0: untagged
        QTest::addColumn<int>("gamut");
        QTest::addColumn<QColor>("expected");
        // Pure sRGB red lies inside P3, away from P3's own red.
        QTest::newRow("sRGB to P3")
            << int(QColorSpace::SRgb) << int(KctGamut::P3) << QColor(234, 51, 35);
        // The conversion tags an untagged image as sRGB before it compares spaces. Qt does not
        // convert an image that has no valid colour space, so without the tag the red would stay
        // (255, 0, 0).
        QTest::newRow("untagged counts as sRGB") << 0 << int(KctGamut::P3) << QColor(234, 51, 35);
        QTest::newRow("sRGB stays")
            << int(QColorSpace::SRgb) << int(KctGamut::sRGB) << QColor(255, 0, 0);
    }
    void colourConversion() {
        QFETCH(int, source);
        QFETCH(int, gamut);
        QFETCH(QColor, expected);
        QImage image = solid(3, 2, Qt::red);
        if (source)
            image.setColorSpace(QColorSpace(QColorSpace::NamedColorSpace(source)));
        const QColorSpace target = trelmak::colorSpaceFor(KctGamut(gamut));
        const QImage out = trelmak::convertedForCatalog(image, target);
        QCOMPARE(out.colorSpace(), target);
        QCOMPARE(out.size(), QSize(3, 2));
        const QColor got = out.pixelColor(1, 1);
        // Two steps of slack per channel leave room for rounding in the colour transform, while
        // unconverted red, 17 steps off in the red channel and 51 in the green, still fails.
        QVERIFY2(std::abs(got.red() - expected.red()) <= 2 &&
                     std::abs(got.green() - expected.green()) <= 2 &&
                     std::abs(got.blue() - expected.blue()) <= 2,
                 qPrintable(got.name()));
    }

    // A source of more than 32 bits per pixel goes to RGBA64 and any other to ARGB32. Both formats
    // hold alpha apart from the colours, so the 40 put in must come out unchanged.
    void deepAndTransparentPixelsKeepTheirKind() {
        QImage deep = solid(2, 2, QColor(10, 20, 30, 40), QImage::Format_RGBA64);
        const QImage out =
            trelmak::convertedForCatalog(deep, trelmak::colorSpaceFor(KctGamut::sRGB));
        QCOMPARE(out.depth(), 64);
        QCOMPARE(out.pixelColor(0, 0).alpha(), 40);
    }

    void catalogValues() {
        const QColorSpace p3 = trelmak::colorSpaceFor(KctGamut::P3);
        // Back to front: a background with 1x and 2x, a layer without renditions, a front
        // layer with a 1x only.
        std::vector<LayerRecord> records{
            layerOf({rendition(1, "back@1x"), rendition(2, "back@2x", true, Qt::blue)}, {0, 0}),
            layerOf({}, {7, 8}),
            layerOf({rendition(1, "front", true, Qt::green)}, {2, 1}),
        };
        // This changes the rendition objects the record shares, so both compiles below see the new
        // size.
        for (auto& r : records[0]->renditions()) // as the package reader gives every rendition
            r->setSize({10, 4});
        QString why;
        const auto contents = trelmak::compile(records, {10, 4}, 2, KctGamut::P3, &why);
        QVERIFY2(contents, qPrintable(why));
        QCOMPARE(contents->scale, 2);
        QCOMPARE(contents->gamut, KctGamut::P3);
        QCOMPARE(contents->canvasSize, foundation::Size(10, 4));
        QCOMPARE(contents->layers.size(), std::size_t(3));

        const auto& back = contents->layers[0];
        QCOMPARE(back.name, std::optional<QString>("back@1x")); // the layer's own name
        QCOMPARE(back.scale, 2.0);                              // the 2x rendition compiled
        // The size comes from the chosen rendition, not from its bitmap: 10 x 4 points as set
        // above, though the image has only 8 x 4 pixels.
        QCOMPARE(back.size, foundation::Size(10, 4));
        QCOMPARE(back.image.width(), 8);
        QCOMPARE(back.image.colorSpace(), p3);
        QCOMPARE(back.displayGamut, 1);

        // A layer without an image keeps its place in the catalog, so the indexes here match those
        // of the records. Its scale and size fall back to the compile scale and the frame's size.
        const auto& empty = contents->layers[1];
        QVERIFY(empty.image.isNull());
        QCOMPARE(empty.frame.origin, foundation::Point(7, 8));

        const auto& front = contents->layers[2];
        QCOMPARE(front.scale, 1.0); // only a 1x: the largest there is
        QCOMPARE(front.frame, foundation::Rect(2, 1, 4, 2));
        QCOMPARE(front.opacity, 1.0);
        QCOMPARE(front.blendMode, 0);

        // The flattened image covers the canvas at the compile scale, front over back.
        QCOMPARE(contents->flattened.size(), QSize(20, 8));
        QCOMPARE(contents->flattened.colorSpace(), p3);
        // Pixel values are read in P3, where pure sRGB green is about (117, 251, 76); hence the
        // loose bound on red. The centre of pixel (6, 3) lies at point (3.25, 1.75), inside the
        // front frame, and that of (18, 7) at (9.25, 3.75), outside it.
        const QColor frontPixel = contents->flattened.pixelColor(6, 3); // inside (2,1,4,2)*2
        const QColor backPixel = contents->flattened.pixelColor(18, 7);
        QVERIFY2(frontPixel.green() > 150 && frontPixel.red() < 120, qPrintable(frontPixel.name()));
        QVERIFY2(backPixel.blue() > 150 && backPixel.green() < 100, qPrintable(backPixel.name()));

        // The same records at 1x: the 1x background now matches exactly, and the front's density
        // of 2 is capped by the compile scale, so the canvas gives 10 x 4 pixels.
        const auto srgb = trelmak::compile(records, {10, 4}, 1, KctGamut::sRGB, &why);
        QVERIFY(srgb);
        QCOMPARE(srgb->layers[0].scale, 1.0);
        QCOMPARE(srgb->layers[0].displayGamut, 0);
        QCOMPARE(srgb->flattened.size(), QSize(10, 4));
    }

    // Density is image pixels per point of the layer's frame, the highest of all layers, and the
    // picture uses the smaller of that and the compile scale. For the last row 12 / 8 = 1.5 is
    // below 2, so 10 x 4 points become 15 x 6 pixels.
    void flattenedIsNoDenserThanItsSources_data() {
        QTest::addColumn<int>("pixelsWide"); // of the denser layer's image, over 8 points
        QTest::addColumn<int>("compileScale");
        QTest::addColumn<QSize>("flattened"); // of a 10 x 4 point canvas
        QTest::newRow("1x images compiled at 2x") << 8 << 2 << QSize(10, 4);
        QTest::newRow("2x images compiled at 2x") << 16 << 2 << QSize(20, 8);
        QTest::newRow("2x images compiled at 1x") << 16 << 1 << QSize(10, 4);
        QTest::newRow("images at half density") << 4 << 1 << QSize(5, 2);
        QTest::newRow("between the scales") << 12 << 2 << QSize(15, 6);
    }
    void flattenedIsNoDenserThanItsSources() {
        QFETCH(int, pixelsWide);
        QFETCH(int, compileScale);
        QFETCH(QSize, flattened);
        const auto layer = [](int wide, QColor color) {
            // The rendition says 1x whatever its pixel count, so the expected sizes can come only
            // from pixels measured against the frame.
            auto record = MutableNamedLayerImage::withRenditions(
                {std::make_shared<MutableNamedLayerRendition>(
                    foundation::Image(solid(wide, wide / 4, color), {8, 2}), "image", 1.0, 1,
                    QString())},
                {0, 0});
            // The frame sets the 8 points the density is divided by.
            record->setFrame({1, 1, 8, 2});
            return record;
        };
        // The sparser layer does not lower the picture below the denser one's density.
        const auto contents =
            trelmak::compile({layer(pixelsWide / 2, Qt::blue), layer(pixelsWide, Qt::green)},
                             {10, 4}, compileScale, KctGamut::sRGB, nullptr);
        QVERIFY(contents);
        QCOMPARE(contents->flattened.size(), flattened);
        // The front layer shows in the middle. At half density its frame lies half a pixel
        // off the grid, so it covers that pixel only in part.
        const QColor inside =
            contents->flattened.pixelColor(flattened.width() / 2, flattened.height() / 2);
        // In the half-density row the stack is drawn at 10 x 4 and then halved. Pixel (2, 1)
        // averages rows 2 and 3, of which the frame covers only row 2, giving an alpha of about
        // 128; hence the bound of 120. The colour is read with the alpha divided out, so green
        // stays high.
        QVERIFY2(inside.green() > 200 && inside.blue() < 50 && inside.alpha() >= 120,
                 qPrintable(inside.name(QColor::HexArgb)));
    }

    // One layer at a time with images loaded on demand and encoded at once makes the very
    // catalog the all-at-once compile makes; a rendition that does not load gives way to
    // the next one preferred.
    void layerByLayerMakesTheSameCatalog() {
        std::vector<LayerRecord> records{
            layerOf({rendition(1, "back@1x"), rendition(2, "back@2x", true, Qt::blue)}, {0, 0}),
            layerOf({}, {7, 8}),
            layerOf({rendition(1, "front", true, Qt::green)}, {2, 1}),
        };
        for (auto& r : records[0]->renditions())
            r->setSize({10, 4});
        QString why;
        const auto whole = trelmak::compile(records, {10, 4}, 2, KctGamut::P3, &why);
        QVERIFY2(whole, qPrintable(why));
        QStringList loaded;
        trelmak::CompileOptions options;
        options.encodeEachLayer = true;
        // The loader notes each call, so the list shows which renditions were asked for and in
        // what order.
        options.loadImage = [&](const kolvane::MutableNamedLayerRendition& r) {
            loaded << r.name();
            return r.image();
        };
        const auto layered = trelmak::compile(records, {10, 4}, 2, KctGamut::P3, &why, options);
        QVERIFY2(layered, qPrintable(why));
        // The 2x background loads at the first try, so its 1x is never asked for, and the layer
        // without renditions causes no call.
        QCOMPARE(loaded, (QStringList{"back@2x", "front"})); // only what is compiled
        // With encodeEachLayer a layer carries its encoded PNG in place of the pixels.
        QVERIFY(layered->layers[0].image.isNull() && layered->layers[0].png);
        QCOMPARE(glintra::encodeCatalog(*layered, &why), glintra::encodeCatalog(*whole, &why));

        // The 2x does not decode: the 1x is compiled instead, as if the 2x had no image.
        options.loadImage = [](const kolvane::MutableNamedLayerRendition& r) {
            // A null image is how a loader reports failure; the compile then tries the next
            // rendition in the order of preference.
            return r.scale() == 2 ? foundation::Image() : r.image();
        };
        const auto fallback = trelmak::compile(records, {10, 4}, 2, KctGamut::P3, &why, options);
        QVERIFY(fallback);
        QCOMPARE(fallback->layers[0].scale, 1.0);
    }

    void emptyPackage() {
        QString why;
        // No painter is started on an empty canvas, because its scale would divide by a width of
        // zero. Each side of the picture is raised to at least one pixel.
        const auto contents = trelmak::compile({}, {0, 0}, 1, KctGamut::sRGB, &why);
        QVERIFY(contents);
        QVERIFY(contents->layers.empty());
        QVERIFY(!contents->flattened.isNull()); // a 1 x 1 stand-in
    }

    void geometryTheCatalogCannotHold_data() {
        QTest::addColumn<double>("canvasWidth");
        QTest::addColumn<double>("originX");
        // Both canvas rows are turned down before the flattened image is made, as its pixel size
        // is worked out from the canvas.
        QTest::newRow("infinite canvas") << std::numeric_limits<double>::infinity() << 0.0;
        QTest::newRow("huge canvas") << 1e30 << 0.0;
        // The origin rows have a good canvas and fail later, when the layer's frame is checked
        // before it is drawn. The last one is finite, so a test for finite values alone would let
        // it through.
        QTest::newRow("NaN origin") << 10.0 << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("huge origin") << 10.0 << -1e20;
    }
    void geometryTheCatalogCannotHold() {
        QFETCH(double, canvasWidth);
        QFETCH(double, originX);
        std::vector<LayerRecord> records{layerOf({rendition(1, "a")}, {originX, 0})};
        QString why;
        QVERIFY(!trelmak::compile(records, {canvasWidth, 4}, 1, KctGamut::sRGB, &why));
        QVERIFY(!why.isEmpty());
    }
};

// A QCoreApplication is enough, as the images are drawn in memory and no window system is needed.
QTEST_GUILESS_MAIN(TestTrelmakCompiler)
#include "tst_trelmakcompiler.moc"
