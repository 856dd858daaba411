#ifndef SKANDOR_INSPECT_H
#define SKANDOR_INSPECT_H

/*
 * Read-only views into Skandor's objects, and error and handle counts, for tests. Nothing
 * of the application calls these. Handles passed in are checked like everywhere else.
 */

#include "skandor/skandor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes, from one list. */
#define SV_ERROR_LIST(X)                                                                           \
    X(None, "no error")                                                                            \
    X(NullHandle, "a NULL handle where an object is needed")                                       \
    X(StaleHandle, "a handle whose object is gone")                                                \
    X(WrongKind, "a handle of another kind or component class")                                    \
    X(InvalidArgument, "an argument out of range")                                                 \
    X(InvalidState, "a call in the wrong state of its object")                                     \
    X(NotFound, "no such asset, layer or setting")                                                 \
    X(ImageTooLarge, "a bitmap or texture size outside the limits")                                \
    X(NotBorrowable, "SvRelease or SvRetain of a borrowed, engine- or entity-owned handle")        \
    X(Cycle, "an entity made its own ancestor")

typedef enum SvError {
#define SV_ERROR_ENUM(name, text) SvError##name,
    SV_ERROR_LIST(SV_ERROR_ENUM)
#undef SV_ERROR_ENUM
        SvErrorCount
} SvError;

/* The code of the latest error and how many errors have been reported in the process. */
SvError SvInspectLastError(void);
uint64_t SvInspectErrorCount(void);
const char* SvInspectErrorText(SvError error);

/* Kinds of handles, for the live counts. */
typedef enum SvHandleKind {
    SvHandleKindEngine = 1,
    SvHandleKindServiceLocator,
    SvHandleKindRenderManager,
    SvHandleKindAssetManager,
    SvHandleKindECSManager,
    SvHandleKindScene,
    SvHandleKindEntity,
    SvHandleKindComponent,
    SvHandleKindCameraViewDescriptor,
    SvHandleKindSettingsStruct,
    SvHandleKindAsset,
    SvHandleKindMaterial,
    SvHandleKindMaterialParameterBlock,
    SvHandleKindPlatterMeshDescriptor,
    SvHandleKindMesh,
    SvHandleKindTexture,
    SvHandleKindEdgeBevelTextures,
    SvHandleKindCombinedSDFDescriptor,
    SvHandleKindFrameSettings,
    SvHandleKindFrameWorkload,
    SvHandleKindCount
} SvHandleKind;

/* Live objects of a kind (0 = all kinds together). */
size_t SvInspectLiveHandleCount(SvHandleKind kind);
/* The reference count of a counted handle (0 for a stale one). */
uint32_t SvInspectRetainCount(const void* handle);
/* Whether the handle names a live object. */
bool SvInspectHandleIsAlive(const void* handle);

/* Entities and scenes. */
SvSceneRef SvInspectEntityGetScene(SvEntityRef entity); /* the scene it belongs to, via its
                                                          ancestors; NULL when none */
bool SvInspectECSManagerHasScene(SvECSManagerRef ecs, SvSceneRef scene);
bool SvInspectECSManagerHasDefaultSystems(SvECSManagerRef ecs);

/* Engine state. */
bool SvInspectEngineIsRunning(SvEngineRef engine);
bool SvInspectEngineIsInitialized(SvEngineRef engine);
uint64_t SvInspectEngineFrameCount(SvEngineRef engine);
/* Whether a frame is owed: something drawn changed since the last frame, or one was asked
 * for. A running engine draws it at its next frame time. */
bool SvInspectEngineFramePending(SvEngineRef engine);
/* Whether the frame loop's timer runs: only while a frame is owed. */
bool SvInspectEngineIsAwake(SvEngineRef engine);
size_t SvInspectRenderManagerRenderLayerCount(SvRenderManagerRef rm);

/* Assets. */
bool SvInspectAssetIsLoaded(SvAssetHandleRef asset);
float SvInspectImageBasedLightIntensityExponent(SvImageBasedLightComponentRef c);
SvAssetHandleRef SvInspectImageBasedLightAsset(SvImageBasedLightComponentRef c); /* borrowed */

/* View descriptors: one of a camera's (borrowed; null with an error out of range), the
 * settings' clearColor (and whether set), the target layer. */
SvCameraViewDescriptorRef
SvInspectCameraViewDescriptorAtIndex(SvCameraViewDescriptorsComponentRef c, size_t index);
bool SvInspectViewDescriptorClearColor(SvCameraViewDescriptorRef d, SvFloat4* color);
uint32_t SvInspectViewDescriptorRenderLayer(SvCameraViewDescriptorRef d, const char* layerName);

/* A parameter block's values. */
typedef struct SvEdgeBevelParameters {
    SvFloat3 mainLightDirection;
    SvFloat3 fillLightDirection;
    float mainSpecularStrength;
    float mainSpecularExponent;
    float fillSpecularStrength;
    float fillSpecularExponent;
    float bevelSizeInTextureSpace;
    float shadowRadiusInTextureSpace;
    float shadowOpacity;
    SvFloat2 contentsSizeInTexels;
    SvFloat2 shadowOffsetInTexels;
    SvTextureRef baseColorTexture;            /* borrowed */
    SvEdgeBevelTexturesRef edgeBevelTextures; /* borrowed */
    SvTextureRef shadowSDFTexture;            /* borrowed */
} SvEdgeBevelParameters;
bool SvInspectParameterBlock(SvMaterialParameterBlockRef block, SvEdgeBevelParameters* out);
SvMaterialRef SvInspectParameterBlockMaterial(SvMaterialParameterBlockRef block); /* borrowed */

typedef struct SvFunctionConstants {
    bool textureBasedSpecular;
    bool meshBasedSpecular;
    bool sdfTextureBasedShadow;
} SvFunctionConstants;
bool SvInspectFunctionConstants(SvEntityFunctionConstantsComponentRef c, SvFunctionConstants* out);

size_t SvInspectMeshComponentMaterialCount(SvMeshComponentRef c);
SvMaterialRef SvInspectMeshComponentMaterialAtIndex(SvMeshComponentRef c, size_t index);

/* A mesh: the descriptor values it was made from, its size and its vertex extents. */
typedef struct SvPlatterMeshInfo {
    float width, height, cornerRadius, frontBevel, flatDepth, backBevel, metersPerPoint;
    uint32_t cornerRadiusSegmentCount, bevelSegmentCount;
    uint32_t vertexCount, triangleCount;
    SvFloat3 minimum, maximum;
} SvPlatterMeshInfo;
bool SvInspectMesh(SvMeshRef mesh, SvPlatterMeshInfo* out);

/* Textures. */
typedef enum SvTextureKind {
    SvTextureKindBaseColor = 1,
    SvTextureKindDistanceField = 2,
    SvTextureKindCombinedDistanceField = 3
} SvTextureKind;
typedef struct SvTextureInfo {
    SvTextureKind kind;
    int32_t width, height;
    const char* label;   /* borrowed */
    uint32_t layerCount; /* fields united in a combined field */
} SvTextureInfo;
bool SvInspectTexture(SvTextureRef texture, SvTextureInfo* out);
/* One texel: a distance field's distance in x, or a base colour's linear premultiplied
 * RGBA. False outside the texture. */
bool SvInspectTextureTexel(SvTextureRef texture, int32_t x, int32_t y, SvFloat4* out);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SKANDOR_INSPECT_H */
