/*
 * Lays out the bar under the layer list and keeps it in step with the document and the window's UI
 * state. The constructor builds the buttons, puts the scale control in front of them and connects
 * the signals that drive everything afterwards. A new document format replaces the scale control
 * and refreshes the buttons, a change of layers or selection touches just the buttons, and a new
 * preview scale makes an existing picker refresh.
 */
#include "app/layertoolbar.h"

#include "app/fields.h"
#include "app/layeractions.h"
#include "app/panelsection.h"
#include "app/renditionslots.h"
#include "app/symbols.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace kolvane {

using foundation::L10nKey;

namespace {
constexpr L10nKey<0> kPreviewScaleHelp{"HELP_PREVIEW_SCALE"};
constexpr L10nKey<0> kRemoveLayerHelp{"HELP_REMOVE_LAYER"};
constexpr L10nKey<0> kAddLayerHelp{"HELP_ADD_LAYER"};

// The button starts without a parent; adding it to the bar's row hands it over to the bar.
QToolButton* editButton(const QString& help) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(LayerToolBar::kLayerEditButtonSize);
    button->setIconSize(LayerToolBar::kLayerEditButtonSize);
    button->setToolTip(help);
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}
} // namespace

LayerToolBar::LayerToolBar(WindowContext* context, QWidget* parent)
    : QWidget(parent), context_(context) {
    row_ = new QHBoxLayout(this);
    row_->setSpacing(kHorizontalItemSpacing);
    // The controls are centred in the bar's height; a picker is taller than the 20 points
    // that a padding of 10 would leave it.
    row_->setContentsMargins(kPadding, 0, kPadding, 0);
    // The stretch takes the free width and so holds the buttons at the trailing end. The scale
    // control is later inserted at index 0, before it.
    row_->addStretch(1);
    removeButton_ = editButton(foundation::text(kRemoveLayerHelp));
    addButton_ = editButton(foundation::text(kAddLayerHelp));
    row_->addWidget(removeButton_);
    row_->addWidget(addButton_);
    // Needs both buttons to exist already, as it sets their icons without a null check.
    refreshIcons();
    rebuildScaleControl();

    connect(removeButton_, &QToolButton::clicked, this, [this] { removeSelectedLayer(*context_); });
    // dialogs_ is read at the click, so setDialogs may be called at any time after construction.
    connect(addButton_, &QToolButton::clicked, this, [this] {
        if (dialogs_)
            addLayersFromOpenPanel(*context_, *dialogs_, window());
    });
    connect(context_, &WindowContext::formatChanged, this, [this] {
        rebuildScaleControl();
        refreshButtons();
    });
    connect(context_, &WindowContext::layerStackChanged, this, &LayerToolBar::refreshButtons);
    connect(context_->uiState(), &UIState::selectedLayerIDChanged, this,
            &LayerToolBar::refreshButtons);
    connect(context_->uiState(), &UIState::previewScaleChanged, this, [this] {
        if (scalePicker_)
            scalePicker_->refresh();
    });
    refreshButtons();
}

// Picks the control by the number of scales the format supports: exactly one gives a label,
// anything else a picker. The old control leaves the row at once but is deleted later, so a
// rebuild started from one of its own handlers does not destroy it in mid-call.
void LayerToolBar::rebuildScaleControl() {
    for (QWidget* old : {static_cast<QWidget*>(scalePicker_), static_cast<QWidget*>(scaleLabel_)})
        if (old) {
            row_->removeWidget(old);
            old->deleteLater();
        }
    // Clearing both keeps at most one of them set, and the preview scale handler relies on the
    // null to skip a missing picker.
    scalePicker_ = nullptr;
    scaleLabel_ = nullptr;
    const auto scales = supportedRenditionScales(context_->document()->format());
    if (scales.size() == 1) {
        // One scale, nothing to choose: its name, without a tooltip.
        scaleLabel_ = plainLabel(localizedName(scales.front()));
        row_->insertWidget(0, scaleLabel_);
        return;
    }
    UIState* state = context_->uiState();
    Binding<RenditionContentScale> selection{
        [state] { return state->previewScale(); },
        [state](RenditionContentScale scale) { state->setPreviewScale(scale); }};
    scalePicker_ = CasePickerField::create<RenditionContentScale>(
        selection, {kAllRenditionContentScales.begin(), kAllRenditionContentScales.end()}, scales);
    scalePicker_->setFixedWidth(kContentScalePickerWidth);
    scalePicker_->comboBox()->setToolTip(foundation::text(kPreviewScaleHelp));
    row_->insertWidget(0, scalePicker_);
}

// Removal is hidden without a selection, while adding stays visible and is merely disabled when
// not even one more layer fits.
void LayerToolBar::refreshButtons() {
    removeButton_->setVisible(context_->uiState()->selectedLayerID().has_value());
    addButton_->setEnabled(context_->document()->canAddLayers(1));
}

// The colour is handed over when an icon is made, so a palette change calls for new icons.
void LayerToolBar::refreshIcons() {
    const QColor colour = palette().color(QPalette::ButtonText);
    removeButton_->setIcon(
        symbols::icon(symbols::Symbol::minus, colour, kLayerEditButtonSize.width()));
    addButton_->setIcon(symbols::icon(symbols::Symbol::plus, colour, kLayerEditButtonSize.width()));
}

void LayerToolBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QWidget::changeEvent(event);
}

} // namespace kolvane
