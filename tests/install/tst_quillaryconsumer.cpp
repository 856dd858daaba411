// Quillary as another program uses it: this build installed into a temporary prefix, a
// separate CMake project configured against that prefix alone (the CMake package, its
// version file and the pkg-config file), built, and run. The program binds a two-layer
// stack to a view and checks the view's pictures drawn offscreen.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "testprocess.h"

using testing_support::ProcessRun;
using testing_support::runProcess;

class TestQuillaryConsumer : public QObject {
    Q_OBJECT

    QTemporaryDir prefix_;
    QTemporaryDir build_;

    // A failure message is cut short, and a compiler's first error comes late in it: a
    // failed run prints its whole output.
    static ProcessRun
    run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        ProcessRun r = runProcess(program, arguments, env);
        if (r.code != 0)
            qWarning().noquote() << r.output;
        return r;
    }

private slots:
    void initTestCase() {
        QVERIFY(prefix_.isValid() && build_.isValid());
        const ProcessRun install =
            run(QStringLiteral(CMAKE_COMMAND),
                {"--install", KOLVANE_BINARY_DIR, "--prefix", prefix_.path()});
        QVERIFY2(install.code == 0, qPrintable(install.output));
    }

    void consumerBuildsAgainstTheInstalledPackage() {
        // Only the prefix: no package registry, no folders of the system's own packages
        // that could hold another Quillary.
        QStringList configure{"-S",
                              CONSUMER_SOURCE_DIR,
                              "-B",
                              build_.path(),
                              "-G",
                              CONSUMER_GENERATOR,
                              "-DCMAKE_BUILD_TYPE=Debug",
                              "-DCMAKE_CXX_COMPILER=" CONSUMER_CXX_COMPILER,
                              "-DCMAKE_PREFIX_PATH=" + prefix_.path(),
                              "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
                              "-DCMAKE_CXX_FLAGS=" CONSUMER_COMPILE_FLAGS,
                              "-DCMAKE_EXE_LINKER_FLAGS=" CONSUMER_LINK_FLAGS};
        if (!QByteArray(CONSUMER_COMPILER_LAUNCHER).isEmpty())
            configure << "-DCMAKE_CXX_COMPILER_LAUNCHER=" CONSUMER_COMPILER_LAUNCHER;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PKG_CONFIG_PATH"));
        ProcessRun r = run(QStringLiteral(CMAKE_COMMAND), configure, env);
        QVERIFY2(r.code == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains(QStringLiteral("Found quillary, version")),
                 qPrintable(r.output));
        r = run(QStringLiteral(CMAKE_COMMAND), {"--build", build_.path()}, env);
        QVERIFY2(r.code == 0, qPrintable(r.output));
        // The package points at the prefix, not at this build.
        QFile cache(QDir(build_.path()).filePath(QStringLiteral("CMakeCache.txt")));
        QVERIFY(cache.open(QIODevice::ReadOnly));
        const QByteArray entries = cache.readAll();
        QVERIFY(entries.contains(QDir(prefix_.path()).filePath("lib/cmake/Quillary").toUtf8()));
    }

    void consumerDrawsTheStack_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("CMake package") << QStringLiteral("consumer");
        QTest::newRow("pkg-config") << QStringLiteral("consumer_pc");
    }
    void consumerDrawsTheStack() {
        QFETCH(QString, program);
        const QString path = QDir(build_.path()).filePath(program);
        if (!QFile::exists(path))
            QSKIP("not built");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        // The software OpenGL driver unloads what it keeps before the leak checker runs,
        // which then reports it without a place to suppress it by; the library's own tests
        // check its leaks.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        QStringList arguments;
        if (const QByteArray dir = qgetenv("KOLVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            arguments << QString::fromLocal8Bit(dir);
        }
        const ProcessRun r = run(path, arguments, env);
        QVERIFY2(r.code == 0, qPrintable(r.output));
        QCOMPARE(r.output.count(QStringLiteral(", expected ")), 4);
    }
};

QTEST_GUILESS_MAIN(TestQuillaryConsumer)
#include "tst_quillaryconsumer.moc"
