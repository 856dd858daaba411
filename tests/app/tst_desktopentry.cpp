// What `cmake --install` puts on the desktop: the application's entry, the three document
// types and the icon, consistent with each other and with the formats the program reads,
// and accepted by the freedesktop tools.

#include "document/layervalues.h"
#include "foundation/l10n.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace kolvane;

// Installs the build's desktop component into a temporary prefix and checks the files that land
// there. Qt Test runs initTestCase first, which fills the two paths the helpers read; if it fails,
// the other tests do not run. The helpers parse the entry and the type declarations afresh on each
// call, so the tests share no parsed state. The last test also has update-mime-database write its
// results into the same prefix.
class TestDesktopEntry : public QObject {
    Q_OBJECT

    QTemporaryDir prefix_;
    QString desktopFile_;
    QString mimeFile_;

    // Reports one number for all outcomes: -1 for a program that did not start, timed out or
    // crashed, otherwise its own exit code. Error output is merged into the result so that a
    // failing check can print it.
    static QString run(const QString& program, const QStringList& arguments, int* exitCode) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        // This is also false when the program could not be started, so a missing tool ends here
        // with Qt's error text as the output.
        if (!p.waitForFinished(60000)) {
            *exitCode = -1;
            return p.errorString();
        }
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAll());
    }

    // type -> glob patterns
    QMap<QString, QStringList> declaredTypes() const {
        QMap<QString, QStringList> types;
        QFile f(mimeFile_);
        if (!f.open(QIODevice::ReadOnly))
            return types;
        QXmlStreamReader xml(&f);
        QString current;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"mime-type") {
                current = xml.attributes().value(QStringLiteral("type")).toString();
                // Indexing inserts an empty list, so a type without any glob still counts as
                // declared.
                types[current];
            } else if (xml.name() == u"glob") {
                types[current] << xml.attributes().value(QStringLiteral("pattern")).toString();
            }
        }
        // A parse error discards what was read before it, so a half-read file cannot pass as a
        // shorter list of types.
        return xml.hasError() ? QMap<QString, QStringList>() : types;
    }

    // Takes the first line that starts with the key and "=", whatever group it is in. "Icon"
    // therefore does not match "Icon[de]=...". A missing file, a missing key and an empty value
    // all give an empty string.
    QString desktopValue(const QString& key) const {
        QFile f(desktopFile_);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
            if (line.startsWith(key + u'='))
                return line.mid(key.size() + 1);
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(prefix_.isValid());
        int code = 0;
        const QString out = run(QStringLiteral(CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(KOLVANE_BINARY_DIR),
                                 QStringLiteral("--component"), QStringLiteral("desktop"),
                                 QStringLiteral("--prefix"), prefix_.path()},
                                &code);
        QVERIFY2(code == 0, qPrintable(out));
        desktopFile_ = prefix_.filePath(QStringLiteral("share/applications/kolvane.desktop"));
        mimeFile_ = prefix_.filePath(QStringLiteral("share/mime/packages/kolvane.xml"));
        QVERIFY(QFile::exists(desktopFile_));
        QVERIFY(QFile::exists(mimeFile_));
    }

    // Each document format has one type, found by its extension, and the entry opens
    // exactly the declared types.
    void typesMatchTheFormats() {
        const auto types = declaredTypes();
        QCOMPARE(types.size(), 3);
        QStringList globs;
        for (const auto& patterns : types)
            globs << patterns;
        // Sorting makes the comparison independent of order. Duplicates stay in the list, so a
        // second glob for one format fails the test.
        globs.sort();
        QStringList expected;
        for (auto format : kAllLayeredFileFormats)
            expected << QStringLiteral("*.") + rawValue(format);
        expected.sort();
        QCOMPARE(globs, expected);

        // The list may end in a semicolon: "a;b;" must give two types, not a third empty one.
        QStringList opened =
            desktopValue(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
        opened.sort();
        QStringList declared = types.keys();
        declared.sort();
        QCOMPARE(opened, declared);
        // Files are handed over as paths, several at once.
        QVERIFY(desktopValue(QStringLiteral("Exec")).contains(QStringLiteral("%F")));
    }

    // The entry and the document types name the icon installed in the theme every desktop
    // falls back to: scalable, and drawn at 256 pixels.
    void iconIsInstalledInTheTheme() {
        QCOMPARE(desktopValue(QStringLiteral("Icon")), QStringLiteral("kolvane"));
        const QDir theme(prefix_.filePath(QStringLiteral("share/icons/hicolor")));
        QFile svg(theme.filePath(QStringLiteral("scalable/apps/kolvane.svg")));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&svg);
        while (!xml.atEnd() && !xml.isStartElement())
            xml.readNext();
        QCOMPARE(xml.name(), QStringLiteral("svg"));
        // The reader only reports errors in what it has parsed, so the rest of the file is read
        // before asking.
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

        const QImage png(theme.filePath(QStringLiteral("256x256/apps/kolvane.png")));
        // A missing or unreadable image has size 0 x 0 and fails here, before the pixels are
        // accessed.
        QCOMPARE(png.size(), QSize(256, 256));
        QVERIFY(png.hasAlphaChannel());
        QCOMPARE(qAlpha(png.pixel(0, 0)), 0); // drawn on a clear ground
        QCOMPARE(qAlpha(png.pixel(128, 128)), 255);
    }

    // The program takes the files the entry hands over; its help names them in its own
    // words.
    void programTakesFiles() {
        int code = 0;
        // Runs the program from the build tree, since only the desktop component was installed
        // into the prefix.
        const QString out =
            run(QStringLiteral(KOLVANE_BINARY_DIR "/src/app/kolvane"), {"--help"}, &code);
        QVERIFY2(code == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("[files...]")), qPrintable(out));
        QVERIFY2(out.contains(foundation::l10n::lookup("APP_ARGUMENT_FILES")), qPrintable(out));
    }

    void desktopToolsAcceptThem() {
        int code = 0;
        QString out = run(QStringLiteral("desktop-file-validate"), {desktopFile_}, &code);
        // The validator can print warnings and still exit with 0, so its output must be empty too.
        QVERIFY2(code == 0 && out.trimmed().isEmpty(), qPrintable(out));

        const QString mimeDir = prefix_.filePath(QStringLiteral("share/mime"));
        out = run(QStringLiteral("update-mime-database"), {mimeDir}, &code);
        QVERIFY2(code == 0, qPrintable(out));
        QFile globs(QDir(mimeDir).filePath(QStringLiteral("globs2")));
        QVERIFY(globs.open(QIODevice::ReadOnly));
        const QString table = QString::fromUtf8(globs.readAll());
        for (auto format : kAllLayeredFileFormats) {
            // Lines in globs2 read weight:type:pattern. Both %1 markers take the same value: for
            // "kst" the line "50:application/x-kolvane-kst:*.kst" matches. The multiline option
            // lets ^ and $ match at each line of the table.
            const QRegularExpression line(
                QStringLiteral("^\\d+:application/x-kolvane-%1:\\*\\.%1$").arg(rawValue(format)),
                QRegularExpression::MultilineOption);
            QVERIFY2(line.match(table).hasMatch(), qPrintable(rawValue(format)));
        }
        QFile icons(QDir(mimeDir).filePath(QStringLiteral("icons")));
        QVERIFY(icons.open(QIODevice::ReadOnly));
        QStringList named = QString::fromUtf8(icons.readAll()).split(u'\n', Qt::SkipEmptyParts);
        named.sort();
        QStringList expected;
        for (auto format : kAllLayeredFileFormats)
            expected << QStringLiteral("application/x-kolvane-%1:kolvane").arg(rawValue(format));
        expected.sort();
        // The whole list is compared, so a type without an icon fails, and so does an extra one.
        QCOMPARE(named, expected);
    }
};

// No display is needed: QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
