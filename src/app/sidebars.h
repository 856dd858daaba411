#pragma once

// The contents of the two side panels. The layer sidebar holds the titled section with the
// layer list, a divider and the layer toolbar; the inspector holds, in a scroll area, the
// section of the selected layer (filled by the frame editing) above the preview settings.

#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;

namespace kolvane {

class Dialogs;
class LayerList;
class LayerToolBar;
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

class InspectorSidebar : public QWidget {
    Q_OBJECT

public:
    explicit InspectorSidebar(WindowContext* context, QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return scroll_; }
    PanelSection* previewSection() const { return previewSection_; }
    PreviewSettingsPanel* previewSettings() const { return previewSettings_; }

private:
    QScrollArea* scroll_;
    PanelSection* previewSection_;
    PreviewSettingsPanel* previewSettings_;
};

} // namespace kolvane
