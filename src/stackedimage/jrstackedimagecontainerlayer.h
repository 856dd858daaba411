#pragma once

// The compositing layer that draws one layered image stack and animates it.
//
// At rest it shows the stack's flattened bitmap in one flat layer. Once the stack is
// focused or pressed it hides the flat layer and shows one image layer per stack layer
// inside a masked chain of perspective and rotation transform layers, with a specular
// highlight on top, two blurred shadows below and, when the configuration asks for it, a
// glow. Its tree:
//
//   container (its own delegate)
//     unfocused shadow (z -52), shadow (z -51), glow (z -50, only while enabled)
//     cursor container > cursor rotation > focus cursor (hidden)
//     flat layer (masks to bounds, aspect fill)
//     image container (hidden at rest; its mask is the mask chain)
//       image perspective > image rotation > image layers (z = index * 0.001), specular
//     mask chain: mask perspective > mask rotation > mask layer (a rounded opaque rect)
//
// The tree is built by the first setConfiguration() and never rebuilt; a container
// without a configuration has no sublayers and treats every change of stack, bounds or
// state as stored values only.
//
// Control states are a bit set resolved to one primary state by priority: highlighted
// (pressed) first, then focused-idle, focused and selected; none is normal. In this
// interface "selected" means focused (setSelected sets the focused bit), and the pressed
// bit is kept only together with a focus bit, so pressing a layer that is not focused
// stores nothing.
//
// Visible changes animate through the container's implicit-animation policy with the
// duration of the surrounding transaction; stack bindings and the tree build run with
// actions disabled. Main thread only. Callbacks that may outlive the layer (transaction
// completions, the deferred unfocus, glow images) hold it weakly.

#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "foundation/geometry.h"
#include "foundation/image.h"
#include "foundation/transform3d.h"
#include "stackedimage/jrstackedimageconfiguration.h"
#include "stackedimage/layerstackprotocols.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Passed with a focus change to take its timing into the caller's hands: a focus change
// with a coordinator is never deferred. It carries nothing else.
class JrFocusAnimationCoordinator {
public:
    virtual ~JrFocusAnimationCoordinator() = default;
};

class JrStackedImageContainerLayer : public compositing::Layer, public compositing::LayerDelegate {
public:
    // Control-state bits.
    static constexpr std::uint64_t kControlStateNormal = 0;
    static constexpr std::uint64_t kControlStateHighlighted = 0x1;
    static constexpr std::uint64_t kControlStateSelected = 0x4;
    static constexpr std::uint64_t kControlStateFocused = 0x8;
    static constexpr std::uint64_t kControlStateFocusedIdle = 0x10000;

    // Selection styles: the default, and two full-bleed styles.
    static constexpr std::int64_t kSelectionStyleDefault = 0;
    static constexpr std::int64_t kSelectionStyleFullBleed = 1;
    static constexpr std::int64_t kSelectionStyleFullBleedOpacity = 2;

    static std::shared_ptr<JrStackedImageContainerLayer> create();
    // Its own delegate; no sublayers and no configuration until setConfiguration().
    JrStackedImageContainerLayer();
    ~JrStackedImageContainerLayer() override;

    // --- Configuration: the very object handed in is kept and observed, never copied. A
    // configuration equal to the current one (see JrStackedImageConfiguration::isEqual) is
    // ignored; any other moves the observation and re-applies the corner radius and the
    // mask decision, every other value being read when next needed.
    const std::shared_ptr<JrStackedImageConfiguration>& configuration() const {
        return configuration_;
    }
    void setConfiguration(std::shared_ptr<JrStackedImageConfiguration> configuration);
    // The keys observed on the configuration, in the order they are registered.
    static const std::vector<QString>& layerStackObservingKeys();

    // --- The stack: bound unless it reports itself equal to the current one; none (or a
    // stack whose size is not finite, which counts as none) always re-binds.
    const std::shared_ptr<JrNamedLayerStack>& layerStack() const { return layerStack_; }
    void setLayerStack(std::shared_ptr<JrNamedLayerStack> stack);

    // --- Control state
    std::uint64_t controlState() const { return controlState_; }
    void setControlState(std::uint64_t state) { setControlState(state, false); }
    void setControlState(std::uint64_t state, bool animated);
    void setControlState(std::uint64_t state, bool animated,
                         const JrFocusAnimationCoordinator* coordinator);
    // The pressed bit. A press or release always animates, with the pressed and unpressed
    // durations; the completion runs when that transaction's animations have ended.
    bool isPressed() const { return (controlState_ & kControlStateHighlighted) != 0; }
    void setPressed(bool pressed) { setPressed(pressed, false); }
    void setPressed(bool pressed, bool animated) { setPressed(pressed, animated, nullptr); }
    void setPressed(bool pressed, bool animated, std::function<void()> completion);
    // The focused bit. Clearing it also clears focused-idle. An animated unfocus sooner
    // than the configuration's minimum focus duration after the focus began is deferred
    // until that duration has passed.
    bool isSelected() const { return (controlState_ & kControlStateFocused) != 0; }
    void setSelected(bool selected) { setSelected(selected, false); }
    void setSelected(bool selected, bool animated) { setSelected(selected, animated, nullptr); }
    void setSelected(bool selected, bool animated, const JrFocusAnimationCoordinator* coordinator);
    // Whether an unfocus has been asked for and waits for the minimum focus duration to
    // pass (the focused bit is still set meanwhile).
    bool isUnfocusPending() const { return deferredDeselect_.isPending(); }

    // --- Focus direction: each axis in -1..1, where the stack tilts toward. Ignored while
    // the stack is normal or pressed; otherwise clamped and applied at once
    // (setFocusDirection) or over 0.1 s (with the animated flag, whatever its value).
    foundation::Point focusDirection() const { return focusDirection_; }
    void setFocusDirection(const foundation::Point& direction);
    void setFocusDirection(const foundation::Point& direction, bool animated);

    // --- Selection style (kSelectionStyle...). The full-bleed style writes its motion
    // values into the configuration object, which is shared with its owner.
    std::int64_t selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(std::int64_t style);

    // --- Overlays: a caller's layer shown above the image layers (within the mask and the
    // flat layer), or above the whole masked chain. Null removes it.
    void setOverlayLayer(std::shared_ptr<compositing::Layer> overlay);
    void setUnmaskedOverlayLayer(std::shared_ptr<compositing::Layer> overlay);

    // --- The grown size of a size by an increase: the longer side grows by the increase,
    // the other keeps the aspect ratio rounded up; the full-bleed style grows the height.
    static foundation::Size scaledSizeForSize(const foundation::Size& size, double increase,
                                              std::int64_t selectionStyle);

    // --- Layer overrides
    void setBounds(const foundation::Rect& bounds) override;
    void setContentsScale(double scale) override;
    void setRasterizationScale(double scale) override;
    void removeAllAnimations() override;
    void layoutSublayers() override;

    // --- The implicit-animation policy of the container and of the sublayers it is the
    // delegate of.
    compositing::Action actionForKey(compositing::Layer& layer, const QString& key) override;

private:
    friend struct JrStackedImageContainerLayerProbe; // tests look inside

    using LayerPtr = std::shared_ptr<compositing::Layer>;
    using TransformLayerPtr = std::shared_ptr<compositing::TransformLayer>;
    using Images = std::vector<std::shared_ptr<JrNamedLayerImage>>;

    std::shared_ptr<JrStackedImageContainerLayer> self();
    std::weak_ptr<JrStackedImageContainerLayer> weakSelf();
    // The configuration, or an all-zero one while there is none.
    const JrStackedImageConfiguration& config() const;
    bool hasTree() const { return flatLayer_ != nullptr; }
    foundation::Size stackSize() const;
    std::size_t stackLayerCount() const;

    // --- Tree and configuration
    void buildTree(const foundation::Rect& frame);
    void observeConfiguration();
    void stopObservingConfiguration();
    void configurationChanged(const QString& key);
    void updateCornerRadiusFromConfig();
    void updateSingleLayerNoMaskFromLayerStack();
    void setImageMaskRemoved(bool removed);
    void updateSpecularLayerContents();
    compositing::ContentsGravity imageStackContentsGravity() const {
        return imageStackContentsGravity_;
    }
    void setImageStackContentsGravity(compositing::ContentsGravity gravity);
    std::vector<LayerPtr> contentLayers() const;
    foundation::DmImage placeholderBitmap() const;
    void setIdleModeFocusSizeOffset(double offset);
    compositing::LayerDelegate*
    preferredLayoutDelegateForLayer(const compositing::Layer& layer) const;
    void frameLayer(compositing::Layer* layer, const foundation::Rect& rect) const;

    // --- Binding and layout
    void bindStackContents();
    void setFlatImage(const foundation::DmImage& bitmap);
    void applyFlatContents(const foundation::DmImage& contents);
    void setParallaxImages(const Images& images);
    void configureSlot(compositing::Layer& slot, std::size_t index, const JrNamedLayerImage* image);
    void fillContentProviderSlot(compositing::Layer& slot, const JrNamedLayerImage& image);
    void setDefaultParallaxLayerDepths();
    void setLayerStackInflated(bool inflated, std::uint64_t seed);
    static foundation::DmImage cgImageForLayeredImage(const JrNamedLayerImage* image);
    static bool hasContentProvider(const JrNamedLayerImage* image);
    foundation::Rect cursorBounds() const;
    void layoutOverlays();

    // --- Control states
    static std::uint64_t primaryControlStateForState(std::uint64_t state);
    std::uint64_t primaryControlState() const { return primaryControlStateForState(controlState_); }
    bool isHighlighted() const { return primaryControlState() == kControlStateHighlighted; }
    bool isFocusedIdle() const { return primaryControlState() == kControlStateFocusedIdle; }
    bool isFocused() const { return primaryControlState() == kControlStateFocused; }
    bool isSelectedState() const { return primaryControlState() == kControlStateSelected; }
    bool isNormal() const { return primaryControlState() == kControlStateNormal; }
    bool isFocusedOrFocusedIdle() const { return isFocused() || isFocusedIdle(); }
    bool isActive() const { return isFocusedOrFocusedIdle() || isHighlighted(); }
    void transition(std::uint64_t state, bool animated,
                    const JrFocusAnimationCoordinator* coordinator,
                    std::function<void()> completion);
    void pressPath(std::uint64_t requested, std::uint64_t stored,
                   const JrFocusAnimationCoordinator* coordinator,
                   std::function<void()> completion);
    void focusPath(std::uint64_t requested, std::uint64_t stored, bool animated,
                   const JrFocusAnimationCoordinator* coordinator);
    void selectedPath(std::uint64_t stored, const JrFocusAnimationCoordinator* coordinator);
    void deselect();
    void showImageLayers();
    void resetAnimatingToNormalState();
    void updateLayerForSelection(const JrFocusAnimationCoordinator* coordinator = nullptr);
    double pressedScaleFactorForCurrentBounds() const;

    // --- Focus motion
    void setFocusDirectionWithDuration(const foundation::Point& direction, double duration);
    foundation::Size roundedBoundsSize() const;
    foundation::Size scaledSizeForCurrentState() const;
    double focusedScaleFactorForCurrentBounds() const;
    foundation::Size focusCursorInsetSizeForSize(const foundation::Size& size) const;
    foundation::Size layerStackToDisplayScaleFactor() const;
    foundation::Rect displayFrameForModelFrame(const foundation::Rect& frame) const;
    // The position (as the origin) and size of the image layer of a stack layer.
    foundation::Rect positionAndSizeForLayerImage(const JrNamedLayerImage* image) const;
    bool radiosityEnabled() const;
    double effectiveRotationAmount() const;
    foundation::Point effectiveTranslationOffset() const;
    foundation::Transform3D scaleTransformForCurrentState() const;
    foundation::Transform3D perspectiveTransformForCurrentState() const;
    foundation::Transform3D rotationTransformForCurrentFocusDirection() const;
    foundation::Transform3D specularTransformForCurrentState() const;
    foundation::Transform3D fixedFrameTransformForDepth(double depth, double fudgeFactor) const;
    void applyFocusDirectionTransform(const JrFocusAnimationCoordinator* coordinator = nullptr);
    void updatePerspective();
    void updateRotationAndTranslation(const JrFocusAnimationCoordinator* coordinator);
    void updateNormalImageLayers();
    void updateFullBleedImageLayers();
    void updateSpecularLayerContentsRect();
    void updateImageLayerFilterChains();
    void updateImageLayerFilterValues();
    void updateContentProviderLayerFocusDirection();
    void updateOverlayContainerLayerHierarchy(bool inImageChain);
    void updateOverlayTransforms(const foundation::Transform3D& scale);
    void setTransformJoiningAnimation(compositing::Layer& layer,
                                      const foundation::Transform3D& transform);

    // --- Shadows
    double focusedShadowRadius() const;
    double unfocusedShadowRadius() const;
    double getShadowOpacity() const;
    double shadowVerticalOffsetForCurrentState() const;
    void updateShadowWithAnimationCoordinator(const JrFocusAnimationCoordinator* coordinator);
    void updateShadowBounds();
    void updateShadowPositionWithOffset(const foundation::Point& offset);

    // --- Glow and non-opaque shadow
    void updateRadiosityFromLayerStack();
    void requestRadiosityImage(const foundation::DmImage& flat);
    void layoutRadiosityLayer();
    bool configuredForNonOpaqueShadow() const { return nonOpaqueShadow_; }
    void updateNonOpaqueShadowStateFromLayerStack();
    bool aspectMatchesLayerStack() const;

    // --- State (the tree's layers are owned by the tree; these are strong handles too)
    bool animatingToNormalState_ = false;
    bool animatingStateChange_ = false;
    double selectionStartTime_ = 0;
    double selectionDuration_ = 0;
    std::int64_t selectionStyle_ = kSelectionStyleDefault;
    double idleModeFocusSizeOffset_ = 0;
    foundation::Size radiosityImageScale_;
    bool radiosityNeedsLayout_ = false;
    double scale_ = 0;
    compositing::ContentsGravity imageStackContentsGravity_ = compositing::ContentsGravity::resize;
    // Numbers glow requests: only the latest request's image is installed.
    std::uint64_t radiosityRequestSerial_ = 0;
    double rotationAmount_ = 0;
    foundation::Point translationOffset_;
    double maximumParallaxDepth_ = 0;
    bool nonOpaqueShadow_ = false;
    bool singleLayerNoMask_ = false;
    bool layerStackSupportsInflation_ = false;
    bool layerStackInflated_ = false;
    std::uint64_t layerStackInflationSeed_ = 0;
    bool deferredInflationPending_ = false;
    foundation::DmImage flatImage_;
    std::optional<Images> parallaxImages_; // absent until the first binding
    std::vector<double> parallaxLayerDepths_;

    LayerPtr imageLayersContainer_;
    std::vector<LayerPtr> imageLayers_;
    LayerPtr flatLayer_;
    LayerPtr maskLayer_;
    LayerPtr radiosityLayer_;
    LayerPtr selectedPlaceholderLayer_;
    LayerPtr shadowLayer_;
    LayerPtr unfocusedShadowLayer_;
    LayerPtr specularLayer_;
    LayerPtr cursorLayer_;
    LayerPtr cursorLayerContainer_;
    LayerPtr overlayLayer_;
    LayerPtr overlayContainerLayer_;
    LayerPtr unmaskedOverlayLayer_;
    LayerPtr unmaskedOverlayContainerLayer_;
    TransformLayerPtr imagePerspectiveTransformLayer_;
    TransformLayerPtr imageRotationTransformLayer_;
    TransformLayerPtr maskPerspectiveTransformLayer_;
    TransformLayerPtr maskRotationTransformLayer_;
    TransformLayerPtr unmaskedOverlayPerspectiveTransformLayer_;
    TransformLayerPtr unmaskedOverlayRotationTransformLayer_;
    TransformLayerPtr cursorRotationTransformLayer_;

    std::shared_ptr<JrStackedImageConfiguration> configuration_;
    std::shared_ptr<JrNamedLayerStack> layerStack_;
    std::uint64_t controlState_ = kControlStateNormal;
    foundation::Point focusDirection_;

    std::vector<std::pair<QString, int>> observers_; // key and registration id
    compositing::DelayedCall deferredDeselect_;
    bool unfocusDue_ = false; // the deferred unfocus is running
};
