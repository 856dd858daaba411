// What a person sees: a window hosting a tilted, masked, animated tree, read back from the
// screen of a virtual display of its own (other tests' windows would cover it on a shared
// one).

#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/layerhostwidget.h"
#include "compositing/mediaclock.h"
#include "compositing/transaction.h"
#include "hosttesting.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace compositing;
using namespace hosttesting;
using foundation::DmImage;
using foundation::Rect;
using foundation::Transform3D;

class TestLayerHostWindow : public QObject {
    Q_OBJECT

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

QTEST_MAIN(TestLayerHostWindow)
#include "tst_layerhost_window.moc"
