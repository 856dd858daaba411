// The zip library: archives that standard tools read back with the right entries and
// compression methods, the entry checks that run before any entry is read, and the
// reader that reads entries into memory after them.

#include "plovet/archivereader.h"
#include "plovet/plovet.h"
#include "testzips.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

// Declared before the first use in a test table, as an optimised build instantiates the
// container's type id there.
Q_DECLARE_METATYPE(std::vector<testing_support::ZipEntry>)
Q_DECLARE_METATYPE(std::vector<testing_support::RawZipEntry>)
Q_DECLARE_METATYPE(testing_support::RawZipEntry)

namespace {

using testing_support::ZipEntry;

bool makeZip(const QString& path, const std::vector<ZipEntry>& entries) {
    return testing_support::writeZip(path, entries);
}

// An entry as libzip reports it: the unpacked bytes and the compression method number, which the
// tests compare with ZIP_CM_STORE or ZIP_CM_DEFLATE.
struct ReadEntry {
    QByteArray data;
    int method;
};

// Reads a whole archive into a map sorted by entry name, so the order of entries in the file is
// not tested and of two entries with one name the later wins. ZIP_CHECKCONS makes libzip
// cross-check the headers on opening. An archive that does not open gives an empty map, which then
// fails the caller's name comparison or throws from its at().
std::map<QString, ReadEntry> readZip(const QString& path) {
    std::map<QString, ReadEntry> out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        // The buffer takes its length from the size in the directory; a folder entry has size 0
        // and gives empty data.
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out[QString::fromUtf8(st.name)] = {data, int(st.comp_method)};
    }
    // Closes the archive without writing anything back; it was only opened for reading.
    zip_discard(za);
    return out;
}

// Creates missing parent folders first, so a test can name a deep path directly. True means the
// whole of the data was accepted; the QFile closes on return, before the caller reads the file or
// changes its mode.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Bytes from a generator with a fixed seed: they do not compress, yet are the same in each run, so
// a failure can be repeated.
QByteArray noise(int size) {
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (auto& c : b)
        c = char(gen.bounded(256));
    return b;
}

// Packs a folder into the file at out. The library writes to a descriptor, which is opened and
// closed here; O_TRUNC drops what the file held before. If the file cannot be opened, the result
// is false and error stays untouched, so a test that also wants a message does not mistake this
// for a refusal by the library.
bool archive(const QString& folder, const QString& out, const QVariantMap& options,
             QString* error = nullptr) {
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = plovet::createStreamableZip(fd, folder, options, error);
    ::close(fd);
    return ok;
}

} // namespace

// The tests share one temporary folder, which goes with the object. Each test uses its own file
// names in it, and rows of one test may overwrite the same file, so no test may rely on what
// another left there.
class TestPlovet : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void archivesTheFolderContents() {
        const QString root = dir_.filePath("tree");
        // 21 bytes repeated 50 times, 1050 in all: enough repetition for deflate to win clearly
        // over store.
        const QByteArray json = QByteArray("{\n    \"layers\": []\n}\n").repeated(50);
        // The eight signature bytes followed by 4000 equal ones. The tail would deflate to almost
        // nothing, so finding this entry stored shows that the PNG rule decided and not the
        // fallback for data that does not shrink.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(4000, 'a');
        const QByteArray random = noise(5000);
        QVERIFY(writeFile(root + "/Contents.json", json));
        QVERIFY(writeFile(root + "/Layer 1.imagestacklayer/Content.imageset/ü 图.png", png));
        QVERIFY(writeFile(root + "/Layer 1.imagestacklayer/noise.bin", random));
        // A folder without files has to appear as an entry of its own, or it would be lost on
        // unpacking.
        QVERIFY(QDir().mkpath(root + "/empty"));
        const QString out = dir_.filePath("tree.kst");
        // Old bytes in the file must not survive.
        QVERIFY(writeFile(out, QByteArray(100000, 'x')));

        QString error;
        QVERIFY2(archive(root, out, plovet::packageOptions(), &error), qPrintable(error));

        const auto entries = readZip(out);
        QStringList names;
        for (const auto& [name, e] : entries)
            names << name;
        // The names come in map order, by character code: capitals before "empty/", a folder
        // before what it holds. Folders end in a slash, and the archived root has no entry itself.
        QCOMPARE(names, (QStringList{"Contents.json", "Layer 1.imagestacklayer/",
                                     "Layer 1.imagestacklayer/Content.imageset/",
                                     "Layer 1.imagestacklayer/Content.imageset/ü 图.png",
                                     "Layer 1.imagestacklayer/noise.bin", "empty/"}));
        QCOMPARE(entries.at("Contents.json").data, json);
        QCOMPARE(entries.at("Contents.json").method, ZIP_CM_DEFLATE);
        // PNG is stored whatever deflate would give; incompressible data falls back to store.
        QCOMPARE(entries.at("Layer 1.imagestacklayer/Content.imageset/ü 图.png").method,
                 ZIP_CM_STORE);
        QCOMPARE(entries.at("Layer 1.imagestacklayer/Content.imageset/ü 图.png").data, png);
        QCOMPARE(entries.at("Layer 1.imagestacklayer/noise.bin").method, ZIP_CM_STORE);
        QCOMPARE(entries.at("Layer 1.imagestacklayer/noise.bin").data, random);

        // A standard archive for the system tools.
        QProcess unzip;
        // With -t unzip unpacks every entry in memory and compares checksums, writing no files;
        // exit code 0 means it found nothing wrong. The test fails where the tool is not
        // installed.
        unzip.start("/usr/bin/unzip", {"-t", "-q", out});
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.exitCode(), 0);
    }

    // Entries carry the Unix permissions of the items they were made from, so whoever
    // unpacks the archive gets no folder open to everyone that was not so on disk.
    void entriesKeepTheItemsPermissions() {
        const QString root = dir_.filePath("modes");
        QVERIFY(writeFile(root + "/private/a.json", "{}"));
        QVERIFY(writeFile(root + "/shared/b.json", "{}"));
        // The modes are set outright after the files exist, so the umask of the test run has no
        // influence on the expected values.
        QCOMPARE(::chmod(QFile::encodeName(root + "/private").constData(), 0700), 0);
        QCOMPARE(::chmod(QFile::encodeName(root + "/shared").constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(root + "/private/a.json").constData(), 0600), 0);
        QCOMPARE(::chmod(QFile::encodeName(root + "/shared/b.json").constData(), 0644), 0);
        const QString out = dir_.filePath("modes.zip");
        QVERIFY(archive(root, out, plovet::packageOptions()));

        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(out).constData(), ZIP_RDONLY, &err);
        QVERIFY(za);
        // File type and permission bits together, as in st_mode: a folder with 0700 is 040700. The
        // comparison of whole maps also catches a missing or an extra entry.
        const std::map<QString, std::uint32_t> expected{{"private/", S_IFDIR | 0700},
                                                        {"private/a.json", S_IFREG | 0600},
                                                        {"shared/", S_IFDIR | 0755},
                                                        {"shared/b.json", S_IFREG | 0644}};
        std::map<QString, std::uint32_t> found;
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            QCOMPARE(zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &system, &attributes),
                     0);
            QCOMPARE(int(system), int(ZIP_OPSYS_UNIX));
            // For entries marked as Unix the upper 16 bits of the external attributes hold the
            // mode; the lower half holds DOS flags and is shifted out.
            found[QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0))] = attributes >> 16;
        }
        zip_discard(za);
        QCOMPARE(found, expected);
    }

    void withoutRecompressionEverythingIsStored() {
        const QString root = dir_.filePath("plain");
        // 3000 spaces would deflate very well, so a stored entry can only come from the empty
        // options.
        QVERIFY(writeFile(root + "/a.json", QByteArray(3000, ' ')));
        const QString out = dir_.filePath("plain.zip");
        QVERIFY(archive(root, out, {}));
        QCOMPARE(readZip(out).at("a.json").method, ZIP_CM_STORE);
    }

    void refusesWhatItCannotArchive_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("no central directory") << "nocd";
    }
    void refusesWhatItCannotArchive() {
        QFETCH(QString, what);
        // A folder for each row, so that the link or pipe of one row does not spoil the tree of
        // the next.
        QTemporaryDir tmp;
        const QString root = tmp.filePath("tree");
        QVERIFY(writeFile(root + "/Contents.json", "{}"));
        QVariantMap options = plovet::packageOptions();
        // The tree and options start out good and each row breaks one thing. The first three
        // change the tree; the last leaves it alone and only sets an option that is refused.
        if (what == "link")
            QVERIFY(QFile::link("/etc/hostname", root + "/leak.png"));
        else if (what == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
        else if (what == "missing")
            QVERIFY(QDir(root).removeRecursively());
        else
            options[plovet::kNoCentralDirectory] = 1;
        QString error;
        QVERIFY(!archive(root, tmp.filePath("out.zip"), options, &error));
        QVERIFY(!error.isEmpty());
    }

    void checksEntriesBeforeExtraction_data() {
        QTest::addColumn<std::vector<ZipEntry>>("entries");
        QTest::addColumn<bool>("accepted");
        const QByteArray d = "data";
        // The fields are name, content and Unix mode. The name "b..c.png" is there to show that
        // two dots inside a name are fine; only ".." as a whole path component is refused below.
        QTest::newRow("plain tree")
            << std::vector<ZipEntry>{{"Contents.json", d}, {"a/", {}, 040755}, {"a/b..c.png", d}}
            << true;
        QTest::newRow("absolute") << std::vector<ZipEntry>{{"/etc/passwd", d}} << false;
        QTest::newRow("parent") << std::vector<ZipEntry>{{"../evil", d}} << false;
        QTest::newRow("inner parent") << std::vector<ZipEntry>{{"a/../../evil", d}} << false;
        // The name is a\..\evil: on Linux a single odd file name, but a path out of the folder for
        // a tool that treats backslashes as separators.
        QTest::newRow("backslash") << std::vector<ZipEntry>{{"a\\..\\evil", d}} << false;
        // A link entry carries its target as content, and the type sits in the mode: 0120000 is a
        // link, 010000 a FIFO and 020000 a character device in the rows that follow.
        QTest::newRow("symbolic link")
            << std::vector<ZipEntry>{{"Contents.json", "/etc/hostname", 0120777}} << false;
        QTest::newRow("fifo") << std::vector<ZipEntry>{{"pipe", {}, 010644}} << false;
        QTest::newRow("device") << std::vector<ZipEntry>{{"dev", {}, 020644}} << false;
    }
    void checksEntriesBeforeExtraction() {
        QFETCH(std::vector<ZipEntry>, entries);
        QFETCH(bool, accepted);
        const QString path = dir_.filePath(QString("check-%1.zip").arg(QTest::currentDataTag()));
        QVERIFY(makeZip(path, entries));
        QString problem;
        QCOMPARE(plovet::checkArchive(path, {}, &problem), accepted);
        // A message must be given exactly when the archive is refused.
        QCOMPARE(problem.isEmpty(), accepted);
    }

    void refusesEncryptedEntries() {
        const QString path = dir_.filePath("secret.zip");
        // The last field asks for encryption. A libzip built without it cannot make the input, so
        // the test is skipped then and does not fail.
        if (!makeZip(path, {{"Contents.json", "{}", 0100644, true}}))
            QSKIP("this libzip cannot write encrypted entries");
        QVERIFY(!plovet::checkArchive(path));
    }

    // What an entry really holds counts, not what its headers claim: an extraction tool
    // writes the data whatever size the headers give.
    void refusesEntriesThatHoldMoreThanTheyDeclare_data() {
        using testing_support::RawZipEntry;
        QTest::addColumn<std::vector<RawZipEntry>>("entries");
        QTest::addColumn<bool>("accepted");
        // One mebibyte of zeros, which deflates to about a kilobyte. The rows that declare 1000
        // bytes therefore hold 1048576, over a thousand times as much.
        const QByteArray zeros(1 << 20, '\0');
        QTest::newRow("honest stored and deflated")
            << std::vector<RawZipEntry>{{"a.png", zeros, 0}, {"b.json", zeros, 8}} << true;
        QTest::newRow("deflated, declares 1000 bytes")
            << std::vector<RawZipEntry>{{"a.json", zeros, 8, {}, 1000}} << false;
        QTest::newRow("stored, declares 1000 bytes")
            << std::vector<RawZipEntry>{{"a.png", zeros, 0, {}, 1000}} << false;
        // The declared size of 4 fits the content, so the method is the only reason left for
        // refusing this entry.
        QTest::newRow("method nothing here reads")
            << std::vector<RawZipEntry>{{"a.json", "data", 6, "packed", 4}} << false;
    }
    void refusesEntriesThatHoldMoreThanTheyDeclare() {
        QFETCH(std::vector<testing_support::RawZipEntry>, entries);
        QFETCH(bool, accepted);
        const QString path = dir_.filePath("raw.zip");
        QVERIFY(testing_support::writeRawZip(path, entries));
        QString problem;
        QCOMPARE(plovet::checkArchive(path, {}, &problem), accepted);
        QCOMPARE(problem.isEmpty(), accepted);
    }

    // libzip and an extraction tool would both see "x" here; the name is refused whole,
    // wherever the archive's end records put its directory.
    void refusesNamesWithANul_data() {
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<bool>("zip64");
        QTest::newRow("plain end") << QByteArray() << false;
        // The comment follows the real end record and begins with the same signature. A search
        // from the end of the file meets this false one first, and must not look for the directory
        // where it points.
        QTest::newRow("comment that looks like an end")
            << QByteArray("PK\x05\x06 and more") << false;
        QTest::newRow("zip64 end") << QByteArray() << true;
    }
    void refusesNamesWithANul() {
        QFETCH(QByteArray, comment);
        QFETCH(bool, zip64);
        const testing_support::RawZipEnd end{comment, zip64};
        const QString path = dir_.filePath("nul.zip");
        // First the same archive with the plain name "x", which has to pass. The refusal after it
        // is then due to the name and not to the unusual end.
        QVERIFY(testing_support::writeRawZip(path, {{"Contents.json", "{}"}, {"x", "data"}}, end));
        QVERIFY(plovet::checkArchive(path));
        // The length 16 is needed: without it QByteArray would stop at the NUL, and the name would
        // be the harmless "x" again.
        QVERIFY(testing_support::writeRawZip(
            path, {{"Contents.json", "{}"}, {QByteArray("x\0/../../escaped", 16), "data"}}, end));
        QString problem;
        QVERIFY(!plovet::checkArchive(path, {}, &problem));
        // The name also contains ".." components, so the message is checked to make sure that the
        // NUL was what got it refused.
        QVERIFY2(problem.contains("NUL"), qPrintable(problem));
    }

    void refusesArchivesOverTheLimits() {
        const QString path = dir_.filePath("many.zip");
        std::vector<ZipEntry> entries;
        for (int i = 0; i < 4; ++i)
            entries.push_back({QByteArray("f") + QByteArray::number(i), QByteArray(1000, 'z')});
        QVERIFY(makeZip(path, entries));
        // The limits are the number of entries and their total size, both inclusive: 4 entries of
        // 1000 bytes fit {4, 4000} exactly, and lowering either by one refuses the archive.
        QVERIFY(plovet::checkArchive(path, {4, 4000}));
        QVERIFY(!plovet::checkArchive(path, {3, 4000})); // entries
        QVERIFY(!plovet::checkArchive(path, {4, 3999})); // total size
    }

    // The reader inflates nothing up front; each read is bounded by the entry's declared
    // size and gives the bytes only when the entry holds exactly what it declares.
    void readerBoundsEveryRead_data() {
        using testing_support::RawZipEntry;
        QTest::addColumn<RawZipEntry>("entry");
        QTest::addColumn<quint64>("maxBytes");
        QTest::addColumn<QString>("problem"); // empty: read whole
        // 4003 bytes, the number the last row's message has to name.
        const QByteArray text = QByteArray(4000, 'a') + "end";
        QTest::newRow("honest") << RawZipEntry{"a", text, 8} << quint64(1 << 20) << "";
        QTest::newRow("larger than allowed")
            << RawZipEntry{"a", text, 8} << quint64(100) << "larger than 100 bytes";
        // The allowance of 1 << 20 is far above both the real and the declared size here and in
        // the next row, so only the mismatch between those two can stop the read.
        QTest::newRow("holds more than declared")
            << RawZipEntry{"a", text, 8, {}, 10} << quint64(1 << 20)
            << "holds more than the 10 bytes it declares";
        QTest::newRow("holds less than declared")
            << RawZipEntry{"a", text, 8, {}, 9000} << quint64(1 << 20)
            << "holds 4003 bytes, not the 9000 it declares";
    }
    // Reads the single entry twice. The first read treats its limit as a bound the entry must
    // keep; the second, with the last argument true, takes it as the length to cut at, and so
    // gives "aaa" in every row, even where the first read was refused.
    void readerBoundsEveryRead() {
        QFETCH(testing_support::RawZipEntry, entry);
        QFETCH(quint64, maxBytes);
        QFETCH(QString, problem);
        const QString path = dir_.filePath("bounded.zip");
        QVERIFY(testing_support::writeRawZip(path, {entry}));
        QString why;
        // Opening succeeds even for entries that misstate their size, since their data is not
        // unpacked yet; the mismatch shows only in read().
        const auto reader = plovet::ArchiveReader::open(path, {}, &why);
        QVERIFY2(reader, qPrintable(why));
        QCOMPARE(reader->entries().size(), std::size_t(1));
        const auto bytes = reader->read(0, maxBytes, &why);
        if (problem.isEmpty()) {
            QCOMPARE(bytes, std::optional<QByteArray>(entry.content));
        } else {
            QVERIFY(!bytes);
            // "No error" is libzip's text for error code zero. It would appear if a refusal made
            // by the reader itself were reported through libzip's error state.
            QVERIFY2(why.contains(problem) && !why.contains("No error"), qPrintable(why));
        }
        // The start of an entry is read whatever it declares.
        QCOMPARE(reader->read(0, 3, &why, true), std::optional<QByteArray>("aaa"));
    }

    // Anything but a regular file is refused unread, at once: a FIFO would wait for a
    // writer.
    void readerAndCheckRefuseWhatIsNoFile() {
        const QString fifo = dir_.filePath("pipe.zip");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString why;
        QVERIFY(!plovet::ArchiveReader::open(fifo, {}, &why));
        QVERIFY2(why.contains("regular"), qPrintable(why));
        QVERIFY(!plovet::checkArchive(fifo, {}, &why));
        // A folder and a missing path are refused as well; only the refusal counts here, as why
        // may still hold the earlier text.
        QVERIFY(!plovet::ArchiveReader::open(dir_.path(), {}, &why));
        QVERIFY(!plovet::ArchiveReader::open(dir_.filePath("none.zip"), {}, &why));
    }

    void refusesDamagedFiles_data() {
        QTest::addColumn<int>("keep"); // bytes kept of a good archive; -1: not a zip at all
        QTest::newRow("truncated in the data") << 60;
        // Cuts 30 bytes off the end. A plain end record takes 22, so the cut removes it and
        // reaches into the directory before it.
        QTest::newRow("central directory cut") << -2;
        QTest::newRow("not a zip") << -1;
    }
    void refusesDamagedFiles() {
        QFETCH(int, keep);
        const QString good = dir_.filePath("good.zip");
        // The 2000 bytes of noise do not shrink, which keeps the archive far longer than the 60
        // bytes kept in the first row; the directory, written after the data, is then gone.
        QVERIFY(makeZip(good, {{"Contents.json", QByteArray(500, '{')}, {"b", noise(2000)}}));
        QFile f(good);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        if (keep == -1)
            bytes = "just text, no archive";
        else if (keep == -2)
            bytes.chop(30);
        else
            bytes.truncate(keep);
        const QString bad = dir_.filePath("bad.zip");
        QVERIFY(writeFile(bad, bytes));
        QVERIFY(!plovet::checkArchive(bad));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlovet)
#include "tst_plovet.moc"
