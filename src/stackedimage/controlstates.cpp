// The container layer's control states: press, focus and selection, the deferred unfocus,
// the selection update every transition ends in, and the return to the flat image.

#include "stackedimage/jrstackedimagecontainerlayer.h"

#include "compositing/transaction.h"
#include "stackedimage/transactionscopes.h"

#include <cmath>

using compositing::Transaction;
using foundation::Size;

namespace {
// Tested as a group wherever either kind of focus will do; a state has focus when at least one of
// these bits is set.
constexpr std::uint64_t kFocusBits = JrStackedImageContainerLayer::kControlStateFocused |
                                     JrStackedImageContainerLayer::kControlStateFocusedIdle;
// How much larger a selected (not focused) stack is drawn.
constexpr double kSelectedScale = 1.13;
} // namespace

// Reduces a set of bits to the one that decides the path, strongest first: Highlighted and Focused
// together give Highlighted, Focused and Selected give Focused. No known bit gives Normal.
std::uint64_t JrStackedImageContainerLayer::primaryControlStateForState(std::uint64_t state) {
    for (std::uint64_t bit : {kControlStateHighlighted, kControlStateFocusedIdle,
                              kControlStateFocused, kControlStateSelected})
        if (state & bit)
            return bit;
    return kControlStateNormal;
}

// --- Public setters

void JrStackedImageContainerLayer::setControlState(std::uint64_t state, bool animated) {
    transition(state, animated, nullptr, nullptr);
}

void JrStackedImageContainerLayer::setControlState(std::uint64_t state, bool animated,
                                                   const JrFocusAnimationCoordinator* coordinator) {
    transition(state, animated, coordinator, nullptr);
}

// Changes only the pressed bit and keeps focus and selection as they are. Of the paths behind
// transition(), only the press path takes the completion.
void JrStackedImageContainerLayer::setPressed(bool pressed, bool animated,
                                              std::function<void()> completion) {
    const std::uint64_t state = pressed ? controlState_ | kControlStateHighlighted
                                        : controlState_ & ~kControlStateHighlighted;
    transition(state, animated, nullptr, std::move(completion));
}

// Works on the focus bits, not on kControlStateSelected, which survives both directions. Removing
// focus clears both focus bits, so a stack with the Selected bit falls back to the selected look.
void JrStackedImageContainerLayer::setSelected(bool selected, bool animated,
                                               const JrFocusAnimationCoordinator* coordinator) {
    if (!selected) {
        // With Focused and FocusedIdle both set, the idle bit is dropped here and the transition
        // then removes Focused. With FocusedIdle alone, controlState_ stays as it is, so the
        // request for no focus still differs from it and is not taken for a repeat.
        const std::uint64_t cleared = controlState_ & ~kControlStateFocusedIdle;
        // Clearing the idle bit on its own would leave nothing to request and the stack
        // grown at rest: then the whole change goes through the transition.
        if ((cleared & ~kControlStateFocused) != cleared || cleared == controlState_)
            controlState_ = cleared;
    }
    const std::uint64_t state =
        selected ? controlState_ | kControlStateFocused
                 : controlState_ & ~(kControlStateFocused | kControlStateFocusedIdle);
    setControlState(state, animated, coordinator);
}

void JrStackedImageContainerLayer::deselect() {
    // The minimum has passed when the deferred call runs; the clock's rounding must not
    // defer it again.
    unfocusDue_ = true;
    setSelected(false, true);
    // The flag covers this one call only; left set, it would let later unfocus requests skip the
    // minimum focus duration.
    unfocusDue_ = false;
}

// --- The transition

void JrStackedImageContainerLayer::transition(std::uint64_t state, bool animated,
                                              const JrFocusAnimationCoordinator* coordinator,
                                              std::function<void()> completion) {
    if (controlState_ == state) {
        // A focus asked for while an unfocus waits out the minimum focus duration keeps the
        // focus: the layer is still focused, but the waiting unfocus must not run.
        if (state & kFocusBits)
            deferredDeselect_.cancel();
        return;
    }
    // The path is chosen from the requested bits, not the stored ones. A request for Highlighted
    // alone is stored as Normal but still takes the press path.
    const std::uint64_t primary = primaryControlStateForState(state);
    // The pressed bit is kept only together with a focus bit.
    const std::uint64_t stored = state & kFocusBits ? state : state & ~kControlStateHighlighted;
    // controlState_ still holds the old state here, so a release goes through the press path too:
    // from Focused and Highlighted to Focused, the primary state is Focused but the layer is still
    // highlighted.
    if (isHighlighted() || primary == kControlStateHighlighted)
        pressPath(state, stored, coordinator, std::move(completion));
    else if (primary == kControlStateSelected)
        selectedPath(stored, coordinator);
    else
        focusPath(state, stored, animated, coordinator);
}

// Scale of a pressed stack, derived from a smaller growth than the focused one. The larger of the
// two ratios wins: 200 x 100 grown to 220 x 112 gives max(1.10, 1.12) = 1.12. Bounds without a
// width or height give 1.
double JrStackedImageContainerLayer::pressedScaleFactorForCurrentBounds() const {
    const Size r = roundedBoundsSize();
    // The reduced growth is rounded up to a whole number: an increase of 25 with an adjustment of
    // 0.25 gives 18.75, hence 19.
    const double increase =
        std::ceil(config().scaleSizeIncrease() * (1 - config().pressedScaleAdjustment()));
    const Size grown = focusCursorInsetSizeForSize(scaledSizeForSize(r, increase, selectionStyle_));
    if (!(r.width > 0) || !(r.height > 0))
        return 1;
    return std::max(grown.width / r.width, grown.height / r.height);
}

void JrStackedImageContainerLayer::pressPath(std::uint64_t requested, std::uint64_t stored,
                                             const JrFocusAnimationCoordinator* coordinator,
                                             std::function<void()> completion) {
    // Taken before controlState_ is overwritten, because the focus comparison below needs the old
    // bits.
    const std::uint64_t previous = controlState_;
    const std::uint64_t primary = primaryControlStateForState(requested);
    controlState_ = stored;
    const bool highlighted = isHighlighted();
    if (bounds().isEmpty()) {
        scale_ = 1;
    } else {
        // The focused scale is the starting value; a press or a return to normal replaces it
        // below.
        scale_ = focusedScaleFactorForCurrentBounds();
        if (highlighted) {
            scale_ = pressedScaleFactorForCurrentBounds();
            // Off-centre full bleed shrinks under a press instead of growing: an offset of 16 on a
            // height of 200 gives 1 - 16 * 0.25 / 200 = 0.98. The height is not zero here because
            // empty bounds were handled above.
            if (selectionStyle_ == kSelectionStyleFullBleed && !config().fullBleedCenteredGrowth())
                scale_ = 1 - config().fullBleedOffset() * 0.25 / roundedBoundsSize().height;
        } else if (primary == kControlStateNormal) {
            scale_ = 1;
        }
    }
    focusDirection_ = {0, 0};

    // Compares whether there is focus at all, so moving between Focused and FocusedIdle does not
    // count as a change. A plain press or release of a focused stack does not either.
    const bool focusChanged = ((requested & kFocusBits) != 0) != ((previous & kFocusBits) != 0);
    // Losing the focus while pressed ends at rest like any unfocus: the flat image comes
    // back once the shrink has ended, unless the layer is active again by then.
    const bool returnsToNormal = focusChanged && isNormal() && hasTree();
    if (returnsToNormal)
        animatingToNormalState_ = true;

    Transaction::begin();
    Transaction::setAnimationDuration(highlighted ? config().pressedDuration()
                                                  : config().unpressedDuration());
    if (completion || returnsToNormal) {
        // The layer is held weakly, so a running animation does not keep it alive. The caller's
        // completion runs even when the layer is gone, and after the flat image has been restored
        // when it is not.
        Transaction::setCompletionBlock(
            [weak = weakSelf(), completion = std::move(completion), returnsToNormal] {
                if (auto layer = weak.lock(); layer && returnsToNormal)
                    layer->resetAnimatingToNormalState();
                if (completion)
                    completion();
            });
    }
    // With the focus unchanged, the right layers are already showing and only the transform has to
    // follow the new scale. A focus change needs the full selection update, with the image layers
    // shown first unless the stack goes to rest.
    if (!focusChanged) {
        applyFocusDirectionTransform(coordinator);
    } else {
        if (!isNormal())
            showImageLayers();
        updateLayerForSelection(coordinator);
    }
    Transaction::commit();
}

void JrStackedImageContainerLayer::focusPath(std::uint64_t requested, std::uint64_t stored,
                                             bool animated,
                                             const JrFocusAnimationCoordinator* coordinator) {
    const std::uint64_t primary = primaryControlStateForState(requested);
    const bool toFocus = primary == kControlStateFocused || primary == kControlStateFocusedIdle;
    // A caller that brings a coordinator gets its change at once: the minimum focus duration is
    // not applied, and a waiting unfocus is not cancelled here.
    if (!coordinator) {
        if (isFocusedOrFocusedIdle() && primary == kControlStateNormal && animated &&
            !unfocusDue_) {
            // After 0.1 s of a 0.3 s minimum, the unfocus is started again 0.2 s later. Returning
            // before controlState_ is written keeps the layer focused meanwhile, which is what
            // lets a repeated focus request cancel the wait.
            const double elapsed = compositing::mediaTime() - selectionStartTime_;
            const double minimum = config().minimumFocusDuration();
            if (elapsed < minimum) {
                // A hover shorter than the minimum ends only once the minimum has passed.
                deferredDeselect_.start(minimum - elapsed, [weak = weakSelf()] {
                    if (auto layer = weak.lock())
                        layer->deselect();
                });
                return;
            }
        } else if (toFocus) {
            deferredDeselect_.cancel();
        }
    }
    controlState_ = stored;
    if (isFocusedOrFocusedIdle()) {
        showImageLayers();
        scale_ = focusedScaleFactorForCurrentBounds();
        // Restarts the minimum focus duration, also when the stack moves between Focused and
        // FocusedIdle.
        selectionStartTime_ = compositing::mediaTime();
    } else {
        scale_ = isSelectedState() ? kSelectedScale : 1;
    }
    animatingStateChange_ = true;
    if (primary == kControlStateNormal)
        animatingToNormalState_ = true;
    {
        // Filters appear and vanish without animation.
        quillary::ActionsDisabled noActions;
        updateImageLayerFilterChains();
    }
    quillary::ScopedActions actions(!animated);
    if (layerStackSupportsInflation_)
        setLayerStackInflated(true, layerStackInflationSeed_);
    // Remembers where this change was heading. By the time the block runs the state may differ, so
    // resetAnimatingToNormalState() tests it again before bringing back the flat image.
    const bool normalNow = isNormal();
    Transaction::setCompletionBlock([weak = weakSelf(), normalNow] {
        auto layer = weak.lock();
        if (!layer)
            return;
        if (normalNow)
            layer->resetAnimatingToNormalState();
        layer->animatingStateChange_ = false;
    });
    updateLayerForSelection(coordinator);
}

// Selection without focus has no minimum duration and no completion of its own. The image layers
// stay on show, and updateLayerForSelection() sets the selected scale.
void JrStackedImageContainerLayer::selectedPath(std::uint64_t stored,
                                                const JrFocusAnimationCoordinator* coordinator) {
    controlState_ = stored;
    showImageLayers();
    updateLayerForSelection(coordinator);
}

// --- Presentations

void JrStackedImageContainerLayer::showImageLayers() {
    // Swaps the flat image for the image layers at once, with actions disabled so that the two do
    // not fade through each other. It can be called again while the image layers are already
    // showing.
    if (!hasTree())
        return;
    quillary::ActionsDisabled noActions;
    flatLayer_->setHidden(true);
    imageLayersContainer_->setHidden(false);
    // The placeholder stands in only when there are no parallax images, and goes below the
    // specular layer so the highlight still covers it.
    if (!parallaxImages_ || parallaxImages_->empty())
        imageRotationTransformLayer_->insertSublayerBelow(selectedPlaceholderLayer_,
                                                          specularLayer_.get());
    updateOverlayContainerLayerHierarchy(true);
}

// Ends the way back to rest. The flag is cleared in any case, but the layers change only if the
// stack is still normal: a focus gained during the shrink keeps its image layers.
void JrStackedImageContainerLayer::resetAnimatingToNormalState() {
    animatingToNormalState_ = false;
    if (!isNormal() || !hasTree())
        return;
    quillary::ActionsDisabled noActions;
    flatLayer_->setHidden(false);
    imageLayersContainer_->setHidden(true);
    selectedPlaceholderLayer_->removeFromSuperlayer();
    updateOverlayContainerLayerHierarchy(false);
    // The next change starts from the model, not from values of the last animation.
    for (const auto& l : {shadowLayer_, unfocusedShadowLayer_, radiosityLayer_,
                          overlayContainerLayer_, unmaskedOverlayContainerLayer_}) {
        if (!l)
            continue;
        l->removeAllAnimations();
        l->markUncommitted();
    }
    applyFocusDirectionTransform();
    setLayerStackInflated(false, layerStackInflationSeed_);
    // Moves on only after the deflation above has used the old value, so the next inflation in
    // focusPath() passes a new seed.
    ++layerStackInflationSeed_;
}

// Brings scale, specular highlight and cursor in line with controlState_, which must already hold
// the new state. It recomputes scale_ itself, so a value set earlier by the press or focus path is
// replaced.
void JrStackedImageContainerLayer::updateLayerForSelection(
    const JrFocusAnimationCoordinator* coordinator) {
    if (!hasTree())
        return;
    const auto& c = config();
    const bool focused = isFocusedOrFocusedIdle();
    {
        const double duration = focused ? c.layerSelectionDuration() : c.layerUnselectionDuration();
        quillary::ScopedAnimationDuration scoped(duration);
        selectionDuration_ = duration;
        focusDirection_ = {0, 0};
        if (focused) {
            scale_ = focusedScaleFactorForCurrentBounds();
            specularLayer_->setOpacity(float(c.specularOpacity()));
            specularLayer_->setTransform(specularTransformForCurrentState());
        } else {
            scale_ = isSelectedState() ? kSelectedScale : 1;
            specularLayer_->setOpacity(0);
            specularLayer_->setTransform({});
        }
        // Comes after scale_ and focusDirection_ are settled and stays inside the scope, so the
        // transform runs with the selection duration.
        applyFocusDirectionTransform(coordinator);
    }
    // Outside the selection's duration scope and with a duration of 0, so the cursor appears and
    // vanishes at once.
    if (cursorLayer_) {
        quillary::ScopedAnimationDuration instant(0);
        cursorLayer_->setHidden(!(focused && c.focusCursorEnabled()));
    }
}

// Only full bleed rewrites the configuration, and only if there is one; other styles leave its
// values as they are. The change takes effect through the layout requested at the end, and the
// control state is not touched.
void JrStackedImageContainerLayer::setSelectionStyle(std::int64_t style) {
    selectionStyle_ = style;
    if (style == kSelectionStyleFullBleed && configuration_) {
        // The full-bleed style stands upright and moves only sideways.
        configuration_->setTranslationOffset({10, 0});
        configuration_->setRotationAmount(0);
        configuration_->setSpecularOpacity(0);
        configuration_->setBoostBrightness(false);
        configuration_->setRadiosityStrength(0);
        configuration_->setScaleSizeIncrease(0);
    }
    setNeedsLayout();
}
