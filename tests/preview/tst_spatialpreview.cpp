// The spatial preview in a window, without GL: the hover amount, the icon layers made from
// a document's stack, when a new icon and tree are built, the layout of the viewer, and the
// preview area choosing it for an HKST document through the shell's factory.

#include "previewfixtures.h"

#include "app/previewfactory.h"
#include "app/viewer.h"
#include "app/windowcontext.h"
#include "preview/flatpreview.h"
#include "preview/spatialpreview.h"

#include "skandor/skandor_inspect.h"
#include "skandor/svrenderlayer.h"

#include <QApplication>
#include <QTest>

#include <cmath>

using namespace kolvane;
using previewtest::iconStack;

Q_DECLARE_METATYPE(SvFloat2)

namespace {

std::size_t liveEngines() {
    return SvInspectLiveHandleCount(SvHandleKindEngine);
}

bool level(const HalvariAppIconPreviewLayerTree& t) {
    const SvQuatf q = SvTransformComponentGetWorldPose(t.transformComponent()).orientation;
    return std::fabs(std::fabs(q.w) - 1) < 1e-6f;
}

// A window showing the viewer, active, so that the preview's engine is up.
struct Shown {
    QWidget window;
    OmbrixParallaxViewer* viewer;
    explicit Shown(NamedLayerStack stack, bool actual = false)
        : viewer(new OmbrixParallaxViewer(std::move(stack), RenditionContentScale::scale2x, actual,
                                          &window)) { // owned by the window
        window.resize(700, 600);
        viewer->setGeometry(window.rect());
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    HalvariAppIconPreviewViewController* controller() const {
        return viewer->stackedImageView()->controller();
    }
    const std::shared_ptr<ApplicationIconRenderer>& renderer() const {
        return viewer->stackedImageView()->interactionHandler()->iconRenderer();
    }
};

} // namespace

class TestSpatialPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        skandor::RenderLayerView::setGlDisabledForTesting(true);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void cleanup() { QCOMPARE(liveEngines(), std::size_t(0)); }

    void hoverAmount_data();
    void hoverAmount();
    void pointerDrivesTheRenderer();
    void iconLayersFromTheStack();
    void aNewStackValueBuildsANewIcon();
    void layout();
    void previewAreaShowsItForHkstDocuments();
};

void TestSpatialPreview::hoverAmount_data() {
    QTest::addColumn<SvFloat2>("shifted");
    QTest::addColumn<double>("amount");
    QTest::newRow("centre of the view") << SvFloat2{0, -0.15f} << 1.0;
    QTest::newRow("top edge") << SvFloat2{0, 0.85f} << 0.75;
    QTest::newRow("bottom edge") << SvFloat2{0, -1.15f} << 0.0;
    QTest::newRow("inner circle") << SvFloat2{0.8f, 0} << 1.0;
    QTest::newRow("half way out") << SvFloat2{0, 0.9f} << 0.5;
    QTest::newRow("outer circle") << SvFloat2{-1, 0} << 0.0;
    QTest::newRow("corner") << SvFloat2{1, 1} << 0.0;
}

void TestSpatialPreview::hoverAmount() {
    QFETCH(SvFloat2, shifted);
    QFETCH(double, amount);
    const double got = HalvariStackedImageInteractionHandler::hoverAmount(shifted);
    QVERIFY2(std::fabs(got - amount) < 1e-6, qPrintable(QString::number(got)));
}

void TestSpatialPreview::pointerDrivesTheRenderer() {
    HalvariStackedImageInteractionHandler handler;
    handler.mouseDidMoveToRelativePosition({0, 0}); // no renderer yet: nothing
    handler.mouseDidExit();
    auto icon = NativeApplicationIcon::create(
        HalvariStackedImageView::makeIconLayers(iconStack(1, 64), RenditionContentScale::scale2x));
    handler.setIconRenderer(std::make_shared<ApplicationIconRenderer>(icon));
    handler.mouseDidMoveToRelativePosition({0, 0.85f});
    QVERIFY(std::fabs(handler.iconRenderer()->fractionHovered() - 0.75) < 1e-6);
    handler.mouseDidExit();
    QCOMPARE(handler.iconRenderer()->fractionHovered(), 0.0);
}

void TestSpatialPreview::iconLayersFromTheStack() {
    NamedLayerStack stack = iconStack(2, 64);
    // A 1x rendition only: for the 2x scale the largest one there is.
    stack.layers[0].renditions[0].scale = 1;
    stack.layers[0].opacity = 0.5;
    stack.layers[1].blendMode = BlendMode::screen;
    stack.layers[1].frame = Rect(100, 100, 200, 200);
    stack.layers.insert(stack.layers.begin() + 1, previewtest::layer("Empty", QImage()));
    const auto layers =
        HalvariStackedImageView::makeIconLayers(stack, RenditionContentScale::scale2x);
    QCOMPARE(layers.size(), std::size_t(4));
    // Back-most first.
    QCOMPARE(layers[0]->name(), QStringLiteral("Background"));
    QCOMPARE(layers[1]->name(), QStringLiteral("Front 0"));
    QCOMPARE(layers[2]->name(), QStringLiteral("Empty"));
    QCOMPARE(layers[3]->name(), QStringLiteral("Front 1"));
    QCOMPARE(layers[1]->blendMode(), BlendMode::screen);
    QCOMPARE(layers[3]->opacity(), 0.5);
    // All redrawn onto the canvas (64-pixel images); the frame is baked in.
    for (const auto& l : layers) {
        QCOMPARE(l->image().bitmap().size(), QSize(1024, 1024));
        QCOMPARE(l->frame(), Rect(0, 0, 512, 512));
    }
    // The layer without an image is transparent; the moved one sits in its frame.
    QCOMPARE(qAlpha(layers[2]->image().bitmap().pixel(512, 512)), 0);
    QCOMPARE(qAlpha(layers[1]->image().bitmap().pixel(400, 400)), 255);
    QCOMPARE(qAlpha(layers[1]->image().bitmap().pixel(100, 100)), 0);
}

void TestSpatialPreview::aNewStackValueBuildsANewIcon() {
    NamedLayerStack stack = iconStack(2, 64);
    Shown s(stack);
    auto* controller = s.controller();
    QVERIFY(controller->currentLayerTree());
    const auto first = s.renderer();
    QVERIFY(first);
    QCOMPARE(controller->layerToRender(), first->layer());
    QCOMPARE(first->fractionHovered(), 0.0); // flat until the pointer moves
    QCOMPARE(first->foregroundLayers().size(), std::size_t(2));

    // An equal stack, or the scale alone, builds nothing.
    s.viewer->setLayerStack(stack);
    s.viewer->setPreviewScale(RenditionContentScale::scale1x);
    QCOMPARE(s.renderer(), first);

    // A moved layer is a new stack value: a new icon, renderer and tree, level and flat.
    controller->mouseDidMoveToRelativePosition({0, 0});
    QVERIFY(!level(*controller->currentLayerTree()));
    QCOMPARE(first->fractionHovered(), 1.0);
    stack.layers[0].frame = Rect(10, 0, 512, 512);
    s.viewer->setLayerStack(stack);
    const auto second = s.renderer();
    QVERIFY(second != first);
    QCOMPARE(controller->currentLayerTree()->rootLayer(), second->layer());
    QVERIFY(level(*controller->currentLayerTree()));
    QCOMPARE(second->fractionHovered(), 0.0);
    QVERIFY(second->layer()->currentRenderer());
    QVERIFY(!first->layer()->currentRenderer());

    // The stack empties: what is shown stays.
    NamedLayerStack empty = stack;
    empty.layers.clear();
    s.viewer->setLayerStack(empty);
    QCOMPARE(s.renderer(), second);
    QVERIFY(controller->currentLayerTree());
}

void TestSpatialPreview::layout() {
    NamedLayerStack stack = iconStack(1, 64);
    Shown s(stack);
    auto* view = s.viewer->stackedImageView();
    QCOMPARE(view->geometry(), s.viewer->rect());
    QCOMPARE(view->controller()->previewView()->geometry(), view->rect());
    const auto renderer = s.renderer();
    s.viewer->setActualSize(true);
    // The stack's size in points, centred.
    QCOMPARE(view->geometry(), QRect(94, 44, 512, 512));
    QCOMPARE(view->controller()->previewView()->size(), QSize(512, 512));
    s.window.resize(300, 200);
    s.viewer->resize(300, 200);
    QCOMPARE(view->geometry(), QRect(-106, -156, 512, 512));
    s.viewer->setActualSize(false);
    QCOMPARE(view->geometry(), s.viewer->rect());
    QCOMPARE(s.renderer(), renderer);

    // A canvas size that is not a number, or too large, from a damaged file.
    NamedLayerStack odd = stack;
    odd.size = {std::nan(""), 1e300};
    s.viewer->setLayerStack(odd);
    s.viewer->setActualSize(true);
    QCOMPARE(view->size(), QSize(0, SV_MAX_TEXTURE_SIZE));
}

void TestSpatialPreview::previewAreaShowsItForHkstDocuments() {
    StandardPreviewFactory factory;
    auto document = std::make_shared<KSTDocument>(LayeredFileFormat::hkst);
    WindowContext context(document);
    QWidget window;
    window.resize(640, 480);
    auto* viewer = new Viewer(&context, &factory, &window); // owned by the window
    viewer->setGeometry(window.rect());
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!viewer->preview()); // an empty stack shows the background only

    document->setLayerStack(iconStack(2, 64));
    auto* preview = qobject_cast<OmbrixParallaxViewer*>(viewer->preview());
    QVERIFY(preview);
    QCOMPARE(preview->geometry(), viewer->rect());
    auto* controller = preview->stackedImageView()->controller();
    QVERIFY(controller->currentLayerTree());
    QCOMPARE(liveEngines(), std::size_t(1));
    const auto first = preview->stackedImageView()->interactionHandler()->iconRenderer();

    // The preview follows the document and the view state.
    NamedLayerStack edited = document->layerStack();
    edited.layers[0].opacity = 0.5;
    document->setLayerStack(edited);
    QVERIFY(preview->stackedImageView()->interactionHandler()->iconRenderer() != first);
    context.uiState()->setContentMode(PreviewContentMode::actual);
    QCOMPARE(preview->stackedImageView()->size(), QSize(512, 512));

    // Without layers the preview goes, and its engine with it.
    NamedLayerStack empty = edited;
    empty.layers.clear();
    document->setLayerStack(empty);
    QVERIFY(!viewer->preview());
    QCOMPARE(liveEngines(), std::size_t(0));

    // Other formats get the flat preview.
    const std::unique_ptr<QWidget> flat(
        factory.createPreview(PreviewFactory::Kind::flat, &context));
    QVERIFY(qobject_cast<JrKitParallaxViewer*>(flat.get()));
}

QTEST_MAIN(TestSpatialPreview)
#include "tst_spatialpreview.moc"
