/*
 * Lays out a size field and a position field that edit two parts of one frame binding, with an
 * inset divider between them. Neither field holds the frame for the other, so refresh() has to
 * update both.
 */
#include "app/frameeditingpanel.h"

#include "app/aspectlockingfield.h"
#include "app/panelsection.h"
#include "foundation/l10n.h"

#include <QStyle>
#include <QVBoxLayout>

namespace kolvane {

using foundation::L10nKey;
using foundation::Rect;

namespace {
constexpr L10nKey<0> kSizeSubtitle{"LAYOUT_SUBPANEL_SIZE"};
constexpr L10nKey<0> kPositionSubtitle{"LAYOUT_SUBPANEL_POSITION"};
constexpr int kElementSpacing = 20;
constexpr int kPanelPadding = 20;
constexpr int kDividerInset = 8;
} // namespace

FrameEditingPanel::FrameEditingPanel(Binding<Rect> frame, UIState* uiState, QWidget* parent)
    : QWidget(parent) {
    // Each field sees only its member of the shared frame, so committing a size leaves the origin
    // as it is, and the reverse.
    size_ = new StepperSizeField(memberBinding(frame, &Rect::size), kSizeRange, uiState);
    position_ = new StepperPositionField(memberBinding(frame, &Rect::origin), kPositionRange);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    column->setSpacing(kElementSpacing);
    column->addWidget(new PanelSubSection(foundation::text(kSizeSubtitle), size_));
    // The divider sits in a wrapper widget whose margins add 8 pixels on each side to the panel's
    // 20, making 28.
    auto* divider = new QWidget;
    auto* dividerRow = new QHBoxLayout(divider);
    dividerRow->setContentsMargins(kDividerInset, 0, kDividerInset, 0);
    dividerRow->addWidget(new HorizontalDivider);
    column->addWidget(divider);
    column->addWidget(new PanelSubSection(foundation::text(kPositionSubtitle), position_));
}

void FrameEditingPanel::refresh() {
    size_->refresh();
    position_->refresh();
}

} // namespace kolvane
