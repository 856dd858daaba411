#pragma once

// One window per document: it owns the document (shared with background work), the undo
// stack and view state, the content view, the toolbar and its own menu bar, and runs the
// document's life in the window: the title with its modified marker, saving, reverting,
// closing with the unsaved-changes prompt, and the document-error alert.

#include "app/commandmodel.h"
#include "app/dialogs.h"
#include "document/namedlayerstack.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kolvane {

class AppToolbar;
class CompiledExporter;
class ContentView;
class DocumentController;
class DocumentErrorAlert;
class DocumentIO;
class KSTDocument;
class PreviewFactory;
class WindowContext;

// What the windows are given to reach the world outside the shell.
struct ShellServices {
    Dialogs* dialogs = nullptr;
    DocumentIO* io = nullptr;
    // Null while no compiled export is built in: the command then stays disabled.
    CompiledExporter* exporter = nullptr;
    // Null: the preview area shows its background only.
    PreviewFactory* previews = nullptr;
};

class DocumentWindow : public QMainWindow {
    Q_OBJECT

public:
    // filePath is empty for a new document. The controller may be null (no New, Open or
    // Quit then).
    DocumentWindow(std::shared_ptr<KSTDocument> document, const QString& filePath,
                   const ShellServices& services, DocumentController* controller = nullptr,
                   QWidget* parent = nullptr);
    ~DocumentWindow() override;

    WindowContext* context() const { return context_; }
    KSTDocument* document() const;
    ContentView* contentView() const { return content_; }
    AppToolbar* appToolbar() const { return toolbar_; }
    QAction* action(Command command) const { return actions_.at(command); }
    DocumentErrorAlert* errorAlert() const { return errorAlert_; }

    // Empty while the document has no file.
    const QString& filePath() const { return filePath_; }
    // The file name, or the stack's name for a new document.
    QString displayName() const;
    // The layers differ from those last read or saved.
    bool isModified() const;
    CommandContext commandContext() const;

    // Each of these first ends the edit of a frame field in progress, so a typed value
    // is in the document before it is read.
    void save();
    void saveAs();
    void revertToSaved();
    void exportCompiled();
    // Closes the window, asking first when there are unsaved changes and waiting for a
    // running save. done(closed) runs once the window has closed or the user cancelled.
    void requestClose(std::function<void(bool closed)> done = {});

signals:
    // The window has agreed to close; it is deleted afterwards.
    void closing();
    void filePathChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    // No toolbar context menu: the toolbar cannot be hidden.
    QMenu* createPopupMenu() override { return nullptr; }

private:
    using Done = std::function<void(bool)>;

    void buildMenus();
    void refreshCommands();
    void refreshTitle();
    void loadingChanged();
    void trigger(Command command);
    // Writes what is typed into a frame field, as leaving the field would.
    void endFieldEdits();

    void saveThen(Done done);
    void saveAsThen(Done done);
    void startSave(const SaveTarget& target, Done done);
    void saveFinished(bool success, const QString& path, const NamedLayerStack& snapshot);
    QString suggestedSavePath() const;
    void finishRevert();

    void continueClose();
    void finishClose(bool closed);

    ShellServices services_;
    DocumentController* controller_;
    WindowContext* context_;
    ContentView* content_;
    AppToolbar* toolbar_;
    DocumentErrorAlert* errorAlert_;
    std::map<Command, QAction*> actions_;

    QString filePath_;
    // The layers as last read or saved; the document is modified while it differs.
    NamedLayerStack baseline_;
    bool wasLoading_ = false;
    bool saving_ = false;
    std::vector<Done> afterSave_;
    std::shared_ptr<KSTDocument> pendingRevert_;

    bool closeInProgress_ = false;
    bool closeApproved_ = false;
    std::vector<Done> closeWaiters_;
};

} // namespace kolvane
