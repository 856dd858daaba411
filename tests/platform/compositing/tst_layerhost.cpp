// The widget that hosts a layer tree, in real windows on a virtual display: layout of the
// root, transparency, when frames are drawn, and what a window shows on screen.

#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/layerhostwidget.h"
#include "compositing/mediaclock.h"
#include "compositing/transaction.h"

#include <QApplication>
#include <QDir>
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

namespace {

// Keeps the images for a look when KOLVANE_KEEP_TEST_IMAGES names a folder.
void keep(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("KOLVANE_KEEP_TEST_IMAGES");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Changes made with actions disabled, committed at once.
template <typename F> void instantly(F&& change) {
    Transaction::begin();
    Transaction::setDisableActions(true);
    change();
    Transaction::commit();
}

// New layers, set up without animating from their defaults.
std::shared_ptr<Layer> solid(const Rect& frame, const Color& color) {
    auto l = Layer::create();
    instantly([&] {
        l->setFrame(frame);
        l->setBackgroundColor(color);
    });
    return l;
}

std::shared_ptr<TransformLayer> stage(const Rect& frame) {
    auto l = TransformLayer::create();
    instantly([&] { l->setFrame(frame); });
    return l;
}

bool near(QRgb p, QColor c, int tolerance = 3) {
    return std::abs(qRed(p) - c.red()) <= tolerance &&
           std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance &&
           std::abs(qAlpha(p) - c.alpha()) <= tolerance;
}

QString str(QRgb p) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(qRed(p))
        .arg(qGreen(p))
        .arg(qBlue(p))
        .arg(qAlpha(p));
}

#define EXPECT_RGB(image, x, y, colour)                                                            \
    QVERIFY2(near((image).pixel(x, y), colour),                                                    \
             qPrintable(                                                                           \
                 QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(str((image).pixel(x, y)))))

// A picture of cells in the colours, for image layers.
DmImage picture(int w, int h, std::initializer_list<QColor> colours) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    int i = 0;
    const int n = int(colours.size());
    for (const QColor& c : colours) {
        p.fillRect(QRectF(w * i / double(n), 0, w / double(n), h), c);
        ++i;
    }
    p.end();
    return DmImage(image);
}

} // namespace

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
    void cleanup() {
        while (Transaction::depth() > 0)
            Transaction::commit();
        QCoreApplication::processEvents();
    }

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

    void aWindowShowsTheTiltedMaskedAnimatedTree() {
        // The framework's shape of tree, in a window with a dark background: three image
        // layers in a perspective and rotation chain, a continuous rounded mask in the same
        // chain, a shadow plane below, and the tilt animating.
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(40, 40, 40));
        window.setPalette(palette);
        window.resize(480, 360);
        auto* host = new LayerHostWidget(&window); // owned by the window
        host->setOverflowMargin({40, 40, 40, 40});
        host->setNominalGeometry(QRect(80, 60, 320, 240));

        auto root = solid({}, Color::clear());
        auto shadow = solid({-10, 10, 340, 250}, Color::rgba(0, 0, 0, 0.5));
        // Half-transparent red in the margin: premultiplied over the window's grey.
        auto glass = solid({-35, 245, 30, 30}, Color::rgba(1, 0, 0, 0.5));
        auto container = solid({0, 0, 320, 240}, Color::clear());
        auto perspective = stage({0, 0, 320, 240}), rotation = stage({0, 0, 320, 240});
        auto maskPerspective = stage({0, 0, 320, 240}), maskRotation = stage({0, 0, 320, 240});
        auto mask = solid({0, 0, 320, 240}, Color::rgba(0, 0, 0, 1));
        instantly([&] {
            shadow->setCornerRadius(30);
            shadow->setCornerCurve(CornerCurve::continuous);
            shadow->setZPosition(-51);
            container->setFilters({Filter::brightness("brightness", 0.05)});
            mask->setCornerRadius(30);
            mask->setCornerCurve(CornerCurve::continuous);
            mask->setAllowsEdgeAntialiasing(true);
        });
        const std::initializer_list<QColor> back{QColor(30, 90, 200), QColor(40, 140, 220)};
        const DmImage images[3] = {picture(640, 480, back),
                                   picture(200, 200, {QColor(250, 200, 40)}),
                                   picture(120, 120, {QColor(220, 40, 60)})};
        const Rect frames[3] = {{0, 0, 320, 240}, {40, 50, 100, 100}, {170, 110, 60, 60}};
        instantly([&] {
            root->addSublayer(shadow);
            root->addSublayer(glass);
            root->addSublayer(container);
            container->addSublayer(perspective);
            perspective->addSublayer(rotation);
            for (int i = 0; i < 3; ++i) {
                auto image = Layer::create();
                image->setFrame(frames[i]);
                image->setContents(images[i]);
                image->setContentsScale(2);
                image->setZPosition(0.001 * i);
                image->setTransform(Transform3D::translation(0, 0, 30.0 * i));
                image->setAllowsEdgeAntialiasing(true);
                rotation->addSublayer(image);
            }
            maskPerspective->addSublayer(maskRotation);
            maskRotation->addSublayer(mask);
            container->setMask(maskPerspective);
            for (auto& s : {perspective, maskPerspective})
                s->setTransform(Transform3D::perspective(700));
        });
        host->setRootLayer(root);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Tilt towards the top right over several seconds, so that it still runs below.
        Transaction::begin();
        Transaction::setAnimationDuration(6);
        Transaction::setTimingFunction(TimingFunction::linear());
        const Transform3D tilt =
            Transform3D::rotation(0.5, 0, 1, 0).concat(Transform3D::rotation(0.3, 1, 0, 0));
        rotation->setTransform(tilt);
        maskRotation->setTransform(tilt);
        Transaction::commit();

        QTest::qWait(1500);
        const QImage early = window.screen()->grabWindow(window.winId()).toImage();
        QTest::qWait(1500);
        const QImage late = window.screen()->grabWindow(window.winId()).toImage();
        keep(early, QStringLiteral("window-early"));
        keep(late, QStringLiteral("window-late"));
        QVERIFY(host->frameCount() > 10); // animated all along
        QVERIFY(early != late);

        const double dpr = window.devicePixelRatioF();
        auto at = [&](const QImage& image, int x, int y) {
            return image.pixel(int((x + 0.5) * dpr), int((y + 0.5) * dpr));
        };
        const QColor background(40, 40, 40);
        for (const QImage* image : {&early, &late}) {
            // The window's own background shows around the tree and in the host's margin,
            // where the tree draws nothing.
            QVERIFY(near(at(*image, 5, 5), background));
            QVERIFY(near(at(*image, 45, 25), background));
            QVERIFY(near(at(*image, 430, 335), background));
            const QRgb blend = at(*image, 60, 320);
            QVERIFY2(near(blend, QColor(148, 20, 20)), qPrintable(str(blend)));
            // The middle is the brightened back image, opaque.
            const QRgb middle = at(*image, 240, 180);
            QVERIFY2(qBlue(middle) > 180 && qRed(middle) < 90, qPrintable(str(middle)));
        }
        // The nominal rectangle's top-left corner: the rounded mask cuts it, and the tilt
        // has moved the stack's left edge away from it, so the shadow or the background
        // shows there instead of the image.
        const QRgb corner = at(late, 82, 62);
        QVERIFY2(qBlue(corner) < 120, qPrintable(str(corner)));
    }
};

QTEST_MAIN(TestLayerHost)
#include "tst_layerhost.moc"
