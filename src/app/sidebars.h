#pragma once

// The contents of the two side panels. The layer sidebar holds the titled section that
// the layer list fills; the inspector holds, in a scroll area, the section of the selected
// layer (filled by the frame editing) above the preview settings.

#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;

namespace kolvane {

class PanelSection;
class PreviewSettingsPanel;
class WindowContext;

class LayerSidebar : public QWidget {
    Q_OBJECT

public:
    explicit LayerSidebar(WindowContext* context, QWidget* parent = nullptr);

    PanelSection* section() const { return section_; }

private:
    PanelSection* section_;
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
