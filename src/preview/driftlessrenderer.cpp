/*
 * Turns a tree of layers into engine entities and takes them down again. Each renderer nests three
 * entities, hangs its sublayers' anchors under the innermost one, and then subscribes to the
 * layer's published values, whose callbacks write new transforms into those entities. Binding sets
 * the shared engine first, because creating a renderer reads its managers from the service
 * locator, then builds the renderers and puts the top anchor under a new root entity. Unbinding
 * goes backwards: the root is detached, the renderers are dropped, and the shared engine is
 * cleared last.
 */
#include "preview/driftlessrenderer.h"

#include "preview/driftlesslayer.h"

#include "ombrix/fatal.h"
#include "ombrix/servicelocator.h"

namespace kolvane {

namespace driftless {

namespace {

constexpr const char* kSource = "DriftlessLayer";

float toMeters(double points) {
    return float(points) * float(DriftlessMetrics::metersPerPoint());
}

// Scale and rotation stay as they are.
void setTranslation(ombrix::Entity& entity, ombrix::Float3 translation) {
    // Changes a copy and writes it back whole; starting from a new Transform here would reset the
    // other two parts.
    ombrix::Transform t = entity.transform();
    t.translation = translation;
    entity.setTransform(t);
}

// Columns 0 to 3 are the rows of the layer's transform: a row-vector matrix read as a
// column-vector one.
ombrix::Float4x4 matrixOf(const foundation::Transform3D& t) {
    // A row-vector matrix holds its translation in row 3, so t.m[3][0] lands in c[3][0], the x of
    // the translation column. Indices are not swapped, since the change of convention is already
    // the transpose.
    ombrix::Float4x4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.c[i][j] = float(t.m[i][j]);
    return m;
}

} // namespace

std::shared_ptr<Renderer>
Renderer::create(DriftlessLayer& layer, const std::vector<std::shared_ptr<Renderer>>& sublayers) {
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<Renderer> r(new Renderer);
    r->anchorPoint_ = std::make_shared<ombrix::Entity>();
    r->contents_ = std::make_shared<ombrix::ModelEntity>();
    r->coordinateSystem_ = std::make_shared<ombrix::Entity>();
    // The nesting decides what a transform affects: the layer's transform sits on the contents, so
    // it also carries the coordinate system and every sublayer below it.
    r->anchorPoint_->addChild(r->contents_, false);
    r->contents_->addChild(r->coordinateSystem_, false);
    for (const auto& sub : sublayers)
        r->coordinateSystem_->addChild(sub->anchorPoint_, false);

    auto& locator = ombrix::ServiceLocator::shared();
    // Read from whatever engine is shared at this moment, which is why bindToEntityUsing sets the
    // engine before it builds renderers.
    r->assetManager_ = locator.assetService().rawHandle();
    r->renderManager_ = locator.renderService().renderManager().rawHandle();

    SvMaterialRef material = nullptr;
    SvMaterialParameterBlockRef block = nullptr;
    // Both references are held here until the subscriptions have had their first run, and only
    // then released.
    r->setUpMaterial(material, block);
    r->subscribe(layer);
    // The components keep them.
    SvRelease(block);
    SvRelease(material);
    return r;
}

Renderer::~Renderer() {
    SvRelease(std::exchange(baseColorTexture_, nullptr));
    SvRelease(std::exchange(edgeBevelTextures_, nullptr));
    SvRelease(std::exchange(shadowSDFTexture_, nullptr));
    // Must come before the entities go: the sinks made in subscribe hold plain entity pointers,
    // which could dangle if a value arrived later.
    subscriptions_.clear();
    anchorPoint_.reset();
    contents_.reset();
    coordinateSystem_.reset();
}

void Renderer::addSubscription(Subscription subscription) {
    subscriptions_.push_back(std::move(subscription));
}

// The material and mesh subscriptions first (driftlessmaterials.cpp), then the three
// transforms.
void Renderer::subscribe(DriftlessLayer& layer) {
    subscribeToMaterialValues(layer);

    // A plain pointer is enough, as the renderer owns both the entity and the subscription; a
    // shared one would tie the entity's life to the sink.
    ombrix::Entity* coordinateSystem = coordinateSystem_.get();
    addSubscription(combineLatest(layer.bounds.publisher(), layer.anchorPoint.publisher(),
                                  layer.anchorPointZ.publisher())
                        .removeDuplicates()
                        .sink([coordinateSystem](const std::tuple<Rect, Point, double>& v) {
                            // With bounds from 0, a width of 200 and an anchor of 0.5, x becomes
                            // minus 100 points, so a sublayer positioned at 100 sits exactly on
                            // this layer's anchor.
                            const auto& [b, a, z] = v;
                            // The anchor point's place within the bounds, negated, so that a
                            // sublayer's position in the bounds' space lands where it belongs.
                            setTranslation(*coordinateSystem,
                                           {-toMeters(b.x() + a.x * b.width()),
                                            -toMeters(b.y() + a.y * b.height()), -toMeters(z)});
                        }));

    ombrix::ModelEntity* contents = contents_.get();
    // Replaces the contents' whole transform, so a translation set on that entity by other means
    // would be lost at the next change.
    addSubscription(layer.transform.publisher().sink([contents](const Transform3D& t) {
        contents->setTransform(ombrix::Transform(matrixOf(t)));
    }));

    ombrix::Entity* anchor = anchorPoint_.get();
    addSubscription(combineLatest(layer.position.publisher(), layer.zPosition.publisher(),
                                  layer.zOffset().publisher())
                        .removeDuplicates()
                        .sink([anchor](const std::tuple<Point, double, double>& v) {
                            const auto& [p, zPosition, zOffset] = v;
                            setTranslation(*anchor, {toMeters(p.x), toMeters(p.y),
                                                     toMeters(zPosition + zOffset)});
                        }));
}

} // namespace driftless

/* ---- Binding a tree ---- */

SvEntityRef DriftlessLayer::bindToEntityUsing(SvEngineRef engine) {
    using driftless::kSource;
    // Checked before the shared engine is touched, so a tree that is still bound keeps its engine
    // setting.
    if (currentRenderer_)
        ombrix::fatalAssertion(kSource,
                               "Binding to a new engine while still bound to a different engine!");
    SvEngineSetShared(engine);
    // Entities are made through the locator's engine, so it has to be the one just set before any
    // are built.
    const auto shared = ombrix::ServiceLocator::shared().sharedEngine();
    if (!shared || shared->coreEngine() != engine)
        ombrix::fatalAssertion(kSource, "Ombrix is using a different engine than Skandor!");
    buildRenderers();

    auto root = std::make_shared<ombrix::Entity>();
    root->addChild(currentRenderer_->anchorPoint(), false);
    // With the anchor's own translation this puts the root layer's anchor point at the root
    // entity's origin in x and y. The subscription keeps the root entity alive.
    currentRenderer_->addSubscription(position.publisher().removeDuplicates().sink([root](
                                                                                       const Point&
                                                                                           p) {
        driftless::setTranslation(*root, {-driftless::toMeters(p.x), -driftless::toMeters(p.y), 0});
    }));
    // The returned handle is good only while the root entity lives, which is until the renderer
    // holding the subscription above is dropped.
    return root->coreEntity();
}

void DriftlessLayer::unbindFrom(SvEntityRef entity) {
    using driftless::kSource;
    if (!currentRenderer_)
        ombrix::fatalAssertion(kSource, "Unbinding a layer that is not bound!");
    // The root is not stored in the layer; it is found again as the parent of the top anchor.
    const auto root = currentRenderer_->anchorPoint()->parent();
    if (!root || root->coreEntity() != entity)
        ombrix::fatalAssertion(kSource,
                               "Unbinding from different entity than originally bound to!");
    root->removeFromParent(false);
    // Renderers go while the engine is still shared, since their destructors release engine
    // textures and entities.
    dropRenderers();
    ombrix::ServiceLocator::shared().setSharedEngine(nullptr);
    SvEngineSetShared(nullptr);
}

// Leaves first: when a renderer's subscriptions run at its creation, every sublayer has
// its renderer and no superlayer has one yet.
void DriftlessLayer::buildRenderers() {
    // For a layer A with sublayers B and C the order is B, C, A, and the list keeps the sublayer
    // order for create.
    std::vector<std::shared_ptr<Renderer>> renderers;
    for (const auto& sub : sublayers_) {
        sub->buildRenderers();
        renderers.push_back(sub->currentRenderer_);
    }
    currentRenderer_ = Renderer::create(*this, renderers);
}

void DriftlessLayer::dropRenderers() {
    for (const auto& sub : sublayers_)
        sub->dropRenderers();
    currentRenderer_.reset();
}

} // namespace kolvane
