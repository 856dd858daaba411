#pragma once

// Entities over the engine's core entities. An Entity owns its core entity (one reference,
// released with it) and keeps its children; a child refers to its parent weakly. Make
// entities with std::make_shared: parenting needs shared ownership. Main thread only.
// Existing entities never need the shared engine.

#include "ombrix/transform.h"
#include "skandor/skandor.h"

#include <memory>
#include <vector>

namespace ombrix {

class Entity : public std::enable_shared_from_this<Entity> {
public:
    Entity();
    virtual ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    SvEntityRef coreEntity() const { return core_; }

    // The parent at core level: the Entity that holds this one, or, when the parent was
    // set on the core entities directly, an Entity for that core entity (which then holds
    // a reference to it). None without a parent.
    std::shared_ptr<Entity> parent() const;
    const std::vector<std::shared_ptr<Entity>>& children() const { return children_; }

    // Makes this entity the child's parent, taking it from its previous parent. Without
    // preserving, the child keeps its local transform (and moves with its new parent);
    // preserving keeps its world transform. Adding an ancestor or itself does nothing.
    void addChild(const std::shared_ptr<Entity>& child, bool preservingWorldTransform);
    // Leaves the parent, at core level too; does nothing when there is no parent (also
    // when the parent is gone).
    void removeFromParent(bool preservingWorldTransform);

    Transform transform() const;
    void setTransform(const Transform& transform);
    Float4x4 worldMatrix() const;

protected:
    // Wraps a core entity, taking one reference of its own.
    struct Adopt {};
    Entity(SvEntityRef core, Adopt);

private:
    static std::shared_ptr<Entity> forCore(SvEntityRef core);
    SvEntityRef core_ = nullptr;
    SvTransformComponentRef transform_ = nullptr;
    std::weak_ptr<Entity> parent_;
    std::vector<std::shared_ptr<Entity>> children_;
};

// An entity that can be drawn: its core entity carries a mesh component, a parameter
// block array and function constants.
class ModelEntity : public Entity {
public:
    ModelEntity();
};

} // namespace ombrix
