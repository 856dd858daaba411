#pragma once

// Shows the document's error in a window-modal alert for as long as the error is set:
// its description as the title, its recovery suggestion as the message, and one button
// that clears the error. A new error replaces the text of the alert on screen; an error
// cleared elsewhere closes it.

#include "app/dialogs.h"

#include <QObject>

#include <memory>

class QWidget;

namespace kolvane {

class KSTDocumentError;
class WindowContext;

AlertContent documentErrorAlertContent(const KSTDocumentError& error);

class DocumentErrorAlert : public QObject {
    Q_OBJECT

public:
    DocumentErrorAlert(WindowContext* context, Dialogs* dialogs, QWidget* window);
    ~DocumentErrorAlert() override;

    bool isShown() const { return alert_ != nullptr; }

private:
    void sync();

    WindowContext* context_;
    Dialogs* dialogs_;
    QWidget* window_;
    std::unique_ptr<PresentedAlert> alert_;
};

} // namespace kolvane
