// Pixels of the engine's frames: the clear, the platter's silhouette, the rim highlight, the
// edge shadow, and the window widget with its placeholder.

#include "iconscene.h"
#include "svtesthelpers.h"
#include "testpictures.h"

#include "skandor/skandor_inspect.h"
#include "skandor/svrenderlayer.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using svtest::IconScene;
using svtest::IconSceneOptions;

namespace {

// Weights the encoded sRGB channel values as they stand, without linearising them. The weights add
// up to 1, so the result runs from 0 to 255, and the thresholds in the tests below are in these
// units.
float luminance(QRgb c) {
    return 0.2126f * qRed(c) + 0.7152f * qGreen(c) + 0.0722f * qBlue(c);
}

// The brightest pixel on the horizontal line through the centre between two radii.
float brightestOnRay(const QImage& image, int direction, double from, double to) {
    const int cy = image.height() / 2, cx = image.width() / 2;
    float best = 0;
    // Both ends are cut to whole pixels and included. In a 512-pixel frame with radius 180.06, the
    // range from radius * 0.95 to radius - 1 reads offsets 171 to 179. A direction of 1 goes
    // right, -1 goes left.
    for (int d = int(from); d <= int(to); ++d)
        best = std::max(best, luminance(image.pixel(cx + direction * d, cy)));
    return best;
}

// Where the alpha along a ray from the centre first falls below one half.
double edgeAlongRay(const QImage& image, double angle) {
    const double cx = image.width() / 2.0, cy = image.height() / 2.0;
    // Quarter-pixel steps keep the answer finer than the tolerances of the callers. The loop ends
    // before half the width, so x stays inside the image; y does so too because the frames here
    // are square.
    for (double r = 0; r < image.width() / 2.0; r += 0.25) {
        const int x = int(cx + r * std::cos(angle)), y = int(cy + r * std::sin(angle));
        if (qAlpha(image.pixel(x, y)) < 128)
            return r;
    }
    // No pixel below half alpha was met. The silhouette test then fails by itself, as -1 is far
    // from the 90 pixels it expects.
    return -1;
}

// State shared by a test and its engine callbacks, which receive nothing but the engine reference.
// A test fills gFrame before it registers the callbacks and empties it after it has unregistered
// them, so the pointer does not outlive the scene on the stack.
struct Frame {
    int updates = 0;
    IconScene* scene = nullptr;
};
Frame gFrame;
int countUpdate(SvEngineRef) {
    ++gFrame.updates;
    return 0;
}
int renderScene(SvEngineRef) {
    // An empty gFrame makes this callback do nothing.
    if (gFrame.scene)
        gFrame.scene->renderFrame();
    return 0;
}

} // namespace

class TestSkandorGl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A failure here keeps Qt Test from running the test functions at all, so a machine
        // without OpenGL gives one clear message instead of a row of pixel mismatches.
        QVERIFY2(skandor::glAvailable(), "these tests need an OpenGL 3.0 context (Xvfb, Mesa)");
        svtest::keepGlDriversLoaded();
    }

    void transparentClearAndDiscSilhouette();
    void rimHighlightFollowsTheLight();
    void flatFacesKeepTheirColours();
    void edgeShadowAppearsWithOpacity();
    void tiltTurnsThePlatter();
    void windowShowsTheSceneOverItsBackground();
    void placeholderWithoutGl();
};

void TestSkandorGl::transparentClearAndDiscSilhouette() {
    for (bool transparent : {true, false}) {
        skandor::OffscreenRenderLayer layer(QSize(256, 256));
        QVERIFY(layer.isValid());
        IconSceneOptions options;
        // Without foreground layers the platter alone shapes the alpha and colour that are
        // measured.
        options.foregroundCount = 0;
        options.textureSize = 256;
        options.transparentClear = transparent;
        IconScene scene(&layer, options);
        scene.renderFrame();
        QVERIFY(layer.hasFrame());
        const QImage image = layer.render();
        QCOMPARE(image.size(), QSize(256, 256));
        // Pixel (2, 2) lies about 178 pixels from the centre, well beyond the disc, so it holds
        // what the clear left: zero alpha in one mode, opaque black in the other.
        const QRgb corner = image.pixel(2, 2);
        if (transparent) {
            QCOMPARE(corner, qRgba(0, 0, 0, 0));
        } else {
            QCOMPARE(corner, qRgba(0, 0, 0, 255));
        }
        QCOMPARE(qAlpha(image.pixel(128, 128)), 255);
        // The edge is found through alpha, and an opaque clear leaves alpha at 255 outside the
        // disc as well, so the silhouette can be measured in the transparent mode only.
        if (!transparent)
            continue;
        // 0.256 m across at 0.5 m with a 40-degree field: a disc of 90 pixels radius.
        const double expected = 0.128 / 0.5 / std::tan(20 * M_PI / 180) * 128;
        // Steps of 15 degrees go once round the disc. The expected radius is 0.256 / 0.36397 * 128
        // = 90.03, so edges from about 88 to 92 pixels pass.
        for (int step = 0; step < 24; ++step) {
            const double r = edgeAlongRay(image, step * M_PI / 12);
            QVERIFY2(std::fabs(r - expected) <= 2.0,
                     qPrintable(QStringLiteral("angle %1: edge at %2, expected %3")
                                    .arg(step * 15)
                                    .arg(r)
                                    .arg(expected)));
        }
        // Outside the disc, inside its bounding square: clear.
        QCOMPARE(qAlpha(image.pixel(128 + 80, 128 + 80)), 0);
    }
}

// The bevel facing the light shines; the other side does not; and they swap with the light.
// Each rim is measured against itself without highlights, since the picture under it is
// lighter on the right.
void TestSkandorGl::rimHighlightFollowsTheLight() {
    skandor::OffscreenRenderLayer layer(QSize(512, 512));
    IconSceneOptions options;
    options.foregroundCount = 0;
    options.textureSize = 256;
    IconScene scene(&layer, options);
    scene.setFillSpecular(0);
    const double radius = 0.128 / 0.5 / std::tan(20 * M_PI / 180) * 256;
    auto rims = [&](float& right, float& left) {
        scene.renderFrame();
        const QImage image = layer.render();
        right = brightestOnRay(image, 1, radius * 0.95, radius - 1);
        left = brightestOnRay(image, -1, radius * 0.95, radius - 1);
    };

    float plainRight, plainLeft;
    scene.setMainSpecular(0);
    rims(plainRight, plainLeft);
    scene.setMainSpecular(0.35f);
    const SvFloat3 lights[2] = {{1, 0, 0.3f, 0}, {-1, 0, 0.3f, 0}};
    for (int i = 0; i < 2; ++i) {
        scene.setMainLightDirection(lights[i]);
        float right, left;
        rims(right, left);
        const float lit = i == 0 ? right - plainRight : left - plainLeft;
        const float unlit = i == 0 ? left - plainLeft : right - plainRight;
        const QString values = QStringLiteral("light %1: right %2 (%3 plain), left %4 (%5 plain)")
                                   .arg(i == 0 ? "right" : "left")
                                   .arg(right)
                                   .arg(plainRight)
                                   .arg(left)
                                   .arg(plainLeft);
        QVERIFY2(lit > 4, qPrintable(values));
        QVERIFY2(unlit < 1, qPrintable(values));
    }
}

// The icon's highlight settings are broad (low exponents): they must light the bevels that
// face a light, not lay a sheen over the whole front face that washes its colours out.
void TestSkandorGl::flatFacesKeepTheirColours() {
    skandor::OffscreenRenderLayer layer(QSize(256, 256));
    IconSceneOptions options;
    options.foregroundCount = 0;
    options.textureSize = 256;
    IconScene scene(&layer, options);
    // The centre and two points on a diagonal, each 40 * 1.414 = 57 pixels out. The disc reaches
    // to 90, so all three lie on the flat front, away from the bevel.
    const QPoint points[] = {{128, 128}, {128 - 40, 128 - 40}, {128 + 40, 128 + 40}};
    QRgb lit[3], unlit[3];
    scene.renderFrame();
    QImage image = layer.render();
    for (int i = 0; i < 3; ++i)
        lit[i] = image.pixel(points[i]);
    // The second frame comes from the same scene with both highlight strengths at zero, so the
    // highlights are the sole difference between the two sets of pixels.
    scene.setMainSpecular(0);
    scene.setFillSpecular(0);
    scene.renderFrame();
    image = layer.render();
    for (int i = 0; i < 3; ++i)
        unlit[i] = image.pixel(points[i]);
    for (int i = 0; i < 3; ++i) {
        const QString values = QStringLiteral("at (%1, %2): %3 with highlights, %4 without")
                                   .arg(points[i].x())
                                   .arg(points[i].y())
                                   .arg(lit[i], 8, 16)
                                   .arg(unlit[i], 8, 16);
        // Each channel is compared by itself, because a shift of hue could leave the luminance
        // nearly unchanged.
        QVERIFY2(std::abs(qRed(lit[i]) - qRed(unlit[i])) <= 6 &&
                     std::abs(qGreen(lit[i]) - qGreen(unlit[i])) <= 6 &&
                     std::abs(qBlue(lit[i]) - qBlue(unlit[i])) <= 6,
                 qPrintable(values));
    }
}

void TestSkandorGl::edgeShadowAppearsWithOpacity() {
    skandor::OffscreenRenderLayer layer(QSize(512, 512));
    IconSceneOptions options;
    options.foregroundCount = 1;
    options.textureSize = 512;
    IconScene scene(&layer, options);
    const double radius = 0.128 / 0.5 / std::tan(20 * M_PI / 180) * 256;
    // Just outside the foreground disc (0.3 of the platter's width across) on the side the
    // shadow falls to (down and to the right), and on the opposite side.
    const double d = (0.3 * 2 * radius + 6) / std::sqrt(2.0);
    // The foreground's radius is 0.3 * 2 * 180.06 = 108.04. Six more pixels, split over both axes,
    // give d = 80.64, cut to 80. The points are thus (336, 336) and (176, 176), about 113 pixels
    // from the centre and 5 outside the disc.
    const QPoint shadowed(256 + int(d), 256 + int(d)), away(256 - int(d), 256 - int(d));

    float lit[2], far[2];
    // Opacity 0 gives the baseline. Each point is compared with itself in the other frame, so the
    // background's gradient has no influence on the result.
    const float opacities[2] = {0, 0.125f};
    for (int i = 0; i < 2; ++i) {
        scene.setShadowOpacity(opacities[i]);
        scene.renderFrame();
        const QImage image = layer.render();
        lit[i] = luminance(image.pixel(shadowed));
        far[i] = luminance(image.pixel(away));
    }
    const QString values = QStringLiteral("shadowed %1 -> %2, away %3 -> %4")
                               .arg(lit[0])
                               .arg(lit[1])
                               .arg(far[0])
                               .arg(far[1]);
    // Full shadow there: 12.5 % less light, about 5.5 % less once encoded to sRGB.
    QVERIFY2(lit[1] < lit[0] * 0.97f && lit[1] > lit[0] * 0.92f, qPrintable(values));
    // The opposite side must stay within two levels, which shows that the shadow is offset and
    // does not darken the platter as a whole.
    QVERIFY2(std::fabs(far[1] - far[0]) <= 2, qPrintable(values));
}

void TestSkandorGl::tiltTurnsThePlatter() {
    // Turning the icon about y narrows its silhouette horizontally and not vertically.
    skandor::OffscreenRenderLayer layer(QSize(256, 256));
    IconSceneOptions options;
    options.foregroundCount = 0;
    options.textureSize = 128;
    IconScene scene(&layer, options);
    // The cosine of 36.75 degrees is about 0.80, so the width should shrink to roughly four fifths
    // of the height. The limit of 0.9 leaves room for perspective and for the visible edge.
    scene.setTiltDegrees(36.75f, 0);
    scene.renderFrame();
    const QImage image = layer.render();
    // Opposite rays are added because perspective makes the half nearer to the camera look wider
    // than the farther one; one ray alone would not give the width.
    const double across = edgeAlongRay(image, 0) + edgeAlongRay(image, M_PI);
    const double upDown = edgeAlongRay(image, M_PI / 2) + edgeAlongRay(image, -M_PI / 2);
    QVERIFY2(across < upDown * 0.9, qPrintable(QStringLiteral("%1 %2").arg(across).arg(upDown)));
}

void TestSkandorGl::windowShowsTheSceneOverItsBackground() {
    QWidget window;
    window.setWindowTitle("Kolvane 3D preview");
    window.resize(480, 480);
    QPalette palette = window.palette();
    const QColor backdrop(236, 226, 208);
    palette.setColor(QPalette::Window, backdrop);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);   // owned by the window
    auto* view = new skandor::RenderLayerView; // owned by the window through the layout
    layout->addWidget(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(view->showsFrames());
    QCOMPARE(view->drawableSize(), view->size() * view->devicePixelRatioF());

    IconScene scene(view);
    scene.setTiltDegrees(-12, 9);
    gFrame = {0, &scene};
    SvEngineSetCallbacksEx(scene.engine(), countUpdate, renderScene);
    SvEngineStart(scene.engine());
    // The first frame, then nothing more to draw.
    QTRY_VERIFY_WITH_TIMEOUT(view->paintedFrameCount() >= 1 &&
                                 !SvInspectEngineFramePending(scene.engine()) &&
                                 !view->hasUnpaintedFrame(),
                             20000);
    QCOMPARE(gFrame.updates, 1);
    SvEngineStop(scene.engine());
    SvEngineUnsetCallbacksEx(scene.engine(), countUpdate, renderScene);
    gFrame = {};
    QTest::qWait(50);

    const QImage shot = testing_support::screenPicture(&window);
    QVERIFY(testing_support::keepPicture(shot, QStringLiteral("skandor-icon-scene")));

    // The view's corners show the window behind it; its middle shows the icon.
    const QPoint viewOrigin = view->mapTo(&window, QPoint(0, 0));
    const QColor corner = shot.pixelColor(viewOrigin + QPoint(4, 4));
    QVERIFY2(std::abs(corner.red() - backdrop.red()) <= 2 &&
                 std::abs(corner.green() - backdrop.green()) <= 2 &&
                 std::abs(corner.blue() - backdrop.blue()) <= 2,
             qPrintable(corner.name()));
    const QColor middle =
        shot.pixelColor(viewOrigin + QPoint(view->width() / 2, view->height() / 2));
    QVERIFY2(middle != backdrop, qPrintable(middle.name()));
}

void TestSkandorGl::placeholderWithoutGl() {
    skandor::RenderLayerView::setGlDisabledForTesting(true);
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);            // owned by the window
        auto* view = new skandor::RenderLayerView(&window); // owned by the window
        layout->addWidget(view);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!view->showsFrames());
        QVERIFY(view->findChild<QLabel*>());

        // The engine runs its callbacks and frames are dropped.
        IconSceneOptions options;
        options.textureSize = 64;
        IconScene scene(view, options);
        gFrame = {0, &scene};
        SvEngineSetCallbacksEx(scene.engine(), countUpdate, renderScene);
        SvEngineStart(scene.engine());
        QTRY_VERIFY_WITH_TIMEOUT(gFrame.updates >= 1, 5000);
        scene.setTiltDegrees(10, 0);
        QTRY_VERIFY_WITH_TIMEOUT(gFrame.updates >= 2, 5000);
        SvEngineStop(scene.engine());
        SvEngineUnsetCallbacksEx(scene.engine(), countUpdate, renderScene);
        gFrame = {};
        QCOMPARE(view->paintedFrameCount(), 0u);
        skandor::OffscreenRenderLayer offscreen(QSize(8, 8));
        QVERIFY(!offscreen.isValid());
        QVERIFY(offscreen.render().isNull());
    }
    skandor::RenderLayerView::setGlDisabledForTesting(false);
}

// Creates a full QApplication, which the widget tests need.
QTEST_MAIN(TestSkandorGl)
#include "tst_skandor_gl.moc"
