/* The engine's headers compiled as C: a host written in C sets up an engine, a scene and a
 * textured platter and releases everything again. */

#include "skandor/skandor.h"
#include "skandor/skandor_inspect.h"

#include <string.h>

int skandorCompiledAsC(void);

/* Serves as both engine callbacks. */
static int update(SvEngineRef engine) {
    (void)engine;
    return 0;
}

/* Returns the number of failed checks, so 0 means success. A failure does not end the function
   early, as the releases must still run for the final count to mean anything. */
int skandorCompiledAsC(void) {
    /* Taken before the engine exists and compared at the end, so a handle left over from any step
       in between shows up. */
    size_t before = SvInspectLiveHandleCount((SvHandleKind)0);
    SvEngineConfigEx config;
    memset(&config, 0, sizeof config);
    config.size = sizeof config;
    config.version = 1;
    _SvStartup(0);
    SvEngineRef engine = SvEngineCreate();
    SvEngineDefaultConfigEx(&config);
    config.loggingFlags &= ~SV_ENGINE_LOGGING_FRAME_STATISTICS;
    config.diagnosticFlags &= ~SV_ENGINE_DIAGNOSTIC_REPORT_LIVE_HANDLES;
    SvEngineInitEx(engine, &config);
    SvEngineSetCallbacksEx(engine, update, update);

    SvServiceLocatorRef locator = SvEngineGetServiceLocator(engine);
    SvAssetManagerRef am = SvServiceLocatorGetAssetManager(locator);
    SvRenderManagerRef rm = SvServiceLocatorGetRenderManager(locator);
    SvSceneRef scene = SvSceneCreate("SvPreview");
    SvEntityRef entity = SvEntityCreate();
    SvTransformComponentRef tc = (SvTransformComponentRef)SvEntityGetOrAddComponentByClass(
        entity, SvComponentClassTransform);
    SvFloat3 eye = {0, 0, 0.5f, 0}, target = {0, 0, 0, 0}, up = {0, 1, 0, 0};
    SvTransformComponentSetWorldPose(tc, SvMakeLookAtPose(eye, target, up));

    SvPlatterMeshDescriptorRef d = SvPlatterMeshDescriptorCreate();
    SvPlatterMeshDescriptorSetWidth(d, 96);
    SvPlatterMeshDescriptorSetHeight(d, 96);
    SvPlatterMeshDescriptorSetCornerRadius(d, 48);
    SvPlatterMeshDescriptorSetMetersPerPoint(d, 1.0f / 2000);
    SvMeshRef mesh = SvAssetManagerCreatePlatterMesh(am, d);
    SvMeshComponentRef mc =
        (SvMeshComponentRef)SvEntityGetOrAddComponentByClass(entity, SvComponentClassMesh);
    SvMeshComponentSetMesh(mc, mesh);

    /* 4 by 4 pixels of 4 bytes, which gives the 16 bytes per row passed below. */
    unsigned char pixels[4 * 4 * 4];
    memset(pixels, 255, sizeof pixels);
    SvBitmap bitmap = {4, 4, 16, SvPixelFormatRGBA8, pixels};
    SvTextureRef texture = SvEdgeBevelCreateBaseColorTextureFromDmImage(am, rm, &bitmap, "", 0);
    SvSceneAddEntity(scene, entity);

    int failures = 0;
    if (!engine || !mesh || !texture || SvMeshComponentGetMesh(mc) != mesh)
        failures++;
    SvPose pose = SvTransformComponentGetWorldPose(tc);
    /* An exact comparison works because 0.5 has an exact binary form and the entity has no parent
       that could change its pose. */
    if (pose.position.z != 0.5f)
        failures++;

    SvRelease(texture);
    SvRelease(mesh);
    SvRelease(d);
    SvRelease(entity);
    SvRelease(scene);
    /* Releasing NULL must do nothing, and the handle count below would show otherwise. */
    SvRelease(NULL);
    /* Takes the same pair as the registration, while the engine is still initialised. */
    SvEngineUnsetCallbacksEx(engine, update, update);
    SvEngineDeinit(engine);
    SvRelease(engine);
    if (SvInspectLiveHandleCount((SvHandleKind)0) != before)
        failures++;
    return failures;
}
