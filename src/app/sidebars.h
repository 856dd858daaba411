#pragma once

// The contents of the two side panels. The layer sidebar holds the titled section with the
// layer list, a divider and the layer toolbar; the inspector holds, in a scroll area, the
// section of the selected layer (filled by the frame editing) above the preview settings.

#include "app/binding.h"
#include "document/layervalues.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <optional>

class QPropertyAnimation;

namespace kolvane {

class Dialogs;
class FrameEditingPanel;
class LayerList;
class LayerToolBar;
class LayerWarningsView;
class PanelSection;
class PreviewSettingsPanel;
class WindowContext;

class LayerSidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kItemVerticalSpacing = 0;
    static constexpr int kToolbarHeight = 40;

    explicit LayerSidebar(WindowContext* context, QWidget* parent = nullptr);

    // The image panels of the add button and the rendition slots.
    void setDialogs(Dialogs* dialogs);

    PanelSection* section() const { return section_; }
    LayerList* list() const { return list_; }
    LayerToolBar* toolBar() const { return toolBar_; }

private:
    PanelSection* section_;
    LayerList* list_;
    LayerToolBar* toolBar_;
};

// The selected layer's section (its background-frame warning and its frame fields) comes
// and goes with the selection, fading unless the desktop asks for reduced motion. Every
// frame edit of the inspector goes through frameBinding(), one undo step each.
class InspectorSidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMilliseconds = 250;

    explicit InspectorSidebar(WindowContext* context, QWidget* parent = nullptr);
    ~InspectorSidebar() override;

    // The window's selected layer; none when nothing is selected or no layer has the id.
    static std::optional<NamedLayerImage> selectedLayer(const WindowContext& context);
    // Reads the selected layer's frame, (0, 0, 0, 0) without one; writes it as one frame
    // change with the window's undo stack, and drops the write without a selection.
    static Binding<foundation::Rect> frameBinding(WindowContext* context);

    QScrollArea* scrollArea() const { return scroll_; }
    PanelSection* previewSection() const { return previewSection_; }
    PreviewSettingsPanel* previewSettings() const { return previewSettings_; }
    // Shown only while a layer is selected.
    PanelSection* layerSection() const { return layerSection_; }
    LayerWarningsView* layerWarnings() const { return warnings_; }
    FrameEditingPanel* frameEditing() const { return frameEditing_; }

    // Qt has no desktop reduce-motion setting to read; the window passes it in. With it
    // on, the layer section changes at once.
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
    bool reduceMotion() const { return reduceMotion_; }
    bool isAnimating() const;

private:
    void selectionChanged();
    void updateLayerSection();
    void fade(bool in);

    WindowContext* context_;
    QPointer<WindowContext> contextAlive_;
    QScrollArea* scroll_;
    PanelSection* previewSection_;
    PreviewSettingsPanel* previewSettings_;
    QWidget* layerBlock_; // the layer section with the space under it
    PanelSection* layerSection_;
    LayerWarningsView* warnings_;
    FrameEditingPanel* frameEditing_;
    QPropertyAnimation* fadeAnimation_;
    std::optional<QUuid> shownLayerID_;
    bool reduceMotion_ = false;
};

} // namespace kolvane
