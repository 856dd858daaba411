#pragma once

// The process's documents: it makes a window for each new or opened document, raises the
// window of a file that is already open instead of opening it twice, and quits by asking
// every window in turn.

#include "app/documentwindow.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace kolvane {

class DocumentController : public QObject {
    Q_OBJECT

public:
    explicit DocumentController(const ShellServices& services, QObject* parent = nullptr);
    // Deletes the windows that are still open, without asking.
    ~DocumentController() override;

    DocumentWindow* newDocument(LayeredFileFormat format);
    // Asks for documents and opens each.
    void openDocuments(QWidget* parent);
    // The window of the file: the one already showing it (raised), or a new one that
    // reads it. A file that cannot hold a document gets an alert over alertParent saying
    // so, and no window (null).
    DocumentWindow* openFile(const QString& path, QWidget* alertParent = nullptr);
    DocumentWindow* windowForFile(const QString& path) const;
    // The open windows, oldest first.
    QList<DocumentWindow*> windows() const;

    // Closes every window in turn; stops at the first the user keeps open. done(true) when
    // all have closed.
    void quit(std::function<void(bool allClosed)> done = {});
    bool isQuitting() const { return quitting_; }

    // 0 shows and hides panels at once in every window made from now on.
    void setPanelAnimationDuration(int milliseconds) { animationDuration_ = milliseconds; }

signals:
    void windowsChanged();

private:
    DocumentWindow* addWindow(std::shared_ptr<KSTDocument> document, const QString& path);
    void closeNext();

    ShellServices services_;
    QList<QPointer<DocumentWindow>> windows_;
    bool quitting_ = false;
    std::function<void(bool)> quitDone_;
    int animationDuration_ = -1;
};

// Start-up: opens the files named on the command line, or a new KST document when none
// is named. False when files were named and none of them got a window.
bool openStartupDocuments(DocumentController& controller, const QStringList& files);

} // namespace kolvane
