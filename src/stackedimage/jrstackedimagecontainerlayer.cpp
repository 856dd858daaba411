// The container layer's class: its tree, its reaction to the configuration, the
// implicit-animation policy, corners, the mask decision, scales and teardown.

#include "stackedimage/jrstackedimagecontainerlayer.h"

#include "stackedimage/quillarylog.h"
#include "stackedimage/transactionscopes.h"

#include <QImage>

#include <algorithm>

using compositing::Action;
using compositing::BasicAnimation;
using compositing::Color;
using compositing::ContentsGravity;
using compositing::CornerCurve;
using compositing::Layer;
using compositing::TimingFunction;
using compositing::TransformLayer;
using foundation::DmImage;
using foundation::Rect;

namespace quillary {
Q_LOGGING_CATEGORY(lcQuillary, "kolvane.quillary")
} // namespace quillary

namespace {

// The grey behind a stack that has neither a flat image nor a placeholder image.
const Color& placeholderGrey() {
    // Built on the first call and kept for the life of the process, so handing out a reference is
    // fine.
    static const Color grey = Color::white(0.7, 1);
    return grey;
}

const DmImage& specularHighlightBitmap() {
    // The lambda runs once, on the first call, so the resource is read once and a missing image is
    // logged once. The result is kept even when it is empty; later calls don't try again.
    static const DmImage bitmap = [] {
        QImage image(QStringLiteral(":/quillary/HbStackedImageViewSpecularHighlight.png"));
        if (image.isNull())
            qCWarning(quillary::lcQuillary) << "the specular highlight image is missing";
        // A null QImage becomes an empty DmImage, so callers get a valid reference either way and
        // the highlight layer simply receives empty contents.
        return image.isNull() ? DmImage() : DmImage(std::move(image));
    }();
    return bitmap;
}

// The cursor's frame: a white outline on a dark veil.
const Color kCursorBorder = Color::white(1, 1);
const Color kCursorBackground = Color::white(0, 0.3);

} // namespace

// Layers should be made here: self() goes through shared_from_this(), which throws
// std::bad_weak_ptr for an object that no shared_ptr owns.
std::shared_ptr<JrStackedImageContainerLayer> JrStackedImageContainerLayer::create() {
    return std::make_shared<JrStackedImageContainerLayer>();
}

JrStackedImageContainerLayer::JrStackedImageContainerLayer() {
    // The layer is its own delegate, so changes to its own properties also ask actionForKey(). No
    // sublayers exist yet; the first setConfiguration() builds them, and methods that can run
    // earlier must allow for null layer pointers.
    setDelegate(this);
}

JrStackedImageContainerLayer::~JrStackedImageContainerLayer() {
    // The observers hold a raw pointer to this layer, while the configuration may be shared and
    // live longer. They must be gone before the layer is, or the next setter call would reach a
    // dead object.
    stopObservingConfiguration();
}

std::shared_ptr<JrStackedImageContainerLayer> JrStackedImageContainerLayer::self() {
    return std::static_pointer_cast<JrStackedImageContainerLayer>(shared_from_this());
}

std::weak_ptr<JrStackedImageContainerLayer> JrStackedImageContainerLayer::weakSelf() {
    // A container made on the stack (not through a shared pointer) has no weak handle;
    // callbacks then find nothing, which is the safe answer.
    return std::static_pointer_cast<JrStackedImageContainerLayer>(weak_from_this().lock());
}

const JrStackedImageConfiguration& JrStackedImageContainerLayer::config() const {
    // Stands in while no configuration is set, so readers never test for null: every number reads
    // 0, every flag false and the placeholder image is absent.
    static const JrStackedImageConfiguration empty;
    return configuration_ ? *configuration_ : empty;
}

foundation::Size JrStackedImageContainerLayer::stackSize() const {
    return layerStack_ ? layerStack_->size() : foundation::Size{};
}

std::size_t JrStackedImageContainerLayer::stackLayerCount() const {
    return layerStack_ ? layerStack_->layers().size() : 0;
}

const std::vector<QString>& JrStackedImageContainerLayer::layerStackObservingKeys() {
    // The order here is the order of registration. A key added to this list also needs a branch in
    // configurationChanged(), which ignores keys it doesn't know.
    static const std::vector<QString> keys{
        JrStackedImageConfiguration::kCornerRadiusKey,
        JrStackedImageConfiguration::kRadiosityStrengthKey,
        JrStackedImageConfiguration::kPlaceholderImageKey,
        JrStackedImageConfiguration::kAllowsNonOpaqueShadowKey,
        JrStackedImageConfiguration::kBoostBrightnessKey,
        JrStackedImageConfiguration::kHueShiftKey,
        JrStackedImageConfiguration::kFocusCursorEnabledKey,
    };
    return keys;
}

// --- Configuration

void JrStackedImageContainerLayer::setConfiguration(
    std::shared_ptr<JrStackedImageConfiguration> configuration) {
    // An equal configuration is dropped and the current object stays in use and observed. Because
    // isEqual() is false without a placeholder image, setting the same object again can pass this
    // test; the steps below then just register its observers anew.
    if (configuration_ && configuration_->isEqual(configuration.get()))
        return;
    const Rect frame = bounds();
    // Must come before the assignment: the stored ids belong to the old object and can only be
    // removed from it.
    stopObservingConfiguration();
    configuration_ = std::move(configuration);
    observeConfiguration();
    // The tree is built once and then kept; a later configuration only updates it. This comes
    // after the assignment because buildTree() reads its settings through config().
    if (!hasTree())
        buildTree(frame);
    updateCornerRadiusFromConfig();
    updateSingleLayerNoMaskFromLayerStack();
}

void JrStackedImageContainerLayer::observeConfiguration() {
    if (!configuration_)
        return;
    for (const QString& key : layerStackObservingKeys()) {
        // The configuration notifies synchronously and the observation ends with the
        // layer, so the raw pointer cannot dangle.
        const int id =
            configuration_->addObserver(key, [this](const QString& changed, const QVariant&) {
                configurationChanged(changed);
            });
        // Key and id are stored together because removeObserver() needs both.
        observers_.emplace_back(key, id);
    }
}

void JrStackedImageContainerLayer::stopObservingConfiguration() {
    if (configuration_)
        for (const auto& [key, id] : observers_)
            configuration_->removeObserver(key, id);
    // Clearing the list makes a second call harmless, so the destructor can call this whatever
    // happened before.
    observers_.clear();
}

void JrStackedImageContainerLayer::buildTree(const Rect& frame) {
    // Lives until the method returns, so it covers the whole construction, including the scale and
    // selection updates at the end.
    quillary::ActionsDisabled noActions;
    idleModeFocusSizeOffset_ = 20;
    scale_ = 1;
    setAllowsGroupOpacity(false);
    setAllowsEdgeAntialiasing(false);

    const bool hasPlaceholder = !config().placeholderImage().isNull();
    const DmImage placeholder = placeholderBitmap();
    // Gives a layer the common frame and a centred anchor point. With delegated set, this object
    // becomes its delegate and its property changes go through actionForKey(); the flat layer and
    // the image container are made without that.
    auto make = [&](auto layer, bool delegated) {
        layer->setFrame(frame);
        layer->setAnchorPoint({0.5, 0.5});
        if (delegated)
            layer->setDelegate(this);
        return layer;
    };
    auto shadow = [&](double z) {
        auto l = make(Layer::create(), true);
        l->setZPosition(z);
        l->setAllowsGroupOpacity(false);
        l->setAllowsEdgeAntialiasing(false);
        l->setShadowColor(Color::white(0, 1));
        addSublayer(l);
        return l;
    };
    // The negative depths keep both shadows behind the siblings at depth 0, with shadowLayer_
    // (-51) in front of unfocusedShadowLayer_ (-52).
    unfocusedShadowLayer_ = shadow(-52);
    shadowLayer_ = shadow(-51);

    // The cursor has a chain of its own, container, rotation layer, cursor layer, outside the
    // image container. It can therefore turn with the picture without being cut by the image mask.
    cursorLayerContainer_ = Layer::create();
    cursorLayerContainer_->setFrame(frame);
    cursorLayerContainer_->setDelegate(this);
    addSublayer(cursorLayerContainer_);
    cursorRotationTransformLayer_ = make(TransformLayer::create(), true);
    cursorLayerContainer_->addSublayer(cursorRotationTransformLayer_);
    cursorLayer_ = make(Layer::create(), true);
    cursorLayer_->setAllowsGroupOpacity(false);
    cursorLayer_->setAllowsEdgeAntialiasing(false);
    cursorLayer_->setBorderColor(kCursorBorder);
    cursorLayer_->setBackgroundColor(kCursorBackground);
    cursorLayer_->setBorderWidth(config().focusCursorBorderWidth());
    cursorLayer_->setHidden(true);
    cursorRotationTransformLayer_->addSublayer(cursorLayer_);

    // Written straight to the field, not through the setter; the flat layer gets the same gravity
    // just below, so the two agree from the start.
    imageStackContentsGravity_ = ContentsGravity::resizeAspectFill;

    flatLayer_ = make(Layer::create(), false);
    flatLayer_->setMasksToBounds(true);
    flatLayer_->setContentsGravity(ContentsGravity::resizeAspectFill);
    flatLayer_->setAllowsGroupOpacity(false);
    flatLayer_->setAllowsEdgeAntialiasing(false);
    // Grey fills the area only when there is no placeholder. With one the background stays clear,
    // so that transparent parts of the placeholder don't show grey.
    flatLayer_->setBackgroundColor(hasPlaceholder ? Color::clear() : placeholderGrey());
    flatLayer_->setContents(placeholder);
    addSublayer(flatLayer_);

    // The layered picture starts hidden while the flat layer stands for it. Inside, the
    // perspective layer holds the rotation layer, which carries the specular highlight.
    imageLayersContainer_ = make(Layer::create(), false);
    imageLayersContainer_->setAllowsGroupOpacity(false);
    imageLayersContainer_->setAllowsEdgeAntialiasing(false);
    imageLayersContainer_->setHidden(true);
    addSublayer(imageLayersContainer_);
    imagePerspectiveTransformLayer_ = make(TransformLayer::create(), true);
    imageLayersContainer_->addSublayer(imagePerspectiveTransformLayer_);
    imageRotationTransformLayer_ = make(TransformLayer::create(), true);
    imagePerspectiveTransformLayer_->addSublayer(imageRotationTransformLayer_);

    // Only prepared here: it gets its contents and background but isn't added to a parent in this
    // method.
    selectedPlaceholderLayer_ = make(Layer::create(), true);
    selectedPlaceholderLayer_->setAllowsGroupOpacity(false);
    selectedPlaceholderLayer_->setContentsGravity(ContentsGravity::resizeAspectFill);
    if (!hasPlaceholder)
        selectedPlaceholderLayer_->setBackgroundColor(placeholderGrey());
    selectedPlaceholderLayer_->setContents(placeholder);

    maskLayer_ = make(Layer::create(), true);
    // A mask works through its alpha alone, so the colour doesn't matter but the full opacity
    // does.
    maskLayer_->setBackgroundColor(Color::white(0, 1));
    maskLayer_->setAllowsGroupOpacity(false);
    // Antialiasing is on here, unlike for the other layers in this method, because the mask's edge
    // becomes the visible outline of the tilted picture.
    maskLayer_->setAllowsEdgeAntialiasing(true);
    // Repeats the perspective and rotation pair of the image layers, so the mask can take the same
    // transforms and stay in line with the picture.
    maskPerspectiveTransformLayer_ = make(TransformLayer::create(), true);
    imageLayersContainer_->setMask(maskPerspectiveTransformLayer_);
    maskRotationTransformLayer_ = make(TransformLayer::create(), true);
    maskPerspectiveTransformLayer_->addSublayer(maskRotationTransformLayer_);
    maskRotationTransformLayer_->addSublayer(maskLayer_);

    specularLayer_ = make(Layer::create(), true);
    specularLayer_->setAllowsGroupOpacity(false);
    specularLayer_->setAllowsEdgeAntialiasing(false);
    specularLayer_->setOpacity(0);
    updateSpecularLayerContents();
    imageRotationTransformLayer_->addSublayer(specularLayer_);

    // Both scales reach the new layers through the overrides.
    setContentsScale(contentsScale());
    // Both scale calls must follow the creation of the layers, since the overrides skip the ones
    // that are still null.
    setRasterizationScale(rasterizationScale());
    // A stack bound before the configuration is shown now that there is a tree.
    if (layerStack_)
        bindStackContents();
    // With an empty frame there is nothing to size yet, so the selection state isn't applied here.
    if (!frame.isEmpty())
        updateLayerForSelection();
}

void JrStackedImageContainerLayer::configurationChanged(const QString& key) {
    using C = JrStackedImageConfiguration;
    // Runs inside the configuration's setter, also when the value stayed the same, so each branch
    // must bear being repeated.
    if (key == C::kCornerRadiusKey) {
        updateCornerRadiusFromConfig();
        updateLayerForSelection();
    } else if (key == C::kRadiosityStrengthKey) {
        // The radiosity layer is made only when first needed. The second test is separate because
        // the update may leave no layer, and because an existing layer must follow the strength in
        // any case, even down to 0.
        if (radiosityEnabled() && !radiosityLayer_)
            updateRadiosityFromLayerStack();
        if (radiosityLayer_)
            radiosityLayer_->setOpacity(float(config().radiosityStrength()));
    } else if (key == C::kPlaceholderImageKey) {
        setFlatImage(layerStack_ ? layerStack_->flattenedImage() : DmImage());
    } else if (key == C::kAllowsNonOpaqueShadowKey) {
        updateNonOpaqueShadowStateFromLayerStack();
    } else if (key == C::kBoostBrightnessKey || key == C::kHueShiftKey) {
        // Either effect alone calls for the mask, so a change of one may switch the mask on or
        // off.
        updateSingleLayerNoMaskFromLayerStack();
    } else if (key == C::kFocusCursorEnabledKey) {
        updateLayerForSelection();
    }
}

void JrStackedImageContainerLayer::updateCornerRadiusFromConfig() {
    if (!hasTree())
        return;
    const auto& c = config();
    const double r = c.cornerRadius();
    // The property is a double used as a flag: any value other than 0 selects the continuous
    // curve.
    const CornerCurve curve =
        c.isContinuousCornerRadiusEnabled() != 0 ? CornerCurve::continuous : CornerCurve::circular;
    // The configuration or the stack can declare that the flat picture already has rounded
    // corners. The stack is asked only after it says it answers that question.
    const bool flatCarriesCorners =
        c.flatImageContainsCornerRadius() ||
        (layerStack_ && layerStack_->respondsToFlatImageContainsCornerRadius() &&
         layerStack_->flatImageContainsCornerRadius());
    // Rounding such a picture again would cut its corners twice, hence radius 0. Without a flat
    // image the layer shows the placeholder or grey, which still needs the configured radius.
    if (flatCarriesCorners && flatImage_) {
        flatLayer_->setCornerRadius(0);
    } else {
        flatLayer_->setCornerCurve(curve);
        flatLayer_->setCornerRadius(r);
    }
    maskLayer_->setCornerCurve(curve);
    maskLayer_->setCornerRadius(r);
    cursorLayer_->setCornerCurve(curve);
    // The cursor's corner is rounder than the picture's by twice the border width: radius 10 and
    // border 4 give 10 + 2 * 4 = 18.
    cursorLayer_->setCornerRadius(r + 2 * c.focusCursorBorderWidth());
}

void JrStackedImageContainerLayer::updateSingleLayerNoMaskFromLayerStack() {
    const auto& c = config();
    bool wanted;
    // Three cases in order of priority. disableMask always removes the mask. Outside the default
    // selection style the mask may come back but is never taken away. In the default style the
    // content decides.
    if (c.disableMask()) {
        if (singleLayerNoMask_)
            return;
        wanted = true;
    } else if (selectionStyle_ != kSelectionStyleDefault) {
        if (!singleLayerNoMask_)
            return;
        wanted = false;
    } else {
        // One plain layer needs no mask, and neither does an empty stack. Two layers, a corner
        // radius of 8, or either colour effect each bring it back.
        wanted =
            stackLayerCount() < 2 && c.cornerRadius() == 0 && !c.boostBrightness() && !c.hueShift();
        if (wanted == singleLayerNoMask_)
            return;
    }
    singleLayerNoMask_ = wanted;
    setImageMaskRemoved(wanted);
}

void JrStackedImageContainerLayer::setImageMaskRemoved(bool removed) {
    if (!hasTree())
        return;
    // With the picture-shaped shadow the mask chain masks the specular highlight alone, in
    // the picture's shape: it stays shown and off the image layers.
    maskPerspectiveTransformLayer_->setHidden(removed && !nonOpaqueShadow_);
    // The image layers are masked only when the mask is wanted and the shadow is opaque. For
    // example, removed = false with nonOpaqueShadow_ set still gives null here, while the chain
    // itself stays visible.
    imageLayersContainer_->setMask(removed || nonOpaqueShadow_ ? nullptr
                                                               : maskPerspectiveTransformLayer_);
}

void JrStackedImageContainerLayer::updateSpecularLayerContents() {
    // setContentsScale() can call this before the tree exists.
    if (specularLayer_)
        specularLayer_->setContents(specularHighlightBitmap());
}

void JrStackedImageContainerLayer::setImageStackContentsGravity(ContentsGravity gravity) {
    if (gravity == imageStackContentsGravity_)
        return;
    imageStackContentsGravity_ = gravity;
    if (flatLayer_)
        flatLayer_->setContentsGravity(gravity);
    for (const auto& l : imageLayers_)
        l->setContentsGravity(gravity);
}

std::vector<JrStackedImageContainerLayer::LayerPtr>
JrStackedImageContainerLayer::contentLayers() const {
    std::vector<LayerPtr> layers;
    // Lists the layers that carry pictures and skips those not made yet, so the scale setters work
    // at any time. Shadow, mask, cursor and overlay layers are left out and need their own
    // handling.
    for (const auto& l : {flatLayer_, radiosityLayer_, selectedPlaceholderLayer_, specularLayer_})
        if (l)
            layers.push_back(l);
    layers.insert(layers.end(), imageLayers_.begin(), imageLayers_.end());
    return layers;
}

DmImage JrStackedImageContainerLayer::placeholderBitmap() const {
    return config().placeholderImage().dmImage();
}

void JrStackedImageContainerLayer::setIdleModeFocusSizeOffset(double offset) {
    // Only stores the value; nothing is laid out again here.
    if (offset != idleModeFocusSizeOffset_)
        idleModeFocusSizeOffset_ = offset;
}

compositing::LayerDelegate*
JrStackedImageContainerLayer::preferredLayoutDelegateForLayer(const Layer& layer) const {
    // The delegate that frameLayer() installs while it moves a layer. Here it is the layer's own,
    // so the exchange there changes nothing.
    return layer.delegate();
}

void JrStackedImageContainerLayer::frameLayer(Layer* layer, const Rect& rect) const {
    if (!layer)
        return;
    compositing::LayerDelegate* remembered = layer->delegate();
    layer->setDelegate(preferredLayoutDelegateForLayer(*layer));
    // Sets bounds and position instead of the frame, because the frame of a transformed layer
    // depends on its transform. A rect at (10, 20) of 100 by 50 gives bounds (0, 0, 100, 50) and
    // position (60, 45); this relies on a centred anchor point.
    layer->setBounds({0, 0, rect.width(), rect.height()});
    layer->setPosition(rect.center());
    layer->setDelegate(remembered);
}

// --- Implicit animations

Action JrStackedImageContainerLayer::actionForKey(Layer& layer, const QString& key) {
    // Adding, removing or reordering this layer's direct children must not animate.
    if (&layer == this && key == QLatin1String("sublayers"))
        return Action::nullAction();
    BasicAnimation animation;
    animation.keyPath = key;
    // If the animation starts with a delay, the layer shows the starting value until then instead
    // of jumping to the final one.
    animation.fillsBackwards = true;
    if (&layer == shadowLayer_.get()) {
        // The prefix test catches the whole family of shadow properties at once, so they run in
        // step at a linear pace.
        if (nonOpaqueShadow_ && key.startsWith(QLatin1String("shadow"))) {
            animation.timingFunction = TimingFunction::linear();
            return Action::animate(animation);
        }
        if (!nonOpaqueShadow_ && !config().useSeparateUnfocusedShadowImage() &&
            key == QLatin1String("contentsScale")) {
            // Growing the scale sharpens the blur: start fast; shrinking it starts slow.
            animation.timingFunction = layer.contentsScale() > contentsScale()
                                           ? TimingFunction(0, 0.75, 0.5, 1.0)
                                           : TimingFunction(0.75, 0, 0.5, 0.5);
            return Action::animate(animation);
        }
    }
    // The timing is left open: the transaction's timing function if it sets one, else the
    // default ease.
    return Action::animate(animation);
}

// --- Scales

void JrStackedImageContainerLayer::setContentsScale(double scale) {
    // Stored first, because actionForKey() compares the shadow layer's scale with this layer's
    // own.
    Layer::setContentsScale(scale);
    for (const auto& l : contentLayers())
        l->setContentsScale(scale);
    // The shadow layers aren't in contentLayers(), so the shadow is refreshed by its own method.
    updateShadowWithAnimationCoordinator(nullptr);
    updateSpecularLayerContents();
}

void JrStackedImageContainerLayer::setRasterizationScale(double scale) {
    Layer::setRasterizationScale(scale);
    for (const auto& l : contentLayers())
        l->setRasterizationScale(scale);
    // Unlike the contents scale, this scale is copied to both shadow layers as it is.
    for (const auto& l : {shadowLayer_, unfocusedShadowLayer_})
        if (l)
            l->setRasterizationScale(scale);
}

void JrStackedImageContainerLayer::removeAllAnimations() {
    Layer::removeAllAnimations();
    auto clear = [](const auto& l) {
        if (l)
            l->removeAllAnimations();
    };
    clear(imageLayersContainer_);
    for (const auto& l : imageLayers_)
        clear(l);
    // Layers that don't exist are skipped by the lambda. Each braced list must hold a single
    // pointer type, so a new layer field belongs in the list of its type; left out, its animations
    // would keep running after this call.
    for (const auto& l :
         {flatLayer_, maskLayer_, radiosityLayer_, selectedPlaceholderLayer_, shadowLayer_,
          unfocusedShadowLayer_, specularLayer_, cursorLayer_, cursorLayerContainer_, overlayLayer_,
          overlayContainerLayer_, unmaskedOverlayLayer_, unmaskedOverlayContainerLayer_})
        clear(l);
    for (const auto& l : {imagePerspectiveTransformLayer_, imageRotationTransformLayer_,
                          maskPerspectiveTransformLayer_, maskRotationTransformLayer_,
                          unmaskedOverlayPerspectiveTransformLayer_,
                          unmaskedOverlayRotationTransformLayer_, cursorRotationTransformLayer_})
        clear(l);
}

// --- Overlays

void JrStackedImageContainerLayer::setOverlayLayer(std::shared_ptr<Layer> overlay) {
    // Needs the tree: an overlay passed before the first configuration is ignored and not
    // remembered.
    if (overlay == overlayLayer_ || !hasTree())
        return;
    quillary::ActionsDisabled noActions;
    if (overlayLayer_)
        overlayLayer_->removeFromSuperlayer();
    overlayLayer_ = std::move(overlay);
    if (!overlayLayer_) {
        // The container exists only while there is an overlay. Dropping it here makes the next
        // overlay build a new one, whereas replacing one overlay with another reuses it.
        if (overlayContainerLayer_)
            overlayContainerLayer_->removeFromSuperlayer();
        overlayContainerLayer_.reset();
        return;
    }
    if (!overlayContainerLayer_) {
        overlayContainerLayer_ = Layer::create();
        overlayContainerLayer_->setFrame(bounds());
        overlayContainerLayer_->setZPosition(0.01);
        overlayContainerLayer_->setDelegate(this);
    }
    overlayContainerLayer_->addSublayer(overlayLayer_);
    // The container has no parent of its own yet; where it hangs depends on whether the layer is
    // in its normal state.
    updateOverlayContainerLayerHierarchy(!isNormal());
    // A new container has only the plain bounds and no transform, so layout and tilt are applied
    // at once to match the current state.
    layoutOverlays();
    applyFocusDirectionTransform();
}

void JrStackedImageContainerLayer::setUnmaskedOverlayLayer(std::shared_ptr<Layer> overlay) {
    if (overlay == unmaskedOverlayLayer_ || !hasTree())
        return;
    quillary::ActionsDisabled noActions;
    if (unmaskedOverlayLayer_)
        unmaskedOverlayLayer_->removeFromSuperlayer();
    unmaskedOverlayLayer_ = std::move(overlay);
    if (!unmaskedOverlayLayer_) {
        // Detaching the top of the chain takes the rotation layer and the container with it; the
        // resets then release all three.
        if (unmaskedOverlayPerspectiveTransformLayer_)
            unmaskedOverlayPerspectiveTransformLayer_->removeFromSuperlayer();
        unmaskedOverlayPerspectiveTransformLayer_.reset();
        unmaskedOverlayRotationTransformLayer_.reset();
        unmaskedOverlayContainerLayer_.reset();
        return;
    }
    // The three layers are created and released together, so testing the first is enough.
    if (!unmaskedOverlayPerspectiveTransformLayer_) {
        const Rect frame = bounds();
        unmaskedOverlayPerspectiveTransformLayer_ = TransformLayer::create();
        unmaskedOverlayPerspectiveTransformLayer_->setFrame(frame);
        unmaskedOverlayPerspectiveTransformLayer_->setDelegate(this);
        // Placed beside the image container and above it, not inside, so the image mask can't cut
        // this overlay. Its own perspective and rotation layers let it tilt all the same.
        insertSublayerAbove(unmaskedOverlayPerspectiveTransformLayer_, imageLayersContainer_.get());
        unmaskedOverlayRotationTransformLayer_ = TransformLayer::create();
        unmaskedOverlayRotationTransformLayer_->setFrame(frame);
        unmaskedOverlayRotationTransformLayer_->setDelegate(this);
        unmaskedOverlayPerspectiveTransformLayer_->addSublayer(
            unmaskedOverlayRotationTransformLayer_);
        unmaskedOverlayContainerLayer_ = Layer::create();
        unmaskedOverlayContainerLayer_->setFrame(frame);
        unmaskedOverlayContainerLayer_->setZPosition(0.011);
        unmaskedOverlayContainerLayer_->setDelegate(this);
        unmaskedOverlayRotationTransformLayer_->addSublayer(unmaskedOverlayContainerLayer_);
    }
    unmaskedOverlayContainerLayer_->addSublayer(unmaskedOverlayLayer_);
    layoutOverlays();
    applyFocusDirectionTransform();
}
