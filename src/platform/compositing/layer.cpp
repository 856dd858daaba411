/*
 * Holds the layer tree and each layer's model values, and works out what animations make of them
 * at a given time. A setter writes the model, marks the layer dirty with the TransactionEngine
 * and, unless the transaction disables actions, lets the delegate's action start an animation.
 * Animations never write the model: presentation() and evaluateKey() lay them over a copy in list
 * order. Parents and mask owners hold their layers by shared pointer, while the links back are
 * raw, so every tree change has to update both sides.
 */
#include "compositing/layer.h"

#include "compositing/compositinglog.h"
#include "compositing/layerkeys_p.h"
#include "compositing/mediaclock.h"
#include "compositing/transaction.h"
#include "compositing/transactionengine_p.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace compositing {

using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

// The token's lifetime is the delegate's own: layers keep a weak pointer to it and so notice when
// the delegate is gone, without owning it.
LayerDelegate::LayerDelegate() : alive_(std::make_shared<int>(0)) {}
LayerDelegate::~LayerDelegate() = default;

Action LayerDelegate::actionForKey(Layer&, const QString&) {
    return Action::noOpinion();
}

namespace {
// Can be called repeatedly: a timer of 0 means none is pending, and if the clock no longer exists
// only the number is reset.
void cancelTimer(ActiveAnimation& a) {
    if (auto clock = a.clock.lock(); clock && a.timer)
        clock->cancel(a.timer);
    a.timer = 0;
}
} // namespace

std::shared_ptr<Layer> Layer::create() {
    return std::make_shared<Layer>();
}

std::shared_ptr<TransformLayer> TransformLayer::create() {
    return std::make_shared<TransformLayer>();
}

Layer::Layer() = default;

Layer::~Layer() {
    // The engine was handed this raw pointer by noteDirty() and noteNeedsLayout(), so it has to
    // forget the layer before anything else is torn down.
    TransactionEngine::instance().forget(this);
    // The list is emptied before the animations are released, so whatever release() sets off finds
    // no animation and no layer link left here.
    auto animations = std::move(animations_);
    animations_.clear();
    for (auto& a : animations) {
        a->layer = nullptr;
        cancelTimer(*a);
        a->release();
    }
    // Sublayers and the mask can outlive this layer when others hold them, and their raw back
    // links would then dangle.
    for (auto& s : sublayers_)
        s->superlayer_ = nullptr;
    if (mask_)
        mask_->maskOwner_ = nullptr;
}

// --- Change path

void Layer::noteChange(LayerKey key) {
    changes_ |= changeBit(key);
    TransactionEngine::instance().noteDirty(this);
}

// The way in for properties that can be given by key path. The order matters: the start value is
// read, then the model is written, then the change is noted, and the action runs last, so the
// delegate already sees the new model value.
void Layer::changeProperty(LayerKey key, const QString& keyPath, const AnimationValue& value) {
    const bool actions = !Transaction::disableActions();
    std::optional<AnimationValue> from;
    if (actions) {
        // From-values are taken before the change: what is on screen for a committed layer,
        // the old model value for one that has never been committed.
        from = committed_ ? onScreenValue(key, keyPath) : readValue(model_, key, keyPath);
    }
    // A value the model does not accept ends here, without a dirty mark or an action.
    if (!applyValue(model_, key, keyPath, value))
        return;
    noteChange(key);
    if (actions)
        runAction(key, keyPath, from);
}

// Writes a whole member directly, for properties set without a start value. The action still runs,
// but runAction() goes no further than asking the delegate if the key cannot be animated.
template <typename T> void Layer::set(LayerKey key, T LayerProperties::*member, const T& value) {
    model_.*member = value;
    noteChange(key);
    if (!Transaction::disableActions())
        runAction(key, keyName(key), std::nullopt);
}

void Layer::runAction(LayerKey key, const QString& keyPath,
                      const std::optional<AnimationValue>& from) {
    // The delegate is asked before the animatable check, so it hears of changes that cannot
    // animate too. An action of another kind than animation that passes the check starts from a
    // default BasicAnimation, whose gaps addAnimation() fills.
    LayerDelegate* d = delegate();
    const Action action = d ? d->actionForKey(*this, keyPath) : Action::noOpinion();
    if (action.kind() == Action::Kind::none || !isAnimatable(key, keyPath))
        return;
    BasicAnimation animation;
    if (action.kind() == Action::Kind::animation)
        animation = action.animation();
    if (animation.keyPath.isEmpty())
        animation.keyPath = keyPath;
    // The captured value belongs to the changed property. If the delegate answers a position
    // change with an opacity animation, a position must not become its start value.
    if (!animation.from && animation.keyPath == keyPath)
        animation.from = from;
    // The animation is stored under the path that changed, even if it animates another one, so the
    // next change of the same property replaces it instead of piling up.
    addAnimation(animation, keyPath);
}

// --- Typed setters

void Layer::setBounds(const Rect& bounds) {
    // Compared before the model is overwritten. Moving just the origin, as when scrolling,
    // requests no layout.
    const bool resized = bounds.size != model_.bounds.size;
    changeProperty(LayerKey::bounds, keyName(LayerKey::bounds), bounds);
    if (resized)
        setNeedsLayout();
}
void Layer::setPosition(const Point& p) {
    changeProperty(LayerKey::position, keyName(LayerKey::position), p);
}
void Layer::setAnchorPoint(const Point& p) {
    changeProperty(LayerKey::anchorPoint, keyName(LayerKey::anchorPoint), p);
}
void Layer::setZPosition(double z) {
    changeProperty(LayerKey::zPosition, keyName(LayerKey::zPosition), z);
}
void Layer::setTransform(const Transform3D& t) {
    changeProperty(LayerKey::transform, keyName(LayerKey::transform), t);
}
void Layer::setSublayerTransform(const Transform3D& t) {
    changeProperty(LayerKey::sublayerTransform, keyName(LayerKey::sublayerTransform), t);
}
void Layer::setHidden(bool hidden) {
    set(LayerKey::hidden, &LayerProperties::hidden, hidden);
}
void Layer::setOpacity(float opacity) {
    changeProperty(LayerKey::opacity, keyName(LayerKey::opacity), opacity);
}
void Layer::setMasksToBounds(bool masks) {
    set(LayerKey::masksToBounds, &LayerProperties::masksToBounds, masks);
}
void Layer::setAllowsGroupOpacity(bool allows) {
    set(LayerKey::allowsGroupOpacity, &LayerProperties::allowsGroupOpacity, allows);
}
void Layer::setAllowsEdgeAntialiasing(bool allows) {
    set(LayerKey::allowsEdgeAntialiasing, &LayerProperties::allowsEdgeAntialiasing, allows);
}
void Layer::setFilters(const std::vector<Filter>& filters) {
    set(LayerKey::filters, &LayerProperties::filters, filters);
}
void Layer::setCompositingFilter(CompositingFilter filter) {
    set(LayerKey::compositingFilter, &LayerProperties::compositingFilter, filter);
}
void Layer::setContents(const foundation::DmImage& contents) {
    changeProperty(LayerKey::contents, keyName(LayerKey::contents), contents);
}
void Layer::setContentsGravity(ContentsGravity gravity) {
    set(LayerKey::contentsGravity, &LayerProperties::contentsGravity, gravity);
}
void Layer::setContentsRect(const Rect& rect) {
    changeProperty(LayerKey::contentsRect, keyName(LayerKey::contentsRect), rect);
}
void Layer::setContentsCenter(const Rect& rect) {
    changeProperty(LayerKey::contentsCenter, keyName(LayerKey::contentsCenter), rect);
}
void Layer::setContentsScale(double scale) {
    changeProperty(LayerKey::contentsScale, keyName(LayerKey::contentsScale), scale);
}
void Layer::setRasterizationScale(double scale) {
    changeProperty(LayerKey::rasterizationScale, keyName(LayerKey::rasterizationScale), scale);
}
void Layer::setBackgroundColor(const Color& color) {
    changeProperty(LayerKey::backgroundColor, keyName(LayerKey::backgroundColor), color);
}
void Layer::setBorderColor(const Color& color) {
    changeProperty(LayerKey::borderColor, keyName(LayerKey::borderColor), color);
}
void Layer::setBorderWidth(double width) {
    changeProperty(LayerKey::borderWidth, keyName(LayerKey::borderWidth), width);
}
void Layer::setCornerRadius(double radius) {
    changeProperty(LayerKey::cornerRadius, keyName(LayerKey::cornerRadius), radius);
}
void Layer::setCornerCurve(CornerCurve curve) {
    set(LayerKey::cornerCurve, &LayerProperties::cornerCurve, curve);
}
void Layer::setShadowColor(const Color& color) {
    changeProperty(LayerKey::shadowColor, keyName(LayerKey::shadowColor), color);
}
void Layer::setShadowOpacity(float opacity) {
    changeProperty(LayerKey::shadowOpacity, keyName(LayerKey::shadowOpacity), opacity);
}
void Layer::setShadowRadius(double radius) {
    changeProperty(LayerKey::shadowRadius, keyName(LayerKey::shadowRadius), radius);
}
void Layer::setShadowOffset(const Size& offset) {
    changeProperty(LayerKey::shadowOffset, keyName(LayerKey::shadowOffset), offset);
}

// The frame is not stored but derived: the smallest upright rectangle around the four transformed
// corners of the bounds. With bounds of 100 x 50, anchor point (0.5, 0.5), position (200, 100) and
// a quarter turn, it is x 175, y 50, width 50, height 100.
Rect Layer::frame() const {
    const Transform3D m = layerToSuperlayer(model_);
    const Rect& b = model_.bounds;
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const Point& p : {Point{b.minX(), b.minY()}, Point{b.maxX(), b.minY()},
                           Point{b.minX(), b.maxY()}, Point{b.maxX(), b.maxY()}}) {
        const auto q = m.map(p);
        // A corner the matrix cannot map to a point leaves no usable box, so the result is an
        // empty rectangle at the position.
        if (!q)
            return Rect{model_.position, Size{}};
        minX = std::min(minX, q->x);
        minY = std::min(minY, q->y);
        maxX = std::max(maxX, q->x);
        maxY = std::max(maxY, q->y);
    }
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

// Sets size and position so that frame() gives the rectangle back under an identity transform; the
// transform itself is not taken into account. For frame (10, 20, 100, 50) and anchor point (0.5,
// 0.5) the position becomes (60, 45). The bounds origin is kept.
void Layer::setFrame(const Rect& frame) {
    setBounds(Rect{model_.bounds.origin, frame.size});
    setPosition(Point{frame.x() + model_.anchorPoint.x * frame.width(),
                      frame.y() + model_.anchorPoint.y * frame.height()});
}

// Reads the model, so a running animation does not show in the result; presentationValue()
// includes it.
std::optional<AnimationValue> Layer::valueForKeyPath(const QString& keyPath) const {
    const auto key = keyForPath(keyPath);
    if (!key)
        return std::nullopt;
    return readValue(model_, *key, keyPath);
}

bool Layer::setValueForKeyPath(const QString& keyPath, const AnimationValue& value) {
    const auto key = keyForPath(keyPath);
    // The kind is checked up front because the std::get calls below throw on a value of another
    // type.
    if (!key || !isAnimatable(*key) || !sameKind(value, valueKind(*key)))
        return false;
    switch (*key) {
    // Bounds must go through its setter, which also requests layout when the size changes;
    // changeProperty() alone would not.
    case LayerKey::bounds:
        setBounds(std::get<Rect>(value));
        return true;
    case LayerKey::contentsScale:
        setContentsScale(std::get<double>(value));
        return true;
    case LayerKey::rasterizationScale:
        setRasterizationScale(std::get<double>(value));
        return true;
    case LayerKey::filters:
        // A path that finds nothing in the current filters is refused here, since changeProperty()
        // reports no failure and the caller would be told the value was set.
        if (!readValue(model_, *key, keyPath))
            return false;
        break;
    default:
        break;
    }
    changeProperty(*key, keyPath, value);
    return true;
}

// Free-form values are noted as a change but run no action.
void Layer::setValue(const QString& key, const QVariant& value) {
    values_.insert(key, value);
    noteChange(LayerKey::values);
}

// --- Tree

std::shared_ptr<Layer> Layer::superlayer() const {
    // The raw link is turned into an owning pointer through weak_from_this(), so the result is
    // null for a superlayer that no shared_ptr owns, even though the link is set.
    return superlayer_ ? superlayer_->weak_from_this().lock() : nullptr;
}

std::shared_ptr<Layer> Layer::maskedLayer() const {
    return maskOwner_ ? maskOwner_->weak_from_this().lock() : nullptr;
}

// Walks upwards from this layer, so it tells whether the argument is this layer or lies above it.
// A null argument gives false.
bool Layer::isAncestorOrSelf(const Layer* layer) const {
    for (const Layer* p = this; p; p = p->parentLink())
        if (p == layer)
            return true;
    return false;
}

// Detaches the layer from its superlayer or from the layer it masks. Erasing the entry may drop
// the last reference, so the caller must hold one of its own for the duration of the call.
void Layer::takeFromOwner() {
    if (Layer* parent = superlayer_) {
        auto& subs = parent->sublayers_;
        const auto it = std::find_if(subs.begin(), subs.end(),
                                     [this](const auto& s) { return s.get() == this; });
        // The back link goes first, so code run by the parent's action below already finds this
        // layer without a superlayer.
        superlayer_ = nullptr;
        if (it != subs.end())
            subs.erase(it);
        parent->noteChange(LayerKey::sublayers);
        parent->setNeedsLayout();
        if (!Transaction::disableActions())
            parent->runAction(LayerKey::sublayers, keyName(LayerKey::sublayers), std::nullopt);
    }
    if (Layer* owner = maskOwner_) {
        maskOwner_ = nullptr;
        owner->mask_.reset();
        owner->noteChange(LayerKey::mask);
    }
}

void Layer::insertAt(const std::shared_ptr<Layer>& layer, std::size_t index) {
    // Moving a layer within its own parent shifts the later siblings down by one once it is taken
    // out. To put A before C in [A, B, C] the index is 2; it becomes 1, and inserting into [B, C]
    // gives [B, A, C].
    if (layer->superlayer_ == this) {
        const auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        if (it != sublayers_.end() && std::size_t(it - sublayers_.begin()) < index)
            --index;
    }
    layer->takeFromOwner();
    // Limited after the removal, when the list has its final length; an index past the end
    // appends.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + std::ptrdiff_t(index), layer);
    layer->superlayer_ = this;
    noteChange(LayerKey::sublayers);
    setNeedsLayout();
    if (!Transaction::disableActions())
        runAction(LayerKey::sublayers, keyName(LayerKey::sublayers), std::nullopt);
}

bool Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    return insertSublayer(layer, sublayers_.size());
}

bool Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    // Adopting itself or an ancestor would close a loop of owning pointers, which would never be
    // freed and would keep walks up the tree from ending. A null layer is refused without a
    // warning.
    if (!layer || isAncestorOrSelf(layer.get())) {
        if (layer)
            qCWarning(lcCompositing) << "refused to add a layer to itself or to a descendant";
        return false;
    }
    insertAt(layer, index);
    return true;
}

// Uses the sibling's own index, so the layer takes its place and the sibling moves up by one. A
// sibling that is not a sublayer here, null included, gives false.
bool Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    const auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                                 [sibling](const auto& s) { return s.get() == sibling; });
    if (it == sublayers_.end() || layer.get() == sibling)
        return false;
    return insertSublayer(layer, std::size_t(it - sublayers_.begin()));
}

// One past the sibling's index: above A in [A, B] means index 1, between the two.
bool Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    const auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                                 [sibling](const auto& s) { return s.get() == sibling; });
    if (it == sublayers_.end() || layer.get() == sibling)
        return false;
    return insertSublayer(layer, std::size_t(it - sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
    if (!superlayer_)
        return;
    // The superlayer's list may hold the last reference; without this one the layer could be
    // destroyed while takeFromOwner() is still running on it.
    const auto keepAlive = weak_from_this().lock();
    takeFromOwner();
}

bool Layer::setMask(const std::shared_ptr<Layer>& mask) {
    if (mask == mask_)
        return true;
    if (mask && isAncestorOrSelf(mask.get())) {
        qCWarning(lcCompositing) << "refused a layer or one of its ancestors as its mask";
        return false;
    }
    // A layer has one owner at a time, so the new mask first leaves its superlayer or the layer it
    // masked until now.
    if (mask)
        mask->takeFromOwner();
    if (mask_)
        mask_->maskOwner_ = nullptr;
    const auto old = std::move(mask_); // released after the links are consistent
    mask_ = mask;
    if (mask_)
        mask_->maskOwner_ = this;
    noteChange(LayerKey::mask);
    if (!Transaction::disableActions())
        runAction(LayerKey::mask, keyName(LayerKey::mask), std::nullopt);
    return true;
}

LayerDelegate* Layer::delegate() const {
    // An expired token means the delegate was destroyed without being unset, and its raw pointer
    // must no longer be used.
    return delegate_ && !delegateAlive_.expired() ? delegate_ : nullptr;
}

void Layer::setDelegate(LayerDelegate* delegate) {
    delegate_ = delegate;
    delegateAlive_ = delegate ? delegate->alive_ : std::weak_ptr<int>();
}

// --- Layout

void Layer::setNeedsLayout() {
    needsLayout_ = true;
    TransactionEngine::instance().noteNeedsLayout(this);
}

void Layer::layoutIfNeeded() {
    const auto keepAlive = weak_from_this().lock();
    if (needsLayout_) {
        // Cleared before the call, so a request made during layoutSublayers() stays pending
        // instead of being lost.
        needsLayout_ = false;
        layoutSublayers();
    }
    // Taken after this layer's own layout, so sublayers it has just added are included. Iterating
    // over a copy lets a sublayer's layout change the tree and keeps the listed layers alive
    // meanwhile.
    const auto subs = sublayers_;
    for (const auto& s : subs)
        s->layoutIfNeeded();
    if (const auto m = mask_)
        m->layoutIfNeeded();
}

// --- Animations

bool Layer::addAnimation(const BasicAnimation& animation, const QString& key) {
    const auto layerKey = keyForPath(animation.keyPath);
    if (key.isEmpty() || !layerKey || !isAnimatable(*layerKey, animation.keyPath)) {
        qCWarning(lcCompositing) << "refused an animation of" << animation.keyPath << "under"
                                 << key;
        return false;
    }
    // Serves purely as a sample of the type the property holds; its value is not used.
    const AnimationValue kind = valueKind(*layerKey);
    if ((animation.from && !sameKind(*animation.from, kind)) ||
        (animation.to && !sameKind(*animation.to, kind))) {
        qCWarning(lcCompositing) << "refused an animation of" << animation.keyPath
                                 << "with values of another type";
        return false;
    }
    auto a = std::make_shared<ActiveAnimation>();
    a->key = key;
    a->layerKey = *layerKey;
    a->animation = animation;
    // The animation's own duration wins over the transaction's. A negative, infinite or NaN
    // duration becomes 0.
    const double duration = animation.duration.value_or(Transaction::animationDuration());
    a->animation.duration = std::isfinite(duration) ? std::max(0.0, duration) : 0.0;
    if (!std::isfinite(a->animation.beginTime))
        a->animation.beginTime = 0;
    if (!a->animation.timingFunction)
        a->animation.timingFunction =
            Transaction::timingFunction().value_or(TimingFunction::defaultEase());
    // Fixed now, before attachAnimation() removes an animation under the same key, so a
    // replacement starts from where the old one stands on screen. A missing end value is left open
    // and read from the model at each evaluation, so it follows later changes.
    if (!a->animation.from)
        a->animation.from = committed_ ? onScreenValue(*layerKey, animation.keyPath)
                                       : readValue(model_, *layerKey, animation.keyPath);
    attachAnimation(std::move(a));
    return true;
}

// Keeps keys unique within the list. A replacement goes to the end rather than into the old slot,
// which matters because later animations win over earlier ones on the same path.
void Layer::attachAnimation(std::shared_ptr<ActiveAnimation> animation) {
    const auto it = std::find_if(animations_.begin(), animations_.end(),
                                 [&](const auto& a) { return a->key == animation->key; });
    if (it != animations_.end())
        detachAnimation(std::size_t(it - animations_.begin()));
    animation->layer = this;
    animations_.push_back(animation);
    TransactionEngine::instance().animationAdded(animation);
    noteChange(LayerKey::animations);
}

void Layer::detachAnimation(std::size_t index) {
    // This copy keeps the animation alive after it leaves the list, until release() has returned.
    // No change is noted here; callers that need one do so themselves.
    auto a = animations_[index];
    animations_.erase(animations_.begin() + std::ptrdiff_t(index));
    a->layer = nullptr;
    cancelTimer(*a);
    a->release();
}

void Layer::finishAnimation(ActiveAnimation* animation) {
    animation->ended = true;
    // Searched by pointer, not by key: the animation may have been replaced meanwhile, and its
    // successor under the same key must stay.
    const auto it = std::find_if(animations_.begin(), animations_.end(),
                                 [&](const auto& a) { return a.get() == animation; });
    if (it == animations_.end())
        return;
    if (animation->animation.removedOnCompletion)
        detachAnimation(std::size_t(it - animations_.begin()));
    else
        animation->release();
}

std::optional<BasicAnimation> Layer::animationForKey(const QString& key) const {
    for (const auto& a : animations_) {
        if (a->key != key)
            continue;
        BasicAnimation copy = a->animation;
        // The copy carries the begin time actually in effect, or 0 while none is settled.
        copy.beginTime = a->begin().value_or(0);
        return copy;
    }
    return std::nullopt;
}

std::vector<QString> Layer::animationKeys() const {
    std::vector<QString> keys;
    keys.reserve(animations_.size());
    for (const auto& a : animations_)
        keys.push_back(a->key);
    return keys;
}

void Layer::removeAnimation(const QString& key) {
    const auto it = std::find_if(animations_.begin(), animations_.end(),
                                 [&](const auto& a) { return a->key == key; });
    if (it == animations_.end())
        return;
    detachAnimation(std::size_t(it - animations_.begin()));
    noteChange(LayerKey::animations);
}

void Layer::removeAllAnimations() {
    if (animations_.empty())
        return;
    // Taken from the back, so no remaining entry has to move, and one change is noted for the
    // whole batch.
    while (!animations_.empty())
        detachAnimation(animations_.size() - 1);
    noteChange(LayerKey::animations);
}

bool Layer::hasRunningAnimations(double mediaTime) const {
    for (const auto& a : animations_) {
        if (a->ended)
            continue;
        const auto begin = a->begin();
        // An animation whose begin is not settled counts as running, as does one still due to
        // start. The end is exclusive: begun at 10 with duration 0.25, it runs at 10.2 but not at
        // 10.25.
        if (!begin || mediaTime < *begin + a->duration())
            return true;
    }
    return false;
}

// --- Presentation

Presentation Layer::presentation(double t) const {
    // Starts from the model values and applies the animations in list order, so the last one on a
    // path decides. Each works from its own end points, not from the result of those before it.
    Presentation p{model_, std::nullopt};
    for (const auto& a : animations_) {
        const auto progress = a->progress(t);
        if (!progress)
            continue;
        const QString& path = a->animation.keyPath;
        const auto modelValue = readValue(model_, a->layerKey, path);
        const auto from = a->animation.from ? a->animation.from : modelValue;
        const auto to = a->animation.to ? a->animation.to : modelValue;
        if (!from || !to)
            continue;
        if (a->layerKey == LayerKey::contents) {
            const auto& a0 = std::get<foundation::DmImage>(*from);
            const auto& b0 = std::get<foundation::DmImage>(*to);
            // The end image becomes the contents at once, and the start image is passed along with
            // the fraction reached. At 0.3 that is the new image with a fade from the old one at
            // 0.3; a progress of 1.1 is clamped to 1 and leaves no fade, also removing one set by
            // an earlier animation.
            p.values.contents = b0;
            const double f = std::clamp(*progress, 0.0, 1.0);
            if (f < 1 && a0 != b0)
                p.contentsFade = ContentsFade{a0, f};
            else
                p.contentsFade.reset();
            continue;
        }
        applyValue(p.values, a->layerKey, path, interpolate(*from, *to, *progress));
    }
    return p;
}

std::optional<AnimationValue> Layer::presentationValue(const QString& keyPath, double t) const {
    const auto key = keyForPath(keyPath);
    if (!key)
        return std::nullopt;
    // Evaluated over the current model and including animations without a settled begin, unlike
    // onScreenValue().
    return evaluateKey(model_, *key, keyPath, t, false);
}

std::optional<AnimationValue> Layer::onScreenValue(LayerKey key, const QString& keyPath) const {
    // Uses the model as last committed, if there is one, at the current media time: model changes
    // made since are not visible yet and must not become start values.
    if (auto shown = evaluateKey(committedModel_ ? *committedModel_ : model_, key, keyPath,
                                 mediaTime(), true))
        return shown;
    // Not on screen yet (a filter added since the last commit): the value it was given.
    return readValue(model_, key, keyPath);
}

std::optional<AnimationValue> Layer::evaluateKey(const LayerProperties& base, LayerKey key,
                                                 const QString& keyPath, double t,
                                                 bool committedOnly) const {
    const auto baseValue = readValue(base, key, keyPath);
    if (!baseValue)
        return std::nullopt;
    auto value = baseValue;
    for (const auto& a : animations_) {
        // Paths are compared as a whole, so an animation of another path under the same key does
        // not count. With committedOnly, animations without a settled begin are left out.
        if (a->animation.keyPath != keyPath || (committedOnly && !a->begin()))
            continue;
        const auto progress = a->progress(t);
        if (!progress)
            continue;
        const auto& from = a->animation.from ? *a->animation.from : *baseValue;
        // Missing end points come from the base passed in, so a query about the screen uses
        // committed values instead of newer model ones.
        const auto& to = a->animation.to ? *a->animation.to : *baseValue;
        value = interpolate(from, to, *progress);
    }
    return value;
}

// --- Matrices

Transform3D layerToSuperlayer(const LayerProperties& v) {
    // The anchor point is a fraction of the bounds and is turned into a point in their
    // coordinates: bounds (10, 0, 100, 50) with anchor (0.5, 0.5) give (60, 25). The matrix maps
    // that point to the position.
    const double ax = v.bounds.x() + v.anchorPoint.x * v.bounds.width();
    const double ay = v.bounds.y() + v.anchorPoint.y * v.bounds.height();
    // Without a transform the two translations merge into one, giving the same matrix as the
    // general case with no multiplication.
    if (v.transform.isIdentity())
        return Transform3D::translation(v.position.x - ax, v.position.y - ay, v.zPosition);
    return Transform3D::translation(-ax, -ay, 0)
        .concat(v.transform)
        .concat(Transform3D::translation(v.position.x, v.position.y, v.zPosition));
}

Transform3D sublayerTransformAboutAnchor(const LayerProperties& v) {
    if (v.sublayerTransform.isIdentity())
        return {};
    const double ax = v.bounds.x() + v.anchorPoint.x * v.bounds.width();
    const double ay = v.bounds.y() + v.anchorPoint.y * v.bounds.height();
    // Moves the anchor to the origin, transforms, and moves back to the anchor instead of on to
    // the position, so the result stays in the layer's own space and leaves the anchor's place to
    // layerToSuperlayer().
    return Transform3D::translation(-ax, -ay, 0)
        .concat(v.sublayerTransform)
        .concat(Transform3D::translation(ax, ay, 0));
}

} // namespace compositing
