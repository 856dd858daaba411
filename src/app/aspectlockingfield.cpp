#include "app/aspectlockingfield.h"

#include "app/symbols.h"
#include "foundation/l10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include <cmath>

namespace kolvane {

using foundation::L10nKey;
using foundation::Size;

namespace {
constexpr L10nKey<0> kWidthTitle{"FIELD_SIZE_WIDTH"};
constexpr L10nKey<0> kHeightTitle{"FIELD_SIZE_HEIGHT"};
constexpr L10nKey<0> kHelpConstrain{"HELP_SIZE_CONSTRAIN"};
constexpr L10nKey<0> kHelpUnconstrain{"HELP_SIZE_UNCONSTRAIN"};
constexpr int kLockButtonWidth = 20;

bool usable(double aspect) {
    return std::isfinite(aspect) && aspect > 0;
}
} // namespace

std::optional<double> aspectOf(const Size& size) {
    const double aspect = std::abs(size.height) / std::abs(size.width);
    if (!usable(aspect))
        return std::nullopt;
    return aspect;
}

StepperAspectLockingField::StepperAspectLockingField(Binding<Size> size,
                                                     Binding<AspectLocking> aspectLocking,
                                                     ClosedRange sizeRange, QWidget* parent)
    : QWidget(parent), size_(std::move(size)), aspectLocking_(std::move(aspectLocking)),
      range_(sizeRange) {
    const Size initial = size_.get();
    width_ = initial.width;
    height_ = initial.height;

    widthField_ = new StepperField(foundation::text(kWidthTitle),
                                   {[this] { return width_; },
                                    [this](double w) {
                                        width_ = w;
                                        widthEdited_ = true;
                                    }},
                                   range_, [this] { commitSide(Side::width); });
    heightField_ = new StepperField(foundation::text(kHeightTitle),
                                    {[this] { return height_; },
                                     [this](double h) {
                                         height_ = h;
                                         heightEdited_ = true;
                                     }},
                                    range_, [this] { commitSide(Side::height); });

    lock_ = new QToolButton;
    lock_->setAutoRaise(true);
    lock_->setFocusPolicy(Qt::TabFocus);
    lock_->setFixedSize(kLockButtonWidth, kLockButtonWidth);
    lock_->setIconSize(QSize(kLockButtonWidth - 6, kLockButtonWidth - 6));
    connect(lock_, &QToolButton::clicked, this, &StepperAspectLockingField::toggleLock);

    // The lock sits level with the text of the fields, not with their captions.
    auto* lockColumn = new QWidget;
    auto* lockLayout = new QVBoxLayout(lockColumn);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    lockLayout->addWidget(lock_, 0, Qt::AlignCenter);
    lockColumn->setFixedSize(kLockButtonWidth, widthField_->box()->sizeHint().height());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(widthField_, 1, Qt::AlignTop);
    row->addWidget(lockColumn, 0, Qt::AlignTop);
    row->addWidget(heightField_, 1, Qt::AlignTop);
    refreshLock();
}

void StepperAspectLockingField::refresh() {
    const Size size = size_.get();
    width_ = size.width;
    height_ = size.height;
    widthEdited_ = heightEdited_ = false;
    widthField_->refresh();
    heightField_->refresh();
}

void StepperAspectLockingField::refreshLock() {
    const bool locked = aspectLocking_.get().locked;
    lock_->setIcon(symbols::icon(locked ? symbols::Symbol::lockClosed : symbols::Symbol::lockOpen,
                                 palette().color(QPalette::ButtonText), lock_->iconSize().width()));
    lock_->setToolTip(foundation::text(locked ? kHelpUnconstrain : kHelpConstrain));
}

void StepperAspectLockingField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshLock(); // the symbol is painted in the palette's colours
}

// The side the user changed keeps its value; under the lock the other side follows it at
// full precision. An edit that would push the other side out of the range is held at the
// range's bound, and the changed side follows it back, so the proportions stay. A side
// left without a change recomputes nothing: passing through a field never resizes.
void StepperAspectLockingField::commitSide(Side side) {
    const bool edited = side == Side::width ? widthEdited_ : heightEdited_;
    const AspectLocking locking = aspectLocking_.get();
    if (edited && locking.locked && usable(locking.aspect)) {
        const double k = locking.aspect;
        if (side == Side::width) {
            const double h = range_.clamped(k * width_);
            if (h != k * width_)
                width_ = range_.clamped(h / k);
            height_ = h;
        } else {
            const double w = range_.clamped(height_ / k);
            if (w != height_ / k)
                height_ = range_.clamped(w * k);
            width_ = w;
        }
    }
    size_.set(Size{width_, height_});
    // The bound size may refuse the write (nothing selected) or ignore an equal one; either
    // way the fields show what it holds now.
    refresh();
}

void StepperAspectLockingField::toggleLock() {
    AspectLocking locking = aspectLocking_.get();
    if (locking.locked) {
        locking.locked = false;
    } else {
        locking.locked = true;
        // The proportions the document holds now; a size with a zero side keeps the last.
        if (const auto aspect = aspectOf(size_.get()))
            locking.aspect = *aspect;
    }
    aspectLocking_.set(locking);
    refreshLock();
}

StepperSizeField::StepperSizeField(Binding<Size> size, ClosedRange sizeRange, UIState* uiState,
                                   QWidget* parent)
    : StepperAspectLockingField(
          std::move(size),
          {[uiState] { return uiState->aspectLocking(); },
           [uiState](AspectLocking locking) { uiState->setAspectLocking(locking); }},
          sizeRange, parent) {
    connect(uiState, &UIState::aspectLockingChanged, this, &StepperAspectLockingField::refreshLock);
}

} // namespace kolvane
