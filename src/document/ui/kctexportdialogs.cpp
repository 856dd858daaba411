#include "document/ui/kctexportdialogs.h"

#include "document/ui/kctexportpanel.h"
#include "foundation/l10n.h"

#include <QMessageBox>
#include <QPointer>

namespace kolvane {

namespace {
constexpr foundation::L10nKey<0> kOK{"OK"};
} // namespace

std::optional<KCTExportDestination> KCTExportDialogs::runExportPanel() {
    KCTExportPanelWrapper wrapper(window_);
    const QPointer<QFileDialog> panel = wrapper.exportPanel();
    const int result = panel->exec();
    // The window may have closed, and taken the panel with it, while the panel was open.
    if (!panel || result != QDialog::Accepted || panel->selectedFiles().isEmpty())
        return std::nullopt;
    return KCTExportDestination{panel->selectedFiles().first(), wrapper.filename()};
}

void KCTExportDialogs::showErrorPromptWithMessage(const QString& message) {
    QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, window_);
    box.addButton(foundation::text(kOK), QMessageBox::AcceptRole); // the box owns it
    box.exec();
}

void KCTExportDialogs::showCriticalAlert(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok, window_);
    box.exec();
}

} // namespace kolvane
