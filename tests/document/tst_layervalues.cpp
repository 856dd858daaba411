// Layer, rendition and stack values: scale matching, the image chosen for a preview scale,
// renditions and layers made from files, equality and hashing, canvas fitting.

#include "document/namedlayerstack.h"
#include "testimages.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kolvane;
using foundation::Image;

// The macro has to stand at global scope, hence the full name. It lets the optional be used as a
// test data column and fetched again with QFETCH.
Q_DECLARE_METATYPE(std::optional<kolvane::RenditionContentScale>)

namespace {

// Images compare by identity, not by pixels: two calls give images that look the same and are
// unequal. imageForScale and renditionEqualityCoversEveryField depend on this.
Image makeImage(int w = 2, int h = 2) {
    QImage bitmap(w, h, QImage::Format_ARGB32);
    bitmap.fill(Qt::green);
    return Image(bitmap);
}

NamedLayerRendition rendition(double scale, Image image = makeImage()) {
    return {QUuid::createUuid().toString(QUuid::WithoutBraces),
            QStringLiteral("r"),
            image,
            scale,
            foundation::DisplayGamut::sRGB,
            std::nullopt};
}

NamedLayerImage layerWith(std::vector<NamedLayerRendition> renditions,
                          Rect frame = {0, 0, 10, 10}) {
    NamedLayerImage l;
    l.id = QUuid::createUuid();
    l.name = QStringLiteral("layer");
    l.frame = frame;
    l.renditions = std::move(renditions);
    return l;
}

} // namespace

class TestLayerValues : public QObject {
    Q_OBJECT

private slots:
    void scaleFromRawValue_data() {
        QTest::addColumn<double>("raw");
        QTest::addColumn<std::optional<RenditionContentScale>>("expected");
        using S = RenditionContentScale;
        // The rows follow a raw scale multiplied by ten, truncated and matched with 10, 20 or 30:
        // 1.05 gives 10 and is 1x, 2.09 gives 20 and is 2x, while 0.99 gives 9 and 1.5 gives 15,
        // which match nothing.
        QTest::newRow("1.0") << 1.0 << std::optional(S::scale1x);
        QTest::newRow("1.05 truncates to 1x") << 1.05 << std::optional(S::scale1x);
        QTest::newRow("2.0") << 2.0 << std::optional(S::scale2x);
        QTest::newRow("2.09") << 2.09 << std::optional(S::scale2x);
        QTest::newRow("3.0") << 3.0 << std::optional(S::scale3x);
        QTest::newRow("0.99 is 9") << 0.99 << std::optional<S>();
        QTest::newRow("1.5") << 1.5 << std::optional<S>();
        QTest::newRow("0.5") << 0.5 << std::optional<S>();
        QTest::newRow("negative") << -1.0 << std::optional<S>();
        // NaN, infinity and 1e300 have no integer value, and converting them is undefined in C++,
        // so they must be sorted out before the conversion.
        QTest::newRow("NaN") << double(NAN) << std::optional<S>();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << std::optional<S>();
        QTest::newRow("too large for an integer") << 1e300 << std::optional<S>();
    }
    void scaleFromRawValue() {
        QFETCH(double, raw);
        QFETCH(std::optional<RenditionContentScale>, expected);
        QCOMPARE(renditionContentScaleFromRaw(raw), expected);
    }

    void formats() {
        QCOMPARE(layeredFileFormatFromRaw("hkst"), std::optional(LayeredFileFormat::hkst));
        QCOMPARE(layeredFileFormatFromRaw("KST"), std::optional<LayeredFileFormat>());
        for (auto f : kAllLayeredFileFormats)
            QCOMPARE(layeredFileFormatFromContentType(contentType(f)), f);
        // A plain image type falls back to kst.
        QCOMPARE(layeredFileFormatFromContentType(foundation::FileType::fromExtension("png")),
                 LayeredFileFormat::kst);
        QVERIFY(longName(LayeredFileFormat::kst) != longName(LayeredFileFormat::hkst));
    }

    void imageForScale_data() {
        QTest::addColumn<QList<double>>("scales");
        QTest::addColumn<int>("wanted"); // RenditionContentScale
        QTest::addColumn<int>("chosen"); // index of the rendition, -1 for none
        // The wanted number is the enum's value: 0 is 1x, 1 is 2x, 2 is 3x. A rendition of that
        // scale is looked for first; if there is none, the one with the largest scale is taken.
        QTest::newRow("exact 2x") << QList<double>{1.0, 2.0} << 1 << 1;
        QTest::newRow("3x falls back to the largest") << QList<double>{1.0, 2.0} << 2 << 1;
        QTest::newRow("first of two matches") << QList<double>{2.0, 2.0} << 1 << 0;
        // No rendition is 1x, so the largest scale decides, and of equal scales the later one
        // wins. An exact match goes the other way and takes the earlier one, as the row above
        // shows.
        QTest::newRow("largest: last of equals") << QList<double>{2.0, 2.0} << 0 << 1;
        QTest::newRow("1.04 counts as 1x") << QList<double>{2.0, 1.04} << 0 << 1;
        QTest::newRow("1.5 only as largest") << QList<double>{1.5, 1.0} << 1 << 0;
        QTest::newRow("NaN matches nothing") << QList<double>{double(NAN), 1.0} << 0 << 1;
        QTest::newRow("too large to convert matches nothing")
            << QList<double>{1e300, 1.0} << 0 << 1;
        // 1e300 fits no content scale, but the search for the largest still compares it as a
        // number, so it beats 1.0 when 2x is wanted and nothing matches.
        QTest::newRow("too large to convert can be the largest")
            << QList<double>{1e300, 1.0} << 1 << 0;
        QTest::newRow("no renditions") << QList<double>{} << 0 << -1;
    }
    void imageForScale() {
        QFETCH(QList<double>, scales);
        QFETCH(int, wanted);
        QFETCH(int, chosen);
        std::vector<NamedLayerRendition> renditions;
        for (double s : scales)
            renditions.push_back(rendition(s));
        const auto layer = layerWith(renditions);
        const Image image = layer.image(RenditionContentScale(wanted));
        if (chosen < 0)
            QVERIFY(image.isNull());
        else
            QVERIFY(image == renditions[chosen].image);
    }

    void renditionFromFile() {
        QTemporaryDir dir;
        const QString png = dir.filePath("Back.PNG");
        QVERIFY(testing_support::writePng(png, 8, 4));
        const auto r = NamedLayerRendition::fromFile(Url(png), 2.0);
        QVERIFY(r);
        QCOMPARE(*r->name, QStringLiteral("Back"));
        QCOMPARE(r->scale, 2.0);
        QCOMPARE(*r->filePath, Url(png));
        QCOMPARE(r->displayGamut, foundation::DisplayGamut::sRGB);
        QVERIFY(!QUuid::fromString(r->id).isNull());

        // Just the last suffix is cut from the name, so "photo.final.png" keeps its inner dot. The
        // gamut comes from the colour space stored in the file, here Display P3.
        const QString p3 = dir.filePath("photo.final.png");
        QVERIFY(testing_support::writePng(p3, 8, 4, Qt::red, QColorSpace(QColorSpace::DisplayP3)));
        const auto wide = NamedLayerRendition::fromFile(Url(p3), 1.0);
        QVERIFY(wide);
        QCOMPARE(*wide->name, QStringLiteral("photo.final"));
        QCOMPARE(wide->displayGamut, foundation::DisplayGamut::P3);

        const QString text = dir.filePath("notes.txt");
        QVERIFY(testing_support::writeText(text, "hello"));
        QVERIFY(!NamedLayerRendition::fromFile(Url(text), 1.0));
    }

    void layerFromFile() {
        QTemporaryDir dir;
        const QString png = dir.filePath("a.png");
        QVERIFY(testing_support::writePng(png, 30, 20));
        // Without a frame the layer takes the image's pixel size at the origin; the scale of 2.0
        // does not turn 30 x 20 into 15 x 10.
        const auto natural = NamedLayerImage::fromImageFile(Url(png), std::nullopt, 2.0);
        QVERIFY(natural);
        QCOMPARE(natural->frame, Rect(0, 0, 30, 20));
        QCOMPARE(natural->opacity, 1.0);
        QCOMPARE(natural->blendMode, foundation::BlendMode::normal);
        QCOMPARE(natural->name, QStringLiteral("a"));
        const auto given = NamedLayerImage::fromImageFile(Url(png), Rect(0, 0, 512, 512), 2.0);
        QCOMPARE(given->frame, Rect(0, 0, 512, 512));

        // Two layers from one file differ (ids, and the image objects); a copy is equal.
        QVERIFY(*natural != *NamedLayerImage::fromImageFile(Url(png), std::nullopt, 2.0));
        // The copy has the same id and refers to the same image, so it is equal, and equal values
        // must have equal hashes for unordered containers to work.
        const NamedLayerImage copy = *natural;
        QVERIFY(copy == *natural);
        QCOMPARE(std::hash<NamedLayerImage>{}(copy), std::hash<NamedLayerImage>{}(*natural));
    }

    void renditionEqualityCoversEveryField() {
        const auto base = rendition(2.0);
        // This value is set back to base before each change, so each inequality is caused by a
        // single field.
        auto other = base;
        QVERIFY(other == base);
        QCOMPARE(std::hash<NamedLayerRendition>{}(other), std::hash<NamedLayerRendition>{}(base));
        other.name.reset();
        QVERIFY(other != base);
        other = base;
        other.image = makeImage();
        QVERIFY(other != base);
        other = base;
        other.displayGamut = foundation::DisplayGamut::P3;
        QVERIFY(other != base);
        other = base;
        other.filePath = Url("/x.png");
        QVERIFY(other != base);
        // An absent name and an empty name differ, in equality and in the hash.
        auto absent = base, empty = base;
        absent.name.reset();
        empty.name = QString();
        QVERIFY(absent != empty);
        QVERIFY(std::hash<NamedLayerRendition>{}(absent) !=
                std::hash<NamedLayerRendition>{}(empty));
    }

    void newStacks() {
        const auto kst = NamedLayerStack::forFormat(LayeredFileFormat::kst);
        QCOMPARE(kst.name, QStringLiteral("TV Layered Image.kst"));
        QVERIFY(kst.layers.empty());
        QCOMPARE(kst.size, (Size{0, 0}));
        QCOMPARE(kst.canvasFittingStrategy, CanvasFittingStrategy::largest);
        // kct starts with the same name as kst, so the suffix of a new stack does not tell its
        // format.
        QCOMPARE(NamedLayerStack::forFormat(LayeredFileFormat::kct).name,
                 QStringLiteral("TV Layered Image.kst"));
        QCOMPARE(NamedLayerStack::forFormat(LayeredFileFormat::hkst).name,
                 QStringLiteral("Halvari Icon.hkst"));
        QVERIFY(kst.id != NamedLayerStack::forFormat(LayeredFileFormat::kst).id);
    }

    void canvasFitting() {
        auto stack = NamedLayerStack::forFormat(LayeredFileFormat::kst);
        // Width and height are each the largest found, taken separately and without the origin:
        // 300 from the first layer, not 350, and 180 from the second.
        stack.layers = {layerWith({rendition(1)}, Rect(50, 50, 300, 100)),
                        layerWith({rendition(1)}, Rect(0, 0, 200, 180))};
        stack.fitCanvasToLayers();
        QCOMPARE(stack.size, (Size{300, 180})); // width and height from different layers
        stack.layers.pop_back();
        stack.fitCanvasToLayers();
        QCOMPARE(stack.size, (Size{300, 100}));
        // A comparison with NaN is false, so this width cannot replace 300, while the same layer's
        // height of 400 is still taken.
        stack.layers.push_back(layerWith({rendition(1)}, Rect(0, 0, NAN, 400)));
        stack.fitCanvasToLayers();
        QCOMPARE(stack.size, (Size{300, 400})); // NaN never wins
        stack.layers.clear();
        stack.fitCanvasToLayers();
        QCOMPARE(stack.size, (Size{0, 0}));

        // With the strategy none the call leaves the size as it is, so a canvas set by hand stays
        // 512 x 512 although the layer is 100 x 100.
        stack.canvasFittingStrategy = CanvasFittingStrategy::none;
        stack.size = {512, 512};
        stack.layers = {layerWith({rendition(1)}, Rect(0, 0, 100, 100))};
        stack.fitCanvasToLayers();
        QCOMPARE(stack.size, (Size{512, 512}));
    }

    void stackEqualityAndHash() {
        auto a = NamedLayerStack::forFormat(LayeredFileFormat::kst);
        a.layers = {layerWith({rendition(2)}, Rect(0, 0, 100, 100))};
        auto b = a;
        QVERIFY(a == b);
        b.id = QUuid::createUuid();
        QVERIFY(a != b); // the id is compared ...
        // Leaving the id out of the hash is allowed, because equal stacks still get equal hashes;
        // two stacks that differ in the id alone just share a bucket.
        QCOMPARE(std::hash<NamedLayerStack>{}(a),
                 std::hash<NamedLayerStack>{}(b)); // ... not hashed
        b = a;
        // Frames are compared without a tolerance that would hide a shift of 0.25.
        b.layers[0].frame.origin.x += 0.25;
        QVERIFY(a != b);
        b = a;
        static char token; // any distinct object stands for an open catalog here
        // The aliasing constructor with an empty owner gives a pointer that owns nothing and
        // deletes nothing. The address is good for comparing, but the object behind it is not a
        // catalog and must not be read.
        b.catalog = std::shared_ptr<const glintra::GlxCatalog>(
            std::shared_ptr<void>(), reinterpret_cast<const glintra::GlxCatalog*>(&token));
        QVERIFY(a != b); // the catalog by identity
        QCOMPARE(std::hash<NamedLayerStack>{}(a), std::hash<NamedLayerStack>{}(b));
        b = a;
        b.canvasFittingStrategy = CanvasFittingStrategy::none;
        QVERIFY(a != b);
    }
};

QTEST_GUILESS_MAIN(TestLayerValues)
#include "tst_layervalues.moc"
