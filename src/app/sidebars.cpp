#include "app/sidebars.h"

#include "app/layerlist.h"
#include "app/layertoolbar.h"
#include "app/panelsection.h"
#include "app/previewsettingspanel.h"
#include "foundation/l10n.h"

#include <QVBoxLayout>

namespace kolvane {

using foundation::L10nKey;

namespace {
constexpr L10nKey<0> kLayerPanelTitle{"LAYER_PANEL_TITLE"};
constexpr L10nKey<0> kPreviewSectionTitle{"PREVIEW_SUBPANEL_TITLE"};
} // namespace

LayerSidebar::LayerSidebar(WindowContext* context, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kItemVerticalSpacing);
    list_ = new LayerList(context);
    section_ = new PanelSection(foundation::text(kLayerPanelTitle), list_);
    column->addWidget(section_, 1);
    column->addWidget(new HorizontalDivider);
    toolBar_ = new LayerToolBar(context);
    toolBar_->setFixedHeight(kToolbarHeight);
    toolBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(toolBar_);
}

void LayerSidebar::setDialogs(Dialogs* dialogs) {
    list_->setDialogs(dialogs);
    toolBar_->setDialogs(dialogs);
}

InspectorSidebar::InspectorSidebar(WindowContext* context, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sidebar paints its tint; the scroll area stays see-through.
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_);

    auto* inner = new QWidget;
    auto* sections = new QVBoxLayout(inner);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);
    previewSettings_ = new PreviewSettingsPanel(context);
    previewSection_ = new PanelSection(foundation::text(kPreviewSectionTitle), previewSettings_);
    sections->addWidget(previewSection_);
    sections->addStretch(1);
    scroll_->setWidget(inner);
    inner->setAutoFillBackground(false); // setWidget turns it on
}

} // namespace kolvane
