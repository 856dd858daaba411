/*
 * Implements the entity tree over the engine's core entities, together with the fatal stop,
 * transform conversion and the service locator. The core entities decide who is whose parent;
 * parent_ and children_ mirror that for links made through addChild. The owners map leads from a
 * core handle back to the Entity that created it, from that Entity's constructor to its
 * destructor. The service locator compares its cached engine with the engine's shared one on each
 * request.
 */
#include "ombrix/entity.h"
#include "ombrix/fatal.h"
#include "ombrix/servicelocator.h"
#include "ombrix/testing.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace ombrix {

namespace {

Q_LOGGING_CATEGORY(lcOmbrix, "kolvane.ombrix")

testing::FatalHandler gFatalHandler = nullptr;

// Core entity handle -> the Entity that owns it, so that a parent set at core level finds
// its Entity. Handles are never reused, so a stale key cannot name a later entity.
std::unordered_map<SvEntityRef, Entity*>& owners() {
    static std::unordered_map<SvEntityRef, Entity*> m;
    return m;
}

// Adds the component when it is absent, so a core entity made elsewhere can be wrapped too.
SvTransformComponentRef transformOf(SvEntityRef e) {
    return reinterpret_cast<SvTransformComponentRef>(
        SvEntityGetOrAddComponentByClass(e, SvComponentClassTransform));
}

} // namespace

/* ---- Fatal assertions ---- */

void fatalAssertion(const char* source, const char* message) {
    // Logged before the handler runs, so the message is kept even when the handler throws.
    qCCritical(lcOmbrix, "%s: %s", source, message);
    // A handler can avoid the abort only by not returning, for example by throwing. This keeps the
    // function's noreturn promise.
    if (gFatalHandler)
        gFatalHandler(source, message);
    std::abort();
}

testing::FatalHandler testing::setFatalHandler(FatalHandler handler) {
    // Returns the previous handler so that the caller can put it back; a null handler means plain
    // abort.
    return std::exchange(gFatalHandler, handler);
}

void testing::throwingFatalHandler(const char* source, const char* message) {
    throw FatalAssertionError(source, message);
}

/* ---- Transform ---- */

Transform::Transform(const Float4x4& matrix) {
    const skandor::math::Trs t = skandor::math::decompose(matrix);
    scale = t.scale;
    rotation = t.rotation;
    translation = t.translation;
}

Float4x4 Transform::matrix() const {
    return skandor::math::compose({scale, rotation, translation});
}

/* ---- Entity ---- */

Entity::Entity() : core_(SvEntityCreate()), transform_(transformOf(core_)) {
    owners()[core_] = this;
}

// Takes its own reference, which the destructor releases. The wrapper is not entered in owners(),
// so it never stands in for the Entity that created the core entity.
Entity::Entity(SvEntityRef core, Adopt)
    : core_(static_cast<SvEntityRef>(const_cast<void*>(SvRetain(core)))),
      transform_(transformOf(core_)) {}

Entity::~Entity() {
    children_.clear();
    auto it = owners().find(core_);
    // An adopted wrapper shares its handle with another Entity's entry, if there is one. The
    // comparison keeps the wrapper's end from removing that entry.
    if (it != owners().end() && it->second == this)
        owners().erase(it);
    SvRelease(core_);
}

// Prefers the registered Entity. The lock fails when that one is not held by a shared_ptr or is
// already being destroyed; a new wrapper is made then, as it is for an unregistered handle.
std::shared_ptr<Entity> Entity::forCore(SvEntityRef core) {
    auto it = owners().find(core);
    if (it != owners().end())
        if (auto owner = it->second->weak_from_this().lock())
            return owner;
    return std::shared_ptr<Entity>(new Entity(core, Adopt{}));
}

std::shared_ptr<Entity> Entity::parent() const {
    const SvEntityRef p = SvEntityGetParent(core_);
    if (!p)
        return nullptr;
    // The remembered parent counts only while the core entity agrees, since the parent may have
    // been changed directly at core level.
    if (auto known = parent_.lock(); known && known->core_ == p)
        return known;
    return forCore(p);
}

Float4x4 Entity::worldMatrix() const {
    return skandor::math::fromSv(SvTransformComponentGetWorldMatrix(transform_));
}

Transform Entity::transform() const {
    const skandor::math::Trs t =
        skandor::math::fromSv(SvTransformComponentGetLocalTransform(transform_));
    return {t.scale, t.rotation, t.translation};
}

void Entity::setTransform(const Transform& t) {
    SvTransformComponentSetLocalTransform(
        transform_, skandor::math::toSv(skandor::math::Trs{t.scale, t.rotation, t.translation}));
}

void Entity::addChild(const std::shared_ptr<Entity>& child, bool preservingWorldTransform) {
    if (!child || child.get() == this)
        return;
    // Walks from this entity up to the root. Parenting an ancestor would close a cycle, and walks
    // like this one would then never end. The first step also catches a different Entity for the
    // same core entity.
    for (SvEntityRef a = core_; a; a = SvEntityGetParent(a))
        if (a == child->core_)
            return; // the child is an ancestor
    // Read before the child leaves its old parent, because its world transform changes with the
    // parent.
    const Float4x4 world = child->worldMatrix();
    const std::shared_ptr<Entity> keep = child; // across leaving the old parent
    child->removeFromParent(false);
    SvEntitySetParent(child->core_, core_);
    children_.push_back(child);
    child->parent_ = weak_from_this();
    // The new local transform is the old world transform seen from this entity: with this entity
    // at x = 10 and the child at x = 12 in the world, and no rotation or scale, the child's local
    // x becomes 2.
    if (preservingWorldTransform)
        child->setTransform(Transform(skandor::math::inverse(worldMatrix()) * world));
}

void Entity::removeFromParent(bool preservingWorldTransform) {
    const SvEntityRef p = SvEntityGetParent(core_);
    // There is nothing to detach at core level; only the remembered parent, which may be out of
    // date, is cleared.
    if (!p) {
        parent_.reset();
        return;
    }
    const std::shared_ptr<Entity> self = weak_from_this().lock(); // the parent may hold the last
    // Must be read while the parent is still set, as it includes the parent's transform.
    const Float4x4 world = worldMatrix();
    if (auto known = parent_.lock(); known && known->core_ == p) {
        auto& siblings = known->children_;
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                      [this](const auto& c) { return c.get() == this; }),
                       siblings.end());
    }
    parent_.reset();
    SvEntitySetParent(core_, nullptr);
    // Without a parent, local and world transform are the same, so the saved world matrix can be
    // set directly.
    if (preservingWorldTransform)
        setTransform(Transform(world));
}

ModelEntity::ModelEntity() {
    for (SvComponentClass c : {SvComponentClassMesh, SvComponentClassMaterialParameterBlockArray,
                               SvComponentClassEntityFunctionConstants})
        SvEntityGetOrAddComponentByClass(coreEntity(), c);
}

/* ---- Service locator ---- */

ServiceLocator& ServiceLocator::shared() {
    static ServiceLocator locator;
    return locator;
}

// Returns the same wrapper for as long as the shared core engine stays the same. A change made
// directly at core level is noticed here: the wrapper is replaced, or dropped when there is no
// shared engine.
std::shared_ptr<Engine> ServiceLocator::sharedEngine() {
    const SvEngineRef current = SvEngineGetShared();
    if (!current) {
        engine_.reset();
        return nullptr;
    }
    if (!engine_ || engine_->coreEngine() != current)
        engine_ = std::make_shared<Engine>(current);
    return engine_;
}

// Keeps the caller's wrapper, so the next sharedEngine() returns this very object instead of
// making another. Null clears the shared engine.
void ServiceLocator::setSharedEngine(std::shared_ptr<Engine> engine) {
    engine_ = std::move(engine);
    SvEngineSetShared(engine_ ? engine_->coreEngine() : nullptr);
}

// Without a shared engine the service wraps a null manager; no engine is created for it.
AssetService ServiceLocator::assetService() {
    const auto engine = sharedEngine();
    return AssetService(
        engine ? SvServiceLocatorGetAssetManager(SvEngineGetServiceLocator(engine->coreEngine()))
               : nullptr);
}

RenderService ServiceLocator::renderService() {
    const auto engine = sharedEngine();
    return RenderService(
        engine ? SvServiceLocatorGetRenderManager(SvEngineGetServiceLocator(engine->coreEngine()))
               : nullptr);
}

} // namespace ombrix
