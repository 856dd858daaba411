// The engine's life cycle and frame loop, its services, render layers, assets, workloads
// and the recording of a frame.

#include "skandor/svobjects.h"
#include "skandor/svrenderlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace skandor;
using namespace skandor::detail;

namespace {

// An id and not a pointer, with 0 for none. No reference is taken, so SvEngineGetShared checks
// that the engine still lives before handing it out.
std::uint64_t gSharedEngine = 0;

// Handles are object ids cast to pointers, so they are looked up and not dereferenced. This lets
// an id stored in another object go through the same checks as a handle from a caller.
const void* asHandle(std::uint64_t id) {
    return reinterpret_cast<const void*>(std::uintptr_t(id));
}
// Starts at 1 because registration returns 0 on failure. The counter is shared by the whole
// process, so a number freed by one manager is not handed out again by the next registration.
std::uint32_t gNextRenderLayer = 1;
// Managers of live engines, entered by Engine's constructor and taken out by its destructor.
// Drawables hold no link to their managers here, so forgetDrawable and drawableNeedsFrame search
// this set.
std::set<RenderManager*>& liveRenderManagers() {
    static std::set<RenderManager*> s;
    return s;
}

// Seconds since the first call, so differences between two results are what counts.
double monotonicSeconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() * 1e-9;
}

// One object drives the frames of every awake engine with Qt timers on the GUI thread. The
// engines do not own timer objects, so an engine may be stopped or released from inside its
// own callback: the driver finds it gone by its handle and does nothing more.
class FrameDriver : public QObject {
public:
    static FrameDriver* instance() {
        // The QPointer turns null when the application object deletes the driver, so a later
        // application object gets a new driver. Without an application object the result is null,
        // which callers must test.
        static QPointer<FrameDriver> driver;
        if (!driver && QCoreApplication::instance()) {
            driver = new FrameDriver; // owned by the application object
            driver->setParent(QCoreApplication::instance());
        }
        return driver;
    }
    int start(std::uint64_t engine, int intervalMs) {
        const int timer = startTimer(intervalMs, Qt::PreciseTimer);
        // Qt returns 0 when a timer cannot be started. That 0 is passed on and leaves the engine's
        // timer field saying that it is asleep.
        if (timer)
            engines_[timer] = engine;
        return timer;
    }
    void stop(int timer) {
        // Erasing first makes a second stop of the same timer do nothing, and limits killTimer to
        // timers this driver started.
        if (engines_.erase(timer))
            killTimer(timer);
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        auto it = engines_.find(event->timerId());
        if (it == engines_.end())
            return;
        // The handle is copied out of the map before tick runs. A callback may stop the engine,
        // which erases this entry and invalidates the iterator.
        const void* handle = reinterpret_cast<const void*>(std::uintptr_t(it->second));
        if (!SvInspectHandleIsAlive(handle)) {
            stop(event->timerId());
            return;
        }
        static_cast<Engine*>(lookup(handle, SvHandleKindEngine, "frame loop"))->tick();
    }

private:
    // Qt timer id to engine id. An id can be tested for life, which a pointer to a released engine
    // could not.
    std::map<int, std::uint64_t> engines_;
};

// Gives null for an engine that is gone, testing for life before the lookup, since a vanished
// engine is an expected case for the callers.
Engine* liveEngine(std::uint64_t engineId) {
    const void* h = reinterpret_cast<const void*>(std::uintptr_t(engineId));
    if (!SvInspectHandleIsAlive(h))
        return nullptr;
    return static_cast<Engine*>(lookup(h, SvHandleKindEngine, "frame loop"));
}

bool stillRunning(std::uint64_t engineId) {
    const Engine* e = liveEngine(engineId);
    return e && e->running;
}

// Lists what is still alive at deinitialisation. The counts are per kind and not per engine, so
// objects used with a second engine appear as well. With one engine and two textures left, the
// total is 7, which exceeds 5, and the line reads "kind 16: 2".
void reportLiveHandles(const Engine* engine) {
    QStringList lines;
    // The engine and its four services are alive by definition here.
    const std::size_t own = 5;
    const std::size_t total = SvInspectLiveHandleCount(SvHandleKind(0));
    if (total <= own)
        return;
    for (int k = 1; k < SvHandleKindCount; ++k) {
        std::size_t n = SvInspectLiveHandleCount(SvHandleKind(k));
        if (k == SvHandleKindEngine || k == SvHandleKindServiceLocator ||
            k == SvHandleKindRenderManager || k == SvHandleKindAssetManager ||
            k == SvHandleKindECSManager)
            n = n > 0 ? n - 1 : 0;
        if (n)
            lines << QStringLiteral("kind %1: %2").arg(k).arg(n);
    }
    if (!lines.isEmpty())
        qCInfo(lcSkandor, "engine %llx deinitialised with live handles: %s",
               static_cast<unsigned long long>(engine->id), qPrintable(lines.join(", ")));
}

float lightIntensity(float exponent) {
    // The studio hemisphere gives 0.875 of its peak to a face looking at the camera; the
    // base makes exponent 1 show an unlit front face at its own colours.
    constexpr float kBase = 1.0f / (2.0f * 0.875f);
    // Exponent 0 gives about 0.571 and exponent 1 about 1.143; the latter times 0.875 is 1, the
    // unchanged colour. Each further step of 1 doubles the light.
    return std::exp2(exponent) * kBase;
}

// Appends the entity and then its descendants, depth first. recordFrame relies on this order for
// choosing the light and for items at equal depth.
void collect(Entity* e, std::vector<Entity*>& out) {
    out.push_back(e);
    for (Entity* c : e->children)
        collect(c, out);
}

} // namespace

namespace skandor::detail {

ECSManager::~ECSManager() {
    clear();
}

void ECSManager::clear() {
    std::vector<Scene*> all;
    // The list is emptied before the first release, so code run by a scene's destruction finds no
    // half-cleared list. The engine is not told of a change; both callers are shutting it down.
    all.swap(scenes);
    for (Scene* s : all) {
        // The back pointer goes before the release, which may destroy the scene.
        std::erase(s->systems, this);
        release(s);
    }
}

// Keeps the scene alive while it is listed and links it back to this manager, so that a change in
// the scene can wake the engine. Duplicates are refused by SvECSManagerAddScene, not here.
void ECSManager::add(Scene* s) {
    retain(s);
    scenes.push_back(s);
    s->systems.push_back(this);
    engine->changed();
}

// The scene must be in the list, because erasing at end() is undefined; SvECSManagerRemoveScene
// checks this. The release comes last since it may destroy the scene.
void ECSManager::remove(Scene* s) {
    scenes.erase(std::find(scenes.begin(), scenes.end(), s));
    std::erase(s->systems, this);
    engine->changed();
    release(s);
}

void changed(const Scene* scene) {
    // A scene can be in several managers, and the engine of each one is woken. An entity outside a
    // scene arrives here as null and wakes nothing.
    if (scene)
        for (ECSManager* m : scene->systems)
            m->engine->changed();
}

void changed(const Entity* entity) {
    changed(entity->owningScene());
}

void changed(const ParameterBlock* block) {
    // The block keeps its engine by id, so it may outlive the engine; its changes then have no
    // effect.
    if (Engine* e = liveEngine(block->engine))
        e->changed();
}

Engine::Engine() : Object(kKind) {
    locator = adopt(new ServiceLocator(this));
    renderManager = adopt(new RenderManager(this));
    assetManager = adopt(new AssetManager(this));
    ecs = adopt(new ECSManager(this));
    // From here on a drawable's destructor can find this manager and remove itself from its
    // layers.
    liveRenderManagers().insert(renderManager);
}

Engine::~Engine() {
    // Stopping first removes the timer, so the driver has no entry left for this engine. The
    // manager then leaves the live set before it is destroyed, which keeps forgetDrawable from
    // walking a dead one.
    stop();
    liveRenderManagers().erase(renderManager);
    destroyOwned(ecs);
    destroyOwned(assetManager);
    destroyOwned(renderManager);
    destroyOwned(locator);
}

void Engine::stop() {
    // Cleared before sleeping, so that later changes are still counted but cannot start the timer
    // again.
    running = false;
    sleep();
}

void Engine::wake() {
    // Holds the rule of at most one timer per engine. On a stopped engine this does nothing, and
    // SvEngineStart wakes it later.
    if (!running || timer)
        return;
    if (FrameDriver* driver = FrameDriver::instance())
        timer = driver->start(id, intervalMs);
}

void Engine::sleep() {
    if (!timer)
        return;
    if (FrameDriver* driver = FrameDriver::instance())
        driver->stop(timer);
    // Reset even when there is no driver: the driver goes with the application object, and its Qt
    // timers go with it.
    timer = 0;
}

void Engine::changed() {
    // Counted also while the engine is stopped. tick notes the count it has drawn, so a change
    // during drawing is not lost as it could be with a flag.
    ++changes;
    wake();
}

void Engine::requestFrame() {
    // Asks for a frame although nothing has changed, as an animation does. A callback that calls
    // this in every frame keeps the timer running.
    frameRequested = true;
    wake();
}

// A frame draws what has changed up to its render callback: changes made by the update
// callback are in it, and a frame asked for during either callback comes after it.
void Engine::tick() {
    // A timer event with nothing owed ends the timer and is not counted as a frame.
    if (!framePending()) {
        sleep();
        return;
    }
    // Cleared before the callbacks, since clearing it afterwards would drop a request made inside
    // them.
    frameRequested = false;
    // Id and handle are copied to locals because a callback may release the engine. After that no
    // member may be read until one of them has been checked.
    const std::uint64_t self = id;
    const SvEngineRef handle = handleOf<SvEngineRef>(this);
    const double start = monotonicSeconds();
    ++frameCount;
    if (update) {
        if (const int r = update(handle); r != 0)
            qCWarning(lcSkandor, "update callback returned %d", r);
    }
    // The callback may have stopped or released this engine.
    if (!stillRunning(self))
        return;
    // Taken between the two callbacks. If the count is 7 here and the render callback raises it to
    // 8, then 7 is noted as drawn and change 8 still owes a frame.
    drawnChanges = changes;
    if (render) {
        if (const int r = render(handle); r != 0)
            qCWarning(lcSkandor, "render callback returned %d", r);
    }
    // Only life is tested, not running: an engine stopped by its render callback can still finish
    // its statistics, while a released one must not be touched.
    if (!SvInspectHandleIsAlive(handle))
        return;
    if (!framePending())
        sleep();
    // Sums the time spent in callbacks and logs once at least a second has passed: 60 frames with
    // 0.12 s of callbacks show as 2.00 ms a frame. The period runs on while the engine sleeps, so
    // few frames over many seconds can mean idleness and not slow drawing.
    if (config.loggingFlags & SV_ENGINE_LOGGING_FRAME_STATISTICS) {
        const double now = monotonicSeconds();
        statisticsBusy += now - start;
        ++framesInStatistics;
        // Zero marks that no period has begun; the first one starts with this frame and not with
        // its end.
        if (statisticsStart == 0)
            statisticsStart = start;
        if (now - statisticsStart >= 1.0) {
            qCInfo(lcSkandor, "%llu frames in %.2f s, %.2f ms of callbacks a frame",
                   static_cast<unsigned long long>(framesInStatistics), now - statisticsStart,
                   1000.0 * statisticsBusy / double(framesInStatistics));
            statisticsStart = now;
            statisticsBusy = 0;
            framesInStatistics = 0;
        }
    }
}

// Run by a drawable's destructor. The layer maps hold bare pointers, so the entries must go before
// the object does; erase returns the next iterator, which keeps the walk valid.
void forgetDrawable(SvDrawableLayer* layer) {
    for (RenderManager* rm : liveRenderManagers())
        for (auto it = rm->layers.begin(); it != rm->layers.end();)
            it = it->second == layer ? rm->layers.erase(it) : std::next(it);
}

void drawableNeedsFrame(SvDrawableLayer* layer) {
    for (RenderManager* rm : liveRenderManagers())
        for (const auto& [handle, l] : rm->layers)
            if (l == layer) {
                rm->engine->requestFrame();
                // One request is enough for a manager, even if several handles lead to the same
                // drawable.
                break;
            }
}

// Turns the manager's scenes into passes, one for each command of each view descriptor of each
// camera. Parameter values are copied into the items, so later edits of a block do not reach a
// pass already recorded. Nothing is presented here; SvFrameWorkloadCommit does that.
std::vector<std::shared_ptr<const FramePass>> recordFrame(RenderManager* rm) {
    std::vector<std::shared_ptr<const FramePass>> passes;
    ECSManager* ecs = rm->engine->ecs;
    for (Scene* scene : ecs->scenes) {
        std::vector<Entity*> all;
        for (Entity* e : scene->entities)
            collect(e, all);

        // The first entity in tree order whose light has an asset lights the whole scene; further
        // lights are ignored. Without one the intensity stays 0.
        float light = 0;
        for (Entity* e : all)
            if (auto* l = static_cast<ImageBasedLightComponent*>(
                    e->component(SvComponentClassImageBasedLight));
                l && l->asset) {
                light = lightIntensity(l->intensityExponent);
                break;
            }

        std::vector<DrawItem> items;
        for (Entity* e : all) {
            auto* mc = static_cast<MeshComponent*>(e->component(SvComponentClassMesh));
            // An entity needs both a mesh and at least one material to be drawn; others are
            // skipped without an error.
            if (!mc || !mc->mesh || mc->materials.empty())
                continue;
            DrawItem item;
            item.model = e->worldMatrix();
            item.mesh = mc->mesh->data;
            // Only the first block of the array is used. If it is missing, the item keeps its
            // default values and no textures.
            if (auto* blocks = static_cast<BlockArrayComponent*>(
                    e->component(SvComponentClassMaterialParameterBlockArray));
                blocks && !blocks->blocks.empty() && blocks->blocks[0]) {
                const ParameterBlock& b = *blocks->blocks[0].get();
                item.values = b.values;
                if (b.baseColor)
                    item.baseColor = b.baseColor->data;
                if (b.edgeBevel && b.edgeBevel->distanceField)
                    item.bevelDistanceField = b.edgeBevel->distanceField->data;
                if (b.shadowDistanceField)
                    item.shadowDistanceField = b.shadowDistanceField->data;
            }
            if (auto* f = static_cast<FunctionConstantsComponent*>(
                    e->component(SvComponentClassEntityFunctionConstants))) {
                // The texture-based variant wins when both are set.
                item.textureBasedSpecular = f->flags.textureBasedSpecular;
                item.meshBasedSpecular = f->flags.meshBasedSpecular && !item.textureBasedSpecular;
                item.distanceFieldShadow = f->flags.sdfTextureBasedShadow;
            }
            items.push_back(std::move(item));
        }

        for (Entity* e : all) {
            auto* views = static_cast<CameraViewDescriptorsComponent*>(
                e->component(SvComponentClassCameraViewDescriptors));
            // An entity acts as a camera only with both components, the view descriptors and the
            // perspective camera.
            if (!views || !e->component(SvComponentClassPerspectiveCamera))
                continue;
            math::Trs pose = math::decompose(e->worldMatrix());
            // The camera's scale is dropped so that a scaled ancestor does not resize the picture.
            // The inverse of what remains takes world points into camera space.
            pose.scale = {1, 1, 1};
            const math::Mat4 view = math::inverse(math::compose(pose));
            // Sorted per camera on a copy, because the depth of an item depends on who looks at
            // it.
            std::vector<DrawItem> ordered = items;
            // The camera looks along negative z, so the sign is turned to make depth grow with
            // distance: an item origin at z = -2 gets depth 2.
            for (DrawItem& item : ordered)
                item.viewDepth = -math::transformPoint(view, item.model.translation()).z;
            // Farthest first, so nearer translucent surfaces blend over those behind them. The
            // sort is stable, which leaves items at equal depth in tree order, a parent before its
            // children.
            std::stable_sort(
                ordered.begin(), ordered.end(),
                [](const DrawItem& a, const DrawItem& b) { return a.viewDepth > b.viewDepth; });
            for (ViewDescriptor* d : views->descriptors)
                for (const auto& command : d->commands) {
                    auto pass = std::make_shared<FramePass>();
                    pass->renderLayer = command.renderLayer;
                    // Without this setting the pass keeps its default clear colour.
                    if (auto it = d->settings.find("clearColor"); it != d->settings.end())
                        pass->clearColor = it->second;
                    pass->view = view;
                    pass->cameraPosition = pose.translation;
                    // 40 degrees in radians, about 0.698.
                    pass->verticalFov = 40.0f * 3.14159265358979f / 180.0f;
                    pass->nearZ = 0.01f;
                    pass->farZ = 100.0f;
                    pass->lightIntensity = light;
                    // tick raises the count before the callbacks, so a pass recorded in one
                    // carries the number of the frame in progress.
                    pass->frameNumber = rm->engine->frameCount;
                    pass->items = ordered;
                    passes.push_back(std::move(pass));
                }
        }
    }
    return passes;
}

} // namespace skandor::detail

SvDrawableLayer::SvDrawableLayer() = default;
// Unregisters the drawable everywhere, so that a later commit cannot call into a destroyed object.
SvDrawableLayer::~SvDrawableLayer() {
    forgetDrawable(this);
}

extern "C" {

void _SvStartup(int reserved) {
    // A wrong argument is reported, but the clock is started all the same.
    if (reserved != 0)
        report(SvErrorInvalidArgument, __func__, "the argument must be 0");
    monotonicSeconds(); // starts the clock once
}

// The new engine is not initialised. SvEngineInitEx must come before SvEngineStart, which refuses
// otherwise.
SvEngineRef SvEngineCreate(void) {
    return handleOf<SvEngineRef>(adopt(new Engine));
}

void SvEngineDefaultConfigEx(SvEngineConfigEx* config) {
    // The caller fills in size and version beforehand; they show that both sides mean the same
    // record layout.
    if (!config || config->size != sizeof(SvEngineConfigEx) || config->version != 1) {
        report(SvErrorInvalidArgument, __func__, "a record of size 0x50 and version 1 is needed");
        return;
    }
    config->framesPerSecond = 60;
    // Flags are added to those already in the record, whereas the frame rate above is overwritten.
    config->loggingFlags |= SV_ENGINE_LOGGING_FRAME_STATISTICS;
    config->diagnosticFlags |= SV_ENGINE_DIAGNOSTIC_REPORT_LIVE_HANDLES;
}

void SvEngineInitEx(SvEngineRef engine, const SvEngineConfigEx* config) {
    auto* e = lookupAs<Engine>(engine, __func__);
    if (!e)
        return;
    if (!config || config->size != sizeof(SvEngineConfigEx) || config->version != 1) {
        report(SvErrorInvalidArgument, __func__, "a record of size 0x50 and version 1 is needed");
        return;
    }
    if (e->initialized) {
        report(SvErrorInvalidState, __func__, "already initialised");
        return;
    }
    // Timer intervals are whole milliseconds, so 1000 frames a second, at 1 ms, is the fastest
    // rate they can express.
    if (config->framesPerSecond < 1 || config->framesPerSecond > 1000) {
        report(SvErrorInvalidArgument, __func__, "frames per second outside 1 to 1000");
        return;
    }
    // Reached only after every check, so a failed call leaves the engine as it was. The record is
    // copied and need not outlive the call.
    e->config = *config;
    e->initialized = true;
}

void SvEngineSetCallbacksEx(SvEngineRef engine, SvEngineCallback update, SvEngineCallback render) {
    if (auto* e = lookupAs<Engine>(engine, __func__)) {
        // Either callback may be null, since tick skips a null one. This needs no initialised
        // engine.
        e->update = update;
        e->render = render;
    }
}

void SvEngineUnsetCallbacksEx(SvEngineRef engine, SvEngineCallback update,
                              SvEngineCallback render) {
    auto* e = lookupAs<Engine>(engine, __func__);
    if (!e)
        return;
    // Both must match the current pair; if one differs, neither is removed.
    if (e->update != update || e->render != render) {
        report(SvErrorInvalidArgument, __func__, "not the callbacks that were set");
        return;
    }
    e->update = nullptr;
    e->render = nullptr;
}

void SvEngineStart(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    if (!e)
        return;
    if (!e->initialized) {
        report(SvErrorInvalidState, __func__, "not initialised");
        return;
    }
    // Starting a running engine is not an error and changes nothing.
    if (e->running)
        return;
    if (!FrameDriver::instance()) {
        report(SvErrorInvalidState, __func__, "no Qt application object to run the frame loop");
        return;
    }
    // Rounded to whole milliseconds: 60 frames a second is 16.67 ms and becomes 17, and 144 is
    // 6.94 ms and becomes 7.
    e->intervalMs = std::max(1, int(std::lround(1000.0 / e->config.framesPerSecond)));
    e->running = true;
    // The first frame shows what is there, whatever was drawn before a stop.
    e->requestFrame();
    // requestFrame has tried to start the timer through wake. If there is still none, running is
    // taken back, so the engine does not claim to run without a timer.
    if (!e->timer) {
        e->running = false;
        report(SvErrorInvalidState, __func__, "the frame timer could not be started");
    }
}

void SvEngineRequestFrame(SvEngineRef engine) {
    // On a stopped engine the request is remembered, but no timer starts.
    if (auto* e = lookupAs<Engine>(engine, __func__))
        e->requestFrame();
}

void SvEngineStop(SvEngineRef engine) {
    // Configuration and callbacks stay, so SvEngineStart can resume without a new initialisation.
    if (auto* e = lookupAs<Engine>(engine, __func__))
        e->stop();
}

void SvEngineDeinit(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    if (!e)
        return;
    // Stops the frames first, then lets go of scenes and layers, so the report below does not list
    // scenes that only this engine kept alive. The callbacks stay set.
    e->stop();
    e->ecs->clear();
    e->ecs->defaultSystems = false;
    e->renderManager->layers.clear();
    e->renderManager->currentWorkload = 0;
    // The test of initialized keeps a second call from reporting again.
    if (e->initialized && (e->config.diagnosticFlags & SV_ENGINE_DIAGNOSTIC_REPORT_LIVE_HANDLES))
        reportLiveHandles(e);
    e->initialized = false;
}

void* SvEngineGetUserData(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    // The record is still there after SvEngineDeinit, but its pointer is no longer given out.
    return e && e->initialized ? e->config.userData : nullptr;
}

void SvEngineSetShared(SvEngineRef engine) {
    // NULL is a valid argument here and clears the shared engine.
    if (!engine) {
        gSharedEngine = 0;
        return;
    }
    if (auto* e = lookupAs<Engine>(engine, __func__))
        gSharedEngine = e->id;
}

SvEngineRef SvEngineGetShared(void) {
    const auto h = reinterpret_cast<SvEngineRef>(std::uintptr_t(gSharedEngine));
    // A released shared engine gives NULL without an error.
    return SvInspectHandleIsAlive(h) ? h : nullptr;
}

/* ---- Services ---- */

SvServiceLocatorRef SvEngineGetServiceLocator(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    // The locator belongs to the engine and is destroyed with it, as are the services reached
    // through it.
    return e ? handleOf<SvServiceLocatorRef>(e->locator) : nullptr;
}

SvRenderManagerRef SvServiceLocatorGetRenderManager(SvServiceLocatorRef locator) {
    auto* l = lookupAs<ServiceLocator>(locator, __func__);
    return l ? handleOf<SvRenderManagerRef>(l->engine->renderManager) : nullptr;
}

SvAssetManagerRef SvServiceLocatorGetAssetManager(SvServiceLocatorRef locator) {
    auto* l = lookupAs<ServiceLocator>(locator, __func__);
    return l ? handleOf<SvAssetManagerRef>(l->engine->assetManager) : nullptr;
}

SvECSManagerRef SvServiceLocatorGetECSManager(SvServiceLocatorRef locator) {
    auto* l = lookupAs<ServiceLocator>(locator, __func__);
    return l ? handleOf<SvECSManagerRef>(l->engine->ecs) : nullptr;
}

SvCollisionWorldRef SvServiceLocatorGetCollisionWorld(SvServiceLocatorRef locator) {
    // Looked up only to report a bad handle. There is no collision world, so the result is NULL
    // for a good locator too.
    lookupAs<ServiceLocator>(locator, __func__);
    return nullptr;
}

bool SvCollisionWorldRaycast(SvCollisionWorldRef world, SvFloat3, SvFloat3, float, uint32_t,
                             int32_t, int32_t, SvFloat3*) {
    if (!world)
        report(SvErrorNullHandle, __func__);
    return false;
}

/* ---- Render layers ---- */

uint32_t SvRenderManagerRegisterRenderLayer(SvRenderManagerRef rm, SvDrawableLayer* layer) {
    auto* r = lookupAs<RenderManager>(rm, __func__);
    if (!r)
        return 0;
    if (!layer) {
        report(SvErrorInvalidArgument, __func__, "no drawable");
        return 0;
    }
    // Registering a drawable again returns its existing number, so a single unregister removes it.
    for (const auto& [handle, l] : r->layers)
        if (l == layer)
            return handle;
    const std::uint32_t handle = gNextRenderLayer++;
    r->layers[handle] = layer;
    // A new layer has no picture yet, so a frame is owed.
    r->engine->changed();
    return handle;
}

void SvRenderManagerUnregisterRenderLayer(SvRenderManagerRef rm, uint32_t renderLayer) {
    auto* r = lookupAs<RenderManager>(rm, __func__);
    if (!r)
        return;
    if (!r->layers.erase(renderLayer))
        report(SvErrorNotFound, __func__, "no such render layer");
    else
        r->engine->changed();
}

SvFrameSettingsRef SvRenderManagerCreateFrameSettings(SvRenderManagerRef rm) {
    // The manager is only checked; the settings keep no link to it.
    if (!lookupAs<RenderManager>(rm, __func__))
        return nullptr;
    return handleOf<SvFrameSettingsRef>(adopt(new FrameSettings));
}

void SvFrameSettingsSetTotalTime(SvFrameSettingsRef settings, double seconds) {
    auto* s = lookupAs<FrameSettings>(settings, __func__);
    if (!s)
        return;
    if (!std::isfinite(seconds)) {
        report(SvErrorInvalidArgument, __func__, "not a finite time");
        return;
    }
    s->totalTime = seconds;
}

SvFrameWorkloadRef SvRenderManagerCreateFrameWorkload(SvRenderManagerRef rm) {
    auto* r = lookupAs<RenderManager>(rm, __func__);
    if (!r)
        return nullptr;
    auto* w = adopt(new FrameWorkload);
    // Kept by id, so a workload may outlive its manager; configuring or committing it then finds
    // the manager gone.
    w->renderManager = r->id;
    return handleOf<SvFrameWorkloadRef>(w);
}

// The second step of a frame: create, configure, execute the emitter, commit. The workload becomes
// the manager's current one, replacing an earlier one, and it is there that the emitter records
// its passes.
void SvFrameWorkloadConfigure(SvFrameWorkloadRef workload, SvFrameSettingsRef settings) {
    auto* w = lookupAs<FrameWorkload>(workload, __func__);
    auto* s = lookupAs<FrameSettings>(settings, __func__);
    if (!w || !s)
        return;
    auto* r = lookupAs<RenderManager>(asHandle(w->renderManager), __func__);
    if (!r)
        return;
    if (w->committed) {
        report(SvErrorInvalidState, __func__, "already committed");
        return;
    }
    w->configured = true;
    // The time is copied, so changing the settings later does not affect this workload.
    w->totalTime = s->totalTime;
    r->currentWorkload = w->id;
}

void SvFrameWorkloadCommit(SvFrameWorkloadRef workload) {
    auto* w = lookupAs<FrameWorkload>(workload, __func__);
    if (!w)
        return;
    if (!w->configured || w->committed) {
        report(SvErrorInvalidState, __func__, "not configured, or committed before");
        return;
    }
    // Set before the manager is looked up, so a workload is used up by its first commit even if
    // the manager is gone.
    w->committed = true;
    auto* r = lookupAs<RenderManager>(asHandle(w->renderManager), __func__);
    if (!r)
        return;
    // Another workload may have been configured since; that one must stay current.
    if (r->currentWorkload == w->id)
        r->currentWorkload = 0;
    for (auto& pass : w->passes) {
        // Layers are resolved now and not while recording, so one unregistered in between is
        // noticed. Its pass is reported and skipped, and the others are still presented.
        auto it = r->layers.find(pass->renderLayer);
        if (it == r->layers.end()) {
            report(SvErrorNotFound, __func__, "a camera draws into an unregistered render layer");
            continue;
        }
        it->second->presentFrame(pass);
    }
    w->passes.clear();
}

/* ---- Assets ---- */

SvAssetHandleRef SvAssetManagerGetAssetHandle(SvAssetManagerRef am, const char* path) {
    if (!lookupAs<AssetManager>(am, __func__))
        return nullptr;
    // A null path counts as empty and ends as not found.
    const std::string p = path ? path : "";
    auto endsWith = [&](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return p.size() >= n && p.compare(p.size() - n, n, suffix) == 0;
    };
    // rfind with position 0 tests the prefix only, without searching the rest of the path.
    if (p.rfind("engine:", 0) != 0) {
        report(SvErrorNotFound, __func__, "only built-in \"engine:\" assets exist");
        return nullptr;
    }
    Asset::Type type;
    // The ending alone decides the type: "engine:a.svibl" gives an image-based light. Whether a
    // particular name exists is not checked.
    if (endsWith(".svibl"))
        type = Asset::Type::ImageBasedLight;
    else if (endsWith(".svrendergraph"))
        type = Asset::Type::RenderGraphEmitter;
    else {
        report(SvErrorNotFound, __func__, "no built-in asset of that kind");
        return nullptr;
    }
    // Each call makes a new object, also for the same path, so loading one handle or registering
    // its providers does not affect another.
    auto* a = adopt(new Asset(type));
    a->path = p;
    return handleOf<SvAssetHandleRef>(a);
}

void SvAssetHandleLoadNow(SvAssetHandleRef asset) {
    if (auto* a = lookupAs<Asset>(asset, __func__))
        a->loaded = true;
}

namespace {
Asset* emitter(SvAssetHandleRef asset, const char* function) {
    auto* a = lookupAs<Asset>(asset, function);
    // A bad handle has already been dealt with by the lookup; this catches a real asset of the
    // other type.
    if (a && a->type != Asset::Type::RenderGraphEmitter) {
        report(SvErrorWrongKind, function, "not a render-graph emitter");
        return nullptr;
    }
    return a;
}
} // namespace

void SvRenderGraphEmitterAssetRegisterProviders(SvAssetHandleRef asset, SvRenderManagerRef rm) {
    auto* a = emitter(asset, __func__);
    auto* r = lookupAs<RenderManager>(rm, __func__);
    if (a && r)
        a->providers.insert(r->id);
}

void SvRenderGraphEmitterAssetUnregisterProviders(SvAssetHandleRef asset, SvRenderManagerRef rm) {
    auto* a = emitter(asset, __func__);
    auto* r = lookupAs<RenderManager>(rm, __func__);
    if (a && r && !a->providers.erase(r->id))
        report(SvErrorNotFound, __func__, "the providers were not registered");
}

void SvRenderGraphEmitterAssetExecute(SvAssetHandleRef asset, SvRenderManagerRef rm) {
    auto* a = emitter(asset, __func__);
    auto* r = lookupAs<RenderManager>(rm, __func__);
    if (!a || !r)
        return;
    // Both steps are needed, and the registration must be for this very manager.
    if (!a->loaded || !a->providers.count(r->id)) {
        report(SvErrorInvalidState, __func__, "the emitter is not loaded or has no providers");
        return;
    }
    if (!r->engine->ecs->defaultSystems) {
        report(SvErrorInvalidState, __func__, "no default systems to extract the scene");
        return;
    }
    // Zero means that no workload is configured and is not looked up. A workload released after
    // being configured is caught by the lookup.
    auto* w = r->currentWorkload ? lookupAs<FrameWorkload>(asHandle(r->currentWorkload), __func__)
                                 : nullptr;
    if (!w) {
        report(SvErrorInvalidState, __func__, "no configured workload to record into");
        return;
    }
    auto passes = recordFrame(r);
    // Appended, so executing twice before a commit presents the scenes twice.
    w->passes.insert(w->passes.end(), passes.begin(), passes.end());
}

/* ---- Entity systems ---- */

void SvECSManagerAddDefaultSystems(SvECSManagerRef ecs) {
    auto* m = lookupAs<ECSManager>(ecs, __func__);
    // Only the first call changes anything, so repeated calls do not cause extra frames.
    if (m && !m->defaultSystems) {
        m->defaultSystems = true;
        m->engine->changed();
    }
}

void SvECSManagerAddScene(SvECSManagerRef ecs, SvSceneRef scene) {
    auto* m = lookupAs<ECSManager>(ecs, __func__);
    auto* s = lookupAs<Scene>(scene, __func__);
    // Adding a scene twice is quietly ignored, which keeps one reference and one back pointer for
    // each listing.
    if (!m || !s || std::find(m->scenes.begin(), m->scenes.end(), s) != m->scenes.end())
        return;
    m->add(s);
}

void SvECSManagerRemoveScene(SvECSManagerRef ecs, SvSceneRef scene) {
    auto* m = lookupAs<ECSManager>(ecs, __func__);
    auto* s = lookupAs<Scene>(scene, __func__);
    if (!m || !s)
        return;
    // This check is what ECSManager::remove depends on.
    if (std::find(m->scenes.begin(), m->scenes.end(), s) == m->scenes.end()) {
        report(SvErrorNotFound, __func__, "the scene was not added");
        return;
    }
    m->remove(s);
}

/* ---- Inspection ---- */

bool SvInspectECSManagerHasScene(SvECSManagerRef ecs, SvSceneRef scene) {
    auto* m = lookupAs<ECSManager>(ecs, __func__);
    auto* s = lookupAs<Scene>(scene, __func__);
    return m && s && std::find(m->scenes.begin(), m->scenes.end(), s) != m->scenes.end();
}

bool SvInspectECSManagerHasDefaultSystems(SvECSManagerRef ecs) {
    auto* m = lookupAs<ECSManager>(ecs, __func__);
    return m && m->defaultSystems;
}

bool SvInspectEngineIsRunning(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    return e && e->running;
}

bool SvInspectEngineIsInitialized(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    return e && e->initialized;
}

uint64_t SvInspectEngineFrameCount(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    // Zero stands both for an engine without frames and for a bad handle; the latter is also
    // reported.
    return e ? e->frameCount : 0;
}

bool SvInspectEngineFramePending(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    return e && e->framePending();
}

bool SvInspectEngineIsAwake(SvEngineRef engine) {
    auto* e = lookupAs<Engine>(engine, __func__);
    // The timer id is nonzero from a successful wake until the next sleep.
    return e && e->timer != 0;
}

size_t SvInspectRenderManagerRenderLayerCount(SvRenderManagerRef rm) {
    auto* r = lookupAs<RenderManager>(rm, __func__);
    return r ? r->layers.size() : 0;
}

bool SvInspectAssetIsLoaded(SvAssetHandleRef asset) {
    auto* a = lookupAs<Asset>(asset, __func__);
    return a && a->loaded;
}

} // extern "C"
