// The widget that hosts a layer tree, in real windows on a virtual display: layout of the
// root, transparency and when frames are drawn. (What a window shows on screen:
// tst_layerhost_window.cpp.)

#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/layerhostwidget.h"
#include "compositing/mediaclock.h"
#include "compositing/transaction.h"
#include "hosttesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cmath>

using namespace compositing;
using foundation::DmImage;
using foundation::Rect;
using foundation::Transform3D;

using namespace hosttesting;

class TestLayerHost : public QObject {
    Q_OBJECT

    // Waits until no frame has been drawn for a while.
    static void settle(const LayerHostWidget& host) {
        int before = -1;
        while (before != host.frameCount()) {
            before = host.frameCount();
            QTest::qWait(150);
        }
    }

private slots:
    void initTestCase() {
        if (!openGLWidgetsAvailable())
            QSKIP("OpenGL cannot be shown in widgets here");
    }
    void init() {
        // The renderer reports OpenGL errors in debug builds.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenGL error")));
    }
    void cleanup() { commitOpenTransactions(); }

    void hostsTheRootOnItsNominalRectangle() {
        LayerHostWidget host;
        QVERIFY(host.isAccelerated());
        host.setOverflowMargin({20, 30, 20, 30});
        host.resize(300, 200);
        auto root = solid({}, Color::rgba(0, 0, 1, 1));
        // Drawn into the margin, beyond the root's bounds.
        auto overhang = solid({-15, -25, 40, 40}, Color::rgba(1, 0, 0, 1));
        instantly([&] { root->addSublayer(overhang); });
        host.setRootLayer(root);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(host.nominalRect(), QRect(20, 30, 260, 140));
        QCOMPARE(root->frame(), (Rect{20, 30, 260, 140}));
        QCOMPARE(root->contentsScale(), host.devicePixelRatioF());

        const double dpr = host.devicePixelRatioF();
        const QImage frame = host.grabFrame();
        keep(frame, QStringLiteral("host-frame"));
        QCOMPARE(frame.size(), QSize(300, 200) * dpr);
        auto at = [&](int x, int y) {
            return frame.pixel(int((x + 0.5) * dpr), int((y + 0.5) * dpr));
        };
        QVERIFY(near(at(150, 100), QColor(0, 0, 255)));
        QVERIFY(near(at(10, 10), QColor(255, 0, 0))); // the overhang, in the margin
        QCOMPARE(qAlpha(at(150, 10)), 0);             // the margin is transparent
        QCOMPARE(qAlpha(at(295, 195)), 0);

        // Resizing lays the root out again without animating it, though actions are on.
        host.resize(400, 300);
        QCoreApplication::processEvents();
        QCOMPARE(root->frame(), (Rect{20, 30, 360, 240}));
        QVERIFY(root->animationKeys().empty());
        // Placing by the root's rectangle puts the margin around it.
        host.setNominalGeometry(QRect(50, 60, 100, 80));
        QCOMPARE(host.geometry(), QRect(30, 30, 140, 140));
        QCoreApplication::processEvents();
        QCOMPARE(root->frame(), (Rect{20, 30, 100, 80}));
        // A negative margin counts as none.
        host.setOverflowMargin({-5, 0, 0, 0});
        QCOMPARE(host.overflowMargin(), QMargins());
    }

    void drawsOnlyWhenTheTreeChanges() {
        LayerHostWidget host;
        host.resize(200, 200);
        auto root = solid({}, Color::rgba(0.5, 0.5, 0.5, 1));
        auto moving = solid({0, 0, 50, 50}, Color::rgba(1, 0, 0, 1));
        instantly([&] { root->addSublayer(moving); });
        host.setRootLayer(root);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(host.frameCount() > 0);
        settle(host);
        const int idle = host.frameCount();
        QTest::qWait(300);
        QCOMPARE(host.frameCount(), idle); // an idle tree draws nothing

        // A committed change draws one frame; a commit that changes nothing draws none, nor
        // does a change elsewhere in the process.
        instantly([&] { moving->setBackgroundColor(Color::rgba(0, 1, 0, 1)); });
        QTRY_COMPARE(host.frameCount(), idle + 1);
        instantly([&] { moving->setBackgroundColor(Color::rgba(0, 1, 0, 1)); });
        auto elsewhere = solid({0, 0, 10, 10}, Color::rgba(1, 1, 1, 1));
        instantly([&] { elsewhere->setPosition({40, 40}); });
        QTest::qWait(300);
        QCOMPARE(host.frameCount(), idle + 1);

        // While an animation runs, frames follow one another, at most one per refresh (a
        // loaded machine draws fewer); none after it ends.
        const int before = host.frameCount();
        QElapsedTimer timer;
        timer.start();
        Transaction::begin();
        Transaction::setAnimationDuration(0.6);
        moving->setPosition({150, 150});
        Transaction::commit();
        QTRY_VERIFY_WITH_TIMEOUT(!moving->hasRunningAnimations(mediaTime()), 5000);
        const double seconds = timer.elapsed() / 1000.0;
        settle(host);
        const int drawn = host.frameCount() - before;
        const double rate = host.screen()->refreshRate() > 1 ? host.screen()->refreshRate() : 60;
        QVERIFY2(drawn >= 3 && drawn <= seconds * rate * 1.25 + 3,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(drawn).arg(seconds)));
        const int after = host.frameCount();
        QTest::qWait(300);
        QCOMPARE(host.frameCount(), after);
        // The last frame shows the end of the animation.
        const QImage frame = host.grabFrame();
        const double dpr = host.devicePixelRatioF();
        QVERIFY(near(frame.pixel(int(150 * dpr), int(150 * dpr)), QColor(0, 255, 0)));

        // A hidden host draws nothing, and catches up when shown again.
        host.hide();
        const int hidden = host.frameCount();
        instantly([&] { moving->setPosition({50, 50}); });
        QTest::qWait(200);
        QCOMPARE(host.frameCount(), hidden);
        host.show();
        QTRY_VERIFY(host.frameCount() > hidden);
    }

    void replacingTheRootDrawsTheNewTree() {
        LayerHostWidget host;
        host.resize(100, 100);
        host.setRootLayer(solid({}, Color::rgba(1, 0, 0, 1)));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto next = solid({}, Color::rgba(0, 0, 1, 1));
        host.setRootLayer(next);
        QCOMPARE(next->frame(), (Rect{0, 0, 100, 100}));
        const double dpr = host.devicePixelRatioF();
        QVERIFY(near(host.grabFrame().pixel(int(50 * dpr), int(50 * dpr)), QColor(0, 0, 255)));
        host.setRootLayer(nullptr);
        QCOMPARE(qAlpha(host.grabFrame().pixel(int(50 * dpr), int(50 * dpr))), 0);
    }
};

QTEST_MAIN(TestLayerHost)
#include "tst_layerhost.moc"
