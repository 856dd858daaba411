#pragma once

// What every view of one document window shares: the document, the window's undo stack
// and its two view-state objects. The document can be replaced (Revert to Saved), so views
// listen to the context, which relays the current document's signals, instead of holding
// on to one document.

#include "app/viewstate.h"
#include "document/kstdocument.h"

#include <QObject>
#include <QUndoStack>

#include <memory>

namespace kolvane {

class WindowContext : public QObject {
    Q_OBJECT

public:
    explicit WindowContext(std::shared_ptr<KSTDocument> document, QObject* parent = nullptr);

    KSTDocument* document() const { return document_.get(); }
    // Shared: a load or save running in the background keeps the document alive.
    const std::shared_ptr<KSTDocument>& sharedDocument() const { return document_; }
    // Relays the new document's signals from now on and emits each relayed signal once.
    void replaceDocument(std::shared_ptr<KSTDocument> document);

    // The document loads, or a replacement for it is being read.
    bool isLoading() const { return document_->isLoading() || replacementLoading_; }
    void setReplacementLoading(bool loading);

    QUndoStack* undoStack() const { return undoStack_; }
    UIState* uiState() const { return uiState_; }
    TVVisualizationState* tvState() const { return tvState_; }

signals:
    void layerStackChanged();
    void isLoadingChanged();
    void isSavingChanged();
    void formatChanged();
    void errorChanged();
    void documentReplaced();

private:
    void connectDocument();

    std::shared_ptr<KSTDocument> document_;
    QUndoStack* undoStack_;
    UIState* uiState_;
    TVVisualizationState* tvState_;
    QMetaObject::Connection connections_[5];
    bool replacementLoading_ = false;
};

} // namespace kolvane
