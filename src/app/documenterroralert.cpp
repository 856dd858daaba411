/*
 * Keeps one alert in step with the document's error: sync() runs on each errorChanged signal and
 * presents, updates or drops the alert, and the user's acknowledgement clears the error, which
 * leads back to sync().
 */
#include "app/documenterroralert.h"

#include "app/windowcontext.h"
#include "foundation/l10n.h"

#include <QPointer>
#include <QWidget>

namespace kolvane {

namespace {
constexpr foundation::L10nKey<0> kAlertOK{"ALERT_DOCUMENT_ERROR_OK"};
} // namespace

AlertContent documentErrorAlertContent(const KSTDocumentError& error) {
    // An error without a recovery suggestion gives an empty message.
    return {error.displayTitle(), error.recoverySuggestion().value_or(QString()),
            foundation::text(kAlertOK)};
}

DocumentErrorAlert::DocumentErrorAlert(WindowContext* context, Dialogs* dialogs, QWidget* window)
    : QObject(window), context_(context), dialogs_(dialogs), window_(window) {
    connect(context, &WindowContext::errorChanged, this, &DocumentErrorAlert::sync);
    // An error set before this object existed sends no signal here, so it is picked up now.
    sync();
}

DocumentErrorAlert::~DocumentErrorAlert() = default;

void DocumentErrorAlert::sync() {
    const auto& error = context_->document()->error();
    if (!error) {
        alert_.reset();
        return;
    }
    const AlertContent content = documentErrorAlertContent(*error);
    if (alert_) {
        alert_->update(content);
        return;
    }
    // The callback may run after this object is gone, so it checks first.
    QPointer<DocumentErrorAlert> self(this);
    alert_ = dialogs_->presentAlert(window_, content, [self] {
        if (!self)
            return;
        // The alert has closed itself; the cleared error then finds nothing to close.
        self->alert_.reset();
        self->context_->document()->setError(std::nullopt);
    });
}

} // namespace kolvane
