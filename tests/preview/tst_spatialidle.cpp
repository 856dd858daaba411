// What an open preview costs while nobody moves the pointer, measured in real document
// windows on a display: the program's processor time per second with an HKST window (its
// icon drawn by the engine) and with a KST window, the pointer away from the preview and
// resting on it. The figures are printed, not asserted; what is asserted is that the engine
// draws no frames while nothing changes and that a pointer move is drawn by the very next
// frame. KOLVANE_IDLE_SECONDS sets the length of each measurement (default 1).

#include "previewfixtures.h"
#include "shellfakes.h"
#include "spatialwindows.h"
#include "testpictures.h"

#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/previewfactory.h"
#include "app/viewer.h"
#include "preview/spatialpreview.h"

#include "skandor/skandor_inspect.h"
#include "skandor/svrenderlayer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <sys/resource.h>

using namespace kolvane;
using namespace shelltest;
using namespace previewtest;
using testing_support::changedPixels;

namespace {

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double measureSeconds() {
    bool ok = false;
    const double s = qEnvironmentVariable("KOLVANE_IDLE_SECONDS").toDouble(&ok);
    return ok && s > 0 ? s : 1.0;
}

struct Cost {
    double percentOfOneCore = 0;
    std::uint64_t engineFrames = 0;
};

// The program's processor time over the measurement, and the engine's frames meanwhile.
Cost idleCost(DocumentWindow* w) {
    const SvEngineRef engine = w ? engineOf(w) : nullptr;
    const std::uint64_t frames = engine ? SvInspectEngineFrameCount(engine) : 0;
    const double seconds = measureSeconds();
    const double before = processorSeconds();
    QTest::qWait(int(seconds * 1000));
    Cost cost;
    cost.percentOfOneCore = 100 * (processorSeconds() - before) / seconds;
    if (engine)
        cost.engineFrames = SvInspectEngineFrameCount(engine) - frames;
    return cost;
}

} // namespace

class TestSpatialIdle : public QObject {
    Q_OBJECT

    FakeDialogs dialogs_;
    FakeDocumentIO io_;
    StandardPreviewFactory previews_;
    std::unique_ptr<DocumentController> controller_;

    DocumentWindow* window(LayeredFileFormat format) {
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
        DocumentWindow* w =
            previewtest::openWindow(*controller_, format, previewtest::iconStack(2));
        if (w)
            w->move(0, 0);
        return w;
    }
    // The display's own pointer, parked in the window's corner or over the preview's middle.
    static void parkPointer(DocumentWindow* w, bool overPreview) {
        QWidget* preview = w->contentView()->viewer()->preview();
        const QPoint p = overPreview ? preview->mapToGlobal(preview->rect().center())
                                     : w->mapToGlobal(QPoint(2, 2));
        QCursor::setPos(p);
        QTest::qWait(300);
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
    void cleanup() { controller_.reset(); }

    void idleWindowsCostAlmostNothing();
    void aPointerMoveIsDrawnByTheNextFrame();
};

void TestSpatialIdle::idleWindowsCostAlmostNothing() {
    Cost hkst[2], kst[2];
    {
        DocumentWindow* w = window(LayeredFileFormat::hkst);
        QVERIFY(w);
        QVERIFY(spatialPreviewOf(w));
        for (int over = 0; over < 2; ++over) {
            parkPointer(w, over);
            QVERIFY(framesPainted(w));
            hkst[over] = idleCost(w);
        }
        w->close();
        controller_ = nullptr;
        init();
    }
    {
        DocumentWindow* w = window(LayeredFileFormat::kst);
        QVERIFY(w);
        for (int over = 0; over < 2; ++over) {
            parkPointer(w, over);
            // The flattened picture is made and shown, and the tilt eases to the pointer.
            QTest::qWait(1500);
            kst[over] = idleCost(nullptr);
        }
    }
    qInfo("processor time, %% of one core over %.1f s: HKST pointer away %.1f, on the icon %.1f; "
          "KST pointer away %.1f, on the preview %.1f",
          measureSeconds(), hkst[0].percentOfOneCore, hkst[1].percentOfOneCore,
          kst[0].percentOfOneCore, kst[1].percentOfOneCore);
    qInfo("engine frames meanwhile: pointer away %llu, on the icon %llu",
          static_cast<unsigned long long>(hkst[0].engineFrames),
          static_cast<unsigned long long>(hkst[1].engineFrames));
    QCOMPARE(hkst[0].engineFrames, std::uint64_t(0));
    QCOMPARE(hkst[1].engineFrames, std::uint64_t(0));
}

// With nothing else changing, a move over the icon is drawn by exactly one frame, which so
// already shows the new tilt; a move to where the tilt and hover do not change draws none.
void TestSpatialIdle::aPointerMoveIsDrawnByTheNextFrame() {
    DocumentWindow* w = window(LayeredFileFormat::hkst);
    QVERIFY(w);
    parkPointer(w, false);
    OmbrixParallaxViewer* preview = spatialPreviewOf(w);
    QVERIFY(preview);
    QVERIFY(framesPainted(w));
    const QImage rest = testing_support::screenPicture(preview);

    // Moves delivered to the preview's view as they come from the display, at once.
    QWidget* view = preview->stackedImageView()->controller()->previewView();
    auto moveTo = [view](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    };
    const SvEngineRef engine = engineOf(w);
    std::uint64_t frames = SvInspectEngineFrameCount(engine);
    const QPoint offCentre(view->width() * 6 / 10, view->height() * 4 / 10);
    moveTo(offCentre);
    QVERIFY(SvInspectEngineFramePending(engine));
    QVERIFY(framesPainted(w));
    QCOMPARE(SvInspectEngineFrameCount(engine), frames + 1);
    const QImage tilted = testing_support::screenPicture(preview);
    QVERIFY(keepScreenshot(tilted, QStringLiteral("spatial-preview-tilted")));
    const int changed = changedPixels(rest, tilted);
    QVERIFY2(changed > rest.width() * rest.height() / 50, qPrintable(QString::number(changed)));

    // The same place again: nothing to draw.
    frames = SvInspectEngineFrameCount(engine);
    moveTo(offCentre);
    QVERIFY(!SvInspectEngineFramePending(engine));
    QTest::qWait(100);
    QVERIFY(framesPainted(w));
    QCOMPARE(SvInspectEngineFrameCount(engine), frames);
}

QTEST_MAIN(TestSpatialIdle)
#include "tst_spatialidle.moc"
