#include "app/documentwindow.h"

#include "app/apptoolbar.h"
#include "app/contentview.h"
#include "app/documentcontroller.h"
#include "app/documenterroralert.h"
#include "app/documentio.h"
#include "app/sidebars.h"
#include "app/stepperfield.h"
#include "app/style.h"
#include "app/windowcontext.h"
#include "foundation/l10n.h"
#include "foundation/log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QPointer>

namespace kolvane {

using foundation::L10nKey;

namespace {
constexpr L10nKey<0> kFileMenu{"MENU_FILE"};
constexpr L10nKey<0> kEditMenu{"MENU_EDIT"};
constexpr L10nKey<0> kViewMenu{"MENU_VIEW"};
constexpr L10nKey<1> kSaveFailedTitle{"SAVE_FAILED_TITLE_FORMATTED"};

constexpr QSize kDefaultWindowSize{1100, 700};

// The window title marks a modified document at "[*]"; a file name holding those three
// characters must not be taken for the marker.
QString escapedForTitle(QString name) {
    // Qt shows a doubled marker as the literal text, so "a[*].kst" becomes "a[*][*].kst" here and
    // is displayed as "a[*].kst".
    return name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

LayeredFileFormat formatOfPath(const QString& path) {
    return layeredFileFormatFromContentType(foundation::FileType::forPath(path));
}

// Why a save was refused and what to do about it, else what went wrong.
QString refusalDetails(const foundation::Error& error) {
    QStringList parts;
    for (const auto& part : {error.failureReason(), error.recoverySuggestion()})
        if (part && !part->isEmpty())
            parts << *part;
    if (parts.isEmpty())
        parts << error.displayTitle();
    return parts.join(QStringLiteral("\n\n"));
}

// Whether the document's file could not be read at all. One that opened without some of
// its images was read: it names them itself.
bool readFailed(const KSTDocument& document) {
    return document.error() && document.error()->kind() == KSTDocumentError::Kind::importFile;
}
} // namespace

DocumentWindow::DocumentWindow(std::shared_ptr<KSTDocument> document, const QString& filePath,
                               const ShellServices& services, DocumentController* controller,
                               QWidget* parent)
    : QMainWindow(parent), services_(services), controller_(controller), filePath_(filePath) {
    setAttribute(Qt::WA_DeleteOnClose);
    setPalette(style::windowPalette(QApplication::palette()));
    // Both values are read before the document is moved into the context below. For a document
    // that is still loading, this baseline is provisional and loadingChanged() replaces it.
    baseline_ = document->layerStack();
    wasLoading_ = document->isLoading();

    context_ = new WindowContext(std::move(document), this);
    content_ = new ContentView(context_, services_.previews);
    content_->layerSidebar()->setDialogs(services_.dialogs);
    setCentralWidget(content_);
    toolbar_ = new AppToolbar(context_, content_);
    addToolBar(Qt::TopToolBarArea, toolbar_);
    errorAlert_ = new DocumentErrorAlert(context_, services_.dialogs, this);

    // The actions must exist before the first refreshAll(), because refreshCommands() walks
    // actions_, and the toolbar and content view must exist before commandContext() asks for panel
    // visibility.
    buildMenus();

    auto refreshAll = [this] {
        refreshTitle();
        refreshCommands();
    };
    // The connections go to the context rather than to the document, so they stay in place when
    // finishRevert() replaces the document.
    connect(context_, &WindowContext::layerStackChanged, this, refreshAll);
    connect(context_, &WindowContext::isLoadingChanged, this, &DocumentWindow::loadingChanged);
    connect(context_, &WindowContext::isSavingChanged, this, refreshAll);
    connect(context_, &WindowContext::formatChanged, this, refreshAll);
    connect(content_, &ContentView::layerPanelVisibleChanged, this, refreshAll);
    connect(content_, &ContentView::inspectorPanelVisibleChanged, this, refreshAll);
    connect(context_->undoStack(), &QUndoStack::canUndoChanged, this, refreshAll);
    connect(context_->undoStack(), &QUndoStack::canRedoChanged, this, refreshAll);
    refreshAll();
    resize(kDefaultWindowSize);
}

// The undo stack announces its clearing while it is destroyed with the window's children;
// by then the window's own members are gone.
DocumentWindow::~DocumentWindow() {
    context_->undoStack()->disconnect(this);
    context_->disconnect(this);
}

KSTDocument* DocumentWindow::document() const {
    return context_->document();
}

QString DocumentWindow::displayName() const {
    return filePath_.isEmpty() ? document()->layerStack().name : QFileInfo(filePath_).fileName();
}

bool DocumentWindow::isModified() const {
    // Compares the stacks instead of tracking edits, so undoing back to a stack equal to the
    // baseline clears the modified state. While loading, the baseline does not yet describe the
    // file, so the answer is false.
    return !context_->isLoading() && document()->layerStack() != baseline_;
}

CommandContext DocumentWindow::commandContext() const {
    CommandContext c;
    c.format = document()->format();
    c.layerPanelVisible = content_->isLayerPanelVisible();
    c.inspectorPanelVisible = content_->isInspectorPanelVisible();
    c.isLoading = context_->isLoading();
    // saving_ covers the whole time from startSave() until the finished callback, whatever the
    // document itself reports in between.
    c.isSaving = saving_ || document()->isSaving();
    c.hasFile = !filePath_.isEmpty();
    c.modified = isModified();
    c.canUndo = context_->undoStack()->canUndo();
    c.canRedo = context_->undoStack()->canRedo();
    c.exportAvailable = services_.exporter != nullptr;
    return c;
}

void DocumentWindow::buildMenus() {
    for (Command command : kAllCommands) {
        auto* a = new QAction(this);
        connect(a, &QAction::triggered, this, [this, command] { trigger(command); });
        actions_[command] = a;
    }
    QMenu* file = menuBar()->addMenu(foundation::text(kFileMenu));
    file->addAction(actions_[Command::newDocument]);
    file->addAction(actions_[Command::newHKST]);
    file->addAction(actions_[Command::open]);
    file->addSeparator();
    file->addAction(actions_[Command::save]);
    file->addAction(actions_[Command::saveAs]);
    file->addAction(actions_[Command::revert]);
    file->addSeparator();
    file->addAction(actions_[Command::exportCompiled]);
    file->addSeparator();
    file->addAction(actions_[Command::close]);
    file->addAction(actions_[Command::quit]);
    // Its items follow the document (revert only once it is modified), and choosing one
    // reads the document: a typed value counts from the moment the menu opens.
    connect(file, &QMenu::aboutToShow, this, &DocumentWindow::endFieldEdits);
    QMenu* edit = menuBar()->addMenu(foundation::text(kEditMenu));
    edit->addAction(actions_[Command::undo]);
    edit->addAction(actions_[Command::redo]);
    QMenu* view = menuBar()->addMenu(foundation::text(kViewMenu));
    view->addAction(actions_[Command::toggleLayerPanel]);
    view->addAction(actions_[Command::toggleInspector]);
}

void DocumentWindow::refreshCommands() {
    const CommandContext c = commandContext();
    for (auto [command, a] : actions_) {
        const CommandState state = commandState(command, c);
        a->setText(state.title);
        a->setShortcut(state.shortcut);
        a->setVisible(state.visible);
        a->setEnabled(state.enabled);
    }
}

void DocumentWindow::refreshTitle() {
    setWindowTitle(escapedForTitle(displayName()) + QStringLiteral("[*]"));
    setWindowModified(isModified());
}

void DocumentWindow::loadingChanged() {
    const bool loading = document()->isLoading();
    if (wasLoading_ && !loading) {
        baseline_ = document()->layerStack();
        // A file that could not be read leaves an empty document: it must not be saved
        // over the file it failed to read, so the window forgets the file.
        if (readFailed(*document())) {
            filePath_.clear();
            emit filePathChanged();
        }
    }
    wasLoading_ = loading;
    refreshTitle();
    refreshCommands();
}

namespace {
// Whether the command reads the document or ends it: a typed value must be in it first.
bool readsTheDocument(Command command) {
    switch (command) {
    case Command::save:
    case Command::saveAs:
    case Command::revert:
    case Command::exportCompiled:
    case Command::close:
    case Command::quit:
        return true;
    default:
        return false;
    }
}
} // namespace

void DocumentWindow::endFieldEdits() {
    StepperField::endEditsIn(this);
}

void DocumentWindow::trigger(Command command) {
    // Before the rules: a typed value can make the document modified, and revert possible.
    if (readsTheDocument(command))
        endFieldEdits();
    // A hidden or disabled item can still be reached through a stale shortcut or a direct
    // trigger(); the rules decide.
    if (!commandState(command, commandContext()).enabled)
        return;
    switch (command) {
    case Command::newDocument:
        if (controller_)
            controller_->newDocument(LayeredFileFormat::kst);
        break;
    case Command::newHKST:
        if (controller_)
            controller_->newDocument(LayeredFileFormat::hkst);
        break;
    case Command::open:
        if (controller_)
            controller_->openDocuments(this);
        break;
    case Command::save:
        save();
        break;
    case Command::saveAs:
        saveAs();
        break;
    case Command::revert:
        revertToSaved();
        break;
    case Command::exportCompiled:
        exportCompiled();
        break;
    case Command::close:
        requestClose();
        break;
    case Command::quit:
        if (controller_)
            controller_->quit();
        else
            requestClose();
        break;
    case Command::undo:
        context_->undoStack()->undo();
        break;
    case Command::redo:
        context_->undoStack()->redo();
        break;
    case Command::toggleLayerPanel:
        content_->layerPanelBinding().set(!content_->isLayerPanelVisible());
        break;
    case Command::toggleInspector:
        content_->inspectorPanelBinding().set(!content_->isInspectorPanelVisible());
        break;
    }
}

// Saving.

void DocumentWindow::save() {
    endFieldEdits();
    saveThen({});
}

void DocumentWindow::saveAs() {
    endFieldEdits();
    saveAsThen({});
}

void DocumentWindow::saveThen(Done done) {
    // A disabled save still answers done with false; otherwise a close waiting on it would never
    // reach finishClose() and closeInProgress_ would block later requests.
    if (!commandState(Command::save, commandContext()).enabled) {
        if (done)
            done(false);
        return;
    }
    if (filePath_.isEmpty()) {
        saveAsThen(std::move(done));
        return;
    }
    // The format follows from the path, not from document()->format(), so the file is written in
    // the format its name stands for.
    startSave({filePath_, formatOfPath(filePath_)}, std::move(done));
}

void DocumentWindow::saveAsThen(Done done) {
    if (!commandState(Command::saveAs, commandContext()).enabled) {
        if (done)
            done(false);
        return;
    }
    const auto target =
        services_.dialogs->chooseSaveTarget(this, suggestedSavePath(), document()->format());
    // A cancelled dialog counts as a save that did not happen, so a close that asked for it leaves
    // the window open.
    if (!target) {
        if (done)
            done(false);
        return;
    }
    startSave(*target, std::move(done));
}

// The current file, or the stack's name, with the suffix of a format it can be saved in.
QString DocumentWindow::suggestedSavePath() const {
    // Any format other than hkst is offered as kst. Only the last suffix is replaced:
    // "/art/icon.v2.png" keeps "/art/icon.v2" and gets the new suffix after it.
    const LayeredFileFormat format = document()->format() == LayeredFileFormat::hkst
                                         ? LayeredFileFormat::hkst
                                         : LayeredFileFormat::kst;
    if (filePath_.isEmpty())
        return QFileInfo(document()->layerStack().name).completeBaseName() + u'.' +
               rawValue(format);
    const QFileInfo info(filePath_);
    return info.absolutePath() + u'/' + info.completeBaseName() + u'.' + rawValue(format);
}

void DocumentWindow::startSave(const SaveTarget& target, Done done) {
    // The snapshot is taken before the write begins and later becomes the baseline, so a layer
    // change made while the write runs still counts as unsaved.
    const NamedLayerStack snapshot = document()->snapshot();
    // The flag and the callback are in place before saveDocument() is called, so saveFinished()
    // finds both even if the outcome arrives during that call.
    saving_ = true;
    if (done)
        afterSave_.push_back(std::move(done));
    refreshCommands();
    // The outcome may arrive after the window has been deleted; the guarded pointer is then null
    // and the callback does nothing.
    QPointer<DocumentWindow> self(this);
    services_.io->saveDocument(
        context_->sharedDocument(), target.path, target.format,
        [self, target, snapshot](const DocumentIO::SaveOutcome& outcome) {
            if (!self)
                return;
            if (outcome.refusal) {
                qCInfo(foundation::lcDocument)
                    << "save refused:" << outcome.refusal->displayTitle();
                self->services_.dialogs->showMessage(
                    self, foundation::format(kSaveFailedTitle, self->displayName()),
                    refusalDetails(*outcome.refusal));
            }
            // Runs for refusals and failures too, since this is what clears saving_ and answers
            // the waiting callbacks.
            self->saveFinished(outcome.success, target.path, snapshot);
        });
}

void DocumentWindow::saveFinished(bool success, const QString& path,
                                  const NamedLayerStack& snapshot) {
    saving_ = false;
    if (success) {
        // Compared before the assignment, so filePathChanged is emitted only when the document
        // really moved to another path, as after a save under a new name.
        const bool pathChanged = filePath_ != path;
        filePath_ = path;
        baseline_ = snapshot;
        if (pathChanged)
            emit filePathChanged();
    }
    refreshTitle();
    refreshCommands();
    // The list is moved out before it is walked: a waiter such as continueClose() can start
    // another save, which appends to afterSave_ and would otherwise disturb the loop.
    auto waiters = std::move(afterSave_);
    afterSave_.clear();
    for (auto& waiter : waiters)
        waiter(success);
}

// Reverting: the file is read into a new document while the current one stays; only a
// successful read replaces it, so a file that has become unreadable costs nothing.

void DocumentWindow::revertToSaved() {
    endFieldEdits();
    if (!commandState(Command::revert, commandContext()).enabled)
        return;
    if (!services_.dialogs->confirmRevert(this, displayName()))
        return;
    pendingRevert_ = services_.io->openDocument(filePath_);
    context_->setReplacementLoading(true);
    connect(pendingRevert_.get(), &KSTDocument::isLoadingChanged, this, [this] {
        if (pendingRevert_ && !pendingRevert_->isLoading())
            finishRevert();
    });
    if (!pendingRevert_->isLoading())
        finishRevert();
}

void DocumentWindow::finishRevert() {
    std::shared_ptr<KSTDocument> fresh = std::move(pendingRevert_);
    pendingRevert_.reset();
    fresh->disconnect(this);
    if (readFailed(*fresh)) {
        context_->setReplacementLoading(false);
        document()->setError(fresh->error());
        return;
    }
    context_->undoStack()->clear();
    context_->uiState()->setSelectedLayerID(std::nullopt);
    baseline_ = fresh->layerStack();
    wasLoading_ = false;
    context_->replaceDocument(std::move(fresh));
    context_->setReplacementLoading(false);
}

void DocumentWindow::exportCompiled() {
    endFieldEdits();
    if (!commandState(Command::exportCompiled, commandContext()).enabled || !services_.exporter)
        return;
    services_.exporter->exportDocument(this, context_->sharedDocument());
}

// Closing.

void DocumentWindow::requestClose(Done done) {
    endFieldEdits();
    if (done)
        closeWaiters_.push_back(std::move(done));
    if (closeInProgress_)
        return;
    closeInProgress_ = true;
    continueClose();
}

void DocumentWindow::continueClose() {
    if (saving_) {
        // The write still needs the document (and its temporary copy): close after it.
        afterSave_.push_back([this](bool) { continueClose(); });
        return;
    }
    // Checked again after each save. If layers changed during the write, they differ from the
    // saved snapshot and the user is asked once more.
    if (!isModified()) {
        finishClose(true);
        return;
    }
    switch (services_.dialogs->askToSaveChanges(this, displayName())) {
    case SaveChangesAnswer::cancel:
        finishClose(false);
        return;
    case SaveChangesAnswer::discard:
        finishClose(true);
        return;
    case SaveChangesAnswer::save:
        break;
    }
    QPointer<DocumentWindow> self(this);
    saveThen([self](bool success) {
        if (!self)
            return;
        // A failed save shows its error and keeps the window open.
        if (success)
            self->continueClose();
        else
            self->finishClose(false);
    });
}

void DocumentWindow::finishClose(bool closed) {
    closeInProgress_ = false;
    // The flag and the list are reset before any callback runs, so a waiter may request a new
    // close after a cancelled one.
    auto waiters = std::move(closeWaiters_);
    closeWaiters_.clear();
    if (closed) {
        // Must be set before close() is called, because closeEvent() ignores a close that is not
        // approved and sends it back to requestClose().
        closeApproved_ = true;
        emit closing();
    }
    for (auto& waiter : waiters)
        waiter(closed);
    if (closed)
        close();
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    if (closeApproved_) {
        event->accept();
        return;
    }
    event->ignore();
    requestClose();
}

// The window holds a palette of its own, which a new desktop palette does not replace.
bool DocumentWindow::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange)
        setPalette(style::windowPalette(QApplication::palette()));
    return QMainWindow::event(event);
}

} // namespace kolvane
