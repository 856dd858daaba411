#pragma once

// The settings of the stacked-image renderer: how far a layered image tilts, grows and
// shifts its layers, how its shadows, specular highlight, glow and focus cursor look and how
// long its animations run.
//
// A configuration is a plain object of 53 read-write properties. The container layer keeps
// the very object it is given (never a copy) and reads it on every update, so a change
// takes effect at its next use; seven keys are also observed for live changes (see
// JrStackedImageContainerLayer). Every setter notifies the observers of its key, also when
// the value does not change.
//
// Ownership: configurations live in std::shared_ptr and may be shared; the caller of a
// factory owns the new object. Main thread only, like the rest of the framework.

#include "compositing/keyvalueobserving.h"
#include "foundation/geometry.h"
#include "foundation/image.h"

#include <QString>

#include <cstdint>
#include <memory>

// Every property in declared order: type, name, capitalised name (for the setter), getter,
// how equality compares it, whether a copy carries it.
#define QUILLARY_CONFIGURATION_PROPERTIES(X)                                                       \
    X(std::uint64_t, maximumParallaxImages, MaximumParallaxImages, maximumParallaxImages, exact,   \
      yes)                                                                                         \
    X(double, maximumParallaxDepth, MaximumParallaxDepth, maximumParallaxDepth, epsilon, yes)      \
    X(double, overlayDepth, OverlayDepth, overlayDepth, epsilon, yes)                              \
    X(bool, overlayFixedFrame, OverlayFixedFrame, overlayFixedFrame, exact, yes)                   \
    X(double, zDepth, ZDepth, zDepth, epsilon, yes)                                                \
    X(bool, adjustMotionForSize, AdjustMotionForSize, adjustMotionForSize, exact, yes)             \
    X(double, rotationAmount, RotationAmount, rotationAmount, epsilon, yes)                        \
    X(double, scaleSizeIncrease, ScaleSizeIncrease, scaleSizeIncrease, epsilon, yes)               \
    X(double, pressedScaleAdjustment, PressedScaleAdjustment, pressedScaleAdjustment, epsilon,     \
      yes)                                                                                         \
    X(foundation::Point, translationOffset, TranslationOffset, translationOffset, exact, yes)      \
    X(double, unmaskedOverlayScaleFactor, UnmaskedOverlayScaleFactor, unmaskedOverlayScaleFactor,  \
      epsilon, yes)                                                                                \
    X(double, cornerRadius, CornerRadius, cornerRadius, epsilon, yes)                              \
    X(double, continuousCornerRadiusEnabled, ContinuousCornerRadiusEnabled,                        \
      isContinuousCornerRadiusEnabled, exact, yes)                                                 \
    X(bool, flatImageContainsCornerRadius, FlatImageContainsCornerRadius,                          \
      flatImageContainsCornerRadius, exact, yes)                                                   \
    X(double, specularHighlightHorizontalPositionSensitivity,                                      \
      SpecularHighlightHorizontalPositionSensitivity,                                              \
      specularHighlightHorizontalPositionSensitivity, epsilon, yes)                                \
    X(double, specularHighlightVerticalPosition, SpecularHighlightVerticalPosition,                \
      specularHighlightVerticalPosition, epsilon, yes)                                             \
    X(double, specularHighlightVerticalPositionSensitivity,                                        \
      SpecularHighlightVerticalPositionSensitivity, specularHighlightVerticalPositionSensitivity,  \
      epsilon, yes)                                                                                \
    X(double, specularOpacity, SpecularOpacity, specularOpacity, epsilon, yes)                     \
    X(double, defaultFocusedShadowOpacity, DefaultFocusedShadowOpacity,                            \
      defaultFocusedShadowOpacity, epsilon, yes)                                                   \
    X(double, defaultHighlightedShadowOpacity, DefaultHighlightedShadowOpacity,                    \
      defaultHighlightedShadowOpacity, epsilon, yes)                                               \
    X(double, defaultUnfocusedShadowOpacity, DefaultUnfocusedShadowOpacity,                        \
      defaultUnfocusedShadowOpacity, epsilon, yes)                                                 \
    X(double, fullBleedFocusedShadowOpacity, FullBleedFocusedShadowOpacity,                        \
      fullBleedFocusedShadowOpacity, epsilon, yes)                                                 \
    X(double, fullBleedUnfocusedShadowOpacity, FullBleedUnfocusedShadowOpacity,                    \
      fullBleedUnfocusedShadowOpacity, epsilon, yes)                                               \
    X(double, focusCursorShadowOpacityAdjustment, FocusCursorShadowOpacityAdjustment,              \
      focusCursorShadowOpacityAdjustment, epsilon, yes)                                            \
    X(double, defaultFocusedShadowRadius, DefaultFocusedShadowRadius, defaultFocusedShadowRadius,  \
      epsilon, yes)                                                                                \
    X(double, defaultHighlightedShadowRadius, DefaultHighlightedShadowRadius,                      \
      defaultHighlightedShadowRadius, epsilon, yes)                                                \
    X(double, defaultUnfocusedShadowRadius, DefaultUnfocusedShadowRadius,                          \
      defaultUnfocusedShadowRadius, epsilon, yes)                                                  \
    X(double, fullBleedFocusedShadowRadius, FullBleedFocusedShadowRadius,                          \
      fullBleedFocusedShadowRadius, epsilon, yes)                                                  \
    X(double, fullBleedUnfocusedShadowRadius, FullBleedUnfocusedShadowRadius,                      \
      fullBleedUnfocusedShadowRadius, epsilon, yes)                                                \
    X(double, defaultFocusedShadowVerticalOffset, DefaultFocusedShadowVerticalOffset,              \
      defaultFocusedShadowVerticalOffset, epsilon, yes)                                            \
    X(double, defaultHighlightedShadowVerticalOffset, DefaultHighlightedShadowVerticalOffset,      \
      defaultHighlightedShadowVerticalOffset, epsilon, yes)                                        \
    X(double, defaultUnfocusedShadowVerticalOffset, DefaultUnfocusedShadowVerticalOffset,          \
      defaultUnfocusedShadowVerticalOffset, epsilon, yes)                                          \
    X(double, defaultSelectedShadowVerticalOffset, DefaultSelectedShadowVerticalOffset,            \
      defaultSelectedShadowVerticalOffset, epsilon, yes)                                           \
    X(bool, useSeparateUnfocusedShadowImage, UseSeparateUnfocusedShadowImage,                      \
      useSeparateUnfocusedShadowImage, exact, yes)                                                 \
    X(foundation::Image, placeholderImage, PlaceholderImage, placeholderImage, image, yes)         \
    X(bool, allowsNonOpaqueShadow, AllowsNonOpaqueShadow, allowsNonOpaqueShadow, exact, yes)       \
    X(bool, boostBrightness, BoostBrightness, boostBrightness, exact, yes)                         \
    X(bool, hueShift, HueShift, hueShift, exact, yes)                                              \
    X(bool, disableMask, DisableMask, disableMask, exact, yes)                                     \
    X(bool, focusCursorEnabled, FocusCursorEnabled, focusCursorEnabled, exact, yes)                \
    X(double, focusCursorBorderWidth, FocusCursorBorderWidth, focusCursorBorderWidth, epsilon,     \
      yes)                                                                                         \
    X(double, radiosityOffset, RadiosityOffset, radiosityOffset, epsilon, yes)                     \
    X(double, radiosityStrength, RadiosityStrength, radiosityStrength, epsilon, yes)               \
    X(double, shadowSelectionDuration, ShadowSelectionDuration, shadowSelectionDuration, epsilon,  \
      yes)                                                                                         \
    X(double, shadowUnselectionDuration, ShadowUnselectionDuration, shadowUnselectionDuration,     \
      epsilon, yes)                                                                                \
    X(double, repositionUnselectionDuration, RepositionUnselectionDuration,                        \
      repositionUnselectionDuration, epsilon, yes)                                                 \
    X(double, layerSelectionDuration, LayerSelectionDuration, layerSelectionDuration, epsilon,     \
      yes)                                                                                         \
    X(double, layerUnselectionDuration, LayerUnselectionDuration, layerUnselectionDuration,        \
      epsilon, yes)                                                                                \
    X(double, minimumFocusDuration, MinimumFocusDuration, minimumFocusDuration, epsilon, yes)      \
    X(double, pressedDuration, PressedDuration, pressedDuration, epsilon, yes)                     \
    X(double, unpressedDuration, UnpressedDuration, unpressedDuration, epsilon, yes)               \
    X(bool, fullBleedCenteredGrowth, FullBleedCenteredGrowth, fullBleedCenteredGrowth, skip, no)   \
    X(double, fullBleedOffset, FullBleedOffset, fullBleedOffset, skip, no)

class JrStackedImageConfiguration : public compositing::KeyValueObservable {
public:
    // Every value zero, false or absent.
    JrStackedImageConfiguration() = default;

    // The standard preset: every property but focusCursorEnabled set to its standard value.
    static std::shared_ptr<JrStackedImageConfiguration> newStandardConfiguration();
    // The app-icon preset: the standard preset with rounded, hue-shifting, fixed-motion
    // settings and softer shadows.
    static std::shared_ptr<JrStackedImageConfiguration> newAppIconConfiguration();

    // A new configuration with every value but fullBleedCenteredGrowth and fullBleedOffset
    // (those stay false and 0); the placeholder image is shared, not duplicated.
    std::shared_ptr<JrStackedImageConfiguration> copy() const;

    // Whether the other object is a configuration (of this class or a subclass) with the
    // same values, walked in declared order: integers, flags, translationOffset and
    // isContinuousCornerRadiusEnabled exactly, other doubles within 2^-23 (NaN never
    // equal), the placeholder images by identity as the other's image sees it, so a
    // configuration without a placeholder image equals none, not even itself. The
    // full-bleed values are not compared.
    bool isEqual(const compositing::KeyValueObservable* other) const;

    // The keys that the container layer observes, in the order it registers them.
    static const QString kCornerRadiusKey;
    static const QString kRadiosityStrengthKey;
    static const QString kPlaceholderImageKey;
    static const QString kAllowsNonOpaqueShadowKey;
    static const QString kBoostBrightnessKey;
    static const QString kHueShiftKey;
    static const QString kFocusCursorEnabledKey;

#define QUILLARY_DECLARE_ACCESSORS(Type, name, Name, getter, compare, copied)                      \
    const Type& getter() const {                                                                   \
        return name##_;                                                                            \
    }                                                                                              \
    void set##Name(const Type& value);
    QUILLARY_CONFIGURATION_PROPERTIES(QUILLARY_DECLARE_ACCESSORS)
#undef QUILLARY_DECLARE_ACCESSORS

private:
#define QUILLARY_DECLARE_STORAGE(Type, name, Name, getter, compare, copied) Type name##_{};
    QUILLARY_CONFIGURATION_PROPERTIES(QUILLARY_DECLARE_STORAGE)
#undef QUILLARY_DECLARE_STORAGE
};
