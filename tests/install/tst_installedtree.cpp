// The programs as `cmake --install` leaves them: this build installed into a temporary
// prefix, every ELF file in it resolving its libraries without help from the build tree,
// the installed trelmak compiling a package whose output opens, and the installed kolvane
// opening that output in a window on the display, with the application's icon.

#include "document/bqdefaults.h"
#include "document/bqtrelmak.h"
#include "glintra/catalog.h"
#include "packagefixtures.h"
#include "testpictures.h"
#include "testprocess.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace kolvane;
using testing_support::ProcessRun;
using testing_support::runProcess;

namespace {

// The environment of a user's shell: no library path that could stand in for a run path,
// settings in a folder of the test's own, and a session bus address, as a desktop gives
// one. Without an address the D-Bus library launches a bus itself when the first window
// shows, by forking the program while its reading threads allocate; in a sanitized build
// the child can hang on the allocator's lock before it runs anything, and the program
// waits for it and shows no window. The address leads nowhere: nothing here needs a bus.
QProcessEnvironment userEnvironment(const QString& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + folder + QStringLiteral("/no-session-bus"));
    return env;
}

bool isElf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f"
                                                                  "ELF");
}

} // namespace

class TestInstalledTree : public QObject {
    Q_OBJECT

    QTemporaryDir prefix_;
    QTemporaryDir work_;
    QString bin(const QString& name) const { return prefix_.filePath("bin/" + name); }
    QString work(const QString& name) const { return work_.filePath(name); }

    // The compiled picture of a two-layer package, made by the installed trelmak.
    QString compiled_;

private slots:
    void initTestCase() {
        QVERIFY(prefix_.isValid() && work_.isValid());
        BqDefaults::setStandardStorePath(work("settings.ini"));
        const ProcessRun install =
            runProcess(QStringLiteral(CMAKE_COMMAND),
                       {"--install", KOLVANE_BINARY_DIR, "--prefix", prefix_.path()});
        QVERIFY2(install.code == 0, qPrintable(install.output));
    }

    // Each ELF file finds every library it needs, ours inside the prefix and none in the
    // build or source tree: the run paths are relative to the file's own place, so the tree
    // works wherever it is.
    // The application runs the tool from its own folder.
    void everyElfFileResolvesItsLibraries() {
        QStringList elves;
        QDirIterator it(prefix_.path(), QDir::Files | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString f = it.next(); isElf(f))
                elves << QDir(prefix_.path()).relativeFilePath(f);
        elves.sort();
        for (const char* expected : {"bin/kolvane", "bin/trelmak"})
            QVERIFY2(elves.contains(QLatin1String(expected)), qPrintable(elves.join(u' ')));
        QVERIFY2(elves.filter(QRegularExpression("/libQuillary\\.so\\.1\\.")).size() == 1,
                 qPrintable(elves.join(u' ')));

        const QProcessEnvironment env = userEnvironment(work_.path());
        const QStringList forbidden{QStringLiteral(KOLVANE_BINARY_DIR),
                                    QStringLiteral(KOLVANE_SOURCE_DIR)};
        const QString prefix = QFileInfo(prefix_.path()).canonicalFilePath() + u'/';
        const QRegularExpression ours(QStringLiteral("^lib(kolvane-|Quillary)"));
        const QRegularExpression resolved(QStringLiteral("=> (/\\S+)"));
        const QRegularExpression runPath(QStringLiteral("\\((?:RUNPATH|RPATH)\\).*\\[(.*)\\]"));
        for (const QString& elf : elves) {
            const QString path = prefix_.filePath(elf);
            const ProcessRun ldd = runProcess(QStringLiteral("ldd"), {path}, env);
            QVERIFY2(ldd.code == 0, qPrintable(elf + u'\n' + ldd.output));
            QVERIFY2(!ldd.output.contains(QStringLiteral("not found")),
                     qPrintable(elf + u'\n' + ldd.output));
            for (auto m = resolved.globalMatch(ldd.output); m.hasNext();) {
                const QString lib = QFileInfo(m.next().captured(1)).canonicalFilePath();
                for (const QString& tree : forbidden)
                    QVERIFY2(!lib.startsWith(tree), qPrintable(elf + " loads " + lib));
                // Our own libraries come from this tree, not from another installation.
                if (ours.match(QFileInfo(lib).fileName()).hasMatch())
                    QVERIFY2(lib.startsWith(prefix), qPrintable(elf + " loads " + lib));
            }
            const ProcessRun dynamic = runProcess(QStringLiteral("readelf"), {"-d", path});
            QCOMPARE(dynamic.code, 0);
            for (auto m = runPath.globalMatch(dynamic.output); m.hasNext();)
                for (const QString& entry : m.next().captured(1).split(u':'))
                    QVERIFY2(entry.startsWith(QStringLiteral("$ORIGIN")),
                             qPrintable(elf + " searches " + entry));
        }
        QCOMPARE(QFileInfo(bin("trelmak")).absolutePath(),
                 QFileInfo(bin("kolvane")).absolutePath());
    }

    void installedTrelmakCompilesAPackage() {
        using fixtures::layer;
        using fixtures::rendition;
        const QString package = work("Two.kst");
        const std::vector<LayerRecord> layers{
            layer({rendition("front.png", 1, 1, Qt::blue, 120, 80)}, {100, 60, 120, 80}),
            layer({rendition("back.png", 1, 1, Qt::red, 320, 200)}, {0, 0, 320, 200}),
        };
        QVERIFY(BqTrelmak().exportKSTToPath(package, "tv", layers, {}, 320, 200));

        const QString out = work("Two.kct");
        const ProcessRun r =
            runProcess(bin("trelmak"), {"-c", package, "-o", out, "-s", "1", "-p", "sRGB"},
                       userEnvironment(work_.path()));
        QVERIFY2(r.code == 0, qPrintable(r.output));
        foundation::ErrorPtr error;
        const auto catalog = glintra::GlxCatalog::open(foundation::Url(out), &error);
        QVERIFY(catalog);
        const auto stack = catalog->defaultLayerStackWithScaleFactor(1.0, 0, 0, 0, 0);
        QVERIFY(stack && stack->layers() && stack->layers()->size() == 2);
        QCOMPARE(stack->layers()->front()->image.width(), 320); // back to front
        compiled_ = out;
    }

    // The window shows the document, under its name and with the application's icon, and
    // no alert comes up beside it.
    void installedKolvaneOpensTheCompiledPicture() {
        if (compiled_.isEmpty())
            QSKIP("no compiled picture");
        QProcess app;
        app.setProcessEnvironment(userEnvironment(work_.path()));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(bin("kolvane"), {compiled_});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        const auto stop = qScopeGuard([&] {
            app.terminate();
            if (!app.waitForFinished(10000)) {
                app.kill();
                app.waitForFinished();
            }
        });

        // The program's visible top-level windows.
        ProcessRun search;
        const auto findWindows = [&] {
            search = runProcess(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid",
                                                            QString::number(app.processId())});
            return search.output.split(u'\n', Qt::SkipEmptyParts);
        };
        QStringList windows;
        QElapsedTimer clock;
        clock.start();
        while (windows.isEmpty() && app.state() == QProcess::Running && clock.elapsed() < 60000) {
            QTest::qWait(250);
            windows = findWindows();
        }
        QVERIFY2(!windows.isEmpty(),
                 qPrintable(search.output + u'\n' + QString::fromUtf8(app.readAll())));
        QTest::qWait(1000); // an alert would come up by now
        windows = findWindows();
        QVERIFY2(windows.size() == 1, qPrintable(search.output));
        const QString window = windows.front().trimmed();

        const QString title =
            runProcess(QStringLiteral("xdotool"), {"getwindowname", window}).output;
        QVERIFY2(title.contains(QStringLiteral("Two.kct")), qPrintable(title));
        // The icon's first picture: its width and height.
        const ProcessRun props =
            runProcess(QStringLiteral("xprop"), {"-id", window, "-f", "_NET_WM_ICON", "32c",
                                                 " = $0, $1\\n", "WM_CLASS", "_NET_WM_ICON"});
        QVERIFY2(props.output.contains(QStringLiteral("\"kolvane\"")), qPrintable(props.output));
        QVERIFY2(props.output.contains(QStringLiteral("_NET_WM_ICON(CARDINAL) = 256, 256")),
                 qPrintable(props.output));

        // What the window shows once the document has loaded: more than one flat colour.
        QImage picture;
        QSet<QRgb> colours;
        clock.restart();
        while (colours.size() < 16 && clock.elapsed() < 20000) {
            QTest::qWait(500);
            picture = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
            colours.clear();
            for (int y = 0; y < picture.height(); y += 4)
                for (int x = 0; x < picture.width(); x += 4)
                    colours.insert(picture.pixel(x, y));
        }
        QVERIFY(testing_support::keepPicture(picture, QStringLiteral("installed-kolvane")));
        QVERIFY2(colours.size() >= 16, qPrintable(QString::number(colours.size())));
        QCOMPARE(app.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestInstalledTree)
#include "tst_installedtree.moc"
