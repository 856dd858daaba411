/*
 * Shows an icon's layer tree through an engine that draws into a Qt widget, and tilts the icon
 * after the pointer. The view's show event and the activation of its window both lead to
 * bringUpEngine(), which builds engine owner, camera and layer tree in that order; each later one
 * is made from the scene the owner holds, so teardown runs the other way round. The running engine
 * finds the controller through its user data and calls engineUpdate(), which advances the camera,
 * and render(), which records a frame. Pointer positions go from the view to the controller, which
 * tilts the tree and hands the shifted position to its own handler. The controllers share two
 * process-wide slots: who started an engine last and when the last update ran.
 */
#include "preview/spatialpreviewhost.h"

#include "preview/nativeapplicationicon.h"
#include "preview/previewlog.h"

#include "skandor/svmath.h"
#include "skandor/svrenderlayer.h"

#include <QApplication>
#include <QDateTime>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstring>

namespace kolvane {

namespace {

// The process-wide state of the frame loop: the controller that brought an engine up last,
// and the wall-clock time of the last frame update.
QPointer<HalvariAppIconPreviewViewController>& activeOwnerSlot() {
    // A QPointer, so the slot turns null by itself when the controller is destroyed. Tearing an
    // engine down does not clear it: the slot may name a controller that has no engine any more,
    // and tearing that one down again does nothing.
    static QPointer<HalvariAppIconPreviewViewController> owner;
    return owner;
}
std::optional<double>& lastUpdateTime() {
    static std::optional<double> time;
    return time;
}

// Adds the component when the entity has none. The cast is unchecked, so T has to be the reference
// type that belongs to the class c.
template <typename T> T component(SvEntityRef entity, SvComponentClass c) {
    return reinterpret_cast<T>(SvEntityGetOrAddComponentByClass(entity, c));
}

// A plain function, as the engine takes a function pointer; the controller comes back out of the
// engine's user data. Without one the frame is skipped and still reported as 0.
int updateCallback(SvEngineRef engine) {
    if (auto* controller =
            static_cast<HalvariAppIconPreviewViewController*>(SvEngineGetUserData(engine)))
        controller->engineUpdate();
    return 0;
}

int renderCallback(SvEngineRef engine) {
    if (auto* controller =
            static_cast<HalvariAppIconPreviewViewController*>(SvEngineGetUserData(engine)))
        controller->render();
    return 0;
}

SvFloat2 operator*(SvFloat2 v, float s) {
    return {v.x * s, v.y * s};
}

// Degrees of tilt per unit of distance from the shifted centre.
constexpr float kTiltGain = 150;
// The two radii are tied to the factor 2 in tiltDegrees(), which is 1 / (0.7 - 0.2). If either
// radius changes, that factor must change too, or the tilt jumps where the ring begins.
constexpr float kTiltInnerRadius = 0.2f;
constexpr float kTiltOuterRadius = 0.7f;
constexpr double kPointerShift = 0.15;

} // namespace

/* ---- View ---- */

HalvariAppIconPreviewView::HalvariAppIconPreviewView(
    HalvariAppIconPreviewViewInteractionHandler* handler, const QRect& frame, QWidget* parent)
    : QWidget(parent), handler_(handler), quarnLayer_(new skandor::RenderLayerView(this)) {
    setGeometry(frame);
    // Without tracking, Qt reports moves only while a button is held, and mouseMoveEvent() drops
    // exactly those, so the icon would never follow the pointer.
    setMouseTracking(true);
    // The pointer belongs to this view, not to the drawable over it.
    quarnLayer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    quarnLayer_->setGeometry(rect());
}

// Maps widget coordinates, whose y grows downward, to -1..1 on both axes. In a view of 200 by 200
// the point (150, 50) gives x = 300 / 200 - 1 = 0.5 and y = 2 * 150 / 200 - 1 = 0.5, right of and
// above the centre.
SvFloat2 HalvariAppIconPreviewView::relativePositionForEvent(const QPointF& p) const {
    const double w = width(), h = height();
    // y grows upward: the bottom edge is -1.
    return {float(2 * p.x() / w - 1), float(2 * (h - p.y()) / h - 1)};
}

// The pointer counts only while the application is active (one of its windows is): over
// the window of an application in the background the icon stays as it is.
bool HalvariAppIconPreviewView::tracksPointer() {
    return QApplication::activeWindow() != nullptr;
}

void HalvariAppIconPreviewView::enterEvent(QEnterEvent* event) {
    if (!tracksPointer())
        return;
    if (handler_) {
        handler_->mouseDidEnter();
        // Asked again because the call before may have cleared the handler through
        // setInteractionHandler(). The position is sent on entering, so the tilt does not wait for
        // the first move.
        if (handler_)
            handler_->mouseDidMoveToRelativePosition(relativePositionForEvent(event->position()));
    }
}

// Leaving is passed on without asking tracksPointer(): an icon tilted while the application was
// active must still return to level if the application has gone to the background since.
void HalvariAppIconPreviewView::leaveEvent(QEvent*) {
    if (handler_)
        handler_->mouseDidExit();
}

void HalvariAppIconPreviewView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (event->buttons() != Qt::NoButton)
        return; // a drag: ignored
    if (handler_ && tracksPointer())
        handler_->mouseDidMoveToRelativePosition(relativePositionForEvent(event->position()));
}

// Accepted, here and in the handlers below, so that Qt does not offer the event to the parent
// widget, which could otherwise react to a click or scroll on the icon.
void HalvariAppIconPreviewView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void HalvariAppIconPreviewView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void HalvariAppIconPreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void HalvariAppIconPreviewView::wheelEvent(QWheelEvent* event) {
    event->accept();
}

bool HalvariAppIconPreviewView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        event->accept(); // magnify, rotate, smart magnify: ignored
        return true;
    }
    return QWidget::event(event);
}

void HalvariAppIconPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    quarnLayer_->setGeometry(rect()); // the drawable follows at the device pixel ratio
}

// Runs on each show, not just the first. The base class goes first; the signal then reaches
// viewDidAppear(), which may start the engine.
void HalvariAppIconPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit appeared();
}

/* ---- Engine owner ---- */

HalvariAppIconPreviewEngineOwner::HalvariAppIconPreviewEngineOwner(
    SvEngineCallback updateCallback, SvEngineCallback renderCallback, SvDrawableLayer* quarnLayer,
    HalvariAppIconPreviewViewController* owner)
    : updateCallback_(updateCallback), renderCallback_(renderCallback) {
    // The hand-over: the window activated last runs the only engine.
    if (auto* previous = HalvariAppIconPreviewViewController::activeOwner())
        previous->tearDownEngine();
    // Set after the previous owner is torn down, since the lookup above reads this same slot.
    activeOwnerSlot() = owner;

    _SvStartup(0);
    engine_ = SvEngineCreate();
    SvEngineConfigEx config;
    std::memset(&config, 0, sizeof config);
    config.size = sizeof config;
    config.version = 1;
    SvEngineDefaultConfigEx(&config);
    // No frame statistics in the log, and no live-handle report at the end.
    config.loggingFlags &= ~0x20u;
    config.diagnosticFlags &= ~0x20u;
    // The callbacks cast this pointer straight back to the controller class. It has to be stored
    // as that type: the controller has two bases, and a pointer to the second could hold a
    // different address.
    config.userData = owner;
    SvEngineInitEx(engine_, &config);
    SvEngineSetCallbacksEx(engine_, updateCallback_, renderCallback_);
    SvEngineStart(engine_);

    SvServiceLocatorRef locator = SvEngineGetServiceLocator(engine_);
    SvRenderManagerRef rm = SvServiceLocatorGetRenderManager(locator);
    renderLayerHandle_ = SvRenderManagerRegisterRenderLayer(rm, quarnLayer);
    SvAssetManagerRef am = SvServiceLocatorGetAssetManager(locator);
    scene_ = SvSceneCreate("SvPreview");

    SvEntityRef environment = SvEntityCreate();
    SvEntitySetName(environment, "Environment");
    SvAssetHandleRef light = SvAssetManagerGetAssetHandle(am, SV_ASSET_PATH_STUDIO_LIGHTING);
    SvAssetHandleLoadNow(light);
    auto* ibl =
        component<SvImageBasedLightComponentRef>(environment, SvComponentClassImageBasedLight);
    SvImageBasedLightComponentSetAsset(ibl, light);
    SvImageBasedLightComponentSetIntensityExponent(ibl, 1.0f);
    SvRelease(light);
    SvSceneAddEntity(scene_, environment);
    SvRelease(environment); // the scene keeps it

    SvECSManagerRef ecs = SvServiceLocatorGetECSManager(locator);
    SvECSManagerAddDefaultSystems(ecs);
    SvECSManagerAddScene(ecs, scene_);

    // Kept as a member because recordFrame() executes it for each frame. The destructor
    // unregisters its providers from the same render manager before letting it go.
    renderGraphEmitter_ = SvAssetManagerGetAssetHandle(am, SV_ASSET_PATH_SYSTEM_SHELL_RENDER_GRAPH);
    SvRenderGraphEmitterAssetRegisterProviders(renderGraphEmitter_, rm);
    SvAssetHandleLoadNow(renderGraphEmitter_);
}

HalvariAppIconPreviewEngineOwner::~HalvariAppIconPreviewEngineOwner() {
    SvEngineStop(engine_);
    SvEngineUnsetCallbacksEx(engine_, updateCallback_, renderCallback_);
    // The managers are reached through the engine's locator, so everything registered with them is
    // withdrawn before the engine is deinitialized below.
    SvServiceLocatorRef locator = SvEngineGetServiceLocator(engine_);
    SvRenderManagerRef rm = SvServiceLocatorGetRenderManager(locator);
    SvECSManagerRef ecs = SvServiceLocatorGetECSManager(locator);
    SvRenderGraphEmitterAssetUnregisterProviders(renderGraphEmitter_, rm);
    SvRelease(renderGraphEmitter_);
    SvECSManagerRemoveScene(ecs, scene_);
    SvRelease(scene_);
    SvRenderManagerUnregisterRenderLayer(rm, renderLayerHandle_);
    SvEngineDeinit(engine_);
    SvRelease(engine_);
}

void HalvariAppIconPreviewEngineOwner::recordFrame() const {
    SvRenderManagerRef rm = SvServiceLocatorGetRenderManager(SvEngineGetServiceLocator(engine_));
    SvFrameSettingsRef settings = SvRenderManagerCreateFrameSettings(rm);
    // Each frame is recorded at total time 0. Camera movement does not depend on it:
    // engineUpdate() measures its own time step.
    SvFrameSettingsSetTotalTime(settings, 0.0);
    SvFrameWorkloadRef workload = SvRenderManagerCreateFrameWorkload(rm);
    SvFrameWorkloadConfigure(workload, settings);
    SvRenderGraphEmitterAssetExecute(renderGraphEmitter_, rm);
    SvFrameWorkloadCommit(workload);
    SvRelease(settings);
    SvRelease(workload);
}

void HalvariAppIconPreviewEngineOwner::printEntities() const {
    const std::size_t count = SvSceneGetEntityCount(scene_);
    qCInfo(lcPreview, "%lu entities in scene", static_cast<unsigned long>(count));
    for (std::size_t i = 0; i < count; ++i)
        qCInfo(lcPreview, "[%d] %s", int(i), SvEntityGetName(SvSceneGetEntityAtIndex(scene_, i)));
}

/* ---- Layer tree ---- */

std::unique_ptr<HalvariAppIconPreviewLayerTree>
HalvariAppIconPreviewLayerTree::layerTreeWithRootLayer(std::shared_ptr<DriftlessLayer> rootLayer,
                                                       SvEngineRef engine, SvSceneRef scene) {
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<HalvariAppIconPreviewLayerTree> tree(new HalvariAppIconPreviewLayerTree);
    tree->engine_ = engine;
    tree->scene_ = scene;
    tree->rootLayer_ = std::move(rootLayer);
    tree->wrapperEntity_ = tree->rootLayer_->bindToEntityUsing(engine);
    tree->transformEntity_ = SvEntityCreate();
    tree->transformComponent_ =
        component<SvTransformComponentRef>(tree->transformEntity_, SvComponentClassTransform);
    // The icon canvas in points over the root layer's width: the icon renderer's 96-point
    // container shows at the canvas size.
    const float s =
        float(NativeApplicationIcon::sizeInPoints.width / tree->rootLayer_->bounds.get().width());
    SvTransformComponentSetWorldScale(tree->transformComponent_, {s, s, s, s});
    // The tilt and scale sit on the parent, so setXYAxisTiltDegrees() can replace the orientation
    // without touching the entity that the root layer is bound to.
    SvEntitySetParent(tree->wrapperEntity_, tree->transformEntity_);
    SvSceneAddEntity(scene, tree->transformEntity_);
    return tree;
}

HalvariAppIconPreviewLayerTree::~HalvariAppIconPreviewLayerTree() {
    // The subtree leaves the scene before the root layer is unbound. The wrapper entity is not
    // released here; it goes back to the layer that supplied it.
    SvEntityRemoveFromSceneOrParent(transformEntity_);
    SvRelease(transformEntity_);
    rootLayer_->unbindFrom(wrapperEntity_);
}

// The x value turns the icon about the y axis and the y value about the x axis. A quaternion takes
// half the angle: 30 degrees in x gives sin 15° = 0.259 and cos 15° = 0.966. The orientation is
// set outright, not added to the last one, so {0, 0} levels the icon.
void HalvariAppIconPreviewLayerTree::setXYAxisTiltDegrees(SvFloat2 degrees) {
    const float ax = float(double(degrees.x) * M_PI / 180);
    const float ay = float(double(degrees.y) * M_PI / 180);
    const skandor::math::Quat qy{0, std::sin(ax / 2), 0, std::cos(ax / 2)};
    const skandor::math::Quat qx{std::sin(ay / 2), 0, 0, std::cos(ay / 2)};
    SvTransformComponentSetWorldOrientation(transformComponent_, skandor::math::toSv(qy * qx));
}

/* ---- View controller ---- */

HalvariAppIconPreviewViewController::HalvariAppIconPreviewViewController(
    std::weak_ptr<HalvariAppIconPreviewViewControllerInteractionHandler> interactionHandler,
    const QRect&)
    : interactionHandler_(std::move(interactionHandler)) {}

HalvariAppIconPreviewViewController::~HalvariAppIconPreviewViewController() {
    // The engine goes before the view because it draws into the view's layer.
    tearDownEngine();
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    if (view_) {
        // Cut off before the delete, so that no event during the view's destruction reaches a
        // controller that is itself being destroyed. The view may be gone already if a parent
        // widget deleted it; the QPointer is null then.
        view_->setInteractionHandler(nullptr);
        delete view_.data();
    }
}

HalvariAppIconPreviewViewController* HalvariAppIconPreviewViewController::activeOwner() {
    return activeOwnerSlot().data();
}

HalvariAppIconPreviewView* HalvariAppIconPreviewViewController::previewView() {
    // Also true after a parent widget has deleted the view, in which case a fresh one is made and
    // connected.
    if (!view_) {
        view_ = new HalvariAppIconPreviewView(this, QRect()); // owned by this controller
        connect(view_, &HalvariAppIconPreviewView::appeared, this,
                &HalvariAppIconPreviewViewController::viewDidAppear);
    }
    return view_;
}

// Each appearance listens to the view's window becoming active again; a window listened to
// already is not listened to twice.
void HalvariAppIconPreviewViewController::viewDidAppear() {
    QWidget* window = view_->window();
    if (window != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window;
    }
    window->installEventFilter(this);
    // A window that is active already sends no further activation event, so the engine has to be
    // started from here.
    if (window->isActiveWindow())
        bringUpEngine();
}

bool HalvariAppIconPreviewViewController::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the view's present window, as the view may have moved to another one since the
    // filter was installed. The event is only observed; the base class lets it travel on.
    if (event->type() == QEvent::WindowActivate && view_ && watched == view_->window())
        didBecomeMain();
    return QObject::eventFilter(watched, event);
}

void HalvariAppIconPreviewViewController::didBecomeMain() {
    bringUpEngine();
}

// Can be called repeatedly: each step builds only what is missing. The camera must precede the
// layer, because assigning the first layer resets the camera.
void HalvariAppIconPreviewViewController::bringUpEngine() {
    if (!engineOwner_) {
        currentLayerTree_.reset();
        camera_.reset();
        engineOwner_ = std::make_unique<HalvariAppIconPreviewEngineOwner>(
            &updateCallback, &renderCallback, previewView()->quarnLayer(), this);
    }
    if (!camera_)
        camera_ = HalvariAppIconPreviewCamera::create(engineOwner_->scene(),
                                                      engineOwner_->renderLayerHandle());
    if (!currentLayerTree_ && layerToRender_)
        assignLayerToRender(layerToRender_);
}

// The tree goes first (it unbinds the root layer), then the camera, then the engine.
void HalvariAppIconPreviewViewController::tearDownEngine() {
    currentLayerTree_.reset();
    camera_.reset();
    engineOwner_.reset();
}

void HalvariAppIconPreviewViewController::assignLayerToRender(
    std::shared_ptr<DriftlessLayer> layer) {
    // The parameter is a copy of the shared pointer, so bringUpEngine() can pass layerToRender_
    // itself without emptying it.
    layerToRender_ = std::move(layer);
    if (!layerToRender_ || !engineOwner_)
        return; // waits for the next bring-up
    auto tree = HalvariAppIconPreviewLayerTree::layerTreeWithRootLayer(
        layerToRender_, engineOwner_->engine(), engineOwner_->scene());
    // Only the first tree after a bring-up resets the camera; replacing a layer later leaves the
    // viewpoint alone. The test has to come before the new tree is stored.
    if (!currentLayerTree_)
        resetCameraWithDuration(0);
    // The previous tree goes only now, after the new one is bound.
    currentLayerTree_ = std::move(tree);
    currentLayerTree_->setXYAxisTiltDegrees({0, 0});
}

void HalvariAppIconPreviewViewController::resetCameraWithDuration(float duration) {
    // The camera stands 0.5 in front of the origin on the z axis, looks at the origin and has y
    // pointing up.
    SvPose pose = SvMakeLookAtPose({0, 0, 0.5f, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
    pose.position.w = 0;
    if (camera_)
        camera_->animateCameraWith(pose, duration);
    requestFrame();
}

bool HalvariAppIconPreviewViewController::shouldEngineUpdateExitEarly() const {
    if (!view_)
        return true;
    const QWidget* window = view_->window();
    // windowHandle() is null until Qt has created the native window. For a view without a parent,
    // window() is the view itself.
    return !window->windowHandle() || !window->isVisible() || window->isMinimized();
}

void HalvariAppIconPreviewViewController::engineUpdate() {
    if (shouldEngineUpdateExitEarly())
        return;
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    auto& last = lastUpdateTime();
    // The first update in the process has nothing to measure from, so its step comes out as 0
    // seconds.
    if (!last)
        last = now;
    const double dt = now - *last;
    last = now;
    if (!camera_)
        return;
    camera_->engineUpdate(float(dt));
    // Changes made here are drawn by this frame; a camera still on its way needs the next.
    if (camera_->isMoving())
        requestFrame();
}

// The camera's inputs and animations are taken up by the next frame update.
void HalvariAppIconPreviewViewController::requestFrame() {
    if (engineOwner_)
        SvEngineRequestFrame(engineOwner_->engine());
}

void HalvariAppIconPreviewViewController::render() {
    // There is no owner yet while the engine owner's constructor runs, and none any more during
    // its destructor, since unique_ptr clears itself before deleting. A callback at either moment
    // ends here.
    if (!engineOwner_ || shouldEngineUpdateExitEarly())
        return;
    engineOwner_->recordFrame();
}

std::optional<HitTestResult>
HalvariAppIconPreviewViewController::hitTestAtPoint(const QPointF& point,
                                                    const QSizeF& viewSize) const {
    // An empty result means either that there is no engine, camera or collision world, or that the
    // ray hit nothing; the caller cannot tell which.
    if (!engineOwner_ || !camera_)
        return std::nullopt;
    SvCollisionWorldRef world =
        SvServiceLocatorGetCollisionWorld(SvEngineGetServiceLocator(engineOwner_->engine()));
    if (!world)
        return std::nullopt;
    const auto ray = camera_->convertSvViewPoint(
        {float(point.x()), float(point.y())}, {float(viewSize.width()), float(viewSize.height())});
    SvFloat3 hit{};
    if (!SvCollisionWorldRaycast(world, ray.origin, ray.direction, ray.length, 0, -1, -1, &hit))
        return std::nullopt;
    return HitTestResult{hit};
}

// Moves the level point up: with the pointer at y = 0.15 the result is 0, and at the true centre
// it is -0.15, a tilt of 22.5 degrees about the x axis.
SvFloat2 HalvariAppIconPreviewViewController::shiftedPosition(SvFloat2 position) {
    return {position.x, float(double(position.y) - kPointerShift)};
}

SvFloat2 HalvariAppIconPreviewViewController::tiltDegrees(SvFloat2 q) {
    const float r = std::sqrt(q.x * q.x + q.y * q.y);
    float gain = 0;
    if (r <= kTiltInnerRadius)
        gain = kTiltGain;
    else if (r <= kTiltOuterRadius)
        gain = (kTiltOuterRadius - r) * 2 * kTiltGain;
    return q * gain;
}

// The preview gets the shifted position itself.
void HalvariAppIconPreviewViewController::mouseDidMoveToRelativePosition(SvFloat2 position) {
    const SvFloat2 q = shiftedPosition(position);
    if (currentLayerTree_)
        currentLayerTree_->setXYAxisTiltDegrees(tiltDegrees(q));
    // Locking keeps the handler alive during the call; once it has been released elsewhere, the
    // position is simply dropped.
    if (const auto handler = interactionHandler_.lock())
        handler->mouseDidMoveToRelativePosition(q);
}

void HalvariAppIconPreviewViewController::mouseDidExit() {
    if (currentLayerTree_)
        currentLayerTree_->setXYAxisTiltDegrees({0, 0});
    if (const auto handler = interactionHandler_.lock())
        handler->mouseDidExit();
}

// Nothing to do: the view sends a position right after entering, and that sets the tilt.
void HalvariAppIconPreviewViewController::mouseDidEnter() {}

// This and the forwarders below share one pattern: hand the input to the camera, then request the
// frame whose update takes it up. Without an engine both steps do nothing.
void HalvariAppIconPreviewViewController::sendMouseDeltaToCamera(SvFloat2 delta) {
    if (camera_)
        camera_->onMouseMove(delta);
    requestFrame();
}

void HalvariAppIconPreviewViewController::sendKeyDownToCamera(std::uint16_t keyCode) {
    if (camera_)
        camera_->onKeyDown(keyCode);
    requestFrame();
}

void HalvariAppIconPreviewViewController::sendKeyUpToCamera(std::uint16_t keyCode) {
    if (camera_)
        camera_->onKeyUp(keyCode);
    requestFrame();
}

void HalvariAppIconPreviewViewController::sendRotationGestureToCamera(float degrees) {
    if (camera_)
        camera_->onRotationWithDegrees(degrees);
    requestFrame();
}

void HalvariAppIconPreviewViewController::sendMagnifyGestureToCamera(float magnification) {
    if (camera_)
        camera_->onZoom(magnification);
    requestFrame();
}

void HalvariAppIconPreviewViewController::sendSmartMagnify() {
    // Returns to the same pose that the first layer starts from, but animated.
    resetCameraWithDuration(0.5f);
}

void HalvariAppIconPreviewViewController::sendScrollWheelEvent(SvFloat2 delta) {
    if (camera_)
        camera_->onScrollWheel(delta);
    requestFrame();
}

} // namespace kolvane
