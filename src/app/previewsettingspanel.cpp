/*
 * Builds the form for the preview's view state and wires it both ways. Each field gets a getter
 * and a setter on the window's state objects, so an edit is written straight through, and the
 * matching change signal makes the field read its value again. The panel keeps no copy of the
 * values. Only the icon toggle's section depends on the document, and its visibility follows the
 * format.
 */
#include "app/previewsettingspanel.h"

#include "app/fields.h"
#include "app/panelsection.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"

#include <QVBoxLayout>

namespace kolvane {

using foundation::L10nKey;
using Background = TVVisualizationState::Background;
using PreviewKind = TVVisualizationState::PreviewKind;

namespace {
constexpr L10nKey<0> kContentModeSubtitle{"PREVIEW_SUBPANEL_CONTENTMODE"};
constexpr L10nKey<0> kBackgroundSubtitle{"PREVIEW_SUBPANEL_BACKGROUND"};
constexpr L10nKey<0> kAppearanceSubtitle{"PREVIEW_SUBPANEL_APPEARANCE"};
constexpr L10nKey<0> kIconToggleTitle{"PREVIEW_SUBPANEL_TVICON"};
constexpr int kInterItemSpacing = 20;
} // namespace

PreviewSettingsPanel::PreviewSettingsPanel(WindowContext* context, QWidget* parent)
    : QWidget(parent), context_(context) {
    // The field bindings below capture these two pointers, not the panel, so both state objects
    // must stay alive as long as a field may read or write.
    UIState* ui = context->uiState();
    TVVisualizationState* tv = context->tvState();

    contentMode_ = CasePickerField::create<PreviewContentMode>(
        {[ui] { return ui->contentMode(); }, [ui](PreviewContentMode m) { ui->setContentMode(m); }},
        {kAllPreviewContentModes.begin(), kAllPreviewContentModes.end()}, std::nullopt);
    // Brings in a mode that was set elsewhere; without it the picker would go on showing the old
    // one.
    connect(ui, &UIState::contentModeChanged, contentMode_, &CasePickerField::refresh);

    background_ = CasePickerField::create<Background>(
        {[tv] { return tv->background(); }, [tv](Background b) { tv->setBackground(b); }},
        {TVVisualizationState::kAllBackgrounds.begin(),
         TVVisualizationState::kAllBackgrounds.end()},
        std::nullopt);
    connect(tv, &TVVisualizationState::backgroundChanged, background_, &CasePickerField::refresh);

    // The toggle shows the window's preview kind, so it never reads "off" while the
    // preview is an icon tile, however often the panel is made.
    iconToggle_ = new ToggleField(
        foundation::text(kIconToggleTitle),
        {[tv] { return tv->previewKind() == PreviewKind::icon; },
         [tv](bool icon) { tv->setPreviewKind(icon ? PreviewKind::icon : PreviewKind::image); }});
    connect(tv, &TVVisualizationState::previewKindChanged, iconToggle_, &ToggleField::refresh);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInterItemSpacing, kInterItemSpacing, kInterItemSpacing,
                               kInterItemSpacing);
    column->setSpacing(kInterItemSpacing);
    column->addWidget(new PanelSubSection(foundation::text(kContentModeSubtitle), contentMode_));
    column->addWidget(new PanelSubSection(foundation::text(kBackgroundSubtitle), background_));
    // Kept in a member because its visibility changes later. Hiding the whole subsection takes the
    // title away along with the toggle.
    appearance_ = new PanelSubSection(foundation::text(kAppearanceSubtitle), iconToggle_);
    column->addWidget(appearance_);

    connect(context, &WindowContext::formatChanged, this,
            &PreviewSettingsPanel::updateAppearanceVisibility);
    // The signal reports later changes only, so the first state is set here, once appearance_
    // exists.
    updateAppearanceVisibility();
}

void PreviewSettingsPanel::updateAppearanceVisibility() {
    appearance_->setVisible(context_->document()->format() == LayeredFileFormat::kst);
}

} // namespace kolvane
