// The preview host without GL (the drawable shows its placeholder and drops frames): when
// the engine comes up and goes, the hand-over between windows, what the engine owner sets
// up, the layer tree, the tilt toward the pointer and what the view does with input.

#include "preview/driftlessrenderer.h"
#include "preview/spatialpreviewhost.h"

#include "skandor/skandor_inspect.h"
#include "skandor/svmath.h"
#include "skandor/svrenderlayer.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using foundation::Image;
using foundation::Rect;
using kolvane::DriftlessLayer;
using Controller = kolvane::HalvariAppIconPreviewViewController;
using Handler = kolvane::HalvariAppIconPreviewViewControllerInteractionHandler;

// Runs the real controller, view and engine in real windows and looks at the result through the
// inspection calls. A test makes a Window, activates it to bring the engine up, assigns a layer
// tree, then sends pointer input or calls engineUpdate. RecordingHandler collects what the
// controller passes on, and the tree's transform shows the tilt. There is at most one engine at a
// time, held by the controller that activeOwner() names, so the order in which windows are
// activated decides which one draws. After each test the handle counts must be back where they
// started.
Q_DECLARE_METATYPE(SvFloat2)

namespace {

// Stores positions as the controller hands them on, which is after its vertical shift and not as
// the pointer gave them.
struct RecordingHandler : Handler {
    std::vector<SvFloat2> moves;
    int exits = 0;
    void mouseDidMoveToRelativePosition(SvFloat2 p) override { moves.push_back(p); }
    void mouseDidExit() override { ++exits; }
};

// A top-level window holding a controller's view.
struct Window {
    // Declared before the controller, whose initializer passes it on. Shared, so a test can still
    // read it once the controller has been reset.
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    QWidget top;
    std::unique_ptr<Controller> controller = std::make_unique<Controller>(handler);

    // With show false the view has not appeared yet, which is how a test assigns a layer before
    // there is an engine.
    explicit Window(bool show = true) {
        auto* layout = new QVBoxLayout(&top); // owned by the window
        layout->setContentsMargins(0, 0, 0, 0);
        // Puts the view into the window. Without margins it fills all 300 by 200 pixels, so the
        // window's middle is the view's middle.
        layout->addWidget(controller->previewView());
        top.resize(300, 200);
        if (show) {
            top.show();
            QVERIFY(QTest::qWaitForWindowExposed(&top));
        }
    }
    // The controller goes while the window around its view still stands. A test may have reset it
    // already; then this does nothing.
    ~Window() { controller.reset(); }
    // Activation arrives as an event, so the wait has to run the event loop. The controller brings
    // its engine up in response, taking it from another window if need be.
    void activate() {
        QApplication::setActiveWindow(&top);
        QTRY_VERIFY(top.isActiveWindow());
    }
};

// A root and one sublayer of the same size, the sublayer with a bitmap. The caller holds the root
// and the root holds the child.
std::shared_ptr<DriftlessLayer> tree() {
    auto root = DriftlessLayer::create();
    root->setFrame(Rect(0, 0, 96, 96));
    auto child = DriftlessLayer::create();
    child->setFrame(Rect(0, 0, 96, 96));
    QImage bitmap(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels until it is filled.
    bitmap.fill(Qt::white);
    child->contents.set(Image(bitmap));
    root->addSublayer(child);
    return root;
}

// Counts across the whole process, so it also catches an engine that no controller points to any
// more.
std::size_t liveEngines() {
    return SvInspectLiveHandleCount(SvHandleKindEngine);
}

SvQuatf orientationOf(const kolvane::HalvariAppIconPreviewLayerTree& t) {
    return SvTransformComponentGetWorldPose(t.transformComponent()).orientation;
}

// Degrees about y, then about x (the x rotation first).
SvQuatf tilt(float dx, float dy) {
    // The names follow the pointer's axes: a sideways amount dx turns about y, and an up or down
    // amount dy turns about x.
    const double ax = dx * M_PI / 180, ay = dy * M_PI / 180;
    const skandor::math::Quat qy{0, float(std::sin(ax / 2)), 0, float(std::cos(ax / 2))};
    const skandor::math::Quat qx{float(std::sin(ay / 2)), 0, 0, float(std::cos(ay / 2))};
    // The right factor acts first. Swapping the two gives another rotation as soon as both angles
    // differ from zero.
    return skandor::math::toSv(qy * qx);
}

// Takes the absolute dot product, so q and -q count as equal. The default eps allows about half a
// degree, and 1e-4 about 1.6 degrees.
bool sameRotation(SvQuatf a, SvQuatf b, float eps = 1e-5f) {
    return std::fabs(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) - 1) <= eps;
}

bool near(float a, float b, float eps = 1e-5f) {
    return std::fabs(a - b) <= eps;
}

// Keeps the scene's index order, which engineOwnerSetsUpTheScene compares as well as the names.
std::vector<QString> entityNames(SvSceneRef scene) {
    std::vector<QString> names;
    for (std::size_t i = 0; i < SvSceneGetEntityCount(scene); ++i)
        names.push_back(QString::fromUtf8(SvEntityGetName(SvSceneGetEntityAtIndex(scene, i))));
    return names;
}

} // namespace

class TestSpatialHost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Has to happen before the first view is made, so it stands in the set-up that runs once.
        skandor::RenderLayerView::setGlDisabledForTesting(true);
        // Windows come and go from test to test; the last one closing must not make the
        // application quit.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // The count is taken afresh for each test, so one that leaks does not fail those after it.
    void init() { baseline_ = SvInspectLiveHandleCount(SvHandleKind(0)); }
    // Runs when the test function has returned and its Window objects are destroyed, so engines
    // and handles must be gone by now.
    void cleanup() {
        QCOMPARE(liveEngines(), std::size_t(0));
        QCOMPARE(SvInspectLiveHandleCount(SvHandleKind(0)), baseline_);
    }

    void relativePosition_data();
    void relativePosition();
    void engineRunsWhileTheWindowIsActive();
    void layerWaitsForTheEngine();
    void newLayerReplacesTheTreeAfterBinding();
    void oneEngineMovesBetweenWindows();
    void engineOwnerSetsUpTheScene();
    void layerTreeScalesAndTilts();
    void tiltTowardThePointer_data();
    void tiltTowardThePointer();
    void exitLevelsTheIcon();
    void viewTakesAndIgnoresInput();
    void pointerCountsOnlyWhileTheApplicationIsActive();
    void framesSkipHiddenWindows();

private:
    std::size_t baseline_ = 0;
};

// Both axes run from -1 to 1, with y pointing up although widget coordinates point down. For (50,
// 75) in 200 by 100, x is 2 * 50 / 200 - 1 = -0.5 and y is 1 - 2 * 75 / 100 = -0.5.
void TestSpatialHost::relativePosition_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<SvFloat2>("relative");
    QTest::newRow("top left") << QPointF(0, 0) << SvFloat2{-1, 1};
    QTest::newRow("bottom right") << QPointF(200, 100) << SvFloat2{1, -1};
    QTest::newRow("centre") << QPointF(100, 50) << SvFloat2{0, 0};
    QTest::newRow("lower left quarter") << QPointF(50, 75) << SvFloat2{-0.5f, -0.5f};
}

void TestSpatialHost::relativePosition() {
    QFETCH(QPointF, point);
    QFETCH(SvFloat2, relative);
    // Neither a handler nor a window is needed: the result depends on the view's size alone. Width
    // and height differ, so mixing them up would show.
    Controller controller({});
    auto* view = controller.previewView();
    view->resize(200, 100);
    const SvFloat2 r = view->relativePositionForEvent(point);
    QVERIFY(near(r.x, relative.x) && near(r.y, relative.y));
}

void TestSpatialHost::engineRunsWhileTheWindowIsActive() {
    Window w;
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // Done by hand because activating a plain window does not take the engine away; the check
    // further down finds the same owner after such a switch.
    w.controller->tearDownEngine();
    // The view appears again while another window is active: idle.
    w.controller->previewView()->hide();
    w.controller->previewView()->show();
    // Appearing is not enough, the window must be active too.
    QVERIFY(!w.controller->engineOwner());
    w.activate();
    QVERIFY(w.controller->engineOwner());
    QVERIFY(w.controller->camera());
    QVERIFY(!w.controller->currentLayerTree()); // running, empty
    QCOMPARE(Controller::activeOwner(), w.controller.get());
    QVERIFY(SvInspectEngineIsRunning(w.controller->engineOwner()->engine()));
    // The user data leads from the engine back to the controller that owns it.
    QCOMPARE(SvEngineGetUserData(w.controller->engineOwner()->engine()), w.controller.get());

    // Activated again: everything exists, nothing changes.
    auto* owner = w.controller->engineOwner();
    QApplication::setActiveWindow(&other);
    w.activate();
    // The same pointer means that the engine was kept and not built again.
    QCOMPARE(w.controller->engineOwner(), owner);

    const auto layer = tree();
    // With an engine running the tree is built within this call, and the layers get their
    // renderers.
    w.controller->assignLayerToRender(layer);
    QVERIFY(w.controller->currentLayerTree());
    QVERIFY(layer->currentRenderer());
    // The first tree resets the camera: at the next frame it looks from the front.
    w.controller->engineUpdate();
    const SvPose pose = w.controller->camera()->pose();
    // The camera starts at (0, -5, 5), and a single update brings it here, so this reset takes no
    // time.
    QVERIFY(near(pose.position.z, 0.5f) && near(pose.position.y, 0));

    // The engine's own frame loop calls back when something changes, and sleeps between.
    const SvEngineRef engine = w.controller->engineOwner()->engine();
    // The frame count below is a baseline and means something only once the start-up frames are
    // drawn and the engine is asleep.
    QTRY_VERIFY(!SvInspectEngineFramePending(engine) && !SvInspectEngineIsAwake(engine));
    auto frames = SvInspectEngineFrameCount(engine);
    w.controller->mouseDidMoveToRelativePosition({0.1f, 0.1f});
    // Checked before the event loop runs again: the tilt itself asks for the frame.
    QVERIFY(SvInspectEngineFramePending(engine));
    QTRY_VERIFY(!SvInspectEngineIsAwake(engine));
    // One change costs exactly one frame, after which the engine sleeps.
    QCOMPARE(SvInspectEngineFrameCount(engine), frames + 1);
    // An eased camera move keeps it drawing until the move ends, then one frame and quiet.
    frames = SvInspectEngineFrameCount(engine);
    w.controller->resetCameraWithDuration(0.2f);
    // More than two frames without further input show that the animation keeps asking for the next
    // one.
    QTRY_VERIFY(SvInspectEngineFrameCount(engine) > frames + 2);
    QTRY_VERIFY(!SvInspectEngineIsAwake(engine));
    QCOMPARE(w.controller->camera()->animationManager().animationCount(), std::size_t(0));
    frames = SvInspectEngineFrameCount(engine);
    // Gives the event loop time to draw a stray frame, which the unchanged count then rules out.
    QTest::qWait(50);
    QCOMPARE(SvInspectEngineFrameCount(engine), frames);

    // Takes down the engine, camera, tree and renderers but keeps the assigned layer, from which
    // the next engine can rebuild the tree.
    w.controller->tearDownEngine();
    QVERIFY(!w.controller->engineOwner() && !w.controller->camera());
    QVERIFY(!w.controller->currentLayerTree());
    QCOMPARE(w.controller->layerToRender(), layer);
    QVERIFY(!layer->currentRenderer());
    QCOMPARE(liveEngines(), std::size_t(0));
}

void TestSpatialHost::layerWaitsForTheEngine() {
    Window w(false);
    const auto layer = tree();
    // Without an engine the layer is merely remembered: no tree, no renderer.
    w.controller->assignLayerToRender(layer);
    QVERIFY(!w.controller->currentLayerTree());
    QVERIFY(!layer->currentRenderer());
    // The view appears in the active window: the engine comes up with the waiting layer.
    w.top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.top));
    w.activate();
    QVERIFY(w.controller->currentLayerTree());
    QCOMPARE(w.controller->currentLayerTree()->rootLayer(), layer);
    // None leaves the tree as it is and waits for nothing.
    w.controller->assignLayerToRender(nullptr);
    QVERIFY(!w.controller->layerToRender());
    // Clearing the layer does not clear the picture: the tree built from it stays.
    QVERIFY(w.controller->currentLayerTree());
}

void TestSpatialHost::newLayerReplacesTheTreeAfterBinding() {
    Window w;
    w.activate();
    const auto first = tree();
    w.controller->assignLayerToRender(first);
    // Lets the first tree's camera reset finish. Left waiting, it would run at the later update
    // and overwrite the pose set by hand.
    w.controller->engineUpdate();
    // Tilted so that the level orientation checked below can only belong to a new tree.
    w.controller->currentLayerTree()->setXYAxisTiltDegrees({10, 10});
    // Moved away from the default view: a second tree does not reset the camera.
    auto* camera = reinterpret_cast<SvTransformComponentRef>(SvEntityGetComponentByClass(
        w.controller->camera()->getCameraEntity(), SvComponentClassTransform));
    SvTransformComponentSetWorldPose(camera, {{0, 0, 2, 0}, {0, 0, 0, 1}});

    const auto second = tree();
    w.controller->assignLayerToRender(second);
    QVERIFY(second->currentRenderer());
    QVERIFY(!first->currentRenderer());
    QCOMPARE(w.controller->currentLayerTree()->rootLayer(), second);
    QVERIFY(sameRotation(orientationOf(*w.controller->currentLayerTree()), {0, 0, 0, 1}));
    w.controller->engineUpdate();
    // A reset would have put the camera at 0.5.
    QVERIFY(near(w.controller->camera()->pose().position.z, 2));
    // The old tree's unbinding cleared the shared engine the new binding had set; the new
    // renderers keep the managers they read.
    QVERIFY(!SvEngineGetShared());
    // Changed while there is no shared engine. The new radius still has to reach the mesh, so the
    // renderer must work with the managers it already holds.
    second->sublayers()[0]->cornerRadius.set(20);
    SvPlatterMeshInfo mesh{};
    // Follows the path from layer to renderer to contents entity to mesh, and reads the mesh that
    // would be drawn.
    QVERIFY(SvInspectMesh(
        SvMeshComponentGetMesh(reinterpret_cast<SvMeshComponentRef>(SvEntityGetComponentByClass(
            second->sublayers()[0]->currentRenderer()->contents()->coreEntity(),
            SvComponentClassMesh))),
        &mesh));
    QCOMPARE(mesh.cornerRadius, 20.0f);
}

void TestSpatialHost::oneEngineMovesBetweenWindows() {
    Window a, b;
    const auto layerA = tree(), layerB = tree();
    a.controller->assignLayerToRender(layerA);
    b.controller->assignLayerToRender(layerB);
    a.activate();
    QVERIFY(a.controller->currentLayerTree());
    QVERIFY(!b.controller->engineOwner());

    b.activate();
    // Still one: activating b ends a's engine as well as starting its own. Window a loses its
    // camera, tree and renderers but keeps its layer.
    QCOMPARE(liveEngines(), std::size_t(1));
    QVERIFY(b.controller->currentLayerTree());
    QVERIFY(!a.controller->engineOwner() && !a.controller->camera());
    QVERIFY(!a.controller->currentLayerTree());
    QVERIFY(!layerA->currentRenderer());
    QCOMPARE(a.controller->layerToRender(), layerA);
    QCOMPARE(Controller::activeOwner(), b.controller.get());
    // The answer depends on the window showing, not on who holds the engine.
    QVERIFY(a.controller->shouldEngineUpdateExitEarly() ==
            false); // A still shows; it draws nothing

    a.activate();
    QCOMPARE(liveEngines(), std::size_t(1));
    // Nobody assigned the layer again: a rebuilds its tree from the one it kept.
    QVERIFY(a.controller->currentLayerTree());
    QVERIFY(layerA->currentRenderer());
    QVERIFY(!b.controller->engineOwner());
    QVERIFY(!layerB->currentRenderer());

    // The owner goes: so does its engine; the other window stays idle.
    a.controller.reset();
    QCOMPARE(liveEngines(), std::size_t(0));
    // Cleared with the controller, so it does not point to a destroyed object.
    QVERIFY(!Controller::activeOwner());
    // Window b has a layer waiting, yet it gets an engine only when it is activated.
    QVERIFY(!b.controller->engineOwner());
}

void TestSpatialHost::engineOwnerSetsUpTheScene() {
    Window w;
    w.activate();
    w.controller->assignLayerToRender(tree());
    auto* owner = w.controller->engineOwner();
    QCOMPARE(QString::fromUtf8(SvSceneGetName(owner->scene())), QStringLiteral("SvPreview"));
    // The unnamed third entity is the layer tree's. The wrapper below it is not listed, so the
    // scene's index holds top-level entities.
    QCOMPARE(entityNames(owner->scene()), (std::vector<QString>{"Environment", "Main Camera", ""}));
    const SvEntityRef environment = SvSceneGetEntityAtIndex(owner->scene(), 0);
    auto* light = reinterpret_cast<SvImageBasedLightComponentRef>(
        SvEntityGetComponentByClass(environment, SvComponentClassImageBasedLight));
    QVERIFY(SvInspectAssetIsLoaded(SvInspectImageBasedLightAsset(light)));
    QCOMPARE(SvInspectImageBasedLightIntensityExponent(light), 1.0f);
    QVERIFY(SvInspectAssetIsLoaded(owner->renderGraphEmitter()));

    SvServiceLocatorRef locator = SvEngineGetServiceLocator(owner->engine());
    SvECSManagerRef ecs = SvServiceLocatorGetECSManager(locator);
    QVERIFY(SvInspectECSManagerHasScene(ecs, owner->scene()));
    QVERIFY(SvInspectECSManagerHasDefaultSystems(ecs));
    QCOMPARE(SvInspectRenderManagerRenderLayerCount(SvServiceLocatorGetRenderManager(locator)),
             std::size_t(1));
    QVERIFY(owner->renderLayerHandle() != 0);
    // The camera draws into the view's render layer, over a transparent clear.
    auto* views = reinterpret_cast<SvCameraViewDescriptorsComponentRef>(SvEntityGetComponentByClass(
        w.controller->camera()->getCameraEntity(), SvComponentClassCameraViewDescriptors));
    QCOMPARE(SvCameraViewDescriptorsComponentGetViewDescriptorCount(views), std::size_t(1));
    const SvCameraViewDescriptorRef view = SvInspectCameraViewDescriptorAtIndex(views, 0);
    QVERIFY(view);
    QCOMPARE(SvInspectViewDescriptorRenderLayer(view, "Color"), owner->renderLayerHandle());
    // Starts as ones so that a call that wrote nothing could not pass for a clear colour of zeros.
    SvFloat4 clear{1, 1, 1, 1};
    QVERIFY(SvInspectViewDescriptorClearColor(view, &clear));
    QVERIFY(clear.x == 0 && clear.y == 0 && clear.z == 0 && clear.w == 0);
    // The expected messages must be announced before printEntities() runs. Qt Test also fails the
    // test if one of them does not come, so these lines check the output. The last ends in a space
    // because that entity's name is empty.
    QTest::ignoreMessage(QtInfoMsg, "3 entities in scene");
    QTest::ignoreMessage(QtInfoMsg, "[0] Environment");
    QTest::ignoreMessage(QtInfoMsg, "[1] Main Camera");
    QTest::ignoreMessage(QtInfoMsg, "[2] ");
    owner->printEntities();
}

void TestSpatialHost::layerTreeScalesAndTilts() {
    Window w;
    w.activate();
    const auto layer = tree();
    w.controller->assignLayerToRender(layer);
    const auto& t = *w.controller->currentLayerTree();
    QCOMPARE(SvEntityGetParent(t.wrapperEntity()), t.transformEntity());
    QCOMPARE(SvInspectEntityGetScene(t.transformEntity()), w.controller->engineOwner()->scene());
    const SvFloat4x4 world = SvTransformComponentGetWorldMatrix(t.transformComponent());
    // The tree scales its 96-unit root up to 512, a factor of about 5.33, in depth as well as in
    // width. It is not tilted yet, so the factor stands on the matrix's diagonal.
    QVERIFY(near(world.columns[0].x, 512.0f / 96) && near(world.columns[2].z, 512.0f / 96));
    // The root layer's anchor point sits at the tree's origin.
    const auto anchor = layer->currentRenderer()->anchorPoint()->worldMatrix().translation();
    // The tree turns about its origin, so the icon tilts about its anchor point instead of
    // swinging around it.
    QVERIFY(near(anchor.x, 0) && near(anchor.y, 0) && near(anchor.z, 0));

    // Two angles of different size and sign, so that swapped axes, a wrong order or a lost sign
    // would each give another rotation.
    w.controller->currentLayerTree()->setXYAxisTiltDegrees({20, -30});
    QVERIFY(sameRotation(orientationOf(t), tilt(20, -30)));
    // About x first: a positive angle about x (the second one) leans the tree's y axis
    // toward +z.
    w.controller->currentLayerTree()->setXYAxisTiltDegrees({0, 90});
    const SvFloat4x4 m = SvTransformComponentGetWorldMatrix(t.transformComponent());
    // A quarter turn about x carries the y axis onto z, so the whole scale of 5.33 appears there.
    // The larger numbers need a wider tolerance.
    QVERIFY(near(m.columns[1].z, 512.0f / 96, 1e-4f));
}

// The pointer is first shifted down by 0.15, and r is its distance from the centre after that. The
// tilt is the shifted position times a factor in degrees: 150 in the centre row (0.15 gives 22.5),
// 105 at r = 0.35, and 0 at r = 0.707, beyond the ring.
void TestSpatialHost::tiltTowardThePointer_data() {
    QTest::addColumn<SvFloat2>("pointer");
    QTest::addColumn<SvFloat2>("shifted");
    QTest::addColumn<SvFloat2>("degrees");
    QTest::newRow("centre") << SvFloat2{0, 0} << SvFloat2{0, -0.15f} << SvFloat2{0, -22.5f};
    QTest::newRow("beyond the ring")
        << SvFloat2{0.5f, 0.65f} << SvFloat2{0.5f, 0.5f} << SvFloat2{0, 0};
    // r = 0.35: the largest tilt, 36.75 degrees.
    QTest::newRow("in the ring") << SvFloat2{0.35f, 0.15f} << SvFloat2{0.35f, 0}
                                 << SvFloat2{36.75f, 0};
    // 0.35 - 0.15 = 0.2, still with the full factor: 0.2 * 150 = 30.
    QTest::newRow("inner edge") << SvFloat2{0, 0.35f} << SvFloat2{0, 0.2f} << SvFloat2{0, 30};
    // The shift may leave the range from -1 to 1; the position is handed on as it is, not clamped.
    QTest::newRow("corner") << SvFloat2{1, -1} << SvFloat2{1, -1.15f} << SvFloat2{0, 0};
}

void TestSpatialHost::tiltTowardThePointer() {
    QFETCH(SvFloat2, pointer);
    QFETCH(SvFloat2, shifted);
    QFETCH(SvFloat2, degrees);
    Window w;
    // Without a tree the position is still handed on.
    w.handler->moves.clear();
    // Nothing can tilt yet, but the handler must hear of the move all the same.
    w.controller->mouseDidMoveToRelativePosition(pointer);
    QCOMPARE(w.handler->moves.size(), std::size_t(1));
    w.activate();
    w.controller->assignLayerToRender(tree());
    w.controller->mouseDidMoveToRelativePosition(pointer);
    // The last entry, because activating the window may have added moves of its own.
    const SvFloat2 got = w.handler->moves.back();
    QVERIFY(near(got.x, shifted.x) && near(got.y, shifted.y));
    QVERIFY(sameRotation(orientationOf(*w.controller->currentLayerTree()),
                         tilt(degrees.x, degrees.y), 1e-4f));
}

void TestSpatialHost::exitLevelsTheIcon() {
    Window w;
    w.activate();
    w.controller->assignLayerToRender(tree());
    w.handler->moves.clear();
    // Shifted to (0.1, -0.05), close to the centre, this tilts the icon by 15 and -7.5 degrees.
    w.controller->mouseDidMoveToRelativePosition({0.1f, 0.1f});
    QVERIFY(!sameRotation(orientationOf(*w.controller->currentLayerTree()), {0, 0, 0, 1}));
    w.controller->mouseDidExit();
    // Level at once: no frame has run since the exit.
    QVERIFY(sameRotation(orientationOf(*w.controller->currentLayerTree()), {0, 0, 0, 1}));
    QCOMPARE(w.handler->exits, 1);
    w.controller->mouseDidEnter(); // nothing
    // Still the one move from above, so entering through this call adds none.
    QCOMPARE(w.handler->moves.size(), std::size_t(1));
}

void TestSpatialHost::viewTakesAndIgnoresInput() {
    Window w;
    w.activate();
    auto* view = w.controller->previewView();
    // Without tracking, Qt delivers moves only while a button is held, and hovering would not tilt
    // the icon.
    QVERIFY(view->hasMouseTracking());
    // The drawable covers the whole view and would otherwise receive the pointer events in its
    // place.
    QVERIFY(view->quarnLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(view->quarnLayer()->geometry(), view->rect());

    // Moves become relative positions; the drawable over the view does not take them.
    QTest::mouseMove(&w.top, view->mapTo(&w.top, QPoint(view->width() / 2, view->height() / 2)));
    QTRY_VERIFY(!w.handler->moves.empty());
    const SvFloat2 last = w.handler->moves.back();
    // The middle is (0, 0) before the shift. A pixel is up to 0.01 in these units, so the
    // tolerance allows for rounding to whole pixels.
    QVERIFY(near(last.x, 0, 0.02f) && near(last.y, -0.15f, 0.02f));

    // A drag, a click and the wheel are taken and go nowhere.
    int reachedParent = 0;
    // Qt passes a press or wheel event that a widget ignores on to its parent. Counting them at
    // the window shows whether the view let one through; returning false leaves delivery as it
    // was.
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Wheel || e->type() == QEvent::MouseButtonPress)
                ++*count;
            return false;
        }
    } counter(&reachedParent);
    w.top.installEventFilter(&counter);
    const std::size_t moves = w.handler->moves.size();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand to carry a held button: a move reports no changed button but lists the left
    // one as down.
    QMouseEvent drag(QEvent::MouseMove, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drag);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 20));
    QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QVERIFY(wheel.isAccepted());
    QCOMPARE(reachedParent, 0);
    // The move with the button held was not handed on as a pointer position.
    QCOMPARE(w.handler->moves.size(), moves);
    w.top.removeEventFilter(&counter);
}

void TestSpatialHost::pointerCountsOnlyWhileTheApplicationIsActive() {
    Window w;
    auto* view = w.controller->previewView();
    const QPointF middle(view->width() / 2.0, view->height() / 2.0);
    // Sends the events straight to the view, so the result does not depend on where the real
    // cursor is. Enter and move carry the same point.
    auto enterAndMove = [&] {
        QEnterEvent enter(middle, view->mapTo(&w.top, middle), view->mapToGlobal(middle));
        QApplication::sendEvent(view, &enter);
        QMouseEvent move(QEvent::MouseMove, middle, view->mapToGlobal(middle), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    };
    // No window of the application is active: the pointer over the view goes nowhere, but
    // leaving still levels the icon.
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!QApplication::activeWindow());
    // Lets the change of activation and any waiting moves arrive before the log is cleared.
    QCoreApplication::processEvents();
    w.handler->moves.clear();
    // Compared as a difference, since earlier events may already have counted an exit.
    const int exits = w.handler->exits;
    enterAndMove();
    QVERIFY(w.handler->moves.empty());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    QCOMPARE(w.handler->exits, exits + 1);
    // Active again (any of its windows): entering and moving are passed on.
    QWidget other;
    // A plain window without a controller: the application has to be active, not the window that
    // holds the view.
    other.show();
    QApplication::setActiveWindow(&other);
    QTRY_VERIFY(other.isActiveWindow());
    QCoreApplication::processEvents();
    w.handler->moves.clear();
    enterAndMove();
    // One from entering and one from moving, so the icon tilts as soon as the pointer comes in.
    QCOMPARE(w.handler->moves.size(), std::size_t(2));
}

void TestSpatialHost::framesSkipHiddenWindows() {
    Window w;
    w.activate();
    // The plain case first: a visible window does draw. Hiding and minimizing each turn the answer
    // round.
    QVERIFY(!w.controller->shouldEngineUpdateExitEarly());
    w.top.hide();
    QVERIFY(w.controller->shouldEngineUpdateExitEarly());
    w.top.showMinimized();
    QVERIFY(w.controller->shouldEngineUpdateExitEarly());
    // What changed while hidden is drawn once the window shows again.
    w.top.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&w.top));
    w.activate();
    w.controller->assignLayerToRender(tree());
    const SvEngineRef engine = w.controller->engineOwner()->engine();
    QTRY_VERIFY(!SvInspectEngineIsAwake(engine));
    w.top.hide();
    w.controller->mouseDidMoveToRelativePosition({0.1f, 0.1f});
    QTRY_VERIFY(!SvInspectEngineIsAwake(engine)); // skipped: the window is hidden
    // Taken after the engine has gone back to sleep, so the skipped wake-up cannot count as the
    // new frame below.
    const auto frames = SvInspectEngineFrameCount(engine);
    w.top.show();
    // Showing the window asks for the frame by itself; the tilt set while it was hidden is not
    // sent again.
    QVERIFY(SvInspectEngineFramePending(engine));
    QTRY_VERIFY(SvInspectEngineFrameCount(engine) > frames);
    // A view outside any window has nothing to draw into.
    Controller loose({});
    QVERIFY(loose.shouldEngineUpdateExitEarly());
    // Must return without touching an engine, since this controller has not had one.
    loose.render(); // no engine: nothing
}

// Widgets and windows need a full QApplication, so the variant without a GUI will not do here.
QTEST_MAIN(TestSpatialHost)
#include "tst_spatialhost.moc"
