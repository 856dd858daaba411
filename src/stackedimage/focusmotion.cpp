// Focus motion: the grown sizes and scale factors, the scale, perspective, rotation and
// translation of the stack, where each image layer lies and how deep, the specular window
// and the brightness and hue that follow the tilt.
//
// Coordinates are y down with the eye on +z: the tilt lifts the edge under the pointer
// toward the viewer on both axes.

#include "stackedimage/jrstackedimagecontainerlayer.h"

#include "compositing/filter.h"
#include "compositing/transaction.h"
#include "stackedimage/transactionscopes.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

using compositing::Filter;
using compositing::Layer;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

namespace {

// Tolerance for treating two tilt values as the same and a side length as zero.
constexpr double kEpsilon = 1.1920928955078125e-7; // 2^-23
constexpr double kAnimatedFocusDirectionDuration = 0.1;
// The specular layer floats this many times the deepest layer's depth above the stack.
constexpr double kSpecularDepthFactor = 1.3;
// The highlight image is spread over a square this many times the longer side.
constexpr double kSpecularSpread = 1.75;
// Floor for the divisor of the highlight's travel: a stack with a smaller scale_ still divides by
// 1.3, which keeps the highlight from swinging further on large stacks that barely grow.
constexpr double kMinimumSpecularScale = 1.3;
// Shadows move half again as far as the stack.
constexpr double kShadowTravel = 1.5;
// At full vertical tilt (y = 1) the brightness amount is 0.05, at y = -1 it is -0.05.
constexpr double kBrightnessPerTilt = 0.05;
constexpr double kHuePerTilt = -0.15;
constexpr double kFilterDeadZone = 0.01;
constexpr double kFixedFrameFudge = 1.035;
constexpr double kOverlayFixedFrameFudge = 1.015;

// The filter names are also spelled out inside the key paths in updateImageLayerFilterValues(), so
// a name and its path have to change together.
const QString kBrightnessFilter = QStringLiteral("brightness");
const QString kHueFilter = QStringLiteral("hue");

double roundHalfAway(double v) {
    return std::round(v);
}

// The larger ratio of a grown size to the size it grew from; 1 when that size is empty.
double growthRatio(const Size& grown, const Size& from) {
    // Written as a negated comparison so that NaN sides also end here instead of reaching the
    // division.
    if (!(from.width > 0) || !(from.height > 0))
        return 1;
    // Rounding up in scaledSizeForSize() can make the two ratios differ slightly. 300x200 grown to
    // 370x247 gives 1.2333 and 1.235; the larger is taken, so neither side falls short of the
    // grown size.
    return std::max(grown.width / from.width, grown.height / from.height);
}

} // namespace

// --- Focus direction

void JrStackedImageContainerLayer::setFocusDirection(const Point& direction) {
    // A duration of 0 makes the tilt follow the pointer directly; the overload below eases it over
    // kAnimatedFocusDirectionDuration.
    setFocusDirectionWithDuration(direction, 0);
}

void JrStackedImageContainerLayer::setFocusDirection(const Point& direction, bool) {
    setFocusDirectionWithDuration(direction, kAnimatedFocusDirectionDuration);
}

// Both public setters end here. The direction is clamped, compared and stored, then pushed to the
// layers by updateRotationAndTranslation() alone; scale, perspective and depth do not depend on
// the direction and are left as they are.
void JrStackedImageContainerLayer::setFocusDirectionWithDuration(const Point& direction,
                                                                 double duration) {
    if (isNormal())
        return;
    // std::clamp would hand NaN straight back, and it would then spread into the transforms, so
    // NaN is replaced by 1 first. Infinities clamp to -1 or 1.
    auto clamp = [](double v) { return std::isnan(v) ? 1.0 : std::clamp(v, -1.0, 1.0); };
    const Point p{clamp(direction.x), clamp(direction.y)};
    // The comparison uses the clamped point: after (1.5, 0), a call with (2, 0) also means (1, 0)
    // and returns without touching a layer.
    if (std::abs(p.x - focusDirection_.x) <= kEpsilon &&
        std::abs(p.y - focusDirection_.y) <= kEpsilon)
        return;
    // A pressed stack keeps the direction it had, so the tilt does not move under a held button.
    if (isHighlighted())
        return;
    focusDirection_ = p;
    // The scope has to stay alive through the update below, because the duration applies to the
    // property changes made while it exists.
    quillary::ScopedAnimationDuration scoped(duration);
    updateRotationAndTranslation(nullptr);
}

// --- Sizes and factors

Size JrStackedImageContainerLayer::scaledSizeForSize(const Size& size, double increase,
                                                     std::int64_t selectionStyle) {
    // Returns the size untouched, without the rounding up that the proportional branches below
    // would apply.
    if (increase == 0)
        return size;
    const double w = size.width, h = size.height;
    // Full-bleed stacks grow in height alone: 400x200 with an increase of 70 becomes 400x270.
    if (selectionStyle == kSelectionStyleFullBleed)
        return {w, h + increase};
    // The ratio falls back to 1 when a side is nearly zero, which avoids dividing by it.
    const double k = std::abs(w) < kEpsilon || std::abs(h) < kEpsilon ? 1 : w / h;
    // The longer side takes the whole increase and the other follows the ratio, rounded up:
    // 200x100 with 70 becomes 270x135. A square goes through the branch below, with the same
    // result.
    if (w > h)
        return {w + increase, std::ceil((w + increase) / k)};
    return {std::ceil((h + increase) * k), h + increase};
}

// The grown size and the size it is compared with in focusedScaleFactorForCurrentBounds() both
// start from this rounding. Using raw bounds for one of them would skew the ratio.
Size JrStackedImageContainerLayer::roundedBoundsSize() const {
    const Size s = bounds().size;
    return {roundHalfAway(s.width), roundHalfAway(s.height)};
}

Size JrStackedImageContainerLayer::scaledSizeForCurrentState() const {
    // The idle offset is added to the increase before the aspect ratio is applied, so idle growth
    // keeps the proportions too.
    const double increase =
        config().scaleSizeIncrease() + (isFocusedIdle() ? idleModeFocusSizeOffset_ : 0);
    // Growth comes first and the cursor inset is then taken from the grown size, so the room for
    // the cursor comes out of the growth.
    return focusCursorInsetSizeForSize(
        scaledSizeForSize(roundedBoundsSize(), increase, selectionStyle_));
}

double JrStackedImageContainerLayer::focusedScaleFactorForCurrentBounds() const {
    // Empty bounds have no meaningful ratio; 1 leaves the stack unscaled.
    if (bounds().isEmpty())
        return 1;
    return growthRatio(scaledSizeForCurrentState(), roundedBoundsSize());
}

// Shrinks a grown size to leave room for the focus cursor while keeping its aspect ratio. The
// shorter side loses the inset and the longer side loses a proportional amount. With a border
// width of 8 the inset is 32, so 270x135 becomes 206x103.
Size JrStackedImageContainerLayer::focusCursorInsetSizeForSize(const Size& size) const {
    if (!config().focusCursorEnabled())
        return size;
    const double w = size.width, h = size.height;
    if (std::abs(w) < kEpsilon || std::abs(h) < kEpsilon)
        return {};
    // Capping the inset at the shorter side means a small stack shrinks to zero at most and does
    // not get a negative size.
    const double i = std::min(4 * config().focusCursorBorderWidth(), std::min(w, h));
    if (w > h)
        return {w - w * i / h, h - i};
    return {w - i, h - h * i / w};
}

// Stack units per display unit on each axis: a stack 400 wide in bounds 200 wide gives 2. A zero
// on either side gives 1, so displayFrameForModelFrame() can divide by the result.
Size JrStackedImageContainerLayer::layerStackToDisplayScaleFactor() const {
    const Size stack = stackSize();
    const Size b = roundedBoundsSize();
    auto factor = [](double model, double display) {
        return model == 0 || display == 0 ? 1.0 : model / display;
    };
    return {factor(stack.width, b.width), factor(stack.height, b.height)};
}

// The axes are divided separately, so the frame stretches with the bounds, unlike the uniform
// scaling in positionAndSizeForLayerImage(). Origin and size are floored independently.
Rect JrStackedImageContainerLayer::displayFrameForModelFrame(const Rect& frame) const {
    const Size f = layerStackToDisplayScaleFactor();
    return {std::floor(frame.x() / f.width), std::floor(frame.y() / f.height),
            std::floor(frame.width() / f.width), std::floor(frame.height() / f.height)};
}

// The returned rectangle carries the layer's centre in its origin, not its top left corner.
// Callers must not treat it as an ordinary frame.
Rect JrStackedImageContainerLayer::positionAndSizeForLayerImage(
    const JrNamedLayerImage* image) const {
    const Rect frame = image ? image->frame() : Rect{};
    Point p{frame.x() + frame.width() / 2, frame.y() + frame.height() / 2};
    // The size is floored in stack units before scaling, while the centre keeps its fraction.
    Size s{std::floor(frame.width()), std::floor(frame.height())};
    const Size stack = stackSize();
    const Size b = bounds().size;
    if (stack.width > 0 && stack.height > 0 && b.width > 0 && b.height > 0) {
        // The stack covers the bounds, scaled uniformly and centred on the overflowing axis.
        const double rx = stack.width / b.width, ry = stack.height / b.height;
        // Dividing by the smaller ratio gives the larger magnification, which is what makes the
        // stack cover the bounds. A 400x200 stack in 200x200 bounds has ratios 2 and 1, so r is 1
        // and the width overflows by 200.
        const double r = std::min(rx, ry);
        p = {p.x / r, p.y / r};
        s = {s.width / r, s.height / r};
        // The shift is negative on the overflowing axis. In the 400x200 example x moves by (200 -
        // 400) / 2 = -100, so a layer centred at 200 in the stack lands at 100, the middle of the
        // bounds. Equal ratios give no shift.
        if (rx < ry)
            p.y += roundHalfAway((b.height - stack.height / rx) / 2);
        else
            p.x += roundHalfAway((b.width - stack.width / ry) / 2);
    }
    return {p, s};
}

bool JrStackedImageContainerLayer::radiosityEnabled() const {
    return config().radiosityStrength() > 0;
}

// The member amounts replace the configured ones just for the default selection style with
// adjustMotionForSize on. Otherwise the configuration's value applies as it is;
// effectiveTranslationOffset() makes the same choice.
double JrStackedImageContainerLayer::effectiveRotationAmount() const {
    return selectionStyle_ == kSelectionStyleDefault && config().adjustMotionForSize()
               ? rotationAmount_
               : config().rotationAmount();
}

Point JrStackedImageContainerLayer::effectiveTranslationOffset() const {
    return selectionStyle_ == kSelectionStyleDefault && config().adjustMotionForSize()
               ? translationOffset_
               : config().translationOffset();
}

// --- Transforms

Transform3D JrStackedImageContainerLayer::scaleTransformForCurrentState() const {
    // Yields the stack's scale for its state, which the mask, image layers, overlays and highlight
    // then share. The z factor stays 1, so scaling does not change the depths it is combined with.
    const bool fullBleed = selectionStyle_ == kSelectionStyleFullBleed;
    const bool centred = config().fullBleedCenteredGrowth();
    if (isFocusedOrFocusedIdle()) {
        // Centred full-bleed growth stretches the height alone, matching scaledSizeForSize().
        // Without centred growth the stack is not scaled here; updateFullBleedImageLayers()
        // enlarges its image layers instead.
        if (fullBleed)
            return centred ? Transform3D::scale(1, scale_, 1) : Transform3D{};
        return Transform3D::scale(scale_, scale_, 1);
    }
    if (isSelectedState() || isHighlighted()) {
        // The width changes opposite to the height: a scale_ of 1.1 gives 0.9 across and 1.1 down.
        if (fullBleed && centred)
            return Transform3D::scale(2 - scale_, scale_, 1);
        return Transform3D::scale(scale_, scale_, 1);
    }
    return {};
}

// Full-bleed stacks and stacks at rest are drawn flat, so depth has no visible effect on them.
Transform3D JrStackedImageContainerLayer::perspectiveTransformForCurrentState() const {
    if (isNormal() || selectionStyle_ == kSelectionStyleFullBleed)
        return {};
    return Transform3D::perspective(config().zDepth());
}

// Applies to focused states alone, so a pressed or selected stack lies flat. The signs differ
// because the horizontal direction turns about the y axis and the vertical one about the x axis;
// this is what lifts the edge under the pointer on both. Full-bleed stacks show their tilt by
// shifting layers instead.
Transform3D JrStackedImageContainerLayer::rotationTransformForCurrentFocusDirection() const {
    if (!isFocusedOrFocusedIdle() || selectionStyle_ == kSelectionStyleFullBleed)
        return {};
    const double a = effectiveRotationAmount();
    return Transform3D{}
        .rotated(-a * focusDirection_.x, 0, 1, 0)
        .rotated(a * focusDirection_.y, 1, 0, 0);
}

Transform3D JrStackedImageContainerLayer::specularTransformForCurrentState() const {
    if (!isActive())
        return {};
    // With a deepest layer at 60 the highlight floats at 78. It stays in the stack's plane when
    // the shadow is non-opaque or a single layer has no mask.
    const double z =
        nonOpaqueShadow_ || singleLayerNoMask_ ? 0 : maximumParallaxDepth_ * kSpecularDepthFactor;
    return Transform3D::translation(0, 0, z).concat(scaleTransformForCurrentState());
}

Transform3D JrStackedImageContainerLayer::fixedFrameTransformForDepth(double depth,
                                                                      double fudgeFactor) const {
    // Cancels the perspective's magnification of the depth, so the layer keeps its size.
    const double zDepth = config().zDepth();
    // Perspective enlarges a plane at this depth by 1 / (1 - depth / zDepth), so the factor here
    // is the inverse. At depth 60 and zDepth 900 it is 0.933; with scale_ 1.2 and a fudge of
    // 1.035, m is about 1.159. A zDepth of 0 skips the division.
    const double m = scale_ * (zDepth != 0 ? 1 - depth / zDepth : 1) * fudgeFactor;
    return Transform3D::translation(0, 0, depth).concat(Transform3D::scale(m, m, 1));
}

// --- Updates

void JrStackedImageContainerLayer::applyFocusDirectionTransform(
    const JrFocusAnimationCoordinator* coordinator) {
    // Brings the whole stack in line with the current state and direction. The layers dereferenced
    // below belong to the tree, so nothing may run before it exists.
    if (!hasTree())
        return;
    const Transform3D s = scaleTransformForCurrentState();
    // With a non-opaque shadow the highlight layer takes the scale; otherwise the mask does, and
    // the overlays of centred full-bleed stacks are adjusted along with it.
    if (nonOpaqueShadow_) {
        specularLayer_->setTransform(s);
    } else {
        maskLayer_->setTransform(s);
        if (selectionStyle_ == kSelectionStyleFullBleed && config().fullBleedCenteredGrowth())
            updateOverlayTransforms(s);
    }
    if (!selectedPlaceholderLayer_->isHidden()) {
        // In this style s stretches the axes unequally, which would distort the placeholder, so it
        // gets a uniform scale instead.
        const bool stretched = selectionStyle_ == kSelectionStyleFullBleed &&
                               config().fullBleedCenteredGrowth() && !isNormal();
        selectedPlaceholderLayer_->setTransform(stretched ? Transform3D::scale(scale_, scale_, 1)
                                                          : s);
    }
    if (config().focusCursorEnabled())
        cursorLayer_->setBounds(cursorBounds());
    updatePerspective();
    updateRotationAndTranslation(coordinator);
    if (radiosityLayer_) {
        // The glow follows the stack's growth in every state but rest. For centred full-bleed
        // growth it stretches in height alone, even while pressed, where the stack's own transform
        // also changes the width.
        Transform3D glow;
        if (!isNormal())
            glow = selectionStyle_ == kSelectionStyleFullBleed && config().fullBleedCenteredGrowth()
                       ? Transform3D::scale(1, scale_, 1)
                       : Transform3D::scale(scale_, scale_, 1);
        radiosityLayer_->setTransform(glow);
    }
    // The selection style decides which of these two calls does the work; the other returns at
    // once.
    updateFullBleedImageLayers();
    updateNormalImageLayers();
    updateContentProviderLayerFocusDirection();
    updateShadowWithAnimationCoordinator(coordinator);
    updateImageLayerFilterValues();
}

void JrStackedImageContainerLayer::updateOverlayTransforms(const Transform3D&) {
    // Transforms the overlays of a centred full-bleed stack by state. Pressed, they scale against
    // the stack: a scale_ of 1.1 gives them 0.9. Idle, they stretch by the extra height: an offset
    // of 10 on bounds 200 high gives 1.05. Otherwise they return to identity and are laid out
    // again.
    Transform3D t;
    if (isHighlighted())
        t = Transform3D::scale(2 - scale_, 2 - scale_, 1);
    else if (isFocusedIdle() && bounds().height() > 0)
        t = Transform3D::scale(1, 1 + idleModeFocusSizeOffset_ / bounds().height(), 1);
    for (const auto& l : {overlayContainerLayer_, unmaskedOverlayContainerLayer_})
        if (l)
            l->setTransform(t);
    if (!isHighlighted() && !isFocusedIdle())
        layoutOverlays();
}

// The image, mask and unmasked overlay chains need the same perspective, or the mask and overlays
// would drift off the images. The cursor's container passes it on as a sublayer transform, which
// acts on the layers inside it.
void JrStackedImageContainerLayer::updatePerspective() {
    const Transform3D p = perspectiveTransformForCurrentState();
    imagePerspectiveTransformLayer_->setTransform(p);
    maskPerspectiveTransformLayer_->setTransform(p);
    if (unmaskedOverlayPerspectiveTransformLayer_)
        unmaskedOverlayPerspectiveTransformLayer_->setTransform(p);
    if (config().focusCursorEnabled())
        cursorLayerContainer_->setSublayerTransform(p);
}

void JrStackedImageContainerLayer::updateRotationAndTranslation(
    const JrFocusAnimationCoordinator*) {
    if (!hasTree())
        return;
    // One rotation goes to the image, mask, unmasked overlay and cursor chains, so they tilt as a
    // single body.
    const Transform3D r = rotationTransformForCurrentFocusDirection();
    imageRotationTransformLayer_->setTransform(r);
    maskRotationTransformLayer_->setTransform(r);
    if (unmaskedOverlayRotationTransformLayer_)
        unmaskedOverlayRotationTransformLayer_->setTransform(r);
    if (config().focusCursorEnabled())
        cursorRotationTransformLayer_->setTransform(r);

    const auto& c = config();
    const Size container = imageLayersContainer_->bounds().size;
    const Size b = bounds().size;
    // Resting positions, which the state below shifts: the stack at the middle of its container,
    // the glow lowered by the configured offset, and the shadow with no offset.
    Point centre{container.width / 2, container.height / 2};
    Point glow{b.width / 2, b.height / 2 + c.radiosityOffset()};
    Point shadowOffset;
    const bool fullBleedOffset =
        selectionStyle_ == kSelectionStyleFullBleed && !c.fullBleedCenteredGrowth();
    if (isFocusedOrFocusedIdle()) {
        // With an offset of 12 and the pointer at the right edge (x = 1), the stack moves 12 to
        // the right while shadow and glow move 18.
        const Point t = effectiveTranslationOffset();
        const Point d = focusDirection_;
        centre.x += t.x * d.x;
        centre.y += t.y * d.y;
        if (fullBleedOffset)
            centre.y += c.fullBleedOffset();
        shadowOffset = {kShadowTravel * t.x * d.x, kShadowTravel * t.y * d.y};
        glow.x += shadowOffset.x;
        glow.y += shadowOffset.y;
    }
    // Pressed and selected stacks lose the tilt's shift but keep the fixed full-bleed offset, so
    // they do not jump back by it.
    if ((isSelectedState() || isHighlighted()) && fullBleedOffset)
        centre.y += c.fullBleedOffset();

    {
        // Back at rest the stack glides home more slowly than it left.
        std::optional<quillary::ScopedAnimationDuration> homing;
        // The optional lets the scope outlive this condition. It ends with the enclosing block, so
        // the updates after the block run with the caller's duration again.
        if (isNormal())
            homing.emplace(c.repositionUnselectionDuration());
        // Giving these layers one centre keeps them together. Entries may be null because the
        // unmasked overlay and the cursor are optional.
        for (Layer* l : {flatLayer_.get(), imageLayersContainer_.get(),
                         unmaskedOverlayContainerLayer_.get(), cursorLayer_.get()})
            if (l)
                l->setPosition(centre);
        updateShadowPositionWithOffset(shadowOffset);
        if (radiosityLayer_)
            radiosityLayer_->setPosition(glow);
    }
    // setFocusDirection() reaches the layers through this method alone, so the remaining parts
    // that depend on the direction are refreshed here.
    updateFullBleedImageLayers();
    updateSpecularLayerContentsRect();
    updateContentProviderLayerFocusDirection();
    updateImageLayerFilterValues();
}

void JrStackedImageContainerLayer::setTransformJoiningAnimation(Layer& layer,
                                                                const Transform3D& transform) {
    // A layer made while the stack animates joins the animation in flight instead of
    // jumping to its end.
    const auto running =
        imagePerspectiveTransformLayer_->animationForKey(QStringLiteral("transform"));
    // Requires a running stack animation, disabled implicit actions and a layer that has not been
    // committed yet. A layer already on screen, or one that animates by itself, just takes the new
    // transform.
    if (running && compositing::Transaction::disableActions() && !layer.hasBeenCommitted()) {
        const compositing::Action action = actionForKey(layer, QStringLiteral("transform"));
        if (action.kind() == compositing::Action::Kind::animation) {
            // The layer's own action supplies the animation; the start time and duration come from
            // the running one, so both finish together.
            compositing::BasicAnimation joined = action.animation();
            joined.keyPath = QStringLiteral("transform");
            joined.beginTime = running->beginTime;
            joined.duration = running->duration;
            joined.to = transform;
            layer.addAnimation(joined, QStringLiteral("transform"));
        }
    }
    // The final value is set in either case, so the layer rests there once the animation is gone.
    layer.setTransform(transform);
}

// Places the layers of non-full-bleed stacks in depth. Layers, images and depths are paired by
// index; a layer without an image is not fixed-frame, and one without a depth lies at 0.
void JrStackedImageContainerLayer::updateNormalImageLayers() {
    if (selectionStyle_ == kSelectionStyleFullBleed || !hasTree())
        return;
    const Transform3D s = scaleTransformForCurrentState();
    const bool active = isActive();
    for (std::size_t i = 0; i < imageLayers_.size(); ++i) {
        Layer& l = *imageLayers_[i];
        const JrNamedLayerImage* image =
            parallaxImages_ && i < parallaxImages_->size() ? (*parallaxImages_)[i].get() : nullptr;
        const bool fixed = image && image->respondsToFixedFrame() && image->fixedFrame();
        const double depth = i < parallaxLayerDepths_.size() ? parallaxLayerDepths_[i] : 0;
        if (active) {
            const Transform3D t = fixed ? fixedFrameTransformForDepth(depth, kFixedFrameFudge)
                                        : Transform3D::translation(0, 0, depth).concat(s);
            // Every layer scales about the backmost layer's position.
            const Point first = imageLayers_.front()->position();
            // Moving by -dx, transforming and moving back makes the first layer's position the
            // pivot. With the first layer at x = 100, this one at 150 and a scale of 1.2, it ends
            // centred at 160, which is 100 + 50 * 1.2.
            const Point dx{first.x - l.position().x, first.y - l.position().y};
            setTransformJoiningAnimation(l, Transform3D::translation(-dx.x, -dx.y, 0)
                                                .concat(t)
                                                .concat(Transform3D::translation(dx.x, dx.y, 0)));
        } else {
            // Inactive layers collapse into one plane, scaled if the stack is selected.
            // Fixed-frame layers keep their depth even then.
            Transform3D t = isSelectedState() ? s : Transform3D{};
            if (fixed)
                t = Transform3D::translation(0, 0, depth).concat(t);
            l.setTransform(t);
        }
    }

    // Overlays lie above the frontmost layer.
    const auto& c = config();
    const double lastDepth = parallaxLayerDepths_.empty() ? 0 : parallaxLayerDepths_.back();
    if (overlayContainerLayer_) {
        const double depth = lastDepth + c.overlayDepth();
        Transform3D t;
        if (active)
            t = c.overlayFixedFrame() ? fixedFrameTransformForDepth(depth, kOverlayFixedFrameFudge)
                                      : Transform3D::translation(0, 0, depth).concat(s);
        else if (isSelectedState())
            t = s;
        overlayContainerLayer_->setTransform(t);
    }
    if (unmaskedOverlayContainerLayer_) {
        // A single-layer stack uses half its maximum depth, 30 of 60; otherwise the overlay sits
        // overlayDepth above the last layer, such as 61.
        const double depth =
            imageLayers_.size() == 1 ? maximumParallaxDepth_ / 2 : lastDepth + c.overlayDepth();
        Transform3D t;
        if (!isNormal()) {
            t = Transform3D::translation(0, 0, depth).concat(s);
            const double f = c.unmaskedOverlayScaleFactor();
            // The extra factor is applied before the depth and the stack's scale, so it multiplies
            // with the latter: 0.9 and 1.2 make 1.08.
            if (std::abs(f - 1) >= kEpsilon)
                t = Transform3D::scale(f, f, 1).concat(t);
        }
        unmaskedOverlayContainerLayer_->setTransform(t);
    }
}

void JrStackedImageContainerLayer::updateFullBleedImageLayers() {
    if (selectionStyle_ != kSelectionStyleFullBleed || imageLayers_.empty())
        return;
    constexpr double kBackScale = 1.031, kFrontScale = 1.095;
    constexpr double kFrontShiftX = 20, kFrontShiftY = 10;
    const Transform3D s = scaleTransformForCurrentState();
    const bool focused = isFocusedOrFocusedIdle();
    const bool pressed = isHighlighted();
    const std::size_t n = imageLayers_.size();
    const Point first = imageLayers_.front()->position();
    for (std::size_t i = 0; i < n; ++i) {
        Layer& l = *imageLayers_[i];
        // At rest or just selected, the layers share the stack's transform with no spread between
        // them.
        if (!focused && !pressed) {
            l.setTransform(s);
            continue;
        }
        // Share runs from 0 at the back to 1 at the front; the test avoids dividing by zero for
        // one layer. In a stack of five, the middle layer has share 0.5, a scale of 1.063 and a
        // shift of up to 10 by 5, so front layers travel furthest.
        const double share = n > 1 ? double(i) / double(n - 1) : 0;
        double k = kBackScale + (kFrontScale - kBackScale) * share;
        // The pressed scale has to be multiplied in here because s is not used past this point.
        if (pressed)
            k *= scale_;
        const Point d{first.x - l.position().x, first.y - l.position().y};
        const Point shift{kFrontShiftX * share * focusDirection_.x,
                          kFrontShiftY * share * focusDirection_.y};
        l.setTransform(Transform3D::translation(-d.x, -d.y, 0)
                           .concat(Transform3D::scale(k, k, 1))
                           .concat(Transform3D::translation(d.x + shift.x, d.y + shift.y, 0)));
    }
}

// Moves the window through which the highlight image is seen, in fractions of that image. For
// 200x100 bounds the image square is 350, so the window is about 0.571 by 0.286.
void JrStackedImageContainerLayer::updateSpecularLayerContentsRect() {
    if (!isFocusedOrFocusedIdle() || !specularLayer_)
        return;
    const auto& c = config();
    const Size b = bounds().size;
    const double l = std::max(b.width, b.height) * kSpecularSpread;
    // Empty bounds would make the divisions below meaningless, so the previous window stays.
    if (!(l > 0))
        return;
    const double cw = b.width / l, ch = b.height / l;
    const double hx =
        c.specularHighlightHorizontalPositionSensitivity() * focusDirection_.x * b.width;
    const double vy =
        c.specularHighlightVerticalPositionSensitivity() * focusDirection_.y * b.height;
    const double vp = l * c.specularHighlightVerticalPosition() - vy;
    const double k = std::max(scale_, kMinimumSpecularScale);
    // A positive horizontal direction moves the window left, which makes the highlight travel
    // right with the pointer. With sensitivity 1.3, x = 1 and scale_ at most 1.3, u is 0.571 for
    // the 200 wide example. The vertical term falls as y grows, for the same reason.
    const double u = hx / k / l, v = vp / k / l;
    specularLayer_->setContentsRect({0.5 - u - cw / 2, v + 0.5 - ch / 2, cw, ch});
}

// Rebuilds the chain with its amounts at 0, so updateImageLayerFilterValues() has to run
// afterwards to restore those for the current tilt. Outside the focused states the chain is empty.
void JrStackedImageContainerLayer::updateImageLayerFilterChains() {
    if (!hasTree())
        return;
    std::vector<Filter> filters;
    if (isFocusedOrFocusedIdle()) {
        if (config().boostBrightness())
            filters.push_back(Filter::brightness(kBrightnessFilter, 0));
        if (config().hueShift())
            filters.push_back(Filter::hueRotation(kHueFilter, 0));
    }
    imageLayersContainer_->setFilters(filters);
}

void JrStackedImageContainerLayer::updateImageLayerFilterValues() {
    if (!isFocusedOrFocusedIdle() || !imageLayersContainer_)
        return;
    auto deadZone = [](double v) { return std::abs(v) < kFilterDeadZone ? 0.0 : v; };
    // Asks the layer which filters it carries instead of the configuration, so no value is written
    // for a filter that is not in the chain yet.
    const auto& values = imageLayersContainer_->modelValues();
    if (values.filter(kBrightnessFilter))
        imageLayersContainer_->setValueForKeyPath(QStringLiteral("filters.brightness.inputAmount"),
                                                  deadZone(focusDirection_.y * kBrightnessPerTilt));
    if (values.filter(kHueFilter))
        imageLayersContainer_->setValueForKeyPath(QStringLiteral("filters.hue.inputAngle"),
                                                  deadZone(focusDirection_.x * kHuePerTilt));
}

// Publishes the direction to the sublayers of images with a content provider, so that their
// content can react to the tilt. Pairing stops at the shorter of the two lists.
void JrStackedImageContainerLayer::updateContentProviderLayerFocusDirection() {
    if (!parallaxImages_)
        return;
    const QVariant direction = QVariant::fromValue(focusDirection_);
    for (std::size_t i = 0; i < parallaxImages_->size() && i < imageLayers_.size(); ++i) {
        if (!hasContentProvider((*parallaxImages_)[i].get()))
            continue;
        for (const auto& sub : imageLayers_[i]->sublayers())
            sub->setValue(QString::fromLatin1(JrNamedLayerFocusDirectionKey), direction);
    }
}

void JrStackedImageContainerLayer::updateOverlayContainerLayerHierarchy(bool inImageChain) {
    if (!overlayContainerLayer_ || !hasTree())
        return;
    // Inside the image chain the overlay tilts with the stack and must stay under the highlight;
    // otherwise it joins the flat layer.
    if (inImageChain)
        imageRotationTransformLayer_->insertSublayerBelow(overlayContainerLayer_,
                                                          specularLayer_.get());
    else
        flatLayer_->addSublayer(overlayContainerLayer_);
}
