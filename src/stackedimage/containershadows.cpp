// The two shadows behind the stack: a small resting shadow and a large focused one, each a
// cached blurred-square bitmap stretched to the layer through a zero-size contents centre.
// Their radius, opacity, offset and bounds follow the control state and selection style.

#include "stackedimage/jrstackedimagecontainerlayer.h"

#include "compositing/transaction.h"
#include "stackedimage/quillarylog.h"
#include "stackedimage/shadowcontents.h"

using compositing::Layer;
using compositing::TimingFunction;
using compositing::Transaction;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using foundation::Transform3D;

namespace {

constexpr double kFocusedIdleOpacityBoost = 0.1;
constexpr double kSelectedShadowScale = 1.13;
// Only the middle row and column of a shadow bitmap stretch.
const Rect kStretchCentre{0.5, 0.5, 0, 0};

void reportUnknownStyle() {
    qCCritical(quillary::lcQuillary) << "unknown selection style";
}

} // namespace

// Radius in points of the large shadow. Only the default style tells a pressed stack from a
// focused one; both full-bleed styles share one value. An unknown style is logged and yields 0, so
// callers get a usable number.
double JrStackedImageContainerLayer::focusedShadowRadius() const {
    const auto& c = config();
    switch (selectionStyle_) {
    case kSelectionStyleDefault:
        return isHighlighted() ? c.defaultHighlightedShadowRadius()
                               : c.defaultFocusedShadowRadius();
    case kSelectionStyleFullBleed:
    case kSelectionStyleFullBleedOpacity:
        return c.fullBleedFocusedShadowRadius();
    default:
        reportUnknownStyle();
        return 0;
    }
}

// The opacity variant of full bleed rests with the default style's radius, although
// focusedShadowRadius() groups it with full bleed. Keep the two switches in step when adding a
// style.
double JrStackedImageContainerLayer::unfocusedShadowRadius() const {
    const auto& c = config();
    switch (selectionStyle_) {
    case kSelectionStyleDefault:
    case kSelectionStyleFullBleedOpacity:
        return c.defaultUnfocusedShadowRadius();
    case kSelectionStyleFullBleed:
        return c.fullBleedUnfocusedShadowRadius();
    default:
        reportUnknownStyle();
        return 0;
    }
}

double JrStackedImageContainerLayer::getShadowOpacity() const {
    const auto& c = config();
    const double idle = isFocusedIdle() ? kFocusedIdleOpacityBoost : 0;
    const double cursor = c.focusCursorEnabled() ? c.focusCursorShadowOpacityAdjustment() : 0;
    const bool active = isActive();
    switch (selectionStyle_) {
    case kSelectionStyleDefault:
        if (!active)
            return c.defaultUnfocusedShadowOpacity();
        // The idle boost belongs to the focused branch alone, while the cursor adjustment is added
        // to either branch. The inner brackets keep it that way.
        return (isHighlighted() ? c.defaultHighlightedShadowOpacity()
                                : c.defaultFocusedShadowOpacity() + idle) +
               cursor;
    case kSelectionStyleFullBleed:
        return active ? c.fullBleedFocusedShadowOpacity() + idle + cursor
                      : c.fullBleedUnfocusedShadowOpacity();
    case kSelectionStyleFullBleedOpacity:
        return active ? c.fullBleedFocusedShadowOpacity() + idle + cursor
                      : c.defaultUnfocusedShadowOpacity();
    default:
        reportUnknownStyle();
        return 0;
    }
}

// The tests run from strongest to weakest state, so a stack that is both pressed and focused takes
// the highlighted offset. The selection style plays no part.
double JrStackedImageContainerLayer::shadowVerticalOffsetForCurrentState() const {
    const auto& c = config();
    if (isHighlighted())
        return c.defaultHighlightedShadowVerticalOffset();
    if (isFocusedOrFocusedIdle())
        return c.defaultFocusedShadowVerticalOffset();
    if (isSelectedState())
        return c.defaultSelectedShadowVerticalOffset();
    return c.defaultUnfocusedShadowVerticalOffset();
}

// Sizes, shifts and scales the shadow layers for the current state. It does nothing while the
// picture casts its own shadow, and it reads scale_, so the scale must be settled before the call.
void JrStackedImageContainerLayer::updateShadowBounds() {
    if (nonOpaqueShadow_ || !shadowLayer_)
        return;
    const auto& c = config();
    const Size b = bounds().size;
    const double rF = focusedShadowRadius(), rU = unfocusedShadowRadius();
    const bool active = isActive();
    // Applied to the whole resting size, blur margin included: a width of 200 with a resting
    // radius of 5 gives (200 + 20) * 1.13 = 248.6. Full bleed does not grow when selected.
    const double selected =
        isSelectedState() && selectionStyle_ != kSelectionStyleFullBleed ? kSelectedShadowScale : 1;
    const double cs = contentsScale();
    auto setScale = [](Layer& l, double scale) {
        if (l.contentsScale() != scale)
            l.setContentsScale(scale);
    };
    if (c.useSeparateUnfocusedShadowImage() && !active) {
        // Four radii per dimension leave two radii of room for the blur on each side of the stack.
        const Size resting{(b.width + 4 * rU) * selected, (b.height + 4 * rU) * selected};
        const double offset = isSelectedState() ? c.defaultSelectedShadowVerticalOffset()
                                                : c.defaultUnfocusedShadowVerticalOffset();
        unfocusedShadowLayer_->setBounds({0, 0, resting.width, resting.height});
        unfocusedShadowLayer_->setTransform(Transform3D::translation(0, offset, 0));
        // The fading focused shadow moves halfway toward the resting one.
        shadowLayer_->setBounds(
            {0, 0, resting.width + 2 * (rF - rU), resting.height + 2 * (rF - rU)});
        shadowLayer_->setTransform(
            Transform3D::translation(0, (offset + c.defaultFocusedShadowVerticalOffset()) / 2, 0));
        // Both bitmaps are drawn in device pixels: shown at the container's scale, their
        // blur ends at the layers' edges.
        setScale(*unfocusedShadowLayer_, cs);
        setScale(*shadowLayer_, cs);
        return;
    }
    // From here on the single focused bitmap serves the state. At rest its contents scale rises by
    // rF / rU: with radii 20 and 5 and a container scale of 2 it becomes 8, so 40 bitmap pixels of
    // blur cover 5 points. A resting radius of 0 keeps the plain scale and avoids dividing by
    // zero.
    Size size;
    if (isHighlighted())
        size = {b.width * scale_ + 4 * rF, b.height * scale_ + 4 * rF};
    else if (isFocusedOrFocusedIdle())
        size = {scaledSizeForCurrentState().width + 4 * rF,
                scaledSizeForCurrentState().height + 4 * rF};
    else
        size = {(b.width + 4 * rU) * selected, (b.height + 4 * rU) * selected};
    shadowLayer_->setBounds({0, 0, size.width, size.height});
    shadowLayer_->setTransform(
        Transform3D::translation(0, shadowVerticalOffsetForCurrentState(), 0));
    // One bitmap for both: at rest a higher scale shows the focused blur as the resting one.
    setScale(*shadowLayer_, !active && rU > 0 ? cs * rF / rU : cs);
}

// Centres both shadows on the container plus the given offset. The vertical shift of the control
// state lives in the layers' transforms, so the two can change independently.
void JrStackedImageContainerLayer::updateShadowPositionWithOffset(const Point& offset) {
    const Size b = bounds().size;
    for (const auto& l : {shadowLayer_, unfocusedShadowLayer_})
        if (l)
            l->setPosition({b.width / 2 + offset.x, b.height / 2 + offset.y});
}

void JrStackedImageContainerLayer::updateShadowWithAnimationCoordinator(
    const JrFocusAnimationCoordinator*) {
    const double rF = focusedShadowRadius(), rU = unfocusedShadowRadius();
    if (nonOpaqueShadow_) {
        // The picture casts its own shadow, following its alpha.
        double radius = rU;
        // Any state other than plain rest uses the focused radius, selection included.
        if (isHighlighted() || isFocusedOrFocusedIdle() || isSelectedState())
            radius = rF;
        const Size offset{0, shadowVerticalOffsetForCurrentState()};
        const float opacity = float(getShadowOpacity());
        // Both presentations get the same shadow, so swapping the flat image for the image layers
        // does not change it. With no image layers the first entry is null and is skipped.
        for (Layer* l :
             {imageLayers_.empty() ? nullptr : imageLayers_.front().get(), flatLayer_.get()}) {
            if (!l)
                continue;
            l->setShadowRadius(radius);
            l->setShadowOffset(offset);
            l->setShadowOpacity(opacity);
        }
        return;
    }
    if (!shadowLayer_ || bounds().isEmpty())
        return;
    Transaction::begin();
    const auto& c = config();
    const double cs = contentsScale();
    const double corner = c.cornerRadius();
    const bool continuous = c.isContinuousCornerRadiusEnabled() != 0;
    auto assign = [](Layer& l, const foundation::DmImage& bitmap) {
        // An unchanged bitmap is left alone, and its stretch centre with it, since that was set
        // when the bitmap was installed.
        if (l.contents() == bitmap)
            return;
        l.setContents(bitmap);
        l.setContentsCenter(kStretchCentre);
    };
    // Radii and corner are given in points and the bitmaps are drawn in pixels: a radius of 20 at
    // scale 2 asks for a blur of 40. A change of contents scale therefore needs another pass
    // through here.
    assign(*shadowLayer_, quillary::cachedShadowContents(continuous, rF * cs, corner * cs));
    assign(*unfocusedShadowLayer_,
           quillary::cachedShadowContents(continuous, rU * cs, corner * cs));
    updateShadowBounds();
    Transaction::setTimingFunction(TimingFunction::easeOut());
    const float opacity = float(getShadowOpacity());
    // Exactly one of the two shadows ends up visible. With a separate resting image the opacities
    // swap as the layer becomes active or inactive, which cross-fades them.
    if (!c.useSeparateUnfocusedShadowImage() || isActive()) {
        shadowLayer_->setOpacity(opacity);
        unfocusedShadowLayer_->setOpacity(0);
    } else {
        shadowLayer_->setOpacity(0);
        unfocusedShadowLayer_->setOpacity(opacity);
    }
    Transaction::commit();
}
