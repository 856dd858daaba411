/*
 * Holds the settings that drive a stack's look and motion, together with two presets. One property
 * list, expanded several times with different macros, generates the setters, the copy and the
 * comparison, so a property added there takes part in each according to its compare and copied
 * columns. The setters store a value and then notify observers, which is how a change reaches
 * whoever watches the configuration. The presets go through the same setters, and the app icon
 * preset builds on the standard one.
 */
#include "stackedimage/jrstackedimageconfiguration.h"

#include <QVariant>

#include <cmath>

using foundation::Point;

// The setters notify under the property name from the list, so each key must be spelled exactly
// like its entry there.
const QString JrStackedImageConfiguration::kCornerRadiusKey = QStringLiteral("cornerRadius");
const QString JrStackedImageConfiguration::kRadiosityStrengthKey =
    QStringLiteral("radiosityStrength");
const QString JrStackedImageConfiguration::kPlaceholderImageKey =
    QStringLiteral("placeholderImage");
const QString JrStackedImageConfiguration::kAllowsNonOpaqueShadowKey =
    QStringLiteral("allowsNonOpaqueShadow");
const QString JrStackedImageConfiguration::kBoostBrightnessKey = QStringLiteral("boostBrightness");
const QString JrStackedImageConfiguration::kHueShiftKey = QStringLiteral("hueShift");
const QString JrStackedImageConfiguration::kFocusCursorEnabledKey =
    QStringLiteral("focusCursorEnabled");

// Stores before notifying, so an observer that reads the object back sees the new value. There is
// no comparison with the old one: setting an equal value notifies again.
#define QUILLARY_DEFINE_SETTER(Type, name, Name, getter, compare, copied)                          \
    void JrStackedImageConfiguration::set##Name(const Type& value) {                               \
        name##_ = value;                                                                           \
        notify(QStringLiteral(#name), QVariant::fromValue(value));                                 \
    }
QUILLARY_CONFIGURATION_PROPERTIES(QUILLARY_DEFINE_SETTER)
#undef QUILLARY_DEFINE_SETTER

std::shared_ptr<JrStackedImageConfiguration>
JrStackedImageConfiguration::newStandardConfiguration() {
    // Anything not set below keeps the default of a newly made configuration.
    auto c = std::make_shared<JrStackedImageConfiguration>();
    c->setMaximumParallaxImages(5);
    c->setMaximumParallaxDepth(60);
    c->setOverlayDepth(1);
    c->setOverlayFixedFrame(false);
    // Perspective strength follows from the ratio to the parallax depth: at depth 60 a layer
    // appears 900 / (900 - 60), about 1.07 times its size.
    c->setZDepth(900);
    // While this is on, stacks in the default selection style use amounts derived for their size.
    // The rotation and translation set below still apply to other styles.
    c->setAdjustMotionForSize(true);
    c->setRotationAmount(0.08);
    c->setScaleSizeIncrease(70);
    c->setPressedScaleAdjustment(0.5);
    c->setTranslationOffset(Point{12, 12});
    c->setUnmaskedOverlayScaleFactor(1);
    c->setCornerRadius(0);
    c->setContinuousCornerRadiusEnabled(0);
    c->setFlatImageContainsCornerRadius(false);
    c->setSpecularHighlightHorizontalPositionSensitivity(1.3);
    c->setSpecularHighlightVerticalPosition(0.4);
    c->setSpecularHighlightVerticalPositionSensitivity(1.3);
    c->setSpecularOpacity(0.2);
    c->setDefaultFocusedShadowOpacity(0.5);
    c->setDefaultHighlightedShadowOpacity(0.5);
    c->setDefaultUnfocusedShadowOpacity(0.2);
    c->setFullBleedFocusedShadowOpacity(0.55);
    c->setFullBleedUnfocusedShadowOpacity(0.15);
    c->setFocusCursorShadowOpacityAdjustment(0.2);
    c->setDefaultFocusedShadowRadius(35);
    c->setDefaultHighlightedShadowRadius(20);
    c->setDefaultUnfocusedShadowRadius(5);
    c->setFullBleedFocusedShadowRadius(35);
    c->setFullBleedUnfocusedShadowRadius(5);
    c->setDefaultFocusedShadowVerticalOffset(50);
    c->setDefaultHighlightedShadowVerticalOffset(22);
    c->setDefaultUnfocusedShadowVerticalOffset(6);
    c->setDefaultSelectedShadowVerticalOffset(6);
    c->setUseSeparateUnfocusedShadowImage(true);
    c->setPlaceholderImage(foundation::Image());
    c->setAllowsNonOpaqueShadow(false);
    c->setBoostBrightness(true);
    c->setHueShift(false);
    c->setDisableMask(false);
    // The focus cursor is left off: the preset never enables it.
    c->setFocusCursorBorderWidth(8);
    c->setRadiosityOffset(10);
    // Zero turns the glow off, since radiosityEnabled() asks for a strength above 0.
    c->setRadiosityStrength(0);
    c->setShadowSelectionDuration(0.06);
    c->setShadowUnselectionDuration(0.5);
    c->setRepositionUnselectionDuration(0.9);
    // Must be set before the pressed duration below, which reads this value back.
    c->setLayerSelectionDuration(0.06);
    c->setLayerUnselectionDuration(0.5);
    c->setMinimumFocusDuration(0.035);
    // A press takes as long as a focus.
    c->setPressedDuration(c->layerSelectionDuration());
    c->setUnpressedDuration(0.25);
    // The offset set next takes effect because centred growth is off; with centred growth the
    // container does not apply it.
    c->setFullBleedCenteredGrowth(false);
    c->setFullBleedOffset(30);
    return c;
}

std::shared_ptr<JrStackedImageConfiguration>
JrStackedImageConfiguration::newAppIconConfiguration() {
    // Overrides part of the standard preset and inherits the rest. Some values repeat the standard
    // ones, such as the focused radius of 35, so changing them there does not alter this preset.
    auto c = newStandardConfiguration();
    c->setCornerRadius(30);
    c->setContinuousCornerRadiusEnabled(1.0);
    c->setSpecularHighlightVerticalPosition(0.5);
    c->setSpecularHighlightVerticalPositionSensitivity(2.5);
    c->setHueShift(true);
    // With this off, the inherited rotation of 0.08 and translation of 12 apply directly, whatever
    // the stack's size.
    c->setAdjustMotionForSize(false);
    c->setUnmaskedOverlayScaleFactor(0.9);
    c->setDefaultUnfocusedShadowRadius(12);
    c->setDefaultUnfocusedShadowOpacity(0.4);
    c->setDefaultUnfocusedShadowVerticalOffset(4);
    c->setDefaultFocusedShadowRadius(35);
    c->setDefaultFocusedShadowOpacity(0.3);
    c->setDefaultFocusedShadowVerticalOffset(50);
    c->setDefaultHighlightedShadowRadius(20);
    c->setDefaultHighlightedShadowOpacity(0.4);
    c->setDefaultHighlightedShadowVerticalOffset(20);
    c->setDefaultSelectedShadowVerticalOffset(4);
    return c;
}

std::shared_ptr<JrStackedImageConfiguration> JrStackedImageConfiguration::copy() const {
    // Properties marked "no" in the copied column are not carried over and keep a new object's
    // defaults. Observers are not copied here either.
    auto c = std::make_shared<JrStackedImageConfiguration>();
#define QUILLARY_COPY_yes(getter, Name) c->set##Name(getter());
#define QUILLARY_COPY_no(getter, Name)
// Pastes the column's yes or no into a macro name, so the choice is made by the preprocessor for
// each property.
#define QUILLARY_COPY(Type, name, Name, getter, compare, copied)                                   \
    QUILLARY_COPY_##copied(getter, Name)
    QUILLARY_CONFIGURATION_PROPERTIES(QUILLARY_COPY)
#undef QUILLARY_COPY
#undef QUILLARY_COPY_no
#undef QUILLARY_COPY_yes
    return c;
}

namespace {

// Single-precision machine epsilon: doubles closer than this count as equal.
constexpr double kEqualityEpsilon = 1.1920928955078125e-7;

template <typename T> bool equalExact(const T& a, const T& b) {
    return a == b;
}
// Two equal infinities also count as different, because their difference is NaN.
bool equalEpsilon(double a, double b) {
    return std::abs(a - b) < kEqualityEpsilon; // false for NaN
}
// The other's image is asked: an absent image equals nothing.
bool equalImage(const foundation::Image& mine, const foundation::Image& others) {
    // Two null images compare as different too, since the other side is tested for null before the
    // contents are compared.
    return !others.isNull() && others == mine;
}

} // namespace

bool JrStackedImageConfiguration::isEqual(const compositing::KeyValueObservable* other) const {
    // The cast yields null both for a null pointer and for an object of another type, so either
    // one is simply unequal.
    const auto* o = dynamic_cast<const JrStackedImageConfiguration*>(other);
    if (!o)
        return false;
// Each of these expands to a check that leaves isEqual() at the first difference; reaching the end
// means that no compared property differed.
#define QUILLARY_EQUAL_exact(getter)                                                               \
    if (!equalExact(getter(), o->getter()))                                                        \
        return false;
#define QUILLARY_EQUAL_epsilon(getter)                                                             \
    if (!equalEpsilon(getter(), o->getter()))                                                      \
        return false;
#define QUILLARY_EQUAL_image(getter)                                                               \
    if (!equalImage(getter(), o->getter()))                                                        \
        return false;
// Expands to nothing: a property marked "skip" may differ without making two configurations
// unequal.
#define QUILLARY_EQUAL_skip(getter)
#define QUILLARY_EQUAL(Type, name, Name, getter, compare, copied) QUILLARY_EQUAL_##compare(getter)
    QUILLARY_CONFIGURATION_PROPERTIES(QUILLARY_EQUAL)
#undef QUILLARY_EQUAL
#undef QUILLARY_EQUAL_skip
#undef QUILLARY_EQUAL_image
#undef QUILLARY_EQUAL_epsilon
#undef QUILLARY_EQUAL_exact
    return true;
}
