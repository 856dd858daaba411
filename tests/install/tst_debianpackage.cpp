// The Debian package as CPack makes it from this build: named and versioned, with library
// dependencies computed from the binaries and the few that no binary names, holding the
// programs, the libraries, Quillary's development files and the desktop files, and
// unpacking to a tree whose ELF files find their libraries.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "testprocess.h"

using testing_support::ProcessRun;
using testing_support::runProcess;

class TestDebianPackage : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString deb_;

    QString field(const QString& name) const {
        return runProcess(QStringLiteral("dpkg-deb"), {"-f", deb_, name}).output.trimmed();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString out = dir_.filePath(QStringLiteral("out"));
        const ProcessRun cpack =
            runProcess(QStringLiteral(CPACK_COMMAND), {"-G", "DEB", "-B", out, "--config",
                                                       KOLVANE_BINARY_DIR "/CPackConfig.cmake"});
        QVERIFY2(cpack.code == 0, qPrintable(cpack.output));
        const QStringList debs = QDir(out).entryList({QStringLiteral("kolvane_*.deb")});
        QCOMPARE(debs.size(), 1);
        deb_ = QDir(out).filePath(debs.front());
        QCOMPARE(debs.front(),
                 QStringLiteral("kolvane_" KOLVANE_VERSION "-1_%1.deb").arg(field("Architecture")));
    }

    void controlFields() {
        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("kolvane"));
        QCOMPARE(field(QStringLiteral("Version")), QStringLiteral(KOLVANE_VERSION "-1"));
        QCOMPARE(field(QStringLiteral("Section")), QStringLiteral("graphics"));
        const QStringList depends =
            field(QStringLiteral("Depends")).split(QStringLiteral(", "), Qt::SkipEmptyParts);
        // Computed from the binaries (with versions), and named by hand.
        for (const QString computed :
             {"libc6", "libqt6core6", "libqt6widgets6", "libqt6opengl6", "libzip4", "libstdc++6"}) {
            const QRegularExpression versioned(u'^' + QRegularExpression::escape(computed) +
                                               QStringLiteral(" \\(>= [^)]+\\)$"));
            QVERIFY2(depends.filter(versioned).size() == 1,
                     qPrintable(computed + u' ' + depends.join(u'|')));
        }
        QVERIFY2(depends.contains(QStringLiteral("qt6-qpa-plugins")),
                 qPrintable(depends.join(u'|')));
        // Packages are read straight from their archives: no unpacking tool is needed.
        QVERIFY2(!depends.contains(QStringLiteral("unzip")), qPrintable(depends.join(u'|')));
        // Nothing of this package's own libraries: they are inside it.
        QVERIFY2(depends.filter(QStringLiteral("kolvane")).isEmpty(),
                 qPrintable(depends.join(u'|')));
    }

    void contents_data() {
        QTest::addColumn<QString>("pattern"); // a path in the package, as a regular expression
        QTest::newRow("application") << "usr/bin/kolvane";
        QTest::newRow("conversion tool") << "usr/bin/trelmak";
        QTest::newRow("Quillary") << "usr/lib/[^/]*/?libQuillary\\.so\\.1\\.[0-9.]+";
        QTest::newRow("internal library") << "usr/lib/[^/]*/?libkolvane-compositing-gl\\.so";
        QTest::newRow("header") << "usr/include/quillary/stackedimage/quillary\\.h";
        QTest::newRow("CMake package") << "usr/lib/[^/]*/?cmake/Quillary/QuillaryConfig\\.cmake";
        QTest::newRow("version file")
            << "usr/lib/[^/]*/?cmake/Quillary/QuillaryConfigVersion\\.cmake";
        QTest::newRow("pkg-config") << "usr/lib/[^/]*/?pkgconfig/quillary\\.pc";
        QTest::newRow("desktop entry") << "usr/share/applications/kolvane\\.desktop";
        QTest::newRow("document types") << "usr/share/mime/packages/kolvane\\.xml";
        QTest::newRow("scalable icon") << "usr/share/icons/hicolor/scalable/apps/kolvane\\.svg";
        QTest::newRow("icon picture") << "usr/share/icons/hicolor/256x256/apps/kolvane\\.png";
    }
    void contents() {
        QFETCH(QString, pattern);
        const ProcessRun list = runProcess(QStringLiteral("dpkg-deb"), {"-c", deb_});
        QCOMPARE(list.code, 0);
        const QRegularExpression entry(QStringLiteral(" \\./%1$").arg(pattern),
                                       QRegularExpression::MultilineOption);
        QVERIFY2(entry.match(list.output).hasMatch(), qPrintable(list.output));
    }

    // The desktop, MIME and icon databases notice the files through their own packages'
    // triggers: the package brings no scripts but the library cache's.
    void noScriptsOfItsOwn() {
        const QString control = dir_.filePath(QStringLiteral("control"));
        QCOMPARE(runProcess(QStringLiteral("dpkg-deb"), {"-e", deb_, control}).code, 0);
        for (const QString& script :
             QDir(control).entryList({"preinst", "postinst", "prerm", "postrm"})) {
            QFile f(QDir(control).filePath(script));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            QVERIFY2(!text.contains(QStringLiteral("mime")) &&
                         !text.contains(QStringLiteral("desktop")) &&
                         !text.contains(QStringLiteral("icon")),
                     qPrintable(script + u'\n' + text));
        }
    }

    void unpackedElfFilesResolveTheirLibraries() {
        const QString root = dir_.filePath(QStringLiteral("root"));
        QCOMPARE(runProcess(QStringLiteral("dpkg-deb"), {"-x", deb_, root}).code, 0);
        int elves = 0;
        QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly) || f.read(4) != QByteArray("\x7f"
                                                                        "ELF"))
                continue;
            ++elves;
            const ProcessRun ldd = runProcess(QStringLiteral("ldd"), {path});
            QVERIFY2(ldd.code == 0 && !ldd.output.contains(QStringLiteral("not found")),
                     qPrintable(path + u'\n' + ldd.output));
        }
        QVERIFY(elves >= 3);
    }
};

QTEST_GUILESS_MAIN(TestDebianPackage)
#include "tst_debianpackage.moc"
