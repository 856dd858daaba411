#ifndef SKANDOR_H
#define SKANDOR_H

/*
 * Skandor: the 3D engine of the spatial icon preview, as a C interface (prefix Sv).
 *
 * Handles
 *   Every object is an opaque, intrusively reference-counted handle. A handle's value is
 *   not an address: it carries a slot index, a generation and its kind, and every call
 *   checks all three, so a stale handle (its object is gone) or a handle of the wrong kind
 *   is reported and the call does nothing (it returns NULL, 0 or false) instead of
 *   touching another object. NULL is never a valid handle. A slot whose generation would
 *   wrap is retired, never reused.
 *
 *   (+1)        the call returns an owned reference; release it once with SvRelease.
 *   (borrowed)  the result belongs to another object (see "kept by"); do not release it.
 *               It stays valid as long as its keeper lives.
 *
 *   Keepers retain what they are given: a scene its entities, a parent its children, a
 *   mesh component its materials and mesh, a block-array component its blocks, a
 *   parameter block its textures, an image-based-light component its asset. So a handle
 *   may be released as soon as it has been handed to its keeper. A child refers to its
 *   parent weakly; destroying an entity (its last reference gone) detaches its children.
 *
 *   Engine-owned objects (service locator, managers) and entity-owned objects (components,
 *   view descriptors) are borrowed and go with their owner.
 *
 * Errors
 *   Misuse (a stale, NULL or wrong-kind handle, an argument out of range, a call in the
 *   wrong state) is logged under "kolvane.skandor" with its code (skandor_inspect.h lists
 *   the codes and counts them) and the call does nothing.
 *
 * Threads
 *   Every call is made on the GUI thread (the thread of the Qt application object); the
 *   frame loop runs there too, so the update and render callbacks may call any function.
 *
 * Resources without a GL context
 *   Entities, meshes, textures, distance fields and parameter blocks are plain CPU data;
 *   nothing here needs a GL context. A render layer uploads what it draws at its first
 *   paint and keeps the upload until the resource goes.
 *
 * Units and axes
 *   Lengths are metres. The camera looks along its -z axis, +y is up; matrices are
 *   column-major with column vectors (a point maps to M * p), so column 3 holds the
 *   translation.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handle kinds ------------------------------------------------------------------ */

typedef struct SvEngine* SvEngineRef;
typedef struct SvServiceLocator* SvServiceLocatorRef;
typedef struct SvRenderManager* SvRenderManagerRef;
typedef struct SvAssetManager* SvAssetManagerRef;
typedef struct SvECSManager* SvECSManagerRef;
typedef struct SvCollisionWorld* SvCollisionWorldRef;
typedef struct SvScene* SvSceneRef;
typedef struct SvEntity* SvEntityRef;

/* Components. SvEntityGetOrAddComponentByClass returns the generic SvComponentRef; cast it
 * to the typed reference of the class asked for. Every typed call checks the class. */
typedef struct SvComponent* SvComponentRef;
typedef struct SvTransformComponent* SvTransformComponentRef;
typedef struct SvPerspectiveCameraComponent* SvPerspectiveCameraComponentRef;
typedef struct SvCameraViewDescriptorsComponent* SvCameraViewDescriptorsComponentRef;
typedef struct SvImageBasedLightComponent* SvImageBasedLightComponentRef;
typedef struct SvMeshComponent* SvMeshComponentRef;
typedef struct SvMaterialParameterBlockArrayComponent* SvMaterialParameterBlockArrayComponentRef;
typedef struct SvEntityFunctionConstantsComponent* SvEntityFunctionConstantsComponentRef;

typedef struct SvCameraViewDescriptor* SvCameraViewDescriptorRef;
typedef struct SvSettingsStruct* SvSettingsStructRef;
typedef struct SvAssetHandle* SvAssetHandleRef;
typedef struct SvMaterial* SvMaterialRef;
typedef struct SvMaterialParameterBlock* SvMaterialParameterBlockRef;
typedef struct SvPlatterMeshDescriptor* SvPlatterMeshDescriptorRef;
typedef struct SvMesh* SvMeshRef;
typedef struct SvTexture* SvTextureRef;
typedef struct SvEdgeBevelTextures* SvEdgeBevelTexturesRef;
typedef struct SvEdgeBevelCombinedSDFTextureDescriptor* SvEdgeBevelCombinedSDFTextureDescriptorRef;
typedef struct SvFrameSettings* SvFrameSettingsRef;
typedef struct SvFrameWorkload* SvFrameWorkloadRef;

/* A GPU drawable that a camera draws into: in C++ a skandor::RenderLayerView (a widget) or
 * a skandor::OffscreenRenderLayer (svrenderlayer.h). Owned by its creator, not counted. */
typedef struct SvDrawableLayer SvDrawableLayer;

/* ---- Plain values ------------------------------------------------------------------ */

typedef struct SvFloat2 {
    float x, y;
} SvFloat2;

/* A three-lane vector held in a four-lane slot; the fourth lane is ignored. */
typedef struct SvFloat3 {
    float x, y, z, unused;
} SvFloat3;

typedef struct SvFloat4 {
    float x, y, z, w;
} SvFloat4;

/* A rotation as a unit quaternion (x, y, z, w); (0, 0, 0, 1) is no rotation. */
typedef struct SvQuatf {
    float x, y, z, w;
} SvQuatf;

/* Column-major: columns[3] is the translation. */
typedef struct SvFloat4x4 {
    SvFloat4 columns[4];
} SvFloat4x4;

/* A position (w is 0) and an orientation. */
typedef struct SvPose {
    SvFloat4 position;
    SvQuatf orientation;
} SvPose;

/* Scale, then rotation, then translation (w lanes ignored). */
typedef struct SvTransform {
    SvFloat4 scale;
    SvQuatf orientation;
    SvFloat4 translation;
} SvTransform;

/* A 2-D affine map of normalised texture coordinates: (u, v) -> (a u + c v + tx,
 * b u + d v + ty). {1, 0, 0, 1, 0, 0} is the identity. */
typedef struct SvAffineTransform2D {
    float a, b, c, d, tx, ty;
} SvAffineTransform2D;

/* Pixel layouts of SvBitmap. RGBA and BGRA name the byte order in memory. */
typedef enum SvPixelFormat {
    SvPixelFormatRGBA8Premultiplied = 1,
    SvPixelFormatBGRA8Premultiplied = 2, /* a QImage of Format_ARGB32_Premultiplied */
    SvPixelFormatRGBA8 = 3,
    SvPixelFormatBGRA8 = 4
} SvPixelFormat;

/* Pixels in the sRGB encoding, borrowed for the duration of one call (the engine copies
 * them). Width and height are 1 to SV_MAX_TEXTURE_SIZE. */
typedef struct SvBitmap {
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
    uint32_t format; /* an SvPixelFormat */
    const void* pixels;
} SvBitmap;

#define SV_MAX_TEXTURE_SIZE 16384

/* ---- Handles ----------------------------------------------------------------------- */

/* Drops one reference to any counted handle; NULL is allowed and does nothing. The object
 * goes when its last reference does. Borrowed handles must not be released. */
void SvRelease(const void* handle);
/* Adds one reference; returns the handle (NULL stays NULL). */
const void* SvRetain(const void* handle);

/* ---- Engine life cycle ------------------------------------------------------------- */

/* Library-wide start-up. Idempotent; the argument is reserved and must be 0. */
void _SvStartup(int reserved);

/* A new engine (+1) with its service locator and managers; not yet initialised. */
SvEngineRef SvEngineCreate(void);

/* The engine's configuration record: 80 bytes, little-endian. The caller zeroes it and sets
 * size (0x50) and version (1); SvEngineDefaultConfigEx fills in the defaults and leaves
 * userData alone; the caller may then change fields and passes it to SvEngineInitEx. */
typedef struct SvEngineConfigEx {
    uint64_t size;            /*  0: sizeof(SvEngineConfigEx), 0x50 */
    uint32_t version;         /*  8: 1 */
    uint32_t framesPerSecond; /* 12: frame loop rate, default 60 */
    uint64_t reserved0;       /* 16 */
    void* userData;           /* 24: returned by SvEngineGetUserData */
    uint32_t reserved1;       /* 32 */
    uint32_t loggingFlags;    /* 36: SV_ENGINE_LOGGING_* */
    uint32_t diagnosticFlags; /* 40: SV_ENGINE_DIAGNOSTIC_* */
    uint32_t reserved2;       /* 44 */
    uint64_t reserved3[4];    /* 48..79 */
} SvEngineConfigEx;

/* Logs the frame count and mean frame time once a second (default on). */
#define SV_ENGINE_LOGGING_FRAME_STATISTICS 0x20u
/* SvEngineDeinit logs every handle still alive, by kind (default on). */
#define SV_ENGINE_DIAGNOSTIC_REPORT_LIVE_HANDLES 0x20u

/* Fills the defaults into a record whose size and version the caller has set; a record
 * with another size or version is refused and left untouched. */
void SvEngineDefaultConfigEx(SvEngineConfigEx* config);
/* Initialises the engine from the record (copied; userData is remembered). Once only. */
void SvEngineInitEx(SvEngineRef engine, const SvEngineConfigEx* config);

/* A frame callback; returns 0 (any other value is logged). */
typedef int (*SvEngineCallback)(SvEngineRef engine);

/* Stores the update and render callbacks (either may be NULL). */
void SvEngineSetCallbacksEx(SvEngineRef engine, SvEngineCallback update, SvEngineCallback render);
/* Clears the callbacks; the two given must be the ones stored. */
void SvEngineUnsetCallbacksEx(SvEngineRef engine, SvEngineCallback update, SvEngineCallback render);
/* Starts the frame loop on the GUI thread: once a frame the update callback, then the render
 * callback. Needs an initialised engine and a Qt application object.
 *
 * Frames are drawn on demand, at most framesPerSecond a second: the first after the start,
 * then one whenever something the engine draws has changed since the last frame (a
 * transform, a parent, a scene's entities, a component, a parameter block's value or
 * texture, a mesh, a camera's view, a render layer), or a frame was asked for. A setter
 * that stores the value already there changes nothing. While no frame is owed the loop
 * sleeps and no callback runs. Changes made by the update callback are drawn by the same
 * frame; a frame asked for during a callback follows the current one, which is how
 * whatever animates keeps the loop going until it settles. */
void SvEngineStart(SvEngineRef engine);
/* Asks for a frame even though nothing drawn changed: for something that advances in the
 * update callback (an animation asks again each frame until it ends), or a drawable that
 * must be painted again. Wakes the loop of a running engine; a stopped one draws it after
 * its next start. */
void SvEngineRequestFrame(SvEngineRef engine);
/* Stops the frame loop. No callback runs after this returns, also when it is called from
 * inside a callback (the render callback of that frame is then skipped). */
void SvEngineStop(SvEngineRef engine);
/* Stops the engine if it runs, removes its scenes and default systems from the entity
 * systems and unregisters its render layers. The handle stays valid until released. */
void SvEngineDeinit(SvEngineRef engine);
/* The userData of the record given to SvEngineInitEx; NULL before. */
void* SvEngineGetUserData(SvEngineRef engine);

/* The process-wide shared engine (Ombrix reads it). Not retained: it reads as NULL once
 * that engine is gone. NULL clears it. */
void SvEngineSetShared(SvEngineRef engine);
SvEngineRef SvEngineGetShared(void); /* (borrowed) */

/* ---- Services (all borrowed, owned by the engine) ---------------------------------- */

SvServiceLocatorRef SvEngineGetServiceLocator(SvEngineRef engine);
SvRenderManagerRef SvServiceLocatorGetRenderManager(SvServiceLocatorRef locator);
SvAssetManagerRef SvServiceLocatorGetAssetManager(SvServiceLocatorRef locator);
SvECSManagerRef SvServiceLocatorGetECSManager(SvServiceLocatorRef locator);
/* This engine has no collision world: always NULL. */
SvCollisionWorldRef SvServiceLocatorGetCollisionWorld(SvServiceLocatorRef locator);
/* Casts a ray; true and the first hit's position in *hit when something is hit. With no
 * collision geometry in this engine it reports no hit. */
bool SvCollisionWorldRaycast(SvCollisionWorldRef world, SvFloat3 origin, SvFloat3 direction,
                             float length, uint32_t queryType, int32_t filterGroup,
                             int32_t filterMask, SvFloat3* hit);

/* ---- Render layers and frames ------------------------------------------------------- */

/* Registers a drawable as a render target; returns its handle (never 0, never reused), or
 * 0 on failure. Registering a layer that is already registered here returns its handle.
 * A drawable that is destroyed unregisters itself. */
uint32_t SvRenderManagerRegisterRenderLayer(SvRenderManagerRef rm, SvDrawableLayer* layer);
void SvRenderManagerUnregisterRenderLayer(SvRenderManagerRef rm, uint32_t renderLayer);

SvFrameSettingsRef SvRenderManagerCreateFrameSettings(SvRenderManagerRef rm); /* (+1) */
/* Seconds of material time; the built-in material does not animate. */
void SvFrameSettingsSetTotalTime(SvFrameSettingsRef settings, double seconds);
SvFrameWorkloadRef SvRenderManagerCreateFrameWorkload(SvRenderManagerRef rm); /* (+1) */
/* Opens the workload for recording with the settings (copied); it becomes the render
 * manager's current workload, into which SvRenderGraphEmitterAssetExecute records. */
void SvFrameWorkloadConfigure(SvFrameWorkloadRef workload, SvFrameSettingsRef settings);
/* Hands every recorded pass to its render layer, which repaints with it. Once only. */
void SvFrameWorkloadCommit(SvFrameWorkloadRef workload);

/* The built-in render-graph emitter ("system shell"): for each scene of the entity systems
 * and each camera view descriptor with a "Color" layer, it clears that render layer to the
 * descriptor's "clearColor" (default opaque black) and draws the scene's meshes. Needs the
 * default systems, the providers registered with the render manager, the asset loaded and
 * a configured, uncommitted workload. */
#define SV_ASSET_PATH_SYSTEM_SHELL_RENDER_GRAPH "engine:system_shell.svrendergraph"
/* The built-in image-based light: a soft studio hemisphere. */
#define SV_ASSET_PATH_STUDIO_LIGHTING "engine:studio_lighting_objectmode.svibl"

/* An asset handle for a path (+1). Paths under "engine:" name built-ins: those ending in
 * ".svibl" are the studio light, those ending in ".svrendergraph" the system-shell
 * emitter. Anything else is not found (NULL). */
SvAssetHandleRef SvAssetManagerGetAssetHandle(SvAssetManagerRef am, const char* path);
/* Loads the asset synchronously (built-ins are ready at once). */
void SvAssetHandleLoadNow(SvAssetHandleRef asset);
void SvRenderGraphEmitterAssetRegisterProviders(SvAssetHandleRef emitter, SvRenderManagerRef rm);
void SvRenderGraphEmitterAssetUnregisterProviders(SvAssetHandleRef emitter, SvRenderManagerRef rm);
void SvRenderGraphEmitterAssetExecute(SvAssetHandleRef emitter, SvRenderManagerRef rm);

/* ---- Scenes and entity systems ------------------------------------------------------ */

SvSceneRef SvSceneCreate(const char* name);   /* (+1); needs no engine */
const char* SvSceneGetName(SvSceneRef scene); /* (borrowed) */
/* The scene retains the entity; an entity that had a parent or another scene moves here. */
void SvSceneAddEntity(SvSceneRef scene, SvEntityRef entity);
void SvSceneRemoveEntity(SvSceneRef scene, SvEntityRef entity);
/* The scene's top-level entities, in the order added. */
size_t SvSceneGetEntityCount(SvSceneRef scene);
SvEntityRef SvSceneGetEntityAtIndex(SvSceneRef scene, size_t index); /* (borrowed) */

/* Installs transform propagation and render extraction; without them nothing is drawn. */
void SvECSManagerAddDefaultSystems(SvECSManagerRef ecs);
/* The scene takes part in updates and rendering (retained until removed or deinit). */
void SvECSManagerAddScene(SvECSManagerRef ecs, SvSceneRef scene);
void SvECSManagerRemoveScene(SvECSManagerRef ecs, SvSceneRef scene);

/* ---- Entities and components -------------------------------------------------------- */

SvEntityRef SvEntityCreate(void);                           /* (+1); needs no engine */
void SvEntitySetName(SvEntityRef entity, const char* name); /* copied; NULL is "" */
const char* SvEntityGetName(SvEntityRef entity);            /* (borrowed) until renamed or gone */
/* Makes parent (or NULL) the entity's parent, which retains it; the child's local transform
 * is kept, so it moves with the parent and is drawn as part of the parent's scene. A child
 * taken from a scene's top level leaves it. Making an entity its own ancestor is refused. */
void SvEntitySetParent(SvEntityRef child, SvEntityRef parent);
SvEntityRef SvEntityGetParent(SvEntityRef entity); /* (borrowed) or NULL */
size_t SvEntityGetChildCount(SvEntityRef entity);
SvEntityRef SvEntityGetChildAtIndex(SvEntityRef entity, size_t index); /* (borrowed) */
/* Detaches the entity from its parent, or else from its scene's top level. */
void SvEntityRemoveFromSceneOrParent(SvEntityRef entity);

typedef enum SvComponentClass {
    SvComponentClassTransform = 1,
    SvComponentClassPerspectiveCamera = 2,
    SvComponentClassCameraViewDescriptors = 3,
    SvComponentClassImageBasedLight = 4,
    SvComponentClassMesh = 5,
    SvComponentClassMaterialParameterBlockArray = 6,
    SvComponentClassEntityFunctionConstants = 7
} SvComponentClass;

/* The entity's component of the class, added when missing (borrowed, kept by the entity). */
SvComponentRef SvEntityGetOrAddComponentByClass(SvEntityRef entity,
                                                SvComponentClass componentClass);
/* The component of the class, or NULL when the entity has none (borrowed). */
SvComponentRef SvEntityGetComponentByClass(SvEntityRef entity, SvComponentClass componentClass);

/* ---- Transform ---------------------------------------------------------------------- */

/* The local transform, relative to the parent (for a root, world = local). */
void SvTransformComponentSetLocalTransform(SvTransformComponentRef tc, SvTransform transform);
SvTransform SvTransformComponentGetLocalTransform(SvTransformComponentRef tc);
SvFloat4x4 SvTransformComponentGetLocalMatrix(SvTransformComponentRef tc);
/* World setters change the local transform so that the world one becomes the given value
 * (under a non-uniformly scaled parent the nearest similar transform). */
void SvTransformComponentSetWorldScale(SvTransformComponentRef tc, SvFloat4 scale);
void SvTransformComponentSetWorldOrientation(SvTransformComponentRef tc, SvQuatf orientation);
void SvTransformComponentSetWorldPose(SvTransformComponentRef tc, SvPose pose);
SvPose SvTransformComponentGetWorldPose(SvTransformComponentRef tc);
/* Columns 0 to 2 are the entity's right, up and back axes in world space (scaled). */
SvFloat4x4 SvTransformComponentGetWorldMatrix(SvTransformComponentRef tc);

/* A pose at eye whose -z axis points at target, with y as close to up as possible. When
 * eye equals target, or up is parallel to the view, it looks along -z (with y up, or x
 * right). The position's w is 0. */
SvPose SvMakeLookAtPose(SvFloat3 eye, SvFloat3 target, SvFloat3 up);

/* ---- Camera ------------------------------------------------------------------------- */

/* The projection for a drawable of the aspect ratio (width / height): the engine's default
 * perspective (vertical field of view 40 degrees, near 0.01, far 100), OpenGL clip space. */
SvFloat4x4 SvPerspectiveCameraComponentGetProjection(SvPerspectiveCameraComponentRef camera,
                                                     float aspectRatio);

/* A new view descriptor of the camera (borrowed, kept by the component). */
SvCameraViewDescriptorRef
SvCameraViewDescriptorsComponentAddViewDescriptor(SvCameraViewDescriptorsComponentRef c);
size_t
SvCameraViewDescriptorsComponentGetViewDescriptorCount(SvCameraViewDescriptorsComponentRef c);
void SvCameraViewDescriptorClearSpecifyCommands(SvCameraViewDescriptorRef descriptor);
/* The camera writes its output layer layerName ("Color" is the only one) into the render
 * layer; options is reserved (0). */
void SvCameraViewDescriptorAddSpecifyCommandFromLayer(SvCameraViewDescriptorRef descriptor,
                                                      const char* layerName, uint32_t renderLayer,
                                                      uint32_t options);
/* A copy of the descriptor's settings (+1); change it and set it back. */
SvSettingsStructRef SvCameraViewDescriptorCopySettings(SvCameraViewDescriptorRef descriptor);
void SvCameraViewDescriptorSetSettings(SvCameraViewDescriptorRef descriptor,
                                       SvSettingsStructRef settings);
/* Adds or replaces a named four-float setting. Known: "clearColor" (linear, premultiplied
 * RGBA; (0, 0, 0, 0) is a transparent clear). */
void SvSettingsStructAddFloat4(SvSettingsStructRef settings, const char* name, SvFloat4 value);

/* ---- Lighting ----------------------------------------------------------------------- */

/* The light's asset (an image-based light, retained; NULL removes the light). */
void SvImageBasedLightComponentSetAsset(SvImageBasedLightComponentRef c, SvAssetHandleRef asset);
/* Brightness 2^exponent times the light's calibrated base (exponent 1: an unlit front face
 * shows its image at its own colours). Default 0. */
void SvImageBasedLightComponentSetIntensityExponent(SvImageBasedLightComponentRef c,
                                                    float exponent);

/* ---- Materials and parameter blocks ------------------------------------------------- */

/* The built-in edge-bevel material (+1): base colour lit by the image-based light, two
 * directional specular lights, an edge bevel and a distance-field shadow. */
SvMaterialRef SvAssetManagerLoadEdgeBevelMaterialSync(SvAssetManagerRef am);
/* Appends the material (retained); the first one draws the mesh. */
void SvMeshComponentAddMaterial(SvMeshComponentRef c, SvMaterialRef material);
/* A block with the material's parameters at their defaults (+1; retains the material). */
SvMaterialParameterBlockRef
SvRenderManagerMaterialParameterBlockCreateWithAsset(SvRenderManagerRef rm, SvMaterialRef material);

/* The block array of an entity: block 0 feeds its first material. */
void SvMaterialParameterBlockArrayComponentResize(SvMaterialParameterBlockArrayComponentRef c,
                                                  size_t count);
/* Puts a block (retained, NULL allowed) at an index below the count. */
void SvMaterialParameterBlockArrayComponentSetBlockAtIndex(
    SvMaterialParameterBlockArrayComponentRef c, size_t index, SvMaterialParameterBlockRef block);
SvMaterialParameterBlockRef
SvMaterialParameterBlockArrayComponentGetBlockAtIndex(SvMaterialParameterBlockArrayComponentRef c,
                                                      size_t index); /* (borrowed) */
size_t SvMaterialParameterBlockArrayComponentGetCount(SvMaterialParameterBlockArrayComponentRef c);

/* Edge-bevel values; each takes effect at the next frame. Light directions point from the
 * surface toward the light in world space (normalised by the engine; default (0, 0, 1)).
 * Strengths default to 0, exponents to 1; sizes, radius and opacity to 0. Lengths in
 * texture space are texels of the base-colour texture. */
void SvMaterialParameterBlockSetEdgeBevelMainLightDirection(SvMaterialParameterBlockRef b,
                                                            SvFloat3 direction);
void SvMaterialParameterBlockSetEdgeBevelFillLightDirection(SvMaterialParameterBlockRef b,
                                                            SvFloat3 direction);
void SvMaterialParameterBlockSetEdgeBevelMainSpecularStrength(SvMaterialParameterBlockRef b,
                                                              float value);
void SvMaterialParameterBlockSetEdgeBevelMainSpecularExponent(SvMaterialParameterBlockRef b,
                                                              float value);
void SvMaterialParameterBlockSetEdgeBevelFillSpecularStrength(SvMaterialParameterBlockRef b,
                                                              float value);
void SvMaterialParameterBlockSetEdgeBevelFillSpecularExponent(SvMaterialParameterBlockRef b,
                                                              float value);
/* Width of the edge bevel inside the picture's shape. */
void SvMaterialParameterBlockSetEdgeBevelSizeInTextureSpace(SvMaterialParameterBlockRef b,
                                                            float texels);
/* Distance over which the received shadow fades outside the casting shapes. */
void SvMaterialParameterBlockSetEdgeBevelShadowRadiusInTextureSpace(SvMaterialParameterBlockRef b,
                                                                    float texels);
void SvMaterialParameterBlockSetEdgeBevelShadowOpacity(SvMaterialParameterBlockRef b, float value);
/* The size of the contents in texels and how far the shadow falls from the casters. */
void SvMaterialParameterBlockSetEdgeBevelShadowOffsetsInTextureSpace(SvMaterialParameterBlockRef b,
                                                                     SvFloat2 contentsSizeInTexels,
                                                                     SvFloat2 shadowOffsetInTexels);
/* Textures (retained; NULL removes): the picture, its edge-bevel set, and the combined
 * distance field of the shapes that cast a shadow onto this one. */
void SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(SvMaterialParameterBlockRef b,
                                                          SvTextureRef texture);
void SvMaterialParameterBlockSetEdgeBevelTextures(SvMaterialParameterBlockRef b,
                                                  SvEdgeBevelTexturesRef textures);
void SvMaterialParameterBlockSetEdgeBevelShadowSDFTexture(SvMaterialParameterBlockRef b,
                                                          SvTextureRef texture);

/* Shader variants of the entity's material (all default false). With neither specular flag
 * the surface has no highlight; when both are set the texture-based one is used. */
void SvEntityFunctionConstantsComponentSetEdgeBevelTextureBasedSpecularEnabled(
    SvEntityFunctionConstantsComponentRef c, bool enabled);
void SvEntityFunctionConstantsComponentSetEdgeBevelMeshBasedSpecularEnabled(
    SvEntityFunctionConstantsComponentRef c, bool enabled);
void SvEntityFunctionConstantsComponentSetEdgeBevelSDFTextureBasedShadowEnabled(
    SvEntityFunctionConstantsComponentRef c, bool enabled);

/* ---- Meshes ------------------------------------------------------------------------- */

/* A platter: a rounded rectangle with a front cap, a front bevel of quarter-circle profile,
 * a flat side wall, a back bevel and a back cap; centred on the origin, front cap facing
 * +z at z = frontBevel + flatDepth / 2. Lengths in points, scaled by metersPerPoint.
 * Defaults: all lengths 0, metersPerPoint 1, 1 corner segment, 1 bevel segment. */
SvPlatterMeshDescriptorRef SvPlatterMeshDescriptorCreate(void); /* (+1) */
void SvPlatterMeshDescriptorSetWidth(SvPlatterMeshDescriptorRef d, float points);
void SvPlatterMeshDescriptorSetHeight(SvPlatterMeshDescriptorRef d, float points);
/* Clamped to half the smaller side. */
void SvPlatterMeshDescriptorSetCornerRadius(SvPlatterMeshDescriptorRef d, float points);
void SvPlatterMeshDescriptorSetFrontBevel(SvPlatterMeshDescriptorRef d, float points);
void SvPlatterMeshDescriptorSetFlatDepth(SvPlatterMeshDescriptorRef d, float points);
void SvPlatterMeshDescriptorSetBackBevel(SvPlatterMeshDescriptorRef d, float points);
void SvPlatterMeshDescriptorSetMetersPerPoint(SvPlatterMeshDescriptorRef d, float meters);
/* Segments of each rounded corner and of each bevel; 1 to 1024. */
void SvPlatterMeshDescriptorSetCornerRadiusSegmentCount(SvPlatterMeshDescriptorRef d,
                                                        uint32_t count);
void SvPlatterMeshDescriptorSetBevelSegmentCount(SvPlatterMeshDescriptorRef d, uint32_t count);
/* The mesh of the descriptor's current values (+1), or NULL when width or height is not
 * positive, a length is negative or not finite, or metersPerPoint is not positive. */
SvMeshRef SvAssetManagerCreatePlatterMesh(SvAssetManagerRef am, SvPlatterMeshDescriptorRef d);
/* Sets the drawn mesh (retained), releasing the previous one; NULL removes it. */
void SvMeshComponentSetMesh(SvMeshComponentRef c, SvMeshRef mesh);
SvMeshRef SvMeshComponentGetMesh(SvMeshComponentRef c); /* (borrowed) or NULL */

/* ---- Textures ----------------------------------------------------------------------- */

/* A base-colour texture of the bitmap (+1), labelled (NULL is ""); options reserved (0).
 * NULL for a bitmap outside the size limits. */
SvTextureRef SvEdgeBevelCreateBaseColorTextureFromDmImage(SvAssetManagerRef am,
                                                          SvRenderManagerRef rm,
                                                          const SvBitmap* bitmap, const char* label,
                                                          uint32_t options);
/* The edge-bevel textures of the bitmap (+1): a signed Euclidean distance field of its shape
 * (alpha at least one half), in texels, positive inside. Options reserved (0). */
SvEdgeBevelTexturesRef SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(SvAssetManagerRef am,
                                                                     SvRenderManagerRef rm,
                                                                     const SvBitmap* bitmap,
                                                                     uint32_t options);
/* The set's distance-field texture (borrowed, kept by the set). */
SvTextureRef SvEdgeBevelTexturesGetSDFTexture(SvEdgeBevelTexturesRef textures);

/* A description of the union of several distance fields (+1). */
SvEdgeBevelCombinedSDFTextureDescriptorRef SvEdgeBevelCombinedSDFTextureDescriptorCreate(void);
/* The combined field's size in texels, 1 to SV_MAX_TEXTURE_SIZE each. */
void SvEdgeBevelCombinedSDFTextureDescriptorSetSize(SvEdgeBevelCombinedSDFTextureDescriptorRef d,
                                                    int32_t width, int32_t height);
/* Adds a distance field (retained by the descriptor); the transform maps the combined
 * field's normalised coordinates into the layer's. */
void SvEdgeBevelCombinedSDFTextureDescriptorAddSDFLayer(
    SvEdgeBevelCombinedSDFTextureDescriptorRef d, SvTextureRef sdfTexture,
    SvAffineTransform2D transform);
/* The union of the descriptor's fields, resampled to its size, distances in its texels
 * (+1). Without fields, a field that is outside everywhere (it casts no shadow). NULL when
 * no size was set. Options reserved (0). */
SvTextureRef SvAssetManagerCreateCombinedSDFTexture(SvAssetManagerRef am,
                                                    SvEdgeBevelCombinedSDFTextureDescriptorRef d,
                                                    SvRenderManagerRef rm, uint32_t options);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SKANDOR_H */
