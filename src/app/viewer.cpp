#include "app/viewer.h"

#include "app/busyindicator.h"
#include "app/layereditingoverlay.h"
#include "app/windowcontext.h"

#include <QPainter>

namespace kolvane {

using Background = TVVisualizationState::Background;

Viewer::Viewer(WindowContext* context, PreviewFactory* factory, QWidget* parent)
    : QWidget(parent), context_(context), factory_(factory) {
    spinner_ = new BusyIndicator(BusyIndicator::ControlSize::regular, this);
    spinner_->hide();
    connect(context, &WindowContext::isLoadingChanged, this, &Viewer::updateSpinner);
    connect(context, &WindowContext::layerStackChanged, this, &Viewer::updatePreview);
    connect(context, &WindowContext::formatChanged, this, &Viewer::updatePreview);
    connect(context->tvState(), &TVVisualizationState::backgroundChanged, this,
            &Viewer::backgroundChanged);
    connect(context->uiState(), &UIState::pncEditingChanged, this, &Viewer::updateOverlay);
    updatePreview();
    updateSpinner();
    backgroundChanged();
}

// The spinner stays visible on a black or white background whatever the palette.
void Viewer::backgroundChanged() {
    switch (context_->tvState()->background()) {
    case Background::defaultBackground:
        spinner_->setColor(QColor());
        break;
    case Background::black:
        spinner_->setColor(Qt::white);
        break;
    case Background::white:
        spinner_->setColor(Qt::black);
        break;
    }
    update();
}

// The preview is made again only when its kind changes or the stack becomes empty or
// non-empty: a preview follows the stack's edits itself.
void Viewer::updatePreview() {
    const KSTDocument* doc = context_->document();
    std::optional<PreviewFactory::Kind> wanted;
    if (!doc->layerStack().layers.empty())
        wanted = doc->format() == LayeredFileFormat::hkst ? PreviewFactory::Kind::spatial
                                                          : PreviewFactory::Kind::flat;
    if (wanted == previewKind_)
        return;
    previewKind_ = wanted;
    delete preview_; // the viewer owns it
    preview_ = nullptr;
    if (wanted && factory_) {
        preview_ = factory_->createPreview(*wanted, context_);
        if (preview_) {
            preview_->setParent(this);
            preview_->show();
        }
    }
    updateOverlay();
}

// The flat preview carries the frame handles while frame editing is on.
void Viewer::updateOverlay() {
    const bool wanted =
        context_->uiState()->pncEditing() && previewKind_ == PreviewFactory::Kind::flat;
    if (wanted && !overlay_) {
        overlay_ = new LayerEditingOverlay(context_, this);
        overlay_->show();
    } else if (!wanted && overlay_) {
        delete overlay_; // the viewer owns it
        overlay_ = nullptr;
    }
    layoutChildren();
}

void Viewer::updateSpinner() {
    spinner_->setVisible(context_->isLoading());
    spinner_->raise();
}

void Viewer::layoutChildren() {
    if (preview_)
        preview_->setGeometry(rect());
    if (overlay_) {
        overlay_->setGeometry(rect());
        overlay_->raise();
    }
    const QSize s = spinner_->sizeHint();
    spinner_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    spinner_->raise();
}

void Viewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

// The default background paints nothing, so the window's own background shows.
void Viewer::paintEvent(QPaintEvent*) {
    const Background background = context_->tvState()->background();
    if (background == Background::defaultBackground)
        return;
    QPainter(this).fillRect(rect(), background == Background::black ? Qt::black : Qt::white);
}

} // namespace kolvane
