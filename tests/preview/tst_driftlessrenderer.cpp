// Binding layer trees to the engine, without GL: the renderers and their entities, the three
// transforms, the material, mesh and textures that follow the layers' values, the combined
// shadow fields, skipping of equal values, the broken invariants and the release of it all.

#include "preview/driftlesslayer.h"
#include "preview/driftlessrenderer.h"

#include "ombrix/servicelocator.h"
#include "ombrix/testing.h"
#include "skandor/skandor_inspect.h"

#include <QPainter>
#include <QTest>

#include <cmath>

using foundation::Image;
using foundation::Point;
using foundation::Rect;
using foundation::Transform3D;
using kolvane::DriftlessLayer;

namespace {

// Metres per point. The expected values below are written as points times this factor, so 48
// points come to 0.024 and 10 points to 0.005.
constexpr float kMpp = 0.0005f;

// An initialised engine that is not started.
struct Engine {
    // The member initialiser creates the engine before the constructor body configures it. Tests
    // declare their Engine ahead of the layers, so the layers are destroyed first and the engine
    // outlives whatever was bound to it.
    SvEngineRef engine = SvEngineCreate();
    Engine() {
        SvEngineConfigEx config{};
        // Size and version are filled in before the call, because the struct tells the engine
        // through them which layout it is looking at.
        config.size = sizeof config;
        config.version = 1;
        SvEngineDefaultConfigEx(&config);
        // The bits are cleared only after the defaults have been written; done earlier, the
        // defaults would put them back.
        config.loggingFlags &= ~SV_ENGINE_LOGGING_FRAME_STATISTICS;
        config.diagnosticFlags &= ~SV_ENGINE_DIAGNOSTIC_REPORT_LIVE_HANDLES;
        SvEngineInitEx(engine, &config);
        // The asset manager keeps the built-in material once it is loaded: load it now, so
        // that counts taken from here on see only what the layers make.
        SvRelease(SvAssetManagerLoadEdgeBevelMaterialSync(
            SvServiceLocatorGetAssetManager(SvEngineGetServiceLocator(engine))));
    }
    ~Engine() {
        SvEngineDeinit(engine);
        SvRelease(engine);
    }
};

// A transparent square with an opaque disc in the middle.
Image disc(int size, double radiusFraction = 0.4) {
    // A premultiplied format with alpha: the shape is carried by the coverage, opaque inside the
    // disc, transparent outside and partial along the antialiased edge.
    QImage bitmap(size, size, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double r = size * radiusFraction;
    p.drawEllipse(QPointF(size / 2.0, size / 2.0), r, r);
    // Painting has to be finished before the bitmap is handed on, since a QImage shares its pixels
    // and must not be copied while a painter is active on it.
    p.end();
    return Image(bitmap);
}

// An absolute tolerance, the bound included; a NaN on either side compares false. For lengths in
// metres the default 1e-6 is 1/500 of a point, small enough to catch a wrong offset yet above
// float rounding.
bool near(float a, float b, float eps = 1e-6f) {
    return std::fabs(a - b) <= eps;
}

bool near(ombrix::Float3 a, ombrix::Float3 b, float eps = 1e-6f) {
    return near(a.x, b.x, eps) && near(a.y, b.y, eps) && near(a.z, b.z, eps);
}

QByteArray show(ombrix::Float3 v) {
    return QStringLiteral("(%1, %2, %3)").arg(v.x).arg(v.y).arg(v.z).toUtf8();
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in, which has
// to be the test itself. The arguments appear twice in the expansion, so they should have no side
// effects, and a braced Float3 needs parentheses around it or its commas split the arguments.
#define VERIFY_NEAR3(actual, expected)                                                             \
    QVERIFY2(near((actual), (expected)), show(actual) + " instead of " + show(expected))

// The cast is unchecked: the caller must pass the class constant that belongs to T, as the three
// helpers below do.
template <typename T> T componentOf(const ombrix::Entity& e, SvComponentClass c) {
    return reinterpret_cast<T>(SvEntityGetComponentByClass(e.coreEntity(), c));
}

// The layer must be bound, since its renderer is dereferenced. The result is null while no mesh
// has been made. It is borrowed: the tests compare or inspect it and do not release it, which
// would upset the handle counts.
SvMeshRef meshOf(const DriftlessLayer& layer) {
    return SvMeshComponentGetMesh(componentOf<SvMeshComponentRef>(
        *layer.currentRenderer()->contents(), SvComponentClassMesh));
}

// Returns a copy of the block as it is at the call, so a test has to call this again after
// changing a layer value. The layer must be bound.
SvEdgeBevelParameters blockOf(const DriftlessLayer& layer) {
    auto* array = componentOf<SvMaterialParameterBlockArrayComponentRef>(
        *layer.currentRenderer()->contents(), SvComponentClassMaterialParameterBlockArray);
    SvEdgeBevelParameters p{};
    const bool found = SvInspectParameterBlock(
        SvMaterialParameterBlockArrayComponentGetBlockAtIndex(array, 0), &p);
    Q_ASSERT(found);
    return p;
}

// Like the parameter block, the flags are a snapshot of a bound layer's contents entity and have
// to be read anew after a change.
SvFunctionConstants flagsOf(const DriftlessLayer& layer) {
    SvFunctionConstants f{};
    SvInspectFunctionConstants(
        componentOf<SvEntityFunctionConstantsComponentRef>(*layer.currentRenderer()->contents(),
                                                           SvComponentClassEntityFunctionConstants),
        &f);
    return f;
}

SvTextureInfo textureInfo(SvTextureRef t) {
    SvTextureInfo info{};
    SvInspectTexture(t, &info);
    return info;
}

// A chain of layers, each inside the one before, every one with contents of the size.
struct Chain {
    // Owns every layer independently of the tree, so a layer taken out of its superlayer stays
    // alive as long as the chain does.
    std::vector<std::shared_ptr<DriftlessLayer>> layers;
    explicit Chain(int count, int pixels = 32) {
        for (int i = 0; i < count; ++i) {
            auto layer = DriftlessLayer::create();
            // This frame gives each layer a 96 by 96 bounds and the position (48, 48), the numbers
            // that the expected transforms start from.
            layer->setFrame(Rect(0, 0, 96, 96));
            // Zero pixels means no contents at all. Otherwise the disc shrinks with depth, with
            // radii of 0.4, 0.3 and 0.2 of the width for a chain of three, so every layer has a
            // shape of its own. Beyond four layers the radius would no longer be positive.
            if (pixels)
                layer->contents.set(disc(pixels, 0.4 - 0.1 * i));
            // The last element is still the previous layer here, which becomes the superlayer;
            // after the push below it would be the layer itself.
            if (!layers.empty())
                layers.back()->addSublayer(layer);
            layers.push_back(std::move(layer));
        }
    }
    DriftlessLayer& operator[](std::size_t i) { return *layers[i]; }
};

// Only the difference between two calls matters to the tests, not the absolute number.
std::size_t liveHandles() {
    return SvInspectLiveHandleCount(SvHandleKind(0));
}

// Runs f with fatal assertions turned into exceptions and returns the text of the one that stopped
// it. If f returns normally the result is a null string, which then fails the comparison with the
// expected message.
template <typename F> QString fatalMessageOf(F f) {
    ombrix::testing::ScopedThrowingFatalHandler throwing;
    try {
        f();
    } catch (const ombrix::testing::FatalAssertionError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace

class TestDriftlessRenderer : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, hence before the test's own
    // Engine exists. By the time cleanup runs, the test's locals are gone, so the count must be
    // back to the same number, engine included.
    void init() { baseline_ = liveHandles(); }
    void cleanup() {
        QCOMPARE(liveHandles(), baseline_);
        // Binding makes the engine the shared one and unbinding clears it. A test that binds
        // without unbinding must therefore call SvEngineSetShared(nullptr) itself.
        QVERIFY(!SvEngineGetShared());
    }

    void bindingBuildsTheTreeFromTheLeavesUp();
    void layerWithoutContents();
    void transformsOfTheIconContainer();
    void depthAndContentsTransform();
    void meshOfTheBackgroundPlatter();
    void valuesInTextureSpace();
    void equalValuesRebuildNothing();
    void specularFlags();
    void newBitmapRebuildsTheAncestorsShadows();
    void shapeOfTheTreeIsFixedWhileBound();
    void brokenInvariantsStop_data();
    void brokenInvariantsStop();
    void unbindingReleasesEverything();
    void releasingABoundTreeLeavesNothing();

private:
    std::size_t baseline_ = 0;
};

void TestDriftlessRenderer::bindingBuildsTheTreeFromTheLeavesUp() {
    Engine e;
    Chain chain(3);
    // The returned root entity has to be kept: unbindFrom accepts only the entity that this call
    // handed out.
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    QVERIFY(root);
    QCOMPARE(ombrix::ServiceLocator::shared().sharedEngine()->coreEngine(), e.engine);

    // root entity -> anchor -> contents -> coordinate system -> the sublayer's anchor ...
    SvEntityRef parent = root;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = chain[i].currentRenderer();
        QVERIFY(r);
        QCOMPARE(SvEntityGetParent(r->anchorPoint()->coreEntity()), parent);
        QCOMPARE(SvEntityGetParent(r->contents()->coreEntity()), r->anchorPoint()->coreEntity());
        QCOMPARE(SvEntityGetParent(r->coordinateSystem()->coreEntity()),
                 r->contents()->coreEntity());
        // The next layer's anchor is expected under this layer's coordinate system, not under its
        // contents, so that the sublayer offset applies to it.
        parent = r->coordinateSystem()->coreEntity();

        // Every subscription has run: the mesh, both textures, the combined field on the
        // block, the light directions.
        QVERIFY(meshOf(chain[i]));
        const SvEdgeBevelParameters block = blockOf(chain[i]);
        QCOMPARE(block.baseColorTexture, r->baseColorTexture());
        QCOMPARE(block.edgeBevelTextures, r->edgeBevelTextures());
        QCOMPARE(block.shadowSDFTexture, r->shadowSDFTexture());
        // The main light is (2, -2, 1) / 3, which has length 1 because 4 + 4 + 1 = 9. The fill
        // light is the same direction with x and y negated.
        QVERIFY(near(block.mainLightDirection.x, 2.0f / 3) &&
                near(block.mainLightDirection.y, -2.0f / 3) &&
                near(block.mainLightDirection.z, 1.0f / 3));
        QVERIFY(near(block.fillLightDirection.x, -2.0f / 3) &&
                near(block.fillLightDirection.y, 2.0f / 3) &&
                near(block.fillLightDirection.z, 1.0f / 3));
        QCOMPARE(block.mainSpecularStrength, 0.6f);
        QCOMPARE(block.fillSpecularExponent, 30.0f);

        // The leaves were first: each combined field holds all the descendants' shapes.
        const SvTextureInfo combined = textureInfo(r->shadowSDFTexture());
        QCOMPARE(combined.kind, SvTextureKindCombinedDistanceField);
        // With three layers the counts are 2, 1 and 0 from the root down: a layer's own shape is
        // not in its field. The leaf still gets a texture, with no layers in it.
        QCOMPARE(combined.layerCount, std::uint32_t(2 - i));
        QCOMPARE(combined.width, 32);
    }
    QCOMPARE(SvEntityGetChildCount(chain[2].currentRenderer()->coordinateSystem()->coreEntity()),
             std::size_t(0));
    chain[0].unbindFrom(root);
}

void TestDriftlessRenderer::layerWithoutContents() {
    Engine e;
    Chain chain(2, 0);
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& r = chain[i].currentRenderer();
        // The frame has an area, yet there is no mesh: it waits for contents, not only for a size.
        QVERIFY(!meshOf(chain[i]));
        QVERIFY(!r->baseColorTexture() && !r->edgeBevelTextures() && !r->shadowSDFTexture());
        const SvEdgeBevelParameters block = blockOf(chain[i]);
        QVERIFY(!block.baseColorTexture && !block.shadowSDFTexture);
        // The light directions do not depend on a bitmap and are written to the block even now.
        QVERIFY(near(block.mainLightDirection.z, 1.0f / 3));
        auto* meshes = componentOf<SvMeshComponentRef>(*r->contents(), SvComponentClassMesh);
        // The material is in place before there is a mesh, so contents arriving later need only
        // add the mesh.
        QCOMPARE(SvInspectMeshComponentMaterialCount(meshes), std::size_t(1));
        QVERIFY(flagsOf(chain[i]).textureBasedSpecular);
    }
    // The transforms follow all the same.
    chain[1].position.set({10, 20});
    VERIFY_NEAR3(chain[1].currentRenderer()->anchorPoint()->transform().translation,
                 (ombrix::Float3{10 * kMpp, 20 * kMpp, 0}));

    // Contents arriving later bring the mesh and textures, and the superlayer's shadow.
    chain[1].contents.set(disc(16));
    QVERIFY(meshOf(chain[1]));
    QVERIFY(chain[1].currentRenderer()->edgeBevelTextures());
    QVERIFY(!chain[0].currentRenderer()->shadowSDFTexture()); // the root has no bitmap
    chain[0].contents.set(disc(16));
    // The sublayer received its bitmap first, while the root had nowhere to put a combined field.
    // The root's own bitmap now triggers the build, which picks up the one shape already below it.
    QCOMPARE(textureInfo(chain[0].currentRenderer()->shadowSDFTexture()).layerCount,
             std::uint32_t(1));
    chain[0].unbindFrom(root);
}

// The container of the icon: frame (0, 0, 96, 96), so position (48, 48).
void TestDriftlessRenderer::transformsOfTheIconContainer() {
    Engine e;
    Chain chain(2, 0);
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    const auto& r0 = *chain[0].currentRenderer();
    const auto& r1 = *chain[1].currentRenderer();
    VERIFY_NEAR3(r0.anchorPoint()->transform().translation, (ombrix::Float3{0.024f, 0.024f, 0}));
    // The anchor's parent is the root entity. It carries the negated position of the root layer,
    // and the two translations cancel.
    VERIFY_NEAR3(r0.anchorPoint()->parent()->transform().translation,
                 (ombrix::Float3{-0.024f, -0.024f, 0}));
    // The coordinate system undoes the anchor point: half of 96 is 48 points, so the sublayers'
    // origin lies at -0.024 in x and y, the corner of the bounds.
    VERIFY_NEAR3(r0.coordinateSystem()->transform().translation,
                 (ombrix::Float3{-0.024f, -0.024f, 0}));
    // The sublayer at (48, 48) sits on the root layer's anchor, the root entity's origin.
    VERIFY_NEAR3(r1.anchorPoint()->worldMatrix().translation(), (ombrix::Float3{0, 0, 0}));
    // For the sublayer the sum is -0.024 from the root's coordinate system plus 0.024 for its own
    // position, which lands on the root's anchor at 0.
    VERIFY_NEAR3(r0.anchorPoint()->worldMatrix().translation(), (ombrix::Float3{0, 0, 0}));

    // The bounds' origin and the anchor's depth shift the sublayers' space.
    chain[0].bounds.set(Rect(10, -4, 96, 96));
    chain[0].anchorPointZ.set(6);
    // Each axis is minus the bounds' origin plus the anchor's share of the size: -(10 + 48) = -58
    // and -(-4 + 48) = -44. In depth it is simply minus anchorPointZ.
    VERIFY_NEAR3(r0.coordinateSystem()->transform().translation,
                 (ombrix::Float3{-58 * kMpp, -44 * kMpp, -6 * kMpp}));
    chain[0].anchorPoint.set({0, 1});
    // With the anchor at (0, 1) the shares become 0 and 96, so x is -(10 + 0) = -10 and y is -(-4
    // + 96) = -92.
    VERIFY_NEAR3(r0.coordinateSystem()->transform().translation,
                 (ombrix::Float3{-10 * kMpp, -92 * kMpp, -6 * kMpp}));

    // A moved root keeps its anchor at the root entity's origin.
    chain[0].position.set({100, 7});
    // The anchor moves to (100, 7) points and the root entity to (-100, -7), so the sum stays
    // zero.
    VERIFY_NEAR3(r0.anchorPoint()->worldMatrix().translation(), (ombrix::Float3{0, 0, 0}));
    chain[0].unbindFrom(root);
}

void TestDriftlessRenderer::depthAndContentsTransform() {
    Engine e;
    Chain chain(2, 0);
    // zOffset 2: a superlayer 4 points thick, the sublayer anchored on its front.
    chain[0].separatedOptions()->platter->frontDepthForNormals.set(2);
    chain[1].separatedOptions()->zAnchor.set(1);
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    QCOMPARE(chain[1].zOffset().get(), 2.0);
    chain[1].zPosition.set(8);
    const auto& r1 = *chain[1].currentRenderer();
    // zPosition and zOffset add up before the conversion: 8 + 2 = 10 points, or 0.005.
    QVERIFY(near(r1.anchorPoint()->transform().translation.z, 0.005f));
    // A thickness change moves the sublayer within the same assignment.
    chain[0].separatedOptions()->platter->frontDepthForNormals.set(1);
    // The offset has dropped from 2 to 1, so the depth is 8 + 1 = 9 points. The sublayer's own
    // properties were not touched; it follows its superlayer's platter.
    QVERIFY(near(r1.anchorPoint()->transform().translation.z, 9 * kMpp));

    // The layer's transform on its contents: a uniform scale, and a translation taken as it
    // is (not converted to metres).
    chain[1].transform.set(Transform3D::scale(2, 2, 2).concat(Transform3D::translation(3, 4, 5)));
    // The scale is applied first, so the translation arrives unscaled as (3, 4, 5). Concatenated
    // the other way round it would be (6, 8, 10).
    const ombrix::Transform t = r1.contents()->transform();
    VERIFY_NEAR3(t.scale, (ombrix::Float3{2, 2, 2}));
    VERIFY_NEAR3(t.translation, (ombrix::Float3{3, 4, 5}));
    // The anchor keeps its own translation, the scale stays off it.
    VERIFY_NEAR3(r1.anchorPoint()->transform().scale, (ombrix::Float3{1, 1, 1}));
    chain[0].unbindFrom(root);
}

void TestDriftlessRenderer::meshOfTheBackgroundPlatter() {
    Engine e;
    const auto layer = DriftlessLayer::create();
    layer->setFrame(Rect(0, 0, 96, 96));
    layer->cornerRadius.set(48);
    layer->contents.set(disc(16));
    // This depth, not the geometry's frontBevel set below, is what the mesh uses as its front
    // bevel.
    layer->separatedOptions()->platter->frontDepthForNormals.set(1.25);
    layer->separatedOptions()->geometry->frontBevel.set(0.01);
    layer->separatedOptions()->geometry->flatDepth.set(1);
    layer->separatedOptions()->geometry->majorSegmentCount.set(24);
    const SvEntityRef root = layer->bindToEntityUsing(e.engine);
    SvPlatterMeshInfo mesh{};
    QVERIFY(SvInspectMesh(meshOf(*layer), &mesh));
    QCOMPARE(mesh.width, 96.0f);
    QCOMPARE(mesh.height, 96.0f);
    QCOMPARE(mesh.cornerRadius, 48.0f);
    // The bevel is the platter's 1.25 and not the geometry's 0.01, and the flat depth stays 0
    // although the geometry asks for 1. Of the three geometry options set above, only
    // majorSegmentCount reaches the mesh.
    QCOMPARE(mesh.frontBevel, 1.25f);
    QCOMPARE(mesh.flatDepth, 0.0f);
    QCOMPARE(mesh.backBevel, 0.0f);
    // The mesh sizes stay in points; the factor to metres travels with them instead of being
    // multiplied in.
    QCOMPARE(mesh.metersPerPoint, kMpp);
    QCOMPARE(mesh.cornerRadiusSegmentCount, std::uint32_t(24));
    QCOMPARE(mesh.bevelSegmentCount, std::uint32_t(4));

    // A platter without area is refused by the engine: the previous mesh stays.
    const SvMeshRef before = meshOf(*layer);
    // Both warnings must be announced before the assignment that causes them. Qt Test also fails
    // the test if an announced message does not arrive, so these lines check that the refusal is
    // reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SvAssetManagerCreatePlatterMesh"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no platter mesh"));
    layer->bounds.set(Rect(0, 0, 0, 96));
    QCOMPARE(meshOf(*layer), before);
    // A refused size leaves no lasting state: the next bounds with an area build a new mesh as
    // usual.
    layer->bounds.set(Rect(0, 0, 50, 40));
    QVERIFY(SvInspectMesh(meshOf(*layer), &mesh));
    QCOMPARE(mesh.width, 50.0f);
    QCOMPARE(mesh.height, 40.0f);
    layer->unbindFrom(root);
}

// 1024-pixel bitmaps: one texel a canvas pixel, 1024/96 texels a point.
void TestDriftlessRenderer::valuesInTextureSpace() {
    Engine e;
    Chain chain(2, 1024);
    // Bevel sizes count in canvas pixels. The factor is bitmap width / 1024, which is 1 here, so 7
    // stays 7.
    chain[0].separatedOptions()->edgeBevel->bevelSize.set(7);
    // The shadow is configured on the sublayer that casts it, but its values are read below from
    // the block of the superlayer that receives it.
    auto& cast = *chain[1].separatedOptions()->edgeBevel;
    cast.shadowEnabled.set(true);
    cast.shadowRadius.set(16);
    cast.shadowOpacity.set(0.125);
    cast.shadowOffsetX.set(2);
    cast.shadowOffsetY.set(2);
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    const SvEdgeBevelParameters block = blockOf(chain[0]);
    QCOMPARE(block.bevelSizeInTextureSpace, 7.0f);
    QCOMPARE(block.shadowRadiusInTextureSpace, 16.0f);
    QCOMPARE(block.shadowOpacity, 0.125f);
    QCOMPARE(block.contentsSizeInTexels.x, 1024.0f);
    QCOMPARE(block.contentsSizeInTexels.y, 1024.0f);
    // Offsets are in points, unlike the radius, so they scale with the layer's size: 2 * 1024 / 96
    // = 21.33 texels.
    QCOMPARE(block.shadowOffsetInTexels.x, 21.333334f);
    QCOMPARE(block.shadowOffsetInTexels.y, 21.333334f);
    QVERIFY(flagsOf(chain[0]).sdfTextureBasedShadow);
    QVERIFY(!flagsOf(chain[1]).sdfTextureBasedShadow); // nothing casts onto the leaf
    const SvTextureInfo base = textureInfo(chain[0].currentRenderer()->baseColorTexture());
    QCOMPARE(base.width, 1024);
    QCOMPARE(textureInfo(chain[0].currentRenderer()->shadowSDFTexture()).width, 1024);

    // Bevel and shadow radius scale by the x texel scale alone; offsets per axis.
    chain[0].contents.set(Image(disc(64).bitmap().scaled(128, 64)));
    // The bitmap is now 128 by 64 on an unchanged 96 by 96 layer, so the axes differ. The bevel
    // becomes 7 * 128 / 1024 = 0.875 and the radius 2, while the offset is 2.67 in x and 1.33 in
    // y.
    const SvEdgeBevelParameters wide = blockOf(chain[0]);
    QCOMPARE(wide.bevelSizeInTextureSpace, 7.0f * 128 / 1024);
    QCOMPARE(wide.shadowRadiusInTextureSpace, 16.0f * 128 / 1024);
    QCOMPARE(wide.shadowOffsetInTexels.x, 2 * (128.0f / 96));
    QCOMPARE(wide.shadowOffsetInTexels.y, 2 * (64.0f / 96));
    QCOMPARE(wide.contentsSizeInTexels.y, 64.0f);
    chain[0].unbindFrom(root);
}

void TestDriftlessRenderer::equalValuesRebuildNothing() {
    Engine e;
    Chain chain(2);
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    DriftlessLayer& layer = chain[0];
    const auto& r = *layer.currentRenderer();
    // Handles are compared by identity: the same handle after an assignment means that nothing was
    // built again.
    const SvMeshRef mesh = meshOf(layer);
    const SvTextureRef base = r.baseColorTexture();
    const SvTextureRef combined = r.shadowSDFTexture();

    // Marks on the entities show whether a transform is set again.
    auto mark = [](ombrix::Entity& entity) {
        // The translation (9, 9, 9) is one the layer would not produce here, so if the renderer
        // sets the transform again the mark disappears.
        ombrix::Transform t = entity.transform();
        t.translation = {9, 9, 9};
        entity.setTransform(t);
    };
    mark(*r.coordinateSystem());
    mark(*r.contents());
    layer.bounds.set(layer.bounds.get());
    layer.cornerRadius.set(layer.cornerRadius.get());
    layer.contents.set(layer.contents.get());
    // 24 is the count the option already has, so this too is an equal value and the mesh must
    // stay.
    layer.separatedOptions()->geometry->majorSegmentCount.set(24);
    QCOMPARE(meshOf(layer), mesh);
    QCOMPARE(r.baseColorTexture(), base);
    QCOMPARE(r.shadowSDFTexture(), combined);
    VERIFY_NEAR3(r.coordinateSystem()->transform().translation, (ombrix::Float3{9, 9, 9}));
    // The transform is forwarded on every assignment.
    layer.transform.set(layer.transform.get());
    // The layer's transform is the identity, so forwarding it overwrites the mark with a zero
    // translation. This is the counterpart to the coordinate system, whose mark survived.
    VERIFY_NEAR3(r.contents()->transform().translation, (ombrix::Float3{0, 0, 0}));

    // A hover step changes block values and rebuilds nothing.
    chain[1].separatedOptions()->edgeBevel->shadowRadius.set(8);
    layer.separatedOptions()->edgeBevel->bevelSize.set(3);
    // At 32 pixels the factor is 32 / 1024, so a radius of 8 becomes 0.25 and a bevel of 3 becomes
    // 0.09375.
    QCOMPARE(blockOf(layer).shadowRadiusInTextureSpace, 8.0f * 32 / 1024);
    QCOMPARE(blockOf(layer).bevelSizeInTextureSpace, 3.0f * 32 / 1024);
    QCOMPARE(meshOf(layer), mesh);
    // The combined field holds shapes alone; radius and opacity live in the block, so animating
    // them costs no texture work.
    QCOMPARE(r.shadowSDFTexture(), combined);

    // A different value rebuilds.
    layer.cornerRadius.set(10);
    // The old handle may already be released at this point, so it is only compared and not
    // inspected.
    QVERIFY(meshOf(layer) != mesh);
    chain[0].unbindFrom(root);
}

void TestDriftlessRenderer::specularFlags() {
    Engine e;
    Chain chain(2);
    chain[1].textureBasedSpecularEnabled.set(false);
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    SvFunctionConstants f = flagsOf(chain[1]);
    // With the value set before binding, exactly one of the two flags is on. The later switch on a
    // bound layer ends differently, with both on.
    QVERIFY(f.meshBasedSpecular && !f.textureBasedSpecular);
    f = flagsOf(chain[0]);
    QVERIFY(f.textureBasedSpecular && !f.meshBasedSpecular);
    // Switching sets the other flag and leaves the first as it was.
    chain[0].textureBasedSpecularEnabled.set(false);
    f = flagsOf(chain[0]);
    QVERIFY(f.textureBasedSpecular && f.meshBasedSpecular);
    chain[0].unbindFrom(root);
}

void TestDriftlessRenderer::newBitmapRebuildsTheAncestorsShadows() {
    Engine e;
    Chain chain(3);
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    std::vector<SvTextureRef> before;
    for (std::size_t i = 0; i < 3; ++i)
        before.push_back(chain[i].currentRenderer()->shadowSDFTexture());
    const SvTextureRef leafBase = chain[2].currentRenderer()->baseColorTexture();

    chain[2].contents.set(disc(48));
    for (std::size_t i = 0; i < 3; ++i) {
        const SvTextureRef now = chain[i].currentRenderer()->shadowSDFTexture();
        // The leaf is included: its own field has no layers but is made to the size of its bitmap,
        // so it has to be replaced as well.
        QVERIFY2(now != before[i], qPrintable(QString::number(i)));
        QVERIFY(!SvInspectHandleIsAlive(before[i])); // released when replaced
        const SvTextureInfo info = textureInfo(now);
        QCOMPARE(info.layerCount, std::uint32_t(2 - i));
        // Each at the size of its own layer's bitmap.
        QCOMPARE(info.width, i == 2 ? 48 : 32);
        // The block must follow the replacement, or it would go on naming a texture that has just
        // been released.
        QCOMPARE(blockOf(chain[i]).shadowSDFTexture, now);
    }
    QVERIFY(chain[2].currentRenderer()->baseColorTexture() != leafBase);
    QCOMPARE(textureInfo(chain[2].currentRenderer()->baseColorTexture()).width, 48);

    // A middle layer without textures hides what lies below it from the ones above.
    chain[1].contents.set(Image());
    QVERIFY(chain[1].currentRenderer()->edgeBevelTextures()); // the old set stays
    chain[0].unbindFrom(root);

    // A fresh chain is needed because clearing contents on a bound layer keeps its old textures.
    // Here the middle layer is empty before binding and never gets a set.
    Chain gap(3);
    gap[1].contents.set(Image());
    const SvEntityRef gapRoot = gap[0].bindToEntityUsing(e.engine);
    QVERIFY(!gap[1].currentRenderer()->edgeBevelTextures());
    // Zero, although the leaf does have a bitmap: the root collects shapes through its direct
    // sublayer, and that one has nothing to pass on.
    QCOMPARE(textureInfo(gap[0].currentRenderer()->shadowSDFTexture()).layerCount,
             std::uint32_t(0));
    gap[0].unbindFrom(gapRoot);
}

void TestDriftlessRenderer::shapeOfTheTreeIsFixedWhileBound() {
    Engine e;
    Chain chain(2);
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    const auto added = DriftlessLayer::create();
    added->contents.set(disc(16));
    chain[0].addSublayer(added);
    QVERIFY(!added->currentRenderer());
    // A removed layer keeps its renderer until it is released.
    const auto removed = chain.layers[1];
    removed->removeFromSuperlayer();
    QVERIFY(removed->currentRenderer());
    chain[0].unbindFrom(root);
    // Unbinding walks the tree as it is now and no longer reaches the removed layer. Its renderer
    // goes with the last reference to the layer, which is dropped before the engine is destroyed.
    QVERIFY(removed->currentRenderer());
    // The sublayer added after binding has no renderer, and unbinding the root must pass over it
    // without stopping on the invariant for unbound layers.
    QVERIFY(!added->currentRenderer());
}

void TestDriftlessRenderer::brokenInvariantsStop_data() {
    QTest::addColumn<int>("kase");
    QTest::addColumn<QString>("message");
    QTest::newRow("bound twice")
        << 0 << "Binding to a new engine while still bound to a different engine!";
    QTest::newRow("another entity")
        << 1 << "Unbinding from different entity than originally bound to!";
    QTest::newRow("not bound") << 2 << "Unbinding a layer that is not bound!";
    QTest::newRow("no engine") << 3 << "Ombrix is using a different engine than Skandor!";
}

void TestDriftlessRenderer::brokenInvariantsStop() {
    QFETCH(int, kase);
    QFETCH(QString, message);
    Engine e;
    Chain chain(2, 0);
    SvEntityRef root = nullptr;
    // Cases 0 and 1 break a rule about an existing binding, so they need one first; cases 2 and 3
    // start from an unbound tree.
    if (kase < 2)
        root = chain[0].bindToEntityUsing(e.engine);
    const SvEntityRef other = SvEntityCreate();
    // The log line carries the class prefix while the fatal message does not, so the two are
    // checked separately. The text has to match in full.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable("DriftlessLayer: " + message));
    const QString got = fatalMessageOf([&] {
        switch (kase) {
        case 0:
            // The engine is the same one as before: binding twice is refused even then, despite
            // the wording of the message.
            chain[0].bindToEntityUsing(e.engine);
            break;
        case 1:
            chain[0].unbindFrom(other);
            break;
        case 2:
            // The same call as in case 1, but on an unbound tree, which has to give its own
            // message rather than the one about a different entity.
            chain[0].unbindFrom(other);
            break;
        case 3:
            chain[0].bindToEntityUsing(nullptr);
            break;
        }
    });
    QCOMPARE(got, message);
    SvRelease(other);
    if (root) {
        // Nothing changed: the binding still unbinds as it should.
        QVERIFY(chain[1].currentRenderer());
        chain[0].unbindFrom(root);
    } else {
        QVERIFY(!chain[0].currentRenderer());
        // No unbinding takes place on this path, so the shared engine is cleared by hand for the
        // check in cleanup.
        SvEngineSetShared(nullptr);
    }
}

void TestDriftlessRenderer::unbindingReleasesEverything() {
    Engine e;
    // Taken after the engine and its built-in material exist, so the later comparison covers only
    // what the layers made.
    const std::size_t withEngine = liveHandles();
    Chain chain(3);
    // Hung under a host entity at core level, as the preview host does.
    const SvEntityRef host = SvEntityCreate();
    const SvEntityRef root = chain[0].bindToEntityUsing(e.engine);
    SvEntitySetParent(root, host);
    QVERIFY(liveHandles() > baseline_ + 1);
    chain[0].unbindFrom(root);
    for (std::size_t i = 0; i < 3; ++i)
        QVERIFY(!chain[i].currentRenderer());
    QVERIFY(!ombrix::ServiceLocator::shared().sharedEngine());
    // Unbinding also detaches the root from a parent that the caller gave it; otherwise the host
    // would keep the root entity.
    QCOMPARE(SvEntityGetChildCount(host), std::size_t(0));
    SvRelease(host);
    QCOMPARE(liveHandles(), withEngine);

    // The tree binds again, to another engine.
    Engine second;
    // The first engine is still initialised, but it is no longer the shared one, and that is what
    // allows a binding to another engine.
    const SvEntityRef again = chain[0].bindToEntityUsing(second.engine);
    QVERIFY(meshOf(chain[2]));
    chain[0].unbindFrom(again);
}

void TestDriftlessRenderer::releasingABoundTreeLeavesNothing() {
    Engine e;
    const std::size_t withEngine = liveHandles();
    {
        Chain chain(3);
        chain[0].bindToEntityUsing(e.engine);
        // Nothing unbinds in this test, so the shared engine is cleared here; the renderers are
        // then released by the layers' destruction at the end of the block.
        SvEngineSetShared(nullptr);
    }
    // Counted outside the inner block, after the chain is gone but while the engine still lives,
    // so what the layers leave behind cannot be hidden by the engine's own release.
    QCOMPARE(liveHandles(), withEngine);
}

// A core application is enough: the tests paint only shapes into a QImage and need neither a
// window nor fonts.
QTEST_GUILESS_MAIN(TestDriftlessRenderer)
#include "tst_driftlessrenderer.moc"
