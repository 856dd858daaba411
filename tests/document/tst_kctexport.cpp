// The compiled export: which files it writes with which tool arguments, the layer limit,
// the typed name, cancelling, failing tools and package writes, and the job's own copies
// of the records. The tool is a stand-in script that records its arguments; the package
// writer is a stand-in that records its calls.

#include "document/bqdefaults.h"
#include "document/bqtrelmak.h"
#include "document/kctexport.h"
#include "foundation/l10n.h"
#include "foundation/temparea.h"
#include "glintra/catalog.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace kolvane;

namespace {

// The scale and gamut are only labels here: the bitmap is 2 x 2 whatever they say. Gamut 1 reaches
// the tool as sRGB and 2 as P3.
RenditionRecord rendition(double scale, std::int64_t gamut, const QString& name = "r.png") {
    QImage bitmap(2, 2, QImage::Format_ARGB32);
    bitmap.fill(Qt::red);
    return std::make_shared<MutableNamedLayerRendition>(foundation::Image(bitmap), name, scale,
                                                        gamut, QString());
}

LayerRecord layer(std::vector<RenditionRecord> renditions) {
    return MutableNamedLayerImage::withRenditions(renditions, {0, 0});
}

// Each layer has a single 2x P3 rendition, so an export of these makes one file. The names l0.png,
// l1.png and so on let a test recognise the layers and their order.
std::vector<LayerRecord> layers(int count) {
    std::vector<LayerRecord> out;
    for (int i = 0; i < count; ++i)
        out.push_back(layer({rendition(2, 2, QStringLiteral("l%1.png").arg(i))}));
    return out;
}

// Plays the user. An unset answer stands for a cancelled panel, and the recorded messages show
// which kind of alert was raised: warnings for refused input, criticals for files that failed.
class FakeInteraction final : public KCTExportInteraction {
public:
    std::optional<KCTExportDestination> answer;
    int panelRuns = 0;
    QStringList warnings;
    QStringList criticals;

    std::optional<KCTExportDestination> runExportPanel() override {
        ++panelRuns;
        return answer;
    }
    void showErrorPromptWithMessage(const QString& message) override { warnings << message; }
    void showCriticalAlert(const QString& message) override { criticals << message; }
};

struct WriterCall {
    QString path;
    QString idiom;
    // 0 goes with the standard-quality file, 1 with the high-quality file and 2 with an export
    // that makes a single file.
    std::uint64_t renditionToExport;
    QStringList layerNames;
    double width, height;
    // Whether the source area's folder existed at the moment of the call.
    bool sourceAreaAlive;
};

} // namespace

class TestKCTExport : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString outFolder_;
    QString toolLog_;
    // Guards writes_ while the writer runs, in case the job calls it from another thread. The
    // tests read writes_ only after the finished callback.
    QMutex mutex_;
    std::vector<WriterCall> writes_;
    bool writerSucceeds_ = true;
    // Set only by the test that hands over a source area; while it is empty, sourceAreaAlive is
    // recorded as false.
    QString sourceAreaPath_;

    // A stand-in trelmak: records its arguments, notes whether the package it was given
    // exists, and exits with the code given.
    QString tool(int exitCode) {
        // The exit code is part of the name, so scripts with different codes can exist side by
        // side within one test.
        const QString path = dir_.filePath(
            QStringLiteral("trelmak-%1-%2").arg(QTest::currentTestFunction()).arg(exitCode));
        QFile f(path);
        {
            f.open(QIODevice::WriteOnly);
            // Each run logs one argument per line, then "package-present" if the file after -c
            // exists, then "---" as the end mark. The first arg() fills every %1 with the log path
            // and the second fills %2; the %s for printf is left alone because arg() only replaces
            // numbered markers. The line on stderr shows that output there does not count as a
            // failure.
            f.write(QStringLiteral("#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
                                   "if [ -f \"$2\" ]; then echo package-present >> '%1'; fi\n"
                                   "echo --- >> '%1'\n"
                                   "echo 'noise on stderr' >&2\n"
                                   "exit %2\n")
                        .arg(toolLog_)
                        .arg(exitCode)
                        .toUtf8());
            // Closing writes out the buffered text, so the script is complete before anything
            // starts it.
            f.close();
            // A newly created file has no execute permission, and without it the script could not
            // be started.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return path;
    }

    // The returned function holds a pointer to this test object, so the job has to end before the
    // object goes away. The tests ensure that by waiting for the finished callback.
    KSTPackageWriter writer() {
        return [this](const QString& path, const QString& idiom,
                      const std::vector<LayerRecord>& records, const QStringList&, double w,
                      double h, std::uint64_t choice) {
            QStringList names;
            for (const auto& r : records)
                names << r->name();
            QMutexLocker lock(&mutex_);
            // The call is recorded before the failure switch is looked at, so refused writes are
            // counted too.
            writes_.push_back({path, idiom, choice, names, w, h,
                               !sourceAreaPath_.isEmpty() && QDir(sourceAreaPath_).exists()});
            if (!writerSucceeds_)
                return false;
            // A few real bytes are enough: the script only tests that the file exists.
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("package") > 0;
        };
    }

    // Runs an export to the end and gives the tool's runs, one argument list each.
    QList<QStringList> run(qint64 limit, const std::vector<LayerRecord>& records,
                           const std::shared_ptr<FakeInteraction>& ui, const QString& toolPath,
                           std::shared_ptr<foundation::TempArea> sourceArea = {}) {
        bool finished = false;
        KCTExportEnvironment env{ui, toolPath, std::move(sourceArea), [&] { finished = true; }};
        exportKCT(limit, writer(), records, {}, 1920, 1080, env);
        // Lets go of this function's own references to the interaction and the source area, so
        // that the wait below does not keep the area alive on the job's behalf.
        env = {};
        // A timeout is returned as a run with one odd argument, so that the caller's comparison
        // fails with a readable value.
        if (!QTest::qWaitFor([&] { return finished; }, 60000))
            return {{"timed out"}};
        QList<QStringList> runs;
        QFile log(toolLog_);
        // If no tool was ever started there is no log file, and the result is an empty list.
        if (log.open(QIODevice::ReadOnly)) {
            QStringList current;
            // A full run has nine items: eight arguments and "package-present". Index 1 is the
            // package path and index 3 the output path, which the tests rely on. Empty lines are
            // skipped, so an empty argument would not show up.
            for (const QByteArray& line : log.readAll().split('\n')) {
                if (line == "---") {
                    runs << current;
                    current.clear();
                } else if (!line.isEmpty()) {
                    current << QString::fromUtf8(line);
                }
            }
        }
        return runs;
    }

    std::shared_ptr<FakeInteraction> confirming(const QString& name = "Poster") {
        auto ui = std::make_shared<FakeInteraction>();
        ui->answer = KCTExportDestination{outFolder_, name};
        return ui;
    }

    // The trailing "package-present" makes each comparison also check that the package was on disk
    // while the tool ran. Compare it with runs that went through withoutPackagePaths().
    QStringList expectedRun(const QString& file, const char* scale, const char* gamut) {
        // The package path varies; checked separately.
        return {"-c",  "<package>",      "-o", QDir(outFolder_).filePath(file), "-s", scale, "-p",
                gamut, "package-present"};
    }
    // Works on a copy, so the caller can still read the real paths. The size check leaves the
    // one-item "timed out" run as it is.
    static QList<QStringList> withoutPackagePaths(QList<QStringList> runs) {
        for (auto& r : runs)
            if (r.size() > 1)
                r[1] = "<package>";
        return runs;
    }

private slots:
    // Runs before every test function and again before each data row. The rows of one function
    // share an output folder and a log name, so the old log is removed; otherwise the runs of
    // earlier rows would be counted again.
    void init() {
        outFolder_ = dir_.filePath(QStringLiteral("out-%1").arg(QTest::currentTestFunction()));
        QDir().mkpath(outFolder_);
        toolLog_ = dir_.filePath(QStringLiteral("log-%1").arg(QTest::currentTestFunction()));
        QFile::remove(toolLog_);
        writes_.clear();
        writerSucceeds_ = true;
        sourceAreaPath_.clear();
    }

    // A variant lists the file name, the scale, the gamut and the number that tells the package
    // writer which renditions to take.
    void variants_data() {
        QTest::addColumn<std::vector<LayerRecord>>("records");
        QTest::addColumn<QList<KCTExportVariant>>("expected");
        QTest::newRow("every layer one 2x P3")
            << std::vector{layer({rendition(2, 2)}), layer({rendition(2, 2)})}
            << QList<KCTExportVariant>{{"N.kct", 2.0, 2, 2}};
        // One layer with both scales is enough to split the export in two, although the other
        // layer has only a 1x rendition.
        QTest::newRow("one layer 1x and 2x")
            << std::vector{layer({rendition(1, 1), rendition(2, 1)}), layer({rendition(1, 1)})}
            << QList<KCTExportVariant>{{"N_StandardQuality.kct", 1.0, 1, 0},
                                       {"N_HighQuality.kct", 2.0, 1, 1}};
        // The standard file is expected in sRGB (1) even though its 1x rendition is P3; only the
        // high-quality file takes P3 (2).
        QTest::newRow("1x P3 and 2x P3")
            << std::vector{layer({rendition(1, 2), rendition(2, 2)})}
            << QList<KCTExportVariant>{{"N_StandardQuality.kct", 1.0, 1, 0},
                                       {"N_HighQuality.kct", 2.0, 2, 1}};
        QTest::newRow("1x sRGB only") << std::vector{layer({rendition(1, 1)})}
                                      << QList<KCTExportVariant>{{"N.kct", 1.0, 1, 2}};
        // Only a scale of exactly 2 selects a 2x file, so 3x ends up in the same 1x sRGB file as a
        // plain 1x rendition.
        QTest::newRow("3x is not 2x") << std::vector{layer({rendition(3, 1)})}
                                      << QList<KCTExportVariant>{{"N.kct", 1.0, 1, 2}};
        QTest::newRow("no layers")
            << std::vector<LayerRecord>{} << QList<KCTExportVariant>{{"N.kct", 1.0, 1, 2}};
    }
    // The result is copied into a QList because the expected column is one, and QCOMPARE needs
    // both sides to have the same type.
    void variants() {
        QFETCH(std::vector<LayerRecord>, records);
        QFETCH(QList<KCTExportVariant>, expected);
        const auto got = kctExportVariants(records, "N");
        QCOMPARE(QList<KCTExportVariant>(got.begin(), got.end()), expected);
    }

    void baseName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // null: refused
        // Looked up through the same text key rather than written out, so the rows hold for
        // whatever text the key gives.
        const QString fallback =
            foundation::text(foundation::L10nKey<0>("KCT_EXPORT_DEFAULT_FILENAME"));
        QTest::newRow("plain") << "Poster"
                               << "Poster";
        QTest::newRow("spaces and accents kept") << " Café Ω "
                                                 << " Café Ω ";
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("slash removed") << "a/b"
                                       << "ab";
        // The string is put together in pieces because a literal would end at the NUL.
        QTest::newRow("NUL removed") << QString("a") + QChar(0) + "b"
                                     << "ab";
        // Without the slash the text is "..x", and without its leading dots it is "x".
        QTest::newRow("parent then name") << "../x"
                                          << "x";
        QTest::newRow("hidden") << ".hidden"
                                << "hidden";
        QTest::newRow("only slashes") << "///" << fallback;
        QTest::newRow("three dots") << "..." << fallback;
        // A null QString marks a refusal. One or two dots are refused, also when slashes surround
        // them, while three dots count as an empty name and get the default.
        QTest::newRow("dot") << "." << QString();
        QTest::newRow("dot dot") << ".." << QString();
        QTest::newRow("dot dot behind slashes") << "/../" << QString();
    }
    void baseName() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const auto got = kctExportBaseName(typed);
        // isNull() and not isEmpty(), since only a null string stands for a refusal.
        if (expected.isNull())
            QVERIFY(!got);
        else
            QCOMPARE(got, std::optional<QString>(expected));
    }

    void toolArguments_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<qint64>("gamut");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("2x P3") << 2.0 << qint64(2) << QStringList{"-c", "in.kst", "-o", "out.kct",
                                                                  "-s", "2",      "-p", "P3"};
        QTest::newRow("1x sRGB") << 1.0 << qint64(1) << QStringList{"-c", "in.kst", "-o", "out.kct",
                                                                    "-s", "1",      "-p", "sRGB"};
        // A scale or gamut the tool has no value for falls back to 1 and sRGB.
        QTest::newRow("other values")
            << 3.0 << qint64(0)
            << QStringList{"-c", "in.kst", "-o", "out.kct", "-s", "1", "-p", "sRGB"};
    }
    void toolArguments() {
        QFETCH(double, scale);
        QFETCH(qint64, gamut);
        QFETCH(QStringList, expected);
        QCOMPARE(trelmakArguments("in.kst", "out.kct", scale, gamut), expected);
    }

    // Follows a plain export from start to end: five layers under a limit of five, one package,
    // one tool run and nothing left behind.
    void oneFileForUniformLayers() {
        auto ui = confirming();
        const auto runs = run(5, layers(5), ui, tool(0)); // exactly the limit passes
        QCOMPARE(ui->panelRuns, 1);
        QVERIFY(ui->warnings.isEmpty());
        QVERIFY(ui->criticals.isEmpty());
        QCOMPARE(withoutPackagePaths(runs),
                 QList<QStringList>{expectedRun("Poster.kct", "2", "P3")});
        QCOMPARE(writes_.size(), std::size_t(1));
        QCOMPARE(writes_[0].idiom, QStringLiteral("tv"));
        QCOMPARE(writes_[0].renditionToExport, 2u);
        QCOMPARE(writes_[0].width, 1920.0);
        QCOMPARE(writes_[0].height, 1080.0);
        QCOMPARE(QFileInfo(writes_[0].path).fileName(), QStringLiteral("kctExportTemp.kst"));
        // The tool was given the very file that the package writer had just made.
        QCOMPARE(runs[0][1], writes_[0].path);
        // The temporary package and its private folder are gone.
        QVERIFY(!QFileInfo::exists(writes_[0].path));
        // The package's parent folder has to go as well, not only the file in it.
        QVERIFY(!QFileInfo::exists(QFileInfo(writes_[0].path).path()));
    }

    // A single layer with 1x and 2x renditions splits the export. The standard file comes first,
    // in the log as well as in the writer's calls.
    void twoFilesInOrder() {
        auto ui = confirming();
        std::vector records{layer({rendition(1, 1, "a.png"), rendition(2, 1, "a@2x.png")}),
                            layer({rendition(1, 1, "b.png")})};
        const auto runs = run(5, records, ui, tool(0));
        QCOMPARE(withoutPackagePaths(runs),
                 (QList<QStringList>{expectedRun("Poster_StandardQuality.kct", "1", "sRGB"),
                                     expectedRun("Poster_HighQuality.kct", "2", "sRGB")}));
        QCOMPARE(writes_.size(), std::size_t(2));
        QCOMPARE(writes_[0].renditionToExport, 0u);
        QCOMPARE(writes_[1].renditionToExport, 1u);
        // Each file had a package of its own.
        QVERIFY(writes_[0].path != writes_[1].path);
    }

    // The check is count > limit, so a limit of 0 refuses one layer and a limit of -1 refuses even
    // an empty list (0 > -1).
    void layerLimit_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::newRow("4 layers, limit 3") << qint64(3) << 4 << "Cannot export more than 3 layers.";
        QTest::newRow("limit missing (0)") << qint64(0) << 1 << "Cannot export more than 0 layers.";
        QTest::newRow("negative limit") << qint64(-1) << 0 << "Cannot export more than -1 layers.";
    }
    void layerLimit() {
        QFETCH(qint64, limit);
        QFETCH(int, count);
        QFETCH(QString, message);
        auto ui = confirming();
        const auto runs = run(limit, layers(count), ui, tool(0));
        QCOMPARE(ui->warnings, QStringList{message});
        // The limit is checked before the panel opens, so the user is not asked for a name that
        // cannot be used.
        QCOMPARE(ui->panelRuns, 0);
        QVERIFY(runs.isEmpty());
        QVERIFY(writes_.empty());
    }

    // Cancelling is not an error: the panel ran once, but there is no alert, no package and no
    // tool run.
    void cancelWritesNothing() {
        auto ui = std::make_shared<FakeInteraction>(); // answers none
        const auto runs = run(5, layers(2), ui, tool(0));
        QCOMPARE(ui->panelRuns, 1);
        QVERIFY(runs.isEmpty() && writes_.empty());
        QVERIFY(ui->warnings.isEmpty() && ui->criticals.isEmpty());
    }

    void typedNames_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file"); // empty: refused
        QTest::newRow("empty uses the default") << ""
                                                << "Layered Image.kct";
        // Dropping the slashes gives "....etcx" and dropping the leading dots gives "etcx", so the
        // file stays inside the chosen folder.
        QTest::newRow("a path becomes one name") << "../../etc/x"
                                                 << "etcx.kct";
        QTest::newRow("dot dot refused") << ".."
                                         << "";
    }
    void typedNames() {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        auto ui = confirming(typed);
        const auto runs = run(5, layers(1), ui, tool(0));
        if (file.isEmpty()) {
            QCOMPARE(ui->warnings.size(), 1);
            QVERIFY(ui->warnings[0].contains(".."));
            QVERIFY(runs.isEmpty() && writes_.empty());
        } else {
            QVERIFY(ui->warnings.isEmpty());
            QCOMPARE(runs.size(), 1);
            // Index 3 is the value after -o; comparing the whole path also proves the folder.
            QCOMPARE(runs[0][3], QDir(outFolder_).filePath(file));
        }
    }

    // Every failing file gets its alert; the other file is still attempted, and no
    // temporary package stays behind.
    void failures_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("tool exits 1") << "tool";
        QTest::newRow("no tool there") << "missing";
        QTest::newRow("tool not executable") << "not executable";
        QTest::newRow("tool given without a path") << "bare name";
        QTest::newRow("package not written") << "writer";
    }
    void failures() {
        QFETCH(QString, failure);
        // Only the "tool" row gets a script that fails. The other rows start from a working one,
        // and all but "writer" replace its path below.
        QString toolPath = tool(failure == "tool" ? 1 : 0);
        if (failure == "missing")
            toolPath = dir_.filePath("no-such-trelmak");
        if (failure == "not executable") {
            toolPath = dir_.filePath("plain-file");
            QFile f(toolPath);
            // Opening for writing creates the file, without execute permission.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (failure == "bare name")
            toolPath = "sh"; // found on PATH, were the path not required to be absolute
        writerSucceeds_ = failure != "writer";
        auto ui = confirming();
        // 1x sRGB with 2x P3 makes two files, so each row below expects two alerts and two package
        // writes.
        std::vector records{layer({rendition(1, 1), rendition(2, 2)})};
        const auto runs = run(5, records, ui, toolPath);
        const QString alert = foundation::text(foundation::L10nKey<0>("ERROR_EXPORT_KCT"));
        QCOMPARE(ui->criticals, (QStringList{alert, alert}));
        // Both packages are written even when the tool is missing: the first failure does not stop
        // the second file, and a tool that cannot start is noticed only after its package exists.
        QCOMPARE(writes_.size(), std::size_t(2));
        for (const auto& w : writes_)
            QVERIFY(!QFileInfo::exists(QFileInfo(w.path).path()));
        // The script logs its arguments before it exits with 1, so that row shows two runs; in the
        // other rows the script never starts.
        QCOMPARE(runs.size(), failure == "tool" ? 2 : 0);
        QVERIFY(QDir(outFolder_).isEmpty());
    }

    // The caller may change or drop its records as soon as exportKCT() returns. The job must still
    // write the names l0.png and l1.png, which it can do only if it copied the records during the
    // call.
    void jobWorksOnItsOwnCopies() {
        auto ui = confirming();
        auto records = layers(2);
        auto area = foundation::TempArea::create("source");
        // Read before the area is moved into the environment below, and set before the export
        // starts because the writer looks at it.
        sourceAreaPath_ = area->path();
        bool finished = false;
        exportKCT(5, writer(), records, {}, 10, 10,
                  KCTExportEnvironment{ui, tool(0), std::move(area), [&] { finished = true; }});
        // Changes a record that the caller still shares, and then drops the whole list, while the
        // job may still be running.
        records[0]->setName("edited after the call");
        records.clear();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        QCOMPARE(writes_.size(), std::size_t(1));
        QCOMPARE(writes_[0].layerNames, (QStringList{"l0.png", "l1.png"}));
        QVERIFY(writes_[0].sourceAreaAlive);          // held by the job...
        QTRY_VERIFY(!QDir(sourceAreaPath_).exists()); // ... and let go after it
    }

    // The package utility's export: its limit comes from the settings, its packages from
    // the package writer, and the real tool compiles them.
    void utilityLimitFromTheSettings_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: the key is removed
        QTest::addColumn<QString>("message");
        // The text "fresh" is only a marker and is not stored: the row leaves the store untouched,
        // and its four layers must pass under the limit that the first run sets.
        QTest::newRow("fresh store") << QVariant(QStringLiteral("fresh")) << QString();
        QTest::newRow("user value 3") << QVariant(3) << "Cannot export more than 3 layers.";
        QTest::newRow("key missing") << QVariant() << "Cannot export more than 0 layers.";
    }
    void utilityLimitFromTheSettings() {
        QFETCH(QVariant, stored);
        QFETCH(QString, message);
        const QString store =
            dir_.filePath(QStringLiteral("settings-%1.ini").arg(QTest::currentDataTag()));
        BqDefaults::setStandardStorePath(store);
        if (stored != QVariant(QStringLiteral("fresh"))) {
            // The first run has to come before the row's change, so that the change is made to a
            // store that is already filled in.
            BqDefaults first; // the first-run step
            QSettings s(store, QSettings::IniFormat);
            if (stored.isValid())
                s.setValue("max_layer_count", stored);
            else
                s.remove("max_layer_count");
        }
        auto ui = confirming();
        bool finished = false;
        // The utility object lives only until the end of this statement, so the export must be
        // able to finish without it.
        BqTrelmak().exportKCTToUserSelectedPathFromLayers(
            layers(4), {}, 100, 100,
            KCTExportEnvironment{ui, tool(0), {}, [&] { finished = true; }});
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        // The store path is shared by the whole process. It is put back before the comparisons
        // because a failed QCOMPARE returns at once.
        BqDefaults::setStandardStorePath({});
        QCOMPARE(ui->warnings, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(ui->panelRuns, message.isEmpty() ? 1 : 0);
    }

    void utilityExportsThroughTheRealTool() {
        BqDefaults::setStandardStorePath(dir_.filePath("settings-real.ini"));
        auto ui = confirming();
        // Gives every rendition the size of the layer's frame, so a 1x and a 2x rendition of one
        // layer cover the same area.
        const auto record = [](std::vector<RenditionRecord> renditions, foundation::Rect frame) {
            auto l = MutableNamedLayerImage::withRenditions(renditions, frame.origin);
            for (auto& r : l->renditions())
                r->setSize(frame.size);
            return l;
        };
        // Front first: a layer whose renditions are both high quality, and a background
        // with a standard and a high-quality rendition.
        std::vector records{
            record({rendition(1, 2, "front.png"), rendition(2, 2, "front@2x.png")}, {1, 1, 2, 2}),
            record({rendition(1, 1, "back.png"), rendition(2, 1, "back@2x.png")}, {0, 0, 2, 2})};
        bool finished = false;
        BqTrelmak().exportKCTToUserSelectedPathFromLayers(
            records, {}, 2, 2,
            KCTExportEnvironment{ui, QStringLiteral(TRELMAK_PATH), {}, [&] { finished = true; }});
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        BqDefaults::setStandardStorePath({});
        QVERIFY(ui->criticals.isEmpty());
        // entryList() sorts by name, so the high-quality file is listed first although it is
        // exported second.
        QCOMPARE(QDir(outFolder_).entryList(QDir::Files),
                 (QStringList{"Poster_HighQuality.kct", "Poster_StandardQuality.kct"}));

        // Gives null when the catalog cannot be opened, which is why the callers test the pointer
        // before using it.
        auto layersOf = [&](const char* file) {
            foundation::ErrorPtr error;
            const auto catalog = glintra::GlxCatalog::open(
                foundation::Url(QDir(outFolder_).filePath(QString::fromLatin1(file))), &error);
            return catalog ? catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0) : nullptr;
        };
        const auto standard = layersOf("Poster_StandardQuality.kct");
        QVERIFY(standard && standard->layers()->size() == 2);
        // Back to front: the background's 1x, and no image for the front layer, whose
        // image set in the standard package lists none.
        QCOMPARE(standard->layers()->at(0)->scale, 1.0);
        QVERIFY(!standard->layers()->at(0)->image.isNull());
        QVERIFY(standard->layers()->at(1)->image.isNull());
        const auto high = layersOf("Poster_HighQuality.kct");
        QVERIFY(high && high->layers()->size() == 2);
        for (const auto& l : *high->layers()) {
            QCOMPARE(l->scale, 2.0);
            // The compiled catalog numbers gamuts differently from the records: P3 is 1 here and 2
            // there. The background's sRGB rendition is P3 as well, because the gamut is chosen
            // for the whole file.
            QCOMPARE(l->displayGamut, 1); // compiled to P3
            QVERIFY(!l->image.isNull());
        }
    }
};

QTEST_GUILESS_MAIN(TestKCTExport)
#include "tst_kctexport.moc"
