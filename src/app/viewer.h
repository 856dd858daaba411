#pragma once

// The preview area, the middle pane of a document window: the background chosen in the
// preview settings, the preview of the document's layers over it, and a spinner while the
// document loads. An empty stack shows the background only.

#include <QWidget>

#include <optional>

namespace kolvane {

class BusyIndicator;
class LayerEditingOverlay;
class WindowContext;

// Makes the previews; the preview widgets come from their own modules.
class PreviewFactory {
public:
    enum class Kind { flat, spatial };

    virtual ~PreviewFactory() = default;
    // The preview for the window, or null when that kind is not available. The viewer
    // takes the widget as its child.
    virtual QWidget* createPreview(Kind kind, WindowContext* context) = 0;
};

class Viewer : public QWidget {
    Q_OBJECT

public:
    // The factory may be null: then only the background shows.
    Viewer(WindowContext* context, PreviewFactory* factory, QWidget* parent = nullptr);

    BusyIndicator* spinner() const { return spinner_; }
    QWidget* preview() const { return preview_; }
    // The frame handles over the flat preview, while the window's frame-editing flag is on;
    // null otherwise.
    LayerEditingOverlay* editingOverlay() const { return overlay_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePreview();
    void updateSpinner();
    void backgroundChanged();
    void updateOverlay();
    void layoutChildren();

    WindowContext* context_;
    PreviewFactory* factory_;
    BusyIndicator* spinner_;
    QWidget* preview_ = nullptr;
    LayerEditingOverlay* overlay_ = nullptr;
    // What the current preview was made for: none while the stack is empty.
    std::optional<PreviewFactory::Kind> previewKind_;
};

} // namespace kolvane
