/*
 * Builds the three panes of a document window and moves the two side panels. A setter stores its
 * flag first, then reveal() brings the bar to the matching width, at once or through an animation,
 * and the change signal goes out last. When a slide ends, the finished handler reads the flag
 * again to decide whether the bar stays in the layout. The bindings call the same setters, so a
 * toggle takes one path wherever it comes from.
 */
#include "app/contentview.h"

#include "app/sidebar.h"
#include "app/sidebars.h"
#include "app/viewer.h"

#include <QHBoxLayout>

namespace kolvane {

ContentView::ContentView(WindowContext* context, PreviewFactory* previews, QWidget* parent)
    : QWidget(parent) {
    layerSidebar_ = new LayerSidebar(context);
    layerBar_ = new SideBar(SideBar::Position::leading, layerSidebar_, kSidebarWidth);
    viewer_ = new Viewer(context, previews);
    viewer_->setMinimumSize(kMinimumViewerSize);
    viewer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    inspectorSidebar_ = new InspectorSidebar(context);
    inspectorBar_ = new SideBar(SideBar::Position::trailing, inspectorSidebar_, kSidebarWidth);

    // The style's spacing leaves thin gaps of window background between the panes.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(layerBar_);
    row->addWidget(viewer_, 1);
    row->addWidget(inspectorBar_);

    // The property is looked up by name at run time, so renaming it in SideBar would still compile
    // but the panels would no longer slide.
    layerAnimation_ = new QPropertyAnimation(layerBar_, "revealedWidth", this);
    inspectorAnimation_ = new QPropertyAnimation(inspectorBar_, "revealedWidth", this);
    for (auto* animation : {layerAnimation_, inspectorAnimation_})
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    // A hidden panel leaves the layout, so no spacing is left where it was.
    connect(layerAnimation_, &QPropertyAnimation::finished, this,
            [this] { layerBar_->setVisible(layerPanelVisible_); });
    connect(inspectorAnimation_, &QPropertyAnimation::finished, this,
            [this] { inspectorBar_->setVisible(inspectorPanelVisible_); });
}

// A slide starts from the width the bar has now, so a panel reversed at 100 pixels grows back from
// 100 instead of jumping to 0. Stopping a slide midway emits no finished(), so the old slide
// cannot hide the bar.
void ContentView::reveal(SideBar* bar, QPropertyAnimation* animation, bool visible) {
    animation->stop();
    const int target = visible ? bar->fullWidth() : 0;
    if (visible && bar->isHidden()) {
        // The width is set before show(), so the bar does not appear at a stale width first.
        bar->setRevealedWidth(animationDuration_ > 0 ? 0 : target);
        bar->show();
    }
    // No finished() follows on this path, so the visibility is set here as well.
    if (animationDuration_ <= 0 || !isVisible()) {
        bar->setRevealedWidth(target);
        bar->setVisible(visible);
        return;
    }
    animation->setDuration(animationDuration_);
    animation->setStartValue(bar->revealedWidth());
    animation->setEndValue(target);
    animation->start();
}

void ContentView::setLayerPanelVisible(bool visible) {
    if (visible == layerPanelVisible_)
        return;
    layerPanelVisible_ = visible;
    reveal(layerBar_, layerAnimation_, visible);
    emit layerPanelVisibleChanged(visible);
}

void ContentView::setInspectorPanelVisible(bool visible) {
    if (visible == inspectorPanelVisible_)
        return;
    inspectorPanelVisible_ = visible;
    reveal(inspectorBar_, inspectorAnimation_, visible);
    emit inspectorPanelVisibleChanged(visible);
}

Binding<bool> ContentView::layerPanelBinding() {
    // A binding may outlive the view: it then reads false and ignores writes.
    QPointer<ContentView> self(this);
    return {[self] { return self && self->isLayerPanelVisible(); },
            [self](bool v) {
                if (self)
                    self->setLayerPanelVisible(v);
            }};
}

Binding<bool> ContentView::inspectorPanelBinding() {
    QPointer<ContentView> self(this);
    return {[self] { return self && self->isInspectorPanelVisible(); },
            [self](bool v) {
                if (self)
                    self->setInspectorPanelVisible(v);
            }};
}

bool ContentView::isAnimating() const {
    return layerAnimation_->state() == QAbstractAnimation::Running ||
           inspectorAnimation_->state() == QAbstractAnimation::Running;
}

} // namespace kolvane
