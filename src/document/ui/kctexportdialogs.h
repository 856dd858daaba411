#pragma once

// The compiled export's panel and alerts as Qt widgets: the folder panel of
// KCTExportPanelWrapper and QMessageBox alerts, each modal over the given window.

#include "document/kctexport.h"

#include <QPointer>
#include <QWidget>

namespace kolvane {

class KCTExportDialogs final : public KCTExportInteraction {
public:
    // The window the panel and alerts are modal to; may be null.
    explicit KCTExportDialogs(QWidget* window = nullptr) : window_(window) {}

    std::optional<KCTExportDestination> runExportPanel() override;
    void showErrorPromptWithMessage(const QString& message) override;
    void showCriticalAlert(const QString& message) override;

private:
    QPointer<QWidget> window_;
};

} // namespace kolvane
