// Reading a compiled file into a layer stack: catalog order reversed, layers numbered by
// catalog position with gaps kept, the catalog's gamut numbering mapped, point sizes from
// the catalog, and damaged files reported as errors.

#include "document/documentimport.h"
#include "document/kstdocument.h"
#include "glintra/catalog.h"
#include "glintra/kctwriter.h"
#include "glintra/ziparchive.h"
#include "testimages.h"

#include <QColorSpace>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kolvane;
using foundation::FileError;

namespace {

// Builds small catalogs in memory with glintra::encodeCatalog, writes them to a temporary folder
// and reads them back by two routes. Tests of the stack or the error code call importCompiled
// directly, while tests of what the document reports construct a KSTDocument from a
// ReadConfiguration and wait for its loading to end. Several damaged packages are made by opening
// a good one with ZipReader, changing one entry and zipping the entries again, so that the rest
// stays well formed.
ImportOutcome import(const QString& path) {
    return importCompiled(Url(path));
}

// The point size is half the frame, in line with the scale of 2: a 20 x 10 frame gives a 20 x 10
// bitmap and a size of 10 x 5, so a test can tell the two apart. Without bitmap the image stays
// null, which is the case the import leaves out.
glintra::KctLayer layer(const char* name, Rect frame, bool bitmap, std::int64_t gamut) {
    glintra::KctLayer l;
    l.name = QString::fromUtf8(name);
    l.frame = frame;
    l.size = {frame.width() / 2, frame.height() / 2}; // not the pixel size
    l.scale = 2;
    l.displayGamut = gamut;
    if (bitmap) {
        l.image = QImage(int(frame.width()), int(frame.height()), QImage::Format_ARGB32);
        l.image.fill(Qt::darkCyan);
    }
    return l;
}

} // namespace

class TestCompiledImport : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void layersFrontFirstWithTheirCatalogNumbers() {
        glintra::KctContents contents;
        contents.scale = 2;
        contents.gamut = glintra::KctGamut::P3;
        contents.canvasSize = {400, 300};
        // "gone" has no bitmap, so number 2 is missing from the result while the others keep
        // theirs: back is 1, middle 3 and front 4.
        contents.layers = {layer("back", Rect(0, 0, 40, 30), true, 1),
                           layer("gone", Rect(0, 0, 10, 10), false, 1),
                           layer("middle", Rect(5, 6, 20, 10), true, 0),
                           layer("front", Rect(-2, 3, 8, 8), true, 1)};
        // Index 2 is middle, which becomes stack.layers[1] once the order is reversed and the
        // layer without an image is dropped.
        contents.layers[2].opacity = 0.25;
        contents.layers[2].blendMode = 2;
        QString why;
        const QString path = dir_.filePath("Four.kct");
        QVERIFY(testing_support::writeText(path, *glintra::encodeCatalog(contents, &why)));

        const ImportOutcome result = import(path);
        QVERIFY(!result.error);
        QVERIFY(result.stack);
        const NamedLayerStack& stack = *result.stack;
        QCOMPARE(stack.name, QStringLiteral("Four.kct"));
        QCOMPARE(stack.size, Size(400, 300));
        QCOMPARE(stack.canvasFittingStrategy, CanvasFittingStrategy::largest);
        QVERIFY(stack.catalog);
        QVERIFY(!stack.id.isNull());

        QStringList names;
        for (const auto& l : stack.layers)
            names << l.name;
        QCOMPARE(names, QStringList({"Layer 4", "Layer 3", "Layer 1"}));

        const NamedLayerImage& middle = stack.layers[1];
        QCOMPARE(middle.frame, Rect(5, 6, 20, 10));
        QCOMPARE(middle.opacity, 0.25);
        QCOMPARE(middle.blendMode, BlendMode::screen);
        QCOMPARE(middle.renditions.size(), std::size_t(1));
        const NamedLayerRendition& r = middle.renditions[0];
        // The catalog's name lives on in the rendition, while the layer itself is called Layer 3.
        QCOMPARE(r.name, std::optional<QString>("middle"));
        QCOMPARE(r.scale, 2.0);
        QCOMPARE(r.displayGamut, DisplayGamut::sRGB); // catalog 0
        // The image sits inside the package, so the rendition's path is that of the .kct file
        // itself.
        QCOMPARE(r.filePath, std::optional<Url>(Url(path)));
        QCOMPARE(r.image.size(), Size(10, 5)); // the catalog's point size
        QCOMPARE(r.image.bitmap().width(), 20);
        QCOMPARE(stack.layers[0].renditions[0].displayGamut, DisplayGamut::P3); // catalog 1
        QCOMPARE(stack.layers[2].renditions[0].displayGamut, DisplayGamut::P3);
        QVERIFY(stack.layers[0].id != stack.layers[2].id);
    }

    // A layer whose image does not decode is left out like a layer without one, but the
    // opened document names it (once), with its file.
    void layerWhoseImageDoesNotDecodeIsNamed() {
        glintra::KctContents contents;
        contents.canvasSize = {40, 30};
        contents.layers = {layer("back", Rect(0, 0, 40, 30), true, 0),
                           layer("front", Rect(0, 0, 10, 10), true, 0)};
        QString why;
        const QString goodPath = dir_.filePath("decodes.kct");
        QVERIFY(testing_support::writeText(goodPath, *glintra::encodeCatalog(contents, &why)));
        std::vector<glintra::ZipEntryToWrite> entries;
        {
            glintra::ZipReader::OpenError openError;
            const auto zip = glintra::ZipReader::open(goodPath, &openError, &why);
            QVERIFY(zip);
            // Entries are copied unchanged except Images/1.png, which gets bytes that start like a
            // PNG signature and then break off. The catalog still refers to it, so the failure
            // comes from decoding and not from a missing entry.
            for (const auto& e : zip->entries())
                entries.push_back({e.name,
                                   e.name == "Images/1.png" ? QByteArray("\x89PNG broken")
                                                            : *zip->read(e.name, 1 << 20),
                                   false});
        }
        const QString name = "Broken front.kct";
        QVERIFY(
            testing_support::writeText(dir_.filePath(name), *glintra::zipInMemory(entries, &why)));
        KSTDocument doc(
            ReadConfiguration{dir_.filePath(name), name, contentType(LayeredFileFormat::kct)});
        // Connected after construction but before the event loop runs, so the test relies on the
        // load reporting its error later, while QTRY_VERIFY spins the loop.
        QSignalSpy errors(&doc, &KSTDocument::errorChanged);
        QTRY_VERIFY(!doc.isLoading());
        QCOMPARE(errors.count(), 1);
        QVERIFY(doc.error());
        QCOMPARE(*doc.error(),
                 KSTDocumentError::unreadableImages(
                     name, {{"Layer 2", "Images/1.png", UnreadableImage::Reason::undecodable}}));
        // One bad image does not fail the whole load: the error and the remaining layer are
        // present together.
        QCOMPARE(doc.layerStack().layers.size(), std::size_t(1));
        QCOMPARE(doc.layerStack().layers[0].name, "Layer 1");
    }

    void failures_data() {
        QTest::addColumn<QString>("content"); // empty: no file at all
        QTest::addColumn<int>("code");
        QTest::newRow("damaged") << "PK not really" << int(FileError::Code::readCorruptFile);
        QTest::newRow("missing") << "" << int(FileError::Code::readNoSuchFile);
    }
    void failures() {
        QFETCH(QString, content);
        QFETCH(int, code);
        // The row's tag names the file, so the "missing" row looks for missing.kct, which no test
        // here writes.
        const QString path = dir_.filePath(QStringLiteral("%1.kct").arg(QTest::currentDataTag()));
        if (!content.isEmpty())
            QVERIFY(testing_support::writeText(path, content.toUtf8()));
        const ImportOutcome result = import(path);
        QVERIFY(!result.stack);
        // The result holds the error through a more general type, so the cast first proves that it
        // is a FileError.
        const auto* error = dynamic_cast<const FileError*>(result.error.get());
        QVERIFY(error);
        QCOMPARE(int(error->code()), code);
    }

    // A document opened from a damaged or hostile compiled file reports importFile with
    // the file's name and keeps its empty stack.
    void damagedFilesOpenAsEmptyDocuments_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("bad JSON") << "json";
        QTest::newRow("image name with ..") << "dotdot";
        QTest::newRow("huge canvas") << "huge";
    }
    void damagedFilesOpenAsEmptyDocuments() {
        QFETCH(QString, damage);
        glintra::KctContents contents;
        contents.canvasSize = {40, 30};
        contents.layers = {layer("back", Rect(0, 0, 40, 30), true, 0)};
        QString why;
        const QByteArray good = *glintra::encodeCatalog(contents, &why);
        const QString goodPath = dir_.filePath("good.kct");
        QVERIFY(testing_support::writeText(goodPath, good));
        glintra::ZipReader::OpenError openError;
        const auto zip = glintra::ZipReader::open(goodPath, &openError, &why);
        QVERIFY(zip);
        QByteArray json = *zip->read("Catalog.json", 1 << 20);
        QByteArray bytes;
        if (damage == "truncated") {
            // A zip without a comment ends in a 22-byte end record, so cutting 30 bytes removes
            // that record and part of the directory before it.
            bytes = good.left(good.size() - 30);
        } else {
            if (damage == "json")
                json.chop(json.size() / 2);
            // Only the reference in the catalog changes; the entry written below is still called
            // Images/0.png.
            if (damage == "dotdot")
                json.replace("Images/0.png", "Images/../0.png");
            if (damage == "huge")
                json.replace("\"width\": 40", "\"width\": 1e300");
            // replace() does nothing when its text is not found, for example if the encoder spaced
            // "width": 40 differently, and the test would then open an intact package. The "json"
            // row needs no such check, since half of its text is chopped off.
            QVERIFY(damage == "json" || json != *zip->read("Catalog.json", 1 << 20));
            bytes = *glintra::zipInMemory(
                {{"Catalog.json", json, true},
                 {"Images/0.png", *zip->read("Images/0.png", 1 << 20), false}},
                &why);
        }
        const QString name = QStringLiteral("Damaged %1.kct").arg(damage);
        QVERIFY(testing_support::writeText(dir_.filePath(name), bytes));

        KSTDocument doc(
            ReadConfiguration{dir_.filePath(name), name, contentType(LayeredFileFormat::kct)});
        QSignalSpy errors(&doc, &KSTDocument::errorChanged);
        // Loading is already on when the constructor returns, so the wait below cannot pass before
        // the load has begun.
        QVERIFY(doc.isLoading());
        QTRY_VERIFY(!doc.isLoading());
        QCOMPARE(errors.count(), 1);
        // The rows expect the same error, made from the file name alone whatever the damage was.
        QCOMPARE(*doc.error(), KSTDocumentError::importFile(name));
        // The format stays kct after the failure, while the layers, the catalog and the temporary
        // file are all absent.
        QCOMPARE(doc.format(), LayeredFileFormat::kct);
        QVERIFY(doc.layerStack().layers.empty());
        QVERIFY(!doc.layerStack().catalog);
        QVERIFY(!doc.tmpFileURL());
    }
};

QTEST_GUILESS_MAIN(TestCompiledImport)
#include "tst_compiledimport.moc"
