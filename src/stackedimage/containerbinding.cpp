// The container layer takes in a stack: the flat bitmap, one image layer per stack layer,
// their depths, lazily loaded layer images, the motion values that follow the size, and
// the layout of the tree.

#include "stackedimage/jrstackedimagecontainerlayer.h"

#include "stackedimage/quillarylog.h"
#include "stackedimage/transactionscopes.h"

#include <algorithm>
#include <cmath>

using compositing::Color;
using compositing::ContentsGravity;
using compositing::Layer;
using compositing::TransformLayer;
using foundation::DmImage;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

// The placeholder's fade into the first real flat image.
constexpr double kFlatImageFadeDuration = 0.35;
// The layout leaves the tree alone while its size is within this of the bounds.
constexpr double kLayoutTolerance = 1.0;
// Stacks this large (longer side, points) or larger get the full motion values.
constexpr double kFullMotionStackSide = 1920;

const Color& placeholderGrey() {
    static const Color grey = Color::white(0.7, 1);
    return grey;
}

// Two lists match when each pair is the same object or compares equal; a null entry matches only
// another null. Pointer identity is tried first, so isEqual runs only for distinct objects.
bool sameLayers(const std::vector<std::shared_ptr<JrNamedLayerImage>>& a,
                const std::vector<std::shared_ptr<JrNamedLayerImage>>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        if (!a[i] || !b[i] || !a[i]->isEqual(*b[i]))
            return false;
    }
    return true;
}

} // namespace

// --- Binding

void JrStackedImageContainerLayer::setLayerStack(std::shared_ptr<JrNamedLayerStack> stack) {
    // A stack whose size is not finite is treated as no stack, so infinite or NaN sizes don't get
    // into the layout arithmetic.
    if (stack && !stack->size().isFinite())
        stack.reset();
    // For an equal stack the object already held is kept and the new one is dropped. Two nulls do
    // not match here, so setting null again rebinds.
    if (layerStack_ && stack && layerStack_->isEqual(*stack))
        return;
    quillary::ActionsDisabled noActions;
    if (animatingToNormalState_)
        resetAnimatingToNormalState();
    layerStack_ = std::move(stack);
    // Without the tree the stack is only remembered, since binding writes straight into the tree's
    // layers.
    if (hasTree())
        bindStackContents();
}

// Pushes the current stack, or the lack of one, into the tree. The order matters: the inflation
// flag and the flat image come first, because setParallaxImages() reads both when it lends the
// flat contents to an empty front slot.
void JrStackedImageContainerLayer::bindStackContents() {
    quillary::ActionsDisabled noActions;
    const auto& stack = layerStack_;
    layerStackSupportsInflation_ =
        stack && stack->respondsToInflateLayerStack() && stack->respondsToDeflateLayerStack();
    const Images layers = stack ? stack->layers() : Images{};
    // The front layer stands for the whole stack: if it has an image, the stack counts as
    // inflated.
    layerStackInflated_ = !layers.empty() && layers.front() && !layers.front()->imageObj().isNull();
    setFlatImage(stack ? stack->flattenedImage() : DmImage());
    setParallaxImages(layers);
    // A stack that arrives deflated while the container is out of its normal state is inflated at
    // once, unless a deferred inflation is still pending. Passing the current seed gets the
    // request past the seed check.
    if (layerStackSupportsInflation_ && !layerStackInflated_ && !isNormal() &&
        !deferredInflationPending_)
        setLayerStackInflated(true, layerStackInflationSeed_);
    updateSingleLayerNoMaskFromLayerStack();
    updateNonOpaqueShadowStateFromLayerStack();
    updateRadiosityFromLayerStack();
    updateCornerRadiusFromConfig();
    setNeedsLayout();
}

// Shows the given bitmap, or the placeholder when it is null. Repeating the same bitmap does
// nothing; repeating null still goes on if the flat layer shows something other than the current
// placeholder, so a changed placeholder is picked up.
void JrStackedImageContainerLayer::setFlatImage(const DmImage& bitmap) {
    const DmImage placeholder = placeholderBitmap();
    if (bitmap == flatImage_) {
        if (bitmap)
            return;
        if (flatLayer_ && flatLayer_->contents() == placeholder)
            return;
    }
    flatImage_ = bitmap;
    if (!hasTree())
        return;
    // Must be read before applyFlatContents() replaces the contents, or the switch from
    // placeholder to picture could not be told.
    const bool showedPlaceholder = flatLayer_->contents() == placeholder;
    const DmImage contents = bitmap ? bitmap : placeholder;
    if (showedPlaceholder && bitmap) {
        // The first real picture fades in over the placeholder.
        quillary::ScopedActions actions(false);
        // bindStackContents() calls this with actions disabled around it, so the fade needs these
        // nested scopes open before the contents change.
        quillary::ScopedAnimationDuration duration(kFlatImageFadeDuration);
        applyFlatContents(contents);
    } else {
        quillary::ActionsDisabled noActions;
        applyFlatContents(contents);
    }
}

// Expects flatImage_ to be up to date, as it tells a real picture from a placeholder. A real
// picture follows the configured gravity, a placeholder fills the layer. The grey shows only when
// there is neither a picture nor a configured placeholder image.
void JrStackedImageContainerLayer::applyFlatContents(const DmImage& contents) {
    const bool hasPlaceholder = !config().placeholderImage().isNull();
    flatLayer_->setContents(contents);
    flatLayer_->setContentsGravity(flatImage_ && contents == flatImage_
                                       ? imageStackContentsGravity_
                                       : ContentsGravity::resizeAspectFill);
    flatLayer_->setBackgroundColor(flatImage_ || hasPlaceholder ? Color::clear()
                                                                : placeholderGrey());
    // This layer stands in for missing stack layers, so its background depends on the configured
    // placeholder alone, whatever flatImage_ holds.
    selectedPlaceholderLayer_->setBackgroundColor(hasPlaceholder ? Color::clear()
                                                                 : placeholderGrey());
    selectedPlaceholderLayer_->setContents(placeholderBitmap());
    selectedPlaceholderLayer_->setContentsGravity(imageStackContentsGravity_);
}

void JrStackedImageContainerLayer::setParallaxImages(const Images& given) {
    // The comparison is with the list as kept, after trimming: with a maximum of 5, a stack of 7
    // differs in count and its slots are rebuilt. Before the first call there is no list, so even
    // an empty one goes through and puts the placeholder layer in place.
    if (parallaxImages_ && sameLayers(*parallaxImages_, given))
        return;
    Images images = given;
    const std::uint64_t max = config().maximumParallaxImages();
    if (images.size() > max) {
        qCWarning(quillary::lcQuillary).noquote()
            << QStringLiteral("Image stacks with more than %1 images are not allowed; only the "
                              "first %1 will be used")
                   .arg(max);
        images.resize(std::size_t(max));
    }
    for (const auto& l : imageLayers_) {
        l->setContents({});
        l->removeFromSuperlayer();
    }
    parallaxImages_ = images;

    std::vector<LayerPtr> layers;
    layers.reserve(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const JrNamedLayerImage* image = images[i].get();
        LayerPtr slot;
        if (hasContentProvider(image)) {
            slot = TransformLayer::create();
            configureSlot(*slot, i, image);
            fillContentProviderSlot(*slot, *image);
        } else {
            slot = Layer::create();
            configureSlot(*slot, i, image);
            slot->setContents(cgImageForLayeredImage(image));
        }
        // Each slot goes directly below the specular layer and so above the slots before it: image
        // 0 ends up at the back, the last image in front.
        imageRotationTransformLayer_->insertSublayerBelow(slot, specularLayer_.get());
        layers.push_back(std::move(slot));
    }
    imageLayers_ = layers;

    // A deflated stack has no front image yet, so the flat picture fills the backmost slot until
    // inflation brings the real one.
    if (layerStackSupportsInflation_ && !imageLayers_.empty() &&
        imageLayers_.front()->contents().isNull())
        imageLayers_.front()->setContents(flatLayer_->contents());
    // The placeholder layer is in the tree only while there are no image layers.
    if (!images.empty())
        selectedPlaceholderLayer_->removeFromSuperlayer();
    else
        imageRotationTransformLayer_->insertSublayerBelow(selectedPlaceholderLayer_,
                                                          specularLayer_.get());
    // Counts the entries of parallaxImages_, so it has to follow the assignment above.
    setDefaultParallaxLayerDepths();
    updateImageLayerFilterChains();
    applyFocusDirectionTransform();
}

// Gives a fresh slot its geometry and drawing settings. It runs before the slot is filled, because
// fillContentProviderSlot() sizes the content from the slot's bounds. A null image is passed on to
// the placement and skips the blend mode.
void JrStackedImageContainerLayer::configureSlot(Layer& slot, std::size_t index,
                                                 const JrNamedLayerImage* image) {
    slot.setDelegate(this);
    slot.setAnchorPoint({0.5, 0.5});
    const Rect placement = positionAndSizeForLayerImage(image);
    slot.setBounds({0, 0, placement.width(), placement.height()});
    // With the anchor in the middle, the placement's origin is the slot's centre, not its corner.
    slot.setPosition(placement.origin);
    slot.setAllowsGroupOpacity(false);
    slot.setAllowsEdgeAntialiasing(true);
    slot.setContentsGravity(imageStackContentsGravity_);
    slot.setZPosition(double(index) * 0.001);
    slot.setContentsScale(contentsScale());
    slot.setRasterizationScale(rasterizationScale());
    // Only multiply over a layer below has an effect; the backmost layer has nothing to
    // multiply with.
    constexpr std::int32_t kMultiply = 1;
    if (index != 0 && image && image->blendMode() == kMultiply)
        slot.setCompositingFilter(compositing::CompositingFilter::multiply);
}

// Hosts the provider's own layer, stretched over the slot and centred in it. The slot stays empty
// when the provider has no layer to give.
void JrStackedImageContainerLayer::fillContentProviderSlot(Layer& slot,
                                                           const JrNamedLayerImage& image) {
    const auto provider = image.contentProvider();
    const auto content = provider ? provider->contentLayer() : nullptr;
    if (!content)
        return;
    const Rect b = slot.bounds();
    content->setBounds({0, 0, b.width(), b.height()});
    content->setPosition(b.center());
    slot.addSublayer(content);
}

bool JrStackedImageContainerLayer::hasContentProvider(const JrNamedLayerImage* image) {
    return image && image->respondsToContentProvider() && image->contentProvider() != nullptr;
}

DmImage JrStackedImageContainerLayer::cgImageForLayeredImage(const JrNamedLayerImage* image) {
    return image ? image->imageObj().dmImage() : DmImage();
}

// Spreads the depths evenly from 0 for the backmost layer to the maximum for the front one: four
// layers with a maximum of 60 get 0, 20, 40 and 60. Fewer than two layers get the single depth 0,
// which also avoids dividing by n - 1 = 0.
void JrStackedImageContainerLayer::setDefaultParallaxLayerDepths() {
    const std::size_t n = parallaxImages_ ? parallaxImages_->size() : 0;
    std::vector<double> depths;
    if (n < 2) {
        depths = {0};
    } else {
        for (std::size_t i = 0; i < n; ++i)
            depths.push_back(maximumParallaxDepth_ * double(i) / double(n - 1));
    }
    parallaxLayerDepths_ = std::move(depths);
}

// Switches the stack between full and deflated images while keeping the existing slots. A request
// whose seed is not the current one is dropped, as is one for the state already reached.
void JrStackedImageContainerLayer::setLayerStackInflated(bool inflated, std::uint64_t seed) {
    if (!layerStackSupportsInflation_)
        return;
    // Cleared ahead of the seed check, so an inflation request ends the pending state even when it
    // is then dropped.
    if (inflated)
        deferredInflationPending_ = false;
    if (seed != layerStackInflationSeed_ || inflated == layerStackInflated_)
        return;
    layerStackInflated_ = inflated;
    if (inflated)
        layerStack_->inflateLayerStack();
    else
        layerStack_->deflateLayerStack();

    Images images = layerStack_->layers();
    // The same trimming as in setParallaxImages(): otherwise a stack of 7 with a maximum of 5
    // would be compared with 5 slots and rejected.
    const std::uint64_t max = config().maximumParallaxImages();
    if (images.size() > max)
        images.resize(std::size_t(max));
    if (images.size() != imageLayers_.size()) {
        // The stack broke its promise; its old layers stay as they are.
        qCCritical(quillary::lcQuillary)
            << "The number of stack layers changed after inflation / deflation. Please keep the "
               "layer count the same and use NULL images for deflated layers";
        return;
    }
    parallaxImages_ = images;
    {
        quillary::ActionsDisabled noActions;
        for (std::size_t i = 0; i < images.size(); ++i) {
            Layer& slot = *imageLayers_[i];
            if (hasContentProvider(images[i].get())) {
                // A copy of the list, because removing the sublayers changes the original.
                const auto subs = slot.sublayers();
                for (const auto& s : subs)
                    s->removeFromSuperlayer();
                fillContentProviderSlot(slot, *images[i]);
            } else {
                slot.setContents(cgImageForLayeredImage(images[i].get()));
            }
        }
        // As at binding, the flat picture covers the backmost slot once deflation has taken its
        // image away.
        if (!inflated && !imageLayers_.empty() && imageLayers_.front()->contents().isNull())
            imageLayers_.front()->setContents(flatLayer_->contents());
    }
}

// --- Size-dependent motion

void JrStackedImageContainerLayer::setBounds(const Rect& newBounds) {
    // Read before the base class stores the new bounds; afterwards a change of size could not be
    // told from a mere move.
    const Rect old = bounds();
    Layer::setBounds(newBounds);
    if (newBounds.size == old.size)
        return;
    const Size s = stackSize();
    const double m = std::max(s.width, s.height);
    // A stack 192 points on its longer side gives f = 0.1, hence an offset of 9, a rotation of
    // 0.095 and a depth of 40. The limits are reached well before f = 1: the offset stops at 10
    // from 256 points, the depth at 60 from 288, and the rotation at 0.025 from about 730.
    const double f = std::clamp(m / kFullMotionStackSide, 0.0, 1.0);
    const double t = std::clamp(6 + 30 * f, 0.0, 10.0);
    translationOffset_ = {t, t};
    rotationAmount_ = std::clamp(0.12 - 0.25 * f, 0.025, 0.12);
    maximumParallaxDepth_ = std::clamp(400 * f, 20.0, 60.0);
    // The depths derive from maximumParallaxDepth_, so they are spread again, and the layout runs
    // with the new motion values already in place.
    setDefaultParallaxLayerDepths();
    layoutIfNeeded();
    updateNonOpaqueShadowStateFromLayerStack();
}

// --- Layout

Rect JrStackedImageContainerLayer::cursorBounds() const {
    const Rect b = bounds();
    if (b.isEmpty())
        return b;
    // Full bleed with centred growth leaves the width unscaled; the height is scaled in either
    // case.
    const double sx =
        selectionStyle_ == kSelectionStyleFullBleed && config().fullBleedCenteredGrowth() ? 1
                                                                                          : scale_;
    // Bounds of 200 by 100 at the origin, scale 1.1 and border width 4 give grow = 8 and a cursor
    // rect of (-8, -8, 236, 126).
    const double grow = 2 * config().focusCursorBorderWidth();
    return {b.x() - grow, b.y() - grow, b.width() * sx + 2 * grow, b.height() * scale_ + 2 * grow};
}

void JrStackedImageContainerLayer::layoutSublayers() {
    Layer::layoutSublayers();
    if (!hasTree())
        return;
    const Rect b = bounds();
    // The perspective layer's bounds double as the record of the last size laid out. Small changes
    // therefore add up: from 200, a width of 200.6 is left alone, but 201.2 is 1.2 away from the
    // record and triggers a layout.
    const Rect chain = imagePerspectiveTransformLayer_->bounds();
    const bool unchanged = std::abs(chain.width() - b.width()) < kLayoutTolerance &&
                           std::abs(chain.height() - b.height()) < kLayoutTolerance;
    if (!unchanged) {
        frameLayer(imageLayersContainer_.get(), b);
        for (std::size_t i = 0; i < imageLayers_.size(); ++i) {
            Layer& l = *imageLayers_[i];
            const JrNamedLayerImage* image = parallaxImages_ && i < parallaxImages_->size()
                                                 ? (*parallaxImages_)[i].get()
                                                 : nullptr;
            const Rect placement = positionAndSizeForLayerImage(image);
            // The preferred layout delegate is in place only while bounds and position change; the
            // slot's own delegate is put back straight after.
            compositing::LayerDelegate* remembered = l.delegate();
            l.setDelegate(preferredLayoutDelegateForLayer(l));
            l.setBounds({0, 0, placement.width(), placement.height()});
            l.setPosition(placement.origin);
            l.setDelegate(remembered);
        }
        const Size s = stackSize();
        // The flat picture covers the stack's whole model frame as displayed; when that comes out
        // empty, the container's bounds are used.
        const Rect flat = displayFrameForModelFrame({0, 0, s.width, s.height});
        frameLayer(flatLayer_.get(), flat.isEmpty() ? b : flat);
        // Framing the perspective layer here also updates the size that the next pass compares
        // with.
        for (Layer* l : {static_cast<Layer*>(imagePerspectiveTransformLayer_.get()),
                         static_cast<Layer*>(imageRotationTransformLayer_.get()),
                         static_cast<Layer*>(maskPerspectiveTransformLayer_.get()),
                         static_cast<Layer*>(maskRotationTransformLayer_.get()),
                         static_cast<Layer*>(unmaskedOverlayPerspectiveTransformLayer_.get()),
                         static_cast<Layer*>(unmaskedOverlayRotationTransformLayer_.get()),
                         static_cast<Layer*>(cursorRotationTransformLayer_.get()),
                         cursorLayerContainer_.get()})
            frameLayer(l, b);
        cursorLayer_->setPosition(b.center());
        cursorLayer_->setBounds(cursorBounds());
        for (Layer* l : {maskLayer_.get(), selectedPlaceholderLayer_.get(), specularLayer_.get()})
            frameLayer(l, b);
        // While a state change is animating, its shadow is left alone.
        if (!animatingStateChange_) {
            updateShadowBounds();
            updateShadowPositionWithOffset({0, 0});
            updateShadowWithAnimationCoordinator(nullptr);
        }
        layoutOverlays();
        if (isFocusedOrFocusedIdle())
            updateLayerForSelection();
    } else if (!radiosityNeedsLayout_) {
        // Same size and no radiosity work pending. If such work is pending, only the block below
        // runs.
        return;
    }
    // While radiosity is off the pending flag keeps its value, so the work is done in a later pass
    // once it is on.
    if (radiosityEnabled()) {
        quillary::ActionsDisabled noActions;
        layoutRadiosityLayer();
        radiosityNeedsLayout_ = false;
    }
}

void JrStackedImageContainerLayer::layoutOverlays() {
    if (!overlayContainerLayer_ && !unmaskedOverlayContainerLayer_)
        return;
    const Rect b = bounds();
    // Focused full bleed with centred growth gives the overlays the scaled size; otherwise they
    // match the plain bounds.
    const Size size = selectionStyle_ == kSelectionStyleFullBleed &&
                              config().fullBleedCenteredGrowth() && isFocusedOrFocusedIdle()
                          ? scaledSizeForCurrentState()
                          : b.size;
    auto place = [&](Layer* l) {
        if (!l)
            return;
        l->setBounds({0, 0, size.width, size.height});
        // Centred in its superlayer when that reports a size, else on the bounds' centre.
        const auto super = l->superlayer();
        const Size around = super ? super->bounds().size : Size{};
        l->setPosition(around.width > 0 && around.height > 0
                           ? Point{around.width / 2, around.height / 2}
                           : b.center());
    };
    // Each container comes before its overlay layer: place() centres a layer by its superlayer's
    // size, so a layer inside a container needs the container's new bounds first. In a container
    // of 300 by 200 it lands at (150, 100).
    place(overlayContainerLayer_.get());
    place(overlayLayer_.get());
    place(unmaskedOverlayContainerLayer_.get());
    place(unmaskedOverlayLayer_.get());
}
