/*
 * Builds a toolbar that holds no panel state of its own. A click writes the inverted flag through
 * the content view's binding, and the view's visibility signal then brings the new state back to
 * the button texts, so a change made elsewhere reaches them too. The saving indicator follows the
 * document in the same way, through the context's signal.
 */
#include "app/apptoolbar.h"

#include "app/busyindicator.h"
#include "app/commandmodel.h"
#include "app/contentview.h"
#include "app/symbols.h"
#include "app/windowcontext.h"

#include <QEvent>

namespace kolvane {

namespace {
constexpr int kIconSize = 20;
} // namespace

AppToolbar::AppToolbar(WindowContext* context, ContentView* content, QWidget* parent)
    : QToolBar(parent), context_(context), content_(content) {
    setObjectName(QStringLiteral("AppToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(kIconSize, kIconSize));

    layerPanel_ = addAction(QString());
    // The texts are not touched here: they change when the view signals the new visibility.
    connect(layerPanel_, &QAction::triggered, this,
            [this] { content_->layerPanelBinding().set(!content_->layerPanelBinding().get()); });

    auto* spacer = new QWidget;
    // Takes up the free width, so whatever is added after it lands at the trailing end. The order
    // of the add calls is the order on screen.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    indicator_ = new BusyIndicator(BusyIndicator::ControlSize::small);
    // A widget inside a QToolBar is shown and hidden through the action addWidget() returns, not
    // through its own setVisible(), hence the separate member.
    saving_ = addWidget(indicator_);
    // The signal only reports later changes, so the state at construction is read once here.
    saving_->setVisible(context->document()->isSaving());
    connect(context, &WindowContext::isSavingChanged, this,
            [this] { saving_->setVisible(context_->document()->isSaving()); });

    inspectorPanel_ = addAction(QString());
    connect(inspectorPanel_, &QAction::triggered, this, [this] {
        content_->inspectorPanelBinding().set(!content_->inspectorPanelBinding().get());
    });

    connect(content, &ContentView::layerPanelVisibleChanged, this, &AppToolbar::updateTexts);
    connect(content, &ContentView::inspectorPanelVisibleChanged, this, &AppToolbar::updateTexts);
    // Both actions were created with empty text and no icon, so the first fill has to happen here.
    updateTexts();
    updateIcons();
}

void AppToolbar::updateTexts() {
    // The text doubles as the tooltip of an icon-only button.
    const QString layer = panelToggleTitle(PanelKind::layers, content_->isLayerPanelVisible());
    layerPanel_->setText(layer);
    layerPanel_->setToolTip(layer);
    const QString inspector =
        panelToggleTitle(PanelKind::inspector, content_->isInspectorPanelVisible());
    inspectorPanel_->setText(inspector);
    inspectorPanel_->setToolTip(inspector);
}

// The icons are made for one fixed colour and do not follow the palette by themselves, so they
// have to be made again when it changes.
void AppToolbar::updateIcons() {
    const QColor color = palette().color(QPalette::ButtonText);
    layerPanel_->setIcon(symbols::icon(symbols::Symbol::leadingSidebar, color, kIconSize));
    inspectorPanel_->setIcon(symbols::icon(symbols::Symbol::trailingSidebar, color, kIconSize));
}

void AppToolbar::changeEvent(QEvent* event) {
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

} // namespace kolvane
