// Opening and saving documents: the background read with its private copy, what a failed
// open publishes, the save entry's refusals, the atomic destination write and what the
// document publishes afterwards. Runs with a private system temporary folder.

#include "document/bqdefaults.h"
#include "document/bqtrelmak.h"
#include "document/kstdocument.h"
#include "document/kstioerror.h"
#include "foundation/queues.h"
#include "foundation/temparea.h"
#include "packagefixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kolvane;

namespace {

// The single rendition has no file path set, so a save has to encode the bitmap it holds. Frame
// and pixel size are independent: 4 x 4 pixels unless the caller asks for more, whatever the frame
// measures. The name carries no extension; a saved layer "front" appears in the package as
// front.png.
NamedLayerImage layerOf(const QString& name, QColor color, Rect frame, QSize pixels = {4, 4}) {
    QImage bitmap(pixels, QImage::Format_RGB32);
    bitmap.fill(color);
    NamedLayerImage l;
    l.id = QUuid::createUuid();
    l.name = name;
    l.frame = frame;
    NamedLayerRendition r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.name = name;
    r.image = foundation::Image(bitmap);
    r.scale = 2.0;
    l.renditions.push_back(r);
    return l;
}

// Keeps the stack's own order, front layer first, so comparing the list checks names and stacking
// together.
QStringList namesOf(const NamedLayerStack& stack) {
    QStringList names;
    for (const auto& l : stack.layers)
        names << l.name;
    return names;
}

// A file that cannot be opened gives the same empty result as an empty file. The callers therefore
// compare against non-empty bytes, which a lost destination cannot match.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so earlier contents under the name are gone. A short write
// counts as failure, and the file is closed when f leaves scope, before the caller uses the path.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

foundation::FileType typeOf(LayeredFileFormat f) {
    return contentType(f);
}

} // namespace

// Two folders keep the bookkeeping simple: tmp_ is made the system temporary folder in
// initTestCase(), work_ holds the fixtures and the saved files. Whatever is found in tmp_ was
// therefore left by opening or saving, not put there by a test's own fixtures. The tests share
// both folders, so each one uses file names of its own.
class TestOpenSave : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QTemporaryDir work_;

    QString path(const QString& name) const { return work_.filePath(name); }

    // Hidden entries are listed too, so a dot-named temporary file also counts as left behind. An
    // open document with a private copy has an entry here; tests release their documents before
    // expecting an empty list.
    QStringList leftovers() const {
        return QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Writes a package of the layers (front first) with the writer.
    void writePackage(const QString& name, const std::vector<LayerRecord>& layers, double w,
                      double h, const QString& idiom = "tv") {
        // QVERIFY returns from this helper alone. If the export fails, the failure is recorded but
        // the calling test still runs on to its own checks.
        QVERIFY(BqTrelmak().exportKSTToPath(path(name), idiom, layers, {}, w, h));
    }

    std::unique_ptr<KSTDocument> open(const QString& name, LayeredFileFormat format) {
        return open(name, typeOf(format));
    }
    // The name serves both as the path below work_ and as the name the document shows and puts in
    // its errors. Loading starts in the constructor and ends through the event loop, so callers
    // wait for isLoading() to turn false before they look at the stack.
    std::unique_ptr<KSTDocument> open(const QString& name, const foundation::FileType& type) {
        auto doc = std::make_unique<KSTDocument>(ReadConfiguration{path(name), name, type});
        return doc;
    }

    // Saves through the entry and the wrapper; the wrapper's result, or none when refused.
    std::optional<bool> save(KSTDocument& doc, LayeredFileFormat target, const QString& destination,
                             FileWrapperResult* out = nullptr) {
        // There are three outcomes to tell apart: no value when no wrapper was made, false when
        // writing the destination failed, true when it was written. The document's own state
        // follows later, through events.
        auto result = KSTDocument::fileWrapper(doc.writeSnapshot(), typeOf(target));
        if (out)
            *out = result;
        // The result has been handed to the caller by now, so a test can examine the error of a
        // save that produced no wrapper.
        if (!result.wrapper)
            return std::nullopt;
        return result.wrapper->write(destination);
    }

private slots:
    void initTestCase() {
        // This has to come before the first document is opened, because Qt reads TMPDIR when it is
        // asked for the temporary folder. The private copies would otherwise land in the real
        // system folder, where leftovers() does not look.
        qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
        BqDefaults::setStandardStorePath(work_.filePath("settings.ini"));
    }

    void cleanup() {
        // The order matters. Waiting first lets running work post its results, processEvents()
        // then delivers them, and the deferred deletions are sent by hand because processEvents()
        // leaves those to an outer event loop. Skipping a step would let one test's work run on
        // into the next.
        foundation::userInitiatedPool()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void opensAPackageFrontFirst() {
        // The layers go in front first, and the document is expected to list them the same way,
        // although the package utility's reader returns the background first.
        writePackage(
            "three.kst",
            {fixtures::layer({fixtures::rendition("front", 1, 1, Qt::red)}, {10, 20, 30, 40}),
             fixtures::layer({fixtures::rendition("middle", 1, 1, Qt::green)}, {0, 0, 50, 60}),
             fixtures::layer({fixtures::rendition("back", 2, 2, Qt::blue)}, {0, 0, 70, 80})},
            300, 200);
        auto doc = open("three.kst", LayeredFileFormat::kst);
        QVERIFY(doc->isLoading()); // set before the constructor returns
        // Attaching the spy after the constructor is early enough: no events have run since, and
        // the outcome of the load is published through them. A count of 1 also shows that the
        // stack arrives whole, not layer by layer.
        QSignalSpy stackChanged(doc.get(), &KSTDocument::layerStackChanged);
        QTRY_VERIFY(!doc->isLoading());
        QCOMPARE(stackChanged.count(), 1);
        QVERIFY(!doc->error());
        const NamedLayerStack& stack = doc->layerStack();
        QCOMPARE(namesOf(stack), (QStringList{"front.png", "middle.png", "back.png"}));
        QCOMPARE(stack.name, "three.kst");
        QCOMPARE(stack.size, (Size{300, 200}));
        // The strategy follows from the format: a kst document fits its canvas to the largest
        // layer, while an hkst document gets none and keeps the canvas it was opened with.
        QCOMPARE(stack.canvasFittingStrategy, CanvasFittingStrategy::largest);
        QCOMPARE(stack.layers[0].frame, (Rect{10, 20, 30, 40}));
        // The back rendition was made with the gamut number 2, which comes back as P3. It is also
        // the 2x one; the writer labels the gamut for that combination.
        QCOMPARE(stack.layers[2].renditions[0].displayGamut, DisplayGamut::P3);
        QVERIFY(doc->tmpFileURL());
        QVERIFY(doc->tmpFileURL()->path.startsWith(tmp_.path()));
        // The copy keeps the file's own name below a folder of its own, so it is the folder that
        // must differ when two files share a name; see sameNamesGetSeparateCopies().
        QVERIFY(doc->tmpFileURL()->path.endsWith("/three.kst"));
        QVERIFY(doc->tmpFileURL()->path.contains("/import_kst_copy/"));
        for (const auto& l : stack.layers)
            QCOMPARE(l.renditions[0].filePath, doc->tmpFileURL());
        // The copy goes with the document.
        const QString copy = doc->tmpFileURL()->path;
        // The path was taken as a string beforehand, since the document cannot be asked for it
        // after the reset.
        QVERIFY(QFile::exists(copy));
        doc.reset();
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(leftovers(), QStringList());
    }

    void deepImagesOpenAt8BitsAndSaveWhole() {
        // An opened document holds its 16-bit image at 8 bits, and saving it writes the
        // package's 16-bit file again.
        QImage deep(8, 6, QImage::Format_RGBX64);
        // The channel values are chosen to be lost at 8 bits. Red 1000 becomes 4, and 4 widened
        // again is 4 x 257 = 1028, so an image that had passed through the 8-bit form could not
        // match the original file.
        deep.fill(QColor::fromRgba64(1000, 30000, 65000));
        auto record = MutableNamedLayerImage::withRenditions(
            {std::make_shared<MutableNamedLayerRendition>(foundation::Image(deep), "deep.png", 1.0,
                                                          1, QString())},
            {0, 0});
        // A frame of 8 x 6 for 8 x 6 pixels makes one pixel per point, which agrees with the
        // rendition's scale of 1.0.
        record->setFrame({0, 0, 8, 6});
        writePackage("deep.kst", {record}, 8, 6);
        auto doc = open("deep.kst", LayeredFileFormat::kst);
        QTRY_VERIFY(!doc->isLoading());
        const QImage held = doc->layerStack().layers.at(0).renditions.at(0).image.bitmap();
        // The depth counts bits per pixel, padding included: 32 for the held RGB32 image against
        // 64 for the RGBX64 source.
        QCOMPARE(held.depth(), 32);
        QCOMPARE(held, deep.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(save(*doc, LayeredFileFormat::kst, path("deep-saved.kst")),
                 std::optional<bool>(true));
        QTRY_VERIFY(!doc->isSaving());
        const auto original = fixtures::readZip(path("deep.kst"));
        const auto saved = fixtures::readZip(path("deep-saved.kst"));
        const QString entry = "Layer 1.imagestacklayer/Content.imageset/deep.png";
        QVERIFY(original.count(entry) && saved.count(entry));
        // Equal bytes prove that the entry was copied from the opened package. Encoding the held
        // 8-bit image would give another file, even though it looks the same on screen.
        QCOMPARE(saved.at(entry), original.at(entry));
        QCOMPARE(QImage::fromData(saved.at(entry)).format(), QImage::Format_RGBX64);
    }

    void hkstKeepsItsCanvas() {
        // The canvas of 600 x 600 is deliberately larger than the 512 x 512 layer, so a canvas
        // refitted to the layers would show as a changed size.
        writePackage("icon.hkst",
                     {fixtures::layer({fixtures::rendition("back", 2, 1)}, {0, 0, 512, 512})}, 600,
                     600, "halvari");
        auto doc = open("icon.hkst", LayeredFileFormat::hkst);
        QTRY_VERIFY(!doc->isLoading());
        QCOMPARE(doc->format(), LayeredFileFormat::hkst);
        QCOMPARE(doc->layerStack().canvasFittingStrategy, CanvasFittingStrategy::none);
        // Removing the only layer is the strongest case: nothing is left to fit to, and with the
        // strategy none the size still has to stay at 600 x 600.
        doc->removeLayer(doc->layerStack().layers[0].id);
        QCOMPARE(doc->layerStack().size, (Size{600, 600}));
    }

    void unknownTypeReadsAsPackage() {
        writePackage("odd.kst", {fixtures::layer({fixtures::rendition("a", 1, 1)}, {0, 0, 4, 4})},
                     4, 4);
        // After the rename neither the extension nor the declared type points to a package, so the
        // format can only come from the fallback.
        QVERIFY(QFile::rename(path("odd.kst"), path("odd.bin")));
        auto doc = open("odd.bin", foundation::FileType{"application/octet-stream"});
        // Checked before the load has finished: the format is settled by the type alone, not by
        // the contents.
        QCOMPARE(doc->format(), LayeredFileFormat::kst);
        QTRY_VERIFY(!doc->isLoading());
        QVERIFY(!doc->error());
        QCOMPARE(doc->layerStack().layers.size(), std::size_t(1));
    }

    void emptyPackageOpensWithoutError() {
        // A valid description with an empty list is a successful open. The document has no layers,
        // just as after a failed open, but it differs in having no error and in keeping its
        // private copy.
        QVERIFY(fixtures::writeZip(path("empty.kst"), {{"Contents.json", R"({"layers": []})"}}));
        auto doc = open("empty.kst", LayeredFileFormat::kst);
        QTRY_VERIFY(!doc->isLoading());
        QVERIFY(!doc->error());
        QVERIFY(doc->layerStack().layers.empty());
        QVERIFY(doc->tmpFileURL());
    }

    // A file that cannot be read is an error, never an empty document that a later save
    // would write over the user's file. Nothing of the attempt stays on disk.
    void failedOpens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // empty: the file does not exist
        QTest::addColumn<int>("format");
        // The bytes begin with the signature of a zip entry, so a look at the first four bytes is
        // not enough to find the damage.
        QTest::newRow("damaged package")
            << "damaged.kst" << QByteArray("PK\x03\x04 not really") << int(LayeredFileFormat::kst);
        // The word json is a marker, not file contents: failedOpens() answers it with a proper zip
        // whose description breaks off in the middle.
        QTest::newRow("description not JSON")
            << "bad.kst" << QByteArray("json") << int(LayeredFileFormat::kst);
        QTest::newRow("missing file") << "gone.kst" << QByteArray() << int(LayeredFileFormat::kst);
        // A compiled file fails with the same import error as a damaged package, yet the document
        // keeps the kct format it was opened with.
        QTest::newRow("compiled file")
            << "image.kct" << QByteArray("compiled bytes") << int(LayeredFileFormat::kct);
        QTest::newRow("wildcards in the name")
            << "My [draft].hkst" << QByteArray("x") << int(LayeredFileFormat::hkst);
    }
    void failedOpens() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        if (bytes == "json")
            QVERIFY(fixtures::writeZip(path(name), {{"Contents.json", "{\"layers\": "}}));
        else if (!bytes.isEmpty())
            QVERIFY(writeAll(path(name), bytes));
        auto doc = open(name, LayeredFileFormat(format));
        // One failed open has to publish one error. A second signal would mean that several stages
        // of the load report the same failure on their own.
        QSignalSpy errors(doc.get(), &KSTDocument::errorChanged);
        QTRY_VERIFY(!doc->isLoading());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(*doc->error(), KSTDocumentError::importFile(name));
        QVERIFY(doc->error()->description()->contains(name));
        QCOMPARE(doc->format(), LayeredFileFormat(format));
        QVERIFY(doc->layerStack().layers.empty());
        // The private copy is given up together with the attempt, so no URL may remain that points
        // to a removed file. The empty temporary folder then confirms it while the document is
        // still alive.
        QVERIFY(!doc->tmpFileURL());
        QCOMPARE(leftovers(), QStringList());
    }

    void sameNamesGetSeparateCopies() {
        QDir().mkpath(path("a"));
        QDir().mkpath(path("b"));
        QVERIFY(BqTrelmak().exportKSTToPath(
            path("a/x.kst"), "tv",
            {fixtures::layer({fixtures::rendition("a", 1, 1)}, {0, 0, 4, 4})}, {}, 4, 4));
        QVERIFY(BqTrelmak().exportKSTToPath(
            path("b/x.kst"), "tv",
            {fixtures::layer({fixtures::rendition("b", 1, 1)}, {0, 0, 4, 4})}, {}, 4, 4));
        // Both documents are opened before either has loaded, so their copies exist side by side.
        // With a shared destination x.kst, one would overwrite the other or the copying would
        // fail.
        auto first = open("a/x.kst", LayeredFileFormat::kst);
        auto second = open("b/x.kst", LayeredFileFormat::kst);
        QTRY_VERIFY(!first->isLoading() && !second->isLoading());
        QVERIFY(first->tmpFileURL() != second->tmpFileURL());
        // The layer names show that each document read its own file, which two different URLs
        // alone would not prove.
        QCOMPARE(namesOf(first->layerStack()), QStringList{"a.png"});
        QCOMPARE(namesOf(second->layerStack()), QStringList{"b.png"});
    }

    void closedWhileLoading() {
        writePackage(
            "slow.kst",
            {fixtures::layer({fixtures::rendition("a", 1, 1, Qt::red, 512, 512)}, {0, 0, 4, 4})}, 4,
            4);
        // The larger image of 512 x 512 pixels gives the load more to do, so the reset is likely
        // to come while it still runs. Wherever it has got to, the load must neither reach into
        // the destroyed document nor leave its copy behind.
        auto doc = open("slow.kst", LayeredFileFormat::kst);
        doc.reset();
        foundation::userInitiatedPool()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(leftovers(), QStringList());
    }

    void savesFrontLayerFirst() {
        KSTDocument doc(LayeredFileFormat::kst);
        auto stack = doc.layerStack();
        // The stack is edited as a copy and put back with setLayerStack(); changes to the copy do
        // not reach the document before that.
        stack.layers = {layerOf("front", Qt::red, {10, 20, 30, 40}),
                        layerOf("back", Qt::blue, {0, 0, 100, 50})};
        // The canvas becomes 100 x 50, the size of the larger layer. It is not the union of the
        // frames: the front layer reaches down to 20 + 40 = 60 and would have made it 100 x 60.
        stack.fitCanvasToLayers();
        doc.setLayerStack(stack);
        QSignalSpy saving(&doc, &KSTDocument::isSavingChanged);
        QCOMPARE(save(doc, LayeredFileFormat::kst, path("saved.kst")), std::optional<bool>(true));
        // The second signal comes through the event loop after the wrapper has been written, hence
        // the waiting comparison. An exact count also rules out a save that switches the flag more
        // than once.
        QTRY_COMPARE(saving.count(), 2); // true, then false
        QVERIFY(!doc.isSaving());
        QVERIFY(!doc.error());
        QCOMPARE(doc.format(), LayeredFileFormat::kst);
        // The document is still open here. It was never read from a file, so it has no private
        // copy, and the save must have cleared its own working files already.
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(fixtures::unzipTests(path("saved.kst")));
        const auto entries = fixtures::readZip(path("saved.kst"));
        QVERIFY(entries.count("Layer 1.imagestacklayer/Content.imageset/front.png"));
        QVERIFY(entries.count("Layer 2.imagestacklayer/Content.imageset/back.png"));

        // And it opens again as it was.
        auto reopened = open("saved.kst", LayeredFileFormat::kst);
        QTRY_VERIFY(!reopened->isLoading());
        // The names now carry the extension, because an opened layer takes its name from the image
        // file that the save wrote.
        QCOMPARE(namesOf(reopened->layerStack()), (QStringList{"front.png", "back.png"}));
        QCOMPARE(reopened->layerStack().layers[0].frame, (Rect{10, 20, 30, 40}));
        QCOMPARE(reopened->layerStack().size, (Size{100, 50}));
        QCOMPARE(reopened->layerStack().layers[1].renditions[0].image.bitmap().pixelColor(0, 0),
                 QColor(Qt::blue));
        KOLVANE_VERIFY_PACKAGE_CHECK(path("saved.kst"));
    }

    void hkstSavesASolidStack() {
        // An hkst document writes its layers to folders of another kind, solidimagestacklayer, and
        // marks the images with the halvari idiom.
        KSTDocument doc(LayeredFileFormat::hkst);
        auto stack = doc.layerStack();
        stack.layers = {layerOf("icon", Qt::red, {0, 0, 512, 512})};
        doc.setLayerStack(stack);
        QCOMPARE(save(doc, LayeredFileFormat::hkst, path("saved.hkst")), std::optional<bool>(true));
        QTRY_VERIFY(!doc.isSaving());
        const auto entries = fixtures::readZip(path("saved.hkst"));
        const QJsonObject set =
            QJsonDocument::fromJson(
                entries.at("Layer 1.solidimagestacklayer/Content.imageset/Contents.json"))
                .object();
        QCOMPARE(set["images"][0]["idiom"].toString(), "halvari");
        KOLVANE_VERIFY_PACKAGE_CHECK(path("saved.hkst"));
    }

    // The frame's size is written; the document's shared image keeps its own size.
    void frameSizeIsWrittenImagesStay() {
        KSTDocument doc(LayeredFileFormat::hkst);
        auto stack = doc.layerStack();
        // 1024 x 1024 pixels in a frame of 512 x 512: twice as many pixels as points each way, so
        // a mix-up of the two sizes shows in the numbers.
        stack.layers = {layerOf("big", Qt::red, {0, 0, 512, 512}, {1024, 1024})};
        doc.setLayerStack(stack);
        // Keeps a second handle to the image across the save. If saving resized the shared image
        // in place, this handle would report the frame's size instead of 1024 x 1024.
        const foundation::Image image = doc.layerStack().layers[0].renditions[0].image;
        QCOMPARE(save(doc, LayeredFileFormat::hkst, path("frame.hkst")), std::optional<bool>(true));
        const auto entries = fixtures::readZip(path("frame.hkst"));
        const QJsonObject layer =
            QJsonDocument::fromJson(entries.at("Layer 1.solidimagestacklayer/Contents.json"))
                .object();
        QCOMPARE(layer["properties"]["frame-size"]["width"].toDouble(), 512.0);
        QCOMPARE(image.size(), (Size{1024, 1024}));
        QCOMPARE(doc.layerStack().layers[0].renditions[0].image, image);
    }

    // The flag kctRecovery picks the kind of error to expect. Of the kct targets only kst can be
    // written, as kctSavedAsKstBecomesKst() shows, and the refusal explains itself with a recovery
    // text; the other two rows are plain conversions between formats.
    void refusals_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("kctRecovery");
        QTest::newRow("kst as hkst")
            << int(LayeredFileFormat::kst) << int(LayeredFileFormat::hkst) << false;
        QTest::newRow("hkst as kst")
            << int(LayeredFileFormat::hkst) << int(LayeredFileFormat::kst) << false;
        QTest::newRow("kct as hkst")
            << int(LayeredFileFormat::kct) << int(LayeredFileFormat::hkst) << true;
        QTest::newRow("kct as kct")
            << int(LayeredFileFormat::kct) << int(LayeredFileFormat::kct) << true;
    }
    void refusals() {
        QFETCH(int, format);
        QFETCH(int, target);
        QFETCH(bool, kctRecovery);
        // Braces are needed here: with round brackets the line would declare a function taking a
        // parameter named format instead of creating a document.
        KSTDocument doc{LayeredFileFormat(format)};
        QSignalSpy saving(&doc, &KSTDocument::isSavingChanged);
        FileWrapperResult result;
        QCOMPARE(save(doc, LayeredFileFormat(target), path("refused"), &result), std::nullopt);
        QVERIFY(result.error);
        // A refusal is reported through the result alone, so the caller has to show it. The flag
        // is what tells this apart from a failed package write, where the document has published
        // the error already.
        QVERIFY(!result.errorPublished);
        if (kctRecovery) {
            auto* fileError = dynamic_cast<const foundation::FileError*>(result.error.get());
            QVERIFY(fileError);
            QCOMPARE(fileError->code(), foundation::FileError::Code::featureUnsupported);
            QVERIFY(fileError->recoverySuggestion());
            QVERIFY(!fileError->recoverySuggestion()->isEmpty());
            // Seeing the key itself would mean that the text behind it was not looked up.
            QVERIFY(*fileError->recoverySuggestion() != "KCT_SAVE_RECOVERY");
        } else {
            auto* docError = dynamic_cast<const KSTDocumentError*>(result.error.get());
            QVERIFY(docError);
            QCOMPARE(*docError, KSTDocumentError::unsupportedConversion(LayeredFileFormat(format),
                                                                        LayeredFileFormat(target)));
        }
        // Runs pending events first, so that a saving signal or an error posted late would still
        // be caught by the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(saving.count(), 0);
        QVERIFY(!doc.error());
        QVERIFY(!QFile::exists(path("refused")));
    }

    void kctSavedAsKstBecomesKst() {
        KSTDocument doc(LayeredFileFormat::kct);
        auto stack = doc.layerStack();
        stack.layers = {layerOf("a", Qt::red, {0, 0, 4, 4})};
        doc.setLayerStack(stack);
        QCOMPARE(save(doc, LayeredFileFormat::kst, path("fromkct.kst")), std::optional<bool>(true));
        // The format changes only once the destination has been written, and through the event
        // loop, so the comparison has to wait for it.
        QTRY_COMPARE(doc.format(), LayeredFileFormat::kst);
        QVERIFY(!doc.error());
    }

    // The package cannot be made: the error is published, nothing is handed out to write.
    void failedPackageWrite() {
        KSTDocument doc(LayeredFileFormat::kct);
        // A rendition whose bitmap is empty cannot be encoded.
        auto stack = doc.layerStack();
        stack.layers = {layerOf("a", Qt::red, {0, 0, 4, 4})};
        // A null image together with the absent file path leaves the writer neither pixels nor a
        // source to copy.
        stack.layers[0].renditions[0].image = foundation::Image(QImage());
        doc.setLayerStack(stack);
        const QByteArray old = "previous contents";
        // An older file stands at the destination, so the test can tell a save that stopped in
        // time from one that had already begun to overwrite.
        QVERIFY(writeAll(path("keep.kst"), old));
        FileWrapperResult result;
        const auto written = save(doc, LayeredFileFormat::kst, path("keep.kst"), &result);
        QCOMPARE(written, std::nullopt);
        // Here the document takes on the error itself, unlike a refusal, and a caller that shows
        // errors can rely on the flag to avoid showing it twice.
        QVERIFY(result.errorPublished);
        QVERIFY(dynamic_cast<const KSTIOError*>(result.error.get()));
        QTRY_VERIFY(doc.error());
        QVERIFY(!doc.isSaving());
        QCOMPARE(doc.error()->kind(), KSTDocumentError::Kind::exportFile);
        // The published error wraps the one from the writer and passes on its description.
        QCOMPARE(doc.error()->description(), KSTIOError::exportTmpKST().description());
        QCOMPARE(doc.format(), LayeredFileFormat::kct); // not saved, so not taken over
        QCOMPARE(readAll(path("keep.kst")), old);
        QCOMPARE(leftovers(), QStringList());
    }

    // Writing the destination fails: reported as a failure, the old file stays whole.
    void failedDestinationWrite() {
        KSTDocument doc(LayeredFileFormat::kct);
        auto stack = doc.layerStack();
        stack.layers = {layerOf("a", Qt::red, {0, 0, 4, 4})};
        doc.setLayerStack(stack);
        auto result = KSTDocument::fileWrapper(doc.writeSnapshot(), typeOf(LayeredFileFormat::kst));
        // The package is complete before any destination is named, so a wrapper exists even though
        // the following write is bound to fail.
        QVERIFY(result.wrapper);
        foundation::ErrorPtr error;
        QVERIFY(!result.wrapper->write(path("missing/folder/out.kst"), &error));
        QVERIFY(error);
        QTRY_VERIFY(doc.error());
        QVERIFY(!doc.isSaving());
        QCOMPARE(doc.error()->kind(), KSTDocumentError::Kind::exportFile);
        // The document holds the very error that write() handed out, so both places report the
        // same cause.
        QCOMPARE(doc.error()->error(), error);
        QCOMPARE(doc.format(), LayeredFileFormat::kct);

        // An existing destination is replaced whole or not at all.
        const QByteArray old = "old bytes";
        QVERIFY(writeAll(path("replace.kst"), old));
        // The same wrapper is written a second time after its failure: it keeps its contents and
        // is not used up by an attempt. This time the format is taken over as well.
        QVERIFY(result.wrapper->write(path("replace.kst")));
        QCOMPARE(readAll(path("replace.kst")), result.wrapper->regularFileContents());
        QTRY_COMPARE(doc.format(), LayeredFileFormat::kst);
        QCOMPARE(leftovers(), QStringList());
    }

    // Open, save, reopen: two layers whose images share a file name keep their own images,
    // copied from the opened package while the document is already closed.
    void roundTripKeepsSameNamedImages() {
        // Layer 1 and layer 2 both hold an image.png, in red and in blue. A lookup by file name
        // alone would give both layers the same picture.
        writePackage("same.kst",
                     {fixtures::layer({fixtures::rendition("image", 1, 1, Qt::red)}, {0, 0, 4, 4}),
                      fixtures::layer({fixtures::rendition("image", 1, 1, Qt::blue),
                                       fixtures::rendition("image@2x", 2, 2, Qt::green, 8, 8)},
                                      {1, 2, 4, 4})},
                     8, 8);
        auto doc = open("same.kst", LayeredFileFormat::kst);
        QTRY_VERIFY(!doc->isLoading());
        // The snapshot shares in keeping the private copy alive. That lets a save begun earlier
        // still copy from the package after the user has closed the document.
        const WriteSnapshot snapshot = doc->writeSnapshot();
        const QString copy = doc->tmpFileURL()->path;
        doc.reset();
        QVERIFY(QFile::exists(copy)); // the snapshot keeps it
        auto result = KSTDocument::fileWrapper(snapshot, typeOf(LayeredFileFormat::kst));
        QVERIFY(result.wrapper);
        QVERIFY(result.wrapper->write(path("same-saved.kst")));
        const auto before = fixtures::readZip(path("same.kst"));
        const auto after = fixtures::readZip(path("same-saved.kst"));
        for (const char* entry : {"Layer 1.imagestacklayer/Content.imageset/image.png",
                                  "Layer 2.imagestacklayer/Content.imageset/image.png",
                                  "Layer 2.imagestacklayer/Content.imageset/image@2x.png"})
            QCOMPARE(after.at(entry), before.at(entry));
        const QJsonObject set =
            QJsonDocument::fromJson(
                after.at("Layer 2.imagestacklayer/Content.imageset/Contents.json"))
                .object();
        // The second image of the set is the 2x one with gamut number 2; its label has to survive
        // the rewrite of the description, which is made anew rather than copied.
        QCOMPARE(set["images"][1]["display-gamut"].toString(), "display-P3");
        auto reopened = open("same-saved.kst", LayeredFileFormat::kst);
        QTRY_VERIFY(!reopened->isLoading());
        const auto& layers = reopened->layerStack().layers;
        QCOMPARE(layers[0].renditions[0].image.bitmap().pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(layers[1].renditions[0].image.bitmap().pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(layers[1].frame, (Rect{1, 2, 4, 4}));
        QCOMPARE(layers[1].renditions[1].scale, 2.0);
    }

    // An image that cannot be read costs neither the document nor, on saving, the layer:
    // the opened document names it once, and a save copies its entry byte for byte.
    void unreadableImageIsNamedAndKeptBySaving() {
        const QByteArray undecodable = "this is no image format at all";
        const QByteArray set = R"({"images": [{"filename": "back.webp", "scale": "1x"}]})";
        // Written by hand because the exporter cannot be asked for a broken image. The layer
        // folders F and B also show that names are free on reading, while a save numbers them
        // Layer 1 and Layer 2.
        QVERIFY(fixtures::writeZip(
            path("odd.kst"),
            {{"Contents.json", R"({"layers": [{"filename": "F"}, {"filename": "B"}],
                                   "properties": {"canvasSize": {"width": 4, "height": 4}}})"},
             {"F/Contents.json", "{}"},
             {"F/Content.imageset/Contents.json",
              R"({"images": [{"filename": "front.png", "scale": "1x"}]})"},
             {"F/Content.imageset/front.png", fixtures::pngBytes(4, 4, Qt::red)},
             {"B/Contents.json", "{}"},
             {"B/Content.imageset/Contents.json", set},
             {"B/Content.imageset/back.webp", undecodable}}));
        auto doc = open("odd.kst", LayeredFileFormat::kst);
        QSignalSpy errors(doc.get(), &KSTDocument::errorChanged);
        QTRY_VERIFY(!doc->isLoading());
        // The document is usable and has an error at the same time; the signal comes once for the
        // whole list of images.
        QCOMPARE(errors.count(), 1);
        QVERIFY(doc->error());
        QCOMPARE(*doc->error(), KSTDocumentError::unreadableImages(
                                    "odd.kst", {{"back.webp", "B/Content.imageset/back.webp",
                                                 UnreadableImage::Reason::undecodable}}));
        QVERIFY(doc->error()->recoverySuggestion()->contains("back.webp"));
        QCOMPARE(namesOf(doc->layerStack()), (QStringList{"front.png", "back.webp"}));

        // The published error does not block saving. The unreadable layer has no image to encode,
        // so the save succeeds only by copying its entry from the private copy.
        QCOMPARE(save(*doc, LayeredFileFormat::kst, path("odd-saved.kst")),
                 std::optional<bool>(true));
        const auto saved = fixtures::readZip(path("odd-saved.kst"));
        QCOMPARE(saved.at("Layer 2.imagestacklayer/Content.imageset/back.webp"), undecodable);
        auto reopened = open("odd-saved.kst", LayeredFileFormat::kst);
        QTRY_VERIFY(!reopened->isLoading());
        QCOMPARE(namesOf(reopened->layerStack()), (QStringList{"front.png", "back.webp"}));
        QCOMPARE(reopened->error()->kind(), KSTDocumentError::Kind::unreadableImages);
        // Both documents hold a private copy until they are destroyed, so they go before the
        // temporary folder is inspected.
        doc.reset();
        reopened.reset();
        QCOMPARE(leftovers(), QStringList());
    }

    // A rendition with neither an image nor an entry to copy: the save fails naming the
    // layer and the file, and the destination keeps its bytes.
    void nothingToWriteFailsTheSave() {
        // The image is listed but no file is supplied. In contrast to an undecodable entry, there
        // are no bytes that a save could carry over.
        const auto entries = fixtures::oneLayer(R"([{"filename": "gone.png", "scale": "1x"}])", {});
        QVERIFY(fixtures::writeZip(path("gone.kst"), entries));
        auto doc = open("gone.kst", LayeredFileFormat::kst);
        QTRY_VERIFY(!doc->isLoading());
        QCOMPARE(doc->error()->images(),
                 (UnreadableImages{{"gone.png", "Layer 1.imagestacklayer/Content.imageset/gone.png",
                                    UnreadableImage::Reason::missing}}));
        QCOMPARE(doc->layerStack().layers.size(), std::size_t(1));
        // Clearing the error first matters for the wait further down: otherwise the error from
        // opening would satisfy it at once.
        doc->setError(std::nullopt); // the user has read the alert

        const QByteArray old = "previous contents";
        QVERIFY(writeAll(path("keep-gone.kst"), old));
        FileWrapperResult result;
        QCOMPARE(save(*doc, LayeredFileFormat::kst, path("keep-gone.kst"), &result), std::nullopt);
        const auto* error = dynamic_cast<const KSTIOError*>(result.error.get());
        QVERIFY(error);
        // Layer and file have the same name here, as an opened layer is named after its image
        // file.
        QCOMPARE(*error, KSTIOError::unwritableImage("gone.png", "gone.png"));
        QVERIFY(error->description()->contains("gone.png"));
        QTRY_VERIFY(doc->error());
        QCOMPARE(doc->error()->kind(), KSTDocumentError::Kind::exportFile);
        QCOMPARE(readAll(path("keep-gone.kst")), old);
        doc.reset();
        QCOMPARE(leftovers(), QStringList());
    }
};

// No GUI application is needed, since QImage works without one, so the tests run without a
// display. The generated moc source has to be included below because the class with Q_OBJECT is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOpenSave)
#include "tst_opensave.moc"
