// The entity layer: ownership of core entities, parents and children at both levels,
// transforms and their decomposition, the shared service locator and the fatal hook.

#include "ombrix/entity.h"
#include "ombrix/fatal.h"
#include "ombrix/servicelocator.h"
#include "ombrix/testing.h"

#include "skandor/skandor_inspect.h"

#include <QTest>

#include <cmath>

using ombrix::Entity;
using ombrix::Float3;
using ombrix::Float4x4;
using ombrix::ModelEntity;
using ombrix::Quaternion;
using ombrix::Transform;

Q_DECLARE_METATYPE(Transform)

namespace {

bool near(Float3 a, Float3 b, float eps = 1e-5f) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps &&
           std::fabs(a.z - b.z) <= eps;
}

bool sameRotation(Quaternion a, Quaternion b, float eps = 1e-5f) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    return std::fabs(std::fabs(d) - 1) <= eps;
}

Quaternion rotation(Float3 axis, float degrees) {
    return skandor::math::axisAngle(axis, degrees * float(M_PI) / 180);
}

QString show(Float3 v) {
    return QStringLiteral("(%1, %2, %3)").arg(v.x).arg(v.y).arg(v.z);
}

std::size_t liveEntities() {
    return SvInspectLiveHandleCount(SvHandleKindEntity);
}

// The row-vector 4x4 of a compositing transform, carried over as the renderer does: column
// j of the engine matrix is row j of the transform.
Float4x4 fromRows(const double rows[4][4]) {
    Float4x4 m;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            m.c[j][i] = float(rows[j][i]);
    return m;
}

} // namespace

class TestOmbrix : public QObject {
    Q_OBJECT

private slots:
    void init() { baseline_ = SvInspectLiveHandleCount(SvHandleKind(0)); }
    void cleanup() { QCOMPARE(SvInspectLiveHandleCount(SvHandleKind(0)), baseline_); }

    void entitiesOwnTheirCoreEntities();
    void parentsKeepChildrenAtBothLevels();
    void parentSetAtCoreLevelIsSeen();
    void removeFromParentWhenTheParentIsGone();
    void addChildPreservingOrNotTheWorldTransform_data();
    void addChildPreservingOrNotTheWorldTransform();
    void addChildRefusesAncestors();
    void translationLeavesScaleAndRotation();
    void transformFromMatrix_data();
    void transformFromMatrix();
    void layerTransformMatrixDecomposes();
    void sharedEngineFollowsTheEngine();
    void fatalAssertionHook();

private:
    std::size_t baseline_ = 0;
};

void TestOmbrix::entitiesOwnTheirCoreEntities() {
    const std::size_t before = liveEntities();
    {
        auto entity = std::make_shared<Entity>();
        auto model = std::make_shared<ModelEntity>();
        QCOMPARE(liveEntities(), before + 2);
        QVERIFY(SvInspectHandleIsAlive(entity->coreEntity()));
        QCOMPARE(SvInspectRetainCount(entity->coreEntity()), 1u);
        // A model entity carries what the renderer sets up its material on.
        for (SvComponentClass c :
             {SvComponentClassMesh, SvComponentClassMaterialParameterBlockArray,
              SvComponentClassEntityFunctionConstants, SvComponentClassTransform})
            QVERIFY(SvEntityGetComponentByClass(model->coreEntity(), c));
        QCOMPARE(SvEntityGetComponentByClass(entity->coreEntity(), SvComponentClassMesh), nullptr);
        // Nothing here needs an engine.
        QCOMPARE(SvInspectLiveHandleCount(SvHandleKindEngine), 0u);
    }
    QCOMPARE(liveEntities(), before);
}

void TestOmbrix::parentsKeepChildrenAtBothLevels() {
    // The renderer's chain: anchor -> contents -> coordinate system.
    auto anchor = std::make_shared<Entity>();
    auto contents = std::make_shared<ModelEntity>();
    auto coordinates = std::make_shared<Entity>();
    anchor->addChild(contents, false);
    contents->addChild(coordinates, false);
    QCOMPARE(SvEntityGetParent(contents->coreEntity()), anchor->coreEntity());
    QCOMPARE(SvEntityGetParent(coordinates->coreEntity()), contents->coreEntity());
    QCOMPARE(contents->parent(), std::shared_ptr<Entity>(anchor));
    QCOMPARE(anchor->children().size(), 1u);

    const std::weak_ptr<Entity> weakContents = contents;
    const SvEntityRef coreContents = contents->coreEntity();
    contents.reset();
    coordinates.reset();
    QVERIFY(!weakContents.expired()); // kept by its parent
    QVERIFY(SvInspectHandleIsAlive(coreContents));

    // Moving a child to another parent takes it from the first at both levels.
    auto other = std::make_shared<Entity>();
    other->addChild(weakContents.lock(), false);
    QVERIFY(anchor->children().empty());
    QCOMPARE(SvEntityGetChildCount(anchor->coreEntity()), 0u);
    QCOMPARE(SvEntityGetParent(coreContents), other->coreEntity());

    // Leaving the parent releases the last Entity reference: the entity goes in the call.
    weakContents.lock()->removeFromParent(false);
    QVERIFY(weakContents.expired());
    QVERIFY(!SvInspectHandleIsAlive(coreContents));
}

void TestOmbrix::parentSetAtCoreLevelIsSeen() {
    // The host hangs the bound tree's root entity under its own entity with the core call.
    auto root = std::make_shared<Entity>();
    SvEntityRef hostEntity = SvEntityCreate();
    SvEntitySetParent(root->coreEntity(), hostEntity);
    const auto parent = root->parent();
    QVERIFY(parent);
    QCOMPARE(parent->coreEntity(), hostEntity);
    QCOMPARE(root->parent()->coreEntity(), hostEntity);

    // Leaving it works at core level although no Entity added the root.
    root->removeFromParent(false);
    QCOMPARE(SvEntityGetParent(root->coreEntity()), nullptr);
    QCOMPARE(root->parent(), nullptr);

    // A core-level parent that is an Entity's core entity gives that Entity back.
    auto known = std::make_shared<Entity>();
    SvEntitySetParent(root->coreEntity(), known->coreEntity());
    QCOMPARE(root->parent(), std::shared_ptr<Entity>(known));
    root->removeFromParent(false);
    SvRelease(hostEntity);
}

void TestOmbrix::removeFromParentWhenTheParentIsGone() {
    // The host releases its entity before the tree is unbound: the root has no parent any
    // more and leaving it does nothing.
    auto root = std::make_shared<Entity>();
    auto anchor = std::make_shared<Entity>();
    root->addChild(anchor, false);
    SvEntityRef hostEntity = SvEntityCreate();
    SvEntitySetParent(root->coreEntity(), hostEntity);
    SvEntityRemoveFromSceneOrParent(hostEntity);
    SvRelease(hostEntity);
    QVERIFY(!SvInspectHandleIsAlive(hostEntity));
    QCOMPARE(root->parent(), nullptr);
    QCOMPARE(anchor->parent(), root); // the binding finds its root this way
    root->removeFromParent(false);
    QCOMPARE(root->parent(), nullptr);
    QCOMPARE(anchor->parent(), root);
}

void TestOmbrix::addChildPreservingOrNotTheWorldTransform_data() {
    QTest::addColumn<bool>("preserving");
    QTest::addColumn<Float3>("childWorldPosition");
    // Parent at (1, 0, 0), scaled by 2 and turned 30 degrees about z; the child at
    // (0.5, 0, 0) before it is added.
    QTest::newRow("keep local") << false << Float3{1 + std::cos(float(M_PI) / 6), 0.5f, 0};
    QTest::newRow("keep world") << true << Float3{0.5f, 0, 0};
}

void TestOmbrix::addChildPreservingOrNotTheWorldTransform() {
    QFETCH(bool, preserving);
    QFETCH(Float3, childWorldPosition);
    auto parent = std::make_shared<Entity>();
    parent->setTransform(Transform({2, 2, 2}, rotation({0, 0, 1}, 30), {1, 0, 0}));
    auto child = std::make_shared<Entity>();
    child->setTransform(Transform({1, 1, 1}, {}, {0.5f, 0, 0}));
    parent->addChild(child, preserving);
    const Float3 world = child->worldMatrix().translation();
    QVERIFY2(near(world, childWorldPosition, 1e-5f), qPrintable(show(world)));

    // Leaving, the same choice applies the other way.
    const Float3 worldBefore = world, localBefore = child->transform().translation;
    child->removeFromParent(preserving);
    QCOMPARE(child->parent(), nullptr);
    const Float3 after = child->worldMatrix().translation();
    QVERIFY2(near(after, preserving ? worldBefore : localBefore, 1e-5f), qPrintable(show(after)));
}

void TestOmbrix::addChildRefusesAncestors() {
    auto a = std::make_shared<Entity>();
    auto b = std::make_shared<Entity>();
    a->addChild(b, false);
    b->addChild(a, false);
    b->addChild(b, false);
    QCOMPARE(a->parent(), nullptr);
    QCOMPARE(b->parent(), a);
    QCOMPARE(b->children().size(), 0u);
}

void TestOmbrix::translationLeavesScaleAndRotation() {
    // The binding sets translations on entities whose scale and rotation come from elsewhere.
    auto e = std::make_shared<Entity>();
    const Quaternion r = rotation({0, 1, 0}, 20);
    e->setTransform(Transform({5.333f, 5.333f, 5.333f}, r, {}));
    Transform t = e->transform();
    t.translation = {-0.024f, -0.024f, 0};
    e->setTransform(t);
    const Transform back = e->transform();
    QVERIFY(near(back.translation, {-0.024f, -0.024f, 0}));
    QVERIFY(near(back.scale, {5.333f, 5.333f, 5.333f}));
    QVERIFY(sameRotation(back.rotation, r));
    QVERIFY(near(Transform().scale, {1, 1, 1}));
}

void TestOmbrix::transformFromMatrix_data() {
    QTest::addColumn<Transform>("expected");
    const auto row = [](Transform t) { return t; };
    QTest::newRow("identity") << row(Transform());
    // The icon renderer's container transform: a uniform scale.
    QTest::newRow("uniform scale") << row(Transform({1.05f, 1.05f, 1.05f}, {}, {}));
    QTest::newRow("scale, rotation, translation")
        << row(Transform({0.5f, 0.5f, 0.5f}, rotation({1, 1, 0}, 70), {3, -2, 0.25f}));
    QTest::newRow("axis scales") << row(Transform({2, 3, 4}, rotation({0, 0, 1}, -45), {0, 0, 1}));
    QTest::newRow("half turn") << row(Transform({1, 1, 1}, rotation({0, 1, 0}, 180), {1, 0, 0}));
}

void TestOmbrix::transformFromMatrix() {
    QFETCH(Transform, expected);
    const Transform t(expected.matrix());
    QVERIFY2(near(t.scale, expected.scale), qPrintable(show(t.scale)));
    QVERIFY(near(t.translation, expected.translation));
    QVERIFY(sameRotation(t.rotation, expected.rotation));
    for (int col = 0; col < 4; ++col)
        QVERIFY(near(t.matrix().column3(col), expected.matrix().column3(col), 1e-5f));

    // Set on an entity and read back, through the engine's transform component.
    auto e = std::make_shared<Entity>();
    e->setTransform(Transform(expected.matrix()));
    for (int col = 0; col < 4; ++col)
        QVERIFY(near(e->worldMatrix().column3(col), expected.matrix().column3(col), 1e-5f));
}

void TestOmbrix::layerTransformMatrixDecomposes() {
    // A compositing transform (row vectors, translation in the last row) handed over with
    // its rows as columns: a scale by 1.2 about the anchor, moved by (3, 4, 5).
    const double rows[4][4] = {{1.2, 0, 0, 0}, {0, 1.2, 0, 0}, {0, 0, 1.2, 0}, {3, 4, 5, 1}};
    const Transform t(fromRows(rows));
    QVERIFY(near(t.scale, {1.2f, 1.2f, 1.2f}));
    QVERIFY(near(t.translation, {3, 4, 5}));
    QVERIFY(sameRotation(t.rotation, {}));
    // A mirrored one keeps its handedness in the scale.
    const double mirrored[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const Transform m(fromRows(mirrored));
    for (int col = 0; col < 3; ++col)
        QVERIFY(near(m.matrix().column3(col), fromRows(mirrored).column3(col)));
}

void TestOmbrix::sharedEngineFollowsTheEngine() {
    auto& locator = ombrix::ServiceLocator::shared();
    QCOMPARE(&locator, &ombrix::ServiceLocator::shared());
    QCOMPARE(locator.sharedEngine(), nullptr);
    QCOMPARE(locator.assetService().rawHandle(), nullptr);

    SvEngineRef engine = SvEngineCreate();
    SvEngineSetShared(engine);
    const auto shared = locator.sharedEngine();
    QVERIFY(shared);
    QCOMPARE(shared->coreEngine(), engine);
    QCOMPARE(locator.sharedEngine(), shared); // the same object while the engine stays
    SvServiceLocatorRef services = SvEngineGetServiceLocator(engine);
    QCOMPARE(locator.assetService().rawHandle(), SvServiceLocatorGetAssetManager(services));
    QCOMPARE(locator.renderService().renderManager().rawHandle(),
             SvServiceLocatorGetRenderManager(services));

    // Another engine made shared is reported at once.
    SvEngineRef second = SvEngineCreate();
    SvEngineSetShared(second);
    QCOMPARE(locator.sharedEngine()->coreEngine(), second);

    // The unbinding's two steps: none at this level, then at the engine's.
    locator.setSharedEngine(nullptr);
    SvEngineSetShared(nullptr);
    QCOMPARE(locator.sharedEngine(), nullptr);
    QCOMPARE(locator.renderService().renderManager().rawHandle(), nullptr);

    // An engine that goes is no longer shared.
    locator.setSharedEngine(std::make_shared<ombrix::Engine>(engine));
    QCOMPARE(SvEngineGetShared(), engine);
    SvRelease(engine);
    QCOMPARE(locator.sharedEngine(), nullptr);
    SvRelease(second);
}

void TestOmbrix::fatalAssertionHook() {
    ombrix::testing::ScopedThrowingFatalHandler hook;
    try {
        ombrix::fatalAssertion("DriftlessLayer",
                               "Ombrix is using a different engine than Skandor!");
        QFAIL("the hook did not throw");
    } catch (const ombrix::testing::FatalAssertionError& e) {
        QCOMPARE(QByteArray(e.what()),
                 QByteArray("Ombrix is using a different engine than Skandor!"));
        QCOMPARE(QByteArray(e.source.c_str()), QByteArray("DriftlessLayer"));
    }
}

QTEST_GUILESS_MAIN(TestOmbrix)
#include "tst_ombrix.moc"
