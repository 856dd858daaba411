#pragma once

// The preview settings of the inspector: how the preview is sized, which background the
// preview area shows, and, for KST documents, whether the flat preview shows a plain image
// or an app-icon tile. Writes straight into the window's view state.

#include <QWidget>

namespace kolvane {

class CasePickerField;
class PanelSubSection;
class ToggleField;
class WindowContext;

class PreviewSettingsPanel : public QWidget {
    Q_OBJECT

public:
    explicit PreviewSettingsPanel(WindowContext* context, QWidget* parent = nullptr);

    CasePickerField* contentModePicker() const { return contentMode_; }
    CasePickerField* backgroundPicker() const { return background_; }
    // Shown only while the document is a KST document.
    PanelSubSection* appearanceSection() const { return appearance_; }
    ToggleField* iconToggle() const { return iconToggle_; }

private:
    void updateAppearanceVisibility();

    WindowContext* context_;
    CasePickerField* contentMode_;
    CasePickerField* background_;
    PanelSubSection* appearance_;
    ToggleField* iconToggle_;
};

} // namespace kolvane
