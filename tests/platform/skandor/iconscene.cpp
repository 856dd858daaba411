/*
 * Builds a layered icon out of engine entities, draws frames of it on request and lets a caller
 * change tilt, shadow and lights in between. The constructor starts the engine, sets up light and
 * camera, then calls addLayer from back to front; each call appends to layers_, blocks_ and
 * bevelTextures_, so one index means the same layer in all three. Shadows follow in a last pass,
 * as a layer's shadow needs the distance fields of those above it. The setters write to the shared
 * blocks or the tilt entity, and renderFrame draws what they left. The destructor takes everything
 * down with the engine last.
 */
#include "iconscene.h"

#include "svtesthelpers.h"

#include <cmath>

namespace svtest {

namespace {

// Metres per point: the 96-point platter is 0.048 m wide before the scene's scale is applied.
constexpr float kMpp = 1.0f / 2000.0f;

// The engine hands out components as a general reference. The cast is unchecked, so T must match
// the class that was asked for.
template <typename T> T as(SvComponentRef c) {
    return reinterpret_cast<T>(c);
}

// Asking again for a class the entity already has gives the existing component, which is how the
// shadow pass reaches the function constants that addLayer set up.
SvComponentRef component(const ombrix::Entity& e, SvComponentClass c) {
    return SvEntityGetOrAddComponentByClass(e.coreEntity(), c);
}

// Turns degrees into one rotation. Quaternions hold the sine and cosine of half the angle, with
// the cosine last: tilt(90, 0) gives about {0, 0.707, 0, 0.707}, and tilt(0, 0) gives no rotation.
SvQuatf tilt(float aboutY, float aboutX) {
    const float ay = aboutY * float(M_PI) / 180, ax = aboutX * float(M_PI) / 180;
    const skandor::math::Quat qy{0, std::sin(ay / 2), 0, std::cos(ay / 2)};
    const skandor::math::Quat qx{std::sin(ax / 2), 0, 0, std::cos(ax / 2)};
    return skandor::math::toSv(qy * qx);
}

} // namespace

// An opaque gradient: red grows to the right, green grows and blue falls downwards. At size 1024
// the top left pixel is (40, 90, 200) and the one at (512, 512) is (70, 130, 180). The factors
// stay below 1, so no channel leaves the range of a byte.
QImage IconScene::backgroundImage(int size) {
    QImage image(size, size, QImage::Format_RGBA8888);
    for (int y = 0; y < size; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size; ++x) {
            const double t = double(y) / size, s = double(x) / size;
            row[4 * x + 0] = uchar(40 + 60 * s);
            row[4 * x + 1] = uchar(90 + 80 * t);
            row[4 * x + 2] = uchar(200 - 40 * t);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

// Centres and radii are fractions of the size, so the picture looks alike at any resolution; at
// 1024 the white disc has a radius of 307.2. Any index other than 0 gives the orange disc.
QImage IconScene::foregroundImage(int index, int size) {
    // A white disc in the middle, and a smaller orange one up and to the right.
    return index == 0 ? discImage(size, size * 0.5, size * 0.5, size * 0.3, QColor(245, 245, 240))
                      : discImage(size, size * 0.62, size * 0.4, size * 0.14, QColor(250, 150, 40));
}

IconScene::IconScene(SvDrawableLayer* drawable, const IconSceneOptions& options)
    : options_(options) {
    _SvStartup(0);
    engine_ = SvEngineCreate();
    SvEngineConfigEx config{};
    config.size = sizeof config;
    config.version = 1;
    // The flags are cleared after this call, as filling in the defaults would set them again.
    SvEngineDefaultConfigEx(&config);
    config.loggingFlags &= ~0x20u;
    config.diagnosticFlags &= ~0x20u;
    SvEngineInitEx(engine_, &config);
    SvServiceLocatorRef locator = SvEngineGetServiceLocator(engine_);
    // The three managers belong to the engine. They are not released here or in the destructor and
    // must not be used once the engine is gone.
    rm_ = SvServiceLocatorGetRenderManager(locator);
    am_ = SvServiceLocatorGetAssetManager(locator);
    ecs_ = SvServiceLocatorGetECSManager(locator);
    layer_ = SvRenderManagerRegisterRenderLayer(rm_, drawable);
    scene_ = SvSceneCreate("SvPreview");

    SvEntityRef environment = SvEntityCreate();
    SvEntitySetName(environment, "Environment");
    SvAssetHandleRef light = SvAssetManagerGetAssetHandle(am_, SV_ASSET_PATH_STUDIO_LIGHTING);
    SvAssetHandleLoadNow(light);
    auto ibl = as<SvImageBasedLightComponentRef>(
        SvEntityGetOrAddComponentByClass(environment, SvComponentClassImageBasedLight));
    SvImageBasedLightComponentSetAsset(ibl, light);
    SvImageBasedLightComponentSetIntensityExponent(ibl, 1.0f);
    // The light component and the scene go on using what they were given, so the local references
    // to the asset and the entity can be dropped.
    SvRelease(light);
    SvSceneAddEntity(scene_, environment);
    SvRelease(environment);
    SvECSManagerAddDefaultSystems(ecs_);
    SvECSManagerAddScene(ecs_, scene_);
    // Kept as a member because renderFrame executes it for each frame and the destructor has to
    // unregister its providers.
    emitter_ = SvAssetManagerGetAssetHandle(am_, SV_ASSET_PATH_SYSTEM_SHELL_RENDER_GRAPH);
    SvRenderGraphEmitterAssetRegisterProviders(emitter_, rm_);
    SvAssetHandleLoadNow(emitter_);

    SvEntityRef camera = SvEntityCreate();
    SvEntitySetName(camera, "Main Camera");
    SvEntityGetOrAddComponentByClass(camera, SvComponentClassPerspectiveCamera);
    auto views = as<SvCameraViewDescriptorsComponentRef>(
        SvEntityGetOrAddComponentByClass(camera, SvComponentClassCameraViewDescriptors));
    SvCameraViewDescriptorRef view = SvCameraViewDescriptorsComponentAddViewDescriptor(views);
    // Emptied first so that the drawable's layer is the only colour target of the view.
    SvCameraViewDescriptorClearSpecifyCommands(view);
    SvCameraViewDescriptorAddSpecifyCommandFromLayer(view, "Color", layer_, 0);
    if (options.transparentClear) {
        // The settings are a copy, so the new clear colour takes effect only once they are set on
        // the view again. With alpha 0, pixels the icon does not cover stay transparent.
        SvSettingsStructRef settings = SvCameraViewDescriptorCopySettings(view);
        SvSettingsStructAddFloat4(settings, "clearColor", {0, 0, 0, 0});
        SvCameraViewDescriptorSetSettings(view, settings);
        SvRelease(settings);
    }
    auto cameraTransform = as<SvTransformComponentRef>(
        SvEntityGetOrAddComponentByClass(camera, SvComponentClassTransform));
    // Half a metre in front of the origin, looking at it with y pointing up.
    SvPose pose = SvMakeLookAtPose({0, 0, 0.5f, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
    pose.position.w = 0;
    SvTransformComponentSetWorldPose(cameraTransform, pose);
    SvSceneAddEntity(scene_, camera);
    SvRelease(camera);

    // The host's tilt-and-scale entity with the bound tree's root below it.
    transformEntity_ = SvEntityCreate();
    // About 5.33, which makes the 96 points as large as 512: 0.048 m becomes 0.256 m. Depths
    // between the layers grow by the same factor.
    const float s = 512.0f / 96.0f;
    SvTransformComponentSetWorldScale(as<SvTransformComponentRef>(SvEntityGetOrAddComponentByClass(
                                          transformEntity_, SvComponentClassTransform)),
                                      {s, s, s, s});
    root_ = std::make_shared<ombrix::Entity>();
    // Everything in the icon hangs below this one entity, so tilting it turns all layers together,
    // and adding it to the scene brings them along.
    SvEntitySetParent(root_->coreEntity(), transformEntity_);
    SvSceneAddEntity(scene_, transformEntity_);

    const int size = options.textureSize;
    // The background must come first, as each later layer becomes a child of the one before it.
    addLayer(0, backgroundImage(size), false);
    for (int i = 0; i < options.foregroundCount; ++i)
        addLayer(i + 1, foregroundImage(i, size), true);

    // Each receiver gets the combined field of the layers above it.
    const double fh = options.hover;
    // With three layers, layer 0 gets the fields of 1 and 2, layer 1 that of 2, and the top layer
    // gets none. A background alone skips the loop.
    for (std::size_t receiver = 0; receiver + 1 < layers_.size(); ++receiver) {
        SvEdgeBevelCombinedSDFTextureDescriptorRef d =
            SvEdgeBevelCombinedSDFTextureDescriptorCreate();
        SvEdgeBevelCombinedSDFTextureDescriptorSetSize(d, size, size);
        // The six numbers are an identity transform: all pictures have the same size and lie
        // exactly over each other.
        for (std::size_t caster = receiver + 1; caster < layers_.size(); ++caster)
            SvEdgeBevelCombinedSDFTextureDescriptorAddSDFLayer(
                d, SvEdgeBevelTexturesGetSDFTexture(bevelTextures_[caster]), {1, 0, 0, 1, 0, 0});
        SvTextureRef combined = SvAssetManagerCreateCombinedSDFTexture(am_, d, rm_, 0);
        SvRelease(d);
        SvMaterialParameterBlockRef b = blocks_[receiver];
        SvMaterialParameterBlockSetEdgeBevelShadowSDFTexture(b, combined);
        textures_.push_back(combined);
        SvEntityFunctionConstantsComponentSetEdgeBevelSDFTextureBasedShadowEnabled(
            as<SvEntityFunctionConstantsComponentRef>(
                component(*layers_[receiver], SvComponentClassEntityFunctionConstants)),
            true);
        // Radius and opacity follow the hover value: 16 and 0.125 at 1, half of each at 0.5, and
        // no shadow at 0.
        SvMaterialParameterBlockSetEdgeBevelShadowRadiusInTextureSpace(b, float(16 * fh));
        SvMaterialParameterBlockSetEdgeBevelShadowOpacity(b, float(0.125 * fh));
        // The offset is meant in points but passed in texels. At size 1024 a point is about 10.67
        // texels, so the 2 points at full hover become about 21.3.
        const float texelsPerPoint = float(size) / 96.0f;
        const float offset = float(2 * fh) * texelsPerPoint;
        SvMaterialParameterBlockSetEdgeBevelShadowOffsetsInTextureSpace(
            b, {float(size), float(size)}, {offset, offset});
    }
}

// Adds one layer on top of those already there. The index chooses the background's treatment and
// the depth, while the parent is whatever was added last, so calls must go in index order.
void IconScene::addLayer(int index, const QImage& picture, bool textureSpecular) {
    auto entity = std::make_shared<ombrix::ModelEntity>();
    SvMaterialRef material = SvAssetManagerLoadEdgeBevelMaterialSync(am_);
    auto meshes = as<SvMeshComponentRef>(component(*entity, SvComponentClassMesh));
    SvMeshComponentAddMaterial(meshes, material);
    SvMaterialParameterBlockRef block =
        SvRenderManagerMaterialParameterBlockCreateWithAsset(rm_, material);
    auto array = as<SvMaterialParameterBlockArrayComponentRef>(
        component(*entity, SvComponentClassMaterialParameterBlockArray));
    SvMaterialParameterBlockArrayComponentResize(array, 1);
    SvMaterialParameterBlockArrayComponentSetBlockAtIndex(array, 0, block);
    // Main and fill light come from opposite corners, with x and y negated and the same z.
    SvMaterialParameterBlockSetEdgeBevelMainLightDirection(block, {1, -1, 0.5f, 0});
    SvMaterialParameterBlockSetEdgeBevelFillLightDirection(block, {-1, 1, 0.5f, 0});
    auto flags = as<SvEntityFunctionConstantsComponentRef>(
        component(*entity, SvComponentClassEntityFunctionConstants));

    const double fh = options_.hover;
    const bool background = index == 0;
    SvPlatterMeshDescriptorRef d = SvPlatterMeshDescriptorCreate();
    SvPlatterMeshDescriptorSetWidth(d, 96);
    SvPlatterMeshDescriptorSetHeight(d, 96);
    // Half the width, which makes the platter a circle.
    SvPlatterMeshDescriptorSetCornerRadius(d, 48);
    SvPlatterMeshDescriptorSetFrontBevel(d, background && options_.backgroundBevel ? 1.25f : 0);
    SvPlatterMeshDescriptorSetFlatDepth(d, 0);
    SvPlatterMeshDescriptorSetBackBevel(d, 0);
    SvPlatterMeshDescriptorSetMetersPerPoint(d, kMpp);
    SvPlatterMeshDescriptorSetCornerRadiusSegmentCount(d, 24);
    SvPlatterMeshDescriptorSetBevelSegmentCount(d, 4);
    SvMeshRef mesh = SvAssetManagerCreatePlatterMesh(am_, d);
    SvMeshComponentSetMesh(meshes, mesh);
    SvRelease(mesh);
    SvRelease(d);

    const SvBitmap bitmap = bitmapOf(picture);
    SvTextureRef base = SvEdgeBevelCreateBaseColorTextureFromDmImage(
        am_, rm_, &bitmap, background ? "Background" : "Foreground", 0);
    // These textures include the distance field that the constructor later reads by layer index,
    // so exactly one set is appended per layer.
    SvEdgeBevelTexturesRef set =
        SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(am_, rm_, &bitmap, 0);
    SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(block, base);
    SvMaterialParameterBlockSetEdgeBevelTextures(block, set);
    textures_.push_back(base);
    bevelTextures_.push_back(set);

    // Foreground platters are flat, so their highlights come from the edge textures. The
    // background can have a real bevel and takes them from the mesh.
    if (textureSpecular) {
        SvEntityFunctionConstantsComponentSetEdgeBevelTextureBasedSpecularEnabled(flags, true);
        SvMaterialParameterBlockSetEdgeBevelMainSpecularStrength(block, 0.5f);
        SvMaterialParameterBlockSetEdgeBevelMainSpecularExponent(block, 6);
        SvMaterialParameterBlockSetEdgeBevelFillSpecularStrength(block, 0.3f);
        SvMaterialParameterBlockSetEdgeBevelFillSpecularExponent(block, 8);
        // Scaled with the texture to keep the edge equally wide in the picture: at full hover 7
        // for size 1024, 3.5 for 512.
        SvMaterialParameterBlockSetEdgeBevelSizeInTextureSpace(
            block, float(7 * fh) * float(options_.textureSize) / 1024.0f);
    } else {
        SvEntityFunctionConstantsComponentSetEdgeBevelMeshBasedSpecularEnabled(flags, true);
        SvMaterialParameterBlockSetEdgeBevelMainSpecularStrength(block, 0.35f);
        SvMaterialParameterBlockSetEdgeBevelMainSpecularExponent(block, 6);
        SvMaterialParameterBlockSetEdgeBevelFillSpecularStrength(block, 0.3f);
        SvMaterialParameterBlockSetEdgeBevelFillSpecularExponent(block, 14);
    }

    // Depth above the layer below, in points, as the icon renderer places the layers.
    ombrix::Transform t;
    // Positions are relative to the parent layer. At hover 1 the first foreground lies 13 - 10 +
    // 1.25 = 4.25 points up, at hover 0 it lies 1.275.
    if (index == 1) {
        const double offset = 0.025 * (1 - fh) + 13 * fh;
        t.translation = {0, 0, float((offset - 10 * fh) + 1.25) * kMpp};
    } else if (index == 2) {
        // The depth of the layer below is subtracted because that layer is the parent: 14 - 13 = 1
        // point at hover 1, and 0.002 at hover 0. The small rest keeps the two surfaces apart.
        const double below = 0.025 * (1 - fh) + 13 * fh, offset = 0.027 * (1 - fh) + 14 * fh;
        t.translation = {0, 0, float(offset - below) * kMpp};
    }
    entity->setTransform(t);
    (layers_.empty() ? *root_ : *layers_.back()).addChild(entity, false);
    // Appended after the parent was looked up; earlier, the entity would have become its own
    // parent.
    layers_.push_back(entity);
    blocks_.push_back(block);
    // The pointer in blocks_ stays valid because the entity's block array holds the block, and
    // layers_ keeps the entity.
    SvRelease(block);
    SvRelease(material);
}

// Releases what the constructor made, roughly backwards. The blocks are left out, as they go with
// their entities.
IconScene::~IconScene() {
    for (auto it = bevelTextures_.rbegin(); it != bevelTextures_.rend(); ++it)
        SvRelease(*it);
    for (auto it = textures_.rbegin(); it != textures_.rend(); ++it)
        SvRelease(*it);
    // Taken out of the scene before the layers below it are dropped, and before the scene itself
    // goes.
    SvEntityRemoveFromSceneOrParent(transformEntity_);
    SvRelease(transformEntity_);
    layers_.clear();
    root_.reset();
    SvRenderGraphEmitterAssetUnregisterProviders(emitter_, rm_);
    SvRelease(emitter_);
    // The ECS manager has to let go of the scene before the last reference here is released.
    SvECSManagerRemoveScene(ecs_, scene_);
    SvRelease(scene_);
    SvRenderManagerUnregisterRenderLayer(rm_, layer_);
    SvEngineDeinit(engine_);
    SvRelease(engine_);
}

// Draws the scene in its present state. The workload must be configured before the graph executes
// and committed afterwards. The time is always 0, so repeated calls do not advance anything that
// depends on it.
void IconScene::renderFrame() {
    SvFrameSettingsRef settings = SvRenderManagerCreateFrameSettings(rm_);
    SvFrameSettingsSetTotalTime(settings, 0.0);
    SvFrameWorkloadRef workload = SvRenderManagerCreateFrameWorkload(rm_);
    SvFrameWorkloadConfigure(workload, settings);
    SvRenderGraphEmitterAssetExecute(emitter_, rm_);
    SvFrameWorkloadCommit(workload);
    SvRelease(settings);
    SvRelease(workload);
}

// Sets the orientation outright instead of adding to the last one, so (0, 0) brings the icon back
// to facing the camera. The scale set in the constructor is kept.
void IconScene::setTiltDegrees(float aboutY, float aboutX) {
    SvTransformComponentSetWorldOrientation(
        reinterpret_cast<SvTransformComponentRef>(
            SvEntityGetOrAddComponentByClass(transformEntity_, SvComponentClassTransform)),
        tilt(aboutY, aboutX));
}

// Leaves out the top layer, which receives no shadow. This replaces the opacity derived from the
// hover value.
void IconScene::setShadowOpacity(float opacity) {
    for (std::size_t i = 0; i + 1 < blocks_.size(); ++i)
        SvMaterialParameterBlockSetEdgeBevelShadowOpacity(blocks_[i], opacity);
}

void IconScene::setMainLightDirection(SvFloat3 direction) {
    for (SvMaterialParameterBlockRef b : blocks_)
        SvMaterialParameterBlockSetEdgeBevelMainLightDirection(b, direction);
}

void IconScene::setFillSpecular(float strength) {
    for (SvMaterialParameterBlockRef b : blocks_)
        SvMaterialParameterBlockSetEdgeBevelFillSpecularStrength(b, strength);
}

// Gives all layers the same strength, which also removes the difference between 0.35 on the
// background and 0.5 on the foregrounds.
void IconScene::setMainSpecular(float strength) {
    for (SvMaterialParameterBlockRef b : blocks_)
        SvMaterialParameterBlockSetEdgeBevelMainSpecularStrength(b, strength);
}

} // namespace svtest
