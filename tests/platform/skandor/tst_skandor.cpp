// The engine's C interface without GL: handles and their counts, hierarchy and scenes,
// transforms and poses, materials, meshes, distance fields, the frame loop and recording.

#include "svtesthelpers.h"

#include "skandor/skandor.h"
#include "skandor/skandor_inspect.h"
#include "skandor/svdmimage.h"

#include <QColorSpace>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <cstddef>
#include <functional>

using svtest::ErrorWatch;

// Exercises the engine through its public calls and reads the outcome back through the SvInspect
// functions, so a check can see retain counts, errors and stored values. Most tests build an
// EngineFixture, make objects through its managers, hand them to entities, components or blocks,
// release their own references and then check what is still alive. Tests that need drawn output
// register a CapturingLayer, run a frame through settings, workload, emitter and commit, and read
// the recorded pass. The frame loop tests work through callbacks instead, with a CallLog reached
// through the engine's user data. Handles are counted around each test, so a test has to release
// what it creates before it returns.
extern "C" int skandorCompiledAsC(void);

namespace {

// Metres per point: 2000 points make one metre. A 96-point platter is therefore 0.048 m wide and
// reaches 0.024 m to either side of its centre, which is where the expected bounds in the mesh
// tests come from.
constexpr float kMpp = 1.0f / 2000.0f;

// Changes the static type and checks nothing, so the caller must name the type that matches the
// component class it asked for. staleAndWrongHandlesAreRefusedWithoutEffect uses this on purpose
// to pass a transform component to a camera call.
template <typename T> T as(SvComponentRef c) {
    return reinterpret_cast<T>(c);
}

// Adds the transform component on the first call and finds the existing one after that, so tests
// call it inline as often as they like. The result belongs to the entity and must not be released.
SvTransformComponentRef transformOf(SvEntityRef e) {
    return as<SvTransformComponentRef>(
        SvEntityGetOrAddComponentByClass(e, SvComponentClassTransform));
}

// The tolerance is absolute, not relative, so it has to suit the size of the values: mesh bounds
// in metres pass a tighter one. A NaN on either side makes the comparison false, so an unset or
// broken value fails the check.
bool near(float a, float b, float eps = 1e-5f) {
    return std::fabs(a - b) <= eps;
}

// Compares x, y and z and ignores w. That lets a scale set with 5.333 in all four lanes match an
// expected vector whose w is 0, and it means a test that cares about w has to check it separately,
// as lookAtPoses does.
bool near(SvFloat4 a, SvFloat4 b, float eps = 1e-5f) {
    return near(a.x, b.x, eps) && near(a.y, b.y, eps) && near(a.z, b.z, eps);
}

// A quaternion and its negation are the same rotation.
bool sameRotation(SvQuatf a, SvQuatf b, float eps = 1e-5f) {
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // so its absolute value is 1 for equal ones, whichever sign they carry. With eps at 1e-5 the
    // half angle may be about 0.0045 rad, which accepts rotations up to roughly half a degree
    // apart. Both inputs must be unit length.
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    return std::fabs(std::fabs(d) - 1) <= eps;
}

SvQuatf axisAngle(float x, float y, float z, float degrees) {
    // The axis may have any length, since it is divided by l below, but it must not be zero.
    const float l = std::sqrt(x * x + y * y + z * z);
    // Half the angle in radians, hence 360 and not 180. For 90 degrees h is pi/4, and about z the
    // result is {0, 0, 0.7071, 0.7071}.
    const float h = degrees * float(M_PI) / 360.0f;
    return {x / l * std::sin(h), y / l * std::sin(h), z / l * std::sin(h), std::cos(h)};
}

// Uniform scale, then rotation, then translation. The expected values in
// worldAndLocalTransforms_data rely on that order.
SvTransform trs(float s, SvQuatf r, SvFloat4 t) {
    return {{s, s, s, 0}, r, t};
}

// An engine that is initialised, with its services.
struct EngineFixture {
    // Members are initialised in the order they are declared, and each initialiser here uses an
    // earlier member, so the engine must stay first and the locator before the managers. The
    // services are fetched before the constructor body initialises the engine. They are borrowed:
    // the destructor releases the engine alone.
    SvEngineRef engine = SvEngineCreate();
    SvServiceLocatorRef locator = SvEngineGetServiceLocator(engine);
    SvRenderManagerRef rm = SvServiceLocatorGetRenderManager(locator);
    SvAssetManagerRef am = SvServiceLocatorGetAssetManager(locator);
    SvECSManagerRef ecs = SvServiceLocatorGetECSManager(locator);

    EngineFixture() {
        SvEngineConfigEx config{};
        // The size and version have to be in the record before the defaults are asked for;
        // configRecordLayoutAndDefaults shows that a record with another size is left untouched.
        // The flag changes follow the defaults call because that call is what fills the flags in.
        config.size = sizeof config;
        config.version = 1;
        SvEngineDefaultConfigEx(&config);
        config.loggingFlags &= ~SV_ENGINE_LOGGING_FRAME_STATISTICS;
        config.diagnosticFlags &= ~SV_ENGINE_DIAGNOSTIC_REPORT_LIVE_HANDLES;
        config.userData = this;
        SvEngineInitEx(engine, &config);
    }
    // Runs at the end of the test function, before cleanup() counts handles, so the engine's own
    // handles are gone by then. Tests declare the fixture before their layers, so a CapturingLayer
    // is destroyed first, while its render manager still exists. In frameRecordingNeedsItsSetUp
    // the engine has been deinitialised already, and the call here is a second one.
    ~EngineFixture() {
        SvEngineDeinit(engine);
        SvRelease(engine);
    }
};

// Lengths are in points and are turned into metres by kMpp. The caller owns the mesh and must
// release it. The outline has four corners of corners + 1 points, so the default 24 gives 100
// points a ring, the number the triangle counts in platterMeshes_data build on.
SvMeshRef platter(SvAssetManagerRef am, float w, float h, float r, float front, float flat,
                  float back, uint32_t corners = 24, uint32_t bevels = 4) {
    SvPlatterMeshDescriptorRef d = SvPlatterMeshDescriptorCreate();
    SvPlatterMeshDescriptorSetWidth(d, w);
    SvPlatterMeshDescriptorSetHeight(d, h);
    SvPlatterMeshDescriptorSetCornerRadius(d, r);
    SvPlatterMeshDescriptorSetFrontBevel(d, front);
    SvPlatterMeshDescriptorSetFlatDepth(d, flat);
    SvPlatterMeshDescriptorSetBackBevel(d, back);
    SvPlatterMeshDescriptorSetMetersPerPoint(d, kMpp);
    SvPlatterMeshDescriptorSetCornerRadiusSegmentCount(d, corners);
    SvPlatterMeshDescriptorSetBevelSegmentCount(d, bevels);
    SvMeshRef mesh = SvAssetManagerCreatePlatterMesh(am, d);
    // The mesh does not need its descriptor once it has been made, so the descriptor is released
    // here and does not show up in a caller's handle count.
    SvRelease(d);
    return mesh;
}

// Reads the first channel, which holds the distance in a distance field. A texel that cannot be
// read comes back as NAN, so the comparisons made on it are false and the check fails instead of
// passing on a zero.
float texel(SvTextureRef t, int x, int y) {
    SvFloat4 v{};
    if (!SvInspectTextureTexel(t, x, y, &v))
        return NAN;
    return v.x;
}

} // namespace

// Qt Test runs the private slots as tests, except init and cleanup, which it calls around each
// test function and around each row of a data-driven one. A slot ending in _data fills the table
// that its namesake reads with QFETCH, row by row. A failed check returns from the test function
// at once and skips the releases below it, so a handle mismatch reported from cleanup after
// another failure is usually a consequence of that failure.
class TestSkandor : public QObject {
    Q_OBJECT

private slots:
    // Kind 0 asks for the count over every kind. Taking it anew before each test keeps handles
    // left behind by one test from failing the next.
    void init() { baseline_ = SvInspectLiveHandleCount(SvHandleKind(0)); }
    void cleanup() {
        // Every test releases what it made.
        QCOMPARE(SvInspectLiveHandleCount(SvHandleKind(0)), baseline_);
    }

    // The function is compiled as C elsewhere in the program, which is why it is declared with C
    // linkage above. It reports success as 0.
    void headerCompilesAndRunsAsC() { QCOMPARE(skandorCompiledAsC(), 0); }

    void everyHandleReleasedLeavesNoneAlive();
    void staleAndWrongHandlesAreRefusedWithoutEffect();
    void releasedSlotsNeverReviveOldHandles();
    void keepersRetainWhatTheyAreGiven();

    void parentsAndScenes();
    void destroyingAParentDetachesItsChildren();
    void parentingRefusesCycles();

    void worldAndLocalTransforms_data();
    void worldAndLocalTransforms();
    void worldPoseUnderAParentRoundTrips();
    void lookAtPoses_data();
    void lookAtPoses();

    void parameterBlocksKeepValuesAndTextures();
    void functionConstantsDefaultOffAndTextureSpecularWins();

    void platterMeshes_data();
    void platterMeshes();
    void platterMeshSurface();
    void refusedPlatterDescriptors_data();
    void refusedPlatterDescriptors();

    void distanceFieldOfADisc();
    void distanceFieldOfEmptyAndFullBitmaps();
    void combinedFieldIsTheUnionResampled();
    void textureInputsAreChecked_data();
    void textureInputsAreChecked();
    void baseColourIsLinearPremultiplied();
    void dmImageOverloadConvertsColourSpaces();

    void configRecordLayoutAndDefaults();
    void frameLoopCallsUpdateThenRender();
    void stopInsideACallbackEndsTheFrame();
    void changesOweAFrameAndEqualValuesDoNot();
    void releasingTheEngineInsideACallbackIsSafe();
    void assetsAndLighting();
    void committedFrameReachesItsLayer();
    void frameRecordingNeedsItsSetUp();
    void destroyedDrawableLeavesItsRenderManager();
    void sharedEngineIsWeak();

private:
    std::size_t baseline_ = 0;
};

void TestSkandor::everyHandleReleasedLeavesNoneAlive() {
    // One of every counted kind, released in the reverse order of creation, as the host
    // and the renderer do.
    EngineFixture f;
    // Taken after the fixture has been built, so what the engine itself holds is part of the
    // baseline and the comparison at the end concerns the objects made below.
    const std::size_t before = SvInspectLiveHandleCount(SvHandleKind(0));
    SvSceneRef scene = SvSceneCreate("SvPreview");
    SvEntityRef entity = SvEntityCreate();
    SvAssetHandleRef light = SvAssetManagerGetAssetHandle(f.am, SV_ASSET_PATH_STUDIO_LIGHTING);
    SvMaterialRef material = SvAssetManagerLoadEdgeBevelMaterialSync(f.am);
    SvMaterialParameterBlockRef block =
        SvRenderManagerMaterialParameterBlockCreateWithAsset(f.rm, material);
    SvMeshRef mesh = platter(f.am, 96, 96, 48, 1.25f, 0, 0);
    const QImage image = svtest::discImage(64, 32, 32, 20);
    const SvBitmap bitmap = svtest::bitmapOf(image);
    SvTextureRef base = SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, &bitmap, "x", 0);
    SvEdgeBevelTexturesRef set =
        SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(f.am, f.rm, &bitmap, 0);
    SvEdgeBevelCombinedSDFTextureDescriptorRef desc =
        SvEdgeBevelCombinedSDFTextureDescriptorCreate();
    SvEdgeBevelCombinedSDFTextureDescriptorSetSize(desc, 64, 64);
    // The distance field is borrowed from the texture set. It has no release of its own in the
    // list below and goes when its holders do.
    SvEdgeBevelCombinedSDFTextureDescriptorAddSDFLayer(desc, SvEdgeBevelTexturesGetSDFTexture(set),
                                                       {1, 0, 0, 1, 0, 0});
    SvTextureRef combined = SvAssetManagerCreateCombinedSDFTexture(f.am, desc, f.rm, 0);
    SvFrameSettingsRef settings = SvRenderManagerCreateFrameSettings(f.rm);
    SvFrameWorkloadRef workload = SvRenderManagerCreateFrameWorkload(f.rm);
    auto views = as<SvCameraViewDescriptorsComponentRef>(
        SvEntityGetOrAddComponentByClass(entity, SvComponentClassCameraViewDescriptors));
    // The view descriptor belongs to its component, but the copied settings belong to the caller,
    // so the copy is in the release list and the descriptor is not.
    SvSettingsStructRef copy = SvCameraViewDescriptorCopySettings(
        SvCameraViewDescriptorsComponentAddViewDescriptor(views));
    // Releasing null is allowed and reports nothing, so an object that failed to be created would
    // slip through the release loop unnoticed without this check.
    QVERIFY(scene && entity && light && material && block && mesh && base && set && desc &&
            combined && settings && workload && copy);
    // Components and camera view descriptors are counted as handles too, although the test never
    // releases one directly: they go with the entity that owns them.
    for (SvHandleKind k :
         {SvHandleKindScene, SvHandleKindEntity, SvHandleKindAsset, SvHandleKindMaterial,
          SvHandleKindMaterialParameterBlock, SvHandleKindMesh, SvHandleKindTexture,
          SvHandleKindEdgeBevelTextures, SvHandleKindCombinedSDFDescriptor,
          SvHandleKindFrameSettings, SvHandleKindFrameWorkload, SvHandleKindSettingsStruct,
          SvHandleKindComponent, SvHandleKindCameraViewDescriptor})
        QVERIFY2(SvInspectLiveHandleCount(k) >= 1, qPrintable(QString::number(k)));

    for (const void* h :
         {(const void*)copy, (const void*)workload, (const void*)settings, (const void*)combined,
          (const void*)desc, (const void*)set, (const void*)base, (const void*)mesh,
          (const void*)block, (const void*)material, (const void*)light, (const void*)entity,
          (const void*)scene})
        SvRelease(h);
    // The asset manager keeps the built-in material until the engine goes.
    QCOMPARE(SvInspectLiveHandleCount(SvHandleKind(0)), before + 1);
    // Shows that the one extra handle in the total is the material and not a leak of some other
    // kind.
    QCOMPARE(SvInspectLiveHandleCount(SvHandleKindMaterial), std::size_t(1));
}

void TestSkandor::staleAndWrongHandlesAreRefusedWithoutEffect() {
    SvEntityRef e = SvEntityCreate();
    SvEntitySetName(e, "Main Camera");
    SvSceneRef scene = SvSceneCreate("s");
    SvComponentRef transform = SvEntityGetOrAddComponentByClass(e, SvComponentClassTransform);
    // Drops the last reference. The pointer values e and transform are used on purpose afterwards:
    // the engine looks a handle up before using it and can tell that it is gone.
    SvRelease(e);

    // Created after the set-up, so the count below covers the refused calls alone.
    ErrorWatch errors;
    SvRelease(nullptr); // allowed
    QCOMPARE(errors.count(), 0u);

    // The last error is read after each refused call, because the next one replaces it. A call
    // that returns a value gives null when it refuses.
    QCOMPARE(SvEntityGetName(e), nullptr);
    QCOMPARE(SvInspectLastError(), SvErrorStaleHandle);
    SvRelease(e); // a second release of a gone entity
    QCOMPARE(SvInspectLastError(), SvErrorStaleHandle);
    // The component went with its entity.
    SvTransformComponentSetWorldScale(as<SvTransformComponentRef>(transform), {2, 2, 2, 2});
    QCOMPARE(SvInspectLastError(), SvErrorStaleHandle);

    // A scene where an entity is expected, a camera call on a transform component.
    SvEntitySetName(reinterpret_cast<SvEntityRef>(scene), "x");
    QCOMPARE(SvInspectLastError(), SvErrorWrongKind);
    SvEntityRef other = SvEntityCreate();
    SvComponentRef t2 = SvEntityGetOrAddComponentByClass(other, SvComponentClassTransform);
    SvPerspectiveCameraComponentGetProjection(as<SvPerspectiveCameraComponentRef>(t2), 1);
    QCOMPARE(SvInspectLastError(), SvErrorWrongKind);
    // Components belong to their entity and cannot be released or retained.
    SvRelease(t2);
    QCOMPARE(SvInspectLastError(), SvErrorNotBorrowable);
    // The refused release must leave the component working, since its entity still owns it.
    QVERIFY(SvInspectHandleIsAlive(t2));
    // An address that was never a handle is not dereferenced.
    int local = 0;
    SvRelease(&local);
    QCOMPARE(SvInspectLastError(), SvErrorStaleHandle);
    // Seven refusals: the name and the second release of the gone entity, the scale on its
    // component, the scene passed as an entity, the camera call on a transform, the release of a
    // component and the release of a local address. The null release adds none.
    QCOMPARE(errors.count(), 7u);

    SvRelease(other);
    SvRelease(scene);
}

// Shows that a handle value is not just the address of a slot. If it were, the second entity could
// receive the same value as the first, and old pointers would silently refer to a new object.
void TestSkandor::releasedSlotsNeverReviveOldHandles() {
    // The freed slot is reused with a new generation: the old handle stays stale.
    SvEntityRef first = SvEntityCreate();
    SvRelease(first);
    SvEntityRef second = SvEntityCreate();
    QVERIFY(first != second);
    QVERIFY(!SvInspectHandleIsAlive(first));
    QVERIFY(SvInspectHandleIsAlive(second));
    SvEntitySetName(first, "stale");
    // The write through the old handle must not land in the entity that may now occupy the slot,
    // so its name is still the empty default.
    QCOMPARE(QByteArray(SvEntityGetName(second)), QByteArray(""));
    SvRelease(second);
}

// Follows one chain of ownership: the scene holds the entity, the entity its components, and those
// hold the mesh, the block and the light, while the block holds the textures. The test lets go of
// its own references and checks that the chain keeps everything alive, then drops the scene and
// checks that the chain comes down.
void TestSkandor::keepersRetainWhatTheyAreGiven() {
    EngineFixture f;
    SvSceneRef scene = SvSceneCreate("SvPreview");
    SvEntityRef e = SvEntityCreate();
    SvSceneAddEntity(scene, e);
    // One reference is the test's and one is the scene's.
    QCOMPARE(SvInspectRetainCount(e), 2u);

    SvMaterialRef material = SvAssetManagerLoadEdgeBevelMaterialSync(f.am);
    auto meshes = as<SvMeshComponentRef>(SvEntityGetOrAddComponentByClass(e, SvComponentClassMesh));
    SvMeshComponentAddMaterial(meshes, material);
    SvMeshRef mesh = platter(f.am, 10, 10, 2, 0, 0, 0);
    SvMeshComponentSetMesh(meshes, mesh);
    SvMaterialParameterBlockRef block =
        SvRenderManagerMaterialParameterBlockCreateWithAsset(f.rm, material);
    auto blocks = as<SvMaterialParameterBlockArrayComponentRef>(
        SvEntityGetOrAddComponentByClass(e, SvComponentClassMaterialParameterBlockArray));
    // The array has no slots until it is resized, and setting an index outside it is refused, so
    // the resize has to come first.
    SvMaterialParameterBlockArrayComponentResize(blocks, 1);
    SvMaterialParameterBlockArrayComponentSetBlockAtIndex(blocks, 0, block);
    const QImage image = svtest::discImage(16, 8, 8, 5);
    const SvBitmap bitmap = svtest::bitmapOf(image);
    SvTextureRef base = SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, &bitmap, "", 0);
    SvEdgeBevelTexturesRef set =
        SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(f.am, f.rm, &bitmap, 0);
    SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(block, base);
    SvMaterialParameterBlockSetEdgeBevelTextures(block, set);
    SvAssetHandleRef light = SvAssetManagerGetAssetHandle(f.am, SV_ASSET_PATH_STUDIO_LIGHTING);
    auto ibl = as<SvImageBasedLightComponentRef>(
        SvEntityGetOrAddComponentByClass(e, SvComponentClassImageBasedLight));
    SvImageBasedLightComponentSetAsset(ibl, light);

    // Handed over, then released by their makers, as the renderer does.
    for (const void* h :
         {(const void*)light, (const void*)set, (const void*)base, (const void*)block,
          (const void*)mesh, (const void*)material, (const void*)e})
        SvRelease(h);
    // From here on the test uses handles it no longer owns. They are valid because the scene still
    // holds the entity.
    QVERIFY(SvInspectHandleIsAlive(e));
    QCOMPARE(SvMeshComponentGetMesh(meshes), mesh);
    QVERIFY(SvInspectHandleIsAlive(mesh));
    QCOMPARE(SvMaterialParameterBlockArrayComponentGetBlockAtIndex(blocks, 0), block);
    SvEdgeBevelParameters p{};
    QVERIFY(SvInspectParameterBlock(block, &p));
    QCOMPARE(p.baseColorTexture, base);
    QCOMPARE(p.edgeBevelTextures, set);
    QCOMPARE(SvInspectImageBasedLightAsset(ibl), light);

    // Replacing the mesh releases the old one.
    SvMeshRef other = platter(f.am, 20, 20, 2, 0, 0, 0);
    // The component was the last holder of the first mesh, so replacing it is enough to destroy
    // it. The new mesh is released right after and then lives through the component alone.
    SvMeshComponentSetMesh(meshes, other);
    SvRelease(other);
    QVERIFY(!SvInspectHandleIsAlive(mesh));

    // The scene goes, and everything it held goes with it.
    SvRelease(scene);
    // The material is missing from this list because the asset manager keeps the built-in one, and
    // the first mesh is missing because it died when it was replaced.
    for (const void* h : {(const void*)e, (const void*)other, (const void*)block, (const void*)base,
                          (const void*)set, (const void*)light})
        QVERIFY(!SvInspectHandleIsAlive(h));
}

// An entity has one place at a time: top level of a scene, below a parent, or nowhere. The three
// parts of the test move the child between these places and check both ends of each link, the
// child's view of its parent and the parent's or scene's count.
void TestSkandor::parentsAndScenes() {
    SvSceneRef scene = SvSceneCreate("SvPreview");
    QCOMPARE(QByteArray(SvSceneGetName(scene)), QByteArray("SvPreview"));
    SvEntityRef parent = SvEntityCreate();
    SvEntityRef child = SvEntityCreate();
    SvEntitySetName(parent, "Environment");
    SvSceneAddEntity(scene, parent);
    SvSceneAddEntity(scene, child);
    QCOMPARE(SvSceneGetEntityCount(scene), 2u);

    // Parenting takes the child from the scene's top level; it stays in the scene below
    // its parent.
    SvEntitySetParent(child, parent);
    // The count covers the top level only, so it falls from 2 to 1 although the child still
    // belongs to the scene.
    QCOMPARE(SvSceneGetEntityCount(scene), 1u);
    QCOMPARE(SvSceneGetEntityAtIndex(scene, 0), parent);
    QCOMPARE(SvEntityGetParent(child), parent);
    QCOMPARE(SvEntityGetChildCount(parent), 1u);
    QCOMPARE(SvEntityGetChildAtIndex(parent, 0), child);
    // A child's scene follows from its parent: the child is no longer listed by the scene itself
    // but still reports it.
    QCOMPARE(SvInspectEntityGetScene(child), scene);
    QCOMPARE(QByteArray(SvEntityGetName(SvSceneGetEntityAtIndex(scene, 0))),
             QByteArray("Environment"));

    // Removal detaches from the parent first, then from the scene.
    SvEntityRemoveFromSceneOrParent(child);
    QCOMPARE(SvEntityGetParent(child), nullptr);
    QCOMPARE(SvInspectEntityGetScene(child), nullptr);
    SvEntityRemoveFromSceneOrParent(parent);
    QCOMPARE(SvSceneGetEntityCount(scene), 0u);
    // Only the test's own reference is left, so the scene dropped the one it took when the parent
    // was added.
    QCOMPARE(SvInspectRetainCount(parent), 1u);

    // Adding a child to a scene moves it to the top level.
    SvEntitySetParent(child, parent);
    SvSceneAddEntity(scene, child);
    QCOMPARE(SvEntityGetParent(child), nullptr);
    QCOMPARE(SvEntityGetChildCount(parent), 0u);
    QCOMPARE(SvSceneGetEntityCount(scene), 1u);
    SvSceneRemoveEntity(scene, child);
    QCOMPARE(SvSceneGetEntityCount(scene), 0u);

    SvRelease(child);
    SvRelease(parent);
    SvRelease(scene);
}

// The two children differ in who holds them. The test keeps its reference to one, which must
// survive with no parent; the other is held by the parent alone and must go with it.
void TestSkandor::destroyingAParentDetachesItsChildren() {
    SvEntityRef parent = SvEntityCreate();
    SvEntityRef kept = SvEntityCreate();
    SvEntityRef dropped = SvEntityCreate();
    SvEntitySetParent(kept, parent);
    SvEntitySetParent(dropped, parent);
    SvRelease(dropped); // only the parent holds it now
    SvRelease(parent);
    QVERIFY(!SvInspectHandleIsAlive(dropped));
    QVERIFY(SvInspectHandleIsAlive(kept));
    QCOMPARE(SvEntityGetParent(kept), nullptr);
    SvRelease(kept);
}

// Builds a over b over c. Putting a below c would close a loop, and with parents retaining their
// children such a loop would never be freed. An entity as its own parent is the shortest case of
// the same thing.
void TestSkandor::parentingRefusesCycles() {
    SvEntityRef a = SvEntityCreate(), b = SvEntityCreate(), c = SvEntityCreate();
    SvEntitySetParent(b, a);
    SvEntitySetParent(c, b);
    ErrorWatch errors;
    SvEntitySetParent(a, c);
    QCOMPARE(SvInspectLastError(), SvErrorCycle);
    SvEntitySetParent(a, a);
    QCOMPARE(errors.count(), 2u);
    // The refused calls must leave the tree as it was: a is still the root and c is still below b.
    QCOMPARE(SvEntityGetParent(a), nullptr);
    QCOMPARE(SvEntityGetParent(c), b);
    // After the first two releases c and b are still held by their parents. Releasing a lets the
    // whole chain go.
    SvRelease(c);
    SvRelease(b);
    SvRelease(a);
}

void TestSkandor::worldAndLocalTransforms_data() {
    QTest::addColumn<SvTransform>("parent");
    QTest::addColumn<SvTransform>("child");
    QTest::addColumn<SvFloat4>("childOriginInWorld");
    // The axis is not normalised, so its length carries the world scale as well as its direction.
    QTest::addColumn<SvFloat4>("childXAxisInWorld");

    const SvQuatf none{0, 0, 0, 1};
    const SvQuatf quarterZ = axisAngle(0, 0, 1, 90);
    QTest::newRow("identity parent") << trs(1, none, {0, 0, 0, 0}) << trs(1, none, {1, 2, 3, 0})
                                     << SvFloat4{1, 2, 3, 0} << SvFloat4{1, 0, 0, 0};
    // The host's tree: world scale 512/96 on the parent, the renderer's offsets below.
    QTest::newRow("scaled parent")
        << trs(512.0f / 96, none, {0, 0, 0, 0}) << trs(1, none, {0.024f, 0.024f, 0.002125f, 0})
        << SvFloat4{0.128f, 0.128f, 0.0113333f, 0} << SvFloat4{5.3333335f, 0, 0, 0};
    // The child's offset (1, 0, 0) is doubled to (2, 0, 0), turned a quarter about z to (0, 2, 0)
    // and moved by (1, 0, 0), which gives (1, 2, 0). Any other order of scale, rotation and
    // translation gives a different origin.
    QTest::newRow("rotated and moved parent")
        << trs(2, quarterZ, {1, 0, 0, 0}) << trs(1, none, {1, 0, 0, 0}) << SvFloat4{1, 2, 0, 0}
        << SvFloat4{0, 2, 0, 0};
    // The child's own turn and scale change its axes but not its origin: the origin is just the
    // parent's translation, and the x axis becomes y with length 3.
    QTest::newRow("rotated child") << trs(1, none, {0, 0, 5, 0}) << trs(3, quarterZ, {0, 0, 0, 0})
                                   << SvFloat4{0, 0, 5, 0} << SvFloat4{0, 3, 0, 0};
}

void TestSkandor::worldAndLocalTransforms() {
    QFETCH(SvTransform, parent);
    QFETCH(SvTransform, child);
    QFETCH(SvFloat4, childOriginInWorld);
    QFETCH(SvFloat4, childXAxisInWorld);
    SvEntityRef p = SvEntityCreate(), c = SvEntityCreate();
    // The local transforms are set before the two are linked, so the check below can tell whether
    // linking alters them.
    SvTransformComponentSetLocalTransform(transformOf(p), parent);
    SvTransformComponentSetLocalTransform(transformOf(c), child);
    SvEntitySetParent(c, p);

    // Parenting keeps the local transform.
    const SvTransform local = SvTransformComponentGetLocalTransform(transformOf(c));
    QVERIFY(near(local.translation, child.translation));
    const SvFloat4x4 world = SvTransformComponentGetWorldMatrix(transformOf(c));
    QVERIFY2(near(world.columns[3], childOriginInWorld, 1e-5f),
             qPrintable(QStringLiteral("%1 %2 %3")
                            .arg(world.columns[3].x)
                            .arg(world.columns[3].y)
                            .arg(world.columns[3].z)));
    // Column 0 is the child's x axis in world space, and column 3, checked above, is its origin.
    QVERIFY(near(world.columns[0], childXAxisInWorld, 1e-5f));
    // A pose has a position and an orientation but no scale, so the position has to agree with the
    // matrix even where the parent is scaled.
    const SvPose pose = SvTransformComponentGetWorldPose(transformOf(c));
    QVERIFY(near(pose.position, childOriginInWorld, 1e-5f));
    SvRelease(c);
    SvRelease(p);
}

// The parent is scaled, turned and moved together, so the conversion from world to local has to
// undo all three. Leaving one out would still pass with a simpler parent.
void TestSkandor::worldPoseUnderAParentRoundTrips() {
    SvEntityRef p = SvEntityCreate(), c = SvEntityCreate();
    SvTransformComponentSetLocalTransform(transformOf(p),
                                          trs(2, axisAngle(0, 1, 0, 30), {0.5f, 0, 0, 0}));
    SvEntitySetParent(c, p);
    const SvPose wanted{{0.1f, -0.2f, 0.3f, 0}, axisAngle(1, 1, 0, 40)};
    // The wanted position lies (-0.4, -0.2, 0.3) from the parent's origin. The local translation
    // is that offset halved to (-0.2, -0.1, 0.15) and turned back by 30 degrees about y. Reading
    // the pose back runs the same steps forwards.
    SvTransformComponentSetWorldPose(transformOf(c), wanted);
    const SvPose got = SvTransformComponentGetWorldPose(transformOf(c));
    QVERIFY(near(got.position, wanted.position, 1e-5f));
    QVERIFY(sameRotation(got.orientation, wanted.orientation));

    // World scale and orientation of a root are its local ones; position stays.
    SvTransformComponentSetWorldPose(transformOf(p), {{1, 2, 3, 0}, {0, 0, 0, 1}});
    SvTransformComponentSetWorldScale(transformOf(p),
                                      {5.3333335f, 5.3333335f, 5.3333335f, 5.3333335f});
    // Scale and orientation are set one after the other, so the checks below also show that
    // neither setter resets the other or the position set earlier.
    SvTransformComponentSetWorldOrientation(transformOf(p), axisAngle(1, 0, 0, -22.5f));
    const SvTransform local = SvTransformComponentGetLocalTransform(transformOf(p));
    QVERIFY(near(local.scale, {5.3333335f, 5.3333335f, 5.3333335f, 0}));
    QVERIFY(near(local.translation, {1, 2, 3, 0}));
    QVERIFY(sameRotation(local.orientation, axisAngle(1, 0, 0, -22.5f)));
    SvRelease(c);
    SvRelease(p);
}

void TestSkandor::lookAtPoses_data() {
    QTest::addColumn<SvFloat3>("eye");
    QTest::addColumn<SvFloat3>("target");
    QTest::addColumn<SvFloat3>("up");
    // The host's default view and the camera's start pose.
    QTest::newRow("front") << SvFloat3{0, 0, 0.5f, 0} << SvFloat3{0, 0, 0, 0}
                           << SvFloat3{0, 1, 0, 0};
    // The view direction is (0, 0.7071, -0.7071), which makes this a view pitched up by 45
    // degrees.
    QTest::newRow("from below in front")
        << SvFloat3{0, -5, 5, 0} << SvFloat3{0, 0, 0, 0} << SvFloat3{0, 1, 0, 0};
    QTest::newRow("off centre") << SvFloat3{1, 2, 3, 0} << SvFloat3{-1, 0, 0.5f, 0}
                                << SvFloat3{0, 1, 0, 0};
    // Degenerate inputs still give a proper rotation.
    QTest::newRow("up along the view")
        << SvFloat3{0, 5, 0, 0} << SvFloat3{0, 0, 0, 0} << SvFloat3{0, 1, 0, 0};
    // Eye and target coincide, so there is no direction to look in. The test then skips the
    // direction check but still asks for a unit quaternion and an upright camera.
    QTest::newRow("eye at target")
        << SvFloat3{1, 1, 1, 0} << SvFloat3{1, 1, 1, 0} << SvFloat3{0, 1, 0, 0};
}

void TestSkandor::lookAtPoses() {
    QFETCH(SvFloat3, eye);
    QFETCH(SvFloat3, target);
    QFETCH(SvFloat3, up);
    const SvPose pose = SvMakeLookAtPose(eye, target, up);
    QVERIFY(near(pose.position, {eye.x, eye.y, eye.z, 0}));
    // near() ignores w, so this lane needs its own check.
    QCOMPARE(pose.position.w, 0.0f);
    const SvQuatf q = pose.orientation;
    // Fails for NaN as well, which is what dividing by a zero length or a zero cross product would
    // put here in the two degenerate rows.
    QVERIFY(near(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-5f));

    SvEntityRef camera = SvEntityCreate();
    // The quaternion is put through an entity so that the engine's own matrix supplies the axes,
    // and the test shares the sign and column conventions of the code that draws.
    SvTransformComponentSetWorldPose(transformOf(camera), pose);
    const SvFloat4x4 m = SvTransformComponentGetWorldMatrix(transformOf(camera));
    // Column 2 is the camera's z axis. The camera looks along -z, so this column points from the
    // target back to the eye.
    const SvFloat4 back = m.columns[2], upAxis = m.columns[1];
    const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
    // Zero when eye and target are the same point. The guard below avoids dividing by it.
    const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (l > 0) {
        // -z points at the target.
        QVERIFY(near(-back.x, dx / l, 1e-5f) && near(-back.y, dy / l, 1e-5f) &&
                near(-back.z, dz / l, 1e-5f));
    }
    // The camera's up leans toward the requested up unless they are parallel to the view.
    const float upDot = upAxis.x * up.x + upAxis.y * up.y + upAxis.z * up.z;
    // Zero is a valid result: when the requested up lies along the view, the camera's up is
    // perpendicular to it and the product vanishes. The small negative allowance is for rounding.
    QVERIFY(upDot >= -1e-5f);
    SvRelease(camera);
}

void TestSkandor::parameterBlocksKeepValuesAndTextures() {
    EngineFixture f;
    SvMaterialRef material = SvAssetManagerLoadEdgeBevelMaterialSync(f.am);
    // Both calls return the same handle, but each adds a reference, which is why the material is
    // released twice at the end.
    SvMaterialRef again = SvAssetManagerLoadEdgeBevelMaterialSync(f.am);
    QCOMPARE(again, material); // one built-in material
    SvMaterialParameterBlockRef b =
        SvRenderManagerMaterialParameterBlockCreateWithAsset(f.rm, material);
    QCOMPARE(SvInspectParameterBlockMaterial(b), material);

    // Read before anything is set, so these are the defaults. With both strength and shadow
    // opacity at 0, a fresh block adds neither main highlight nor shadow.
    SvEdgeBevelParameters p{};
    QVERIFY(SvInspectParameterBlock(b, &p));
    QCOMPARE(p.mainSpecularStrength, 0.0f);
    QCOMPARE(p.mainSpecularExponent, 1.0f);
    QCOMPARE(p.shadowOpacity, 0.0f);
    QVERIFY(
        near(SvFloat4{p.mainLightDirection.x, p.mainLightDirection.y, p.mainLightDirection.z, 0},
             {0, 0, 1, 0}));
    QCOMPARE(p.baseColorTexture, nullptr);

    // Directions are normalised when stored. (1, -1, 0.5) has length 1.5 and is read back as (2/3,
    // -2/3, 1/3); (-2, 2, 1) has length 3 and becomes (-2/3, 2/3, 1/3).
    SvMaterialParameterBlockSetEdgeBevelMainLightDirection(b, {1, -1, 0.5f, 0});
    SvMaterialParameterBlockSetEdgeBevelFillLightDirection(b, {-2, 2, 1, 0});
    SvMaterialParameterBlockSetEdgeBevelMainSpecularStrength(b, 0.35f);
    SvMaterialParameterBlockSetEdgeBevelMainSpecularExponent(b, 6);
    SvMaterialParameterBlockSetEdgeBevelFillSpecularStrength(b, 0.3f);
    SvMaterialParameterBlockSetEdgeBevelFillSpecularExponent(b, 14);
    SvMaterialParameterBlockSetEdgeBevelSizeInTextureSpace(b, 7);
    SvMaterialParameterBlockSetEdgeBevelShadowRadiusInTextureSpace(b, 16);
    SvMaterialParameterBlockSetEdgeBevelShadowOpacity(b, 0.125f);
    SvMaterialParameterBlockSetEdgeBevelShadowOffsetsInTextureSpace(b, {1024, 1024},
                                                                    {21.333334f, 21.333334f});
    ErrorWatch errors;
    SvMaterialParameterBlockSetEdgeBevelShadowOpacity(b, NAN); // refused, value kept
    SvMaterialParameterBlockSetEdgeBevelMainLightDirection(b, {INFINITY, 0, 0, 0});
    // One error for the NaN and one for the infinite component. The values read back below are the
    // ones set earlier, so a refused call leaves its field alone.
    QCOMPARE(errors.count(), 2u);

    QVERIFY(SvInspectParameterBlock(b, &p));
    QVERIFY(
        near(SvFloat4{p.mainLightDirection.x, p.mainLightDirection.y, p.mainLightDirection.z, 0},
             {2.0f / 3, -2.0f / 3, 1.0f / 3, 0}));
    QVERIFY(
        near(SvFloat4{p.fillLightDirection.x, p.fillLightDirection.y, p.fillLightDirection.z, 0},
             {-2.0f / 3, 2.0f / 3, 1.0f / 3, 0}));
    QCOMPARE(p.mainSpecularStrength, 0.35f);
    QCOMPARE(p.mainSpecularExponent, 6.0f);
    QCOMPARE(p.fillSpecularStrength, 0.3f);
    QCOMPARE(p.fillSpecularExponent, 14.0f);
    QCOMPARE(p.bevelSizeInTextureSpace, 7.0f);
    QCOMPARE(p.shadowRadiusInTextureSpace, 16.0f);
    QCOMPARE(p.shadowOpacity, 0.125f);
    QCOMPARE(p.contentsSizeInTexels.x, 1024.0f);
    QCOMPARE(p.shadowOffsetInTexels.y, 21.333334f);

    // Textures are retained by the block and released when replaced or removed.
    const QImage image = svtest::discImage(8, 4, 4, 3);
    const SvBitmap bitmap = svtest::bitmapOf(image);
    SvTextureRef t1 = SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, &bitmap, "a", 0);
    SvTextureRef t2 = SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, &bitmap, "b", 0);
    SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(b, t1);
    SvRelease(t1);
    // The test has released its reference, so the block's own is what keeps the texture alive.
    QVERIFY(SvInspectHandleIsAlive(t1));
    SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(b, t2);
    QVERIFY(!SvInspectHandleIsAlive(t1));
    // A picture is not a distance field.
    SvMaterialParameterBlockSetEdgeBevelShadowSDFTexture(b, t2);
    QCOMPARE(SvInspectLastError(), SvErrorWrongKind);
    SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(b, nullptr);
    // Only the test's reference is left. Setting null dropped the block's, and the refused attempt
    // to use the picture as a shadow field left none behind.
    QCOMPARE(SvInspectRetainCount(t2), 1u);
    SvRelease(t2);

    // Block arrays: resize, set, get, bounds.
    SvEntityRef e = SvEntityCreate();
    auto blocks = as<SvMaterialParameterBlockArrayComponentRef>(
        SvEntityGetOrAddComponentByClass(e, SvComponentClassMaterialParameterBlockArray));
    QCOMPARE(SvMaterialParameterBlockArrayComponentGetCount(blocks), 0u);
    SvMaterialParameterBlockArrayComponentResize(blocks, 1);
    QCOMPARE(SvMaterialParameterBlockArrayComponentGetBlockAtIndex(blocks, 0), nullptr);
    SvMaterialParameterBlockArrayComponentSetBlockAtIndex(blocks, 0, b);
    // The array has one slot, so index 1 is one past the end. The refusal must neither grow the
    // array nor disturb slot 0.
    SvMaterialParameterBlockArrayComponentSetBlockAtIndex(blocks, 1, b);
    QCOMPARE(SvInspectLastError(), SvErrorInvalidArgument);
    QCOMPARE(SvMaterialParameterBlockArrayComponentGetBlockAtIndex(blocks, 0), b);
    SvMaterialParameterBlockArrayComponentResize(blocks, 0); // drops the block's reference
    QCOMPARE(SvInspectRetainCount(b), 1u);

    SvRelease(e);
    SvRelease(b);
    SvRelease(again);
    SvRelease(material);
}

// Builds the smallest scene that records a draw item: a layer, a camera that writes its colour to
// that layer, and a model with mesh and material. Each row then sets the flags, draws a frame and
// compares what was stored with what was drawn.
void TestSkandor::functionConstantsDefaultOffAndTextureSpecularWins() {
    EngineFixture f;
    svtest::CapturingLayer layer;
    const uint32_t handle = SvRenderManagerRegisterRenderLayer(f.rm, &layer);
    SvSceneRef scene = SvSceneCreate("SvPreview");
    // A frame cannot be recorded without the default systems; frameRecordingNeedsItsSetUp checks
    // for the error.
    SvECSManagerAddDefaultSystems(f.ecs);
    SvECSManagerAddScene(f.ecs, scene);

    SvEntityRef camera = SvEntityCreate();
    SvEntityGetOrAddComponentByClass(camera, SvComponentClassPerspectiveCamera);
    auto views = as<SvCameraViewDescriptorsComponentRef>(
        SvEntityGetOrAddComponentByClass(camera, SvComponentClassCameraViewDescriptors));
    SvCameraViewDescriptorAddSpecifyCommandFromLayer(
        SvCameraViewDescriptorsComponentAddViewDescriptor(views), "Color", handle, 0);
    SvSceneAddEntity(scene, camera);

    SvEntityRef model = SvEntityCreate();
    SvMaterialRef material = SvAssetManagerLoadEdgeBevelMaterialSync(f.am);
    auto meshes =
        as<SvMeshComponentRef>(SvEntityGetOrAddComponentByClass(model, SvComponentClassMesh));
    SvMeshComponentAddMaterial(meshes, material);
    SvMeshRef mesh = platter(f.am, 96, 96, 48, 0, 0, 0);
    SvMeshComponentSetMesh(meshes, mesh);
    auto flags = as<SvEntityFunctionConstantsComponentRef>(
        SvEntityGetOrAddComponentByClass(model, SvComponentClassEntityFunctionConstants));
    SvSceneAddEntity(scene, model);

    // Starts with all three flags true, so the check passes only if the call really wrote false.
    SvFunctionConstants fc{true, true, true};
    QVERIFY(SvInspectFunctionConstants(flags, &fc));
    QVERIFY(!fc.textureBasedSpecular && !fc.meshBasedSpecular && !fc.sdfTextureBasedShadow);

    SvAssetHandleRef emitter =
        SvAssetManagerGetAssetHandle(f.am, SV_ASSET_PATH_SYSTEM_SHELL_RENDER_GRAPH);
    SvRenderGraphEmitterAssetRegisterProviders(emitter, f.rm);
    SvAssetHandleLoadNow(emitter);
    // Records one frame and returns its first draw item. The order is fixed: the workload is
    // configured from the settings, the emitter records into it, and the commit hands the pass to
    // the layer. The item is returned by value, so it does not depend on the captured pass. at(0)
    // throws if nothing was drawn.
    auto frame = [&] {
        SvFrameSettingsRef s = SvRenderManagerCreateFrameSettings(f.rm);
        SvFrameSettingsSetTotalTime(s, 0.0);
        SvFrameWorkloadRef w = SvRenderManagerCreateFrameWorkload(f.rm);
        SvFrameWorkloadConfigure(w, s);
        SvRenderGraphEmitterAssetExecute(emitter, f.rm);
        SvFrameWorkloadCommit(w);
        SvRelease(s);
        SvRelease(w);
        return layer.passes.back()->items.at(0);
    };
    // The first three are the flags to set, the last two the kinds of highlight expected in the
    // draw item. The shadow flag is expected to arrive unchanged and needs no column of its own.
    struct Row {
        bool texture, mesh, shadow;
        bool drawnTexture, drawnMesh;
    };
    // In the last row both kinds of highlight are asked for. The component still reports both as
    // set, while the draw item carries the texture-based one alone, so the choice is made when the
    // frame is recorded and not when the flag is stored.
    for (const Row& r :
         {Row{false, false, false, false, false}, Row{false, true, false, false, true},
          Row{true, false, true, true, false}, Row{true, true, true, true, false}}) {
        SvEntityFunctionConstantsComponentSetEdgeBevelTextureBasedSpecularEnabled(flags, r.texture);
        SvEntityFunctionConstantsComponentSetEdgeBevelMeshBasedSpecularEnabled(flags, r.mesh);
        SvEntityFunctionConstantsComponentSetEdgeBevelSDFTextureBasedShadowEnabled(flags, r.shadow);
        QVERIFY(SvInspectFunctionConstants(flags, &fc));
        QCOMPARE(fc.textureBasedSpecular, r.texture);
        QCOMPARE(fc.meshBasedSpecular, r.mesh);
        const skandor::DrawItem item = frame();
        QCOMPARE(item.textureBasedSpecular, r.drawnTexture);
        QCOMPARE(item.meshBasedSpecular, r.drawnMesh);
        QCOMPARE(item.distanceFieldShadow, r.shadow);
    }

    // The providers are unregistered while the emitter handle is still held, since the call needs
    // it.
    SvRenderGraphEmitterAssetUnregisterProviders(emitter, f.rm);
    SvRelease(emitter);
    SvRelease(mesh);
    SvRelease(material);
    SvRelease(model);
    SvRelease(camera);
    SvECSManagerRemoveScene(f.ecs, scene);
    SvRelease(scene);
}

void TestSkandor::platterMeshes_data() {
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<float>("radius");
    QTest::addColumn<float>("front");
    QTest::addColumn<float>("flat");
    QTest::addColumn<float>("back");
    QTest::addColumn<SvFloat4>("minimum"); // metres
    QTest::addColumn<SvFloat4>("maximum");
    QTest::addColumn<uint32_t>("triangles");

    // Half of 96 points in metres: 48 / 2000.
    const float h = 0.024f;
    // 24 corner segments: 100 outline points a ring.
    QTest::newRow("icon background")
        << 96.f << 96.f << 48.f << 1.25f << 0.f << 0.f << SvFloat4{-h, -h, 0, 0}
        << SvFloat4{h, h, 1.25f * kMpp, 0} << uint32_t(100 + 4 * 200 + 100);
    // With no bevel and no depth the platter is a single face at z = 0. Its 100 outline points
    // give 100 triangles, and there is no back face.
    QTest::newRow("flat foreground disc")
        << 96.f << 96.f << 48.f << 0.f << 0.f << 0.f << SvFloat4{-h, -h, 0, 0}
        << SvFloat4{h, h, 0, 0} << uint32_t(100);
    // z = 0 is the middle of the flat part. Four points of flat depth reach from -2 to 2; the
    // front bevel of 2 raises the top to 4 and the back bevel of 1 lowers the bottom to -3. The
    // triangles are 100 for each cap, 200 for the side wall and four rings of 200 for each bevel,
    // 2000 in all.
    QTest::newRow("slab with side wall and back bevel")
        << 100.f << 50.f << 10.f << 2.f << 4.f << 1.f << SvFloat4{-0.025f, -0.0125f, -3 * kMpp, 0}
        << SvFloat4{0.025f, 0.0125f, 4 * kMpp, 0} << uint32_t(100 + 4 * 200 + 200 + 4 * 200 + 100);
    // The radius is clamped to half the smaller side.
    QTest::newRow("radius larger than the platter")
        << 40.f << 20.f << 100.f << 0.f << 2.f << 0.f << SvFloat4{-0.01f, -0.005f, -kMpp, 0}
        << SvFloat4{0.01f, 0.005f, kMpp, 0} << uint32_t(100 + 200 + 100);
}

void TestSkandor::platterMeshes() {
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(float, radius);
    QFETCH(float, front);
    QFETCH(float, flat);
    QFETCH(float, back);
    QFETCH(SvFloat4, minimum);
    QFETCH(SvFloat4, maximum);
    QFETCH(uint32_t, triangles);
    EngineFixture f;
    SvMeshRef mesh = platter(f.am, width, height, radius, front, flat, back);
    QVERIFY(mesh);
    SvPlatterMeshInfo info{};
    QVERIFY(SvInspectMesh(mesh, &info));
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, height);
    // The descriptor's radius is reported as it was given. For the row with radius 100 on a 40 by
    // 20 platter this is still 100, though the outline is built with 10.
    QCOMPARE(info.cornerRadius, radius);
    QCOMPARE(info.frontBevel, front);
    QCOMPARE(info.flatDepth, flat);
    QCOMPARE(info.backBevel, back);
    QCOMPARE(info.metersPerPoint, kMpp);
    // These two are the defaults of platter(), since the call above passes no counts.
    QCOMPARE(info.cornerRadiusSegmentCount, 24u);
    QCOMPARE(info.bevelSegmentCount, 4u);
    QCOMPARE(info.triangleCount, triangles);
    const auto show = [&] {
        return QStringLiteral("min (%1 %2 %3) max (%4 %5 %6)")
            .arg(info.minimum.x)
            .arg(info.minimum.y)
            .arg(info.minimum.z)
            .arg(info.maximum.x)
            .arg(info.maximum.y)
            .arg(info.maximum.z);
    };
    // A point is 0.0005 m here, so the tolerance of 1e-6 m is a small fraction of a point. The
    // default of 1e-5 would be looser than needed at this scale.
    QVERIFY2(near(SvFloat4{info.minimum.x, info.minimum.y, info.minimum.z, 0}, minimum, 1e-6f),
             qPrintable(show()));
    QVERIFY2(near(SvFloat4{info.maximum.x, info.maximum.y, info.maximum.z, 0}, maximum, 1e-6f),
             qPrintable(show()));
    SvRelease(mesh);
}

void TestSkandor::platterMeshSurface() {
    // Normals are unit length and point away from the platter's inside, texture
    // coordinates cover the bounds with v running down from the top edge, and every
    // triangle faces outward (counter-clockwise seen from outside).
    EngineFixture f;
    // The two bevels and the two sides differ, so a mix-up of front and back or of width and
    // height shows up in the checks. From the middle of the flat part the platter reaches 2.25
    // points forward and 2 points back.
    SvMeshRef mesh = platter(f.am, 96, 64, 20, 1.25f, 2, 1, 8, 3);
    // The vertex data is reached through a recorded frame.
    svtest::CapturingLayer layer;
    const uint32_t handle = SvRenderManagerRegisterRenderLayer(f.rm, &layer);
    SvSceneRef scene = SvSceneCreate("s");
    SvECSManagerAddDefaultSystems(f.ecs);
    SvECSManagerAddScene(f.ecs, scene);
    SvEntityRef camera = SvEntityCreate();
    SvEntityGetOrAddComponentByClass(camera, SvComponentClassPerspectiveCamera);
    SvCameraViewDescriptorAddSpecifyCommandFromLayer(
        SvCameraViewDescriptorsComponentAddViewDescriptor(as<SvCameraViewDescriptorsComponentRef>(
            SvEntityGetOrAddComponentByClass(camera, SvComponentClassCameraViewDescriptors))),
        "Color", handle, 0);
    SvSceneAddEntity(scene, camera);
    SvEntityRef model = SvEntityCreate();
    auto meshes =
        as<SvMeshComponentRef>(SvEntityGetOrAddComponentByClass(model, SvComponentClassMesh));
    SvMaterialRef material = SvAssetManagerLoadEdgeBevelMaterialSync(f.am);
    SvMeshComponentAddMaterial(meshes, material);
    SvMeshComponentSetMesh(meshes, mesh);
    SvSceneAddEntity(scene, model);
    SvAssetHandleRef emitter =
        SvAssetManagerGetAssetHandle(f.am, SV_ASSET_PATH_SYSTEM_SHELL_RENDER_GRAPH);
    SvRenderGraphEmitterAssetRegisterProviders(emitter, f.rm);
    SvAssetHandleLoadNow(emitter);
    SvFrameSettingsRef s = SvRenderManagerCreateFrameSettings(f.rm);
    SvFrameWorkloadRef w = SvRenderManagerCreateFrameWorkload(f.rm);
    SvFrameWorkloadConfigure(w, s);
    SvRenderGraphEmitterAssetExecute(emitter, f.rm);
    SvFrameWorkloadCommit(w);
    // One camera, one layer and one commit give one pass. This also guards the indexing on the
    // next line.
    QCOMPARE(layer.passes.size(), 1u);
    // A reference into the recorded pass, which layer.passes keeps. The mesh itself is released
    // last, after the loops have read it.
    const skandor::MeshData& m = *layer.passes[0]->items.at(0).mesh;

    // Half of 96 and half of 64 points in metres: 0.024 and 0.016.
    const float hx = 48 * kMpp, hy = 32 * kMpp;
    // A vertex is a run of floats: position at 0 to 2, normal at 3 to 5, texture coordinates at 6
    // and 7.
    const auto vertex = [&](std::uint32_t i) {
        return &m.vertices[i * skandor::MeshData::kFloatsPerVertex];
    };
    for (std::size_t i = 0; i < m.vertices.size() / skandor::MeshData::kFloatsPerVertex; ++i) {
        const float* v = vertex(std::uint32_t(i));
        // Compares the squared length, which is 1 exactly when the length is 1.
        QVERIFY(near(v[3] * v[3] + v[4] * v[4] + v[5] * v[5], 1, 1e-4f));
        // u runs from 0 at x = -hx to 1 at x = hx. v on the next line runs the other way along y,
        // with 0 at the top edge y = hy and 1 at the bottom, as rows of an image do.
        QVERIFY(near(v[6], (v[0] + hx) / (2 * hx), 1e-4f));
        QVERIFY(near(v[7], (hy - v[1]) / (2 * hy), 1e-4f));
        // The centre of the slab is at z = (front - back) / 2 of its thickness span.
        const float cz = ((1.25f + 1) - (1 + 1)) / 2 * kMpp;
        // For a convex body with its centre inside, an outward normal never points back towards
        // the centre, so the product of the normal and the offset from the centre is not negative.
        // The centre is at z = (2.25 - 2) / 2 = 0.125 points.
        QVERIFY(v[3] * v[0] + v[4] * v[1] + v[5] * (v[2] - cz) >= -1e-6f);
    }
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        const float* a = vertex(m.indices[t]);
        const float* b = vertex(m.indices[t + 1]);
        const float* c = vertex(m.indices[t + 2]);
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two edges, which points towards the side from which the corners run
        // counter-clockwise. It is left unnormalised, so its length is twice the triangle's area.
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // The three vertex normals added together stand for the outward direction of the face;
        // only its sign against n matters, so no division is needed.
        const float sum[3] = {a[3] + b[3] + c[3], a[4] + b[4] + c[4], a[5] + b[5] + c[5]};
        // Degenerate triangles (where corner arcs meet) have no facing.
        QVERIFY(n[0] * sum[0] + n[1] * sum[1] + n[2] * sum[2] >= -1e-12f);
    }

    SvRelease(s);
    SvRelease(w);
    SvRenderGraphEmitterAssetUnregisterProviders(emitter, f.rm);
    SvRelease(emitter);
    SvRelease(material);
    SvRelease(model);
    SvRelease(camera);
    SvECSManagerRemoveScene(f.ecs, scene);
    SvRelease(scene);
    SvRelease(mesh);
}

void TestSkandor::refusedPlatterDescriptors_data() {
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<float>("front");
    QTest::addColumn<float>("metersPerPoint");
    // A layer without a size yet (bounds 0 x 0) must not get a mesh.
    QTest::newRow("zero size") << 0.f << 0.f << 0.f << kMpp;
    // Each of these rows changes one value of an otherwise acceptable descriptor, so a missing
    // check on that value shows up by itself.
    QTest::newRow("negative width") << -10.f << 10.f << 0.f << kMpp;
    QTest::newRow("negative bevel") << 10.f << 10.f << -1.f << kMpp;
    QTest::newRow("no scale") << 10.f << 10.f << 0.f << 0.f;
}

void TestSkandor::refusedPlatterDescriptors() {
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(float, front);
    QFETCH(float, metersPerPoint);
    EngineFixture f;
    SvPlatterMeshDescriptorRef d = SvPlatterMeshDescriptorCreate();
    SvPlatterMeshDescriptorSetWidth(d, width);
    SvPlatterMeshDescriptorSetHeight(d, height);
    SvPlatterMeshDescriptorSetFrontBevel(d, front);
    SvPlatterMeshDescriptorSetMetersPerPoint(d, metersPerPoint);
    ErrorWatch errors;
    // The setters above accept finite values even when they are out of range for a mesh; it is the
    // creation call that refuses them, with null and one error.
    QCOMPARE(SvAssetManagerCreatePlatterMesh(f.am, d), nullptr);
    QCOMPARE(SvInspectLastError(), SvErrorInvalidArgument);
    // Non-finite lengths and absurd segment counts are refused at the setter.
    SvPlatterMeshDescriptorSetWidth(d, NAN);
    SvPlatterMeshDescriptorSetCornerRadiusSegmentCount(d, 0);
    SvPlatterMeshDescriptorSetBevelSegmentCount(d, 100000);
    // One error from the refused mesh and one from each of the three setters.
    QCOMPARE(errors.count(), 4u);
    SvRelease(d);
}

// Checks sign, scale and shape of the field against a disc, for which the exact distance is known
// at every texel: the radius minus the distance from the centre. It is positive inside and
// negative outside.
void TestSkandor::distanceFieldOfADisc() {
    EngineFixture f;
    const int size = 256;
    const double radius = 80;
    // Centred on a texel's centre, so that texel sits where the distance is the radius.
    const QImage image = svtest::discImage(size, 128.5, 128.5, radius);
    const SvBitmap bitmap = svtest::bitmapOf(image);
    SvEdgeBevelTexturesRef set =
        SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(f.am, f.rm, &bitmap, 0);
    // Borrowed from the set: it is valid until the set is released at the end and must not be
    // released here.
    SvTextureRef field = SvEdgeBevelTexturesGetSDFTexture(set);
    SvTextureInfo info{};
    QVERIFY(SvInspectTexture(field, &info));
    QCOMPARE(info.kind, SvTextureKindDistanceField);
    QCOMPARE(info.width, size);
    QCOMPARE(info.height, size);

    // At the centre the distance is the radius; along any direction it falls by one per
    // texel, crossing zero at the boundary and going negative outside.
    QVERIFY2(std::fabs(texel(field, 128, 128) - radius) <= 1.0,
             qPrintable(QString::number(texel(field, 128, 128))));
    // 79 and 81 lie on either side of the radius of 80, with expected distances of 1 and -1, so an
    // offset at the boundary shows there first. The farthest texel used is 228, inside the 256.
    for (int d : {0, 20, 60, 79, 81, 100}) {
        const double expected = radius - d;
        QVERIFY2(std::fabs(texel(field, 128, 128 + d) - expected) <= 1.0,
                 qPrintable(QStringLiteral("%1: %2").arg(d).arg(texel(field, 128, 128 + d))));
        // Cutting to whole texels shortens the diagonal step, so the true distance is worked out
        // again from it. For d = 100 the step is 70, the distance 98.99 and the expected value
        // -18.99.
        const int diag = int(d / std::sqrt(2.0));
        const double fromCentreDiag = diag * std::sqrt(2.0);
        QVERIFY(std::fabs(texel(field, 128 + diag, 128 + diag) - (radius - fromCentreDiag)) <= 1.0);
    }
    // The corner texel is 128 texels away along both axes, about 181 in all, so the exact value is
    // near -101.
    QVERIFY(texel(field, 0, 0) < -90);
    SvRelease(set);
}

void TestSkandor::distanceFieldOfEmptyAndFullBitmaps() {
    EngineFixture f;
    // The two fills differ in alpha, which is what the field is made from. The bitmap is not
    // square, so swapped axes would read outside it and give NAN.
    for (QColor fill : {QColor(Qt::transparent), QColor(Qt::red)}) {
        QImage image(32, 16, QImage::Format_RGBA8888);
        image.fill(fill);
        const SvBitmap bitmap = svtest::bitmapOf(image);
        SvEdgeBevelTexturesRef set =
            SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(f.am, f.rm, &bitmap, 0);
        SvTextureRef field = SvEdgeBevelTexturesGetSDFTexture(set);
        // Without a boundary every texel is as far as the limit: no bevel, no shadow edge,
        // and no infinity reaching the shader.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                const float d = texel(field, x, y);
                QVERIFY(std::isfinite(d));
                // The limit has a sign: everything inside for the opaque bitmap, everything
                // outside for the transparent one.
                QCOMPARE(d, fill.alpha() ? 48.0f : -48.0f);
            }
        SvRelease(set);
    }
}

void TestSkandor::combinedFieldIsTheUnionResampled() {
    EngineFixture f;
    const QImage left = svtest::discImage(128, 40, 64, 20);
    const QImage right = svtest::discImage(128, 90, 64, 10);
    const SvBitmap lb = svtest::bitmapOf(left), rb = svtest::bitmapOf(right);
    SvEdgeBevelTexturesRef ls = SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(f.am, f.rm, &lb, 0);
    SvEdgeBevelTexturesRef rs = SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(f.am, f.rm, &rb, 0);
    // Both fields are borrowed from their sets. The left one must outlive its set further down,
    // which works because the descriptors retain it.
    SvTextureRef lf = SvEdgeBevelTexturesGetSDFTexture(ls),
                 rf = SvEdgeBevelTexturesGetSDFTexture(rs);
    const SvAffineTransform2D identity{1, 0, 0, 1, 0, 0};

    // Zero layers: outside everywhere.
    SvEdgeBevelCombinedSDFTextureDescriptorRef none =
        SvEdgeBevelCombinedSDFTextureDescriptorCreate();
    SvEdgeBevelCombinedSDFTextureDescriptorSetSize(none, 128, 128);
    SvTextureRef empty = SvAssetManagerCreateCombinedSDFTexture(f.am, none, f.rm, 0);
    SvTextureInfo info{};
    QVERIFY(SvInspectTexture(empty, &info));
    QCOMPARE(info.kind, SvTextureKindCombinedDistanceField);
    QCOMPARE(info.layerCount, 0u);
    // A union of nothing contains nothing, so the result is a large negative distance and not
    // zero, which would mean an edge everywhere.
    QVERIFY(texel(empty, 64, 64) < -100);

    // Two layers at the same size: the larger of the two distances everywhere.
    SvEdgeBevelCombinedSDFTextureDescriptorRef both =
        SvEdgeBevelCombinedSDFTextureDescriptorCreate();
    SvEdgeBevelCombinedSDFTextureDescriptorSetSize(both, 128, 128);
    SvEdgeBevelCombinedSDFTextureDescriptorAddSDFLayer(both, lf, identity);
    SvEdgeBevelCombinedSDFTextureDescriptorAddSDFLayer(both, rf, identity);
    SvTextureRef u = SvAssetManagerCreateCombinedSDFTexture(f.am, both, f.rm, 0);
    QVERIFY(SvInspectTexture(u, &info));
    QCOMPARE(info.layerCount, 2u);
    // The union of two shapes has the larger of the two signed distances, since inside is
    // positive. Steps of 7 and 9 sample the whole area without reading all 16384 texels.
    for (int x = 0; x < 128; x += 7)
        for (int y = 0; y < 128; y += 9)
            QVERIFY(near(texel(u, x, y), std::max(texel(lf, x, y), texel(rf, x, y)), 1e-4f));
    // The exact value at this centre is the radius 20 and at the other one 10; the looser limits
    // leave room for the rasterised edge.
    QVERIFY(texel(u, 40, 64) > 15); // inside the left disc
    QVERIFY(texel(u, 90, 64) > 5);  // inside the right one

    // Half the size: the shapes stay where they are and distances are in the new texels.
    SvEdgeBevelCombinedSDFTextureDescriptorRef half =
        SvEdgeBevelCombinedSDFTextureDescriptorCreate();
    SvEdgeBevelCombinedSDFTextureDescriptorSetSize(half, 64, 64);
    // The identity maps the field onto the whole of the new size, so no scale has to be given for
    // the change from 128 to 64. The disc at (40, 64) with radius 20 lands at (20, 32) with radius
    // 10, which is the value checked below.
    SvEdgeBevelCombinedSDFTextureDescriptorAddSDFLayer(half, lf, identity);
    SvTextureRef h = SvAssetManagerCreateCombinedSDFTexture(f.am, half, f.rm, 0);
    QVERIFY(std::fabs(texel(h, 20, 32) - 10) <= 1.0f);

    // The descriptor keeps its fields; a descriptor without a size makes nothing.
    SvRelease(ls);
    // The set is gone, but two descriptors still hold the field, so it stays usable.
    QVERIFY(SvInspectHandleIsAlive(lf));
    SvEdgeBevelCombinedSDFTextureDescriptorRef unsized =
        SvEdgeBevelCombinedSDFTextureDescriptorCreate();
    QCOMPARE(SvAssetManagerCreateCombinedSDFTexture(f.am, unsized, f.rm, 0), nullptr);
    SvEdgeBevelCombinedSDFTextureDescriptorSetSize(unsized, 0, 10);
    // Sizes outside the valid range share one error code, whether they are too large, zero or
    // negative.
    QCOMPARE(SvInspectLastError(), SvErrorImageTooLarge);

    for (const void* x :
         {(const void*)unsized, (const void*)h, (const void*)half, (const void*)u,
          (const void*)both, (const void*)empty, (const void*)none, (const void*)rs})
        SvRelease(x);
    // The last holders were the two descriptors released in the loop.
    QVERIFY(!SvInspectHandleIsAlive(lf));
}

void TestSkandor::textureInputsAreChecked_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytesPerRow");
    QTest::addColumn<int>("format");
    // False passes a null pixel pointer with an otherwise valid description.
    QTest::addColumn<bool>("pixels");
    QTest::addColumn<int>("error");
    QTest::newRow("no pixels") << 4 << 4 << 16 << int(SvPixelFormatRGBA8) << false
                               << int(SvErrorInvalidArgument);
    QTest::newRow("empty") << 0 << 4 << 16 << int(SvPixelFormatRGBA8) << true
                           << int(SvErrorImageTooLarge);
    QTest::newRow("negative") << -4 << 4 << 16 << int(SvPixelFormatRGBA8) << true
                              << int(SvErrorImageTooLarge);
    // Four bytes a pixel in a consistent row length, so the size is the one thing wrong with this
    // row.
    QTest::newRow("too wide") << SV_MAX_TEXTURE_SIZE + 1 << 1 << 4 * (SV_MAX_TEXTURE_SIZE + 1)
                              << int(SvPixelFormatRGBA8) << true << int(SvErrorImageTooLarge);
    // Four RGBA8 pixels need 16 bytes a row. With 12, reading a row would run into the next one
    // and the last row would run past the end.
    QTest::newRow("short rows") << 4 << 4 << 12 << int(SvPixelFormatRGBA8) << true
                                << int(SvErrorInvalidArgument);
    QTest::newRow("unknown format") << 4 << 4 << 16 << 77 << true << int(SvErrorInvalidArgument);
}

void TestSkandor::textureInputsAreChecked() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytesPerRow);
    QFETCH(int, format);
    QFETCH(bool, pixels);
    QFETCH(int, error);
    EngineFixture f;
    // Exactly 4 x 4 pixels of four bytes. The rows that claim more must be refused before a pixel
    // is read, as there is nothing behind these 64 bytes.
    const std::vector<uchar> data(64, 255);
    const SvBitmap bitmap{width, height, bytesPerRow, uint32_t(format),
                          pixels ? data.data() : nullptr};
    // The base colour and the bevel textures are made by separate calls from the same kind of
    // bitmap, so both are tested for the same refusals.
    QCOMPARE(SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, &bitmap, "L", 0), nullptr);
    QCOMPARE(int(SvInspectLastError()), error);
    QCOMPARE(SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(f.am, f.rm, &bitmap, 0), nullptr);
    QCOMPARE(int(SvInspectLastError()), error);
    QCOMPARE(SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, nullptr, "L", 0), nullptr);
}

void TestSkandor::baseColourIsLinearPremultiplied() {
    EngineFixture f;
    // One pixel each: opaque sRGB mid grey, half-transparent white, transparent.
    const uchar straight[12] = {128, 128, 128, 255, 255, 255, 255, 128, 10, 20, 30, 0};
    // The same three pixels with colour multiplied by alpha: 255 at alpha 128 becomes 128, and the
    // transparent one loses its colour. Both arrays must lead to the same texture.
    const uchar premultiplied[12] = {128, 128, 128, 255, 128, 128, 128, 128, 0, 0, 0, 0};
    for (auto [pixels, format] : {std::pair{straight, SvPixelFormatRGBA8},
                                  std::pair{premultiplied, SvPixelFormatRGBA8Premultiplied}}) {
        const SvBitmap bitmap{3, 1, 12, format, pixels};
        SvTextureRef t =
            SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, &bitmap, "Background", 0);
        SvTextureInfo info{};
        QVERIFY(SvInspectTexture(t, &info));
        QCOMPARE(QByteArray(info.label), QByteArray("Background"));
        QCOMPARE(info.kind, SvTextureKindBaseColor);
        SvFloat4 c{};
        QVERIFY(SvInspectTextureTexel(t, 0, 0, &c));
        // sRGB 128 is 0.2159 in linear light; 0.502 here would mean that the decoding was skipped.
        QVERIFY(near(c.x, 0.2158605f, 2e-3f) && near(c.w, 1, 1e-3f));
        QVERIFY(SvInspectTextureTexel(t, 1, 0, &c));
        // White decodes to 1 and is then multiplied by alpha, giving 128/255 = 0.502. For
        // premultiplied input the alpha has to be divided out before decoding and multiplied in
        // afterwards; decoding the stored 128 directly would give 0.2159.
        QVERIFY(near(c.x, 128.0f / 255, 2e-3f) && near(c.w, 128.0f / 255, 2e-3f));
        QVERIFY(SvInspectTextureTexel(t, 2, 0, &c));
        // The straight pixel has colour bytes 10, 20 and 30 behind zero alpha. They must not reach
        // the texture, where filtering would bleed them into neighbours.
        QVERIFY(c.x == 0 && c.w == 0);
        // The bitmap is three pixels wide, so x = 3 is the first column outside it.
        QVERIFY(!SvInspectTextureTexel(t, 3, 0, &c));
        SvRelease(t);
    }
}

void TestSkandor::dmImageOverloadConvertsColourSpaces() {
    EngineFixture f;
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 0, 255, 0));
    // A null bitmap gives no texture.
    QCOMPARE(SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, foundation::DmImage(), "", 0),
             nullptr);

    // Setting the colour space labels the pixels without converting them. The same bytes are
    // therefore a different colour in the two textures, and the difference has to be dealt with
    // while the texture is made.
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    SvTextureRef srgb =
        SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, foundation::DmImage(image), "", 0);
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    SvTextureRef p3 =
        SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, foundation::DmImage(image), "", 0);
    SvFloat4 a{}, b{};
    QVERIFY(SvInspectTextureTexel(srgb, 0, 0, &a));
    QVERIFY(SvInspectTextureTexel(p3, 0, 0, &b));
    QVERIFY(near(a.x, 1, 1e-3f) && near(a.y, 0, 1e-3f));
    // P3 red is outside sRGB; brought into sRGB it stays the reddest there is.
    QVERIFY(b.x > 0.9f && b.y < 0.1f);
    // The second pixel is transparent blue; its alpha must survive the colour conversion.
    QVERIFY(SvInspectTextureTexel(p3, 1, 0, &b));
    QCOMPARE(b.w, 0.0f);
    SvEdgeBevelTexturesRef set =
        SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(f.am, f.rm, foundation::DmImage(image), 0);
    // The red pixel is opaque, so it counts as inside. The colour plays no part in the field.
    QVERIFY(texel(SvEdgeBevelTexturesGetSDFTexture(set), 0, 0) > 0);
    SvRelease(set);
    SvRelease(p3);
    SvRelease(srgb);
}

void TestSkandor::configRecordLayoutAndDefaults() {
    // The record is shared with callers that fill it by byte offset, so its size and these offsets
    // are part of the interface. Moving a field would break such callers without a compile error.
    QCOMPARE(sizeof(SvEngineConfigEx), std::size_t(0x50));
    QCOMPARE(offsetof(SvEngineConfigEx, version), std::size_t(8));
    QCOMPARE(offsetof(SvEngineConfigEx, userData), std::size_t(24));
    QCOMPARE(offsetof(SvEngineConfigEx, loggingFlags), std::size_t(36));
    QCOMPARE(offsetof(SvEngineConfigEx, diagnosticFlags), std::size_t(40));

    // Filled as the host does: zeroed, size and version, defaults, then its changes.
    unsigned char raw[0x50] = {};
    const std::uint64_t size = 0x50;
    const std::uint32_t version = 1;
    // Written by offset and not through the struct's fields, to check that both views of the
    // record agree. The size comes first because the defaults call looks at it.
    std::memcpy(raw, &size, 8);
    std::memcpy(raw + 8, &version, 4);
    auto* config = reinterpret_cast<SvEngineConfigEx*>(raw);
    SvEngineDefaultConfigEx(config);
    std::uint32_t flags36 = 0, flags40 = 0;
    std::memcpy(&flags36, raw + 36, 4);
    std::memcpy(&flags40, raw + 40, 4);
    // The defaults must have these bits set, or clearing them below would prove nothing.
    QVERIFY(flags36 & 0x20);
    QVERIFY(flags40 & 0x20);
    QCOMPARE(config->userData, nullptr);
    flags36 &= ~0x20u;
    flags40 &= ~0x20u;
    std::memcpy(raw + 36, &flags36, 4);
    std::memcpy(raw + 40, &flags40, 4);
    int owner = 0;
    void* user = &owner;
    // The pointer itself is copied to offset 24, not what it points to. SvEngineGetUserData must
    // then return the address of owner.
    std::memcpy(raw + 24, &user, 8);
    SvEngineRef engine = SvEngineCreate();
    QCOMPARE(SvEngineGetUserData(engine), nullptr);
    SvEngineInitEx(engine, config);
    QCOMPARE(SvEngineGetUserData(engine), &owner);
    QVERIFY(SvInspectEngineIsInitialized(engine));

    // A record of another size is not touched, and a second init is refused.
    SvEngineConfigEx wrong{};
    wrong.size = 0x40;
    wrong.version = 1;
    SvEngineDefaultConfigEx(&wrong);
    // The record says 0x40 bytes where 0x50 are expected, so the defaults call must write nothing.
    // framesPerSecond is still 0 from the zeroed record.
    QCOMPARE(wrong.framesPerSecond, 0u);
    SvEngineInitEx(engine, config);
    QCOMPARE(SvInspectLastError(), SvErrorInvalidState);
    _SvStartup(0);
    _SvStartup(0); // idempotent
    SvEngineDeinit(engine);
    QVERIFY(!SvInspectEngineIsInitialized(engine));
    SvRelease(engine);
}

namespace {
// Shared between a test and the callbacks, which find it through the engine's user data. It lives
// on the test's stack, so the engine must be stopped for good before the test returns.
struct CallLog {
    QList<QByteArray> calls;
    // Set once the engine has started and cleared by onUpdate after it has released the engine,
    // which is the signal a test can wait for.
    SvEngineRef engine = nullptr;
    // Compared with the number of updates so far, which is at least 1 inside the callback, so -1
    // means that the engine is not stopped from there.
    int stopAfterUpdates = -1;
    bool releaseInUpdate = false;
    int framesToAskFor = 0; // an animation: each update asks for the next frame
};
// The order of the steps matters. The call is logged first, so the count includes the current one.
// The next frame is asked for before a stop, so a stop can happen with a frame owed. The release
// comes last because e must not be used after it; the log remains valid since it belongs to the
// test.
int onUpdate(SvEngineRef e) {
    auto* log = static_cast<CallLog*>(SvEngineGetUserData(e));
    log->calls << "update";
    if (log->framesToAskFor > 0) {
        --log->framesToAskFor;
        SvEngineRequestFrame(e);
    }
    if (log->stopAfterUpdates == log->calls.count("update"))
        SvEngineStop(e);
    if (log->releaseInUpdate) {
        SvEngineDeinit(e);
        SvRelease(e);
        log->engine = nullptr;
    }
    return 0;
}
int onRender(SvEngineRef e) {
    static_cast<CallLog*>(SvEngineGetUserData(e))->calls << "render";
    return 0;
}
// Returns a running engine that the caller must deinitialise and release, unless a callback does
// so. The callbacks are set before the start so that the first frame finds them.
SvEngineRef startedEngine(CallLog& log) {
    SvEngineRef e = SvEngineCreate();
    SvEngineConfigEx config{};
    config.size = sizeof config;
    config.version = 1;
    SvEngineDefaultConfigEx(&config);
    config.loggingFlags = 0;
    config.diagnosticFlags = 0;
    config.userData = &log;
    SvEngineInitEx(e, &config);
    SvEngineSetCallbacksEx(e, onUpdate, onRender);
    SvEngineStart(e);
    // Stored after the start. The release test relies on the first callback coming later, while it
    // waits; a callback inside SvEngineStart would clear the field and this line would set it
    // again.
    log.engine = e;
    return e;
}
// Waits until the running engine owes no frame and its loop sleeps.
bool quiet(SvEngineRef e) {
    // Keeps events running while it waits and gives false after five seconds. Both conditions are
    // needed: no frame may be owed, and the loop must also have gone back to sleep.
    return QTest::qWaitFor(
        [e] { return !SvInspectEngineFramePending(e) && !SvInspectEngineIsAwake(e); }, 5000);
}
} // namespace

// Frames come on demand: the first after the start, one for each request, and as many as an
// update callback keeps asking for; between them the loop sleeps and calls nothing.
void TestSkandor::frameLoopCallsUpdateThenRender() {
    CallLog log;
    SvEngineRef e = startedEngine(log);
    QVERIFY(SvInspectEngineIsRunning(e));
    QVERIFY(quiet(e));
    QCOMPARE(log.calls, (QList<QByteArray>{"update", "render"}));
    // Long enough for several frames at a usual display rate, so a loop that kept running would
    // add to the log.
    QTest::qWait(60);
    QCOMPARE(log.calls.size(), 2);

    SvEngineRequestFrame(e);
    SvEngineRequestFrame(e); // one frame owed, however often it is asked for
    QVERIFY(SvInspectEngineFramePending(e));
    QVERIFY(quiet(e));
    QCOMPARE(log.calls.size(), 4);

    // Asked for three more by the callbacks: four frames, then quiet.
    log.framesToAskFor = 3;
    SvEngineRequestFrame(e);
    QVERIFY(quiet(e));
    // Four calls so far, then one requested frame and three asked for by the updates, with two
    // calls each: 4 + 4 * 2 = 12.
    QCOMPARE(log.calls.size(), 12);
    // Checks strict alternation over the whole log, so two updates in a row or a render before its
    // update would fail even with the right total.
    for (int i = 0; i + 1 < log.calls.size(); i += 2) {
        QCOMPARE(log.calls[i], QByteArray("update"));
        QCOMPARE(log.calls[i + 1], QByteArray("render"));
    }

    // Stopped with a frame owed: nothing more, until the next start.
    SvEngineRequestFrame(e);
    SvEngineStop(e);
    const qsizetype afterStop = log.calls.size();
    QTest::qWait(100);
    QCOMPARE(log.calls.size(), afterStop);
    QVERIFY(!SvInspectEngineIsAwake(e));
    SvEngineUnsetCallbacksEx(e, onRender, onUpdate); // not the pair that was set
    QCOMPARE(SvInspectLastError(), SvErrorInvalidArgument);
    SvEngineUnsetCallbacksEx(e, onUpdate, onRender);
    // Counted apart from the log, because with the callbacks removed the log can no longer show
    // whether a frame ran.
    const auto frames = SvInspectEngineFrameCount(e);
    SvEngineStart(e);
    QVERIFY(quiet(e));
    QCOMPARE(log.calls.size(), afterStop); // started again, but no callbacks are set
    // One frame and not two: the frame owed at the stop and the one owed by the new start are the
    // same debt.
    QCOMPARE(SvInspectEngineFrameCount(e), frames + 1);
    SvEngineDeinit(e);
    QVERIFY(!SvInspectEngineIsRunning(e));
    SvRelease(e);
}

void TestSkandor::stopInsideACallbackEndsTheFrame() {
    CallLog log;
    // The second update stops the engine while it still asks for more frames, so the silence
    // afterwards comes from the stop and not from a lack of requests.
    log.stopAfterUpdates = 2;
    log.framesToAskFor = 5;
    SvEngineRef e = startedEngine(log);
    QTRY_COMPARE_WITH_TIMEOUT(log.calls.count("update"), 2, 5000);
    QTest::qWait(80);
    // The frame that stopped gets no render call, and nothing follows.
    QCOMPARE(log.calls, (QList<QByteArray>{"update", "render", "update"}));
    // The stop must also put the loop to sleep, although a frame was asked for in the same
    // callback.
    QVERIFY(!SvInspectEngineIsAwake(e));
    SvEngineDeinit(e);
    SvRelease(e);
}

// Every setter of something drawn owes the engine a frame when it changes the value, and none
// when it stores the value already there; what no scene of the engine holds owes nothing.
void TestSkandor::changesOweAFrameAndEqualValuesDoNot() {
    EngineFixture f;
    SvSceneRef scene = SvSceneCreate("SvPreview");
    SvECSManagerAddDefaultSystems(f.ecs);
    SvECSManagerAddScene(f.ecs, scene);
    // parent and other are placed at the top level and child below parent, so changes are tried
    // both directly in the scene and one level down. loose stays outside as the counter-example.
    SvEntityRef parent = SvEntityCreate(), child = SvEntityCreate(), other = SvEntityCreate();
    SvEntityRef loose = SvEntityCreate(); // in no scene
    SvSceneAddEntity(scene, parent);
    SvEntitySetParent(child, parent);
    SvSceneAddEntity(scene, other);
    auto* views = as<SvCameraViewDescriptorsComponentRef>(
        SvEntityGetOrAddComponentByClass(other, SvComponentClassCameraViewDescriptors));
    SvCameraViewDescriptorRef view = SvCameraViewDescriptorsComponentAddViewDescriptor(views);
    auto* meshes =
        as<SvMeshComponentRef>(SvEntityGetOrAddComponentByClass(child, SvComponentClassMesh));
    auto* blocks = as<SvMaterialParameterBlockArrayComponentRef>(
        SvEntityGetOrAddComponentByClass(child, SvComponentClassMaterialParameterBlockArray));
    auto* flags = as<SvEntityFunctionConstantsComponentRef>(
        SvEntityGetOrAddComponentByClass(child, SvComponentClassEntityFunctionConstants));
    auto* light = as<SvImageBasedLightComponentRef>(
        SvEntityGetOrAddComponentByClass(other, SvComponentClassImageBasedLight));
    SvMaterialRef material = SvAssetManagerLoadEdgeBevelMaterialSync(f.am);
    SvMaterialParameterBlockRef block =
        SvRenderManagerMaterialParameterBlockCreateWithAsset(f.rm, material);
    // Done before the engine starts, so that setting the block below is the one change its entry
    // makes.
    SvMaterialParameterBlockArrayComponentResize(blocks, 1);
    SvMeshRef mesh = platter(f.am, 96, 96, 48, 1.25f, 0, 0);
    const QImage picture = svtest::discImage(16, 8, 8, 6);
    const SvBitmap bitmap = svtest::bitmapOf(picture);
    SvTextureRef texture = SvEdgeBevelCreateBaseColorTextureFromDmImage(f.am, f.rm, &bitmap, "", 0);
    SvEntityRef spare = SvEntityCreate();

    // The name is printed when a check fails, since the checks sit in a shared loop and would not
    // tell which entry was at fault.
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The entries run in this order and build on each other. The block is put into the array
    // before its values change, because it has to be held by something in the scene for a change
    // to owe a frame. Each entry must set a value that differs from what is there when it first
    // runs.
    const Change changes[] = {
        {"local transform",
         [&] {
             SvTransformComponentSetLocalTransform(transformOf(parent),
                                                   trs(2, axisAngle(0, 1, 0, 30), {0, 0, 1, 0}));
         }},
        {"world orientation under a parent",
         [&] {
             // A world orientation of identity is a change only because the entry before turned
             // the parent by 30 degrees. The child's local rotation has to become the inverse of
             // that turn. On the second call the same result is computed again and must count as
             // equal.
             SvTransformComponentSetWorldOrientation(transformOf(child), {0, 0, 0, 1});
         }},
        {"world pose",
         [&] {
             SvTransformComponentSetWorldPose(
                 transformOf(other), SvMakeLookAtPose({0, 0, 0.5f, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}));
         }},
        {"world scale",
         [&] {
             SvTransformComponentSetWorldScale(transformOf(other), {3, 3, 3, 3});
         }},
        {"parent", [&] { SvEntitySetParent(spare, child); }},
        {"block in the array",
         [&] { SvMaterialParameterBlockArrayComponentSetBlockAtIndex(blocks, 0, block); }},
        {"block value",
         [&] { SvMaterialParameterBlockSetEdgeBevelMainSpecularStrength(block, 0.4f); }},
        {"block light direction",
         [&] {
             // The same unnormalised direction is passed twice, while the block stores it at unit
             // length. The comparison has to be made on the normalised value, or the second call
             // would look like a change.
             SvMaterialParameterBlockSetEdgeBevelMainLightDirection(block, {1, -1, 0.5f, 0});
         }},
        {"block shadow offsets",
         [&] {
             SvMaterialParameterBlockSetEdgeBevelShadowOffsetsInTextureSpace(block, {16, 16},
                                                                             {2, 2});
         }},
        {"block texture",
         [&] { SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(block, texture); }},
        {"mesh", [&] { SvMeshComponentSetMesh(meshes, mesh); }},
        {"function constant",
         [&] {
             SvEntityFunctionConstantsComponentSetEdgeBevelMeshBasedSpecularEnabled(flags, true);
         }},
        {"light intensity", [&] { SvImageBasedLightComponentSetIntensityExponent(light, 2); }},
        {"view settings",
         [&] {
             // Works on a fresh copy each time, so on the second run the settings are another
             // object with the same content. They must be compared by value for no frame to be
             // owed.
             SvSettingsStructRef settings = SvCameraViewDescriptorCopySettings(view);
             SvSettingsStructAddFloat4(settings, "clearColor", {0, 0, 0, 0});
             SvCameraViewDescriptorSetSettings(view, settings);
             SvRelease(settings);
         }},
    };

    // Started after the scene is built, and quiet() then lets the first frame pass, so the set-up
    // does not count towards the first entry.
    SvEngineStart(f.engine);
    QVERIFY(quiet(f.engine));
    for (const Change& c : changes) {
        const auto frames = SvInspectEngineFrameCount(f.engine);
        c.apply();
        // Checked right after the change and before events are processed, so the frame is still
        // owed at this point.
        QVERIFY2(SvInspectEngineFramePending(f.engine), c.name);
        QVERIFY2(quiet(f.engine), c.name);
        // One frame for one change. More would mean that drawing itself owes a further frame, and
        // the loop would never sleep.
        QVERIFY2(SvInspectEngineFrameCount(f.engine) == frames + 1, c.name);
        c.apply(); // the same value again
        QVERIFY2(!SvInspectEngineFramePending(f.engine), c.name);
    }

    // Outside every scene nothing is drawn; taking an entity out of the scene is drawn.
    SvTransformComponentSetLocalTransform(transformOf(loose), trs(2, {0, 0, 0, 1}, {1, 0, 0, 0}));
    SvEntityGetOrAddComponentByClass(loose, SvComponentClassMesh);
    QVERIFY(!SvInspectEngineFramePending(f.engine));
    // spare was placed below child by an earlier entry, so this move takes it out of the scene.
    // The frame is owed for the place it leaves, not for the one it goes to.
    SvEntitySetParent(spare, loose);
    QVERIFY(SvInspectEngineFramePending(f.engine));
    QVERIFY(quiet(f.engine));
    SvEntityRemoveFromSceneOrParent(other);
    QVERIFY(SvInspectEngineFramePending(f.engine));
    QVERIFY(quiet(f.engine));

    SvRelease(spare);
    SvRelease(texture);
    SvRelease(mesh);
    SvRelease(block);
    SvRelease(material);
    SvRelease(loose);
    SvRelease(other);
    SvRelease(child);
    SvRelease(parent);
    SvECSManagerRemoveScene(f.ecs, scene);
    SvRelease(scene);
}

void TestSkandor::releasingTheEngineInsideACallbackIsSafe() {
    CallLog log;
    log.releaseInUpdate = true;
    SvEngineRef e = startedEngine(log);
    // Waits on the log and not on the engine, which is already released when the condition becomes
    // true.
    QTRY_VERIFY_WITH_TIMEOUT(log.engine == nullptr, 5000);
    QTest::qWait(60);
    // No render follows the update, since there is no engine left to render. The test has nothing
    // to release itself: the callback did both the deinit and the release.
    QCOMPARE(log.calls, (QList<QByteArray>{"update"}));
    QVERIFY(!SvInspectHandleIsAlive(e));
}

void TestSkandor::assetsAndLighting() {
    EngineFixture f;
    SvAssetHandleRef light = SvAssetManagerGetAssetHandle(f.am, SV_ASSET_PATH_STUDIO_LIGHTING);
    // A name that is not one of the constants is still accepted here: it has the engine prefix and
    // the lighting suffix. The refused paths below each lack one or both.
    SvAssetHandleRef other = SvAssetManagerGetAssetHandle(f.am, "engine:anything_else.svibl");
    QVERIFY(light && other);
    // Getting a handle does not load the asset; that takes the explicit call below.
    QVERIFY(!SvInspectAssetIsLoaded(light));
    SvAssetHandleLoadNow(light);
    QVERIFY(SvInspectAssetIsLoaded(light));
    // No files are read: every path outside the built-ins is not found.
    for (const char* path : {"/tmp/studio.svibl", "engine:unknown.bin", "", "file:x.svibl"}) {
        QCOMPARE(SvAssetManagerGetAssetHandle(f.am, path), nullptr);
        QCOMPARE(SvInspectLastError(), SvErrorNotFound);
    }
    QCOMPARE(SvAssetManagerGetAssetHandle(f.am, nullptr), nullptr);

    SvEntityRef environment = SvEntityCreate();
    SvEntitySetName(environment, "Environment");
    auto ibl = as<SvImageBasedLightComponentRef>(
        SvEntityGetOrAddComponentByClass(environment, SvComponentClassImageBasedLight));
    SvImageBasedLightComponentSetAsset(ibl, light);
    SvImageBasedLightComponentSetIntensityExponent(ibl, 1.0f);
    QCOMPARE(SvInspectImageBasedLightIntensityExponent(ibl), 1.0f);
    // An emitter is not a light.
    SvAssetHandleRef emitter =
        SvAssetManagerGetAssetHandle(f.am, SV_ASSET_PATH_SYSTEM_SHELL_RENDER_GRAPH);
    SvImageBasedLightComponentSetAsset(ibl, emitter);
    QCOMPARE(SvInspectLastError(), SvErrorWrongKind);
    // The refused emitter must not displace the light that was set before.
    QCOMPARE(SvInspectImageBasedLightAsset(ibl), light);
    // No collision world, no hit.
    QCOMPARE(SvServiceLocatorGetCollisionWorld(f.locator), nullptr);
    SvFloat3 hit{};
    // A null world is a normal argument here, since the locator has none to offer; the answer is
    // simply no hit.
    QVERIFY(!SvCollisionWorldRaycast(nullptr, {0, 0, 0.5f, 0}, {0, 0, -1, 0}, 30, 0, -1, -1, &hit));

    SvRelease(emitter);
    SvRelease(environment);
    SvRelease(other);
    SvRelease(light);
}

// Walks through the host's whole set-up with a scene that has a camera and nothing to draw. An
// empty frame still has to reach the layer, or the last picture would stay on it.
void TestSkandor::committedFrameReachesItsLayer() {
    EngineFixture f;
    svtest::CapturingLayer layer;
    const uint32_t handle = SvRenderManagerRegisterRenderLayer(f.rm, &layer);
    // 0 is what a refused registration returns, so a real handle must differ from it.
    QVERIFY(handle != 0);
    // Registering the same layer again gives the same handle and adds no second entry, so the one
    // unregister at the end brings the count to 0.
    QCOMPARE(SvRenderManagerRegisterRenderLayer(f.rm, &layer), handle);
    QCOMPARE(SvRenderManagerRegisterRenderLayer(f.rm, nullptr), 0u);

    SvSceneRef scene = SvSceneCreate("SvPreview");
    SvECSManagerAddDefaultSystems(f.ecs);
    SvECSManagerAddScene(f.ecs, scene);
    QVERIFY(SvInspectECSManagerHasScene(f.ecs, scene));
    SvEntityRef camera = SvEntityCreate();
    SvEntitySetName(camera, "Main Camera");
    auto projection = as<SvPerspectiveCameraComponentRef>(
        SvEntityGetOrAddComponentByClass(camera, SvComponentClassPerspectiveCamera));
    auto views = as<SvCameraViewDescriptorsComponentRef>(
        SvEntityGetOrAddComponentByClass(camera, SvComponentClassCameraViewDescriptors));
    SvCameraViewDescriptorRef view = SvCameraViewDescriptorsComponentAddViewDescriptor(views);
    SvCameraViewDescriptorClearSpecifyCommands(view);
    SvCameraViewDescriptorAddSpecifyCommandFromLayer(view, "Color", handle, 0);
    SvCameraViewDescriptorAddSpecifyCommandFromLayer(view, "Depth", handle, 0);
    QCOMPARE(SvInspectLastError(), SvErrorNotFound);
    SvSettingsStructRef settings = SvCameraViewDescriptorCopySettings(view);
    SvSettingsStructAddFloat4(settings, "clearColor", {0, 0, 0, 0});
    SvCameraViewDescriptorSetSettings(view, settings);
    SvRelease(settings);
    // Starts at 1 so that the 0 checked below must have come from the settings.
    SvFloat4 clear{1, 1, 1, 1};
    QVERIFY(SvInspectViewDescriptorClearColor(view, &clear));
    QCOMPARE(clear.w, 0.0f);
    QCOMPARE(SvInspectViewDescriptorRenderLayer(view, "Color"), handle);
    SvTransformComponentSetWorldPose(transformOf(camera),
                                     SvMakeLookAtPose({0, 0, 0.5f, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}));
    SvSceneAddEntity(scene, camera);
    // The scene keeps the camera alive, and with it the components and the view descriptor used
    // further down.
    SvRelease(camera);

    const SvFloat4x4 p = SvPerspectiveCameraComponentGetProjection(projection, 2.0f);
    // With an aspect of 2 the horizontal scale is half the vertical one, so a wide view shows more
    // at the sides without stretching.
    QVERIFY(near(p.columns[1].y / p.columns[0].x, 2.0f, 1e-4f));
    // This puts -z into the clip-space w, so points in front of a camera looking along -z get a
    // positive w.
    QCOMPARE(p.columns[2].w, -1.0f);

    SvAssetHandleRef emitter =
        SvAssetManagerGetAssetHandle(f.am, SV_ASSET_PATH_SYSTEM_SHELL_RENDER_GRAPH);
    SvRenderGraphEmitterAssetRegisterProviders(emitter, f.rm);
    SvAssetHandleLoadNow(emitter);
    SvFrameSettingsRef s = SvRenderManagerCreateFrameSettings(f.rm);
    SvFrameSettingsSetTotalTime(s, 0.0);
    SvFrameWorkloadRef w = SvRenderManagerCreateFrameWorkload(f.rm);
    SvFrameWorkloadConfigure(w, s);
    SvRenderGraphEmitterAssetExecute(emitter, f.rm);
    QVERIFY(layer.passes.empty()); // nothing reaches the layer before the commit
    SvFrameWorkloadCommit(w);
    QCOMPARE(layer.passes.size(), 1u);
    const skandor::FramePass& pass = *layer.passes[0];
    QCOMPARE(pass.renderLayer, handle);
    QCOMPARE(pass.clearColor.w, 0.0f);
    QVERIFY(pass.items.empty());
    // The position comes from the camera entity's world pose, set above with the default view.
    QVERIFY(near(SvFloat4{pass.cameraPosition.x, pass.cameraPosition.y, pass.cameraPosition.z, 0},
                 {0, 0, 0.5f, 0}));
    QCOMPARE(pass.lightIntensity, 0.0f); // no light in the scene
    // A workload can be committed once. The second commit is refused, and the layer must not get
    // the same frame again.
    SvFrameWorkloadCommit(w);
    QCOMPARE(SvInspectLastError(), SvErrorInvalidState);
    QCOMPARE(layer.passes.size(), 1u);

    SvRelease(w);
    SvRelease(s);
    SvRenderGraphEmitterAssetUnregisterProviders(emitter, f.rm);
    SvRelease(emitter);
    SvECSManagerRemoveScene(f.ecs, scene);
    SvRelease(scene);
    SvRenderManagerUnregisterRenderLayer(f.rm, handle);
    QCOMPARE(SvInspectRenderManagerRenderLayerCount(f.rm), 0u);
}

void TestSkandor::frameRecordingNeedsItsSetUp() {
    // Each missing piece of the host's set-up is reported, and nothing is drawn.
    EngineFixture f;
    svtest::CapturingLayer layer;
    SvAssetHandleRef emitter =
        SvAssetManagerGetAssetHandle(f.am, SV_ASSET_PATH_SYSTEM_SHELL_RENDER_GRAPH);
    // Runs a whole frame and returns how many errors it caused. The set-up is left to the caller,
    // so the same frame can be tried again as each missing piece is added.
    auto execute = [&] {
        ErrorWatch errors;
        SvFrameSettingsRef s = SvRenderManagerCreateFrameSettings(f.rm);
        SvFrameWorkloadRef w = SvRenderManagerCreateFrameWorkload(f.rm);
        SvFrameWorkloadConfigure(w, s);
        SvRenderGraphEmitterAssetExecute(emitter, f.rm);
        SvFrameWorkloadCommit(w);
        SvRelease(w);
        SvRelease(s);
        return errors.count();
    };
    // Two things are missing but one error is reported, so the frame is given up at the first
    // problem instead of failing once for each.
    QCOMPARE(execute(), 1u); // not loaded, no providers
    SvAssetHandleLoadNow(emitter);
    SvRenderGraphEmitterAssetRegisterProviders(emitter, f.rm);
    QCOMPARE(execute(), 1u); // no default systems
    SvECSManagerAddDefaultSystems(f.ecs);
    QVERIFY(SvInspectECSManagerHasDefaultSystems(f.ecs));
    // Neither a scene nor a registered layer is needed for a frame without errors; there is simply
    // nothing to draw.
    QCOMPARE(execute(), 0u);
    // Executing without a configured workload records nothing.
    SvRenderGraphEmitterAssetExecute(emitter, f.rm);
    // The workloads made by execute() have been committed and released, so none is configured at
    // this point.
    QCOMPARE(SvInspectLastError(), SvErrorInvalidState);
    QVERIFY(layer.passes.empty());
    // After deinit the systems are gone again.
    SvEngineDeinit(f.engine);
    QVERIFY(!SvInspectECSManagerHasDefaultSystems(f.ecs));
    SvRenderGraphEmitterAssetUnregisterProviders(emitter, f.rm);
    SvRelease(emitter);
}

void TestSkandor::destroyedDrawableLeavesItsRenderManager() {
    EngineFixture f;
    auto layer = std::make_unique<svtest::CapturingLayer>();
    const uint32_t first = SvRenderManagerRegisterRenderLayer(f.rm, layer.get());
    QCOMPARE(SvInspectRenderManagerRenderLayerCount(f.rm), 1u);
    // CapturingLayer has no destructor code of its own; leaving the render manager is the work of
    // its base. Without that the manager would keep a pointer to a destroyed object.
    layer.reset();
    QCOMPARE(SvInspectRenderManagerRenderLayerCount(f.rm), 0u);
    // Handles are never reused.
    svtest::CapturingLayer another;
    QVERIFY(SvRenderManagerRegisterRenderLayer(f.rm, &another) != first);
    // The old handle is refused and must not hit the layer registered after it, which is why
    // handles are not reused.
    SvRenderManagerUnregisterRenderLayer(f.rm, first);
    QCOMPARE(SvInspectLastError(), SvErrorNotFound);
}

void TestSkandor::sharedEngineIsWeak() {
    SvEngineRef e = SvEngineCreate();
    SvEngineSetShared(e);
    QCOMPARE(SvEngineGetShared(), e);
    SvEngineSetShared(nullptr);
    QCOMPARE(SvEngineGetShared(), nullptr);
    SvEngineSetShared(e);
    // This is the last reference, because making the engine the shared one took none. The shared
    // pointer must be cleared when the engine goes, not left pointing at it.
    SvRelease(e);
    QCOMPARE(SvEngineGetShared(), nullptr);
}

// Supplies main() with an application object, which the waits in the frame loop tests need to
// process events. The moc output is included after it because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_MAIN(TestSkandor)
#include "tst_skandor.moc"
