#pragma once

// The engine's objects behind the C handles, and the handle table. Internal to the library.

#include "skandor/skandor_inspect.h"
#include "skandor/svframe.h"
#include "skandor/svmath.h"

#include <QLoggingCategory>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace skandor::detail {

Q_DECLARE_LOGGING_CATEGORY(lcSkandor)

using Kind = SvHandleKind;

struct Object {
    explicit Object(Kind k, bool isCounted = true) : kind(k), counted(isCounted) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const Kind kind;
    // Counted objects go with their last reference; the others belong to an owner object,
    // which deletes them (and SvRelease refuses them).
    const bool counted;
    std::uint32_t refs = 1;
    std::uint64_t id = 0;
};

// Reports misuse: logs the call and the code, and records it for the inspection calls.
void report(SvError error, const char* function, const char* detail = nullptr);

// Registers a new object and gives it its id (the handle value). The table keeps no
// ownership: counted objects own themselves through their count.
template <typename T> T* adopt(T* object);
void registerObject(Object* object);
// Removes the object from the table; its id becomes stale.
void unregisterObject(Object* object);

// The live object of the handle, or NULL after reporting why.
Object* lookup(const void* handle, Kind kind, const char* function);
template <typename T> T* lookupAs(const void* handle, const char* function) {
    return static_cast<T*>(lookup(handle, T::kKind, function));
}
// As lookup, but NULL is allowed (returns NULL without a report).
template <typename T> T* lookupOptional(const void* handle, const char* function, bool* ok) {
    *ok = true;
    if (!handle)
        return nullptr;
    T* t = lookupAs<T>(handle, function);
    *ok = t != nullptr;
    return t;
}

template <typename Ref> Ref handleOf(const Object* o) {
    return o ? reinterpret_cast<Ref>(static_cast<std::uintptr_t>(o->id)) : nullptr;
}

void retain(Object* o);
void release(Object* o);
// Deletes an owned (uncounted) object.
void destroyOwned(Object* o);

template <typename T> T* adopt(T* object) {
    registerObject(object);
    return object;
}

// A counted pointer to an object, for keepers.
template <typename T> class Retained {
public:
    Retained() = default;
    explicit Retained(T* t) : t_(t) {
        if (t_)
            retain(t_);
    }
    Retained(const Retained& o) : Retained(o.t_) {}
    Retained& operator=(const Retained& o) {
        Retained copy(o);
        std::swap(t_, copy.t_);
        return *this;
    }
    ~Retained() { reset(); }
    void reset() {
        T* t = t_;
        t_ = nullptr;
        if (t)
            release(t);
    }
    T* get() const { return t_; }
    T* operator->() const { return t_; }
    explicit operator bool() const { return t_ != nullptr; }

private:
    T* t_ = nullptr;
};

struct Engine;
struct Entity;
struct Scene;
struct Texture;
struct Material;
struct Asset;
struct ParameterBlock;
struct Mesh;
struct FrameWorkload;

struct ServiceLocator : Object {
    static constexpr Kind kKind = SvHandleKindServiceLocator;
    explicit ServiceLocator(Engine* e) : Object(kKind, false), engine(e) {}
    Engine* engine;
};

struct RenderManager : Object {
    static constexpr Kind kKind = SvHandleKindRenderManager;
    explicit RenderManager(Engine* e) : Object(kKind, false), engine(e) {}
    Engine* engine;
    std::map<std::uint32_t, SvDrawableLayer*> layers;
    std::uint64_t currentWorkload = 0; // the id of the workload being recorded
};

struct AssetManager : Object {
    static constexpr Kind kKind = SvHandleKindAssetManager;
    explicit AssetManager(Engine* e) : Object(kKind, false), engine(e) {}
    ~AssetManager() override;
    Engine* engine;
    Material* edgeBevelMaterial = nullptr; // one built-in material, held once
};

struct ECSManager : Object {
    static constexpr Kind kKind = SvHandleKindECSManager;
    explicit ECSManager(Engine* e) : Object(kKind, false), engine(e) {}
    ~ECSManager() override;
    void clear();
    void add(Scene* s);
    void remove(Scene* s);
    Engine* engine;
    bool defaultSystems = false;
    std::vector<Scene*> scenes; // retained
};

struct Engine : Object {
    static constexpr Kind kKind = SvHandleKindEngine;
    Engine();
    ~Engine() override;
    void stop();
    void tick();
    // Frames are drawn on demand: when something this engine draws has changed since the
    // last frame, or when a frame was asked for. Otherwise the loop sleeps.
    void changed();
    void requestFrame();
    bool framePending() const { return frameRequested || changes != drawnChanges; }
    void wake();  // starts the loop's timer when running and asleep
    void sleep(); // stops it; the engine stays running

    ServiceLocator* locator;
    RenderManager* renderManager;
    AssetManager* assetManager;
    ECSManager* ecs;
    bool initialized = false;
    bool running = false;
    SvEngineConfigEx config{};
    SvEngineCallback update = nullptr;
    SvEngineCallback render = nullptr;
    std::uint64_t frameCount = 0;
    std::uint64_t changes = 1; // ahead of drawnChanges: nothing has been drawn yet
    std::uint64_t drawnChanges = 0;
    bool frameRequested = false;
    int timer = 0; // the frame driver's timer while the loop is awake
    int intervalMs = 16;
    std::uint64_t framesInStatistics = 0;
    double statisticsStart = 0;
    double statisticsBusy = 0;
};

struct Scene : Object {
    static constexpr Kind kKind = SvHandleKindScene;
    Scene() : Object(kKind) {}
    ~Scene() override;
    std::string name;
    std::vector<Entity*> entities;    // top level, retained
    std::vector<ECSManager*> systems; // the entity systems it takes part in
};

struct Component : Object {
    static constexpr Kind kKind = SvHandleKindComponent;
    Component(SvComponentClass c, Entity* e) : Object(kKind, false), componentClass(c), entity(e) {}
    const SvComponentClass componentClass;
    Entity* const entity;
};

struct ViewDescriptor : Object {
    static constexpr Kind kKind = SvHandleKindCameraViewDescriptor;
    explicit ViewDescriptor(Entity* e) : Object(kKind, false), entity(e) {}
    Entity* const entity;
    struct Command {
        std::string layerName;
        std::uint32_t renderLayer;
    };
    std::vector<Command> commands;
    std::map<std::string, SvFloat4> settings;
};

struct CameraViewDescriptorsComponent : Component {
    using Component::Component;
    ~CameraViewDescriptorsComponent() override;
    std::vector<ViewDescriptor*> descriptors; // owned
};

struct ImageBasedLightComponent : Component {
    using Component::Component;
    Retained<Asset> asset;
    float intensityExponent = 0;
};

struct MeshComponent : Component {
    using Component::Component;
    std::vector<Retained<Material>> materials;
    Retained<Mesh> mesh;
};

struct BlockArrayComponent : Component {
    using Component::Component;
    std::vector<Retained<ParameterBlock>> blocks;
};

struct FunctionConstantsComponent : Component {
    using Component::Component;
    SvFunctionConstants flags{false, false, false};
};

struct Entity : Object {
    static constexpr Kind kKind = SvHandleKindEntity;
    Entity() : Object(kKind) {}
    ~Entity() override;

    math::Mat4 localMatrix() const { return math::compose(local); }
    math::Mat4 worldMatrix() const;
    math::Mat4 parentWorldMatrix() const;
    Scene* owningScene() const;
    Component* component(SvComponentClass c) const;
    void detachFromParentOrScene();

    std::string name;
    Entity* parent = nullptr;      // weak; the parent retains this one
    Scene* scene = nullptr;        // set while this is a top-level entity of a scene
    std::vector<Entity*> children; // retained
    math::Trs local;
    std::array<Component*, 8> components{}; // owned, by class
};

struct SettingsStruct : Object {
    static constexpr Kind kKind = SvHandleKindSettingsStruct;
    SettingsStruct() : Object(kKind) {}
    std::map<std::string, SvFloat4> values;
};

struct Asset : Object {
    static constexpr Kind kKind = SvHandleKindAsset;
    enum class Type { ImageBasedLight, RenderGraphEmitter };
    explicit Asset(Type t) : Object(kKind), type(t) {}
    const Type type;
    std::string path;
    bool loaded = false;
    std::set<std::uint64_t> providers; // ids of render managers
};

struct Material : Object {
    static constexpr Kind kKind = SvHandleKindMaterial;
    Material() : Object(kKind) {}
};

struct Texture : Object {
    static constexpr Kind kKind = SvHandleKindTexture;
    explicit Texture(std::shared_ptr<const TextureData> d) : Object(kKind), data(std::move(d)) {}
    std::shared_ptr<const TextureData> data;
};

struct EdgeBevelTextures : Object {
    static constexpr Kind kKind = SvHandleKindEdgeBevelTextures;
    EdgeBevelTextures() : Object(kKind) {}
    Retained<Texture> distanceField;
};

struct ParameterBlock : Object {
    static constexpr Kind kKind = SvHandleKindMaterialParameterBlock;
    explicit ParameterBlock(std::uint64_t engineId) : Object(kKind), engine(engineId) {}
    const std::uint64_t engine; // the id of the engine whose render manager made it
    Retained<Material> material;
    EdgeBevelValues values;
    Retained<Texture> baseColor;
    Retained<EdgeBevelTextures> edgeBevel;
    Retained<Texture> shadowDistanceField;
};

struct PlatterMeshDescriptor : Object {
    static constexpr Kind kKind = SvHandleKindPlatterMeshDescriptor;
    PlatterMeshDescriptor() : Object(kKind) {}
    float width = 0, height = 0, cornerRadius = 0, frontBevel = 0, flatDepth = 0, backBevel = 0;
    float metersPerPoint = 1;
    std::uint32_t cornerSegments = 1, bevelSegments = 1;
};

struct Mesh : Object {
    static constexpr Kind kKind = SvHandleKindMesh;
    explicit Mesh(std::shared_ptr<const MeshData> d) : Object(kKind), data(std::move(d)) {}
    std::shared_ptr<const MeshData> data;
};

struct CombinedDescriptor : Object {
    static constexpr Kind kKind = SvHandleKindCombinedSDFDescriptor;
    CombinedDescriptor() : Object(kKind) {}
    int width = 0, height = 0;
    struct Layer {
        Retained<Texture> field;
        SvAffineTransform2D transform;
    };
    std::vector<Layer> layers;
};

struct FrameSettings : Object {
    static constexpr Kind kKind = SvHandleKindFrameSettings;
    FrameSettings() : Object(kKind) {}
    double totalTime = 0;
};

struct FrameWorkload : Object {
    static constexpr Kind kKind = SvHandleKindFrameWorkload;
    FrameWorkload() : Object(kKind) {}
    std::uint64_t renderManager = 0; // id; the engine may be gone by commit
    bool configured = false;
    bool committed = false;
    double totalTime = 0;
    std::vector<std::shared_ptr<const FramePass>> passes;
};

// Registry of live drawables, so that a destroyed one leaves every render manager.
void forgetDrawable(SvDrawableLayer* layer);
// Asks every engine that draws into the drawable for a frame (it was shown or resized).
void drawableNeedsFrame(SvDrawableLayer* layer);

// Tells the engines that draw the object that it changed, so that they draw a frame. An
// entity outside every scene, or a scene outside every engine's entity systems, is drawn
// by none. Setters call these only when the stored value differs from the previous one.
void changed(const Scene* scene);
void changed(const Entity* entity);
void changed(const ParameterBlock* block);

// Built in the mesh and texture units.
std::shared_ptr<const MeshData> buildPlatterMesh(const PlatterMeshDescriptor& d);
std::shared_ptr<const TextureData> makeBaseColor(const SvBitmap& bitmap, std::string label);
std::shared_ptr<const TextureData> makeDistanceField(const SvBitmap& bitmap);
std::shared_ptr<const TextureData> combineDistanceFields(const CombinedDescriptor& d);
// Checks a bitmap's size, row length and pointer; reports and returns false when unusable.
bool checkBitmap(const SvBitmap* bitmap, const char* function);

// Records the passes of one frame for every camera of the render manager's scenes.
std::vector<std::shared_ptr<const FramePass>> recordFrame(RenderManager* rm);

} // namespace skandor::detail
