// Scenes, entities, their hierarchy and components, transforms and cameras.

#include "skandor/svobjects.h"

#include <algorithm>
#include <cmath>

using namespace skandor;
using namespace skandor::detail;

namespace skandor::detail {

// The list is swapped out first, so nothing that runs during the releases can walk or change the
// vector being looped over. Each back pointer is cleared before its release because an entity that
// someone else still holds outlives the scene.
Scene::~Scene() {
    std::vector<Entity*> all;
    all.swap(entities);
    for (Entity* e : all) {
        e->scene = nullptr;
        release(e);
    }
}

Entity::~Entity() {
    // A parent or a scene would still hold a reference, so neither is left here.
    std::vector<Entity*> all;
    all.swap(children);
    for (Entity* c : all) {
        // A child held elsewhere survives as the root of its own subtree, so it must not keep a
        // pointer to this dying parent.
        c->parent = nullptr;
        release(c);
    }
    // Components belong to their entity alone and go with it. The slots are indexed by component
    // class, and unused ones are null.
    for (Component*& c : components) {
        destroyOwned(c);
        c = nullptr;
    }
}

CameraViewDescriptorsComponent::~CameraViewDescriptorsComponent() {
    for (ViewDescriptor* d : descriptors)
        destroyOwned(d);
}

math::Mat4 Entity::parentWorldMatrix() const {
    return parent ? parent->worldMatrix() : math::Mat4{};
}

// Multiplies from the left while walking up, so for a grandchild the result is root * parent *
// local. The scene contributes no transform of its own.
math::Mat4 Entity::worldMatrix() const {
    math::Mat4 m = localMatrix();
    for (const Entity* p = parent; p; p = p->parent)
        m = p->localMatrix() * m;
    return m;
}

// Only the topmost entity of a tree has its scene pointer set, so a nested entity must climb to
// the root to find it. The result is null when that root is in no scene.
Scene* Entity::owningScene() const {
    const Entity* e = this;
    while (e->parent)
        e = e->parent;
    return e->scene;
}

Component* Entity::component(SvComponentClass c) const {
    // Class values index the array directly, so the range check keeps any other value from reading
    // outside the slots in use.
    return (c >= 1 && c <= 7) ? components[c] : nullptr;
}

// Takes the entity from its parent or its scene's top level; the caller holds a reference
// of its own across this when it means to keep the entity.
void Entity::detachFromParentOrScene() {
    // Announced first, while the old links still stand and the entity surely exists; after the
    // release below it may be gone.
    changed(this);
    if (parent) {
        auto& siblings = parent->children;
        // Relies on the two directions of the link agreeing: a set parent means this entity is in
        // that parent's list. The other siblings keep their order.
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
        parent = nullptr;
        // Must stay the last step. This drops the list's reference, which may be the last one, and
        // the destructor expects the parent link to be cleared already.
        release(this);
    } else if (scene) {
        // Parent and scene are exclusive: an entity is in a parent's list or a scene's top level,
        // never in both, so one branch is enough.
        auto& top = scene->entities;
        top.erase(std::find(top.begin(), top.end(), this));
        scene = nullptr;
        release(this);
    }
}

} // namespace skandor::detail

namespace {

// Checks in two stages: lookupAs settles that the handle is a component, then the class is
// compared. A component of another class is reported and treated like a bad handle.
Component* lookupComponent(const void* handle, SvComponentClass cls, const char* function) {
    auto* c = lookupAs<Component>(handle, function);
    if (c && c->componentClass != cls) {
        report(SvErrorWrongKind, function, "component of another class");
        return nullptr;
    }
    return c;
}

// The static cast has no check of its own. It holds because SvEntityGetOrAddComponentByClass
// creates one fixed C++ type for each class, so T and cls must be paired here as they are there.
template <typename T>
T* lookupComponentAs(const void* handle, SvComponentClass cls, const char* function) {
    return static_cast<T*>(lookupComponent(handle, cls, function));
}

// Both maps are sorted by name, so walking them in step compares like with like, and the
// four-iterator std::equal also rejects maps of different sizes. Values are compared exactly; a
// NaN never equals itself, so settings holding one count as different.
bool sameSettings(const std::map<std::string, SvFloat4>& a,
                  const std::map<std::string, SvFloat4>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.x == y.second.x && x.second.y == y.second.y &&
               x.second.z == y.second.z && x.second.w == y.second.w;
    });
}

// Constructing a std::string from a null pointer is undefined, so null is turned into an empty
// name here.
std::string nameOrEmpty(const char* s) {
    return s ? std::string(s) : std::string();
}

SvEntityRef entityAt(const std::vector<Entity*>& list, size_t index, const char* function) {
    if (index >= list.size()) {
        report(SvErrorInvalidArgument, function, "index out of range");
        return nullptr;
    }
    return handleOf<SvEntityRef>(list[index]);
}

// The transform setters all end here. Storing an equal value announces nothing, so repeating the
// same transform each frame causes no change.
void setLocal(Entity* e, const math::Trs& local) {
    if (local == e->local)
        return;
    e->local = local;
    changed(e);
}

// Sets the local transform so that the entity's world transform becomes `world`.
void setWorld(Entity* e, const math::Trs& world) {
    // Without a parent, world and local space coincide, so the value is stored as given and avoids
    // the rounding of a trip through matrices.
    if (!e->parent) {
        setLocal(e, world);
        return;
    }
    // Solves world = parentWorld * local for local. With a parent moved 5 along x and a wanted
    // world x of 7, the local x becomes 2. Decomposing leaves only translation, rotation and
    // scale, so shear from a rotated child under an unevenly scaled parent cannot be kept.
    const math::Mat4 local = math::inverse(e->parentWorldMatrix()) * math::compose(world);
    setLocal(e, math::decompose(local));
}

math::Trs worldTrs(const Entity* e) {
    return e->parent ? math::decompose(e->worldMatrix()) : e->local;
}

} // namespace

extern "C" {

/* ---- Scenes ---- */

SvSceneRef SvSceneCreate(const char* name) {
    auto* s = adopt(new Scene);
    s->name = nameOrEmpty(name);
    return handleOf<SvSceneRef>(s);
}

// The pointer leads into the scene's own string, so it must not be used after the scene is gone.
const char* SvSceneGetName(SvSceneRef scene) {
    auto* s = lookupAs<Scene>(scene, __func__);
    return s ? s->name.c_str() : nullptr;
}

void SvSceneAddEntity(SvSceneRef scene, SvEntityRef entity) {
    auto* s = lookupAs<Scene>(scene, __func__);
    auto* e = lookupAs<Entity>(entity, __func__);
    // An entity already at this top level keeps its place in the order. A child nested deeper has
    // a null scene pointer, so it passes this test and is moved up to the top level.
    if (!s || !e || e->scene == s)
        return;
    // Detaching releases the old owner's reference. Without this extra one, an entity held only by
    // its parent or scene would be destroyed before it could be added.
    retain(e);
    e->detachFromParentOrScene();
    e->scene = s;
    s->entities.push_back(e); // keeps the reference taken above
    // The detach announced the entity at its old place; this announces it at the new one. The
    // local transform is untouched, so leaving a transformed parent changes the world pose.
    changed(e);
}

void SvSceneRemoveEntity(SvSceneRef scene, SvEntityRef entity) {
    auto* s = lookupAs<Scene>(scene, __func__);
    auto* e = lookupAs<Entity>(entity, __func__);
    if (!s || !e)
        return;
    // Matches top-level entities only. A child of one of the scene's entities is reported as not
    // found and stays where it is.
    if (e->scene != s) {
        report(SvErrorNotFound, __func__, "the entity is not at the scene's top level");
        return;
    }
    e->detachFromParentOrScene();
}

size_t SvSceneGetEntityCount(SvSceneRef scene) {
    auto* s = lookupAs<Scene>(scene, __func__);
    return s ? s->entities.size() : 0;
}

SvEntityRef SvSceneGetEntityAtIndex(SvSceneRef scene, size_t index) {
    auto* s = lookupAs<Scene>(scene, __func__);
    return s ? entityAt(s->entities, index, __func__) : nullptr;
}

/* ---- Entities ---- */

SvEntityRef SvEntityCreate(void) {
    return handleOf<SvEntityRef>(adopt(new Entity));
}

void SvEntitySetName(SvEntityRef entity, const char* name) {
    if (auto* e = lookupAs<Entity>(entity, __func__))
        e->name = nameOrEmpty(name);
}

// The pointer is into the entity's own string, so renaming the entity or destroying it ends its
// validity.
const char* SvEntityGetName(SvEntityRef entity) {
    auto* e = lookupAs<Entity>(entity, __func__);
    return e ? e->name.c_str() : nullptr;
}

void SvEntitySetParent(SvEntityRef child, SvEntityRef parent) {
    auto* c = lookupAs<Entity>(child, __func__);
    // Tells a null parent, which is allowed and means no parent, from a handle that failed the
    // lookup.
    bool ok = false;
    auto* p = lookupOptional<Entity>(parent, __func__, &ok);
    // With a null parent this also returns for an entity that has none, so one at a scene's top
    // level stays in its scene. SvEntityRemoveFromSceneOrParent is the call that takes it out.
    if (!c || !ok || c->parent == p)
        return;
    // Climbs from the new parent to its root. Meeting the child on the way, or at once when both
    // are the same entity, would close a loop, and the walks up the parent links would then never
    // end.
    for (Entity* a = p; a; a = a->parent)
        if (a == c) {
            report(SvErrorCycle, __func__);
            return;
        }
    if (!p) {
        c->detachFromParentOrScene();
        return;
    }
    // Keeps the child alive while its old owner lets go. The detach also clears its scene pointer,
    // so a former top-level entity now reaches its scene through the parent.
    retain(c);
    c->detachFromParentOrScene();
    c->parent = p;
    p->children.push_back(c); // keeps the reference taken above
    changed(c);
}

SvEntityRef SvEntityGetParent(SvEntityRef entity) {
    auto* e = lookupAs<Entity>(entity, __func__);
    return e ? handleOf<SvEntityRef>(e->parent) : nullptr;
}

size_t SvEntityGetChildCount(SvEntityRef entity) {
    auto* e = lookupAs<Entity>(entity, __func__);
    return e ? e->children.size() : 0;
}

SvEntityRef SvEntityGetChildAtIndex(SvEntityRef entity, size_t index) {
    auto* e = lookupAs<Entity>(entity, __func__);
    return e ? entityAt(e->children, index, __func__) : nullptr;
}

void SvEntityRemoveFromSceneOrParent(SvEntityRef entity) {
    if (auto* e = lookupAs<Entity>(entity, __func__))
        e->detachFromParentOrScene();
}

SvComponentRef SvEntityGetComponentByClass(SvEntityRef entity, SvComponentClass cls) {
    auto* e = lookupAs<Entity>(entity, __func__);
    if (!e)
        return nullptr;
    // An unknown class is reported as an error; a valid class the entity simply lacks is not.
    if (cls < SvComponentClassTransform || cls > SvComponentClassEntityFunctionConstants) {
        report(SvErrorInvalidArgument, __func__, "no such component class");
        return nullptr;
    }
    return handleOf<SvComponentRef>(e->component(cls));
}

SvComponentRef SvEntityGetOrAddComponentByClass(SvEntityRef entity, SvComponentClass cls) {
    auto* e = lookupAs<Entity>(entity, __func__);
    if (!e)
        return nullptr;
    if (cls < SvComponentClassTransform || cls > SvComponentClassEntityFunctionConstants) {
        report(SvErrorInvalidArgument, __func__, "no such component class");
        return nullptr;
    }
    // A reference to the array slot, so the assignments below store the new component in the
    // entity. An entity has at most one component of a class, and repeated calls return the same
    // one.
    Component*& slot = e->components[cls];
    if (!slot) {
        switch (cls) {
        case SvComponentClassCameraViewDescriptors:
            slot = new CameraViewDescriptorsComponent(cls, e);
            break;
        case SvComponentClassImageBasedLight:
            slot = new ImageBasedLightComponent(cls, e);
            break;
        case SvComponentClassMesh:
            slot = new MeshComponent(cls, e);
            break;
        case SvComponentClassMaterialParameterBlockArray:
            slot = new BlockArrayComponent(cls, e);
            break;
        case SvComponentClassEntityFunctionConstants:
            slot = new FunctionConstantsComponent(cls, e);
            break;
        default: // transform and camera keep their data on the entity
            slot = new Component(cls, e);
            break;
        }
        // Reached only for a new component, so asking for an existing one announces no change.
        registerObject(slot);
        changed(e);
    }
    return handleOf<SvComponentRef>(slot);
}

/* ---- Transform ---- */

#define TRANSFORM_OR_RETURN(tc, ...)                                                               \
    auto* component = lookupComponent(tc, SvComponentClassTransform, __func__);                    \
    if (!component)                                                                                \
        return __VA_ARGS__;                                                                        \
    Entity* e = component->entity;

// The macro declares e for the rest of the body, or leaves the function with the value given after
// the handle; void functions pass none and get a plain return.
void SvTransformComponentSetLocalTransform(SvTransformComponentRef tc, SvTransform transform) {
    TRANSFORM_OR_RETURN(tc)
    setLocal(e, math::fromSv(transform));
}

SvTransform SvTransformComponentGetLocalTransform(SvTransformComponentRef tc) {
    TRANSFORM_OR_RETURN(tc, math::toSv(math::Trs{}))
    return math::toSv(e->local);
}

SvFloat4x4 SvTransformComponentGetLocalMatrix(SvTransformComponentRef tc) {
    TRANSFORM_OR_RETURN(tc, math::toSv(math::Mat4{}))
    return math::toSv(e->localMatrix());
}

// The world setters read the whole world transform, replace their part and write it back, so the
// world position and rotation carry over here.
void SvTransformComponentSetWorldScale(SvTransformComponentRef tc, SvFloat4 scale) {
    TRANSFORM_OR_RETURN(tc)
    math::Trs w = worldTrs(e);
    w.scale = math::fromSv4(scale);
    setWorld(e, w);
}

void SvTransformComponentSetWorldOrientation(SvTransformComponentRef tc, SvQuatf orientation) {
    TRANSFORM_OR_RETURN(tc)
    math::Trs w = worldTrs(e);
    // Brought to unit length so that the quaternion is a pure rotation: (0, 0, 0, 2) is stored as
    // (0, 0, 0, 1).
    w.rotation = math::normalized(math::fromSv(orientation));
    setWorld(e, w);
}

void SvTransformComponentSetWorldPose(SvTransformComponentRef tc, SvPose pose) {
    TRANSFORM_OR_RETURN(tc)
    math::Trs w = worldTrs(e);
    w.translation = math::fromSv4(pose.position);
    w.rotation = math::normalized(math::fromSv(pose.orientation));
    setWorld(e, w);
}

SvPose SvTransformComponentGetWorldPose(SvTransformComponentRef tc) {
    TRANSFORM_OR_RETURN(tc, (SvPose{{0, 0, 0, 0}, {0, 0, 0, 1}}))
    const math::Trs w = worldTrs(e);
    return {math::toSv4(w.translation), math::toSv(w.rotation)};
}

SvFloat4x4 SvTransformComponentGetWorldMatrix(SvTransformComponentRef tc) {
    TRANSFORM_OR_RETURN(tc, math::toSv(math::Mat4{}))
    return math::toSv(e->worldMatrix());
}

SvPose SvMakeLookAtPose(SvFloat3 eyeIn, SvFloat3 targetIn, SvFloat3 upIn) {
    const math::Vec3 eye = math::fromSv(eyeIn);
    // Points from the target to the eye, so the pose looks along its own negative z axis. For an
    // eye at (0, 0, 5) and a target at the origin, back is (0, 0, 1), right (1, 0, 0) and up (0,
    // 1, 0).
    const math::Vec3 back = math::normalized(eye - math::fromSv(targetIn), {0, 0, 1});
    math::Vec3 right = math::cross(math::normalized(math::fromSv(upIn), {0, 1, 0}), back);
    // An up vector parallel to the view gives a cross product of zero. The y axis then stands in,
    // or the x axis when the view itself runs along y: looking straight down from (0, 5, 0) gives
    // right (0, 0, 1) and up (1, 0, 0).
    if (math::length(right) < 1e-6f)
        right = math::cross(std::fabs(back.y) < 0.99f ? math::Vec3{0, 1, 0} : math::Vec3{1, 0, 0},
                            back);
    right = math::normalized(right, {1, 0, 0});
    // Recomputed because the given up need not be at right angles to the view. Back and right are
    // perpendicular unit vectors, so this one needs no normalizing.
    const math::Vec3 up = math::cross(back, right);
    return {math::toSv4(eye), math::toSv(math::quatFromRotationMatrix(right, up, back))};
}

/* ---- Camera ---- */

SvFloat4x4 SvPerspectiveCameraComponentGetProjection(SvPerspectiveCameraComponentRef camera,
                                                     float aspectRatio) {
    if (!lookupComponent(camera, SvComponentClassPerspectiveCamera, __func__))
        return math::toSv(math::Mat4{});
    // Written as a negated comparison so that NaN fails it too. The error is reported, but a
    // usable projection with ratio 1 is still returned.
    if (!(aspectRatio > 0) || !std::isfinite(aspectRatio)) {
        report(SvErrorInvalidArgument, __func__, "aspect ratio not positive");
        aspectRatio = 1;
    }
    constexpr float kFov = 40.0f * 3.14159265358979f / 180.0f;
    return math::toSv(math::perspective(kFov, aspectRatio, 0.01f, 100.0f));
}

SvCameraViewDescriptorRef
SvCameraViewDescriptorsComponentAddViewDescriptor(SvCameraViewDescriptorsComponentRef c) {
    auto* v = lookupComponentAs<CameraViewDescriptorsComponent>(
        c, SvComponentClassCameraViewDescriptors, __func__);
    if (!v)
        return nullptr;
    auto* d = adopt(new ViewDescriptor(v->entity));
    // The component owns the descriptor from here on and destroys it in its destructor.
    v->descriptors.push_back(d);
    changed(v->entity);
    return handleOf<SvCameraViewDescriptorRef>(d);
}

size_t
SvCameraViewDescriptorsComponentGetViewDescriptorCount(SvCameraViewDescriptorsComponentRef c) {
    auto* v = lookupComponentAs<CameraViewDescriptorsComponent>(
        c, SvComponentClassCameraViewDescriptors, __func__);
    return v ? v->descriptors.size() : 0;
}

void SvCameraViewDescriptorClearSpecifyCommands(SvCameraViewDescriptorRef descriptor) {
    auto* d = lookupAs<ViewDescriptor>(descriptor, __func__);
    if (d && !d->commands.empty()) {
        d->commands.clear();
        changed(d->entity);
    }
}

void SvCameraViewDescriptorAddSpecifyCommandFromLayer(SvCameraViewDescriptorRef descriptor,
                                                      const char* layerName, uint32_t renderLayer,
                                                      uint32_t options) {
    auto* d = lookupAs<ViewDescriptor>(descriptor, __func__);
    if (!d)
        return;
    // Null is tested first because building a std::string from it is undefined.
    if (!layerName || std::string(layerName) != "Color") {
        report(SvErrorNotFound, __func__, "the only camera output layer is \"Color\"");
        return;
    }
    // Layer 0 is refused, which lets SvInspectViewDescriptorRenderLayer use 0 for no command.
    if (renderLayer == 0 || options != 0) {
        report(SvErrorInvalidArgument, __func__, "render layer 0 or options not 0");
        return;
    }
    // Commands accumulate and do not replace one another. After adding layer 1 and then layer 2,
    // inspection still answers 1, so clear the commands before switching.
    d->commands.push_back({layerName, renderLayer});
    changed(d->entity);
}

SvSettingsStructRef SvCameraViewDescriptorCopySettings(SvCameraViewDescriptorRef descriptor) {
    auto* d = lookupAs<ViewDescriptor>(descriptor, __func__);
    if (!d)
        return nullptr;
    auto* s = adopt(new SettingsStruct);
    // A copy of the map: edits to the returned struct reach the descriptor only through
    // SvCameraViewDescriptorSetSettings.
    s->values = d->settings;
    return handleOf<SvSettingsStructRef>(s);
}

void SvCameraViewDescriptorSetSettings(SvCameraViewDescriptorRef descriptor,
                                       SvSettingsStructRef settings) {
    auto* d = lookupAs<ViewDescriptor>(descriptor, __func__);
    auto* s = lookupAs<SettingsStruct>(settings, __func__);
    if (d && s && !sameSettings(d->settings, s->values)) {
        // Replaces the whole map and merges nothing, so a setting missing from the new struct is
        // gone from the descriptor.
        d->settings = s->values;
        changed(d->entity);
    }
}

void SvSettingsStructAddFloat4(SvSettingsStructRef settings, const char* name, SvFloat4 value) {
    auto* s = lookupAs<SettingsStruct>(settings, __func__);
    if (!s)
        return;
    if (!name || !*name) {
        report(SvErrorInvalidArgument, __func__, "a setting needs a name");
        return;
    }
    // A name already present is overwritten. Nothing is announced, because the struct is not tied
    // to any entity.
    s->values[name] = value;
}

/* ---- Inspection ---- */

SvSceneRef SvInspectEntityGetScene(SvEntityRef entity) {
    auto* e = lookupAs<Entity>(entity, __func__);
    return e ? handleOf<SvSceneRef>(e->owningScene()) : nullptr;
}

SvCameraViewDescriptorRef
SvInspectCameraViewDescriptorAtIndex(SvCameraViewDescriptorsComponentRef c, size_t index) {
    auto* v = lookupComponentAs<CameraViewDescriptorsComponent>(
        c, SvComponentClassCameraViewDescriptors, __func__);
    if (!v)
        return nullptr;
    if (index >= v->descriptors.size()) {
        report(SvErrorInvalidArgument, __func__, "index out of range");
        return nullptr;
    }
    return handleOf<SvCameraViewDescriptorRef>(v->descriptors[index]);
}

bool SvInspectViewDescriptorClearColor(SvCameraViewDescriptorRef descriptor, SvFloat4* color) {
    auto* d = lookupAs<ViewDescriptor>(descriptor, __func__);
    if (!d)
        return false;
    auto it = d->settings.find("clearColor");
    if (it == d->settings.end())
        return false;
    // The out pointer may be null when the caller only wants to know whether the colour is set.
    // When the result is false it is left unwritten.
    if (color)
        *color = it->second;
    return true;
}

uint32_t SvInspectViewDescriptorRenderLayer(SvCameraViewDescriptorRef descriptor,
                                            const char* layerName) {
    auto* d = lookupAs<ViewDescriptor>(descriptor, __func__);
    if (!d || !layerName)
        return 0;
    for (const auto& c : d->commands)
        if (c.layerName == layerName)
            return c.renderLayer;
    return 0;
}

} // extern "C"
