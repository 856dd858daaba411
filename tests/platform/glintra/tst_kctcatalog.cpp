// Compiled catalogs: what the writer stores the reader gives back, bitmaps are read from
// the file the catalog was opened from, and damaged or hostile files give an error and
// no catalog, never a crash, a hang or a read outside the archive.

#include "glintra/catalog.h"
#include "glintra/kctformat.h"
#include "glintra/kctwriter.h"
#include "glintra/ziparchive.h"
#include "testimages.h"
#include "testzips.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>

#include <functional>
#include <thread>

using namespace glintra;
using foundation::FileError;
using foundation::Rect;
using foundation::Size;

namespace {

// The fill sets raw pixel values and the colour space is attached afterwards as a tag, so nothing
// is converted: a red image tagged P3 still holds 255, 0, 0. With one colour throughout, a single
// pixel is enough to check the whole picture.
QImage filled(int w, int h, QColor color,
              const QColorSpace& space = QColorSpace(QColorSpace::SRgb)) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    image.setColorSpace(space);
    return image;
}

// Goes through Qt's own PNG writer, not the catalog's encoder, so catalogs built from a Fixture
// also test the reading of images that the catalog writer did not produce.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A well-formed two-layer description and its images, for the hostile cases to damage.
struct Fixture {
    // Kept as loose JSON instead of KctContents, because the hostile cases need values of the
    // wrong type or missing keys, which the typed structure cannot hold.
    QJsonObject root;
    // The order matters: tests replace or erase the first entry to damage Images/0.png, the image
    // that layer 0 names, and leave layer 1's image good.
    std::vector<ZipEntryToWrite> entries; // besides Catalog.json

    // Both layers and the canvas are 8 x 4, the same as the images' pixels at scale 1, so an
    // unchanged fixture is consistent and a failure comes from the one thing a case changes.
    Fixture() {
        auto layer = [](const char* image) {
            return QJsonObject{
                {"name", "L"},
                {"frame", QJsonObject{{"x", 0}, {"y", 0}, {"width", 8}, {"height", 4}}},
                {"opacity", 1},
                {"blendMode", 0},
                {"scale", 1},
                {"displayGamut", 0},
                {"size", QJsonObject{{"width", 8}, {"height", 4}}},
                {"image", image}};
        };
        root = {{"format", "kct"},
                {"version", 1},
                {"scale", 1},
                {"gamut", "sRGB"},
                {"canvasSize", QJsonObject{{"width", 8}, {"height", 4}}},
                {"layers", QJsonArray{layer("Images/0.png"), layer("Images/1.png")}},
                {"flattened", "Images/flattened.png"}};
        for (const char* name : {"Images/0.png", "Images/1.png", "Images/flattened.png"})
            entries.push_back({name, png(filled(8, 4, Qt::blue)), false});
    }

    QJsonObject layer(int i) const { return root["layers"].toArray()[i].toObject(); }
    // Qt's JSON getters return copies, so the changed array has to be put back into root; changing
    // only the copy would leave the description as it was.
    void setLayer(int i, const QJsonObject& l) {
        QJsonArray layers = root["layers"].toArray();
        layers[i] = l;
        root["layers"] = layers;
    }
    // Adds the key if the layer lacks it and replaces the whole value otherwise: setting "size" to
    // an object with only a width drops the height too.
    void setLayerValue(int i, const char* key, const QJsonValue& v) {
        QJsonObject l = layer(i);
        l[key] = v;
        setLayer(i, l);
    }

    // Takes the JSON as raw text so that a case can pass something that does not parse.
    // Catalog.json is placed before the images. If zipping fails the result is an empty array,
    // which a test then sees as an empty file.
    QByteArray bytes(const QByteArray& json) const {
        std::vector<ZipEntryToWrite> all{{"Catalog.json", json, true}};
        all.insert(all.end(), entries.begin(), entries.end());
        QString why;
        return zipInMemory(all, &why).value_or(QByteArray());
    }
    // Serialises root as it stands at the call, so changes to the description must be made before
    // this.
    QByteArray bytes() const { return bytes(QJsonDocument(root).toJson()); }
};

bool writeFile(const QString& path, const QByteArray& data) {
    return testing_support::writeText(path, data);
}

// The layer's size is taken from its frame, while the image keeps its own pixel dimensions; the
// two need not agree. Opacity and blend mode keep their defaults unless the caller sets them.
KctLayer kctLayer(const char* name, Rect frame, QImage image, double scale, std::int64_t gamut) {
    KctLayer l;
    // A null name leaves the optional unset, which is not the same as an empty name; the round
    // trip checks that an unset name comes back unset.
    if (name)
        l.name = QString::fromUtf8(name);
    l.frame = frame;
    l.scale = scale;
    l.displayGamut = gamut;
    l.size = frame.size;
    l.image = std::move(image);
    return l;
}

} // namespace

class TestKctCatalog : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Gives back the full path, or an empty string when the file could not be written. Tests with
    // several rows use the same name again, so each row's file takes the place of the last one.
    QString write(const QString& name, const QByteArray& data) {
        const QString path = dir_.filePath(name);
        return writeFile(path, data) ? path : QString();
    }

    std::shared_ptr<const GlxCatalog> open(const QString& path, foundation::ErrorPtr* error) {
        return GlxCatalog::open(foundation::Url(path), error);
    }

private slots:
    // The fractions used here (1920.5, -10.25, 0.5) are exact in binary, so the comparisons can
    // ask for equality without a tolerance. The three layers differ in image size, scale and name,
    // so a mix-up in their order would show.
    void writtenValuesReadBack() {
        KctContents contents;
        contents.scale = 2;
        contents.gamut = KctGamut::P3;
        contents.canvasSize = {1920.5, 1080};
        const QColorSpace p3(QColorSpace::DisplayP3);
        contents.layers.push_back(
            kctLayer("back.png", Rect(0, 0, 1920.5, 1080), filled(6, 4, Qt::red, p3), 2, 1));
        // The layer with unusual values: no name, a negative origin, half opacity, and blend mode
        // 27, which must come back as plusLighter. The next number up, 28, is refused in
        // damagedFiles.
        KctLayer middle =
            kctLayer(nullptr, Rect(-10.25, 20, 30, 40), filled(3, 5, Qt::green, p3), 1, 1);
        middle.opacity = 0.5;
        middle.blendMode = 27;
        contents.layers.push_back(middle);
        // A layer may have no bitmap at all, and its scale is not held to the values allowed for
        // the catalog: 3.5 is accepted here, while a catalog scale of 3 is refused in
        // damagedFiles.
        contents.layers.push_back(kctLayer("no bitmap", Rect(1, 2, 3, 4), QImage(), 3.5, 0));
        contents.flattened = filled(6, 4, Qt::red, p3);
        QString why;
        const auto bytes = encodeCatalog(contents, &why);
        QVERIFY2(bytes, qPrintable(why));
        const QString path = write("round.kct", *bytes);

        foundation::ErrorPtr error;
        const auto catalog = open(path, &error);
        QVERIFY(catalog);
        QVERIFY(!error);
        QCOMPARE(catalog->compileScale(), 2);
        QCOMPARE(catalog->compileGamut(), QStringLiteral("P3"));
        // A file compiled at 2x answers the 1x request all the same.
        const auto stack = catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0);
        QVERIFY(stack);
        QCOMPARE(stack->size(), Size(1920.5, 1080));
        QVERIFY(stack->layers());
        const auto& layers = *stack->layers();
        QCOMPARE(layers.size(), std::size_t(3));

        QCOMPARE(layers[0]->name, std::optional<QString>("back.png"));
        QCOMPARE(layers[0]->frame, Rect(0, 0, 1920.5, 1080));
        QCOMPARE(layers[0]->image.width(), 6);
        QCOMPARE(layers[0]->image.bitmap().colorSpace(), p3); // the colour space travels
        // Equal raw values together with the P3 tag show that the pixels were stored as they are,
        // not converted to sRGB on the way.
        QCOMPARE(layers[0]->image.bitmap().pixelColor(0, 0).rgb(), QColor(Qt::red).rgb());
        QCOMPARE(layers[0]->displayGamut, 1);
        QCOMPARE(layers[0]->scale, 2.0);

        QVERIFY(!layers[1]->name);
        QCOMPARE(layers[1]->frame, Rect(-10.25, 20, 30, 40));
        QCOMPARE(layers[1]->size, Size(30, 40));
        QCOMPARE(layers[1]->opacity, 0.5);
        QCOMPARE(layers[1]->blendMode, foundation::BlendMode::plusLighter);
        // The middle image is 3 x 5 and the first is 6 x 4, so a height of 5 proves that this
        // layer got its own bitmap.
        QCOMPARE(layers[1]->image.height(), 5);

        QVERIFY(layers[2]->image.isNull());
        QCOMPARE(layers[2]->scale, 3.5);
        QCOMPARE(layers[2]->displayGamut, 0);
    }

    // A catalog with no layers is valid and differs from a failed read: the stack exists and its
    // layer list is present but empty. Default contents also give a canvas of 0 x 0.
    void emptyStackIsACatalog() {
        KctContents contents;
        QString why;
        const QString path = write("empty.kct", encodeCatalog(contents, &why).value_or(""));
        foundation::ErrorPtr error;
        const auto catalog = open(path, &error);
        QVERIFY(catalog);
        const auto stack = catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0);
        QVERIFY(stack && stack->layers());
        QVERIFY(stack->layers()->empty());
        QCOMPARE(stack->size(), Size(0, 0));
    }

    // The bitmaps come from the file when the stack is asked for, not from a copy taken
    // at opening.
    void bitmapsAreReadFromTheOpenedFile() {
        Fixture f;
        const QString path = write("later.kct", f.bytes());
        foundation::ErrorPtr error;
        const auto catalog = open(path, &error);
        QVERIFY(catalog);
        // On POSIX a descriptor kept open would still read a removed file, so the missing stack
        // below shows that the path is opened anew when the stack is requested.
        QVERIFY(QFile::remove(path));
        QVERIFY(!catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0));
    }

    // One bad image costs that layer its bitmap, not the file.
    void badImageEntries_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("PNG missing") << "missing";
        QTest::newRow("PNG undecodable") << "garbage";
        QTest::newRow("PNG claims 100000 x 100000") << "huge";
    }
    void badImageEntries() {
        QFETCH(QString, change);
        Fixture f;
        if (change == "missing") {
            // Only the archive entry goes; layer 0 still names Images/0.png, so the lookup fails
            // when the stack is built, not when the catalog is opened.
            f.entries.erase(f.entries.begin());
        } else if (change == "garbage") {
            f.entries[0].data = "not a png";
        } else {
            // At four bytes a pixel, 100000 x 100000 would need 40 GB. The helper writes to disk,
            // so the header is read back from there to become the entry's data.
            const QString header = dir_.filePath("header.png");
            QVERIFY(testing_support::writePngHeaderOnly(header, 100000, 100000));
            QFile h(header);
            QVERIFY(h.open(QIODevice::ReadOnly));
            f.entries[0].data = h.readAll();
        }
        const QString path = write("bad-image.kct", f.bytes());
        foundation::ErrorPtr error;
        const auto catalog = open(path, &error);
        QVERIFY(catalog);
        const auto stack = catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0);
        QVERIFY(stack && stack->layers());
        // The damaged layer keeps its place in the list without a bitmap; dropping it would shift
        // the layers after it.
        QCOMPARE(stack->layers()->size(), std::size_t(2));
        QVERIFY(stack->layers()->at(0)->image.isNull());
        QVERIFY(!stack->layers()->at(1)->image.isNull());
    }

    // Layers may each name the same image: one that decodes within the allocation limit,
    // named often enough to exhaust memory, costs the file its stack, unread.
    void imageNamedByManyLayers() {
        // Ten layers at 11000 x 11000 x 4 bytes come to 4.84 GB, though each image alone is within
        // the limit. The PNG is only a header: had the reader tried each image and failed, it
        // would have returned a stack of layers without bitmaps, as in badImageEntries. No stack
        // at all means the total was refused first.
        Fixture f;
        const QString header = dir_.filePath("large.png");
        QVERIFY(testing_support::writePngHeaderOnly(header, 11000, 11000)); // 484 MB decoded
        QFile h(header);
        QVERIFY(h.open(QIODevice::ReadOnly));
        f.entries[0].data = h.readAll();
        QJsonArray layers;
        for (int i = 0; i < 10; ++i)
            layers.append(f.layer(0));
        f.root["layers"] = layers;
        foundation::ErrorPtr error;
        const auto catalog = open(write("many.kct", f.bytes()), &error);
        // Opening succeeds, since the sum of the decoded images is weighed only when the stack is
        // requested.
        QVERIFY(catalog);
        QVERIFY(!catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0));
    }

    void damagedFiles_data() {
        using Change = std::function<QByteArray(Fixture&)>;
        // The test data carries an index into rows_ instead of the function itself, which spares
        // registering a std::function type with Qt's meta-type system.
        QTest::addColumn<int>("row");
        // Indices are taken from the size of rows_, so it must start empty for row numbers and
        // functions to match.
        rows_.clear();
        // The index is read before the function is appended: the first case gets 0 and is stored
        // at rows_[0].
        auto row = [this](const char* name, Change change) {
            QTest::newRow(name) << int(rows_.size());
            rows_.push_back(std::move(change));
        };
        auto json = [](Fixture& f) { return f.bytes(); };
        // Returns a function that runs later, after this call's arguments are gone, so the key and
        // value are captured by copy.
        auto set = [json](const char* key, QJsonValue v) {
            return [=](Fixture& f) {
                f.root[key] = v;
                return json(f);
            };
        };
        // Damages the second layer and leaves the first good, so a reader that checked only the
        // first layer would be caught.
        auto setLayer = [json](const char* key, QJsonValue v) {
            return [=](Fixture& f) {
                f.setLayerValue(1, key, v);
                return json(f);
            };
        };
        row("not a zip", [](Fixture&) { return QByteArray("just some text"); });
        row("empty file", [](Fixture&) { return QByteArray(); });
        // A zip's central directory is at its end, so keeping only the first half loses the list
        // of entries.
        row("truncated", [](Fixture& f) {
            const QByteArray b = f.bytes();
            return b.left(b.size() / 2);
        });
        row("no Catalog.json", [](Fixture& f) {
            std::vector<ZipEntryToWrite> entries = f.entries;
            QString why;
            return zipInMemory(entries, &why).value_or(QByteArray());
        });
        row("bad JSON", [](Fixture& f) { return f.bytes("{\"format\": \"kct\", "); });
        row("JSON array", [](Fixture& f) { return f.bytes("[1, 2]"); });
        row("other format", set("format", "kst"));
        row("version 2", set("version", 2));
        row("version as text", set("version", "1"));
        row("scale 3", set("scale", 3));
        row("gamut lower case", set("gamut", "p3"));
        row("layers not a list", set("layers", QJsonObject{}));
        row("no canvas", [json](Fixture& f) {
            f.root.remove("canvasSize");
            return json(f);
        });
        // 1e300 is a valid, finite JSON number, so parsing alone does not stop it; the reader has
        // to check the range.
        row("huge canvas", set("canvasSize", QJsonObject{{"width", 1e300}, {"height", 4}}));
        // The loop runs up to and including kMaxLayers, which gives one layer more than the limit.
        row("too many layers", [json](Fixture& f) {
            QJsonArray layers;
            for (int i = 0; i <= kct::kMaxLayers; ++i)
                layers.append(f.layer(0));
            f.root["layers"] = layers;
            return json(f);
        });
        row("layer not an object", [json](Fixture& f) {
            f.root["layers"] = QJsonArray{1};
            return json(f);
        });
        row("frame as text", setLayer("frame", "0 0 8 4"));
        row("huge frame",
            setLayer("frame", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1e12}, {"height", 4}}));
        row("size missing height", setLayer("size", QJsonObject{{"width", 8}}));
        row("opacity 2", setLayer("opacity", 2));
        row("blend mode 28", setLayer("blendMode", 28));
        // Lies between two valid modes: rounding or truncating it would give a usable value, so
        // the reader must insist on a whole number.
        row("blend mode 1.5", setLayer("blendMode", 1.5));
        row("gamut as text", setLayer("displayGamut", "P3"));
        row("name as number", setLayer("name", 7));
        // Starts with the expected folder name, so comparing the prefix is not enough to refuse
        // it.
        row("image ../", setLayer("image", "Images/../../secret.png"));
        row("image absolute", setLayer("image", "/etc/passwd"));
        row("image in a subfolder", setLayer("image", "Images/a/b.png"));
        // This entry does exist in the archive; being present is not sufficient, an image must
        // also be under Images.
        row("image outside Images", setLayer("image", "Catalog.json"));
        row("flattened ../", set("flattened", "../flattened.png"));
        // Nothing in the description names this entry. Its name alone is reason enough to refuse
        // the whole file.
        row("entry named ../", [](Fixture& f) {
            f.entries.push_back({"../escape.png", "x", false});
            return f.bytes();
        });
        row("entry named absolute", [](Fixture& f) {
            f.entries.push_back({"/tmp/escape.png", "x", false});
            return f.bytes();
        });
        // The spaces go in just after the opening brace, where JSON allows them, so the text still
        // parses and only its size, now over kMaxCatalogBytes, can be the reason for refusal.
        row("Catalog.json bomb", [](Fixture& f) {
            QByteArray padded = QJsonDocument(f.root).toJson();
            padded.insert(1, QByteArray(int(kct::kMaxCatalogBytes), ' '));
            return f.bytes(padded);
        });
    }
    // Each row gets a fresh Fixture, so one case's changes do not reach the next. Besides failing,
    // the open must report a FileError with the corrupt-file code and the bare file name, without
    // its folder.
    void damagedFiles() {
        QFETCH(int, row);
        Fixture f;
        const QString path = write(QStringLiteral("damaged %1.kct").arg(row), rows_[row](f));
        foundation::ErrorPtr error;
        QVERIFY(!open(path, &error));
        QVERIFY(error);
        const auto* fileError = dynamic_cast<const FileError*>(error.get());
        QVERIFY(fileError);
        QCOMPARE(fileError->code(), FileError::Code::readCorruptFile);
        QCOMPARE(fileError->fileName(), QFileInfo(path).fileName());
    }

    // The layers' images are decoded side by side on the shared pool, and each image's
    // bands side by side too: with more image layers than the pool has threads, no decode
    // may wait for pool work that no thread is left to run. (A fuzzer found it: 256 layers
    // hung on a machine of 15 threads; here the pool is made small.)
    void moreImageLayersThanPoolThreads() {
        KctContents contents;
        contents.canvasSize = {8, 300};
        for (int i = 0; i < 6; ++i) // 300 rows: several bands each
            contents.layers.push_back(kctLayer("layer", Rect(0, 0, 8, 300),
                                               filled(8, 300, QColor(40 * i, 90, 200)), 1, 0));
        QString why;
        const auto bytes = encodeCatalog(contents, &why);
        QVERIFY2(bytes, qPrintable(why));
        foundation::ErrorPtr error;
        const auto catalog = open(write("wide-stack.kct", *bytes), &error);
        QVERIFY(catalog);

        // The global pool is shared by the whole process, so its thread count is saved here and
        // put back after the decode; otherwise later tests would run with two threads.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(2);
        std::shared_ptr<const GlxNamedLayerStack> stack;
        QSemaphore done;
        // The stack is requested on a plain thread outside the pool, so this thread stays free to
        // time the wait, at most 60 seconds. A hung reader could never be joined, which is why a
        // timeout ends the process.
        std::thread reader([&] {
            stack = catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0);
            done.release();
        });
        // A deadlock never ends: fail with a reason instead of waiting for the test's timeout.
        if (!done.tryAcquire(1, 60000))
            qFatal("decoding the layer stack hangs: every pool thread waits for the pool");
        // The thread writes to locals of this function, so it must have ended before they are read
        // or go out of scope.
        reader.join();
        pool->setMaxThreadCount(threads);

        QVERIFY(stack && stack->layers());
        QCOMPARE(stack->layers()->size(), std::size_t(6));
        for (const auto& layer : *stack->layers()) {
            QVERIFY(!layer->image.isNull());
            QCOMPARE(layer->image.height(), 300);
        }
        // The last layer has i = 5, so its red is 40 * 5 = 200. Checking a pixel in row 200 of 300
        // looks well below the top of the image.
        QCOMPARE(stack->layers()->at(5)->image.bitmap().pixelColor(3, 200).rgb(),
                 QColor(200, 90, 200).rgb());
    }

    // An entry whose data does not match its headers is refused with what is wrong, not a
    // library's "No error".
    void damagedEntriesSayWhatIsWrong_data() {
        // The size written in the zip's headers. The real JSON is longer than 10 bytes and shorter
        // than 5000, so the two rows are wrong in opposite directions.
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<QString>("expected");
        QTest::newRow("holds fewer bytes") << qint64(5000) << "not the 5000 it declares";
        QTest::newRow("holds more bytes") << qint64(10) << "more than the 10 bytes it declares";
    }
    void damagedEntriesSayWhatIsWrong() {
        QFETCH(qint64, declared);
        QFETCH(QString, expected);
        const QString path = dir_.filePath("lying.kct");
        QVERIFY(testing_support::writeRawZip(
            path, {{"Catalog.json", QJsonDocument(Fixture().root).toJson(), 8, {}, declared}}));
        ZipReader::OpenError openError;
        QString why;
        const auto zip = ZipReader::open(path, &openError, &why);
        // The archive itself opens, because the false size comes to light only when the entry is
        // unpacked by read.
        QVERIFY2(zip, qPrintable(why));
        QVERIFY(!zip->read("Catalog.json", kct::kMaxCatalogBytes, &why));
        QVERIFY2(why.contains(expected) && !why.contains("No error"), qPrintable(why));
    }

    // The control for damagedFiles: if the untouched fixture did not open, each of those cases
    // would be refused for the wrong reason and prove nothing.
    void fixtureItselfIsGood() {
        Fixture f;
        foundation::ErrorPtr error;
        QVERIFY(open(write("good.kct", f.bytes()), &error));
    }

    // Only a path with nothing there counts as a missing file; a folder or a FIFO exists but
    // cannot be a catalog, so both are reported as corrupt.
    void filesThatAreNotThere_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("missing") << "missing" << int(FileError::Code::readNoSuchFile);
        QTest::newRow("folder") << "folder" << int(FileError::Code::readCorruptFile);
        QTest::newRow("FIFO") << "fifo" << int(FileError::Code::readCorruptFile);
    }
    void filesThatAreNotThere() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        const QString path = dir_.filePath(kind + ".kct");
        if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        // Opening a FIFO for reading normally waits until something opens it for writing, and
        // nothing here ever does, so a reader that simply opened the path would hang.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        foundation::ErrorPtr error;
        QVERIFY(!open(path, &error)); // a FIFO must not block the reader
        const auto* fileError = dynamic_cast<const FileError*>(error.get());
        QVERIFY(fileError);
        QCOMPARE(int(fileError->code()), code);
    }

private:
    // Filled by damagedFiles_data and indexed by damagedFiles. It is a member because the
    // functions must outlive the first call, and Qt Test runs the data function before the rows.
    std::vector<std::function<QByteArray(Fixture&)>> rows_;
};

QTEST_GUILESS_MAIN(TestKctCatalog)
#include "tst_kctcatalog.moc"
