#pragma once

// The retained layer tree. A Layer is a plane that flattens its sublayers into itself; a
// TransformLayer draws nothing of its own and keeps its sublayers in the 3D space of the
// nearest plain ancestor (see renderlist.h for how a tree is drawn).
//
// Ownership: layers live in std::shared_ptr (make them with create() or std::make_shared).
// A layer owns its sublayers and its mask; the links back to the superlayer and to the
// layer a mask belongs to are plain pointers that the owner clears when it lets go, so
// they never dangle. Every call is made on the main thread.
//
// Changes: every setter records the change in the current transaction (the implicit one
// of this event-loop turn when none is open, see transaction.h). With actions enabled a
// setter asks the delegate for an action, also when the value does not change, and adds
// the resulting animation under the key's name, replacing a running one.

#include "compositing/animation.h"
#include "compositing/layerproperties.h"

#include <QHash>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace compositing {

class Layer;
struct ActiveAnimation;

// What a delegate answers when a property changes with actions enabled.
class Action {
public:
    enum class Kind {
        noOpinion, // use the default implicit animation
        none,      // do not animate (the null action)
        animation, // add this animation
    };
    static Action noOpinion() { return Action(Kind::noOpinion, {}); }
    static Action nullAction() { return Action(Kind::none, {}); }
    static Action animate(BasicAnimation animation) {
        return Action(Kind::animation, std::move(animation));
    }
    Kind kind() const { return kind_; }
    const BasicAnimation& animation() const { return animation_; }

private:
    Action(Kind kind, BasicAnimation animation) : kind_(kind), animation_(std::move(animation)) {}
    Kind kind_;
    BasicAnimation animation_;
};

// A layer's delegate. Not owned by the layer: a layer whose delegate has been destroyed
// behaves as if it had none.
class LayerDelegate {
public:
    LayerDelegate();
    virtual ~LayerDelegate();
    LayerDelegate(const LayerDelegate&) = delete;
    LayerDelegate& operator=(const LayerDelegate&) = delete;

    // The action for a change of key (a key name or a filter key path) on the layer. The
    // layer already holds the new model value.
    virtual Action actionForKey(Layer& layer, const QString& key);

private:
    friend class Layer;
    std::shared_ptr<int> alive_;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create();
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    virtual bool isTransformLayer() const { return false; }

    // --- Geometry
    const foundation::Rect& bounds() const { return model_.bounds; }
    virtual void setBounds(const foundation::Rect& bounds);
    const foundation::Point& position() const { return model_.position; }
    void setPosition(const foundation::Point& position);
    const foundation::Point& anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(const foundation::Point& anchorPoint);
    double zPosition() const { return model_.zPosition; }
    void setZPosition(double z);
    const foundation::Transform3D& transform() const { return model_.transform; }
    void setTransform(const foundation::Transform3D& transform);
    const foundation::Transform3D& sublayerTransform() const { return model_.sublayerTransform; }
    void setSublayerTransform(const foundation::Transform3D& transform);
    // The bounding box of the transformed bounds in the superlayer's space.
    foundation::Rect frame() const;
    // Sets the bounds' size (through setBounds, keeping the bounds' origin) and the position
    // so that the bounds land on the rectangle; the transform is not considered.
    void setFrame(const foundation::Rect& frame);

    // --- Visibility and compositing
    bool isHidden() const { return model_.hidden; }
    void setHidden(bool hidden);
    float opacity() const { return model_.opacity; }
    void setOpacity(float opacity);
    bool masksToBounds() const { return model_.masksToBounds; }
    void setMasksToBounds(bool masks);
    bool allowsGroupOpacity() const { return model_.allowsGroupOpacity; }
    void setAllowsGroupOpacity(bool allows);
    bool allowsEdgeAntialiasing() const { return model_.allowsEdgeAntialiasing; }
    void setAllowsEdgeAntialiasing(bool allows);
    const std::vector<Filter>& filters() const { return model_.filters; }
    void setFilters(const std::vector<Filter>& filters);
    CompositingFilter compositingFilter() const { return model_.compositingFilter; }
    void setCompositingFilter(CompositingFilter filter);

    // --- Contents
    const foundation::DmImage& contents() const { return model_.contents; }
    void setContents(const foundation::DmImage& contents);
    ContentsGravity contentsGravity() const { return model_.contentsGravity; }
    void setContentsGravity(ContentsGravity gravity);
    const foundation::Rect& contentsRect() const { return model_.contentsRect; }
    void setContentsRect(const foundation::Rect& rect);
    const foundation::Rect& contentsCenter() const { return model_.contentsCenter; }
    void setContentsCenter(const foundation::Rect& rect);
    double contentsScale() const { return model_.contentsScale; }
    virtual void setContentsScale(double scale);
    // Stored only: nothing is rasterized.
    double rasterizationScale() const { return model_.rasterizationScale; }
    virtual void setRasterizationScale(double scale);

    // --- Background, border, corners
    const Color& backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(const Color& color);
    const Color& borderColor() const { return model_.borderColor; }
    void setBorderColor(const Color& color);
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius);
    CornerCurve cornerCurve() const { return model_.cornerCurve; }
    void setCornerCurve(CornerCurve curve);

    // --- Shadow (stored and animated; drawn by renderers that support it)
    const Color& shadowColor() const { return model_.shadowColor; }
    void setShadowColor(const Color& color);
    float shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(float opacity);
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double radius);
    const foundation::Size& shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(const foundation::Size& offset);

    // --- Key paths: every animatable key by name, and "filters.<name>.<input>". Setting
    // goes through the same change and action path as the typed setter; it fails (false)
    // for an unknown path, a filter that the layer does not have or a value of the wrong
    // type.
    std::optional<AnimationValue> valueForKeyPath(const QString& keyPath) const;
    bool setValueForKeyPath(const QString& keyPath, const AnimationValue& value);

    // Free key-value storage (not animated, never drawn).
    QVariant value(const QString& key) const { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value);

    // --- Tree
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const;
    // Each returns false and changes nothing for a null layer, the layer itself, one of its
    // ancestors (a cycle), or a sibling that is not a sublayer. A layer that has another
    // superlayer, or is another layer's mask, is taken from there first.
    bool addSublayer(const std::shared_ptr<Layer>& layer);
    bool insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    bool insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    bool insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void removeFromSuperlayer();

    // The mask: its alpha cuts this layer's flattened drawing; its geometry is in this
    // layer's space. It is not a sublayer. Returns false (and changes nothing) for this
    // layer itself or an ancestor; a layer that is another layer's mask or sublayer is
    // taken from there first.
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    bool setMask(const std::shared_ptr<Layer>& mask);
    // The layer whose mask this is, if any.
    std::shared_ptr<Layer> maskedLayer() const;

    // --- Delegate
    LayerDelegate* delegate() const;
    void setDelegate(LayerDelegate* delegate);

    // --- Layout. A change of the bounds' size marks the layer, and so does a change of its
    // sublayers; a commit lays out every marked layer, superlayers first.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSublayers() {}

    // --- Commit state
    // Whether a transaction that changed the layer has committed since it was made (or
    // since markUncommitted()). Implicit animations of a committed layer start from what
    // the screen shows (the values of the last commit with the animations already started,
    // so a change in flight continues smoothly); those of an uncommitted layer start from
    // the old model value.
    bool hasBeenCommitted() const { return committed_; }
    void markUncommitted() { committed_ = false; }
    // The keys changed since the last commit.
    ChangeMask pendingChanges() const { return changes_; }

    // --- Animations
    // Adds a copy under the key (replacing the one there). False for an empty key, a key
    // path that is not animatable, or values of the wrong type.
    bool addAnimation(const BasicAnimation& animation, const QString& key);
    // The animation under the key, with its resolved begin time and duration.
    std::optional<BasicAnimation> animationForKey(const QString& key) const;
    std::vector<QString> animationKeys() const;
    void removeAnimation(const QString& key);
    virtual void removeAllAnimations();
    // Whether an animation still changes the presentation after the time (or has not
    // started because its transaction has not committed).
    bool hasRunningAnimations(double mediaTime) const;

    // --- Model and presentation
    const LayerProperties& modelValues() const { return model_; }
    // The model with every animation applied at the media time (an animation whose
    // transaction has not committed counts only when it fills backwards, with its
    // from-value).
    Presentation presentation(double mediaTime) const;
    std::optional<AnimationValue> presentationValue(const QString& keyPath, double mediaTime) const;

protected:
    // A typed setter's common path; subclasses overriding setBounds and friends call the
    // base class, which ends here.
    void changeProperty(LayerKey key, const QString& keyPath, const AnimationValue& value);

private:
    friend class TransactionEngine;
    friend struct ActiveAnimation;

    template <typename T> void set(LayerKey key, T LayerProperties::*member, const T& value);
    // The key's value over base at time t; committedOnly leaves out animations whose
    // transaction has not committed (what is on screen).
    std::optional<AnimationValue> evaluateKey(const LayerProperties& base, LayerKey key,
                                              const QString& keyPath, double t,
                                              bool committedOnly) const;
    // What the screen shows for the key now: the from-value of a change. A key path the
    // screen does not have yet reads the model.
    std::optional<AnimationValue> onScreenValue(LayerKey key, const QString& keyPath) const;
    void noteChange(LayerKey key);
    void runAction(LayerKey key, const QString& keyPath,
                   const std::optional<AnimationValue>& oldValue);
    void attachAnimation(std::shared_ptr<ActiveAnimation> animation);
    void detachAnimation(std::size_t index);
    void finishAnimation(ActiveAnimation* animation);
    bool isAncestorOrSelf(const Layer* layer) const;
    void takeFromOwner();
    void insertAt(const std::shared_ptr<Layer>& layer, std::size_t index);
    Layer* parentLink() const { return superlayer_ ? superlayer_ : maskOwner_; }

    LayerProperties model_;
    std::optional<LayerProperties> committedModel_; // the model as of the last commit
    QHash<QString, QVariant> values_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::shared_ptr<Layer> mask_;
    Layer* superlayer_ = nullptr;
    Layer* maskOwner_ = nullptr;
    LayerDelegate* delegate_ = nullptr;
    std::weak_ptr<int> delegateAlive_;
    std::vector<std::shared_ptr<ActiveAnimation>> animations_;
    ChangeMask changes_ = 0;
    bool committed_ = false;
    bool needsLayout_ = false;
    bool inDirtyList_ = false;
};

// A layer that keeps its sublayers in 3D: its plain descendants are planes in the nearest
// plain ancestor's space, drawn nearest last (cut where they cross). It draws no background,
// contents or border and ignores masks, filters, the compositing filter and masks-to-bounds; its
// opacity applies to each descendant.
class TransformLayer : public Layer {
public:
    static std::shared_ptr<TransformLayer> create();
    bool isTransformLayer() const override { return true; }
};

// The matrix from a layer's space into its superlayer's space in the row-vector
// convention: Tr(-A) * transform * Tr(position, zPosition), A = bounds.origin +
// anchorPoint * bounds.size (its superlayer's sublayer transform is not included).
foundation::Transform3D layerToSuperlayer(const LayerProperties& values);
// The superlayer's sublayer transform about its anchor point: Tr(-A) * sublayerTransform
// * Tr(A); the identity when the sublayer transform is the identity.
foundation::Transform3D sublayerTransformAboutAnchor(const LayerProperties& superlayer);

} // namespace compositing
