#include "app/sidebars.h"

#include "app/aspectlockingfield.h"
#include "app/frameeditingpanel.h"
#include "app/layerlist.h"
#include "app/layertoolbar.h"
#include "app/layerwarnings.h"
#include "app/panelsection.h"
#include "app/previewsettingspanel.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace kolvane {

using foundation::L10nKey;

namespace {
constexpr L10nKey<0> kLayerPanelTitle{"LAYER_PANEL_TITLE"};
constexpr L10nKey<0> kPreviewSectionTitle{"PREVIEW_SUBPANEL_TITLE"};
constexpr int kInterSectionSpacing = 20;
} // namespace

LayerSidebar::LayerSidebar(WindowContext* context, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kItemVerticalSpacing);
    list_ = new LayerList(context);
    section_ = new PanelSection(foundation::text(kLayerPanelTitle), list_);
    // The stretch gives the list the height that the divider and the fixed tool bar leave over.
    column->addWidget(section_, 1);
    column->addWidget(new HorizontalDivider);
    toolBar_ = new LayerToolBar(context);
    toolBar_->setFixedHeight(kToolbarHeight);
    toolBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(toolBar_);
    // The stack that arrives when loading ends replaces the document's layers, so layers
    // added, moved or removed before then would be lost: the list waits for it.
    const auto followLoading = [this, context] { setEnabled(!context->isLoading()); };
    connect(context, &WindowContext::isLoadingChanged, this, followLoading);
    // The signal tells only of changes, and loading may already be under way, so the state is
    // applied once by hand.
    followLoading();
}

void LayerSidebar::setDialogs(Dialogs* dialogs) {
    list_->setDialogs(dialogs);
    toolBar_->setDialogs(dialogs);
}

InspectorSidebar::InspectorSidebar(WindowContext* context, QWidget* parent)
    : QWidget(parent), context_(context), contextAlive_(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sidebar paints its tint; the scroll area stays see-through.
    scroll_->viewport()->setAutoFillBackground(false);
    // A click on what takes no focus itself (a field's arrow, a caption) leaves the focus
    // where it was, in the layer list for instance; the fields take it themselves.
    scroll_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(scroll_);

    auto* inner = new QWidget;
    auto* sections = new QVBoxLayout(inner);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);

    auto* layerContent = new QWidget;
    auto* layerColumn = new QVBoxLayout(layerContent);
    layerColumn->setContentsMargins(0, 0, 0, 0);
    layerColumn->setSpacing(0);
    warnings_ = new LayerWarningsView(context);
    layerColumn->addWidget(warnings_);
    frameEditing_ = new FrameEditingPanel(frameBinding(context), context->uiState());
    layerColumn->addWidget(frameEditing_);
    layerSection_ = new PanelSection(QString(), layerContent);
    layerBlock_ = new QWidget;
    auto* block = new QVBoxLayout(layerBlock_);
    block->setContentsMargins(0, 0, 0, kInterSectionSpacing);
    block->addWidget(layerSection_);
    layerBlock_->hide();
    sections->addWidget(layerBlock_);

    previewSettings_ = new PreviewSettingsPanel(context);
    previewSection_ = new PanelSection(foundation::text(kPreviewSectionTitle), previewSettings_);
    sections->addWidget(previewSection_);
    sections->addStretch(1);
    scroll_->setWidget(inner);
    inner->setAutoFillBackground(false); // setWidget turns it on

    fadeAnimation_ = new QPropertyAnimation(this);
    fadeAnimation_->setPropertyName("opacity");
    fadeAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    fadeAnimation_->setDuration(kFadeMilliseconds);
    connect(fadeAnimation_, &QPropertyAnimation::finished, this, [this] {
        if (!shownLayerID_)
            layerBlock_->hide();
        layerBlock_->setGraphicsEffect(nullptr); // drawing through the effect costs
    });

    connect(context->uiState(), &UIState::selectedLayerIDChanged, this,
            &InspectorSidebar::selectionChanged);
    connect(context, &WindowContext::layerStackChanged, this,
            &InspectorSidebar::updateLayerSection);
    connect(context, &WindowContext::formatChanged, this, &InspectorSidebar::updateLayerSection);
    updateLayerSection();
}

// Taking the window down ends a text edit in a frame field, whose value is then written:
// the document's signals must not reach this half-destroyed sidebar.
InspectorSidebar::~InspectorSidebar() {
    if (!contextAlive_)
        return; // gone first, and its connections with it
    // The base class would end these connections too, but only after the members of this class are
    // gone.
    context_->disconnect(this);
    context_->uiState()->disconnect(this);
}

std::optional<NamedLayerImage> InspectorSidebar::selectedLayer(const WindowContext& context) {
    const auto& id = context.uiState()->selectedLayerID();
    if (!id)
        return std::nullopt;
    return context.document()->layer(*id);
}

// Captures the context and no layer, so one binding serves each selection: a call works on the
// layer selected at that moment. With none selected, reading gives a default rectangle and writing
// does nothing. A write passes the window's undo stack along.
Binding<foundation::Rect> InspectorSidebar::frameBinding(WindowContext* context) {
    return {[context] {
                const auto layer = selectedLayer(*context);
                return layer ? layer->frame : foundation::Rect();
            },
            [context](foundation::Rect frame) {
                if (const auto& id = context->uiState()->selectedLayerID())
                    context->document()->setFrame(frame, *id, context->undoStack());
            }};
}

bool InspectorSidebar::isAnimating() const {
    return fadeAnimation_->state() == QAbstractAnimation::Running;
}

// A lock that is on keeps the proportions of each layer selected from now on.
void InspectorSidebar::selectionChanged() {
    if (const auto layer = selectedLayer(*context_)) {
        // The aspect is replaced in a copy of the lock, so its other settings stay, and it is
        // stored whether the lock is on or off. Without a usable aspect the earlier one remains.
        // This comes before the section update, which refreshes the frame fields.
        if (const auto aspect = aspectOf(layer->frame.size)) {
            AspectLocking locking = context_->uiState()->aspectLocking();
            locking.aspect = *aspect;
            context_->uiState()->setAspectLocking(locking);
        }
    }
    updateLayerSection();
}

void InspectorSidebar::updateLayerSection() {
    const auto layer = selectedLayer(*context_);
    // A selected id for which the document returns no layer counts as no selection, so the section
    // leaves in that case too.
    const std::optional<QUuid> id = layer ? std::optional(layer->id) : std::nullopt;
    const bool otherLayer = id != shownLayerID_;
    shownLayerID_ = id;
    if (layer) {
        // A layer that is going away keeps showing its last values while it fades.
        layerSection_->titleRow()->setTitle(layer->name);
        warnings_->showLayer(layer);
        frameEditing_->refresh();
    }
    // The same layer with new values, such as another name or frame, is up to date by now and
    // needs no fade.
    if (!otherLayer)
        return;
    // Also the path of the constructor's call when a layer is already selected. Since stop()
    // brings no finished signal, the clean-up of that handler is done here: the effect is removed
    // and the visibility set directly.
    if (reduceMotion_ || !isVisible()) {
        fadeAnimation_->stop();
        layerBlock_->setGraphicsEffect(nullptr);
        layerBlock_->setVisible(layer.has_value());
        return;
    }
    // The block must be visible for a fade in to be seen. A leaving block stays visible until the
    // finished handler hides it.
    if (layer)
        layerBlock_->show();
    fade(layer.has_value());
}

void InspectorSidebar::fade(bool in) {
    // Stopped first, because a running animation does not accept another target.
    fadeAnimation_->stop();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(layerBlock_->graphicsEffect());
    // A finished fade has removed its effect, so a new one is made. An interrupted fade has left
    // its effect on the block, and it is used again with the opacity it had reached.
    if (!effect) {
        effect = new QGraphicsOpacityEffect; // the block takes it
        layerBlock_->setGraphicsEffect(effect);
    }
    // Another layer's values fade in from nothing; a leaving section fades from where it is.
    fadeAnimation_->setTargetObject(effect);
    fadeAnimation_->setStartValue(in ? 0.0 : effect->opacity());
    fadeAnimation_->setEndValue(in ? 1.0 : 0.0);
    effect->setOpacity(in ? 0.0 : effect->opacity());
    fadeAnimation_->start();
}

} // namespace kolvane
