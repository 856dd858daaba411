#pragma once

// The window toolbar: the layer panel button at the leading end; at the trailing end a
// small spinner while the document saves and the inspector button. The buttons flip the
// same flags as the View menu, and their tooltips say what a click will do.

#include <QToolBar>

namespace kolvane {

class BusyIndicator;
class ContentView;
class WindowContext;

class AppToolbar : public QToolBar {
    Q_OBJECT

public:
    AppToolbar(WindowContext* context, ContentView* content, QWidget* parent = nullptr);

    QAction* layerPanelAction() const { return layerPanel_; }
    QAction* inspectorPanelAction() const { return inspectorPanel_; }
    // Visible while the document saves.
    QAction* savingAction() const { return saving_; }
    BusyIndicator* savingIndicator() const { return indicator_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateTexts();
    void updateIcons();

    WindowContext* context_;
    ContentView* content_;
    QAction* layerPanel_;
    QAction* inspectorPanel_;
    QAction* saving_;
    BusyIndicator* indicator_;
};

} // namespace kolvane
