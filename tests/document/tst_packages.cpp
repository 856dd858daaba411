// The package utility: what the writer puts in a package, what the reader makes of good
// and hostile packages, and round trips through both. Every test runs with a private
// system temporary folder, checked empty after each test.

#include "document/bqdefaults.h"
#include "document/bqtrelmak.h"
#include "foundation/queues.h"
#include "packagefixtures.h"
#include "testimages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace kolvane;
using fixtures::Entry;

// Declared before the first test table that uses it, where an optimised build instantiates
// the container's type id.
Q_DECLARE_METATYPE(std::vector<Entry>)

namespace {

// Bytes that are not a JSON object give an empty object, so an entry absent from the archive shows
// up as a failed comparison rather than a crash.
QJsonObject object(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

// A PNG header claiming the size (60000 x 60000 pixels: over the decoder's allocation
// limit), without pixel data.
QByteArray hugePng(quint32 side = 60000) {
    // The header is written to a file and read back because the helper works on paths. The folder
    // sits in the private temporary folder and is removed on return, so cleanup() does not find
    // it.
    QTemporaryDir d;
    testing_support::writePngHeaderOnly(d.filePath("h.png"), side, side);
    QFile f(d.filePath("h.png"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// One corner pixel is enough, because the fixtures fill their images with a single colour.
QColor pixel(const foundation::Image& image) {
    return image.bitmap().pixelColor(0, 0);
}

// Lists the names in the order the reader has put them in, which is not the order of the
// description; see readingOrders().
QStringList renditionNames(const MutableNamedLayerImage& layer) {
    QStringList names;
    for (const auto& r : layer.renditions())
        names << r->name();
    return names;
}

} // namespace

// Fixtures and results go to work_, while tmp_ stands in for the system temporary folder and has
// to be empty again after each test. The slots that take their data from a _data function run once
// for each row, and cleanup() runs after each of them. The work folder is kept between rows, so
// tests that reuse a name rely on its being overwritten or removed.
class TestPackages : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;  // the system temporary folder of these tests
    QTemporaryDir work_; // fixtures and written packages

    QString path(const QString& name) const { return work_.filePath(name); }

    // Writes the layers and returns the archive's entries.
    std::map<QString, QByteArray> write(const QString& name, const std::vector<LayerRecord>& layers,
                                        const QString& idiom = "tv", unsigned choice = 2,
                                        double w = 100, double h = 100) {
        // The default choice of 2 writes all renditions of a layer; renditionChoice_data() lists
        // what the other values do.
        const bool ok = BqTrelmak().exportKSTToPath(path(name), idiom, layers, {}, w, h, choice);
        // An empty map stands for a failed export. Callers look up the entries they expect, so the
        // failure surfaces there.
        if (!ok)
            return {};
        return fixtures::readZip(path(name));
    }

    BqTrelmak::ReadResult readEntries(const QString& name, const std::vector<Entry>& entries) {
        // QVERIFY cannot be used here, since it returns without a value from a function that has
        // to return a result. Ending the run is acceptable because a fixture that was not written
        // says nothing about the reader.
        if (!fixtures::writeZip(path(name), entries))
            qFatal("fixture not written");
        return BqTrelmak().readPackage(path(name));
    }

private slots:
    void initTestCase() {
        qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
        // Confirms that Qt really uses the private folder. Without that, cleanup() would watch a
        // folder that nobody writes to and would pass whatever was left elsewhere.
        QCOMPARE(QDir::tempPath(), tmp_.path());
        BqDefaults::setStandardStorePath(work_.filePath("settings.ini"));
    }

    // Nothing of a read or write may stay behind, after success or failure.
    void cleanup() {
        // Runs after failed tests too, and includes hidden entries. A test that holds temporary
        // files open must therefore release them before it returns.
        QCOMPARE(
            QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    void creationPreparesTheSettings() {
        // The temporary object is enough: constructing the utility prepares the settings as a side
        // effect, and the default layer count can be read at once.
        QCOMPARE(BqTrelmak().maxLayerCount(), 5);
        // The store is opened separately by its path, which shows that the values went to the
        // redirected file and not to the user's settings.
        QSettings settings(work_.filePath("settings.ini"), QSettings::IniFormat);
        QVERIFY(settings.contains("firstRun"));
    }

    void authorString_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("author");
        // The build number becomes the fourth part of the version: 1.2.3 and 45 give 1.2.3.45.
        QTest::newRow("full") << "1.2.3"
                              << "45"
                              << "Kolvane 1.2.3.45";
        // Parts that are not given are filled with zeros, so the result still has four numbers:
        // 2.1 with no build becomes 2.1.0.0.
        QTest::newRow("short") << "2.1"
                               << ""
                               << "Kolvane 2.1.0.0";
        // Without a major number above 0 the version is dropped altogether and the bare name
        // remains, even if the other parts are valid.
        QTest::newRow("major 0") << "0.9.1"
                                 << "3"
                                 << "Kolvane";
        QTest::newRow("not a number") << "beta"
                                      << "x"
                                      << "Kolvane";
    }
    void authorString() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, author);
        QCOMPARE(BqTrelmak::authorString(version, build), author);
    }
    // The packages of this build name its whole version (the project's has four numbers
    // and a major number above 0).
    void authorStringOfThisBuild() {
        // The project version is a string literal macro, joined to the name by the preprocessor's
        // literal concatenation. The call without arguments has to arrive at the same text by
        // itself.
        QCOMPARE(BqTrelmak::authorString(), QStringLiteral("Kolvane " KOLVANE_PROJECT_VERSION));
    }

    void writesTheTreeOfTheFormat() {
        auto entries = write(
            "three.kst",
            {fixtures::layer({fixtures::rendition("front", 1, 1, Qt::red)}, {10, 20, 100, 50}),
             fixtures::layer({fixtures::rendition("middle", 1, 1, Qt::green)}, {0, 0, 4, 4}),
             fixtures::layer({fixtures::rendition("back", 1, 1, Qt::blue)}, {0, 0, 1920, 1080})},
            "tv", 2, 1920, 1080);
        QStringList names;
        for (const auto& [name, data] : entries)
            names << name;
        // The comparison is exact, so an extra entry fails it as well. The names come sorted from
        // the map: Content.imageset stands before Contents.json because the full stop sorts before
        // the letter s.
        QCOMPARE(names, (QStringList{"Contents.json",
                                     "Layer 1.imagestacklayer/Content.imageset/Contents.json",
                                     "Layer 1.imagestacklayer/Content.imageset/front.png",
                                     "Layer 1.imagestacklayer/Contents.json",
                                     "Layer 2.imagestacklayer/Content.imageset/Contents.json",
                                     "Layer 2.imagestacklayer/Content.imageset/middle.png",
                                     "Layer 2.imagestacklayer/Contents.json",
                                     "Layer 3.imagestacklayer/Content.imageset/Contents.json",
                                     "Layer 3.imagestacklayer/Content.imageset/back.png",
                                     "Layer 3.imagestacklayer/Contents.json"}));
        const QJsonObject root = object(entries["Contents.json"]);
        QCOMPARE(root["layers"].toArray().size(), 3);
        // The numbering follows the order in which the layers were passed: front is layer 1, and
        // the background comes last.
        QCOMPARE(root["layers"][0]["filename"].toString(), "Layer 1.imagestacklayer");
        QCOMPARE(root["layers"][2]["filename"].toString(), "Layer 3.imagestacklayer");
        QCOMPARE(root["info"]["version"].toInt(), 1);
        QCOMPARE(root["info"]["author"].toString(), BqTrelmak::authorString());
        // Whole numbers are written as integers.
        QVERIFY(entries["Contents.json"].contains("\"width\": 1920"));
        // Looked for in the raw text, since a parsed number would compare equal whether it had
        // been written as 1080 or as 1080.0.
        QVERIFY(entries["Contents.json"].contains("\"height\": 1080"));
        const QJsonObject front = object(entries["Layer 1.imagestacklayer/Contents.json"]);
        QCOMPARE(front["properties"]["frame-size"]["width"].toDouble(), 100.0);
        QCOMPARE(front["properties"]["frame-size"]["height"].toDouble(), 50.0);
        // The format stores the centre of a frame instead of its origin: 10 + 100 / 2 = 60 across
        // and 20 + 50 / 2 = 45 down.
        QCOMPARE(front["properties"]["frame-center"]["x"].toDouble(), 60.0);
        QCOMPARE(front["properties"]["frame-center"]["y"].toDouble(), 45.0);
        const QJsonObject set =
            object(entries["Layer 1.imagestacklayer/Content.imageset/Contents.json"]);
        QCOMPARE(set["images"][0]["idiom"].toString(), "tv");
        QCOMPARE(set["images"][0]["scale"].toString(), "1x");
        QVERIFY(fixtures::unzipTests(path("three.kst")));

        // Read back: background first, frames as written.
        const auto read = BqTrelmak().readPackage(path("three.kst"));
        QVERIFY(read.layers);
        QCOMPARE(read.layers->size(), std::size_t(3));
        // The reader turns the order around: index 0 is the background, which was written last.
        // Code that passes read layers to the writer has to reverse them, as
        // packageSourcesCopyTheirOwnEntry() does.
        QCOMPARE((*read.layers)[0]->name(), "back.png");
        QCOMPARE((*read.layers)[2]->name(), "front.png");
        QCOMPARE((*read.layers)[2]->frame(), (foundation::Rect{10, 20, 100, 50}));
        QCOMPARE(pixel((*read.layers)[2]->imageObj()), QColor(Qt::red));
        // The layer's image reports the size of the frame, 100 x 50, not its number of pixels.
        QCOMPARE((*read.layers)[2]->imageObj().size(), (foundation::Size{100, 50}));
        QCOMPARE(read.canvasWidth, 1920.0);
        QCOMPARE((*read.layers)[2]->renditions()[0]->filePath(), path("three.kst"));
        // Archive path and entry name together tell where a rendition came from. The writer needs
        // both to copy the original bytes on a later save.
        QCOMPARE((*read.layers)[2]->renditions()[0]->packageEntry(),
                 "Layer 1.imagestacklayer/Content.imageset/front.png");
        KOLVANE_VERIFY_PACKAGE_CHECK(path("three.kst"));
    }

    // Values the format cannot carry are written as the reader would read them (0), so the
    // package still opens: JSON has no NaN or infinity.
    void numbersTheFormatCannotCarry() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // The frame has x = NaN, y = 5, an infinite width and a height of 4; the canvas is 1e300
        // wide. The valid numbers beside the odd ones show that each value is judged for itself.
        auto entries =
            write("odd.kst", {fixtures::layer({fixtures::rendition("a", 1, 1)}, {nan, 5, inf, 4})},
                  "tv", 2, 1e300, 10);
        const QJsonObject layer = object(entries["Layer 1.imagestacklayer/Contents.json"]);
        QCOMPARE(layer["properties"]["frame-size"]["width"], QJsonValue(0));
        // The centre is derived from origin and size, so NaN plus half of infinity is again no
        // number and is written as 0. Vertically 5 + 4 / 2 = 7 is unaffected.
        QCOMPARE(layer["properties"]["frame-center"]["x"], QJsonValue(0));
        QCOMPARE(layer["properties"]["frame-center"]["y"], QJsonValue(7));
        const auto read = BqTrelmak().readPackage(path("odd.kst"));
        QVERIFY2(read.layers, qPrintable(read.failure));
        // Reading undoes the centre: x is 0 - 0 / 2 = 0 and y is 7 - 4 / 2 = 5, so the valid half
        // of the frame survives the round trip.
        QCOMPARE((*read.layers)[0]->frame(), (foundation::Rect{0, 5, 0, 4}));
        // 1e300 is finite as a double, but it exceeds what single precision can hold, about
        // 3.4e38, and the reader works in single precision. It therefore counts as 0 like the
        // infinite width.
        QCOMPARE(read.canvasWidth, 0.0);
        QCOMPARE(read.canvasHeight, 10.0);
    }

    void variantsAndGamut_data() {
        QTest::addColumn<QString>("idiom");
        QTest::addColumn<double>("secondScale");
        QTest::addColumn<int>("secondGamut");
        QTest::addColumn<QStringList>("gamuts"); // written "display-gamut" values; empty: none
        QTest::addColumn<QString>("writtenIdiom");
        // The first rendition is 1x with gamut number 1 in all rows. Labels appear only in this
        // one, where the second is both 2x and P3 in a kst package; then the sRGB image is
        // labelled too.
        QTest::newRow("kst 2x P3") << "tv" << 2.0 << 2 << QStringList{"sRGB", "display-P3"} << "tv";
        QTest::newRow("kst 2x sRGB") << "tv" << 2.0 << 1 << QStringList{} << "tv";
        QTest::newRow("kst 1x P3") << "tv" << 1.0 << 2 << QStringList{} << "tv";
        QTest::newRow("hkst 2x P3") << "halvari" << 2.0 << 2 << QStringList{} << "halvari";
        // The idiom ombrix selects the solid variant, and its images are written under the idiom
        // halvari, so the original word does not survive in the package.
        QTest::newRow("ombrix is solid") << "ombrix" << 2.0 << 2 << QStringList{} << "halvari";
    }
    void variantsAndGamut() {
        QFETCH(QString, idiom);
        QFETCH(double, secondScale);
        QFETCH(int, secondGamut);
        QFETCH(QStringList, gamuts);
        QFETCH(QString, writtenIdiom);
        // The solid variant differs in three places at once: the folder's suffix, the idiom of the
        // images and the extension of the archive.
        const bool solid = writtenIdiom == "halvari";
        const QString layerFolder =
            solid ? "Layer 1.solidimagestacklayer" : "Layer 1.imagestacklayer";
        // The archive takes the variant's extension.
        const QString archive = solid ? "gamut.hkst" : "gamut.kst";
        // The requested path ends in .kst even for the solid variant. The writer replaces the
        // extension, so the file is then found as gamut.hkst and not under the name passed in.
        QVERIFY(BqTrelmak().exportKSTToPath(
            path("gamut.kst"), idiom,
            {fixtures::layer({fixtures::rendition("a", 1, 1),
                              fixtures::rendition("b", secondScale, secondGamut)},
                             {0, 0, 4, 4})},
            {}, 4, 4));
        // Rows share the archive names. Removing the file on leaving, also after a failed check,
        // keeps a later row from reading the archive of an earlier one.
        const auto removeArchive = qScopeGuard([&] { QFile::remove(path(archive)); });
        auto entries = fixtures::readZip(path(archive));
        const QJsonArray images =
            object(entries[layerFolder + "/Content.imageset/Contents.json"])["images"].toArray();
        QCOMPARE(images.size(), 2);
        QStringList written;
        for (const QJsonValue image : images) {
            QCOMPARE(image["idiom"].toString(), writtenIdiom);
            // A missing label is not recorded as an empty string; the rows without labels
            // therefore expect an empty list, not two empty values.
            if (image.toObject().contains("display-gamut"))
                written << image["display-gamut"].toString();
        }
        QCOMPARE(written, gamuts);
        KOLVANE_VERIFY_PACKAGE_CHECK(path(archive));
    }

    void renditionChoice_data() {
        QTest::addColumn<bool>("twoRenditions");
        QTest::addColumn<unsigned>("choice");
        QTest::addColumn<QStringList>("files");
        // A layer with one rendition is written with it whatever the choice says, even for a value
        // such as 9 that has no meaning for two.
        QTest::newRow("one, standard") << false << 0u << QStringList{"one.png"};
        QTest::newRow("one, high quality") << false << 1u << QStringList{"one.png"};
        QTest::newRow("one, other") << false << 9u << QStringList{"one.png"};
        QTest::newRow("two, standard") << true << 0u << QStringList{"one.png"};
        QTest::newRow("two, high quality") << true << 1u << QStringList{"two.png"};
        QTest::newRow("two, all") << true << 2u << QStringList{"one.png", "two.png"};
        // With two renditions an unknown choice selects none. The export still succeeds and writes
        // a layer whose list of images is empty.
        QTest::newRow("two, other") << true << 9u << QStringList{};
    }
    void renditionChoice() {
        QFETCH(bool, twoRenditions);
        QFETCH(unsigned, choice);
        QFETCH(QStringList, files);
        std::vector<RenditionRecord> renditions{fixtures::rendition("one", 1, 1)};
        // The second rendition is the 2x one; choice 0 takes the first and choice 1 the second.
        if (twoRenditions)
            renditions.push_back(fixtures::rendition("two", 2, 1));
        auto entries =
            write("choice.kst", {fixtures::layer(renditions, {0, 0, 4, 4})}, "tv", choice);
        QStringList listed;
        // Reads the names from the description instead of the archive's entries, since the
        // description also fixes their order.
        for (const QJsonValue image :
             object(entries["Layer 1.imagestacklayer/Content.imageset/Contents.json"])["images"]
                 .toArray())
            listed << image["filename"].toString();
        QCOMPARE(listed, files);
        KOLVANE_VERIFY_PACKAGE_CHECK(path("choice.kst"));
    }

    // Sources are copied byte for byte when they are what their extension says, else the
    // image in memory is encoded; only the background is made opaque.
    void imageSources_data() {
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QByteArray>("sourceBytes"); // empty: the source does not exist
        QTest::addColumn<bool>("background");
        QTest::addColumn<QString>("writtenName");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("opaque");
        const QByteArray jpeg = fixtures::jpegBytes(4, 4, Qt::yellow);
        const QByteArray alphaPng = fixtures::pngBytes(4, 4, QColor(0, 0, 255, 100), true);
        // A JPEG has no alpha, so it may be copied even into the background. The extension is
        // recognised without regard to case and written as it was found.
        QTest::newRow("jpeg in the background")
            << "photo.JPG" << jpeg << true << "photo.JPG" << true << true;
        QTest::newRow("png with alpha, front")
            << "shape.png" << alphaPng << false << "shape.png" << true << false;
        // The same file as in the row above, now in the background: its alpha has to go, so the
        // bytes change while the name stays shape.png.
        QTest::newRow("png with alpha, background")
            << "shape.png" << alphaPng << true << "shape.png" << false << true;
        // The extension alone does not qualify a source. When its contents do not match, the image
        // in memory is encoded under the rendition's name, which makes it r.png.
        QTest::newRow("text named png")
            << "fake.png" << QByteArray("not an image") << false << "r.png" << false << false;
        // Here .png occurs in the folder's name while the file itself is a .tiff. A search through
        // the whole path would copy it by mistake; the extension has to be that of the last
        // component.
        QTest::newRow("png in a folder's name")
            << "x.png.d/picture.tiff" << alphaPng << false << "r.png" << false << false;
        QTest::newRow("missing source")
            << "gone.png" << QByteArray() << false << "r.png" << false << false;
    }
    void imageSources() {
        QFETCH(QString, sourceName);
        QFETCH(QByteArray, sourceBytes);
        QFETCH(bool, background);
        QFETCH(QString, writtenName);
        QFETCH(bool, copied);
        QFETCH(bool, opaque);
        const QString source = path("sources/" + sourceName);
        // Some source names contain a folder of their own, so the parent is created for the row.
        QDir().mkpath(QFileInfo(source).path());
        // Several rows use the same source name, and the row for a missing source needs it to be
        // truly absent.
        QFile::remove(source);
        if (!sourceBytes.isEmpty()) {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(sourceBytes);
        }
        // The in-memory image carries alpha so that encoding shows whether it was kept.
        auto r = fixtures::rendition("r", 1, 1, QColor(0, 255, 0, 100), 4, 4, source, true);
        std::vector<LayerRecord> layers{fixtures::layer({r}, {0, 0, 4, 4})};
        // The last layer is the background. Adding another one below moves the tested layer to the
        // front, where its alpha may stay.
        if (!background)
            layers.push_back(fixtures::layer({fixtures::rendition("back", 1, 1)}, {0, 0, 4, 4}));
        auto entries = write("sources.kst", layers);
        const QString entry = "Layer 1.imagestacklayer/Content.imageset/" + writtenName;
        QVERIFY2(entries.count(entry), qPrintable(entry));
        // Compared as a yes or no, because a re-encoded image can have the same name as its source
        // and only the bytes tell them apart.
        QCOMPARE(entries[entry] == sourceBytes, copied);
        QImage written = QImage::fromData(entries[entry]);
        // The image in memory and the PNG source both have an alpha channel, so its absence shows
        // that the matte was applied, and its presence that a front layer was left alone.
        QCOMPARE(written.hasAlphaChannel(), !opaque);
        if (opaque && written.pixelColor(0, 0) != QColor(Qt::yellow))
            QCOMPARE(written.pixelColor(0, 0).alpha(), 255); // matte: no transparency left
    }

    // An encoded image's resolution says how many of its pixels a point of its frame holds;
    // one that a PNG cannot store is left out, not wrapped around.
    void encodedResolution_data() {
        QTest::addColumn<double>("side");      // of the frame, in points, for 4 pixels
        QTest::addColumn<int>("dotsPerMeter"); // 0: the image's own
        // Four pixels over 4 points make one pixel per point. With 72 points to the inch that is
        // 72 / 0.0254 = 2834.6 dots per metre, rounded to 2835.
        QTest::newRow("1x") << 4.0 << 2835;
        // The same 4 pixels over 2 points double the density: 144 / 0.0254 = 5669.3, rounded to
        // 5669. Rounding happens once at the end; doubling 2835 would give 5670.
        QTest::newRow("2x") << 2.0 << 5669;
        // Four pixels over a millionth of a point come to about 1.1e10 dots per metre, more than
        // the 32-bit field of a PNG can hold.
        QTest::newRow("a millionth of a point") << 1e-6 << 0;
        // The opposite extreme: about 0.00001 dots per metre would round to 0, which is no usable
        // resolution.
        QTest::newRow("a billion points") << 1e9 << 0;
    }
    void encodedResolution() {
        QFETCH(double, side);
        QFETCH(int, dotsPerMeter);
        const auto front = fixtures::rendition("front", 1, 1);
        // Taken from the image itself and not written as a number, because the resolution Qt gives
        // to a new image is not for this test to fix.
        const int own = front->image().bitmap().dotsPerMeterX();
        // In front: the background's image is rewritten opaque after it is encoded.
        auto entries = write("resolution.kst",
                             {fixtures::layer({front}, {0, 0, side, side}),
                              fixtures::layer({fixtures::rendition("back", 1, 1)}, {0, 0, 4, 4})});
        const QImage written =
            QImage::fromData(entries["Layer 1.imagestacklayer/Content.imageset/front.png"]);
        QVERIFY(!written.isNull());
        // Where no resolution can be stored, the expected value is the one the image had before,
        // in both directions.
        QCOMPARE(written.dotsPerMeterX(), dotsPerMeter ? dotsPerMeter : own);
        QCOMPARE(written.dotsPerMeterY(), dotsPerMeter ? dotsPerMeter : own);
    }

    void destinationNames_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("written");
        // The second of two equal names gets its number before the extension, so both files keep
        // an extension that matches their contents.
        QTest::newRow("same name twice")
            << QStringList{"image", "image"} << QStringList{"image.png", "image-1.png"};
        // Only the last component of a name is used. The rendition's name can come from anywhere
        // and must not decide which folder is written to.
        QTest::newRow("parent path") << QStringList{"../../evil"} << QStringList{"evil.png"};
        // A name with nothing usable in it, here empty and in the next row a single dot, is
        // replaced by image.
        QTest::newRow("empty") << QStringList{""} << QStringList{"image.png"};
        QTest::newRow("dots") << QStringList{"."} << QStringList{"image.png"};
    }
    void destinationNames() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, written);
        std::vector<RenditionRecord> renditions;
        for (const QString& n : names)
            renditions.push_back(fixtures::rendition(n, 1, 1));
        auto entries = write("names.kst", {fixtures::layer(renditions, {0, 0, 4, 4})});
        QStringList listed;
        for (const QJsonValue image :
             object(entries["Layer 1.imagestacklayer/Content.imageset/Contents.json"])["images"]
                 .toArray())
            listed << image["filename"].toString();
        // The description has to list the names as they were written, not as they were asked for;
        // otherwise the reader would not find the files.
        QCOMPARE(listed, written);
        // Apart from the description at the top, each entry has to lie below the layer's folder.
        // This catches a path that leaves it even if the description looks right.
        for (const auto& [name, data] : entries)
            QVERIFY2(name == "Contents.json" || name.startsWith("Layer 1.imagestacklayer/"),
                     qPrintable(name));
    }

    // Long names are cut to 250 code units below the stack folder and 255 bytes per name,
    // between code points, and stay unique after the cut.
    void longNames_data() {
        QTest::addColumn<QString>("name");
        // ASCII takes one byte per character, so the limit of 250 code units comes first. The
        // folders in front use 41, which leaves 209 for the file name: 205 letters and .png.
        QTest::newRow("300 ascii") << QString(300, u'a');
        // This character takes three bytes in UTF-8, so here the limit of 255 bytes decides: with
        // 4 bytes for .png, 251 remain, enough for at most 83 characters.
        QTest::newRow("250 cjk") << QString(250, QChar(0x56fe));
        // Each emoji is a pair of code units and four bytes long. 200 of them make 400 units and
        // 800 bytes, so the name is cut, and a cut at an arbitrary position could split a pair.
        QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(200);
    }
    void longNames() {
        QFETCH(QString, name);
        // Both renditions get the same long name. The part that tells them apart has to be added
        // within the limits, since cutting it off would make the names equal again.
        auto entries =
            write("long.kst", {fixtures::layer({fixtures::rendition(name, 1, 1, Qt::red),
                                                fixtures::rendition(name, 2, 1, Qt::blue)},
                                               {0, 0, 4, 4})});
        const QJsonArray images =
            object(entries["Layer 1.imagestacklayer/Content.imageset/Contents.json"])["images"]
                .toArray();
        QCOMPARE(images.size(), 2);
        QVERIFY(images[0]["filename"].toString() != images[1]["filename"].toString());
        for (const QJsonValue image : images) {
            const QString file = image["filename"].toString();
            const QString below = "Layer 1.imagestacklayer/Content.imageset/" + file;
            // Measured from below the stack folder, including the layer's and the image set's
            // folder, in UTF-16 units as QString counts them.
            QVERIFY(below.size() <= 250);
            QVERIFY(file.toUtf8().size() <= 255);
            QVERIFY(file.endsWith(".png"));
            // The name without its four characters of .png must not end in the first half of a
            // surrogate pair, which would be no valid character.
            QVERIFY(!file.isEmpty() && !file.back().isHighSurrogate() &&
                    !file.chopped(4).back().isHighSurrogate());
            QVERIFY2(entries.count(below), qPrintable(below));
        }
        // Only the ASCII name is sure to reach the limit exactly; the other rows are stopped
        // earlier by the byte limit. The check shows that no more is cut off than necessary.
        if (name.size() == 300 && name[0] == u'a')
            QCOMPARE(
                ("Layer 1.imagestacklayer/Content.imageset/" + images[0]["filename"].toString())
                    .size(),
                250);
        KOLVANE_VERIFY_PACKAGE_CHECK(path("long.kst"));
    }

    // A rendition read from a package is copied from its own entry: two layers holding
    // images of the same name keep their own images through a second save.
    void packageSourcesCopyTheirOwnEntry() {
        // Red and blue images share the name image.png in two layers, so copying by file name
        // instead of by entry would be seen in the colours.
        QVERIFY(BqTrelmak().exportKSTToPath(
            path("first.kst"), "tv",
            {fixtures::layer({fixtures::rendition("image", 1, 1, Qt::red)}, {0, 0, 4, 4}),
             fixtures::layer({fixtures::rendition("image", 1, 1, Qt::blue)}, {0, 0, 4, 4})},
            {}, 4, 4));
        auto read = BqTrelmak().readPackage(path("first.kst"));
        QVERIFY(read.layers);
        // The reader returns the background first and the writer expects the front first, so the
        // list is turned around. Without that the layers would change places with each save.
        std::vector<LayerRecord> front_first(read.layers->rbegin(), read.layers->rend());
        // A record whose entry is unknown falls back to its image.
        auto lost = fixtures::rendition("lost.png", 1, 1, Qt::green, 4, 4, path("first.kst"));
        // This record names the archive as its source but no entry in it. It is added last and so
        // becomes the background of the second package.
        front_first.push_back(fixtures::layer({lost}, {0, 0, 4, 4}));
        QVERIFY(BqTrelmak().exportKSTToPath(path("second.kst"), "tv", front_first, {}, 4, 4));
        const auto first = fixtures::readZip(path("first.kst"));
        const auto second = fixtures::readZip(path("second.kst"));
        // The two folders have the same numbers in both packages because the order was restored
        // before writing.
        for (const char* entry : {"Layer 1.imagestacklayer/Content.imageset/image.png",
                                  "Layer 2.imagestacklayer/Content.imageset/image.png"})
            QCOMPARE(second.at(entry), first.at(entry)); // byte for byte
        QVERIFY(second.count("Layer 3.imagestacklayer/Content.imageset/lost.png"));
        auto again = BqTrelmak().readPackage(path("second.kst"));
        // Counted from the background again: index 0 is the added green layer, 1 the blue one and
        // 2 the red front layer.
        QCOMPARE(pixel((*again.layers)[2]->imageObj()), QColor(Qt::red));
        QCOMPARE(pixel((*again.layers)[1]->imageObj()), QColor(Qt::blue));
        QCOMPARE(pixel((*again.layers)[0]->imageObj()), QColor(Qt::green));
    }

    void failedWritesSayFalse() {
        // No folder for the archive.
        QVERIFY(!BqTrelmak().exportKSTToPath(
            path("no/such/folder/x.kst"), "tv",
            {fixtures::layer({fixtures::rendition("a", 1, 1)}, {0, 0, 4, 4})}, {}, 4, 4));
        // A failed export must not create the folders on the way to its destination either.
        QVERIFY(!QFile::exists(path("no/such/folder/x.kst")));
        // A missing record.
        QVERIFY(!BqTrelmak().exportKSTToPath(path("null.kst"), "tv", {nullptr}, {}, 4, 4));
        // A null record makes the whole export fail without an archive, instead of being skipped
        // or dereferenced.
        QVERIFY(!QFile::exists(path("null.kst")));
    }

    void readingOrders() {
        // A 1x sRGB, B 1x sRGB, C 2x sRGB, E 1x P3 -> B, A, C, E.
        const QByteArray png = fixtures::pngBytes(2, 2, Qt::red);
        // Four entries of one image set, sharing the same picture, so that scale, gamut and
        // position in the list are what tells them apart.
        auto read = readEntries(
            "order.kst",
            fixtures::oneLayer(R"([{"filename": "A.png", "scale": "1x"},
                                                       {"filename": "B.png", "scale": "1x"},
                                                       {"filename": "C.png", "scale": "2x"},
                                                       {"filename": "E.png", "scale": "1x", "display-gamut": "display-P3"}])",
                               {{"A.png", png}, {"B.png", png}, {"C.png", png}, {"E.png", png}}));
        QVERIFY(read.layers);
        // Gamut counts before scale: E is 1x and still comes after the 2x image C, because it is
        // P3. A and B are alike in both, and there the one listed later comes first.
        QCOMPARE(renditionNames(*(*read.layers)[0]),
                 (QStringList{"B.png", "A.png", "C.png", "E.png"}));
        // The layer is named after the first rendition in the sorted order, which is B.png here
        // although A.png is listed first.
        QCOMPARE((*read.layers)[0]->name(), "B.png");
    }

    void readingValues_data() {
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<QByteArray>("image"); // one image entry
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("gamut");
        // Without a scale the default depends on the package: 1 for .kst here and 2 for .hkst in
        // the next row. The extension decides, since the contents are the same.
        QTest::newRow("no scale, kst")
            << "Icon.kst" << QByteArray(R"({"filename": "a.png"})") << 1.0 << 1;
        QTest::newRow("no scale, hkst")
            << "Icon.hkst" << QByteArray(R"({"filename": "a.png"})") << 2.0 << 1;
        // The idiom of the image can set the default as well, even in a package named .kst. Both
        // ombrix and halvari lead to 2.
        QTest::newRow("no scale, ombrix")
            << "Icon.kst" << QByteArray(R"({"filename": "a.png", "idiom": "ombrix"})") << 2.0 << 1;
        QTest::newRow("no scale, halvari")
            << "Icon.kst" << QByteArray(R"({"filename": "a.png", "idiom": "halvari"})") << 2.0 << 1;
        // With a capital letter the idiom is not recognised, and the default for .kst applies
        // again.
        QTest::newRow("idiom case matters")
            << "Icon.kst" << QByteArray(R"({"filename": "a.png", "idiom": "Halvari"})") << 1.0 << 1;
        // A scale that is not known counts as 1 and is no reason to refuse the package.
        QTest::newRow("3x") << "Icon.kst" << QByteArray(R"({"filename": "a.png", "scale": "3x"})")
                            << 1.0 << 1;
        QTest::newRow("Display P3")
            << "Icon.kst" << QByteArray(R"({"filename": "a.png", "display-gamut": "Display P3"})")
            << 1.0 << 2;
        // The gamut is recognised in capitals and without separators, unlike the idiom, where case
        // matters.
        QTest::newRow("DISPLAYP3")
            << "Icon.kst" << QByteArray(R"({"filename": "a.png", "display-gamut": "DISPLAYP3"})")
            << 1.0 << 2;
        // The short form is not taken as a match; such an image counts as gamut number 1, like one
        // without a label.
        QTest::newRow("p3 alone") << "Icon.kst"
                                  << QByteArray(R"({"filename": "a.png", "display-gamut": "p3"})")
                                  << 1.0 << 1;
    }
    void deepImagesAreShownAt8BitsAndSavedWhole() {
        // A 16-bit image read for a document is held at 8 bits, and a package saved from
        // the read layers still carries the 16-bit file, byte for byte (opaque: the
        // background's alpha would be taken out). Read for compiling, it stays deep.
        QImage deep(6, 4, QImage::Format_RGBX64);
        // None of these channel values survives a conversion to 8 bits and back: red 1000 would
        // return as 1028. Equality with the original therefore proves the full depth.
        deep.fill(QColor::fromRgba64(1000, 30000, 65000));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && deep.save(&buffer, "png"));
        // The default reading keeps the depth of the file; the limit to 8 bits has to be asked
        // for, as done further down.
        const auto compiled = readEntries(
            "deep.kst",
            fixtures::oneLayer(R"([{"filename": "a.png", "idiom": "tv", "scale": "1x"}])",
                               {{"a.png", png}}));
        QVERIFY(compiled.layers);
        QCOMPARE((*compiled.layers)[0]->renditions().at(0)->image().bitmap(), deep);
        // The same archive is read a second time, so the two results differ by the requested depth
        // alone.
        const auto read =
            BqTrelmak().readPackage(path("deep.kst"), BqTrelmak::ImageLoading::decoded,
                                    foundation::DecodeDepth::atMost8Bits);
        QVERIFY(read.layers);
        const QImage held = (*read.layers)[0]->renditions().at(0)->image().bitmap();
        QCOMPARE(held.format(), QImage::Format_RGB32);
        QCOMPARE(held, deep.convertToFormat(QImage::Format_RGB32));
        QVERIFY(BqTrelmak().exportKSTToPath(path("saved.kst"), "tv", *read.layers, {}, 4, 4));
        const auto saved = fixtures::readZip(path("saved.kst"));
        // The read layers hold 8-bit images, so the 16-bit file can only have come from the
        // archive they were read from. That archive has to exist until the export is done.
        QCOMPARE(saved.at("Layer 1.imagestacklayer/Content.imageset/a.png"), png);
    }

    void readingValues() {
        QFETCH(QString, packageName);
        QFETCH(QByteArray, image);
        QFETCH(double, scale);
        QFETCH(int, gamut);
        // The row gives a single image object, which is wrapped into an array here. The archive
        // name matters as well, because the default scale depends on its extension.
        auto read = readEntries(
            packageName,
            fixtures::oneLayer("[" + image + "]", {{"a.png", fixtures::pngBytes(2, 2, Qt::red)}}));
        QVERIFY(read.layers);
        const auto& r = (*read.layers)[0]->renditions().at(0);
        QCOMPARE(r->scale(), scale);
        QCOMPARE(r->displayGamut(), std::int64_t(gamut));
        QCOMPARE(r->name(), "a.png");
        QVERIFY(!r->image().isNull());
    }

    void readingDefaults() {
        const QByteArray png = fixtures::pngBytes(2, 2, Qt::red);
        // A minimal set without scale or idiom, shared by the packages below so that they differ
        // just in their descriptions and folders.
        const QByteArray set = R"({"images": [{"filename": "a.png"}]})";
        // No "properties" anywhere: canvas 0 x 0, frame size 0 x 0 at the centre (0, 0).
        auto bare =
            readEntries("bare.kst", {{"Contents.json", R"({"layers": [{"filename": "L"}]})"},
                                     {"L/Contents.json", "{}"},
                                     {"L/Content.imageset/Contents.json", set},
                                     {"L/Content.imageset/a.png", png}});
        QVERIFY(bare.layers);
        QCOMPARE(bare.canvasWidth, 0.0);
        // Absent sizes and centres are no damage: the read succeeds and fills in zeros.
        QCOMPARE((*bare.layers)[0]->frame(), foundation::Rect());
        // A centre without a size puts the origin at the centre; numbers are single
        // precision; a number too large for it counts as 0.
        auto centred = readEntries(
            "centred.kst",
            {{"Contents.json", R"({"layers": [{"filename": "L"}],
                                                      "properties": {"canvasSize": {"width": 0.1, "height": 1e300}}})"},
             {"L/Contents.json", R"({"properties": {"frame-center": {"x": 7, "y": 9}}})"},
             {"L/Content.imageset/Contents.json", set},
             {"L/Content.imageset/a.png", png}});
        QVERIFY(centred.layers);
        // The value went through single precision, so it is about 0.1000000015. That is far enough
        // from 0.1 for the comparison of doubles to tell them apart.
        QCOMPARE(centred.canvasWidth, double(0.1f));
        QCOMPARE(centred.canvasHeight, 0.0);
        // The origin is the centre minus half the size. With no size given this is 7 - 0 and 9 -
        // 0.
        QCOMPARE((*centred.layers)[0]->frame(), (foundation::Rect{7, 9, 0, 0}));
        // The first image set in name order is used, whatever the file system lists.
        auto two =
            readEntries("twosets.kst", {{"Contents.json", R"({"layers": [{"filename": "L"}]})"},
                                        {"L/Contents.json", "{}"},
                                        {"L/b.imageset/Contents.json", set},
                                        {"L/b.imageset/a.png", fixtures::pngBytes(2, 2, Qt::blue)},
                                        {"L/a.imageset/Contents.json", set},
                                        {"L/a.imageset/a.png", png}});
        QVERIFY(two.layers);
        // The archive lists b.imageset first, with a blue image. Red shows that the sets were
        // sorted by name before one was picked.
        QCOMPARE(pixel((*two.layers)[0]->imageObj()), QColor(Qt::red));
        QCOMPARE((*two.layers)[0]->renditions()[0]->packageEntry(), "L/a.imageset/a.png");
    }

    // Damage inside one layer's image set is not fatal: the layer keeps what it can.
    void readableDamage_data() {
        QTest::addColumn<QByteArray>("imageSet");
        QTest::addColumn<std::vector<Entry>>("files");
        QTest::addColumn<int>("renditions");
        QTest::addColumn<bool>("hasImage");
        QTest::addColumn<int>("reason"); // of the one unreadable image; -1: none reported
        using R = UnreadableImage::Reason;
        // A list of images that cannot be read leaves a layer without renditions. It is not
        // reported as an unreadable image, since no image is known by name.
        QTest::newRow("image set not JSON")
            << QByteArray("{nope") << std::vector<Entry>{} << 0 << false << -1;
        QTest::newRow("no images key")
            << QByteArray("{}") << std::vector<Entry>{} << 0 << false << -1;
        // The rendition stays in the layer without an image. Keeping it lets a document show which
        // file is affected instead of losing the layer.
        QTest::newRow("missing image file")
            << QByteArray(R"({"images": [{"filename": "gone.png"}]})") << std::vector<Entry>{} << 1
            << false << int(R::missing);
        QTest::newRow("undecodable image")
            << QByteArray(R"({"images": [{"filename": "a.png"}]})")
            << std::vector<Entry>{{"a.png", "garbage"}} << 1 << false << int(R::undecodable);
        // The header alone is enough for this verdict: the size is judged before any pixels are
        // decoded, so the lack of pixel data does not make it undecodable.
        QTest::newRow("huge image")
            << QByteArray(R"({"images": [{"filename": "a.png"}]})")
            << std::vector<Entry>{{"a.png", hugePng()}} << 1 << false << int(R::tooLarge);
        // On reading, the contents decide and not the extension, so the image is shown. The writer
        // is stricter and copies only sources that are what their extension says.
        QTest::newRow("JPEG named .png")
            << QByteArray(R"({"images": [{"filename": "a.png"}]})")
            << std::vector<Entry>{{"a.png", fixtures::jpegBytes(2, 2, Qt::red)}} << 1 << true << -1;
        QTest::newRow("case differs")
            << QByteArray(R"({"images": [{"filename": "A.PNG"}]})")
            << std::vector<Entry>{{"a.png", fixtures::pngBytes(2, 2, Qt::red)}} << 1 << true << -1;
        // Two entries match without regard to case and neither matches exactly. Picking one could
        // show the wrong image, so the image is reported as ambiguous.
        QTest::newRow("case differs twice")
            << QByteArray(R"({"images": [{"filename": "A.PNG"}]})")
            << std::vector<Entry>{{"a.png", fixtures::pngBytes(2, 2, Qt::red)},
                                  {"a.Png", fixtures::pngBytes(2, 2, Qt::blue)}}
            << 1 << false << int(R::ambiguous);
    }
    void readableDamage() {
        QFETCH(QByteArray, imageSet);
        QFETCH(std::vector<Entry>, files);
        QFETCH(int, renditions);
        QFETCH(bool, hasImage);
        QFETCH(int, reason);
        std::vector<Entry> entries{
            {"Contents.json", R"({"layers": [{"filename": "L"}]})"},
            {"L/Contents.json", R"({"properties": {"frame-size": {"width": 8, "height": 6}}})"},
            {"L/Content.imageset/Contents.json", imageSet}};
        // The rows name their files relative to the image set; the folder is added here.
        for (const auto& f : files)
            entries.push_back({"L/Content.imageset/" + f.name, f.data});
        auto read = readEntries("damaged.kst", entries);
        QVERIFY(read.layers);
        QCOMPARE(read.layers->size(), std::size_t(1));
        QCOMPARE(int((*read.layers)[0]->renditionCount()), renditions);
        // Having a rendition and having an image are separate facts: a missing file gives a count
        // of 1 with a null image.
        QCOMPARE(!(*read.layers)[0]->imageObj().isNull(), hasImage);
        // The frame is checked just for layers that have a rendition. It has to hold even when the
        // image cannot be read, since it comes from the layer's description.
        if (renditions)
            QCOMPARE((*read.layers)[0]->frame().size, (foundation::Size{8, 6}));
        if (reason < 0) {
            QCOMPARE(read.unreadableImages, UnreadableImages());
        } else {
            // The layer is named after its one image file, so the same name serves for the report
            // and for the end of the entry's path.
            const QString name = (*read.layers)[0]->name();
            QCOMPARE(read.unreadableImages, (UnreadableImages{{name, "L/Content.imageset/" + name,
                                                               UnreadableImage::Reason(reason)}}));
        }
    }

    // A name that differs from its entry only in case reads that entry (the package was made
    // on a file system that ignores case), and a save copies it; the exact name wins.
    void caseOfImageNames() {
        auto read = readEntries(
            "case.kst",
            fixtures::oneLayer(
                R"([{"filename": "Back.PNG"}, {"filename": "front.png", "scale": "2x"}])",
                {{"back.png", fixtures::pngBytes(2, 2, Qt::red)},
                 {"front.png", fixtures::pngBytes(2, 2, Qt::green)},
                 {"Front.png", fixtures::pngBytes(2, 2, Qt::blue)}}));
        QVERIFY2(read.layers, qPrintable(read.failure));
        const auto& renditions = (*read.layers)[0]->renditions();
        QCOMPARE(pixel(renditions[0]->image()), QColor(Qt::red));
        // Two spellings are kept side by side: the name as the description has it, and the entry
        // as the archive has it. A copy needs the second, the display and the saved file use the
        // first.
        QCOMPARE(renditions[0]->name(), "Back.PNG");
        QCOMPARE(renditions[0]->packageEntry(),
                 "Layer 1.imagestacklayer/Content.imageset/back.png");
        // Green is the exact match front.png; blue would mean that a name differing in case was
        // preferred. Having an exact match is also why this case is not ambiguous.
        QCOMPARE(pixel(renditions[1]->image()), QColor(Qt::green));
        QVERIFY(read.unreadableImages.empty());
        // The saved file takes the spelling of the description, so in the new package name and
        // entry agree.
        const auto written = write("case-saved.kst", *read.layers);
        QCOMPARE(written.at("Layer 1.imagestacklayer/Content.imageset/Back.PNG"),
                 fixtures::readZip(path("case.kst"))
                     .at("Layer 1.imagestacklayer/Content.imageset/back.png"));
    }

    // Nothing is unpacked: entry names that are not valid UTF-8 (which Qt cannot list or
    // remove) leave nothing behind, and the package reads.
    void namesThatAreNotUtf8() {
        auto entries = fixtures::oneLayer(R"([{"filename": "a.png"}])",
                                          {{"a.png", fixtures::pngBytes(2, 2, Qt::red)}});
        // The byte 0x94 cannot stand alone in UTF-8. It occurs here in a file name and below in a
        // folder name, and 0xff, which is not allowed anywhere in UTF-8, in an image set that is
        // in use.
        entries.push_back({"x\x94", QByteArray(4096, 'x')});
        entries.push_back({"d\x94/inner", QByteArray(4096, 'y')});
        entries.push_back({"Layer 1.imagestacklayer/Content.imageset/\xff.png", "z"});
        auto read = readEntries("raw names.kst", entries);
        QVERIFY2(read.layers, qPrintable(read.failure));
        QCOMPARE(pixel((*read.layers)[0]->imageObj()), QColor(Qt::red));
        // Checked here in addition to cleanup() because the result is still alive: even the layers
        // in use must not depend on an unpacked file.
        QCOMPARE(
            QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // Only the entries the tree uses are read, each after its size is checked: a package
    // with a huge entry it does not use opens without writing a byte of it, and a huge
    // description is refused unread. (Writing more than 4 MiB to any file fails here.)
    void onlyUsedEntriesAreRead() {
        const QByteArray padding(64 << 20, '\0'); // deflates to about 64 KiB
        auto good = fixtures::oneLayer(R"([{"filename": "a.png"}])",
                                       {{"a.png", fixtures::pngBytes(2, 2, Qt::red)}});
        // The padded package is good in itself; the large entry is not referred to by any
        // description.
        auto padded = good;
        padded.push_back({"padding", padding});
        QVERIFY(fixtures::writeZip(path("padded.kst"), padded));
        auto bigDescription = good;
        // The first entry is the top description. It stays valid JSON with its padding inside the
        // array brackets, and its 64 MiB are far above the limit of 1 MiB.
        bigDescription[0].data = R"({"layers": [)" + padding + "]}";
        QVERIFY(fixtures::writeZip(path("big-description.kst"), bigDescription));

        struct rlimit before;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit small = before;
        // Only the soft limit is lowered, to 4 MiB. A lowered hard limit could not be raised again
        // by an ordinary process and would stay for the remaining tests.
        small.rlim_cur = 4 << 20;
        // The signal's default action ends the process when a write passes the limit. Ignored, it
        // turns such a write into an ordinary error that the reader has to report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Both reads are done before anything is checked. A failing check returns at once and
        // would leave the limit and the ignored signal in force for the tests that follow.
        const auto read = BqTrelmak().readPackage(path("padded.kst"));
        const auto refused = BqTrelmak().readPackage(path("big-description.kst"));
        ::setrlimit(RLIMIT_FSIZE, &before);
        // The earlier handler is restored together with the limit, so later tests run under the
        // usual conditions.
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY2(read.layers, qPrintable(read.failure));
        QCOMPARE(pixel((*read.layers)[0]->imageObj()), QColor(Qt::red));
        QVERIFY(!refused.layers);
        // The limit is 1 << 20 bytes. The message has to name it, which shows that the size was
        // the reason and not the padded contents.
        QVERIFY2(refused.failure.contains("larger than 1048576 bytes"),
                 qPrintable(refused.failure));
    }

    // Each image may be as large as the decoder allows, but one highly compressible image
    // named again and again must not take all memory: the read is refused before anything
    // is decoded.
    void imagesNamedOverAndOver() {
        const QByteArray image = R"({"filename": "a.png"})";
        // 11000 x 11000 pixels at 4 bytes each are 484,000,000 bytes. A single image of this size
        // is still accepted.
        const std::vector<Entry> files{{"a.png", hugePng(11000)}}; // 484 MB decoded
        auto once = readEntries("once.kst", fixtures::oneLayer("[" + image + "]", files));
        // The same image named once passes, so the refusal below is due to the sum and not to the
        // image itself.
        QVERIFY(once.layers);
        QByteArray tenTimes = image;
        // Starts at 1 because the string already holds the first of the ten. Together they would
        // take 4.84 GB decoded, although the archive holds one small file.
        for (int i = 1; i < 10; ++i)
            tenTimes += ", " + image;
        auto repeated =
            readEntries("repeated.kst", fixtures::oneLayer("[" + tenTimes + "]", files));
        QVERIFY(!repeated.layers);
        QVERIFY2(repeated.failure.contains("memory"), qPrintable(repeated.failure));
    }

    // Documents open on the shared pool, and each read waits for its images' decodes: with
    // as many opens at once as the pool has threads, no read may wait for pool work that no
    // thread is left to run. (A fuzzer found it; here the pool is made small.)
    void moreReadsAtOnceThanPoolThreads() {
        QVERIFY(fixtures::writeZip(
            path("many.kst"),
            fixtures::oneLayer(R"([{"filename": "a.png"}, {"filename": "b.png", "scale": "2x"}])",
                               {{"a.png", fixtures::pngBytes(40, 30, Qt::blue)},
                                {"b.png", fixtures::pngBytes(80, 60, Qt::red)}})));
        QThreadPool* pool = foundation::userInitiatedPool();
        const int threads = pool->maxThreadCount();
        // Two threads for four reads: both threads are taken by reads, and the decodes these wait
        // for have no thread of their own left. The pool is shared by the whole process, hence the
        // guard that restores its size.
        pool->setMaxThreadCount(2);
        const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
        // Counted from several threads at once, so it has to be atomic.
        std::atomic<int> read{0};
        QSemaphore done;
        constexpr int kReads = 4;
        for (int i = 0; i < kReads; ++i)
            foundation::runOn(pool, [&] {
                // The tasks use the test's local variables by reference. That works because the
                // test does not go on before every task has released the semaphore.
                const auto result = BqTrelmak().readPackage(path("many.kst"));
                // The second rendition is the 2x image; checking it shows that the decodes were
                // really finished when the read returned.
                if (result.layers && result.layers->size() == 1 &&
                    !(*result.layers)[0]->renditions()[1]->image().isNull())
                    ++read;
                // Released after a failed read as well, so a failure shows as a count that is too
                // low and is not mistaken for a deadlock.
                done.release();
            });
        // A deadlock never ends: fail with a reason instead of waiting for the test's timeout.
        if (!done.tryAcquire(kReads, 60000))
            qFatal("reading packages hangs: every pool thread waits for the pool");
        QCOMPARE(read.load(), kReads);
    }

    void emptyPackageHasAnEmptyList() {
        auto read = readEntries(
            "empty.kst",
            {{"Contents.json",
              R"({"layers": [], "properties": {"canvasSize": {"width": 30, "height": 20}}})"}});
        QVERIFY(read.layers);
        // An empty list is different from no list: the read has succeeded, and the canvas size is
        // still delivered. No list at all stands for a failed read.
        QVERIFY(read.layers->empty());
        QCOMPARE(read.canvasWidth, 30.0);
        // A description without the key layers is treated like one with an empty list.
        auto none = readEntries("nolayers.kst", {{"Contents.json", "{}"}});
        QVERIFY(none.layers && none.layers->empty());
    }

    // Everything here fails the whole read cleanly: no layers, nothing read from outside.
    void unreadablePackages_data() {
        QTest::addColumn<std::vector<Entry>>("entries");
        const QByteArray png = fixtures::pngBytes(2, 2, Qt::red);
        // The rows start from one valid package and change a single thing in it, so that the
        // refusal can be traced to that change.
        const auto good = fixtures::oneLayer(R"([{"filename": "a.png"}])", {{"a.png", png}});
        // Adds entries that no description refers to. Their mere presence has to be enough for the
        // refusal.
        auto with = [&](std::vector<Entry> extra) {
            auto e = good;
            e.insert(e.end(), extra.begin(), extra.end());
            return e;
        };
        // Replaces the data and keeps the entry's place in the archive. A name that does not occur
        // changes nothing, so the names have to be spelled exactly as in the package.
        auto replacing = [&](const QByteArray& name, const QByteArray& data) {
            auto e = good;
            for (auto& entry : e)
                if (entry.name == name)
                    entry.data = data;
            return e;
        };
        // Removes the entry itself, which is a different case from one that is there but empty.
        auto without = [&](const QByteArray& name) {
            auto e = good;
            std::erase_if(e, [&](const Entry& entry) { return entry.name == name; });
            return e;
        };
        const QByteArray layerDesc = "Layer 1.imagestacklayer/Contents.json";
        const QByteArray setDesc = "Layer 1.imagestacklayer/Content.imageset/Contents.json";
        QTest::newRow("top level not JSON") << replacing("Contents.json", "{\"layers\": [");
        // A megabyte of spaces plus the brackets around it goes just beyond the limit. Apart from
        // its length the text is a valid description with no layers.
        QTest::newRow("top level over 1 MiB")
            << replacing("Contents.json", R"({"layers": [)" + QByteArray(1 << 20, ' ') + "]}");
        QTest::newRow("top level array") << replacing("Contents.json", "[]");
        QTest::newRow("layers not an array")
            << replacing("Contents.json", R"({"layers": {"filename": "x"}})");
        QTest::newRow("filename not a string")
            << replacing("Contents.json", R"({"layers": [{"filename": 3}]})");
        QTest::newRow("no filename") << replacing("Contents.json", R"({"layers": [{}]})");
        QTest::newRow("filename with ..")
            << replacing("Contents.json", R"({"layers": [{"filename": "../x"}]})");
        QTest::newRow("absolute filename")
            << replacing("Contents.json", R"({"layers": [{"filename": "/etc"}]})");
        QTest::newRow("missing layer folder")
            << replacing("Contents.json", R"({"layers": [{"filename": "Layer 9"}]})");
        QTest::newRow("canvas of the wrong type") << replacing(
            "Contents.json", R"({"layers": [], "properties": {"canvasSize": [1, 2]}})");
        // Values a catalog cannot hold: the application refuses what the tool refuses.
        QTest::newRow("canvas of 3e38 points") << replacing(
            "Contents.json",
            R"({"layers": [], "properties": {"canvasSize": {"width": 3e38, "height": 4}}})");
        // The size is harmless and the position is what counts: a centre of 1000010 with a width
        // of 4 puts the frame from 1000008 to 1000012.
        QTest::newRow("frame beyond a million points") << replacing(
            layerDesc,
            R"({"properties": {"frame-size": {"width": 4, "height": 4}, "frame-center": {"x": 1000010, "y": 2}}})");
        // All 257 entries name the same existing folder, so each of them could be read and their
        // number is the reason for the refusal.
        QTest::newRow("257 layers") << [&] {
            QByteArray layers;
            for (int i = 0; i < 257; ++i)
                layers += QByteArray(i ? ", " : "") + R"({"filename": "Layer 1.imagestacklayer"})";
            return replacing("Contents.json", R"({"layers": [)" + layers + "]}");
        }();
        QTest::newRow("no image set") << std::vector<Entry>{good[0], good[1]};
        QTest::newRow("no layer description") << without(layerDesc);
        QTest::newRow("no image set description") << without(setDesc);
        QTest::newRow("layer description array") << replacing(layerDesc, "[]");
        // Text is not converted into a number, even if it looks like one. The same strictness
        // applies to a scale given as a number further down.
        QTest::newRow("frame as text")
            << replacing(layerDesc, R"({"properties": {"frame-size": {"width": "12"}}})");
        QTest::newRow("images not an array") << replacing(setDesc, R"({"images": {}})");
        QTest::newRow("image not an object") << replacing(setDesc, R"({"images": ["a.png"]})");
        // The path climbs out of the image set towards a file that usually exists. It has to be
        // refused by its form, not because nothing was found.
        QTest::newRow("image filename with ..")
            << replacing(setDesc, R"({"images": [{"filename": "../../../../etc/hostname"}]})");
        QTest::newRow("image filename absolute")
            << replacing(setDesc, R"({"images": [{"filename": "/etc/hostname"}]})");
        QTest::newRow("scale not a string")
            << replacing(setDesc, R"({"images": [{"filename": "a.png", "scale": 2}]})");
        // The description is expected at the top of the archive; a package zipped together with
        // its enclosing folder is not searched for it.
        QTest::newRow("nested in a top folder") << [&] {
            auto e = good;
            for (auto& entry : e)
                entry.name = "Top/" + entry.name;
            return e;
        }();
        // The mode 0120777 marks the entry as a symbolic link, and its data is the link's target.
        // Following it would take the description from outside the package.
        QTest::newRow("symlink description")
            << std::vector<Entry>{{"Contents.json", "/etc/hostname", 0120777}};
        // The linked image is not listed in the set, yet the package is refused: the kind of an
        // entry is checked for the whole archive, not just for entries in use.
        QTest::newRow("symlink image")
            << with({{"Layer 1.imagestacklayer/Content.imageset/b.png", "/etc/hostname", 0120777}});
        QTest::newRow("symlink layer folder")
            << std::vector<Entry>{good[0], {"Layer 1.imagestacklayer", "/", 0120777}};
        QTest::newRow("dot-dot entry") << with({{"../outside.txt", "x"}});
        QTest::newRow("absolute entry") << with({{"/tmp/outside.txt", "x"}});
        // The mode 010644 describes a named pipe. Such an entry has no contents to read and no
        // place in a package.
        QTest::newRow("fifo entry") << with({{"pipe", {}, 010644}});
    }
    void unreadablePackages() {
        QFETCH(std::vector<Entry>, entries);
        auto read = readEntries("bad.kst", entries);
        // A refused package delivers no layers at all, rather than the ones before the fault,
        // together with a reason for the user.
        QVERIFY(!read.layers);
        QVERIFY(!read.failure.isEmpty());
    }

    void unreadableArchives_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a zip") << QByteArray("plain text");
        QTest::newRow("empty file") << QByteArray();
        // The word truncate is a marker that unreadableArchives() replaces with the first half of
        // a real package.
        QTest::newRow("truncated") << QByteArray("truncate");
    }
    void unreadableArchives() {
        QFETCH(QByteArray, bytes);
        if (bytes == "truncate") {
            QVERIFY(fixtures::writeZip(
                path("whole.kst"),
                fixtures::oneLayer(R"([{"filename": "a.png"}])",
                                   {{"a.png", fixtures::pngBytes(64, 64, Qt::red)}})));
            QFile f(path("whole.kst"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // A zip file has its directory at the end, so half of it still begins like an archive
            // but has lost the list of its entries.
            bytes = f.readAll().left(f.size() / 2);
        }
        QFile out(path("broken.kst"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // The file is closed before reading so that the buffered bytes are on disk. Opening it had
        // emptied what the row before left there.
        out.close();
        QVERIFY(!BqTrelmak().readPackage(path("broken.kst")).layers);
    }

    // Permissions stored in the archive mean nothing to a reader that unpacks nothing:
    // entries stored without read permission, in folders without search permission, read.
    void storedPermissionsMeanNothing() {
        const QByteArray set = R"({"images": [{"filename": "a.png"}]})";
        // The modes include the file type: 0100000 is a regular file and 040000 a folder, both
        // without any permission, while 040500 lets the owner list and enter it. Unpacked with
        // these modes, the files could not be opened by an ordinary user. The entries for the
        // folders themselves must not disturb the reading either.
        const std::vector<Entry> entries{
            {"./", {}, 040000},
            {"Contents.json", R"({"layers": [{"filename": "L"}]})", 0100000},
            {"L/", {}, 040500},
            {"L/Contents.json", "{}", 0100000},
            {"L/Content.imageset/", {}, 040000},
            {"L/Content.imageset/Contents.json", set, 0100400},
            {"L/Content.imageset/a.png", fixtures::pngBytes(2, 2, Qt::red), 0100000}};
        QVERIFY(fixtures::writeZip(path("locked.kst"), entries));
        const auto read = BqTrelmak().readPackage(path("locked.kst"));
        QVERIFY2(read.layers, qPrintable(read.failure));
        QCOMPARE(pixel((*read.layers)[0]->imageObj()), QColor(Qt::red));
    }

    // An entry holds what its headers say or is not read: a small archive whose entries
    // understate their size could otherwise take memory past every cap.
    void archiveThatUnderstatesItsSizes() {
        // The JSON at the start is 14 bytes long and followed by 524,288 spaces. The whole stays
        // below the limit of 1 MiB for a description, so the honest archive opens.
        const QByteArray contents = QByteArray(R"({"layers": []})") + QByteArray(1 << 19, ' ');
        QVERIFY(testing_support::writeRawZip(path("honest.kst"), {{"Contents.json", contents, 8}}));
        QVERIFY(BqTrelmak().readPackage(path("honest.kst")).layers);
        // The same contents, now declared as 14 bytes. Cut there, the text would be a complete and
        // valid description, so a reader that stopped at the declared size would notice nothing.
        QVERIFY(testing_support::writeRawZip(path("understated.kst"),
                                             {{"Contents.json", contents, 8, {}, 14}}));
        const auto read = BqTrelmak().readPackage(path("understated.kst"));
        QVERIFY(!read.layers);
        // The wording shows that the mismatch of sizes was found, and not some other fault.
        QVERIFY(read.failure.contains("declares"));
    }

    void archiveOverTheEntryCap() {
        std::vector<Entry> entries{{"Contents.json", R"({"layers": []})"}};
        // The 10,000 empty files make 10,001 entries with the description. They hold no data, so
        // neither size nor memory can be the reason for the refusal.
        for (int i = 0; i < 10000; ++i)
            entries.push_back({"f" + QByteArray::number(i), {}});
        QVERIFY(!readEntries("many.kst", entries).layers);
    }

    // The tool treats "[", "*" and "?" in the archive name as patterns; the reader must
    // still read this very file.
    void wildcardCharactersInTheName() {
        // Read as a pattern, [draft] stands for one of its letters, so "My [draft].kst" matches
        // the file "My d.kst". This decoy is placed where such a search would find it.
        QVERIFY(fixtures::writeZip(
            path("My d.kst"),
            {{"Contents.json",
              R"({"layers": [], "properties": {"canvasSize": {"width": 1, "height": 1}}})"}}));
        auto read = readEntries(
            "My [draft].kst",
            {{"Contents.json",
              R"({"layers": [], "properties": {"canvasSize": {"width": 7, "height": 7}}})"}});
        QVERIFY(read.layers);
        // The decoy has a canvas of 1 x 1 and the wanted file one of 7 x 7, so the width tells
        // which of the two was read.
        QCOMPARE(read.canvasWidth, 7.0);
    }

    void callbackIsCalledOnce() {
        // The counter is checked right after the call, so the callback has to run before
        // importFromKST() returns. A file that does not exist still leads to one call, with null
        // layers and zero sizes, so that a caller waiting for an answer gets one.
        int calls = 0;
        BqTrelmak().importFromKST(path("does-not-exist.kst"), [&](auto layers, double w, double h) {
            ++calls;
            QVERIFY(!layers);
            QCOMPARE(w, 0.0);
            QCOMPARE(h, 0.0);
        });
        QCOMPARE(calls, 1);
    }
};

// Runs with a plain QCoreApplication and thus without a display; images are read and written
// through QImage, which does not need more.
QTEST_GUILESS_MAIN(TestPackages)
#include "tst_packages.moc"
