/*
 * Connects a Qt widget to the container layer that draws the stack. Construction installs that
 * layer first and then the standard configuration, after which the accessors go through the root
 * layer. Changes of stack or configuration also tell Qt that the preferred size may differ. A
 * configuration determines the margin around the stack, which in turn enters both the widget's
 * geometry and its size hint.
 */
#include "stackedimage/hbstackedimageview.h"

#include "compositing/transaction.h"

#include <algorithm>
#include <cmath>

namespace {
// The intrinsic size is this much larger than the stack, leaving it room to grow.
constexpr double kIntrinsicGrowth = 1.2;
// The largest size-dependent layer shift (the container's cap).
constexpr double kMaximumTranslation = 10;
// Shadows move half again as far as the stack.
constexpr double kShadowTravel = 1.5;
} // namespace

HbStackedImageView::HbStackedImageView(QWidget* parent) : LayerHostWidget(parent) {
    commonInit();
}

HbStackedImageView::HbStackedImageView(const QRect& frame, QWidget* parent)
    : LayerHostWidget(parent) {
    commonInit();
    // Has to follow commonInit(), because the margin between the frame and the widget's geometry
    // is set there.
    setNominalGeometry(frame);
}

HbStackedImageView::~HbStackedImageView() = default;

void HbStackedImageView::commonInit() {
    // setConfig() below already works on the root layer, so the layer must be in place first.
    setRootLayer(JrStackedImageContainerLayer::create());
    // The view does not keep the preset; the layer does.
    setConfig(JrStackedImageConfiguration::newStandardConfiguration());
}

std::shared_ptr<JrStackedImageContainerLayer> HbStackedImageView::stackedImageLayer() const {
    // The unchecked cast relies on commonInit() having installed this type as the root layer;
    // replacing the root layer with another type would break it.
    return std::static_pointer_cast<JrStackedImageContainerLayer>(rootLayer());
}

std::shared_ptr<JrNamedLayerStack> HbStackedImageView::stack() const {
    return stackedImageLayer()->layerStack();
}

void HbStackedImageView::setStack(std::shared_ptr<JrNamedLayerStack> stack) {
    stackedImageLayer()->setLayerStack(std::move(stack));
    updateGeometry();
}

std::shared_ptr<JrStackedImageConfiguration> HbStackedImageView::config() const {
    return stackedImageLayer()->configuration();
}

void HbStackedImageView::setConfig(std::shared_ptr<JrStackedImageConfiguration> config) {
    // A null configuration is still passed on to the layer, but the margin keeps its last value.
    if (config) {
        const QMargins margin = overflowMarginForConfiguration(*config);
        if (margin != overflowMargin()) {
            // A placed view keeps its stack where it is while the room around it changes.
            const QRect stackRect = geometry().marginsRemoved(overflowMargin());
            setOverflowMargin(margin);
            if (parentWidget())
                setNominalGeometry(stackRect);
        }
    }
    stackedImageLayer()->setConfiguration(std::move(config));
    updateGeometry();
}

foundation::Point HbStackedImageView::stackOffset() const {
    return stackedImageLayer()->focusDirection();
}

void HbStackedImageView::setStackOffset(const foundation::Point& offset) {
    stackedImageLayer()->setFocusDirection(offset);
}

bool HbStackedImageView::isPressed() const {
    return stackedImageLayer()->isPressed();
}

void HbStackedImageView::setPressed(bool pressed) {
    stackedImageLayer()->setPressed(pressed);
}

bool HbStackedImageView::isStackFocused() const {
    const auto layer = stackedImageLayer();
    return layer->isSelected() && !layer->isUnfocusPending();
}

void HbStackedImageView::setStackFocused(bool focused) {
    stackedImageLayer()->setSelected(focused);
}

void HbStackedImageView::setStackFocused(bool focused, bool animated) {
    stackedImageLayer()->setSelected(focused, animated);
}

void HbStackedImageView::rebuildStackedImage() {
    const auto layer = stackedImageLayer();
    const auto current = layer->layerStack();
    // The null step forces a fresh binding, because setting an equal stack does not bind it again.
    // The local pointer keeps the stack alive while the layer has none.
    layer->setLayerStack(nullptr);
    layer->setLayerStack(current);
}

foundation::Size HbStackedImageView::intrinsicContentSize() const {
    const auto current = stack();
    if (!current)
        return {-1, -1};
    const foundation::Size s = current->size();
    return {s.width * kIntrinsicGrowth, s.height * kIntrinsicGrowth};
}

QSize HbStackedImageView::sizeHint() const {
    const foundation::Size s = intrinsicContentSize();
    // Written so that NaN fails too. The -1 of a missing stack also ends here and falls back to
    // the base class.
    if (!(s.width >= 0) || !(s.height >= 0) || !s.isFinite())
        return LayerHostWidget::sizeHint();
    const QMargins m = overflowMargin();
    // The limit is applied before the conversion, since converting a double outside int's range is
    // undefined. The margins can exceed it again, hence the second bound on the result.
    const double w = std::min(std::ceil(s.width), double(QWIDGETSIZE_MAX));
    const double h = std::min(std::ceil(s.height), double(QWIDGETSIZE_MAX));
    return QSize(int(w), int(h)).grownBy(m).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

QMargins HbStackedImageView::overflowMarginForConfiguration(const JrStackedImageConfiguration& c) {
    // Half the focus growth on each side, the blur of the widest shadow past the grown
    // stack and the farthest the stack and its shadow move with the tilt; below, also the
    // largest downward shadow offset.
    auto finite = [](double v) { return std::isfinite(v) ? std::max(0.0, v) : 0.0; };
    // Negative and non-finite settings count as 0, so they cannot shrink the margin or turn it
    // into NaN.
    const double radius = std::max({finite(c.defaultFocusedShadowRadius()),
                                    finite(c.defaultHighlightedShadowRadius()),
                                    finite(c.defaultUnfocusedShadowRadius())});
    // With size-dependent motion the cap stands in for the configured offset, as the actual shift
    // then varies with the stack's size.
    const double translation = c.adjustMotionForSize()
                                   ? kMaximumTranslation
                                   : std::max(finite(std::abs(c.translationOffset().x)),
                                              finite(std::abs(c.translationOffset().y)));
    const double offset = std::max({finite(c.defaultFocusedShadowVerticalOffset()),
                                    finite(c.defaultHighlightedShadowVerticalOffset()),
                                    finite(c.defaultUnfocusedShadowVerticalOffset())});
    // With the standard preset this is 70 / 2 + 2 * 35 + 1.5 * 10 = 120 on three sides, and 170 at
    // the bottom with the shadow offset of 50.
    const double around =
        finite(c.scaleSizeIncrease()) / 2 + 2 * radius + kShadowTravel * translation;
    auto points = [](double v) { return int(std::min(std::ceil(v), 10000.0)); };
    return QMargins(points(around), points(around), points(around), points(around + offset));
}
