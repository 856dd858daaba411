/*
 * Keeps the list of open document windows and finds them by file. New and opened documents both go
 * through addWindow, which ties the window's closing and destroyed signals back to the list; the
 * list holds weak pointers because a window deletes itself on close. Quitting is a chain of steps:
 * closeNext asks the oldest window, and the answer either ends the quit or schedules the next
 * step, until the list is empty.
 */
#include "app/documentcontroller.h"

#include "app/contentview.h"
#include "app/documentio.h"
#include "document/kstdocument.h"
#include "foundation/l10n.h"
#include "foundation/log.h"

#include <QFileInfo>
#include <QTimer>

namespace kolvane {

namespace {
constexpr int kCascadeOffset = 28;
constexpr foundation::L10nKey<1> kCannotOpen{"ERROR_OPEN_KST_FORMATTED"};
constexpr foundation::L10nKey<0> kNotADocument{"ERROR_OPEN_NOT_A_DOCUMENT"};

// Two spellings of one file are one file; a file that does not exist yet is compared by
// its absolute path.
QString fileKey(const QString& path) {
    const QFileInfo info(path);
    // Resolves symbolic links, so a link and its target give one key; the result is empty when the
    // file does not exist.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}
} // namespace

DocumentController::DocumentController(const ShellServices& services, QObject* parent)
    : QObject(parent), services_(services) {}

DocumentController::~DocumentController() {
    const QList<DocumentWindow*> open = windows();
    // Emptied before the deletions, which still run the destroyed() handlers: whoever reacts to
    // windowsChanged then finds no half-deleted window in the list.
    windows_.clear();
    qDeleteAll(open);
}

QList<DocumentWindow*> DocumentController::windows() const {
    QList<DocumentWindow*> open;
    for (const auto& w : windows_)
        if (w)
            open << w.data();
    return open;
}

DocumentWindow* DocumentController::addWindow(std::shared_ptr<KSTDocument> document,
                                              const QString& path) {
    // Taken before the new window joins the list, or the window would be cascaded from itself.
    // With the last window at (100, 80) the new one goes to (128, 108).
    QWidget* previous = windows().isEmpty() ? nullptr : windows().last();
    auto* window = new DocumentWindow(std::move(document), path, services_, this);
    // The initial -1 means no duration was set, and the view keeps its own default.
    if (animationDuration_ >= 0)
        window->contentView()->setAnimationDuration(animationDuration_);
    windows_ << window;
    connect(window, &DocumentWindow::closing, this, [this, window] {
        // Runs before the window really closes, so the callbacks of requestClose already see the
        // list without it.
        windows_.removeAll(window);
        emit windowsChanged();
    });
    // By the time destroyed() arrives the pointer is null; comparing it would cast a
    // half-destroyed object.
    connect(window, &QObject::destroyed, this, [this] {
        windows_.removeIf([](const QPointer<DocumentWindow>& w) { return w.isNull(); });
        emit windowsChanged();
    });
    if (previous)
        window->move(previous->pos() + QPoint(kCascadeOffset, kCascadeOffset));
    window->show();
    emit windowsChanged();
    return window;
}

DocumentWindow* DocumentController::newDocument(LayeredFileFormat format) {
    return addWindow(std::make_shared<KSTDocument>(format), QString());
}

void DocumentController::openDocuments(QWidget* parent) {
    for (const QString& path : services_.dialogs->chooseDocumentsToOpen(parent))
        openFile(path, parent);
}

DocumentWindow* DocumentController::windowForFile(const QString& path) const {
    const QString key = fileKey(path);
    // Windows without a path, such as new unsaved documents, never match.
    for (DocumentWindow* w : windows())
        if (!w->filePath().isEmpty() && fileKey(w->filePath()) == key)
            return w;
    return nullptr;
}

DocumentWindow* DocumentController::openFile(const QString& path, QWidget* alertParent) {
    if (DocumentWindow* open = windowForFile(path)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!services_.io->mayOpen(absolute)) {
        const QString name = QFileInfo(absolute).fileName();
        qCWarning(foundation::lcDocument, "%s is not a document", qUtf8Printable(name));
        services_.dialogs->showMessage(alertParent, foundation::format(kCannotOpen, name),
                                       foundation::text(kNotADocument));
        return nullptr;
    }
    return addWindow(services_.io->openDocument(absolute), absolute);
}

void DocumentController::quit(std::function<void(bool)> done) {
    // A second request while one is running is answered false at once; the first goes on and keeps
    // its own callback.
    if (quitting_) {
        if (done)
            done(false);
        return;
    }
    quitting_ = true;
    quitDone_ = std::move(done);
    closeNext();
}

void DocumentController::closeNext() {
    const QList<DocumentWindow*> open = windows();
    if (open.isEmpty()) {
        // Cleared before the callback runs, so the callback may start another quit.
        quitting_ = false;
        if (auto done = std::move(quitDone_))
            done(true);
        return;
    }
    QPointer<DocumentController> self(this);
    open.first()->requestClose([self](bool closed) {
        if (!self)
            return;
        // With windows A, B and C, cancelling at B leaves B and C open, while A is already gone.
        if (!closed) {
            self->quitting_ = false;
            if (auto done = std::move(self->quitDone_))
                done(false);
            return;
        }
        // Let the closed window finish closing before the next one asks.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->closeNext();
        });
    });
}

bool openStartupDocuments(DocumentController& controller, const QStringList& files) {
    if (files.isEmpty()) {
        controller.newDocument(LayeredFileFormat::kst);
        return true;
    }
    for (const QString& file : files)
        controller.openFile(file);
    // One file that got a window is enough for true, even if others were rejected.
    return !controller.windows().isEmpty();
}

} // namespace kolvane
