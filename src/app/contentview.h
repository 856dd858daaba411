#pragma once

// The root view of a document window: the layer panel, the preview area and the inspector
// side by side. It owns the two panel flags that the View menu and the toolbar flip; a
// flag change slides its panel in or out, and the preview area never gets smaller than
// 500 x 300.

#include "app/binding.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace kolvane {

class InspectorSidebar;
class LayerSidebar;
class PreviewFactory;
class SideBar;
class Viewer;
class WindowContext;

class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSidebarWidth = 220;
    static constexpr QSize kMinimumViewerSize{500, 300};
    static constexpr int kDefaultAnimationMilliseconds = 250;

    ContentView(WindowContext* context, PreviewFactory* previews, QWidget* parent = nullptr);

    bool isLayerPanelVisible() const { return layerPanelVisible_; }
    void setLayerPanelVisible(bool visible);
    bool isInspectorPanelVisible() const { return inspectorPanelVisible_; }
    void setInspectorPanelVisible(bool visible);
    // The flags as the menus and the toolbar reach them.
    Binding<bool> layerPanelBinding();
    Binding<bool> inspectorPanelBinding();

    // 0 shows and hides the panels at once.
    void setAnimationDuration(int milliseconds) { animationDuration_ = milliseconds; }
    bool isAnimating() const;

    Viewer* viewer() const { return viewer_; }
    SideBar* layerSideBar() const { return layerBar_; }
    SideBar* inspectorSideBar() const { return inspectorBar_; }
    LayerSidebar* layerSidebar() const { return layerSidebar_; }
    InspectorSidebar* inspectorSidebar() const { return inspectorSidebar_; }

signals:
    void layerPanelVisibleChanged(bool visible);
    void inspectorPanelVisibleChanged(bool visible);

private:
    void reveal(SideBar* bar, QPropertyAnimation* animation, bool visible);

    Viewer* viewer_;
    LayerSidebar* layerSidebar_;
    InspectorSidebar* inspectorSidebar_;
    SideBar* layerBar_;
    SideBar* inspectorBar_;
    QPropertyAnimation* layerAnimation_;
    QPropertyAnimation* inspectorAnimation_;
    bool layerPanelVisible_ = true;
    bool inspectorPanelVisible_ = true;
    int animationDuration_ = kDefaultAnimationMilliseconds;
};

} // namespace kolvane
