// Shared platform values: exact geometry with agreeing hashes, transforms, image handles,
// decoding limits, the wide-gamut test, file errors, queues and private temporary areas.

#include "foundation/error.h"
#include "foundation/filetype.h"
#include "foundation/geometry.h"
#include "foundation/image.h"
#include "foundation/queues.h"
#include "foundation/temparea.h"
#include "foundation/transform3d.h"
#include "foundation/url.h"
#include "testimages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace foundation;

// Checks the shared value types and small services one behaviour at a time, each slot building its
// own input so that no state passes between them. Where a slot has a twin ending in _data, Qt Test
// runs the twin first to fill a table, then calls the slot once per row, and QFETCH reads the
// columns by name. The two declarations here let Rect and Transform3D travel through those tables
// as QVariant values. Slots about files, queues and temporary areas use inner scopes, because what
// they check happens when an object is destroyed.
Q_DECLARE_METATYPE(foundation::Rect)
Q_DECLARE_METATYPE(foundation::Transform3D)

class TestFoundation : public QObject {
    Q_OBJECT

private slots:
    void rectEqualityIsExact_data() {
        QTest::addColumn<Rect>("a");
        QTest::addColumn<Rect>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << Rect(0, 0, 100, 100) << Rect(0, 0, 100, 100) << true;
        // Doubles near 100 are about 1.4e-14 apart, so a nudge of 1e-13 is a different value and
        // not a rounding of 100. A comparison with any usual tolerance would call these two equal.
        QTest::newRow("nudged width")
            << Rect(0, 0, 100, 100) << Rect(0, 0, 100.0000000000001, 100) << false;
        QTest::newRow("nudged origin") << Rect(1e-300, 0, 1, 1) << Rect(0, 0, 1, 1) << false;
        // The two zeros compare equal although their bits differ, so this row also requires the
        // hash to agree for them. A hash over the raw bytes would fail here.
        QTest::newRow("signed zero") << Rect(-0.0, 0, 1, 1) << Rect(0.0, 0, 1, 1) << true;
        // NaN is unequal to itself, so a Rect holding one does not even match a Rect built the
        // same way.
        QTest::newRow("NaN") << Rect(NAN, 0, 1, 1) << Rect(NAN, 0, 1, 1) << false;
    }
    void rectEqualityIsExact() {
        QFETCH(Rect, a);
        QFETCH(Rect, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Only equal values must share a hash. Unequal ones may collide, so nothing is asked of
        // them.
        if (equal)
            QCOMPARE(std::hash<Rect>{}(a), std::hash<Rect>{}(b));
    }

    void transformsCompose() {
        const auto t = Transform3D::translation(10, 20, 30);
        // The numbers tell the order apart: (1, 1, 1) moves to (11, 21, 31) and then scales to
        // (22, 63, 124). Scaling first would give (12, 23, 34).
        const auto s = Transform3D::scale(2, 3, 4);
        // Translate first, then scale.
        const auto p = t.concat(s).map(Vector3{1, 1, 1});
        QVERIFY(p);
        QCOMPARE(*p, (Vector3{22, 63, 124}));
        // A quarter turn about z takes (1, 0) to (0, 1), which fixes the sign of positive angles.
        // The cosine of the rounded pi / 2 is not exactly zero, hence the tolerance.
        const auto r = Transform3D::rotation(std::numbers::pi / 2, 0, 0, 1).map(Point{1, 0});
        QVERIFY(r);
        QVERIFY(std::abs(r->x) < 1e-12 && std::abs(r->y - 1) < 1e-12);
        // An axis of length zero has no direction and cannot be normalized. The result must be the
        // identity, whatever the angle, and not a matrix of NaNs.
        QVERIFY(Transform3D::rotation(1.0, 0, 0, 0).isIdentity());
    }

    void inverseUndoesTransform_data() {
        QTest::addColumn<Transform3D>("t");
        QTest::newRow("translate") << Transform3D::translation(5, -3, 2);
        QTest::newRow("rotate about a tilted axis") << Transform3D::rotation(0.7, 1, 2, 3);
        // Perspective fills the part of the matrix that plain moves, turns and scales leave alone,
        // so this row needs a true 4 x 4 inverse and not an affine shortcut.
        QTest::newRow("perspective tilt")
            << Transform3D::rotation(0.3, 1, 0, 0).concat(Transform3D::perspective(500));
        QTest::newRow("scale then move") << Transform3D::scale(2, 0.5, 3).translated(1, 2, 3);
    }
    void inverseUndoesTransform() {
        QFETCH(Transform3D, t);
        const auto inv = t.inverted();
        QVERIFY(inv);
        // A transform followed by its inverse must be the identity. All sixteen entries are
        // compared with 1 on the diagonal and 0 elsewhere, and the message names the entry that is
        // off.
        const auto product = t.concat(*inv);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                QVERIFY2(std::abs(product.m[i][j] - (i == j ? 1 : 0)) < 1e-9,
                         qPrintable(QStringLiteral("m%1%2").arg(i).arg(j)));
    }

    void singularTransformHasNoInverse() {
        // Scaling x by 0 flattens every point onto a plane. The determinant is 0 and the lost
        // coordinate cannot be recovered, so the result is empty.
        QVERIFY(!Transform3D::scale(0, 1, 1).inverted());
        // w = 0 at this point: the map reports no point instead of infinities.
        Transform3D t;
        // At the origin the other terms of w are multiplied by 0, so this entry alone decides w.
        t.m[3][3] = 0;
        QVERIFY(!t.map(Point{0, 0}));
    }

    void imagesCompareByIdentity() {
        QImage bitmap(4, 4, QImage::Format_ARGB32);
        bitmap.fill(Qt::blue);
        // Both are built from one QImage and show the same pixels, yet each construction makes a
        // distinct image. Only a copy, as on the next line, keeps the identity, and the hash must
        // follow it.
        const Image a(bitmap), b(bitmap);
        const Image copy = a;
        QVERIFY(a != b);
        QVERIFY(a == copy);
        QCOMPARE(std::hash<Image>{}(a), std::hash<Image>{}(copy));
        QVERIFY(a.dmImage() == copy.dmImage());
        QCOMPARE(a.size(), (Size{4, 4}));
        QVERIFY(Image().isNull());
        QCOMPARE(Image().size(), (Size{0, 0}));
        // Null images have no identity to tell them apart, so two made separately are equal.
        QVERIFY(Image() == Image());
    }

    void decodingRefusesBadInput_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("text file") << "notes.png" << QByteArray("text");
        QTest::newRow("empty file") << "empty.png" << QByteArray("empty");
        QTest::newRow("missing file") << "missing.png" << QByteArray("missing");
        QTest::newRow("over the allocation limit") << "huge.png" << QByteArray("huge");
        QTest::newRow("truncated data") << "cut.png" << QByteArray("cut");
        QTest::newRow("folder") << "folder.png" << QByteArray("folder");
        QTest::newRow("named pipe") << "pipe.png" << QByteArray("fifo");
    }
    void decodingRefusesBadInput() {
        QFETCH(QString, name);
        QFETCH(QByteArray, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // Each kind puts a different obstacle at the path. "missing" matches no branch and leaves
        // the path empty. "huge" is only a header claiming 60000 x 60000 pixels, about 14.4 GB at
        // 4 bytes each, so the refusal must come from the declared size. "cut" claims a harmless
        // 16 x 16 but has no pixel data behind it.
        if (kind == "text")
            QVERIFY(testing_support::writeText(path, "not an image\n"));
        else if (kind == "empty")
            QVERIFY(testing_support::writeText(path, ""));
        else if (kind == "huge")
            QVERIFY(testing_support::writePngHeaderOnly(path, 60000, 60000));
        else if (kind == "cut")
            QVERIFY(testing_support::writePngHeaderOnly(path, 16, 16));
        else if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir(name));
        // Declared outside the branch so that the pipe and its guard last through the decode and
        // can be asked afterwards. Opening a pipe for reading normally blocks until a writer
        // appears, which would hang the decoder.
        std::optional<testing_support::FifoGuard> fifo;
        if (kind == "fifo")
            QVERIFY(fifo.emplace(path).isValid());
        const auto result = decodeImageFile(path);
        QVERIFY(result.image.isNull());
        QVERIFY(!result.error.isEmpty());
        if (fifo)
            QVERIFY2(!fifo->readerBlocked(), "the decoder waited for a writer");
    }

    void decodedPointSizeIsPixelSize() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.png");
        QVERIFY(testing_support::writePng(path, 30, 20));
        const auto result = decodeImageFile(path);
        QVERIFY(!result.image.isNull());
        QCOMPARE(result.image.size(), (Size{30, 20}));
    }

    void deepImagesDecodeAt8BitsOnRequest_data() {
        QTest::addColumn<QImage::Format>("stored");
        QTest::addColumn<QImage::Format>("eightBit");
        // Each row pairs the stored format with the 8-bit one expected: alpha is kept where there
        // was some, an opaque image stays opaque, and an image already at 8 bits keeps its format.
        QTest::newRow("16-bit with alpha") << QImage::Format_RGBA64 << QImage::Format_ARGB32;
        QTest::newRow("16-bit opaque") << QImage::Format_RGBX64 << QImage::Format_RGB32;
        QTest::newRow("8-bit stays as it is") << QImage::Format_ARGB32 << QImage::Format_ARGB32;
    }
    void deepImagesDecodeAt8BitsOnRequest() {
        // Several decoded at once, as a package's images are: each is the deep decode
        // rounded to 8 bits, and the deep one stays deep where that is asked for.
        QFETCH(QImage::Format, stored);
        QFETCH(QImage::Format, eightBit);
        // The channel formulas stay below 65536 over this size: red peaks at 36 * 1771 + 3 = 63759
        // and alpha at 40000 + 36 * 300 = 50800, so nothing wraps. Their low bytes vary from pixel
        // to pixel, which makes a wrong rounding to 8 bits show up.
        QImage source(37, 23, stored);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixelColor(x, y,
                                     QColor::fromRgba64(quint16(x * 1771 + 3), quint16(y * 2843),
                                                        quint16(x * y * 61 + 129),
                                                        quint16(40000 + x * 300)));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && source.save(&buffer, "png"));
        const QImage deep = decodeImageData(png).image.bitmap();
        // Without a depth argument the decode must keep 16 bits per channel. Otherwise the
        // reference used below would itself be reduced already.
        QCOMPARE(deep.depth(), source.depth());
        // Sized before the threads start, so the elements never move. Each thread writes its own
        // element and they share only the encoded bytes, which nobody changes.
        std::vector<QImage> shallow(6);
        std::vector<std::thread> threads;
        for (QImage& out : shallow)
            threads.emplace_back([&out, &png] {
                out = decodeImageData(png, DecodeDepth::atMost8Bits).image.bitmap();
            });
        // The results may be read only after every thread has ended. The comparisons also stay on
        // the test's own thread.
        for (std::thread& t : threads)
            t.join();
        for (const QImage& image : shallow) {
            QCOMPARE(image.format(), eightBit);
            // QImage compares pixels here, not identity, so the direct 8-bit decode must match the
            // converted deep decode exactly.
            QCOMPARE(image, deep.convertToFormat(eightBit));
        }
    }

    void wideGamut_data() {
        QTest::addColumn<QColorSpace>("space");
        QTest::addColumn<bool>("wide");
        QTest::newRow("none") << QColorSpace() << false;
        QTest::newRow("sRGB") << QColorSpace(QColorSpace::SRgb) << false;
        QTest::newRow("linear sRGB") << QColorSpace(QColorSpace::SRgbLinear) << false;
        QTest::newRow("Display P3") << QColorSpace(QColorSpace::DisplayP3) << true;
        QTest::newRow("Adobe RGB") << QColorSpace(QColorSpace::AdobeRgb) << true;
        QTest::newRow("ProPhoto") << QColorSpace(QColorSpace::ProPhotoRgb) << true;
        // Rec. 2020 primaries have no name in this Qt; they are custom and wide.
        QTest::newRow("custom wide")
            << QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.708, 0.292), QPointF(0.170, 0.797),
                           QPointF(0.131, 0.046), QColorSpace::TransferFunction::SRgb)
            << true;
        // sRGB primaries given by hand are custom but not wide.
        QTest::newRow("custom sRGB primaries")
            << QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.64, 0.33), QPointF(0.30, 0.60),
                           QPointF(0.15, 0.06), QColorSpace::TransferFunction::Gamma, 2.2f)
            << false;
    }
    void wideGamut() {
        QFETCH(QColorSpace, space);
        QFETCH(bool, wide);
        QCOMPARE(isWideGamut(space), wide);
    }

    void urlComponents_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ext");
        // Only the last dot starts the extension; earlier ones belong to the base name.
        QTest::newRow("two dots") << "/a/photo.final.png"
                                  << "photo.final.png"
                                  << "photo.final"
                                  << "png";
        QTest::newRow("upper case") << "/a/Back.PNG"
                                    << "Back.PNG"
                                    << "Back"
                                    << "PNG";
        QTest::newRow("no extension") << "/a/README"
                                      << "README"
                                      << "README"
                                      << "";
        // A leading dot marks a hidden file and does not start an extension, so the whole name is
        // the base name.
        QTest::newRow("hidden file") << "/a/.hidden"
                                     << ".hidden"
                                     << ".hidden"
                                     << "";
        // A package is a folder and its path may end in a slash. The last component is then the
        // name before the slash, not an empty string.
        QTest::newRow("trailing slash") << "/a/b.kst/"
                                        << "b.kst"
                                        << "b"
                                        << "kst";
    }
    void urlComponents() {
        QFETCH(QString, path);
        QFETCH(QString, last);
        QFETCH(QString, base);
        QFETCH(QString, ext);
        const Url url(path);
        QCOMPARE(url.lastPathComponent(), last);
        QCOMPARE(url.baseName(), base);
        QCOMPARE(url.pathExtension(), ext);
    }

    void fileTypes() {
        QCOMPARE(FileType::fromExtension("KST"), FileType::fromExtension("kst"));
        // The whole extension has to match, since one of these ends with the other.
        QVERIFY(FileType::fromExtension("kst") != FileType::fromExtension("hkst"));
        QCOMPARE(FileType::forPath("/x/Icon.hkst"), FileType::fromExtension("hkst"));
        QCOMPARE(FileType::forPath("/x/a.png").identifier, QStringLiteral("image/png"));
        QVERIFY(!FileType::fromExtension("").isValid());
    }

    void fileErrorsDescribeThemselves() {
        const FileError denied(FileError::Code::writeNoPermission, "a.kst");
        QVERIFY(denied.description()->contains("a.kst"));
        // Built without a file name, so the description must stand on its own, while the
        // suggestion comes back word for word.
        const FileError unsupported(FileError::Code::featureUnsupported, {}, {},
                                    QStringLiteral("Try KST."));
        QVERIFY(!unsupported.description()->isEmpty());
        QCOMPARE(*unsupported.recoverySuggestion(), QStringLiteral("Try KST."));
        QVERIFY(!FileError(FileError::Code::readCorruptFile).description()->isEmpty());
    }

    void serialQueueKeepsOrder() {
        std::vector<int> seen;
        std::atomic<int> running{0};
        bool overlapped = false;
        {
            SerialQueue queue("test");
            for (int i = 0; i < 50; ++i)
                queue.async([&, i] {
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // another task is still inside. The vector and the flag have no lock of their
                    // own and rely on the queue running one task at a time.
                    if (running.fetch_add(1) != 0)
                        overlapped = true;
                    seen.push_back(i);
                    running.fetch_sub(1);
                });
            // The tasks hold references to locals of this test, so they must all have finished
            // before the results are read.
            queue.waitForDone();
        }
        QVERIFY(!overlapped);
        QCOMPARE(seen.size(), std::size_t(50));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    }

    void postedCallsKeepOrderAndDropWithReceiver() {
        std::vector<int> seen;
        QObject receiver;
        // The index is captured by value because the loop variable is gone by the time the event
        // loop runs the call.
        for (int i = 0; i < 5; ++i)
            postTo(&receiver, [&seen, i] { seen.push_back(i); });
        QVERIFY(seen.empty()); // not before the event loop runs
        QTRY_COMPARE(seen.size(), std::size_t(5));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));

        bool ran = false;
        {
            QObject shortLived;
            postTo(&shortLived, [&ran] { ran = true; });
        }
        // The receiver died with the call still waiting. Running the event loop for a while gives
        // a call that was not dropped the chance to show itself.
        QTest::qWait(20);
        QVERIFY(!ran);
    }

    void tempAreaIsPrivateAndRemovedWithLastHolder() {
        auto area = TempArea::create("test");
        QVERIFY(area);
        const QString path = area->path();
        QFileInfo info(path);
        QVERIFY(info.isDir());
        // Masks out the bits that would open the folder to the group or to others, and expects
        // none of them to be set.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(testing_support::writeText(area->filePath("inside.txt"), "x"));
        auto other = TempArea::create("test");
        QVERIFY(other->path() != path); // two operations never share a folder
        // A second holder of the same area. Dropping the first must leave the folder in place, and
        // dropping this one removes it.
        auto holder = area;
        area.reset();
        QVERIFY(QFileInfo::exists(path));
        holder.reset();
        QVERIFY(!QFileInfo::exists(path));
    }

    void tempAreaRemovalDoesNotFollowLinks() {
        QTemporaryDir victim;
        QVERIFY(testing_support::writeText(victim.filePath("keep.txt"), "precious"));
        QString path;
        {
            auto area = TempArea::create("test");
            path = area->path();
            // The link points at a folder outside the area. A recursive removal that treated it as
            // a subfolder would delete keep.txt through it; only the link itself may go.
            QVERIFY(QFile::link(victim.path(), area->filePath("link")));
        }
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(victim.filePath("keep.txt")));
    }

    // Names Qt cannot represent (bytes that are not valid UTF-8) and folders locked for
    // their owner cannot keep a temporary folder behind.
    void tempAreaRemovalWorksOnNameBytes() {
        QString path;
        {
            auto area = TempArea::create("test");
            path = area->path();
            const QByteArray root = QFile::encodeName(path);
            // 0x94 is a continuation byte with nothing to continue, so the name is not valid UTF-8
            // and would not survive a trip through QString. That is why the entries are made with
            // POSIX calls on raw bytes.
            const QByteArray folder = root + "/d\x94";
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
            for (const QByteArray& name : {root + "/x\x94", folder + "/\xff\xfe", folder + "/ok"}) {
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                QVERIFY(fd >= 0);
                QCOMPARE(::write(fd, "data", 4), ssize_t(4));
                ::close(fd);
            }
            const QByteArray locked = root + "/locked";
            QCOMPARE(::mkdir(locked.constData(), 0700), 0);
            QVERIFY(testing_support::writeText(area->filePath("locked/inside"), "x"));
            // The file has to be written before this, because with no permission bits left the
            // owner can neither list nor enter the folder. Removal must restore access first.
            QCOMPARE(::chmod(locked.constData(), 0), 0);
        }
        QVERIFY(!QFileInfo::exists(path));
    }
};

// The guiless main creates a QCoreApplication, which gives the posted calls their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestFoundation)
#include "tst_foundation.moc"
