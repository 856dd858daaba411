// The spatial preview in real document windows on a display, drawn by the engine with GL:
// what shows at rest and with the pointer over the icon, an HKST file read from disk, and
// the one engine moving to the window activated last. With KOLVANE_SCREENSHOT_DIR set, it
// also leaves pictures of the windows there.

#include "previewfixtures.h"
#include "shellfakes.h"
#include "spatialwindows.h"
#include "testpictures.h"

#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/documentio.h"
#include "app/previewfactory.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "preview/spatialpreview.h"

#include "skandor/skandor_inspect.h"
#include "skandor/svrenderlayer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

using namespace kolvane;
using namespace shelltest;
using namespace previewtest;
using testing_support::changedPixels;
using testing_support::colourDifference;

namespace {

// What the display shows of the widget.
QImage screenshot(QWidget* widget) {
    return testing_support::screenPicture(widget);
}

void keep(const QImage& image, const QString& name) {
    QVERIFY(keepScreenshot(image, name));
}

// The fixture icon of two foreground layers, level and at rest, fitted to the preview.
void verifyIconAtRest(const QImage& rest, QRgb backdrop) {
    // The clear is transparent: the preview area's own background shows in the corners.
    QVERIFY2(colourDifference(rest.pixel(3, 3), backdrop) <= 6,
             qPrintable(QColor(rest.pixel(3, 3)).name()));
    // From the middle out: the orange dot, the white disc, the blue background platter. The
    // icon is 0.256 m across at 0.5 m under a 40-degree field of view: its radius is about
    // 0.35 of the view's height.
    const QPoint centre(rest.width() / 2, rest.height() / 2);
    const double radius = 0.3516 * rest.height();
    auto at = [&](double fraction) {
        return rest.pixelColor(centre - QPoint(0, int(fraction * radius)));
    };
    QVERIFY2(at(0).red() > 200 && at(0).blue() < 160, qPrintable(at(0).name()));
    QVERIFY2(at(0.45).lightness() > 220, qPrintable(at(0.45).name()));
    QVERIFY2(at(0.85).blue() > at(0.85).red() + 40, qPrintable(at(0.85).name()));
    QVERIFY2(colourDifference(at(1.1).rgb(), backdrop) <= 6, qPrintable(at(1.1).name()));
}

} // namespace

class TestSpatialWindow : public QObject {
    Q_OBJECT

    FakeDialogs dialogs_;
    FakeDocumentIO io_;
    StandardPreviewFactory previews_;
    std::unique_ptr<DocumentIO> standardIo_ = makeStandardDocumentIO();
    std::unique_ptr<DocumentController> controller_;

    DocumentWindow* hkstWindow(int foregrounds) {
        return previewtest::openWindow(*controller_, LayeredFileFormat::hkst,
                                       previewtest::iconStack(foregrounds));
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a display");
        QVERIFY2(skandor::glAvailable(), "these tests need an OpenGL 3.0 context (Xvfb, Mesa)");
    }
    void init() {
        controller_ = std::make_unique<DocumentController>(
            ShellServices{&dialogs_, &io_, nullptr, &previews_});
    }
    void cleanup() {
        controller_.reset();
        QCOMPARE(SvInspectLiveHandleCount(SvHandleKindEngine), std::size_t(0));
    }

    void iconAtRestAndHovered();
    void anHkstFileOpensIntoThePreview();
    void theEngineFollowsTheActiveWindow();
};

void TestSpatialWindow::iconAtRestAndHovered() {
    DocumentWindow* w = hkstWindow(2);
    QVERIFY(w);
    QCursor::setPos(w->mapToGlobal(QPoint(2, 2))); // away from the preview
    OmbrixParallaxViewer* preview = spatialPreviewOf(w);
    QVERIFY(preview);
    skandor::RenderLayerView* drawable = drawableOf(w);
    QVERIFY(drawable->showsFrames());
    QVERIFY(framesPainted(w));

    const QImage rest = screenshot(preview);
    keep(screenshot(w), QStringLiteral("spatial-preview-window-rest"));
    keep(rest, QStringLiteral("spatial-preview-rest"));
    const QRgb backdrop = w->contentView()->viewer()->grab().toImage().pixel(3, 3);
    verifyIconAtRest(rest, backdrop);
    if (QTest::currentTestFailed())
        return;

    // The pointer over the middle: the icon tilts, the foreground lifts off with its shadow.
    QTest::mouseMove(preview, preview->rect().center());
    auto* handler = preview->stackedImageView()->interactionHandler().get();
    QTRY_VERIFY(handler->iconRenderer()->fractionHovered() > 0.99);
    QVERIFY(framesPainted(w));
    const QImage hovered = screenshot(preview);
    keep(screenshot(w), QStringLiteral("spatial-preview-window-hovered"));
    keep(hovered, QStringLiteral("spatial-preview-hovered"));
    const int changed = changedPixels(rest, hovered);
    QVERIFY2(changed > rest.width() * rest.height() / 50, qPrintable(QString::number(changed)));

    // The pointer leaves: flat and level again.
    QCursor::setPos(w->mapToGlobal(QPoint(2, 2)));
    QTest::mouseMove(w, QPoint(2, 2));
    QTRY_COMPARE(handler->iconRenderer()->fractionHovered(), 0.0);
    QVERIFY(framesPainted(w));
    const QImage again = screenshot(preview);
    QVERIFY2(changedPixels(rest, again) < rest.width() * rest.height() / 500,
             qPrintable(QString::number(changedPixels(rest, again))));
}

// The icon saved as an HKST file and opened again through the program's own reading shows
// the same picture as the stack it was saved from.
void TestSpatialWindow::anHkstFileOpensIntoThePreview() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("icon.hkst"));
    {
        auto saved = std::make_shared<KSTDocument>(LayeredFileFormat::hkst);
        saved->setLayerStack(previewtest::iconStack(2));
        std::optional<bool> success;
        standardIo_->saveDocument(saved, path, LayeredFileFormat::hkst,
                                  [&](const DocumentIO::SaveOutcome& o) { success = o.success; });
        QTRY_VERIFY_WITH_TIMEOUT(success.has_value(), 30000);
        QVERIFY(*success);
    }
    ShellServices s;
    s.dialogs = &dialogs_;
    s.io = standardIo_.get();
    s.previews = &previews_;
    controller_ = std::make_unique<DocumentController>(s);
    DocumentWindow* w = controller_->openFile(path);
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->document()->isLoading(), 30000);
    QVERIFY(!w->document()->error());
    QCOMPARE(w->document()->format(), LayeredFileFormat::hkst);
    QCOMPARE(w->document()->layerStack().layers.size(), std::size_t(3));
    w->contentView()->setAnimationDuration(0);
    w->resize(1100, 700);
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCursor::setPos(w->mapToGlobal(QPoint(2, 2)));
    QTRY_VERIFY(spatialPreviewOf(w));
    QVERIFY(framesPainted(w));

    const QImage rest = screenshot(spatialPreviewOf(w));
    keep(screenshot(w), QStringLiteral("spatial-preview-hkst-file"));
    verifyIconAtRest(rest, w->contentView()->viewer()->grab().toImage().pixel(3, 3));
}

void TestSpatialWindow::theEngineFollowsTheActiveWindow() {
    DocumentWindow* a = hkstWindow(1);
    QVERIFY(a);
    QVERIFY(framesPainted(a));
    DocumentWindow* b = hkstWindow(2);
    QVERIFY(b);
    QVERIFY(framesPainted(b));
    QCOMPARE(SvInspectLiveHandleCount(SvHandleKindEngine), std::size_t(1));
    QVERIFY(!spatialPreviewOf(a)->stackedImageView()->controller()->engineOwner());
    // A draws nothing new while B is active.
    const auto paintedA = drawableOf(a)->paintedFrameCount();
    QTest::qWait(200);
    QCOMPARE(drawableOf(a)->paintedFrameCount(), paintedA);
    // It keeps its last picture: the white disc on the blue platter.
    const QImage kept = drawableOf(a)->grab().toImage();
    keep(kept, QStringLiteral("spatial-preview-inactive"));
    const QPoint centre(kept.width() / 2, kept.height() / 2);
    const int radius = int(0.3516 * kept.height());
    const QColor disc = kept.pixelColor(centre);
    const QColor platter = kept.pixelColor(centre - QPoint(0, int(0.85 * radius)));
    QVERIFY2(disc.lightness() > 220, qPrintable(disc.name()));
    QVERIFY2(platter.blue() > platter.red() + 40, qPrintable(platter.name()));

    QApplication::setActiveWindow(a);
    QVERIFY(framesPainted(a));
    QVERIFY(!spatialPreviewOf(b)->stackedImageView()->controller()->engineOwner());
    QCOMPARE(SvInspectLiveHandleCount(SvHandleKindEngine), std::size_t(1));
}

QTEST_MAIN(TestSpatialWindow)
#include "tst_spatialwindow.moc"
