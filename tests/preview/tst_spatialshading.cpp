// How the spatial preview shades a saturated icon, drawn offscreen through the preview's own
// pieces (icon renderer, layer binding, engine owner, camera and tilt): over a grid of pointer
// positions across the preview the icon keeps its colours, while the bevel facing the main
// light still shines. With KOLVANE_SCREENSHOT_DIR set it leaves pictures of a few tilts.

#include "previewfixtures.h"
#include "testpictures.h"

#include "preview/applicationiconrenderer.h"
#include "preview/spatialpreview.h"
#include "preview/spatialpreviewhost.h"

#include "skandor/skandor_inspect.h"
#include "skandor/svrenderlayer.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace kolvane;
using Controller = HalvariAppIconPreviewViewController;

namespace {

constexpr int kPixels = 384;
// The icon's radius in the picture: 0.128 m at 0.5 m under a 40-degree field of view.
const double kIconRadius = 0.128 / 0.5 / std::tan(20 * M_PI / 180) * kPixels / 2;

// The preview of one icon, drawn into an offscreen layer the way the host draws it.
class OffscreenPreview {
public:
    explicit OffscreenPreview(const NamedLayerStack& stack)
        : layer_(QSize(kPixels, kPixels)),
          owner_(std::make_unique<HalvariAppIconPreviewEngineOwner>(nullptr, nullptr, &layer_,
                                                                    nullptr)) {
        camera_ = HalvariAppIconPreviewCamera::create(owner_->scene(), owner_->renderLayerHandle());
        SvPose pose = SvMakeLookAtPose({0, 0, 0.5f, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        pose.position.w = 0;
        camera_->animateCameraWith(pose, 0);
        camera_->engineUpdate(0);
        renderer_ = std::make_shared<ApplicationIconRenderer>(NativeApplicationIcon::create(
            HalvariStackedImageView::makeIconLayers(stack, RenditionContentScale::scale2x)));
        tree_ = HalvariAppIconPreviewLayerTree::layerTreeWithRootLayer(
            renderer_->layer(), owner_->engine(), owner_->scene());
    }
    ~OffscreenPreview() {
        tree_.reset();
        camera_.reset();
        owner_.reset();
    }
    bool isValid() const { return layer_.isValid(); }

    // The pointer at a relative position of the preview (-1 to 1, y up): hover and tilt as
    // the host and the preview set them.
    QImage pointerAt(SvFloat2 position) {
        const SvFloat2 q = Controller::shiftedPosition(position);
        return drawn(HalvariStackedImageInteractionHandler::hoverAmount(q),
                     Controller::tiltDegrees(q));
    }
    QImage drawn(double hover, SvFloat2 tilt) {
        renderer_->updateWithFractionHovered(hover);
        tree_->setXYAxisTiltDegrees(tilt);
        owner_->recordFrame();
        return layer_.render();
    }

private:
    skandor::OffscreenRenderLayer layer_;
    std::unique_ptr<HalvariAppIconPreviewEngineOwner> owner_;
    std::shared_ptr<HalvariAppIconPreviewCamera> camera_;
    std::shared_ptr<ApplicationIconRenderer> renderer_;
    std::unique_ptr<HalvariAppIconPreviewLayerTree> tree_;
};

int chroma(QRgb c) {
    return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
}

// The mean chroma of the opaque pixels within 0.6 of the icon's radius of the middle: inside
// the icon at every tilt the pointer gives.
double middleChroma(const QImage& image) {
    const double c = kPixels / 2.0, r = 0.6 * kIconRadius;
    double sum = 0;
    int n = 0;
    for (int y = int(c - r); y <= int(c + r); ++y)
        for (int x = int(c - r); x <= int(c + r); ++x) {
            const QRgb p = image.pixel(x, y);
            if ((x - c) * (x - c) + (y - c) * (y - c) > r * r || qAlpha(p) < 255)
                continue;
            sum += chroma(p);
            ++n;
        }
    return n ? sum / n : 0;
}

float luminance(QRgb c) {
    return 0.2126f * qRed(c) + 0.7152f * qGreen(c) + 0.0722f * qBlue(c);
}

// The brightest opaque pixel along the ray from the middle at the angle (radians, y down in
// the picture), between the two fractions of the icon's radius.
float brightestOnRay(const QImage& image, double angle, double from, double to) {
    float best = 0;
    for (double d = from * kIconRadius; d <= to * kIconRadius; d += 0.5) {
        const QRgb p = image.pixel(int(kPixels / 2.0 + d * std::cos(angle)),
                                   int(kPixels / 2.0 + d * std::sin(angle)));
        if (qAlpha(p) == 255)
            best = std::max(best, luminance(p));
    }
    return best;
}

} // namespace

class TestSpatialShading : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(skandor::glAvailable(), "these tests need an OpenGL 3.0 context (Xvfb, Mesa)");
    }
    void cleanup() { QCOMPARE(SvInspectLiveHandleCount(SvHandleKindEngine), std::size_t(0)); }

    void theIconKeepsItsColoursAtEveryTilt();
    void theBevelFacingTheMainLightShines();
};

// The lights sit low (z = 1/3): near the largest tilt the flat faces line up with their
// mirror directions, and a glare there must not wash the colours out.
void TestSpatialShading::theIconKeepsItsColoursAtEveryTilt() {
    OffscreenPreview preview(previewtest::saturatedIconStack(512));
    QVERIFY(preview.isValid());
    const QImage level = preview.drawn(1, {0, 0});
    const double levelChroma = middleChroma(level);
    QVERIFY2(levelChroma > 100, qPrintable(QString::number(levelChroma)));
    QVERIFY(testing_support::keepPicture(level, QStringLiteral("spatial-shading-level")));

    double worst = 1;
    SvFloat2 worstAt{0, 0};
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            const SvFloat2 p{-0.6f + 0.15f * i, -0.45f + 0.15f * j};
            const QImage image = preview.pointerAt(p);
            const double ratio = middleChroma(image) / levelChroma;
            if (ratio < worst) {
                worst = ratio;
                worstAt = p;
            }
            if ((i == 6 && j == 6) || (i == 2 && j == 2) || (i == 7 && j == 4) ||
                (i == 4 && j == 5))
                QVERIFY(testing_support::keepPicture(
                    image, QStringLiteral("spatial-shading-pointer-%1-%2").arg(p.x).arg(p.y)));
        }
    qInfo("least mean chroma over the sweep: %.3f of the level value, at (%.2f, %.2f)", worst,
          worstAt.x, worstAt.y);
    QVERIFY2(worst >= 0.8,
             qPrintable(QStringLiteral("%1 at (%2, %3)").arg(worst).arg(worstAt.x).arg(worstAt.y)));
}

// At rest the main light, from the lower right (in the picture, y down), lights the bevel on
// that side of the platter: brighter than the flat face just inside it.
void TestSpatialShading::theBevelFacingTheMainLightShines() {
    OffscreenPreview preview(previewtest::saturatedIconStack(512));
    QVERIFY(preview.isValid());
    const QImage image = preview.drawn(0, {0, 0});
    const float rim = brightestOnRay(image, M_PI / 4, 0.95, 1.0);
    const float face = brightestOnRay(image, M_PI / 4, 0.85, 0.9);
    const QString values = QStringLiteral("rim %1, face %2").arg(rim).arg(face);
    qInfo("luminance of the bevel facing the main light and of the face beside it: %s",
          qPrintable(values));
    QVERIFY2(rim > face + 3, qPrintable(values));
}

QTEST_MAIN(TestSpatialShading)
#include "tst_spatialshading.moc"
