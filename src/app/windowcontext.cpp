/*
 * Chains the current document's signals to the context's own, so views stay connected while the
 * document under them changes. The connection handles are kept so that a replacement can cut
 * exactly these links. The undo stack and the view states are children of the context and stay in
 * place across a replacement.
 */
#include "app/windowcontext.h"

namespace kolvane {

WindowContext::WindowContext(std::shared_ptr<KSTDocument> document, QObject* parent)
    : QObject(parent), document_(std::move(document)), undoStack_(new QUndoStack(this)),
      uiState_(new UIState(this)), tvState_(new TVVisualizationState(this)) {
    connectDocument();
}

void WindowContext::connectDocument() {
    KSTDocument* d = document_.get();
    connections_[0] =
        connect(d, &KSTDocument::layerStackChanged, this, &WindowContext::layerStackChanged);
    connections_[1] =
        connect(d, &KSTDocument::isLoadingChanged, this, &WindowContext::isLoadingChanged);
    connections_[2] =
        connect(d, &KSTDocument::isSavingChanged, this, &WindowContext::isSavingChanged);
    connections_[3] = connect(d, &KSTDocument::formatChanged, this, &WindowContext::formatChanged);
    connections_[4] = connect(d, &KSTDocument::errorChanged, this, &WindowContext::errorChanged);
}

void WindowContext::setReplacementLoading(bool loading) {
    replacementLoading_ = loading;
    emit isLoadingChanged();
}

void WindowContext::replaceDocument(std::shared_ptr<KSTDocument> document) {
    // Must come before the swap: another holder of the shared pointer can keep the old document
    // alive, and its late signals would reach the views as if they were the new document's.
    for (auto& c : connections_)
        disconnect(c);
    document_ = std::move(document);
    connectDocument();
    // Emitted only after the swap, so slots that call document() get the new one.
    emit documentReplaced();
    emit layerStackChanged();
    emit isLoadingChanged();
    emit isSavingChanged();
    emit formatChanged();
    emit errorChanged();
}

} // namespace kolvane
