// trelmak as the application runs it: a package compiled into a KCT file that opens as a
// compiled document, the exit codes with one line on standard error, output written only
// when complete, and nothing read or written but the package and the output.

#include "document/bqdefaults.h"
#include "document/bqtrelmak.h"
#include "document/kstdocument.h"
#include "glintra/catalog.h"
#include "glintra/ziparchive.h"
#include "packagefixtures.h"
#include "testimages.h"
#include "testzips.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kolvane;

namespace {

// The exit code stays at -1 until the tool has ended by itself, so a run that never started,
// crashed or hung can't match an expected code.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool to its end and collects its exit code and both output streams. The tests compare
// these rather than call the compiler in process. A caller can pass a changed environment; by
// default the tool gets that of the test.
Run trelmak(const QStringList& arguments,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TRELMAK_PATH), arguments);
    Run run;
    // The wait also fails when the program can't be started or is still running after 120 seconds.
    // The caller then gets the untouched Run: code -1 and both streams empty.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.code = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Keeps the order of the stack, so comparing the result checks the order of the layers as well as
// their names.
QStringList namesOf(const NamedLayerStack& stack) {
    QStringList names;
    for (const auto& l : stack.layers)
        names << l.name;
    return names;
}

} // namespace

// The tests share one temporary folder, which goes away with the object. The four-layer package is
// made there on first need, so a test can run alone or in any order. Tests that list a folder's
// contents use one of their own, since files of other tests would show up in the shared one.
class TestTrelmak : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Front first: a front layer with a 1x only, a middle with 1x and 2x, a background
    // with a 2x P3.
    QString fourLayerPackage() {
        // The package is built once and then reused, so a test must not change it; those that need
        // it elsewhere copy it. An empty string tells the caller that the export failed.
        const QString p = path("Four.kst");
        if (QFileInfo::exists(p))
            return p;
        using fixtures::layer;
        using fixtures::rendition;
        // Pixel sizes are the frame size times the scale: the middle layer's 30 x 20 frame takes
        // 60 x 40 pixels at 2x. The third layer has a 2x picture only, and the middle frame starts
        // left of the canvas, at -4.
        const std::vector<LayerRecord> layers{
            layer({rendition("front.png", 1, 1, Qt::green, 20, 10)}, {5, 6, 20, 10}),
            layer({rendition("mid.png", 1, 1, Qt::blue, 30, 20),
                   rendition("mid@2x.png", 2, 1, Qt::blue, 60, 40)},
                  {-4, 2, 30, 20}),
            layer({rendition("second.png", 2, 1, Qt::yellow, 8, 8)}, {0, 0, 4, 4}),
            layer({rendition("back.png", 2, 2, Qt::red, 160, 120)}, {0, 0, 80, 60}),
        };
        return BqTrelmak().exportKSTToPath(p, "tv", layers, {}, 80, 60) ? p : QString();
    }

    // Loading goes on after the constructor returns, so this runs the event loop until it ends. A
    // document that loaded with an error is still returned, for the caller to look at; null means
    // only that 30 seconds were not enough.
    std::unique_ptr<KSTDocument> openDocument(const QString& file) {
        auto doc = std::make_unique<KSTDocument>(ReadConfiguration{
            file, QFileInfo(file).fileName(), contentType(LayeredFileFormat::kct)});
        if (!QTest::qWaitFor([&] { return !doc->isLoading(); }, 30000))
            return nullptr;
        return doc;
    }

private slots:
    // Qt Test calls this once before the first test, so the settings path is in place before any
    // package is exported.
    void initTestCase() {
        // The packages made here must not touch the user's settings either.
        BqDefaults::setStandardStorePath(path("settings.ini"));
    }

    // Checks the same output twice: first as a catalog, for pixels, scale and colour space, then
    // as a document, for names, frames and renditions.
    void compiledPackageOpensAsACompiledDocument() {
        const QString package = fourLayerPackage();
        QVERIFY(!package.isEmpty());
        const QString out = path("Four.kct");
        const Run run = trelmak({"-c", package, "-o", out, "-s", "2", "-p", "P3"});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.err, QByteArray());

        foundation::ErrorPtr error;
        const auto catalog = glintra::GlxCatalog::open(foundation::Url(out), &error);
        QVERIFY(catalog);
        QCOMPARE(catalog->compileScale(), 2);
        QCOMPARE(catalog->compileGamut(), QStringLiteral("P3"));
        // The stack is asked for at scale 1, yet its pictures below are the 2x ones the file was
        // compiled with.
        const auto stack = catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0);
        QVERIFY(stack && stack->layers() && stack->layers()->size() == 4);
        const auto& back = *stack->layers()->front(); // the catalog lists back to front
        QCOMPARE(back.image.width(), 160);
        QCOMPARE(back.image.bitmap().colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        // Counted from the back: 0 is the background, 1 the small yellow layer, 2 the middle one.
        const auto& middle = *(*stack->layers())[2];
        QCOMPARE(middle.image.width(), 60); // the 2x rendition for a 2x compile
        QCOMPARE(middle.scale, 2.0);
        // The size is in points, not pixels: 60 pixels at scale 2 make 30.
        QCOMPARE(middle.size, foundation::Size(30, 20));
        // sRGB blue converted into P3 is no longer P3's own blue.
        const QColor blue = middle.image.bitmap().pixelColor(0, 0);
        // The upper bound is what proves the conversion: sRGB blue comes to about 245 in P3, while
        // pixels merely tagged as P3 would still read 255.
        QVERIFY2(blue.red() < 20 && blue.green() < 20 && blue.blue() > 200 && blue.blue() < 250,
                 qPrintable(blue.name()));

        const auto doc = openDocument(out);
        QVERIFY(doc);
        QVERIFY(!doc->error());
        QCOMPARE(doc->format(), LayeredFileFormat::kct);
        const NamedLayerStack& opened = doc->layerStack();
        QCOMPARE(opened.name, QStringLiteral("Four.kct"));
        QCOMPARE(opened.size, foundation::Size(80, 60));
        // The document lists front to back but numbers from the back, so the first entry is Layer
        // 4 and the background Layer 1.
        QCOMPARE(namesOf(opened), (QStringList{"Layer 4", "Layer 3", "Layer 2", "Layer 1"}));
        const std::vector<foundation::Rect> frames{
            {5, 6, 20, 10}, {-4, 2, 30, 20}, {0, 0, 4, 4}, {0, 0, 80, 60}};
        for (std::size_t i = 0; i < frames.size(); ++i) {
            QCOMPARE(opened.layers[i].frame, frames[i]);
            QCOMPARE(opened.layers[i].blendMode, BlendMode::normal);
            // One rendition is left even for the middle layer, which had two in the package, and
            // it counts as P3 even where the source picture was sRGB.
            QCOMPARE(opened.layers[i].renditions.size(), std::size_t(1));
            QCOMPARE(opened.layers[i].renditions[0].displayGamut, DisplayGamut::P3);
        }
        QVERIFY(opened.catalog);
        QVERIFY(doc->tmpFileURL());
        QCOMPARE(opened.layers[0].renditions[0].filePath, doc->tmpFileURL());
    }

    // Compiles a good file, then writes it again without one picture while Catalog.json still
    // lists all four layers. Pictures are numbered from 0 at the back, so Images/1.png belongs to
    // Layer 2.
    void layerWithoutItsPngIsLeftOutKeepingItsNumber() {
        const QString out = path("Gap.kct");
        QCOMPARE(trelmak({"-c", fourLayerPackage(), "-o", out, "-s", "2", "-p", "P3"}).code, 0);
        // Take the PNG of the catalog's second layer out of the file.
        glintra::ZipReader::OpenError openError;
        QString why;
        std::vector<glintra::ZipEntryToWrite> kept;
        {
            // The block closes the reader before the same path is written over below; the entries
            // to keep are held in memory by then.
            const auto zip = glintra::ZipReader::open(out, &openError, &why);
            QVERIFY(zip);
            for (const auto& e : zip->entries())
                if (e.name != "Images/1.png")
                    kept.push_back({e.name, *zip->read(e.name, 1 << 30), false});
        }
        // The count also shows that the name above matched an entry: otherwise all six would have
        // been kept.
        QCOMPARE(kept.size(), std::size_t(5)); // Catalog.json, three layers, the flattened
        QVERIFY(testing_support::writeText(out, *glintra::zipInMemory(kept, &why)));

        // The document opens without that layer, and says so once.
        const auto doc = openDocument(out);
        // An error here does not mean an empty document: the layers that could be read are still
        // in its stack.
        QVERIFY(doc && doc->error());
        QCOMPARE(doc->error()->kind(), KSTDocumentError::Kind::unreadableImages);
        QCOMPARE(doc->error()->images(),
                 (UnreadableImages{{"Layer 2", "Images/1.png", UnreadableImage::Reason::missing}}));
        // The number comes from the layer's place in the catalog, so Layer 3 does not move down to
        // 2 when its neighbour is missing.
        QCOMPARE(namesOf(doc->layerStack()), (QStringList{"Layer 4", "Layer 3", "Layer 1"}));
    }

    // No layers and a 0 x 0 canvas are valid input: the tool exits with 0 and the document opens
    // without an error.
    void emptyPackageCompilesToAnEmptyCatalog() {
        const QString package = path("Empty.kst");
        QVERIFY(BqTrelmak().exportKSTToPath(package, "tv", {}, {}, 0, 0));
        const QString out = path("Empty.kct");
        QCOMPARE(trelmak({"-c", package, "-o", out, "-s", "1", "-p", "sRGB"}).code, 0);
        const auto doc = openDocument(out);
        QVERIFY(doc && !doc->error());
        QVERIFY(doc->layerStack().layers.empty());
    }

#ifdef KOLVANE_APP_PATH
    // The application looks for the tool beside its own executable.
    void builtBesideTheApplication() {
        // The absolute path of a file info is its folder without the file name, so this compares
        // the two folders.
        QCOMPARE(QFileInfo(QStringLiteral(TRELMAK_PATH)).absolutePath(),
                 QFileInfo(QStringLiteral(KOLVANE_APP_PATH)).absolutePath());
    }
#endif

    // Asked-for help is a success: it goes to standard output with code 0, while a wrong command
    // line gives code 2 and writes to standard error.
    void helpPrintsTheUsage() {
        const Run run = trelmak({"--help"});
        QCOMPARE(run.code, 0);
        QVERIFY(run.out.contains("-c <package>") && run.out.contains("-p <sRGB|P3>"));
        QCOMPARE(run.err, QByteArray());
    }

    // A package named through symbolic links compiles as the file they name, wherever the
    // tool runs from.
    void packageNamedByALink_data() {
        QTest::addColumn<QString>("target"); // of links/link.kst
        QTest::addColumn<bool>("chained");   // through a second relative link
        // A relative target counts from the folder of the link, here links, so the parent folder
        // holds the package.
        QTest::newRow("relative") << "../Four.kst" << false;
        QTest::newRow("absolute") << "%package" << false;
        QTest::newRow("relative, through another") << "../Four.kst" << true;
    }
    void packageNamedByALink() {
        QFETCH(QString, target);
        QFETCH(bool, chained);
        const QString package = fourLayerPackage();
        QVERIFY(!package.isEmpty());
        QTemporaryDir work;
        QVERIFY(QFile::copy(package, work.filePath("Four.kst")));
        QVERIFY(QDir(work.path()).mkpath("links"));
        target.replace("%package", work.filePath("Four.kst"));
        const QString link = work.filePath("links/link.kst");
        // Unchained, link.kst points straight at the target. Chained, this makes first.kst
        // instead, and the next step points link.kst at it: link.kst, first.kst, ../Four.kst. The
        // tool runs in the working directory of the test, so a target resolved from there would
        // not be found.
        QCOMPARE(
            ::symlink(
                QFile::encodeName(target).constData(),
                QFile::encodeName(chained ? work.filePath("links/first.kst") : link).constData()),
            0);
        if (chained)
            QCOMPARE(::symlink("first.kst", QFile::encodeName(link).constData()), 0);
        const QString out = work.filePath("out.kct");
        const Run run = trelmak({"-c", link, "-o", out, "-s", "1", "-p", "sRGB"});
        QVERIFY2(run.code == 0, run.err.constData());
        foundation::ErrorPtr error;
        const auto catalog = glintra::GlxCatalog::open(foundation::Url(out), &error);
        QVERIFY(catalog);
        const auto stack = catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0);
        QVERIFY(stack && stack->layers());
        QCOMPARE(stack->layers()->size(), std::size_t(4));
        QVERIFY(QFileInfo(link).isSymLink()); // the links are left as they were
    }

    // Every failure: its exit code, one line on standard error, no output file and an
    // existing output untouched, nothing left beside it.
    void failures_data() {
        QTest::addColumn<QStringList>("arguments"); // %in %out %dir are replaced
        QTest::addColumn<int>("code");
        const QString in = "%in", out = "%out";
        // The rows fall into three groups: 2 for a command line that is refused, 3 for a package
        // that can't be used, 4 for an output that can't be written.
        QTest::newRow("nothing") << QStringList{} << 2;
        QTest::newRow("no -c") << QStringList{"-o", out, "-s", "1", "-p", "sRGB"} << 2;
        QTest::newRow("no -p") << QStringList{"-c", in, "-o", out, "-s", "1"} << 2;
        QTest::newRow("-s 3") << QStringList{"-c", in, "-o", out, "-s", "3", "-p", "P3"} << 2;
        // The whole value has to match: neither a number with a suffix nor, in the next row, a
        // gamut in lower case is accepted.
        QTest::newRow("-s 2x") << QStringList{"-c", in, "-o", out, "-s", "2x", "-p", "P3"} << 2;
        QTest::newRow("-p p3") << QStringList{"-c", in, "-o", out, "-s", "2", "-p", "p3"} << 2;
        // Both values are valid by themselves; it is the repetition that is refused, rather than
        // the last one winning.
        QTest::newRow("-s twice") << QStringList{"-c", in,   "-o", out,  "-s",
                                                 "1",  "-s", "2",  "-p", "P3"}
                                  << 2;
        QTest::newRow("-c without value")
            << QStringList{"-o", out, "-s", "1", "-p", "P3", "-c"} << 2;
        QTest::newRow("extra argument")
            << QStringList{"-c", in, "-o", out, "-s", "1", "-p", "P3", "x"} << 2;
        QTest::newRow("unknown option")
            << QStringList{"-c", in, "-o", out, "-s", "1", "-p", "P3", "-q"} << 2;
        QTest::newRow("missing package")
            << QStringList{"-c", "%dir/none.kst", "-o", out, "-s", "1", "-p", "P3"} << 3;
        QTest::newRow("package is a folder")
            << QStringList{"-c", "%dir", "-o", out, "-s", "1", "-p", "P3"} << 3;
        QTest::newRow("link to nothing")
            << QStringList{"-c", "%dir/dangling.kst", "-o", out, "-s", "1", "-p", "P3"} << 3;
        // Opening a FIFO that has no writer normally blocks, so the tool has to turn it down
        // without waiting. If it hung, the run would end with code -1.
        QTest::newRow("package is a FIFO")
            << QStringList{"-c", "%dir/fifo.kst", "-o", out, "-s", "1", "-p", "P3"} << 3;
        QTest::newRow("package is text")
            << QStringList{"-c", "%dir/text.kst", "-o", out, "-s", "1", "-p", "P3"} << 3;
        QTest::newRow("zip that is no package")
            << QStringList{"-c", "%dir/other.kst", "-o", out, "-s", "1", "-p", "P3"} << 3;
        QTest::newRow("output folder missing")
            << QStringList{"-c", in, "-o", "%dir/no/such/x.kct", "-s", "1", "-p", "P3"} << 4;
        QTest::newRow("output is a folder")
            << QStringList{"-c", in, "-o", "%dir", "-s", "1", "-p", "P3"} << 4;
    }
    // Each row gets a fresh folder holding a good package, all the bad inputs and an earlier
    // output, so that only the arguments decide what goes wrong.
    void failures() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QTemporaryDir work;
        const QString package = fourLayerPackage();
        QVERIFY(QFile::copy(package, work.filePath("in.kst")));
        const QString out = work.filePath("out.kct");
        QVERIFY(testing_support::writeText(out, "the previous export"));
        QCOMPARE(::mkfifo(QFile::encodeName(work.filePath("fifo.kst")).constData(), 0600), 0);
        QVERIFY(testing_support::writeText(work.filePath("text.kst"), "hello"));
        QVERIFY(QFile::link(QStringLiteral("gone.kst"), work.filePath("dangling.kst")));
        QVERIFY(testing_support::writeZip(work.filePath("other.kst"), {{"readme.txt", "hi"}}));
        // Taken once all inputs are in place and just before the run. Hidden files are included so
        // that a temporary file with a leading dot would be noticed too.
        const QStringList before =
            QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // The placeholders are filled in here because the folder does not exist yet when the rows
        // are made.
        for (auto& a : arguments)
            a.replace("%in", work.filePath("in.kst"))
                .replace("%out", out)
                .replace("%dir", work.path());

        const Run run = trelmak(arguments);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.startsWith("trelmak: ") && run.err.count('\n') == 1, run.err.constData());
        QCOMPARE(run.out, QByteArray());
        QFile previous(out);
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), QByteArray("the previous export"));
        QCOMPARE(
            QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            before);
    }

    void outputIsReplacedWhole() {
        QTemporaryDir work;
        const QString out = work.filePath("out.kct");
        // This is 4 MiB. Writing over it in place without cutting it short would leave a tail of x
        // after the new archive, and a ZIP is read from its end.
        QVERIFY(
            testing_support::writeText(out, QByteArray(4 << 20, 'x'))); // larger than the new file
        const Run run = trelmak({"-c", fourLayerPackage(), "-o", out, "-s", "1", "-p", "sRGB"});
        QCOMPARE(run.code, 0);
        foundation::ErrorPtr error;
        QVERIFY(glintra::GlxCatalog::open(foundation::Url(out), &error)); // no old bytes left over
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.kct"});
    }

    void readsNoSettings() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        // This folder lies inside the empty home and is not created here, so the tool making it
        // would show in the listing below.
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        // The output goes to the shared folder, outside the home, so whatever turns up in the home
        // comes from something other than the export itself.
        const Run run = trelmak(
            {"-c", fourLayerPackage(), "-o", path("settings.kct"), "-s", "1", "-p", "sRGB"}, env);
        QCOMPARE(run.code, 0);
        QCOMPARE(
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }
};

// No display is needed, but there is still an application object with an event loop, which waiting
// for a document relies on.
QTEST_GUILESS_MAIN(TestTrelmak)
#include "tst_trelmak.moc"
